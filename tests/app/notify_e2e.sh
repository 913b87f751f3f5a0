#!/usr/bin/env bash
# End to end: a ring's desktop notification, with a stand-in notification service on a private session bus and a
# PulseAudio server of our own whose null sink is recorded. A ring sends exactly one notification, with the texts and
# hints the desktop needs, sent before the alarm sound starts (it reaches the service within a few hundredths of a
# second of the sound's first samples reaching the sink, not after the sound); with no notification
# service at all the ring still sounds on time. The notification is withdrawn when the program ends. Starts and stops everything it needs.
# Usage: notify_e2e.sh <tocsinet> <fake_notifications.py>   (KEEP_TMP=1 keeps the work folder)
set -u
exe=$(realpath "${1:?usage: notify_e2e.sh <tocsinet> <fake_notifications.py>}")
fake=$(realpath "${2:?usage: notify_e2e.sh <tocsinet> <fake_notifications.py>}")

. "$(dirname "$0")/../support/e2e.sh"
e2e_require notify_e2e Xvfb dbus-daemon pulseaudio pactl pacat parec sox
e2e_setup_tmp notify-e2e

e2e_private_env
export LC_ALL=C.UTF-8

e2e_start_xvfb || { echo "notify_e2e: Xvfb did not start" >&2; exit 1; }

# A session bus of our own, with no services to start on demand.
e2e_start_session_bus || { echo "notify_e2e: dbus-daemon did not start" >&2; exit 1; }

sink=tocsinet_notify
rate=44100
e2e_start_pulse $sink $rate || { echo "notify_e2e: the sound server did not start" >&2; exit 1; }
sox -D -n -r $rate -b 16 -c 1 "$work/alarm.wav" synth 1 sine 440 vol 0.5

# ring <name>: a copy of the program whose row 1 rings about 4 s after it starts, while the sink is recorded.
# Sets ring_at (the wall-clock second of the ring), started and recorded (a time and the bytes recorded by then)
# and app.
ring() {
    local name=$1 folder=$work/$1
    e2e_copy_program "$exe" "$folder" >/dev/null
    ring_at=$(($(date +%s) + 5))
    printf '[Alarm]\nUserMode=0\nAlarmSound=%s\nTime1=%s\nCheck1=1\nPreAlarm=0\n' "$work/alarm.wav" \
        "$(date -d "@$ring_at" +%H:%M:%S)" >"$folder/bin/tocsinet.ini"
    parec --device=$sink.monitor --raw --format=s16le --rate=$rate --channels=1 --latency-msec=20 >"$work/$name.raw" &
    recorder=$!
    # The recorder takes a while to start: the clock is read against what it has written once it runs.
    e2e_until 10 test -s "$work/$name.raw"
    sleep 0.3
    started=$(date +%s.%N)
    recorded=$(stat -c %s "$work/$name.raw")
    "$folder/bin/tocsinet" >"$work/$name.log" 2>&1 &
    app=$!
    e2e_track $app $recorder
    e2e_until 15 eval '[ $(date +%s) -ge $((ring_at + 3)) ]'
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
e2e_track $service
e2e_until 10 grep -q ready "$work/fake.out" || { echo "notify_e2e: the notification service did not start" >&2; cat "$work/fake.err" >&2; exit 1; }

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
# The program ends (as at log-out): the ring's notification leaves the screen with it.
e2e_alive $app && kill $app
e2e_wait_exit $app 10 || fail "the program did not end on SIGTERM"
if e2e_until 5 test -s "$work/notifications.jsonl.closed"; then
    pass "the program's end withdraws the ring's notification"
else
    fail "the ring's notification stayed after the program ended"
fi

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
e2e_alive $app && kill $app

e2e_summary
