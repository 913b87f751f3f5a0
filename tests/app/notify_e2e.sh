#!/usr/bin/env bash
# End to end: a ring's desktop notification, with a stand-in notification service on a private session bus and a
# PulseAudio server of our own whose null sink is recorded. A ring sends exactly one notification, with the texts and
# hints the desktop needs, sent before the alarm sound starts (it reaches the service within a few hundredths of a
# second of the sound's first samples reaching the sink, not after the sound); with no notification
# service at all the ring still sounds on time. Starts and stops everything it needs.
# Usage: notify_e2e.sh <tocsinet> <fake_notifications.py>   (KEEP_TMP=1 keeps the work folder)
set -u
exe=$(realpath "${1:?usage: notify_e2e.sh <tocsinet> <fake_notifications.py>}")
fake=$(realpath "${2:?usage: notify_e2e.sh <tocsinet> <fake_notifications.py>}")

for tool in Xvfb dbus-daemon pulseaudio pactl pacat parec sox; do
    command -v "$tool" >/dev/null || { echo "notify_e2e: $tool is missing (scripts/deps.sh test installs it)" >&2; exit 1; }
done

work=$(mktemp -d /tmp/tocsinet-notify-e2e.XXXXXX)
pids=()
cleanup() {
    local i
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
        kill "${pids[i]}" 2>/dev/null && wait "${pids[i]}" 2>/dev/null
    done
    [ -n "${KEEP_TMP:-}" ] && echo "kept $work" || rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

failures=0
passed=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
pass() { echo "ok: $*"; passed=$((passed + 1)); }
running() { local state; state=$(cut -d' ' -f3 "/proc/$1/stat" 2>/dev/null) && [ -n "$state" ] && [ "$state" != Z ]; }
until_true() { # seconds command...
    local end=$((SECONDS + $1))
    shift
    until "$@"; do
        [ $SECONDS -ge $end ] && return 1
        sleep 0.1
    done
}

export HOME=$work/home XDG_RUNTIME_DIR=$work/run QT_QPA_PLATFORM=xcb LC_ALL=C.UTF-8
unset QT_QPA_PLATFORMTHEME WAYLAND_DISPLAY
mkdir -p "$HOME" "$XDG_RUNTIME_DIR/pulse"
chmod 700 "$XDG_RUNTIME_DIR"

Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
pids+=($!)
until_true 10 test -s "$work/display" || { echo "notify_e2e: Xvfb did not start" >&2; exit 1; }
export DISPLAY=:$(head -n1 "$work/display")

# A session bus of our own, with no services to start on demand.
cat >"$work/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=$work/bus</listen>
  <auth>EXTERNAL</auth>
  <policy context="default"><allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/><allow own="*"/></policy>
</busconfig>
CONF
dbus-daemon --config-file="$work/bus.conf" --nofork --nopidfile --print-address=1 >"$work/bus.address" &
pids+=($!)
until_true 10 test -s "$work/bus.address" || { echo "notify_e2e: dbus-daemon did not start" >&2; exit 1; }
export DBUS_SESSION_BUS_ADDRESS=$(head -n1 "$work/bus.address")

socket=$XDG_RUNTIME_DIR/pulse/native
export PULSE_SERVER=unix:$socket
sink=tocsinet_notify
rate=44100
cat >"$work/server.pa" <<PA
load-module module-null-sink sink_name=$sink rate=$rate channels=1
load-module module-native-protocol-unix socket=$socket auth-anonymous=1
set-default-sink $sink
PA
pulseaudio --system=no -n -F "$work/server.pa" --daemonize=no --exit-idle-time=-1 --log-target=stderr \
    2>"$work/pulse.log" &
pids+=($!)
until_true 10 eval 'pactl info >/dev/null 2>&1' || { echo "notify_e2e: the sound server did not start" >&2; exit 1; }
# Silence keeps the sink running, so that its monitor records from the first sample of the alarm.
pacat --playback --raw --format=s16le --rate=$rate --channels=1 --latency-msec=20 </dev/zero &
pids+=($!)
sox -D -n -r $rate -b 16 -c 1 "$work/alarm.wav" synth 1 sine 440 vol 0.5

# ring <name>: a copy of the program whose row 1 rings about 4 s after it starts, while the sink is recorded.
# Sets ring_at (the wall-clock second of the ring), started and recorded (a time and the bytes recorded by then)
# and app.
ring() {
    local name=$1 folder=$work/$1
    mkdir -p "$folder/bin"
    cp "$exe" "$folder/bin/tocsinet"
    ring_at=$(($(date +%s) + 5))
    printf '[Alarm]\nUserMode=0\nAlarmSound=%s\nTime1=%s\nCheck1=1\nPreAlarm=0\n' "$work/alarm.wav" \
        "$(date -d "@$ring_at" +%H:%M:%S)" >"$folder/bin/tocsinet.ini"
    parec --device=$sink.monitor --raw --format=s16le --rate=$rate --channels=1 --latency-msec=20 >"$work/$name.raw" &
    recorder=$!
    # The recorder takes a while to start: the clock is read against what it has written once it runs.
    until_true 10 test -s "$work/$name.raw"
    sleep 0.3
    started=$(date +%s.%N)
    recorded=$(stat -c %s "$work/$name.raw")
    "$folder/bin/tocsinet" >"$work/$name.log" 2>&1 &
    app=$!
    pids+=($app $recorder)
    until_true 15 eval '[ $(date +%s) -ge $((ring_at + 3)) ]'
    kill -INT $recorder 2>/dev/null
    wait $recorder 2>/dev/null
}

# The wall-clock time the alarm reached the sink: the first loud sample of the recording.
onset() { # name
    /usr/bin/python3 - "$work/$1.raw" "$started" "$recorded" "$rate" <<'PY'
import array, sys
samples = array.array("h", open(sys.argv[1], "rb").read())
first = next((i for i, v in enumerate(samples) if abs(v) > 4000), None)
at = float(sys.argv[2]) + (first - int(sys.argv[3]) // 2) / int(sys.argv[4]) if first is not None else None
print("none" if at is None else "%.3f" % at)
PY
}

# With the stand-in notification service.
/usr/bin/python3 "$fake" "$work/notifications.jsonl" >"$work/fake.out" 2>"$work/fake.err" &
service=$!
pids+=($service)
until_true 10 grep -q ready "$work/fake.out" || { echo "notify_e2e: the notification service did not start" >&2; cat "$work/fake.err" >&2; exit 1; }

ring served
sound=$(onset served)
count=$(wc -l <"$work/notifications.jsonl" 2>/dev/null || echo 0)
[ "$count" -eq 1 ] && pass "a ring sends one notification" || fail "a ring sent $count notifications"
if [ "$count" -ge 1 ]; then
    /usr/bin/python3 - "$work/notifications.jsonl" "$(date -d "@$ring_at" +%H:%M:%S)" "$sound" <<'PY' && pass "its texts and hints are right and it comes with the sound's start" || fail "the notification (above)"
import json, sys
n = json.loads(open(sys.argv[1]).readline())
sound = sys.argv[3]
problems = []
expect = {"summary": "Tocsinet", "body": "Alarm #1 " + sys.argv[2], "app_name": "Tocsinet"}
for key, value in expect.items():
    if n[key] != value:
        problems.append("%s is %r, not %r" % (key, n[key], value))
hints = n["hints"]
if hints.get("desktop-entry") != "org.example.tocsinet":
    problems.append("desktop-entry %r" % hints.get("desktop-entry"))
if hints.get("urgency") != 2 or n["hint_types"].get("urgency") != "Byte":
    problems.append("urgency %r" % hints.get("urgency"))
if not hints.get("image-data", {}).get("width"):
    problems.append("no icon")
if "default" not in n["actions"]:
    problems.append("no default action")
if sound == "none":
    problems.append("the alarm never reached the sink")
elif n["time"] - float(sound) > 0.25:
    # Handed to the bus before the sound starts, the notification then races the sound's first samples through
    # the bus and the service by a few hundredths of a second; a notification held back by the sound, which lasts
    # 1 s, or sent after it, arrives far later than this.
    problems.append("arrived %.3f s after the sound reached the sink" % (n["time"] - float(sound)))
else:
    print("notification arrived %+.3f s from the sound's first sample" % (n["time"] - float(sound)))
for p in problems:
    print(p)
sys.exit(1 if problems else 0)
PY
fi
running $app && kill $app

# No notification service at all: the ring sounds on time all the same.
kill "$service"
sleep 0.5
ring unserved
sound=$(onset unserved)
if [ "$sound" = none ]; then
    fail "with no notification service the alarm never sounded"
else
    late=$(/usr/bin/python3 -c "print('%.3f' % ($sound - $ring_at))")
    /usr/bin/python3 -c "import sys; sys.exit(0 if -0.2 <= $late <= 1.5 else 1)" &&
        pass "with no notification service the ring sounds on time (${late} s into its second)" ||
        fail "with no notification service the alarm reached the sink ${late} s after its second began"
fi
running $app && kill $app

echo "$passed passed, $failures failed"
[ $failures -eq 0 ]
