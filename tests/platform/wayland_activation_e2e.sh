#!/usr/bin/env bash
# End to end: the Wayland activation request against real compositors, headless. sway offers xdg-activation: a
# request for a mapped window reaches it, and a compositor that stops answering costs a bounded wait, not a hang.
# weston 10 lacks the protocol: the request is refused, with no crash. A window not mapped yet is never requested.
# sway refuses root, so the compositors and the probe run as nobody.
# Usage: wayland_activation_e2e.sh <activation_probe>   (KEEP_TMP=1 keeps the work folder)
set -u
probe_exe=$(realpath "${1:?usage: wayland_activation_e2e.sh <activation_probe>}")
. "$(dirname "$0")/../support/e2e.sh"
e2e_require wayland_activation_e2e sway weston setpriv
e2e_setup_tmp wayland-activation-e2e

e2e_private_env
mkdir -p "$work/bin"
cp "$probe_exe" "$work/bin/activation_probe"
printf 'output HEADLESS-1 resolution 1024x768\nxwayland disable\n' >"$work/sway.conf"
as_user=()
if [ "$(id -u)" -eq 0 ]; then
    chown -R nobody "$work/home" "$XDG_RUNTIME_DIR" "$work/bin" "$work"
    as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups --)
fi
# exec_u SOCKET COMMAND...: runs COMMAND as the session's user, a Wayland client of the compositor on SOCKET.
exec_u() {
    local socket=$1
    shift
    exec "${as_user[@]}" env -i HOME="$HOME" XDG_RUNTIME_DIR="$XDG_RUNTIME_DIR" PATH=/usr/bin:/bin LC_ALL=C.UTF-8 \
        WAYLAND_DISPLAY="$socket" QT_QPA_PLATFORM=wayland "$@"
}

# probe NAME SOCKET COMPOSITOR-PID STOP: runs the probe on that compositor until it has asked once (STOP=1: with
# the compositor stopped first); its output goes to $work/NAME.out.
probe() {
    local name=$1 socket=$2 compositor=$3 stop=$4 pid
    rm -f "$work/go"
    : >"$work/$name.out"
    (exec_u "$socket" "$work/bin/activation_probe" "$work/go") >"$work/$name.out" 2>"$work/$name.err" &
    pid=$!
    e2e_track $pid
    e2e_until 15 grep -q '^shown$' "$work/$name.out" || { fail "$name: the probe's window never showed"; return; }
    [ "$stop" = 1 ] && kill -STOP "$compositor"
    touch "$work/go"
    e2e_until 10 grep -q '^activated=' "$work/$name.out" || fail "$name: the request did not come back"
    [ "$stop" = 1 ] && kill -CONT "$compositor"
    e2e_wait_exit $pid 10 || fail "$name: the probe did not end"
}
# answer NAME KEY: the value the probe printed for KEY.
answer() { sed -n "s/.*\b$2=\([0-9]*\).*/\1/p" "$work/$1.out" | head -n1; }

(exec_u wayland-1 env WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman \
    sway -c "$work/sway.conf") >"$work/sway.log" 2>&1 &
sway=$!
e2e_track $sway
(exec_u wl-weston weston --backend=headless-backend.so --socket=wl-weston) >"$work/weston.log" 2>&1 &
weston=$!
e2e_track $weston
e2e_until 10 test -S "$XDG_RUNTIME_DIR/wayland-1" ||
    { echo "sway did not start: $(tail -n 3 "$work/sway.log")" >&2; exit 1; }
e2e_until 10 test -S "$XDG_RUNTIME_DIR/wl-weston" ||
    { echo "weston did not start: $(tail -n 3 "$work/weston.log")" >&2; exit 1; }

# name socket compositor stop | unmapped activated at-most-ms
cases=(
    "sway wayland-1 $sway 0 | 0 1 1000"
    "sway_stopped wayland-1 $sway 1 | 0 0 1500"
    "weston_no_protocol wl-weston $weston 0 | 0 0 1000"
)
for row in "${cases[@]}"; do
    read -r name socket compositor stop _ unmapped activated most <<<"$row"
    probe "$name" "$socket" "$compositor" "$stop"
    got="unmapped=$(answer "$name" unmapped) activated=$(answer "$name" activated)"
    ms=$(answer "$name" ms)
    if [ "$got" = "unmapped=$unmapped activated=$activated" ] && [ -n "$ms" ] && [ "$ms" -le "$most" ]; then
        pass "$name: $got in $ms ms"
    else
        fail "$name: expected unmapped=$unmapped activated=$activated within $most ms, got $got in ${ms:-?} ms:" \
            "$(tr '\n' ' ' <"$work/$name.err" | tail -c 400)"
    fi
done
e2e_alive $sway || fail "sway has ended: $(tail -n 3 "$work/sway.log" | tr '\n' ' ')"
e2e_alive $weston || fail "weston has ended: $(tail -n 3 "$work/weston.log" | tr '\n' ' ')"

e2e_summary
