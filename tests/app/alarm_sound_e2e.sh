#!/usr/bin/env bash
# End to end under Xvfb with a PulseAudio server of our own (null sink, monitor recorded): a time alarm with a 12 s
# sound keeps the window answering the window manager's ping throughout, and Escape about 2 s into the sound ends
# it; then a second alarm falls due while the sound server is stopped (SIGSTOP), and the window still answers.
# Usage: alarm_sound_e2e.sh <tocsinet> <ping_probe>   (KEEP_TMP=1 keeps the recording and the logs; PING_SECONDS=n
# pings for n seconds from a second before each ring instead of 7, to measure how long a frozen window stays so)
set -uo pipefail
exe=$(realpath "${1:?usage: alarm_sound_e2e.sh <tocsinet> <ping_probe>}")
probe=$(realpath "${2:?usage: alarm_sound_e2e.sh <tocsinet> <ping_probe>}")

. "$(dirname "$0")/../support/e2e.sh"
e2e_require alarm_sound_e2e Xvfb xdotool pulseaudio pactl pacat parec sox soxi timeout
e2e_setup_tmp alarm-sound

# This check reports on stderr, where the program's log follows when something failed.
fail() { echo "FAIL $*" >&2; failures=$((failures + 1)); }

e2e_start_xvfb || { echo "alarm_sound_e2e: no X display could be started" >&2; exit 1; }
e2e_private_env

sink=tocsinet_e2e
rate=44100
e2e_start_pulse $sink $rate || { echo "alarm_sound_e2e: the sound server did not start" >&2; exit 1; }
server_pid=$e2e_pulse

sox -D -n -r $rate -b 16 -c 1 "$work/long.wav" synth 12 sine 440 vol 0.5

# Row 1 rings 10 s from now, row 2 20 s later (or once the first pings are over); the program's settings file
# sits beside its own copy.
prog=$(e2e_copy_program "$exe" "$work")
first=$(($(date +%s) + 10))
second=$((first + (${PING_SECONDS:-7} > 15 ? ${PING_SECONDS:-7} + 5 : 20)))
printf '[Alarm]\nUserMode=0\nAlarmSound=%s\nPreAlarm=0\nTime1=%s\nCheck1=1\nTime2=%s\nCheck2=1\n' \
    "$work/long.wav" "$(date -d "@$first" +%H:%M:%S)" "$(date -d "@$second" +%H:%M:%S)" > "$work/bin/tocsinet.ini"
"$prog" 2> "$work/app.log" &
app=$!
e2e_track $app

win=$(e2e_wait_window "$app" 10) || { echo "alarm_sound_e2e: the main window never appeared" >&2; cat "$work/app.log" >&2; exit 1; }

sleep_until() { # epoch seconds, fractions allowed
    local left
    left=$(awk -v t="$1" -v now="$(date +%s.%N)" 'BEGIN { d = t - now; print (d > 0 ? d : 0) }')
    sleep "$left"
}

# The 12 s alarm: pings from 1 s before the ring until 6 s after it; Escape 2 s into the sound.
sleep_until $((first - 2))
parec --device=$sink.monitor --raw --format=s16le --rate=$rate --channels=1 --latency-msec=20 > "$work/alarm.raw" &
recorder_pid=$!
e2e_track $recorder_pid
sleep_until $((first - 1))
"$probe" "$win" "${PING_SECONDS:-7}" > "$work/ping1" &
ping1=$!
sleep_until "$first.2" # the ring comes at the first tick of its second
xdotool mousemove --window "$win" 20 150 windowfocus "$win" 2> /dev/null
sleep_until $((first + 2)).2
xdotool key Escape
wait $ping1
sleep_until $((first + 8))
kill -INT $recorder_pid 2> /dev/null
wait $recorder_pid 2> /dev/null

read -r longest at answers < "$work/ping1"
echo "12 s alarm: the window left the ping unanswered for at most $longest ms (from $at ms, $answers answers)"
[ "$longest" -le 1000 ] || fail "the window did not answer for $longest ms while the alarm sounded"
sox -t raw -r $rate -e signed -b 16 -c 1 "$work/alarm.raw" "$work/alarm.wav"
sox "$work/alarm.wav" "$work/alarm-sound.wav" silence 1 0.005 2% reverse silence 1 0.005 2% reverse
audible=$(soxi -D "$work/alarm-sound.wav" 2> /dev/null || echo 0)
echo "12 s alarm: the sink heard $audible s of it before Escape"
awk -v a="$audible" 'BEGIN { exit !(a >= 1.2 && a <= 3.5) }' || fail "the sink heard $audible s, not about 2 s"

# The second alarm with the sound server stopped a second before it is due.
sleep_until $((second - 1))
kill -STOP "$server_pid"
"$probe" "$win" "${PING_SECONDS:-7}" > "$work/ping2"
kill -CONT "$server_pid"
read -r longest at answers < "$work/ping2"
echo "alarm with the server stopped: the window left the ping unanswered for at most $longest ms (from $at ms)"
[ "$longest" -le 3000 ] || fail "the window did not answer for $longest ms after a ring with the server stopped"
e2e_alive "$app" || fail "the program ended"

if [ $failures -ne 0 ]; then
    echo "--- program log" >&2
    cat "$work/app.log" >&2
    exit 1
fi
echo "alarm_sound_e2e: all passed"
