#!/usr/bin/env python3
"""Plain-Python reference of the recogniser's reproducible parts (no numpy): feature vectors, SplitMix64 draws,
augmented copies and cross-validation folds, compared bit for bit with what the C++ programs write.

    recogniser_reference.py --evaluate PELMIX_EVALUATE --dump RECOGNISER_DUMP --work DIR DATASET...
"""

import argparse
import json
import math
import os
import struct
import subprocess
import sys

MASK = (1 << 64) - 1
N = 160
FS = 800.0
TRIG = 24
BANDS = [(0.0, 40.0), (40.0, 80.0), (80.0, 160.0), (160.0, 400.0)]
HANN = [0.5 - 0.5 * math.cos(2.0 * math.pi * i / (N - 1)) for i in range(N)]


# --- SplitMix64 and its draws -------------------------------------------------------------------------------

class SplitMix64:
    def __init__(self, seed):
        self.state = seed & MASK

    def next(self):
        self.state = (self.state + 0x9E3779B97F4A7C15) & MASK
        z = self.state
        z = ((z ^ (z >> 30)) * 0xBF58476D1CE4E5B9) & MASK
        z = ((z ^ (z >> 27)) * 0x94D049BB133111EB) & MASK
        return z ^ (z >> 31)

    def below(self, m):
        product = self.next() * m
        low, high = product & MASK, product >> 64
        if low < m:
            t = ((1 << 64) - m) % m
            while low < t:
                product = self.next() * m
                low, high = product & MASK, product >> 64
        return high

    def uniform(self, lo, hi):
        r = self.below((1 << 53) + 1)
        if r == 1 << 53:
            return hi
        return (hi - lo) * (r * 2.0 ** -53) + lo


# --- Features -----------------------------------------------------------------------------------------------

def normalized(rows):
    """160 rows of 3 values: missing values and rows are zeros, extra ones are cut off."""
    out = []
    for r in range(N):
        row = rows[r] if r < len(rows) else []
        out.append([float(row[c]) if c < len(row) else 0.0 for c in range(3)])
    return out


def magnitude(v):
    return math.sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2])


def first_argmax(values, start, stop):
    best = start
    for i in range(start + 1, stop):
        if values[i] > values[best]:
            best = i
    return best


def onset(G):
    m = min(len(G), 120)
    if m == 0:
        return TRIG
    M = max(G[:m])
    if not M > 0:
        return TRIG
    for i in range(m):
        if G[i] >= 0.25 * M:
            return i
    return TRIG


def shares(w):
    e = [1e-12, 1e-12, 1e-12]
    for row in w:
        for k in range(3):
            e[k] += row[k] * row[k]
    total = e[0] + e[1] + e[2]
    return [e[0] / total, e[1] / total, e[2] / total]


def extract(g, a):
    G = [magnitude(r) for r in g]
    A = [magnitude(r) for r in a]
    NG, NA = len(G), len(A)
    o = onset(G)
    P = first_argmax(G, o, min(NG, o + 64))
    e = max(G[P], 1e-6)
    s = max(0, o - 8)
    Q = first_argmax(A, s, min(NA, o + 64))
    pa = max(A[Q], 1e-9)
    h = min(N, o + 32)
    S = [0.0, 0.0, 0.0]
    T = 1e-9
    for i in range(s, h):
        for k in range(3):
            S[k] += g[i][k]
        T = T + abs(g[i][0]) + abs(g[i][1]) + abs(g[i][2])
    D = 0
    while D < N - P and G[P + D] >= 0.25 * e:
        D += 1
    B = [1e-12] * 4
    for l in range(NG // 2 + 1):
        C = 0.0
        Si = 0.0
        for m in range(NG):
            u = G[m] * HANN[m]
            theta = float(l * m) * (-2.0 * math.pi) / NG
            C += u * math.cos(theta)
            Si += u * math.sin(theta)
        f = FS * l / NG
        for b, (low, high) in enumerate(BANDS):
            if low <= f < high:
                B[b] += C * C + Si * Si
                break
    total = B[0] + B[1] + B[2] + B[3]
    v = [g[P][k] / e for k in range(3)]
    v += [S[k] / T for k in range(3)]
    v += shares(g)
    v += [a[Q][k] / pa for k in range(3)]
    v += shares(a)
    v += [math.log(e / pa), math.log(e), D / FS * 1000 / 50]
    v += [math.log(B[k] / total) for k in range(4)]
    t0 = max(0, P - 8)
    for k in range(16):
        r = t0 + 4 * k
        v += [g[r][c] / e for c in range(3)] if r < N else [0.0, 0.0, 0.0]
    return v


# --- Augmentation, tap strength, folds ----------------------------------------------------------------------

def vary(window, shift, s, gain, rng):
    n = len(window)
    out = []
    for i in range(n):
        src = window[min(max(i - shift, 0), n - 1)]
        out.append([gain * x + rng.uniform(-s, s) for x in src])
    return out


def variants(sample, copies=4):
    g, a = normalized(sample["g"]), normalized(sample["a"])
    rng = SplitMix64((sample["id"] * 0x9E3779B9 + 17) & MASK)
    out = []
    for _ in range(copies):
        shift = -6 + rng.below(13)
        noise = rng.uniform(0.05, 0.2)
        gain = rng.uniform(0.7, 1.4)
        gv = vary(g, shift, noise, gain, rng)
        av = vary(a, shift, noise / 300, gain, rng)
        out.append(extract(gv, av))
    return out


def learned_strength(peaks):
    if not peaks:
        return 1.0
    p = sorted(peaks)
    n = len(p)
    median = p[n // 2] if n % 2 else (p[n // 2 - 1] + p[n // 2]) * 0.5
    result = max(median * (2.0 / 3.0), 1.0)
    return 3.5 if result >= 3.5 else result


def shuffle(group, rng):
    n = len(group)
    for j in range(n - 1):
        r = rng.below(n - j)
        if r:
            group[j], group[j + r] = group[j + r], group[j]


def folds(labels):
    groups = {}
    for i, label in enumerate(labels):
        groups.setdefault(label, []).append(i)
    if len(groups) < 2:
        return None
    smallest = min(len(g) for g in groups.values())
    if smallest < 2:
        return None
    k = min(smallest, 5)
    fold = [0] * len(labels)
    rng = SplitMix64(0)
    for label in sorted(groups, key=lambda s: s.encode()):
        group = groups[label]
        shuffle(group, rng)
        for j, i in enumerate(group):
            fold[i] = j % k
    return fold


# --- Comparison ---------------------------------------------------------------------------------------------

class Checker:
    def __init__(self):
        self.failures = 0
        self.checked = 0

    def same(self, what, expected, actual):
        self.checked += 1
        if struct.pack("<d", expected) != struct.pack("<d", actual):
            self.failures += 1
            if self.failures <= 20:
                print(f"MISMATCH {what}: reference {expected!r} ({expected.hex()}), program {actual!r}"
                      f" ({actual.hex()})")

    def equal(self, what, expected, actual):
        self.checked += 1
        if expected != actual:
            self.failures += 1
            if self.failures <= 20:
                print(f"MISMATCH {what}: reference {expected!r}, program {actual!r}")


def display_order(labels):
    def zone(label):
        digits = label[1:]
        return int(digits) if label.startswith("z") and digits.isdigit() else 0
    return sorted(sorted(set(labels)), key=lambda l: (l == "noise", zone(l)))


def check_summary(name, summary, dataset, usable, strength, check):
    """The shape of pelmix-evaluate's report for the usable samples."""
    check.same(f"{name} minTapStrength", strength, summary["minTapStrength"])
    report = summary["report"]
    labels = [s["label"] for s in usable]
    check.equal(f"{name} sampleCount", len(usable), report["sampleCount"])
    check.equal(f"{name} grid", dataset["grid"], report["grid"])
    check.equal(f"{name} labels", display_order(labels), report["labels"])
    size = len(report["labels"])
    check.equal(f"{name} confusion", [size] * size, [len(r) for r in report["confusion"]])
    check.equal(f"{name} confusion total", len(usable), sum(map(sum, report["confusion"])))
    check.equal(f"{name} kind", report["best"], summary["kind"])
    check.equal(f"{name} timing", ["augment", "evaluate", "features", "fit", "total", "work"], sorted(summary["timing"]))


def possible(sample):
    """Every stored window value within what the sensor and the detector's filter can produce."""
    return all(abs(v) <= 65536 for rows in (sample["g"], sample["a"]) for row in rows for v in row)


def check_dataset(path, args, check):
    with open(path) as f:
        dataset = json.load(f)
    samples = dataset["samples"]
    name = os.path.basename(path)

    # Usable samples and their features, as pelmix-evaluate --features writes them.
    strength = learned_strength([s["peak_g"] for s in samples if s["label"] != "noise"])
    usable = [s for s in samples if (s["label"] == "noise" or s["peak_g"] >= strength) and possible(s)]
    out = os.path.join(args.work, name + ".features.json")
    printed = subprocess.run([args.evaluate, path, "--features", out, "--threads", "3"], check=True,
                             capture_output=True, text=True).stdout
    check_summary(name, json.loads(printed), dataset, usable, strength, check)
    with open(out) as f:
        written = json.load(f)
    check.equal(f"{name} ids", [s["id"] for s in usable], written["ids"])
    check.equal(f"{name} labels", [s["label"] for s in usable], written["labels"])
    check.equal(f"{name} row count", len(usable), len(written["rows"]))
    for s, row in zip(usable, written["rows"]):
        expected = extract(normalized(s["g"]), normalized(s["a"]))
        check.equal(f"{name} sample {s['id']} length", 70, len(row))
        for j, (e, w) in enumerate(zip(expected, row)):
            check.same(f"{name} sample {s['id']} feature {j}", e, float(w))
    check.equal(f"{name} folds", folds([s["label"] for s in usable]), written["folds"])

    # Draws and augmented copies, as recogniser_dump writes them.
    dump = json.loads(subprocess.run([args.dump, path], check=True, capture_output=True, text=True).stdout)
    for d in dump["draws"]:
        seed = int(d["seed"])
        raw, bounded, small, real = (SplitMix64(seed) for _ in range(4))
        for i in range(len(d["next"])):
            check.equal(f"seed {seed} next #{i}", raw.next(), int(d["next"][i]))
            check.equal(f"seed {seed} D(2^63+1) #{i}", bounded.below((1 << 63) + 1), int(d["below2p63p1"][i]))
            check.equal(f"seed {seed} D(13) #{i}", small.below(13), int(d["below13"][i]))
            check.same(f"seed {seed} U #{i}", real.uniform(-0.15, 0.15), float.fromhex(d["uniform"][i]))
    by_id = {s["id"]: s for s in samples}
    for entry in dump["augmented"]:
        expected = variants(by_id[entry["id"]])
        check.equal(f"{name} sample {entry['id']} copies", len(expected), len(entry["copies"]))
        for c, (e_row, w_row) in enumerate(zip(expected, entry["copies"])):
            for j, (e, w) in enumerate(zip(e_row, w_row)):
                check.same(f"{name} sample {entry['id']} copy {c} feature {j}", e, float.fromhex(w))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--evaluate", required=True)
    parser.add_argument("--dump", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("datasets", nargs="+")
    args = parser.parse_args()
    os.makedirs(args.work, exist_ok=True)
    # The published first outputs of SplitMix64 for seed 0.
    rng = SplitMix64(0)
    assert [rng.next() for _ in range(2)] == [0xE220A8397B1DCDAF, 0x6E789E6AA1B965F4]
    check = Checker()
    for path in args.datasets:
        check_dataset(path, args, check)
    # Usage and load errors are reported, not crashed on.
    for argv, code in (([], 2), (["--kind", "auto"], 2), ([args.datasets[0], "--kind", "tree"], 2),
                       ([args.datasets[0], "--threads", "0"], 2), ([os.path.join(args.work, "missing.json")], 1)):
        result = subprocess.run([args.evaluate] + argv, capture_output=True, text=True)
        check.equal(f"exit code of {argv}", code, result.returncode)
        check.equal(f"message for {argv}", True, result.stderr.startswith(("usage:", "pelmix-evaluate:")))
    print(f"{check.checked} values compared, {check.failures} mismatches")
    return 1 if check.failures else 0


if __name__ == "__main__":
    sys.exit(main())
