#!/bin/sh
# A private PostgreSQL cluster for the tests: pg_cluster.sh start STATEFILE | stop STATEFILE
# start: initdb into a fresh folder under /tmp, start the server listening only on a Unix socket in that folder
#        (no TCP), and write the server's URL (line 1) and the folder (line 2) to STATEFILE. With TOCSINET_PG_PASSWORD
#        set, the server asks for that password (the URL holds none); else it trusts every local client.
# stop:  stop the server named in STATEFILE and remove its folder.
# pause / resume: stop the server named in STATEFILE and start it again, keeping its data (a server that goes away
#        under open connections and comes back).
# PostgreSQL refuses to run as root, so as root the cluster belongs to the unprivileged user nobody.
set -eu
action=${1:?start or stop}
state=${2:?state file}

script=pg_cluster.sh
. "$(dirname "$0")/pg_common.sh"

start_server() {
    as_owner "$pgbin/pg_ctl" -D "$1/data" -l "$1/server.log" -w -t 60 \
        -o "-k $1 -c listen_addresses= -c fsync=off -c synchronous_commit=off -c full_page_writes=off" \
        start >/dev/null
}

stop_cluster() {
    [ -f "$state" ] || return 0
    dir=$(sed -n 2p "$state")
    if [ -n "$dir" ] && [ -d "$dir/data" ]; then
        as_owner "$pgbin/pg_ctl" -D "$dir/data" -m immediate -w stop >/dev/null 2>&1 || true
    fi
    case "$dir" in /tmp/tocsinet-pg.*) rm -rf "$dir" ;; esac
    rm -f "$state"
}

case "$action" in
start)
    stop_cluster
    dir=$(mktemp -d /tmp/tocsinet-pg.XXXXXX)
    if [ "$(id -u)" -eq 0 ]; then chown nobody:nogroup "$dir"; fi
    auth=--auth=trust
    if [ -n "${TOCSINET_PG_PASSWORD:-}" ]; then
        # A cluster that asks for the password, for the ways a client can give it.
        printf '%s\n' "$TOCSINET_PG_PASSWORD" >"$dir/pwfile"
        if [ "$(id -u)" -eq 0 ]; then chown nobody:nogroup "$dir/pwfile"; fi
        auth="--auth=scram-sha-256 --pwfile=$dir/pwfile"
    fi
    # shellcheck disable=SC2086 # $auth is one or two options
    if ! as_owner "$pgbin/initdb" -D "$dir/data" -U tocsinet $auth -E UTF8 --locale=C.UTF-8 \
            >"$dir/initdb.log" 2>&1; then
        cat "$dir/initdb.log" >&2
        rm -rf "$dir"
        exit 1
    fi
    rm -f "$dir/pwfile"
    # fsync off: the cluster is thrown away, and the tests should not wait for the disk.
    if ! start_server "$dir"; then
        cat "$dir/server.log" >&2
        rm -rf "$dir"
        exit 1
    fi
    encoded=$(printf '%s' "$dir" | sed 's|/|%2F|g')
    printf 'postgresql://tocsinet@%s/postgres\n%s\n' "$encoded" "$dir" >"$state"
    echo "PostgreSQL test cluster in $dir"
    ;;
stop)
    stop_cluster
    ;;
pause)
    as_owner "$pgbin/pg_ctl" -D "$(sed -n 2p "$state")/data" -m fast -w -t 60 stop >/dev/null
    ;;
resume)
    start_server "$(sed -n 2p "$state")"
    ;;
*)
    echo "usage: pg_cluster.sh start|stop|pause|resume STATEFILE" >&2
    exit 2
    ;;
esac
