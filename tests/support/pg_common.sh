# What the private PostgreSQL scripts share; sourced by pg_cluster.sh and pg_pair.sh, which set $script first.
# pgbin: the folder of the server programs (TOCSINET_PG_BIN, else Debian's); as_owner: runs a command as the
# cluster's owner, the unprivileged user nobody when run as root (PostgreSQL refuses to run as root).
pgbin=${TOCSINET_PG_BIN:-}
if [ -z "$pgbin" ]; then
    for candidate in /usr/lib/postgresql/15/bin /usr/lib/postgresql/*/bin; do
        if [ -x "$candidate/initdb" ]; then pgbin=$candidate; break; fi
    done
fi
if [ -z "$pgbin" ] || [ ! -x "$pgbin/pg_ctl" ] || [ ! -x "$pgbin/pg_basebackup" ]; then
    echo "$script: PostgreSQL server programs not found (Debian package postgresql)" >&2
    exit 1
fi

as_owner() {
    if [ "$(id -u)" -eq 0 ]; then
        setpriv --reuid=nobody --regid=nogroup --clear-groups --reset-env -- "$@"
    else
        "$@"
    fi
}
