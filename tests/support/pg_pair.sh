#!/bin/sh
# A private PostgreSQL primary with a hot standby of it, on one machine, for failover tests:
#   pg_pair.sh start STATEFILE     initdb a primary, copy it with pg_basebackup -R and start the copy as a streaming
#                                  hot standby; both listen only on Unix sockets in one fresh folder under /tmp
#                                  (ports 5432 and 5433 name the sockets, no TCP). STATEFILE gets the URL listing
#                                  both (line 1) and the folder (line 2).
#   pg_pair.sh stop-primary STATEFILE fast|immediate
#   pg_pair.sh promote STATEFILE   promotes the standby and waits until it takes writes
#   pg_pair.sh stop STATEFILE      stops both servers and removes the folder
# PostgreSQL refuses to run as root, so as root the servers belong to the unprivileged user nobody. Every wait is
# bounded (pg_ctl -t).
set -eu
action=${1:?start, stop-primary, promote or stop}
state=${2:?state file}

script=pg_pair.sh
. "$(dirname "$0")/pg_common.sh"

# start_server FOLDER DATA PORT
start_server() {
    as_owner "$pgbin/pg_ctl" -D "$2" -l "$2.log" -w -t 60 \
        -o "-k $1 -p $3 -c listen_addresses= -c fsync=off -c full_page_writes=off" start >/dev/null
}

folder() { sed -n 2p "$state"; }

stop_pair() {
    [ -f "$state" ] || return 0
    dir=$(folder)
    for data in "$dir/primary" "$dir/standby"; do
        if [ -n "$dir" ] && [ -d "$data" ]; then
            as_owner "$pgbin/pg_ctl" -D "$data" -m immediate -w -t 30 stop >/dev/null 2>&1 || true
        fi
    done
    case "$dir" in /tmp/tocsinet-pgpair.*) rm -rf "$dir" ;; esac
    rm -f "$state"
}

fail() {
    echo "pg_pair.sh: $1" >&2
    for log in "$dir"/*.log; do [ -f "$log" ] && { echo "== $log" >&2; tail -n 20 "$log" >&2; }; done
    rm -rf "$dir"
    exit 1
}

case "$action" in
start)
    stop_pair
    dir=$(mktemp -d /tmp/tocsinet-pgpair.XXXXXX)
    if [ "$(id -u)" -eq 0 ]; then chown nobody:nogroup "$dir"; fi
    # initdb's own access rules let local clients replicate, which pg_basebackup needs.
    as_owner "$pgbin/initdb" -D "$dir/primary" -U tocsinet --auth=trust -E UTF8 --locale=C.UTF-8 \
        >"$dir/initdb.log" 2>&1 || fail "initdb failed"
    start_server "$dir" "$dir/primary" 5432 || fail "the primary did not start"
    as_owner "$pgbin/pg_basebackup" -h "$dir" -p 5432 -U tocsinet -D "$dir/standby" -R -X stream \
        --checkpoint=fast >"$dir/basebackup.log" 2>&1 || fail "pg_basebackup failed"
    start_server "$dir" "$dir/standby" 5433 || fail "the standby did not start"
    encoded=$(printf '%s' "$dir" | sed 's|/|%2F|g')
    printf 'postgresql://tocsinet@%s:5432,%s:5433/postgres\n%s\n' "$encoded" "$encoded" "$dir" >"$state"
    ;;
stop-primary)
    as_owner "$pgbin/pg_ctl" -D "$(folder)/primary" -m "${3:?fast or immediate}" -w -t 30 stop >/dev/null
    ;;
promote)
    as_owner "$pgbin/pg_ctl" -D "$(folder)/standby" -w -t 30 promote >/dev/null
    ;;
stop)
    stop_pair
    ;;
*)
    echo "usage: pg_pair.sh start|stop-primary|promote|stop STATEFILE [fast|immediate]" >&2
    exit 2
    ;;
esac
