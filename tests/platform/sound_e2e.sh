#!/usr/bin/env bash
# End to end: the real sound player against a PulseAudio server of our own with a null sink, whose monitor is
# recorded while each sound plays. Checks that PlaySync returns no sooner than the sound lasts and that the sound
# itself, not silence, reached the sink: a wav, an mp3, the default tone for a missing file, a sound on a sink that
# resumes from suspension seconds late, and the ALSA fallback when the server cannot be reached. A server that hangs
# (SIGSTOP) before or during a sound, with ALSA's default device led to that same server or not, costs at most 2.5 s
# past the sound's length, the beep stands in, and the next sound after SIGCONT plays normally. A server that ends in
# the middle of a sound leaves the rest of it to ALSA. Given the program too, it runs it under Xvfb with a time alarm
# a few seconds ahead and checks that the alarm's sound reaches the sink within 50 ms after its target second starts.
# Starts and stops everything it needs.
# Usage: sound_e2e.sh <play_sound> [<tocsinet>]   (KEEP_TMP=1 keeps the recordings and the server log)
set -uo pipefail
play_sound=${1:?usage: sound_e2e.sh <play_sound> [<tocsinet>]}
tocsinet=${2:-}

for tool in pulseaudio pactl pacat parec sox soxi lame timeout; do
    command -v "$tool" > /dev/null || { echo "sound_e2e: $tool is missing (scripts/deps.sh test installs it)" >&2; exit 1; }
done

tmp=$(mktemp -d /tmp/tocsinet-sound-e2e.XXXXXX)
server_pid=
keeper_pid=
recorder_pid=
app_pid=
display_pid=
cleanup() {
    for pid in $recorder_pid $app_pid $display_pid $keeper_pid $server_pid; do
        kill "$pid" 2> /dev/null && wait "$pid" 2> /dev/null
    done
    [ -n "${KEEP_TMP:-}" ] && echo "kept $tmp" || rm -rf "$tmp"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

export HOME=$tmp/home XDG_RUNTIME_DIR=$tmp/run
mkdir -p "$HOME" "$XDG_RUNTIME_DIR/pulse"
chmod 700 "$XDG_RUNTIME_DIR"
socket=$XDG_RUNTIME_DIR/pulse/native
export PULSE_SERVER=unix:$socket
sink=tocsinet_e2e
rate=44100

cat > "$tmp/server.pa" << EOF
load-module module-null-sink sink_name=$sink rate=$rate channels=1
load-module module-native-protocol-unix socket=$socket auth-anonymous=1
set-default-sink $sink
EOF
start_server() {
    pulseaudio --system=no -n -F "$tmp/server.pa" --daemonize=no --exit-idle-time=-1 --log-target=stderr \
        2>> "$tmp/server.log" &
    server_pid=$!
    for _ in $(seq 50); do
        pactl info > /dev/null 2>&1 && break
        sleep 0.2
    done
    if ! pactl info > /dev/null 2>&1; then
        echo "sound_e2e: the sound server did not start" >&2
        cat "$tmp/server.log" >&2
        exit 1
    fi

    # A stream of silence keeps the sink running, so that its monitor records from the first sample of each sound.
    pacat --playback --raw --format=s16le --rate=$rate --channels=1 --latency-msec=20 < /dev/zero &
    keeper_pid=$!
}
start_server

# One second of 440 Hz at half of full scale, as wav and as mp3; three seconds for a server that hangs midway.
sox -D -n -r $rate -b 16 -c 1 "$tmp/tone.wav" synth 1 sine 440 vol 0.5
sox -D -n -r $rate -b 16 -c 1 "$tmp/long.wav" synth 3 sine 440 vol 0.5
lame --quiet -b 128 "$tmp/tone.wav" "$tmp/tone.mp3"

failures=0
fail() {
    echo "FAIL $*" >&2
    failures=$((failures + 1))
}

# play <name> <file> <min_ms> <min_audible_s> <max_audible_s> [env...]: plays while recording the sink's monitor.
play() {
    local name=$1 file=$2 min_ms=$3 min_s=$4 max_s=$5
    shift 5
    local raw=$tmp/$name.raw
    parec --device=$sink.monitor --raw --format=s16le --rate=$rate --channels=1 --latency-msec=20 > "$raw" &
    recorder_pid=$!
    sleep 0.5
    local elapsed
    elapsed=$(env "$@" timeout 30 "$play_sound" "$file")
    local status=$?
    sleep 0.7
    kill -INT "$recorder_pid" 2> /dev/null
    wait "$recorder_pid" 2> /dev/null
    recorder_pid=

    if [ $status -ne 0 ]; then
        fail "$name: play_sound exited with $status"
        return
    fi
    # What the sink heard: the peak, and how long it was not silent (leading and trailing silence cut).
    sox -t raw -r $rate -e signed -b 16 -c 1 "$raw" "$tmp/$name.wav"
    local peak audible
    peak=$(sox "$tmp/$name.wav" -n stat 2>&1 | awk '/^Maximum amplitude/ { print $3 }')
    sox "$tmp/$name.wav" "$tmp/$name-sound.wav" silence 1 0.005 2% reverse silence 1 0.005 2% reverse
    audible=$(soxi -D "$tmp/$name-sound.wav" 2> /dev/null || echo 0)
    echo "$name: PlaySync took ${elapsed} ms, sink heard ${audible} s peaking at ${peak}"

    [ "$elapsed" -ge "$min_ms" ] || fail "$name: returned after $elapsed ms, before the sound's $min_ms ms"
    [ "$elapsed" -le $((min_ms + 10000)) ] || fail "$name: took $elapsed ms"
    awk -v p="$peak" 'BEGIN { exit !(p >= 0.4 && p <= 0.6) }' || fail "$name: peak $peak, expected about 0.5"
    awk -v a="$audible" -v lo="$min_s" -v hi="$max_s" 'BEGIN { exit !(a >= lo && a <= hi) }' ||
        fail "$name: sink heard $audible s of sound, expected $min_s..$max_s s"
}

play wav "$tmp/tone.wav" 1000 0.95 1.3
play mp3 "$tmp/tone.mp3" 1000 0.95 1.3
# The default tone is 0.3 s long.
play missing "$tmp/no-such-file.wav" 300 0.27 0.5
# A suspended sink resumes 2.5 s into the call, as a sound card waking up may take long: the server starts the
# stream that late, and the sound is waited for and heard whole, not given up as stalled.
pactl suspend-sink $sink 1
(sleep 3 && pactl suspend-sink $sink 0) &
resumer=$!
play resumed "$tmp/tone.wav" 3000 0.95 1.3
wait $resumer

# The server out of reach for the player itself; ALSA's default device, set up here to lead to the same sink
# through the PulseAudio plugin for ALSA, plays it instead.
if compgen -G "/usr/lib/*/alsa-lib/libasound_module_pcm_pulse.so" > /dev/null; then
    printf 'pcm.!default { type pulse server "unix:%s" }\n' "$socket" > "$HOME/.asoundrc"
    play alsa "$tmp/tone.wav" 1000 0.95 1.3 PULSE_SERVER="unix:$tmp/no-server"
else
    fail "alsa: the PulseAudio plugin for ALSA (libasound2-plugins) is missing"
fi

# hung <name> <file> <length_ms> <stop_after_s>: the server is stopped with SIGSTOP before the call (0) or that many
# seconds into it; the call must come back within 2.5 s past the sound's length, with the beep standing in.
hung() {
    local name=$1 file=$2 length_ms=$3 after=$4 stopper=
    if [ "$after" = 0 ]; then
        kill -STOP "$server_pid"
    else
        (sleep "$after" && kill -STOP "$server_pid") &
        stopper=$!
    fi
    local elapsed status
    elapsed=$(timeout 60 "$play_sound" "$file" 2> "$tmp/$name.err")
    status=$?
    [ -n "$stopper" ] && wait "$stopper"
    kill -CONT "$server_pid"
    echo "$name: PlaySync took ${elapsed:-?} ms with the server stopped ($(grep -c '^beep$' "$tmp/$name.err") beep)"
    if [ $status -ne 0 ]; then
        fail "$name: play_sound exited with $status"
        return
    fi
    [ "$elapsed" -le $((length_ms + 2500)) ] || fail "$name: took $elapsed ms for a sound of $length_ms ms"
    grep -qx beep "$tmp/$name.err" || fail "$name: no beep stood in for the unheard sound"
    [ "$(grep -c '^Tocsinet:' "$tmp/$name.err")" -le 2 ] || fail "$name: more than one line per failure kind"
    sleep 0.5 # the server catches up on what it missed
}

rm -f "$HOME/.asoundrc"
hung stopped_before "$tmp/tone.wav" 1000 0
hung stopped_midway "$tmp/long.wav" 3000 1
play after_stop "$tmp/tone.wav" 1000 0.95 1.3
# ALSA's default device led to the same stopped server, as the plugin sets it up on a desktop.
if compgen -G "/usr/lib/*/alsa-lib/libasound_module_pcm_pulse.so" > /dev/null; then
    printf 'pcm.!default { type pulse server "unix:%s" }\n' "$socket" > "$HOME/.asoundrc"
    hung stopped_alsa_to_server "$tmp/tone.wav" 1000 0
    play after_stop_alsa "$tmp/tone.wav" 1000 0.95 1.3
fi

# The server ends (crashes, or is restarted) a second into a 3 s sound: ALSA's default device, here a file, gets the
# other 2 s of the sound rather than the default tone in place of the whole. Then the server is started afresh.
lost() {
    local raw=$tmp/lost.raw
    printf 'pcm.!default { type file slave { pcm "null" } file "%s" format "raw" }\n' "$raw" > "$HOME/.asoundrc"
    (sleep 1 && kill -KILL "$server_pid") &
    local killer=$! elapsed status
    elapsed=$(timeout 60 "$play_sound" "$tmp/long.wav" 2> "$tmp/lost.err")
    status=$?
    wait "$killer"
    wait "$server_pid" 2> /dev/null
    kill "$keeper_pid" 2> /dev/null
    wait "$keeper_pid" 2> /dev/null
    rm -f "$HOME/.asoundrc"
    start_server
    if [ $status -ne 0 ]; then
        fail "lost: play_sound exited with $status"
        return
    fi
    sox -t raw -r $rate -e signed -b 16 -c 1 "$raw" "$tmp/lost.wav" 2> /dev/null
    sox "$tmp/lost.wav" "$tmp/lost-sound.wav" silence 1 0.005 2% reverse silence 1 0.005 2% reverse 2> /dev/null
    local rest
    rest=$(soxi -D "$tmp/lost-sound.wav" 2> /dev/null || echo 0)
    echo "lost: PlaySync took ${elapsed:-?} ms, ALSA played ${rest} s after the server ended a second in"
    # The server's last answer on how far it had read may be a tenth of a second old: that much may play twice.
    awk -v r="$rest" 'BEGIN { exit !(r >= 1.8 && r <= 2.4) }' || fail "lost: ALSA played $rest s, not the other 2 s"
    grep -qx beep "$tmp/lost.err" && fail "lost: the beep stood in"
}
lost

# The alarm on time: the program rings row 1 at a time of day a few seconds ahead. A recorder stamps each block of
# the sink's monitor as it arrives, so the wall time of any sample is known to within the monitor's few ms.
alarm_on_time() {
    command -v Xvfb > /dev/null || { fail "alarm: Xvfb is missing (scripts/deps.sh test installs it)"; return; }
    local n display=
    for n in $(seq 160 190); do
        [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] && continue
        Xvfb ":$n" -screen 0 1024x768x24 -ac -nolisten tcp > /dev/null 2>&1 &
        display_pid=$!
        for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done
        [ -e "/tmp/.X11-unix/X$n" ] && { display=":$n"; break; }
        kill "$display_pid" 2> /dev/null
        display_pid=
    done
    [ -n "$display" ] || { fail "alarm: no X display could be started"; return; }

    mkdir -p "$tmp/app/bin"
    cp "$tocsinet" "$tmp/app/bin/tocsinet"
    sox -D -n -r $rate -b 16 -c 1 "$tmp/alarm.wav" synth 1 sine 440 vol 0.5
    local target
    target=$(($(date +%s) + 6))
    printf '[Alarm]\nUserMode=0\nAlarmSound=%s\nPreAlarm=0\nTime1=%s\nCheck1=1\n' "$tmp/alarm.wav" \
        "$(date -d "@$target" +%H:%M:%S)" > "$tmp/app/bin/tocsinet.ini"

    cat > "$tmp/onset.py" << 'EOF'
import array, os, sys, time
rate, end = int(sys.argv[1]), float(sys.argv[2])
fd = sys.stdin.fileno()
pending = b""
samples = 0
first = None  # the latest wall time that sample 0 can have had: the least delayed block tells it best
onset = None  # index of the first sample above a tenth of full scale
while time.time() < end:
    data = os.read(fd, 65536)
    if not data:
        break
    now = time.time()
    pending += data
    usable = len(pending) // 2 * 2
    block = array.array("h", pending[:usable])
    pending = pending[usable:]
    if onset is None:
        for i, v in enumerate(block):
            if abs(v) > 3277:
                onset = samples + i
                break
    samples += len(block)
    first = now - samples / rate if first is None else min(first, now - samples / rate)
print("none" if onset is None else "%.4f" % (first + onset / rate))
EOF
    parec --device=$sink.monitor --raw --format=s16le --rate=$rate --channels=1 --latency-msec=5 > "$tmp/monitor.fifo" &
    recorder_pid=$!
    DISPLAY=$display QT_QPA_PLATFORM=xcb "$tmp/app/bin/tocsinet" > "$tmp/app.log" 2>&1 &
    app_pid=$!
    /usr/bin/python3 "$tmp/onset.py" $rate $((target + 3)) < "$tmp/monitor.fifo" > "$tmp/onset.txt"
    kill "$recorder_pid" "$app_pid" 2> /dev/null
    wait "$recorder_pid" "$app_pid" 2> /dev/null
    recorder_pid=
    app_pid=

    local onset delay
    onset=$(cat "$tmp/onset.txt")
    if [ "$onset" = none ] || [ -z "$onset" ]; then
        fail "alarm: no sound reached the sink around $(date -d "@$target" +%T)"
        cat "$tmp/app.log" >&2
        return
    fi
    delay=$(awk -v o="$onset" -v t="$target" 'BEGIN { printf "%.1f", (o - t) * 1000 }')
    echo "alarm: the sound reached the sink ${delay} ms after its target second started"
    awk -v d="$delay" 'BEGIN { exit !(d >= 0 && d <= 50) }' || fail "alarm: sound at ${delay} ms, expected 0..50 ms"
}
[ -n "$tocsinet" ] && mkfifo "$tmp/monitor.fifo" && alarm_on_time

if [ $failures -ne 0 ]; then
    echo "--- sound server log" >&2
    tail -n 30 "$tmp/server.log" >&2
    exit 1
fi
echo "sound_e2e: all passed"
