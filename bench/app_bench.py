#!/usr/bin/python3
"""Start-up time, idle CPU, wake-ups, memory and clock-display latency of tocsinet, beside a bare Qt window.

Usage: scripts/deps.sh bench; bench/app_bench.py BUILD_DIR [--runs 5] [--idle 30] [--hidden 60]
Starts its own Xvfb and session bus. The launches alternate between the programs, so that a change in the
machine's load meets both alike; each figure is the median of the runs. Needs Debian's python3-xlib, xvfb, dbus and
xdotool.

Both programs start as they would in a desktop session: with a session bus to talk to, and as a window that shows
its text from the first paint. Without those the yardstick skips work that every Qt window does in a session (the
bus connection that Qt's theme and tray make, loading fonts), so the ratio measures a window that exists nowhere.

tocsinet runs twice per round: shown and then hidden to the tray with no row armed, and hidden with a row armed an
hour ahead. Wake-ups are the voluntary context switches of all the process's threads; the involuntary ones, shown
apart, are preemptions by the machine's other load. The clock-display latency is how long after each second's start
the window's first repaint reaches the X server (X DAMAGE events on the shown window).
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

from Xlib import X, display
from Xlib.ext import damage


def start_xvfb():
    """An Xvfb on a display number it picks itself, so that a display that another program is starting is never
    taken."""
    read_end, write_end = os.pipe()
    # -noreset: the server must not reset between two launches, when it briefly has no client.
    proc = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1024x768x24", "-ac", "-noreset",
                             "-nolisten", "tcp"], pass_fds=(write_end,), stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    os.close(write_end)
    with os.fdopen(read_end) as f:
        number = f.readline().strip()
    if not number:
        proc.kill()
        sys.exit("no X display could be started")
    return proc, f":{number}"


def start_session_bus():
    proc = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1"],
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    address = proc.stdout.readline().strip()
    if not address:
        proc.kill()
        sys.exit("no session bus could be started")
    return proc, address


def cpu_seconds(pid):
    """CPU time of all the process's threads, to the nanosecond (the scheduler's own count)."""
    total = 0
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            total += int(open(f"/proc/{pid}/task/{task}/schedstat").read().split()[0])
        except (FileNotFoundError, ProcessLookupError):
            pass  # a thread that ended meanwhile
    return total / 1e9


def context_switches(pid):
    """(voluntary, involuntary) context switches of all the process's threads. A voluntary one is a sleep, so each
    is one wake-up; an involuntary one is the machine's other load preempting a thread that was running anyway."""
    voluntary = involuntary = 0
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            for line in open(f"/proc/{pid}/task/{task}/status"):
                if line.startswith("voluntary_ctxt_switches"):
                    voluntary += int(line.split()[1])
                elif line.startswith("nonvoluntary_ctxt_switches"):
                    involuntary += int(line.split()[1])
        except (FileNotFoundError, ProcessLookupError):
            pass  # a thread that ended meanwhile
    return voluntary, involuntary


def memory_kib(pid):
    rss = pss = 0
    for line in open(f"/proc/{pid}/smaps_rollup"):
        if line.startswith("Rss:"):
            rss = int(line.split()[1])
        elif line.startswith("Pss:"):
            pss = int(line.split()[1])
    return rss, pss


def launch_and_wait_for_map(argv, env, title):
    """Starts argv and returns (process, seconds from exec to its top-level window being mapped)."""
    d = display.Display(env["DISPLAY"])
    root = d.screen().root
    root.change_attributes(event_mask=X.SubstructureNotifyMask)
    d.sync()
    began = time.perf_counter()
    proc = subprocess.Popen(argv, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    deadline = began + 20
    while time.perf_counter() < deadline:
        while d.pending_events():
            event = d.next_event()
            if event.type == X.MapNotify:
                try:
                    name = event.window.get_wm_name()
                except Exception:
                    name = None
                if name == title:
                    mapped = time.perf_counter() - began
                    d.close()
                    return proc, mapped
        time.sleep(0.001)
    d.close()
    proc.kill()
    sys.exit(f"{argv[0]}: no window '{title}' was mapped")


def measure_idle(pid, seconds):
    """(CPU % of one core, wake-ups a second, preemptions a second) over `seconds`."""
    t0, c0, (v0, i0) = time.perf_counter(), cpu_seconds(pid), context_switches(pid)
    time.sleep(seconds)
    t1, c1, (v1, i1) = time.perf_counter(), cpu_seconds(pid), context_switches(pid)
    return 100.0 * (c1 - c0) / (t1 - t0), (v1 - v0) / (t1 - t0), (i1 - i0) / (t1 - t0)


def main_window(env, pid):
    win = subprocess.run(["xdotool", "search", "--all", "--pid", str(pid), "--onlyvisible", "--name", "^Tocsinet$"],
                         env=env, capture_output=True, text=True).stdout.split()
    return int(win[0]) if win else None


def repaint_latency_ms(env, window, seconds):
    """For each second of `seconds`: how long after the second's start the window's first repaint arrived."""
    d = display.Display(env["DISPLAY"])
    if not d.has_extension("DAMAGE"):
        d.close()
        return []
    d.damage_query_version()
    win = d.create_resource_object("window", window)
    dmg = win.damage_create(damage.DamageReportNonEmpty)
    d.sync()
    firsts = {}
    begin = int(time.time()) + 1  # whole seconds only: the damage created above may report the window at once
    end = begin + seconds
    while time.time() < end:
        while d.pending_events():
            event = d.next_event()
            if event.type == d.extension_event.DamageNotify:
                now = time.time()
                if now >= begin:
                    firsts.setdefault(int(now), (now - int(now)) * 1000)
                d.damage_subtract(dmg, X.NONE, X.NONE)
                d.flush()
        time.sleep(0.0005)
    d.damage_destroy(dmg)
    d.close()
    return list(firsts.values())


def hide_to_tray(env, pid):
    win = main_window(env, pid)
    if not win:
        return False
    subprocess.run(["xdotool", "mousemove", "--window", str(win), "12", "8", "click", "1"], env=env)
    time.sleep(0.5)
    for _ in range(2):
        subprocess.run(["xdotool", "key", "Down"], env=env)
        time.sleep(0.1)
    subprocess.run(["xdotool", "key", "Return"], env=env)
    time.sleep(2)  # the flight to the tray and its aftermath
    return main_window(env, pid) is None


def write_settings(path, armed_ahead_s=None):
    """A settings file with no row armed, or with row 1 armed in time mode `armed_ahead_s` seconds from now."""
    lines = ["[Alarm]", "UserMode=0", "PreAlarm=1", "PreAlarmTimeSec=10"]
    if armed_ahead_s is not None:
        lines += [f"Time1={time.strftime('%H:%M:%S', time.localtime(time.time() + armed_ahead_s))}", "Check1=1"]
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")


def stop(proc):
    proc.terminate()
    try:
        proc.wait(10)
    except subprocess.TimeoutExpired:
        proc.kill()


def run_bare(argv, env, idle):
    proc, started = launch_and_wait_for_map(argv, env, "Bare")
    time.sleep(2)  # let start-up work settle before measuring the idle state
    figures = {"start_ms": started * 1000}
    figures["idle_cpu_pct"], figures["ctx_per_s"], figures["preempt_per_s"] = measure_idle(proc.pid, idle)
    figures["rss_mib"], figures["pss_mib"] = (v / 1024 for v in memory_kib(proc.pid))
    stop(proc)
    return figures


def run_tocsinet(argv, env, settings, idle, hidden):
    write_settings(settings)
    proc, started = launch_and_wait_for_map(argv, env, "Tocsinet")
    time.sleep(2)
    figures = {"start_ms": started * 1000}
    figures["idle_cpu_pct"], figures["ctx_per_s"], figures["preempt_per_s"] = measure_idle(proc.pid, idle)
    figures["rss_mib"], figures["pss_mib"] = (v / 1024 for v in memory_kib(proc.pid))
    window = main_window(env, proc.pid)
    latencies = repaint_latency_ms(env, window, min(idle, 20)) if window else []
    if latencies:
        figures["repaint_median_ms"] = statistics.median(latencies)
        figures["repaint_max_ms"] = max(latencies)
        figures["repaint_within_20ms_pct"] = 100.0 * sum(1 for v in latencies if v <= 20) / len(latencies)
    if hide_to_tray(env, proc.pid):
        figures["hidden_cpu_pct"], figures["hidden_ctx_per_s"], _ = measure_idle(proc.pid, hidden)
    stop(proc)

    write_settings(settings, armed_ahead_s=3600)
    proc, _ = launch_and_wait_for_map(argv, env, "Tocsinet")
    time.sleep(2)
    if hide_to_tray(env, proc.pid):
        figures["armed_cpu_pct"], figures["armed_ctx_per_s"], _ = measure_idle(proc.pid, hidden)
    stop(proc)
    return figures


def median_of(runs):
    keys = {k for r in runs for k in r}
    return {k: statistics.median(r[k] for r in runs if k in r) for k in keys}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--idle", type=float, default=30, help="seconds of each shown idle measurement")
    parser.add_argument("--hidden", type=float, default=60, help="seconds of each hidden measurement (>= 60)")
    args = parser.parse_args()

    xvfb, disp = start_xvfb()
    bus, address = start_session_bus()
    work = tempfile.mkdtemp(prefix="tocsinet-bench.")
    try:
        env = dict(os.environ, DISPLAY=disp, QT_QPA_PLATFORM="xcb", XDG_RUNTIME_DIR=work,
                   DBUS_SESSION_BUS_ADDRESS=address)
        os.chmod(work, 0o700)
        # A private copy so that the program's settings file and lock do not touch the user's.
        os.makedirs(f"{work}/bin")
        shutil.copy(f"{args.build}/bin/tocsinet", f"{work}/bin/tocsinet")
        bare = [f"{args.build}/bin/bench_bare_window"]
        tocsinet = [f"{work}/bin/tocsinet"]
        runs = {"bare Qt window": [], "tocsinet": []}
        for _ in range(args.runs):
            runs["bare Qt window"].append(run_bare(bare, env, args.idle))
            runs["tocsinet"].append(run_tocsinet(tocsinet, env, f"{work}/bin/tocsinet.ini", args.idle, args.hidden))
        results = {name: median_of(r) for name, r in runs.items()}

        def cell(r, key, fmt):
            return format(r[key], fmt) if key in r else "-"

        print(f"medians of {args.runs} runs; shown idle {args.idle:g} s, hidden {args.hidden:g} s; wake-ups are "
              f"voluntary context switches, preemptions the involuntary ones")
        print(f"{'program':16} {'start ms':>9} {'RSS MiB':>8} {'PSS MiB':>8} {'shown %':>8} {'wake/s':>7} "
              f"{'preempt/s':>9} {'hidden %':>9} {'wake/s':>7} {'armed %':>8} {'wake/s':>7}")
        for name, r in results.items():
            print(f"{name:16} {cell(r, 'start_ms', '9.1f')} {cell(r, 'rss_mib', '8.1f')} {cell(r, 'pss_mib', '8.1f')} "
                  f"{cell(r, 'idle_cpu_pct', '8.3f')} {cell(r, 'ctx_per_s', '7.2f')} {cell(r, 'preempt_per_s', '9.2f')} "
                  f"{cell(r, 'hidden_cpu_pct', '9.4f'):>9} {cell(r, 'hidden_ctx_per_s', '7.3f'):>7} "
                  f"{cell(r, 'armed_cpu_pct', '8.4f'):>8} {cell(r, 'armed_ctx_per_s', '7.3f'):>7}")
        ours, base = results["tocsinet"], results["bare Qt window"]
        if "repaint_median_ms" in ours:
            print(f"clock display: first repaint after each second's start, median {ours['repaint_median_ms']:.1f} ms, "
                  f"worst {ours['repaint_max_ms']:.1f} ms, {ours['repaint_within_20ms_pct']:.0f} % within 20 ms")

        def ratio(a, b):
            return a / b if b else float("inf") if a else 1.0

        checks = [("start-up / bare", ratio(ours["start_ms"], base["start_ms"]), 1.5),
                  ("RSS / bare", ratio(ours["rss_mib"], base["rss_mib"]), 1.3),
                  ("shown CPU / bare", ratio(ours["idle_cpu_pct"], base["idle_cpu_pct"]), 0.5),
                  ("shown wake-ups/s", ours["ctx_per_s"], 1.2),
                  ("hidden wake-ups/s", ours.get("hidden_ctx_per_s", float("inf")), 0.05),
                  ("armed wake-ups/s", ours.get("armed_ctx_per_s", float("inf")), 0.05),
                  ("repaint median ms", ours.get("repaint_median_ms", float("inf")), 20)]
        print("figures (target):")
        for label, value, target in checks:
            print(f"  {label:18} {value:8.3f}  (<= {target})  {'ok' if value <= target else 'OVER'}")
    finally:
        bus.kill()
        xvfb.kill()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
