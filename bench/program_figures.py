#!/usr/bin/env python3
"""Figures of the whole program (release build), each beside a reference measured in the same run.

  bench/program_figures.py [--seconds 20] [--only-threads]   (--only-threads: the figures of 3 and 4)
  bench/program_figures.py --ui [--seconds 20]               (only the figures of 6)

1. Streaming with no tap: CPU time per wall second and resident memory of pelmix replaying a recording of
   800 gyroscope and 400 accelerometer reports a second.
2. Start-up to trained: seconds from "Pelmix starting" to the "Trained" line for a 3×3 dataset of 15 taps per
   zone and 40 not-a-tap samples, beside the recogniser benchmark's 3×3 retrain (2 threads) on this machine.
3. Cost per thread on a desktop with a tray (the headless desktop with trayer; the script starts itself inside
   scripts/headless-desktop when no display is set): CPU of one core and wakeups (voluntary context switches)
   per second of every thread, read from /proc/<pid>/task/*, for a trained 3×3 program at rest with no window,
   with a tap every 2 s and no window, at rest with the menu panel open (a click on the tray icon) and at rest
   with the settings window on the Detection pane; each window case against the no-window case of the same run.
   Beside the resting case, what this machine charges a thread that only wakes once per read period (the floor of
   the reader's share).
4. The evaluation (every kind, layout and fold, and the learning curve) of a 3x3 and a 2x2 calibration on one
   thread, with the fastest logistic-regression trainer against the classes-in-lanes trainer with std::exp, both
   measured alternately in the same run (best of the repetitions).
5. The evaluation on the plain path: with GLIBC_TUNABLES=glibc.cpu.hwcaps=-AVX2,-FMA,-AVX512F the C library and
   the program's own processor checks (which read the library's) both run as on an x86-64 processor without AVX2
   and FMA. The fastest trainer there against the classes-in-lanes trainer there and against the fast path (no
   tunable), rounds alternating, min/median of the rounds' CPU time (one thread: its work, whatever else the
   machine runs).   (--only-evaluation: the figures of 4 and 5)
6. The windows that animate and memory per stored tap: the calibration wizard open at rest (started over the test
   hooks) and the settings window on the Detection pane, each as CPU and wakeups per second of the whole program
   against a thread that only wakes every 10 ms, measured alternately with it; and resident memory once trained
   with 175 and with 800 stored taps, with what each tap beyond the first 175 adds.
"""
import argparse, collections, json, math, os, random, shutil, struct, subprocess, sys, tempfile, time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PROGRAM_PATH = os.path.join(ROOT, "build/release/program-path")


def release_program():
    """The program the release build made, where the build says it put it; empty before the build has run."""
    try:
        with open(PROGRAM_PATH) as f:
            return f.read().strip()
    except OSError:
        return ""


PELMIX = release_program()
RECOGNISER_BENCH = os.path.join(ROOT, "build/release/bench/recogniser_bench")
DETECTOR_BENCH = os.path.join(ROOT, "build/release/bench/detector_bench")


def report(value, sequence):
    """A 22-byte sensor report: three signed 32-bit little-endian values at bytes 6, 10 and 14, in 1/65536."""
    body = bytearray(22)
    body[0] = 1
    struct.pack_into("<I", body, 2, sequence)
    for i, v in enumerate(value):
        struct.pack_into("<i", body, 6 + 4 * i, int(round(v * 65536)))
    return body.hex()


def burst(t, onset, hertz, decay):
    """A damped sine starting at zero at `onset`, `decay` in 1/800 s."""
    if t < onset or t > onset + 0.2:
        return 0.0
    k = (t - onset) * 800
    return math.exp(-k / decay) * math.sin(2 * math.pi * hertz * k / 800)


def write_recording(path, seconds, tap_every=None):
    """Resting noise; with `tap_every`, a tap on the centre zone's shape every that many seconds from 3 s on."""
    rng = random.Random(1)
    lines = ["# pelmix sensor recording 1", "0 lid 110"]
    events = []
    onsets = [3 + i * tap_every for i in range(int((seconds - 3) / tap_every))] if tap_every else []
    axis = [0.6 / 0.9849, 0.6 / 0.9849, 0.5 / 0.9849]

    def tap(t, amplitude, hertz, decay):
        for onset in onsets:
            if onset <= t <= onset + 0.2:
                return amplitude * burst(t, onset, hertz, decay)
        return 0.0

    for k in range(int(seconds * 800)):
        t = k / 800
        b = tap(t, 25, 38, 16)
        events.append((t, "gyro", [0.3 + b * axis[0] + rng.gauss(0, 0.05), -0.2 + b * axis[1] + rng.gauss(0, 0.05),
                                   b * axis[2] + rng.gauss(0, 0.05)]))
    for k in range(int(seconds * 400)):
        t = k / 400
        b = tap(t, 0.05, 60, 8)
        events.append((t, "accel", [b * axis[2] + rng.gauss(0, 0.002), b * axis[1] + rng.gauss(0, 0.002),
                                    -1 + b * axis[0] + rng.gauss(0, 0.002)]))
    events.sort(key=lambda e: e[0])
    for seq, (t, device, value) in enumerate(events):
        lines.append("%.6f %s %s" % (t, device, report(value, seq)))
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")


def window(rng, axis, hertz, decay, amplitude, noise):
    rows = []
    for i in range(160):
        env = 0.0
        if i >= 24:
            t = i - 24
            env = math.exp(-t / decay) * math.sin(2 * math.pi * hertz * t / 800)
        rows.append([round(amplitude * axis[c] * env + rng.uniform(-noise, noise), 3) for c in range(3)])
    return rows


def write_dataset(path, rows, cols, per_zone, noise):
    rng = random.Random(7)
    samples, next_id = [], 1
    for zone in range(rows * cols):
        r, c = divmod(zone, cols)
        axis = [0.3 + 0.3 * c, 0.3 + 0.3 * r, 0.5]
        norm = math.sqrt(sum(a * a for a in axis))
        axis = [a / norm for a in axis]
        for _ in range(per_zone):
            amp = rng.uniform(15, 40)
            g = window(rng, axis, 30 + 8 * c, 12 + 4 * r, amp, 0.05)
            a = window(rng, axis[::-1], 60, 8, amp * 0.002, 0.0005)
            samples.append({"id": next_id, "label": "z%d" % zone, "wall": 1.7e9 + next_id, "lid": 110,
                            "peak_g": amp, "peak_a": amp * 0.002, "g": g, "a": a})
            next_id += 1
    for _ in range(noise):
        axis = [rng.uniform(-1, 1) for _ in range(3)]
        amp = rng.uniform(3, 10)
        samples.append({"id": next_id, "label": "noise", "wall": 1.7e9 + next_id, "peak_g": amp, "peak_a": 0.01,
                        "g": window(rng, axis, 12, 40, amp, 0.05), "a": window(rng, axis, 20, 30, 0.01, 0.0005)})
        next_id += 1
    with open(path, "w") as f:
        json.dump({"grid": {"rows": rows, "cols": cols}, "samples": samples}, f)


def start(data, recording):
    env = dict(os.environ, PELMIX_DATA_DIR=data, PELMIX_SENSOR_REPLAY=recording, QT_QPA_PLATFORM="offscreen")
    return subprocess.Popen([PELMIX], env=env, stderr=subprocess.PIPE, stdout=subprocess.DEVNULL, text=True)


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def rss_mb(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024
    return float("nan")


def streaming_figures(tmp, seconds):
    recording = os.path.join(tmp, "rest.txt")
    write_recording(recording, seconds + 10)
    data = os.path.join(tmp, "stream")
    os.makedirs(data)
    program = start(data, recording)
    time.sleep(5)  # start-up and the first streaming second
    c0, t0 = cpu_seconds(program.pid), time.monotonic()
    time.sleep(seconds)
    c1, t1 = cpu_seconds(program.pid), time.monotonic()
    rss = rss_mb(program.pid)
    program.terminate()
    program.communicate(timeout=10)
    with open(os.path.join(data, "status.json")) as f:
        rate = json.load(f)["rate"]
    return 100 * (c1 - c0) / (t1 - t0), rss, rate


def trained_seconds(tmp):
    data = os.path.join(tmp, "trained")
    os.makedirs(data)
    write_dataset(os.path.join(data, "dataset.json"), 3, 3, 15, 40)
    recording = os.path.join(tmp, "short.txt")
    write_recording(recording, 5)
    program = start(data, recording)
    started = None
    for line in program.stderr:
        now = time.monotonic()
        if "Pelmix starting" in line:
            started = now
        if "Trained " in line:
            program.terminate()
            program.communicate(timeout=10)
            return now - started, line.strip()
    return float("nan"), ""


def bench_retrain():
    out = subprocess.run(["taskset", "-c", "0,1", RECOGNISER_BENCH, "--benchmark_filter=Retrain3x3/2",
                          "--benchmark_format=json"], capture_output=True, text=True, check=True).stdout
    return json.loads(out)["benchmarks"][0]["real_time"] / 1000


def bench_json(binary, pattern, repetitions=1):
    out = subprocess.run([binary, "--benchmark_filter=" + pattern, "--benchmark_format=json",
                          "--benchmark_repetitions=%d" % repetitions], capture_output=True, text=True,
                         check=True).stdout
    return [b for b in json.loads(out)["benchmarks"] if b.get("run_type", "iteration") == "iteration"]


def waking_floor():
    """CPU (% of one core) of a thread that wakes once per read period and does nothing else."""
    return bench_json(DETECTOR_BENCH, "WakingOnly")[0]["cpu_percent"]


def evaluation_figures():
    for grid in ("3x3", "2x2"):
        best = {}
        for _ in range(3):
            for b in bench_json(RECOGNISER_BENCH, "Evaluate%s" % grid):
                best[b["name"]] = min(best.get(b["name"], float("inf")), b["real_time"])
        fast = best["BM_Evaluate%s" % grid]
        scalar = best["BM_Evaluate%s_ClassLanesTrainer" % grid]
        print("evaluation %s on one thread: %.0f ms, against %.0f ms with the classes-in-lanes trainer and std::exp "
              "(%.2f x; best of 3 each, alternately)" % (grid, fast, scalar, scalar / fast))


PLAIN_PATH = "glibc.cpu.hwcaps=-AVX2,-FMA,-AVX512F"


def plain_path_figures(rounds=5):
    cases = [("fast path", None, "BM_Evaluate%s"), ("plain path", PLAIN_PATH, "BM_Evaluate%s"),
             ("plain path, classes-in-lanes trainer", PLAIN_PATH, "BM_Evaluate%s_ClassLanesTrainer")]
    for grid in ("3x3", "2x2"):
        times = collections.defaultdict(list)
        lanes = {}
        for _ in range(rounds):
            for name, tunables, bench in cases:
                env = dict(os.environ)
                env.pop("GLIBC_TUNABLES", None)
                if tunables:
                    env["GLIBC_TUNABLES"] = tunables
                out = subprocess.run([RECOGNISER_BENCH, "--benchmark_filter=^%s$" % (bench % grid),
                                      "--benchmark_format=json"], capture_output=True, text=True, check=True,
                                     env=env).stdout
                b = json.loads(out)["benchmarks"][0]
                times[name].append(b["cpu_time"])
                lanes[name] = b.get("rows_side_by_side", 0)
        figures = {name: (min(t), sorted(t)[len(t) // 2]) for name, t in times.items()}
        fast, plain, classes = (figures[name] for name, _, _ in cases)
        print("evaluation %s on one thread, %d rounds alternating, CPU min/median: fast path %.0f/%.0f ms (%d rows side "
              "by side); plain path %.0f/%.0f ms (%d rows side by side), %.2f x the fast path; plain path with the "
              "classes-in-lanes trainer %.0f/%.0f ms, %.2f x the plain path's fastest trainer"
              % (grid, rounds, fast[0], fast[1], lanes["fast path"], plain[0], plain[1], lanes["plain path"],
                 plain[0] / fast[0], classes[0], classes[1], classes[0] / plain[0]))


def thread_counters(pid):
    """{tid: (name, CPU seconds, voluntary context switches)} of every thread the process has now."""
    counters = {}
    task = "/proc/%d/task" % pid
    for tid in os.listdir(task):
        try:
            with open("%s/%s/comm" % (task, tid)) as f:
                name = f.read().strip()
            with open("%s/%s/schedstat" % (task, tid)) as f:
                cpu = int(f.read().split()[0]) / 1e9  # nanoseconds on a CPU
            with open("%s/%s/status" % (task, tid)) as f:
                switches = next(int(l.split()[1]) for l in f if l.startswith("voluntary_ctxt_switches"))
        except (OSError, StopIteration, ValueError):
            continue  # the thread ended meanwhile
        counters[int(tid)] = (name, cpu, switches)
    return counters


def measure_threads(pid, seconds):
    """CPU (% of one core) and wakeups/s per thread name over `seconds`. Threads come and go (Qt's pool ends idle
    ones), so the counters are read four times a second and each thread's last reading counts."""
    first = thread_counters(pid)
    last = dict(first)
    t0 = time.monotonic()
    while time.monotonic() - t0 < seconds:
        time.sleep(0.25)
        last.update(thread_counters(pid))
    took = time.monotonic() - t0
    by_name = collections.defaultdict(lambda: [0.0, 0.0, 0])
    for tid, (name, cpu, switches) in last.items():
        base = first.get(tid, (name, 0.0, 0))
        row = by_name[name]
        row[0] += 100 * (cpu - base[1]) / took
        row[1] += (switches - base[2]) / took
        row[2] += 1
    return dict(by_name)


def write_config(data, rows, cols):
    """Every zone does nothing, so a tap shows its feedback and touches nothing on the desktop."""
    actions = {"z%d" % z: {"kind": "none"} for z in range(rows * cols)}
    with open(os.path.join(data, "config.json"), "w") as f:
        json.dump({"actions": actions}, f)


def tray_icon_window(pid):
    """The X window of the program's tray icon inside trayer, or None."""
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid)], capture_output=True,
                           text=True).stdout.split()
    for window in found:
        geometry = subprocess.run(["xdotool", "getwindowgeometry", window], capture_output=True, text=True).stdout
        if "Geometry: " in geometry:
            w, h = (int(v) for v in geometry.split("Geometry: ")[1].split()[0].split("x"))
            if w <= 64 and h <= 64:
                return window
    return None


def visible_windows(pid):
    return subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid)], capture_output=True,
                          text=True).stdout.split()


def wait_for(condition, seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if condition():
            return True
        time.sleep(0.1)
    return False


def thread_case(tmp, name, seconds, tap_every=None, panel=False, detection=False, wizard=False):
    """One program run on the desktop; the figures per thread and the taps logged in the measured window. With
    `wizard` the calibration wizard is opened over the test hooks."""
    data = os.path.join(tmp, "case-" + name)
    config_home = os.path.join(tmp, "config-" + name)
    os.makedirs(data)
    os.makedirs(os.path.join(config_home, "Pelmix"))
    write_dataset(os.path.join(data, "dataset.json"), 3, 3, 15, 40)
    write_config(data, 3, 3)
    arguments = ["--test-hooks"] if wizard else []
    if detection:
        with open(os.path.join(config_home, "Pelmix", "Pelmix.conf"), "w") as f:
            f.write("[General]\nsettingsPane=detection\n")
        arguments.append("--settings")
    recording = os.path.join(tmp, "recording-%s.txt" % name)
    write_recording(recording, seconds + 25, tap_every)
    log = os.path.join(tmp, "log-" + name)
    env = dict(os.environ, PELMIX_DATA_DIR=data, PELMIX_SENSOR_REPLAY=recording, XDG_CONFIG_HOME=config_home)
    env.pop("QT_QPA_PLATFORM", None)
    with open(log, "w") as err:
        program = subprocess.Popen([PELMIX] + arguments, env=env, stderr=err, stdout=subprocess.DEVNULL)
    lines = lambda: open(log).read().splitlines()
    try:
        if not wait_for(lambda: any("Trained " in l for l in lines()), 30):
            sys.exit("%s: the program did not train within 30 s" % name)
        if any("No system tray" in l for l in lines()):
            sys.exit("%s: the program found no tray" % name)
        if panel:
            icon = None
            if wait_for(lambda: tray_icon_window(program.pid), 10):
                icon = tray_icon_window(program.pid)
            if not icon:
                sys.exit("%s: no tray icon window" % name)
            before = len(visible_windows(program.pid))
            subprocess.run(["xdotool", "mousemove", "--window", icon, "5", "5", "click", "1"], check=True)
            if not wait_for(lambda: len(visible_windows(program.pid)) > before, 5):
                sys.exit("%s: a click on the tray icon opened no panel" % name)
        if wizard:
            open_wizard(program, lines, name)
        time.sleep(3)  # the window's first frames, and a steady stream
        taps_before = sum("Tap " in l for l in lines())
        figures = measure_threads(program.pid, seconds)
        taps = sum("Tap " in l for l in lines()) - taps_before
    finally:
        program.terminate()
        program.wait(timeout=10)
    return figures, taps


def print_threads(title, figures):
    total_cpu = sum(row[0] for row in figures.values())
    total_wakeups = sum(row[1] for row in figures.values())
    print("%s: CPU %.2f %% of one core, %.0f wakeups/s" % (title, total_cpu, total_wakeups))
    for name, (cpu, wakeups, count) in sorted(figures.items(), key=lambda item: -item[1][0]):
        if cpu >= 0.005 or wakeups >= 0.5:
            label = name if count == 1 else "%s (%d threads)" % (name, count)
            print("    %-28s %6.2f %%  %7.1f wakeups/s" % (label, cpu, wakeups))


def total(figures):
    return sum(row[0] for row in figures.values())


def besides_reader(figures):
    """What the windows cost: every thread but the sensor reader's, whose share follows the stream."""
    return sum(row[0] for name, row in figures.items() if name != "Pelmix.IMU")


def main_thread(figures):
    return figures.get("pelmix", [0.0, 0.0, 0])


def desktop_figures(tmp, seconds):
    if not shutil.which("trayer") or not shutil.which("xdotool"):
        sys.exit("the per-thread figures need trayer and xdotool (scripts/install-deps)")
    trayer = start_tray()
    try:
        rest, _ = thread_case(tmp, "rest", seconds)
        print_threads("at rest, no window", rest)
        print("    a thread that only wakes every 10 ms costs %.2f %% of one core on this machine (the floor of the "
              "reader's share)" % waking_floor())
        taps, count = thread_case(tmp, "taps", seconds, tap_every=2)
        print_threads("a tap every 2 s, no window (%d taps)" % count, taps)
        extra = main_thread(taps)[0] - main_thread(rest)[0]
        if count:
            print("    main thread per tap: %.1f ms of CPU beyond the resting main thread (goal <= 10 ms)"
                  % (10 * extra * seconds / count))
        panel, _ = thread_case(tmp, "panel", seconds, panel=True)
        print_threads("menu panel open, at rest", panel)
        ratio = total(panel) / max(1e-9, total(rest))
        print("    %.2f x the no-window CPU of this run (goal <= 1.5 x); the threads besides the reader: %.2f %% "
              "against %.2f %% with no window" % (ratio, besides_reader(panel), besides_reader(rest)))
        detection, _ = thread_case(tmp, "detection", seconds, detection=True)
        print_threads("Detection pane open, at rest", detection)
        print("    %.2f %% of one core (goal <= 5 %%), %.2f %% beyond the no-window case; the threads besides the "
              "reader: %.2f %%" % (total(detection), total(detection) - total(rest), besides_reader(detection)))
    finally:
        trayer.terminate()
        trayer.wait(timeout=5)


def send_hook(command):
    """A command to a program started with --test-hooks, as the whole-program tests send it."""
    payload = "{'cmd': '%s', 'label': ''}" % command
    return subprocess.run(["gdbus", "emit", "--session", "--object-path", "/org/pelmix/test", "--signal",
                           "org.pelmix.test", payload], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0


def open_wizard(program, lines, name):
    if not wait_for(lambda: any("Test hooks enabled" in l for l in lines()), 10):
        sys.exit("%s: no test hooks" % name)
    time.sleep(0.5)  # the signal match is in place
    before = len(visible_windows(program.pid))
    if not send_hook("calibrate") or not wait_for(lambda: len(visible_windows(program.pid)) > before, 10):
        sys.exit("%s: the calibration window did not open" % name)


def whole_program(figures):
    return sum(row[0] for row in figures.values()), sum(row[1] for row in figures.values())


def start_tray():
    tray = subprocess.Popen(["trayer", "--edge", "top", "--align", "right", "--widthtype", "pixel", "--width", "120",
                             "--height", "28", "--SetDockType", "true"], stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    time.sleep(1)  # trayer owns the tray selection
    return tray


def ui_figures(tmp, seconds):
    if not shutil.which("trayer") or not shutil.which("xdotool") or not shutil.which("gdbus"):
        sys.exit("the window figures need trayer, xdotool and gdbus (scripts/install-deps)")
    tray = start_tray()
    try:
        # The waker measured before and after each case; the case against the mean of the two.
        for name, options, goal in (("calibration wizard open, at rest", {"wizard": True}, "<= 3 x, <= 150 wakeups/s"),
                                    ("Detection pane open, at rest", {"detection": True}, "<= 3 x")):
            floor_before = waking_floor()
            figures, _ = thread_case(tmp, "ui-" + name.split()[0].lower(), seconds, **options)
            floor = (floor_before + waking_floor()) / 2
            print_threads(name, figures)
            cpu, wakeups = whole_program(figures)
            print("    %.2f x a thread that only wakes every 10 ms (%.2f %% of one core, measured before and after), "
                  "%.0f wakeups/s (goal %s)" % (cpu / max(1e-9, floor), floor, wakeups, goal))
    finally:
        tray.terminate()
        tray.wait(timeout=5)


def resident_after_training(tmp, name, per_zone, noise):
    """VmRSS (MB) of the program trained on a 3x3 dataset of `per_zone` taps per zone and `noise` not-a-tap."""
    data = os.path.join(tmp, "memory-" + name)
    os.makedirs(data)
    write_dataset(os.path.join(data, "dataset.json"), 3, 3, per_zone, noise)
    recording = os.path.join(tmp, "memory-recording.txt")
    if not os.path.exists(recording):
        write_recording(recording, 40)
    program = start(data, recording)
    try:
        for line in program.stderr:
            if "Trained " in line:
                break
        time.sleep(3)  # the model in place and the stream steady
        return rss_mb(program.pid)
    finally:
        program.terminate()
        program.communicate(timeout=10)


def memory_figures(tmp):
    small = resident_after_training(tmp, "175", 15, 40)   # 9 x 15 + 40 = 175 taps
    large = resident_after_training(tmp, "800", 80, 80)   # 9 x 80 + 80 = 800 taps
    print("resident memory once trained: %.1f MB with 175 stored taps, %.1f MB with 800; %.1f KB per tap beyond the "
          "first 175 (goal <= 30 KB)" % (small, large, 1024 * (large - small) / (800 - 175)))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--seconds", type=float, default=20)
    parser.add_argument("--only-threads", action="store_true", help="only the per-thread figures on the desktop")
    parser.add_argument("--only-evaluation", action="store_true", help="only the evaluation figures")
    parser.add_argument("--ui", action="store_true", help="only the animating windows and the memory per tap")
    args = parser.parse_args()
    if args.only_evaluation:
        evaluation_figures()
        plain_path_figures()
        return
    if not os.environ.get("DISPLAY"):
        # The per-thread figures need an X server with a tray: start again inside the headless desktop.
        desktop = os.path.join(ROOT, "scripts/headless-desktop")
        os.execv(desktop, [desktop, sys.executable, os.path.abspath(__file__)] + sys.argv[1:])
    for binary in (PELMIX, DETECTOR_BENCH) if args.ui else (PELMIX, RECOGNISER_BENCH, DETECTOR_BENCH):
        if not binary or not os.access(binary, os.X_OK):
            sys.exit("build the release build first (scripts/build release): %s is missing"
                     % (binary or "the program named in " + PROGRAM_PATH))
    with tempfile.TemporaryDirectory() as tmp:
        if args.ui:
            ui_figures(tmp, args.seconds)
            memory_figures(tmp)
            return
        if args.only_threads:
            desktop_figures(tmp, args.seconds)
            evaluation_figures()
            plain_path_figures()
            return
        cpu, rss, rate = streaming_figures(tmp, args.seconds)
        print("streaming at %s reports/s: CPU %.2f %% of one core over %.0f s, resident memory %.1f MB"
              % (rate, cpu, args.seconds, rss))
        took, line = trained_seconds(tmp)
        reference = bench_retrain()
        print("start-up to trained (3x3, 15 per zone, 40 not-a-tap): %.3f s; recogniser benchmark 3x3 retrain "
              "on 2 threads in the same run: %.3f s; difference %.3f s" % (took, reference, took - reference))
        print("  " + line)
        desktop_figures(tmp, args.seconds)
        evaluation_figures()
        plain_path_figures()
        ui_figures(tmp, args.seconds)
        memory_figures(tmp)


if __name__ == "__main__":
    main()
