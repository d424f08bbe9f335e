#!/usr/bin/env python3
"""The program's wait at the end of a calibration beside pelmix-evaluate's time, on the same data and cores.

  bench/training_figures.py [--rounds 5] [--cpus 8,9,10,11] [--taps 175,800] [--against OTHER_TRAINING_WAIT]

For 175 and 800 stored taps (generated 3x3 and 4x4 calibrations) and 1, 2 and 4 cores (taskset, the first of
--cpus; the default takes the last four this process may use): seconds from the retrain a calibration's end starts
to the "Trained" line (bench/training_wait, the application's own training, which takes its thread count from the
cores it may run on), beside pelmix-evaluate's total (features, augmentation, evaluation and the final fit) with
--threads set to the same count. Rounds alternate the two; each figure is the minimum of its rounds. --against adds the wait of another build of
training_wait (an older commit's) to each round, in its own column.
Needs the release build (scripts/build release training_wait pelmix-evaluate synthetic_dataset).
"""
import argparse, json, os, subprocess, sys, tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
RELEASE = os.path.join(ROOT, "build/release")
TRAINING_WAIT = os.path.join(RELEASE, "bench/training_wait")
EVALUATE = os.path.join(RELEASE, "bin/pelmix-evaluate")
SYNTHETIC = os.path.join(RELEASE, "bench/synthetic_dataset")

# taps: (rows, cols, per zone, not-a-tap samples)
DATASETS = {175: (3, 3, 15, 40), 800: (4, 4, 45, 80)}


def pinned(cpus, command):
    out = subprocess.run(["taskset", "-c", ",".join(map(str, cpus))] + command, check=True,
                         capture_output=True, text=True).stdout
    return json.loads(out.strip().splitlines()[-1])


def program_wait(cpus, dataset, program=TRAINING_WAIT):
    result = pinned(cpus, [program, dataset])
    if result["threads"] != len(cpus):
        sys.exit(f"training_wait took {result['threads']} threads on {len(cpus)} cores")
    return result["seconds"]


def evaluate_time(cpus, dataset):
    return pinned(cpus, [EVALUATE, dataset, "--threads", str(len(cpus))])["timing"]["total"]


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--cpus", default=None, help="four processors to pin to, comma-separated")
    parser.add_argument("--taps", default="175,800", help="which of the datasets (175, 800), comma-separated")
    parser.add_argument("--against", default=None, help="another build of training_wait, measured in the same rounds")
    args = parser.parse_args()
    allowed = sorted(os.sched_getaffinity(0))
    cpus = [int(c) for c in args.cpus.split(",")] if args.cpus else allowed[-4:]
    if len(cpus) < 4:
        sys.exit("needs four processors")
    for tool in (TRAINING_WAIT, EVALUATE, SYNTHETIC):
        if not os.access(tool, os.X_OK):
            sys.exit(f"{tool} is missing: scripts/build release training_wait pelmix-evaluate synthetic_dataset")
    with tempfile.TemporaryDirectory() as tmp:
        print(f"pinned to {cpus}, minimum of {args.rounds} alternating rounds")
        other = f" {'against s':>10} {'ratio':>6}" if args.against else ""
        print(f"{'taps':>5} {'cores':>5} {'program wait s':>15} {'pelmix-evaluate s':>18} {'ratio':>6}{other}")
        for taps in [int(t) for t in args.taps.split(",")]:
            if taps not in DATASETS:
                sys.exit(f"no dataset of {taps} taps: {', '.join(map(str, DATASETS))}")
            rows, cols, per_zone, noise = DATASETS[taps]
            dataset = os.path.join(tmp, f"dataset-{taps}.json")
            subprocess.run([SYNTHETIC, str(rows), str(cols), str(per_zone), str(noise), dataset], check=True)
            for n in (1, 2, 4):
                waits, evaluations, others = [], [], []
                for _ in range(args.rounds):
                    waits.append(program_wait(cpus[:n], dataset))
                    evaluations.append(evaluate_time(cpus[:n], dataset))
                    if args.against:
                        others.append(program_wait(cpus[:n], dataset, args.against))
                wait, evaluation = min(waits), min(evaluations)
                line = f"{taps:>5} {n:>5} {wait:>15.3f} {evaluation:>18.3f} {wait / evaluation:>6.2f}"
                if others:
                    line += f" {min(others):>10.3f} {min(others) / evaluation:>6.2f}"
                print(line, flush=True)


if __name__ == "__main__":
    main()
