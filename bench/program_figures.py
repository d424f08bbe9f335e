#!/usr/bin/env python3
"""Figures of the whole program (release build), each beside a reference measured in the same run.

  bench/program_figures.py [--seconds 20]

1. Streaming with no tap: CPU time per wall second and resident memory of pelmix replaying a recording of
   800 gyroscope and 400 accelerometer reports a second.
2. Start-up to trained: seconds from "Pelmix starting" to the "Trained" line for a 3×3 dataset of 15 taps per
   zone and 40 not-a-tap samples, beside the recogniser benchmark's 3×3 retrain (2 threads) on this machine.
"""
import argparse, json, math, os, random, struct, subprocess, sys, tempfile, time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PELMIX = os.path.join(ROOT, "build/release/app/pelmix")
RECOGNISER_BENCH = os.path.join(ROOT, "build/release/bench/recogniser_bench")


def report(value, sequence):
    """A 22-byte sensor report: three signed 32-bit little-endian values at bytes 6, 10 and 14, in 1/65536."""
    body = bytearray(22)
    body[0] = 1
    struct.pack_into("<I", body, 2, sequence)
    for i, v in enumerate(value):
        struct.pack_into("<i", body, 6 + 4 * i, int(round(v * 65536)))
    return body.hex()


def write_recording(path, seconds):
    rng = random.Random(1)
    lines = ["# pelmix sensor recording 1", "0 lid 110"]
    events = []
    for k in range(int(seconds * 800)):
        events.append((k / 800, "gyro", [0.3 + rng.gauss(0, 0.05), -0.2 + rng.gauss(0, 0.05), rng.gauss(0, 0.05)]))
    for k in range(int(seconds * 400)):
        events.append((k / 400, "accel", [rng.gauss(0, 0.002), rng.gauss(0, 0.002), -1 + rng.gauss(0, 0.002)]))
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


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--seconds", type=float, default=20)
    args = parser.parse_args()
    for binary in (PELMIX, RECOGNISER_BENCH):
        if not os.access(binary, os.X_OK):
            sys.exit("build the release build first (scripts/build release): %s is missing" % binary)
    with tempfile.TemporaryDirectory() as tmp:
        cpu, rss, rate = streaming_figures(tmp, args.seconds)
        print("streaming at %s reports/s: CPU %.2f %% of one core over %.0f s, resident memory %.1f MB"
              % (rate, cpu, args.seconds, rss))
        took, line = trained_seconds(tmp)
        reference = bench_retrain()
        print("start-up to trained (3x3, 15 per zone, 40 not-a-tap): %.3f s; recogniser benchmark 3x3 retrain "
              "on 2 threads in the same run: %.3f s; difference %.3f s" % (took, reference, took - reference))
        print("  " + line)


if __name__ == "__main__":
    main()
