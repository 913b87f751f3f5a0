#!/usr/bin/env bash
# End to end: every ring of the program is heard whole on a healthy sound server, however slowly that server starts
# a stream. The program rings its time alarms under Xvfb against the sound servers a Linux desktop has, each as
# shipped, with a null sink in a runtime folder of its own and nothing else keeping the sink awake: PulseAudio with
# its default configuration (whose idle null sink sleeps up to 2 s before it starts a new stream), and PipeWire with
# WirePlumber and pipewire-pulse on a private session bus. Per server RUNS_PER_SERVER runs of three rings each, half
# of them with stress-ng loading every core; the null sink's monitor is recorded throughout, and each ring must have
# put the whole sound on it: no cut-short sound, no default tone standing in, no ring missing.
# Usage: whole_ring_e2e.sh <tocsinet>   (KEEP_TMP=1 keeps the work folder; SERVERS="pulseaudio pipewire" picks the
# servers; RUNS_PER_SERVER=n, even, sets the runs per server, 4 by default)
set -u
exe=$(realpath "${1:?usage: whole_ring_e2e.sh <tocsinet>}")

. "$(dirname "$0")/../support/e2e.sh"
e2e_require whole_ring_e2e Xvfb dbus-daemon pulseaudio pipewire pipewire-pulse wireplumber pactl parecord sox \
    stress-ng timeout
e2e_setup_tmp whole-ring
e2e_private_env
e2e_start_xvfb || { echo "whole_ring_e2e: Xvfb did not start" >&2; exit 1; }
e2e_start_session_bus || { echo "whole_ring_e2e: dbus-daemon did not start" >&2; exit 1; }

rate=44100
seconds=1.5 # the alarm sound's length
sink=tocsinet_whole
runs=${RUNS_PER_SERVER:-4}
sox -D -n -r $rate -b 16 -c 1 "$work/alarm.wav" synth $seconds sine 440 vol 0.5

# stop_all PID...: ends these processes and takes them off the cleanup's list, where their ids could be reused.
stop_all() {
    local pid i
    for pid in "$@"; do
        kill -INT "$pid" 2>/dev/null
        e2e_wait_exit "$pid" 5 || kill -KILL "$pid" 2>/dev/null
        wait "$pid" 2>/dev/null
        for i in "${!e2e_pids[@]}"; do
            [ "${e2e_pids[i]}" = "$pid" ] && unset 'e2e_pids[i]'
        done
    done
    e2e_pids=("${e2e_pids[@]}")
}

# A runtime folder per server, so that one cannot answer on the other's socket.
use_runtime() {
    export XDG_RUNTIME_DIR=$work/run-$1
    mkdir -p "$XDG_RUNTIME_DIR"
    chmod 700 "$XDG_RUNTIME_DIR"
    unset PULSE_SERVER
}

server_up() { e2e_until 15 eval 'pactl info >/dev/null 2>&1'; }

# Sets server_pids.
start_pulseaudio() {
    use_runtime pulseaudio
    pulseaudio --system=no --daemonize=no -n --exit-idle-time=-1 --log-target=stderr \
        --load="module-null-sink sink_name=$sink" --load=module-native-protocol-unix 2>"$work/pulseaudio.log" &
    server_pids=$!
    e2e_track $server_pids
    server_up
}

start_pipewire() {
    use_runtime pipewire
    pipewire >"$work/pipewire.log" 2>&1 &
    server_pids=$!
    e2e_track $!
    e2e_until 10 test -S "$XDG_RUNTIME_DIR/pipewire-0" || return 1
    wireplumber >"$work/wireplumber.log" 2>&1 &
    server_pids="$server_pids $!"
    e2e_track $!
    pipewire-pulse >"$work/pipewire-pulse.log" 2>&1 &
    server_pids="$server_pids $!"
    e2e_track $!
    server_up || return 1
    pactl load-module module-null-sink sink_name=$sink >/dev/null || return 1
    # WirePlumber picks the default sink in its own time: wait until the new sink is it.
    e2e_until 10 eval '[ "$(pactl get-default-sink 2>/dev/null)" = $sink ] || pactl set-default-sink $sink'
}

# wholes <recording>: one line per ring heard (a stretch of sound with no gap of a second or more), with how many
# seconds of it were loud, in 10 ms blocks.
wholes() {
    /usr/bin/python3 - "$1" "$rate" <<'PY'
import array, sys
samples = array.array("h", open(sys.argv[1], "rb").read()[: (1 << 30)])
rate = int(sys.argv[2])
block = rate // 100
loud = [max(map(abs, samples[i : i + block]), default=0) > 3277 for i in range(0, len(samples) - block + 1, block)]
rings, current, quiet = [], 0, 0
for is_loud in loud:
    if is_loud:
        current, quiet = current + 1, 0
    elif current:
        quiet += 1
        if quiet >= 100:
            rings.append(current)
            current, quiet = 0, 0
if current:
    rings.append(current)
print("\n".join("%.2f" % (r / 100) for r in rings))
PY
}

total_whole=0
total_rings=0
# run <server> <idle|load> <n>: a copy of the program whose three rows ring 5 s apart from 4 s after it starts,
# while the null sink's monitor is recorded; counts the rings heard whole. A ring has time for a sound that starts 2 s
# late and its stand-in after it.
run() {
    local server=$1 load=$2 n=$3 folder=$work/$1-$2-$3 stress=
    e2e_copy_program "$exe" "$folder" >/dev/null
    local first=$(($(date +%s) + 4)) row at
    {
        printf '[Alarm]\nUserMode=0\nAlarmSound=%s\nPreAlarm=0\n' "$work/alarm.wav"
        for row in 1 2 3; do
            at=$(date -d "@$((first + (row - 1) * 5))" +%H:%M:%S)
            printf 'Time%d=%s\nCheck%d=1\n' $row "$at" $row
        done
    } >"$folder/bin/tocsinet.ini"
    local last=$((first + 10))
    parecord --device=$sink.monitor --raw --format=s16le --rate=$rate --channels=1 "$folder/monitor.raw" &
    local recorder=$!
    e2e_track $recorder
    if [ "$load" = load ]; then
        stress-ng --cpu 0 --timeout 30 --quiet &
        stress=$!
        e2e_track $stress
    fi
    "$folder/bin/tocsinet" >"$folder/app.log" 2>&1 &
    local app=$!
    e2e_track $app
    e2e_until 25 eval '[ $(date +%s) -ge $((last + 5)) ]'
    # The recorder last, and with SIGINT: it writes out what it holds.
    stop_all $app $stress $recorder

    local heard whole=0 rings=0 length
    heard=$(wholes "$folder/monitor.raw" | tr '\n' ' ')
    for length in $heard; do
        rings=$((rings + 1))
        awk -v l="$length" -v s=$seconds 'BEGIN { exit !(l >= s - 0.05 && l <= s + 0.2) }' && whole=$((whole + 1))
    done
    # Three rings were due: a further stretch is a sound cut short with something else after it.
    [ $rings -gt 3 ] && whole=$((whole - (rings - 3)))
    [ $whole -lt 0 ] && whole=0
    echo "$server $load run $n: $whole of 3 rings whole (heard: ${heard:-nothing})"
    if [ $whole -ne 3 ]; then
        fail "$server $load run $n: $whole of 3 rings heard whole"
        sed 's/^/    /' "$folder/app.log"
    fi
    eval "whole_$server=\$((whole_$server + whole))"
    total_whole=$((total_whole + whole))
    total_rings=$((total_rings + 3))
}

for server in ${SERVERS:-pulseaudio pipewire}; do
    eval "whole_$server=0"
    if ! "start_$server"; then
        fail "$server did not start"
        cat "$work/$server"*.log >&2
        continue
    fi
    for ((n = 1; n <= runs; n++)); do
        run "$server" "$([ $((n % 2)) -eq 0 ] && echo load || echo idle)" "$n"
    done
    eval "echo \"$server: \$whole_$server of $((3 * runs)) rings whole\""
    stop_all $server_pids
done

echo "whole_ring_e2e: $total_whole of $total_rings rings heard whole"
[ $failures -eq 0 ]
