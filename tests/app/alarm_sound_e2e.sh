#!/usr/bin/env bash
# End to end under Xvfb with a PulseAudio server of our own (null sink, monitor recorded): a time alarm with a 12 s
# sound keeps the window answering the window manager's ping throughout, and Escape about 2 s into the sound ends
# it; then a second alarm falls due while the sound server is stopped (SIGSTOP), and the window still answers.
# Usage: alarm_sound_e2e.sh <tocsinet> <ping_probe>   (KEEP_TMP=1 keeps the recording and the logs; PING_SECONDS=n
# pings for n seconds from a second before each ring instead of 7, to measure how long a frozen window stays so)
set -uo pipefail
exe=$(realpath "${1:?usage: alarm_sound_e2e.sh <tocsinet> <ping_probe>}")
probe=$(realpath "${2:?usage: alarm_sound_e2e.sh <tocsinet> <ping_probe>}")

for tool in Xvfb xdotool pulseaudio pactl pacat parec sox soxi timeout; do
    command -v "$tool" > /dev/null || { echo "alarm_sound_e2e: $tool is missing (scripts/deps.sh test installs it)" >&2; exit 1; }
done

tmp=$(mktemp -d /tmp/tocsinet-alarm-sound.XXXXXX)
chmod 755 "$tmp"
pids=()
server_pid=
recorder_pid=
cleanup() {
    [ -n "$server_pid" ] && kill -CONT "$server_pid" 2> /dev/null
    for pid in $recorder_pid "${pids[@]}" $server_pid; do
        kill "$pid" 2> /dev/null && wait "$pid" 2> /dev/null
    done
    [ -n "${KEEP_TMP:-}" ] && echo "kept $tmp" || rm -rf "$tmp"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

failures=0
fail() { echo "FAIL $*" >&2; failures=$((failures + 1)); }
running() { [ -r "/proc/$1/stat" ] && [ "$(cut -d' ' -f3 "/proc/$1/stat")" != Z ]; }

for n in $(seq 130 160); do
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] && continue
    Xvfb ":$n" -screen 0 1024x768x24 -ac -nolisten tcp > /dev/null 2>&1 &
    pids+=($!)
    for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done
    [ -e "/tmp/.X11-unix/X$n" ] && { export DISPLAY=":$n"; break; }
done
[ -n "${DISPLAY:-}" ] || { echo "alarm_sound_e2e: no X display could be started" >&2; exit 1; }
export QT_QPA_PLATFORM=xcb

export HOME=$tmp/home XDG_RUNTIME_DIR=$tmp/run
mkdir -p "$HOME" "$XDG_RUNTIME_DIR/pulse"
chmod 700 "$XDG_RUNTIME_DIR"
socket=$XDG_RUNTIME_DIR/pulse/native
export PULSE_SERVER=unix:$socket
sink=tocsinet_e2e
rate=44100
cat > "$tmp/server.pa" << EOF2
load-module module-null-sink sink_name=$sink rate=$rate channels=1
load-module module-native-protocol-unix socket=$socket auth-anonymous=1
set-default-sink $sink
EOF2
pulseaudio --system=no -n -F "$tmp/server.pa" --daemonize=no --exit-idle-time=-1 --log-target=stderr \
    2> "$tmp/server.log" &
server_pid=$!
for _ in $(seq 50); do pactl info > /dev/null 2>&1 && break; sleep 0.2; done
pactl info > /dev/null 2>&1 || { echo "alarm_sound_e2e: the sound server did not start" >&2; exit 1; }
# Silence keeps the sink running, so that its monitor records from the first sample of the alarm.
pacat --playback --raw --format=s16le --rate=$rate --channels=1 --latency-msec=20 < /dev/zero &
pids+=($!)

sox -D -n -r $rate -b 16 -c 1 "$tmp/long.wav" synth 12 sine 440 vol 0.5

# Row 1 rings 10 s from now, row 2 20 s later (or once the first pings are over); the program's settings file
# sits beside its own copy.
mkdir -p "$tmp/bin"
cp "$exe" "$tmp/bin/tocsinet"
first=$(($(date +%s) + 10))
second=$((first + (${PING_SECONDS:-7} > 15 ? ${PING_SECONDS:-7} + 5 : 20)))
printf '[Alarm]\nUserMode=0\nAlarmSound=%s\nPreAlarm=0\nTime1=%s\nCheck1=1\nTime2=%s\nCheck2=1\n' \
    "$tmp/long.wav" "$(date -d "@$first" +%H:%M:%S)" "$(date -d "@$second" +%H:%M:%S)" > "$tmp/bin/tocsinet.ini"
"$tmp/bin/tocsinet" 2> "$tmp/app.log" &
app=$!
pids+=($app)

win=
for _ in $(seq 100); do
    win=$(xdotool search --all --pid "$app" --onlyvisible --name '^Tocsinet$' 2> /dev/null | head -n1)
    [ -n "$win" ] && break
    sleep 0.1
done
[ -n "$win" ] || { echo "alarm_sound_e2e: the main window never appeared" >&2; cat "$tmp/app.log" >&2; exit 1; }

sleep_until() { # epoch seconds, fractions allowed
    local left
    left=$(awk -v t="$1" -v now="$(date +%s.%N)" 'BEGIN { d = t - now; print (d > 0 ? d : 0) }')
    sleep "$left"
}

# The 12 s alarm: pings from 1 s before the ring until 6 s after it; Escape 2 s into the sound.
sleep_until $((first - 2))
parec --device=$sink.monitor --raw --format=s16le --rate=$rate --channels=1 --latency-msec=20 > "$tmp/alarm.raw" &
recorder_pid=$!
sleep_until $((first - 1))
"$probe" "$win" "${PING_SECONDS:-7}" > "$tmp/ping1" &
ping1=$!
sleep_until "$first.2" # the ring comes at the first tick of its second
xdotool mousemove --window "$win" 20 150 windowfocus "$win" 2> /dev/null
sleep_until $((first + 2)).2
xdotool key Escape
wait $ping1
sleep_until $((first + 8))
kill -INT $recorder_pid 2> /dev/null
wait $recorder_pid 2> /dev/null
recorder_pid=

read -r longest at answers < "$tmp/ping1"
echo "12 s alarm: the window left the ping unanswered for at most $longest ms (from $at ms, $answers answers)"
[ "$longest" -le 1000 ] || fail "the window did not answer for $longest ms while the alarm sounded"
sox -t raw -r $rate -e signed -b 16 -c 1 "$tmp/alarm.raw" "$tmp/alarm.wav"
sox "$tmp/alarm.wav" "$tmp/alarm-sound.wav" silence 1 0.005 2% reverse silence 1 0.005 2% reverse
audible=$(soxi -D "$tmp/alarm-sound.wav" 2> /dev/null || echo 0)
echo "12 s alarm: the sink heard $audible s of it before Escape"
awk -v a="$audible" 'BEGIN { exit !(a >= 1.2 && a <= 3.5) }' || fail "the sink heard $audible s, not about 2 s"

# The second alarm with the sound server stopped a second before it is due.
sleep_until $((second - 1))
kill -STOP "$server_pid"
"$probe" "$win" "${PING_SECONDS:-7}" > "$tmp/ping2"
kill -CONT "$server_pid"
read -r longest at answers < "$tmp/ping2"
echo "alarm with the server stopped: the window left the ping unanswered for at most $longest ms (from $at ms)"
[ "$longest" -le 3000 ] || fail "the window did not answer for $longest ms after a ring with the server stopped"
running "$app" || fail "the program ended"

if [ $failures -ne 0 ]; then
    echo "--- program log" >&2
    cat "$tmp/app.log" >&2
    exit 1
fi
echo "alarm_sound_e2e: all passed"
