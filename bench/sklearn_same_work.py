#!/usr/bin/env python3
"""The evaluation (every kind, layout and fold, the learning curve and the final fit) against scikit-learn doing
the same work, measured in the same run (release build).

  bench/sklearn_same_work.py [--rounds 5] [--sizes 175,800,3200] [--paths fast,plain] [--cores 1,2]
                             [--solvers adam,lbfgs] [--build DIR]

For each generated calibration (175 and 800 stored taps on 2x2, 2x3 and 3x3 grids, 3,200 on 3x3),
pelmix-evaluate --work writes what its evaluation works on: the usable samples' feature vectors and their
augmented copies, every layout's rows, labels and folds, the learning curve's kind and splits (its shuffles), and
the kind of the final fit. scikit-learn then does exactly that work: for every fit, a StandardScaler on the
training rows and their augmented copies with the template features weighted by 0.35, and

  logreg    "adam": MLPClassifier without hidden layers: softmax regression trained full-batch with Adam for 300
            steps (learning rate 0.05, L2 weight alpha 1 over the rows, no early stop), the algorithm of ours;
            "lbfgs": LogisticRegression (multinomial, C = 1: the same objective, L-BFGS until it converges, at most
            300 iterations), what a user of scikit-learn reaches for; it stops long before 300 steps
  knn       KNeighborsClassifier, 3 neighbours weighted by 1/distance, brute force (its distances on BLAS)
  centroid  NearestCentroid

and predicts the test rows; the learning curve fits the kind ours chose, on the same splits; the final fit is the
chosen kind on every row with the per-class novelty radii (95th percentile of the nearest-neighbour distances
within each class). On two cores scikit-learn runs its fits on two worker processes (joblib, one BLAS thread
each, the pool started before the clock), as cross_validate(n_jobs=2) does; ours runs --threads 2.

Rounds alternate ours and scikit-learn; each figure is min/median of the rounds' wall time of the evaluation and
the final fit (ours: pelmix-evaluate's "evaluate", which holds the final fit, + "fit"), pinned with taskset to core 6 (one core) or 6 and 7
(two), beside the load average. "plain" runs both with GLIBC_TUNABLES=glibc.cpu.hwcaps=-AVX2,-FMA,-AVX512F, under
which the C library and our own processor checks run as on an x86-64 processor without AVX2 and FMA (numpy and
OpenBLAS choose their kernels themselves and keep theirs). Stage times: ours as pelmix-evaluate's "work" (seconds
of each stage summed over threads), scikit-learn's the same way.

Installs python3-sklearn, python3-threadpoolctl and libopenblas0-pthread (so numpy runs on OpenBLAS) through
scripts/install-deps --bench when they are missing, and says which BLAS runs (threadpoolctl).
"""
import argparse, json, os, statistics, subprocess, sys, tempfile, time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.path.join(ROOT, "build/release")
EVALUATE = "tools/pelmix-evaluate/pelmix-evaluate"
GENERATE = "bench/synthetic_dataset"
PLAIN_PATH = "glibc.cpu.hwcaps=-AVX2,-FMA,-AVX512F"
PYTHON = "/usr/bin/python3"  # Debian's, which the packages serve (another python3 may come first on the PATH)

# (stored taps, rows, cols, taps per zone, not-a-tap samples)
CALIBRATIONS = [(175, 2, 2, 35, 35), (175, 2, 3, 25, 25), (175, 3, 3, 15, 40),
                (800, 2, 2, 160, 160), (800, 2, 3, 114, 116), (800, 3, 3, 80, 80),
                (3200, 3, 3, 320, 320)]
TEMPLATE_WEIGHT, HAND_FEATURES = 0.35, 22
SOLVERS = ("adam", "lbfgs")


# --- scikit-learn's side: one round in its own process --------------------------------------------------------

def worker(work_path, threads, solver):
    import warnings
    import numpy as np
    from threadpoolctl import threadpool_info, threadpool_limits
    from sklearn.exceptions import ConvergenceWarning
    warnings.filterwarnings("ignore", category=ConvergenceWarning)

    with open(work_path) as f:
        work = json.load(f)
    X = np.array(work["rows"], dtype=np.float64)
    # Every sample's augmented copies in one array, sample by sample; sample i's are rows first[i] … first[i + 1].
    first = np.cumsum([0] + [len(a) for a in work["augmented"]])
    copies = np.array([v for a in work["augmented"] for v in a], dtype=np.float64).reshape(-1, X.shape[1])
    labels = work["labels"]

    jobs = []  # (stage, kind, train rows, their labels, test rows)
    for layout in work["layouts"]:
        if layout["folds"] is None:
            continue
        rows, mapped, folds = layout["rows"], layout["labels"], layout["folds"]
        for kind in ("logreg", "knn", "centroid"):
            for f in range(max(folds) + 1):
                train = [k for k in range(len(rows)) if folds[k] != f]
                test = [k for k in range(len(rows)) if folds[k] == f]
                jobs.append((kind, kind, [rows[k] for k in train], [mapped[k] for k in train],
                             [rows[k] for k in test]))
    for split in work["learning"]["splits"]:
        jobs.append(("learning", work["learning"]["kind"], split["train"], [labels[i] for i in split["train"]],
                     split["test"]))
    jobs.append(("fit", work["kind"], list(range(len(labels))), labels, None))

    from joblib import Parallel, delayed
    with threadpool_limits(limits=1 if threads > 1 else threads):
        info = [{k: v for k, v in lib.items() if k in ("internal_api", "version", "num_threads", "filepath",
                                                      "architecture", "threading_layer")}
                for lib in threadpool_info()]
    with Parallel(n_jobs=threads, backend="loky" if threads > 1 else "sequential") as pool:
        if threads > 1:
            pool(delayed(time.sleep)(0.01) for _ in range(threads))  # the workers are up before the clock
        start = time.perf_counter()
        results = pool(delayed(run_job)(X, copies, first, job, threads, solver) for job in jobs)
        wall = time.perf_counter() - start
    stages = {}
    for (stage, *_), (seconds, _) in zip(jobs, results):
        stages[stage] = stages.get(stage, 0.0) + seconds
    print(json.dumps({"wall": wall, "stages": stages, "blas": info}))


def run_job(X, copies, first, job, threads, solver):
    import warnings
    import numpy as np
    from threadpoolctl import threadpool_limits
    from sklearn.exceptions import ConvergenceWarning
    from sklearn.linear_model import LogisticRegression
    from sklearn.neighbors import KNeighborsClassifier, NearestCentroid
    from sklearn.neural_network import MLPClassifier
    from sklearn.preprocessing import StandardScaler
    warnings.filterwarnings("ignore", category=ConvergenceWarning)
    stage, kind, train, train_labels, test = job
    with threadpool_limits(limits=1 if threads > 1 else threads):
        start = time.perf_counter()
        Z = np.concatenate([X[train]] + [copies[first[i]:first[i + 1]] for i in train])
        y = np.array(list(train_labels) + [train_labels[k] for k, i in enumerate(train)
                                           for _ in range(first[i + 1] - first[i])])
        weights = np.ones(Z.shape[1])
        weights[HAND_FEATURES:] = TEMPLATE_WEIGHT
        scaler = StandardScaler().fit(Z)
        Zs = scaler.transform(Z) * weights
        if kind == "logreg" and solver == "lbfgs":
            model = LogisticRegression(C=1.0, max_iter=300)
        elif kind == "logreg":
            model = MLPClassifier(hidden_layer_sizes=(), solver="adam", alpha=1.0, batch_size=len(Zs),
                                  learning_rate_init=0.05, beta_1=0.9, beta_2=0.999, epsilon=1e-8, max_iter=300,
                                  shuffle=False, tol=0.0, n_iter_no_change=1000, random_state=0)
        elif kind == "knn":
            model = KNeighborsClassifier(n_neighbors=3, weights="distance", algorithm="brute")
        else:
            model = NearestCentroid()
        model.fit(Zs, y)
        if test is not None:
            predicted = model.predict(scaler.transform(X[test]) * weights)
        else:
            # The final model's novelty radii: nearest-neighbour distances within each class of the given rows.
            from sklearn.metrics import pairwise_distances
            given = Zs[:len(train)]
            predicted = []
            for label in sorted(set(train_labels)):
                rows = given[np.array(train_labels) == label]
                if len(rows) >= 3:
                    d = pairwise_distances(rows)
                    np.fill_diagonal(d, np.inf)
                    predicted.append(np.percentile(d.min(axis=1), 95))
        return time.perf_counter() - start, len(predicted)


# --- the rounds -------------------------------------------------------------------------------------------------

def ensure_packages():
    have_python = subprocess.run([PYTHON, "-c", "import sklearn, threadpoolctl, joblib"],
                                 capture_output=True).returncode == 0
    have_openblas = subprocess.run(["dpkg", "-s", "libopenblas0-pthread"], capture_output=True).returncode == 0
    if have_python and have_openblas:
        return
    subprocess.run([os.path.join(ROOT, "scripts/install-deps"), "--bench"], check=True)


def environment(path):
    env = dict(os.environ)
    env.pop("GLIBC_TUNABLES", None)
    if path == "plain":
        env["GLIBC_TUNABLES"] = PLAIN_PATH
    return env


def cores(count):
    return ["taskset", "-c", "6" if count == 1 else "6,7"]


def ours(dataset, path, count):
    out = subprocess.run(cores(count) + [EVALUATE, dataset, "--threads", str(count)], capture_output=True,
                         text=True, check=True, env=environment(path)).stdout
    timing = json.loads(out)["timing"]
    return timing["evaluate"] + timing["fit"], dict(timing["work"])


def theirs(work, path, count, solver):
    env = environment(path)
    for name in ("OPENBLAS_CORETYPE", "OPENBLAS_L2_SIZE"):  # OpenBLAS picks its kernel for this processor itself
        env.pop(name, None)
    env["OPENBLAS_NUM_THREADS"] = "1"
    out = subprocess.run(cores(count) + [PYTHON, os.path.abspath(__file__), "--worker", work, "--threads",
                                         str(count), "--solver", solver], capture_output=True, text=True, check=True,
                         env=env).stdout
    result = json.loads(out)
    return result["wall"], result["stages"], result["blas"]


def figures(times):
    return min(times), statistics.median(times)


def stage_text(stages):
    order = ["logreg", "knn", "centroid", "learning", "fit"]
    median = {k: statistics.median(s.get(k, 0.0) for s in stages) for k in order}
    return " ".join("%s %.2f" % (k, median[k]) for k in order)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--worker", help=argparse.SUPPRESS)
    parser.add_argument("--threads", type=int, default=1, help=argparse.SUPPRESS)
    parser.add_argument("--solver", default="adam", help=argparse.SUPPRESS)
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--sizes", default="175,800,3200")
    parser.add_argument("--paths", default="fast,plain")
    parser.add_argument("--cores", default="1,2")
    parser.add_argument("--solvers", default=",".join(SOLVERS), help="scikit-learn's logistic regression: adam, lbfgs")
    parser.add_argument("--build", default=BUILD, help="the release build to measure (default build/release)")
    args = parser.parse_args()
    if args.worker:
        worker(args.worker, args.threads, args.solver)
        return
    global EVALUATE, GENERATE
    EVALUATE, GENERATE = os.path.join(args.build, EVALUATE), os.path.join(args.build, GENERATE)
    for binary in (EVALUATE, GENERATE):
        if not os.access(binary, os.X_OK):
            sys.exit("build the release build first (cmake --build --preset release): %s is missing" % binary)
    ensure_packages()
    sizes = [int(s) for s in args.sizes.split(",")]
    paths = args.paths.split(",")
    counts = [int(c) for c in args.cores.split(",")]
    solvers = [s for s in args.solvers.split(",") if s in SOLVERS]
    if not solvers:
        sys.exit("--solvers takes adam, lbfgs or both")
    rows = []
    with tempfile.TemporaryDirectory() as tmp:
        blas_shown = False
        for taps, r, c, per_zone, noise in CALIBRATIONS:
            if taps not in sizes:
                continue
            name = "%d taps %dx%d" % (taps, r, c)
            dataset = os.path.join(tmp, "%d-%dx%d.json" % (taps, r, c))
            work = os.path.join(tmp, "%d-%dx%d.work.json" % (taps, r, c))
            subprocess.run([GENERATE, str(r), str(c), str(per_zone), str(noise), dataset], check=True)
            subprocess.run([EVALUATE, dataset, "--work", work], capture_output=True, check=True)
            for path in paths:
                for count in counts:
                    load = [os.getloadavg()[0]]
                    mine, my_stages = [], []
                    their = {solver: [] for solver in solvers}
                    their_stages = {solver: [] for solver in solvers}
                    for _ in range(args.rounds):
                        seconds, stages = ours(dataset, path, count)
                        mine.append(seconds)
                        my_stages.append(stages)
                        for solver in solvers:
                            seconds, stages, blas = theirs(work, path, count, solver)
                            their[solver].append(seconds)
                            their_stages[solver].append(stages)
                            if not blas_shown:
                                print("scikit-learn's BLAS (threadpoolctl): %s" % json.dumps(blas), flush=True)
                                blas_shown = True
                        load.append(os.getloadavg()[0])
                    m = figures(mine)
                    t = {solver: figures(their[solver]) for solver in solvers}
                    row = (name, path, count, m, t, (min(load), max(load)))
                    rows.append(row)
                    print("%-16s %-5s %d core%s  ours %.3f/%.3f s  " % (name, path, count, "" if count == 1 else "s",
                                                                       m[0], m[1]) +
                          "  ".join("scikit-learn %s %.3f/%.3f s (%.2f/%.2f x ours)"
                                    % (solver, t[solver][0], t[solver][1], t[solver][0] / m[0], t[solver][1] / m[1])
                                    for solver in solvers) + "  (load %.1f-%.1f)" % row[5], flush=True)
                    print("    stages, median seconds of work: ours %s; " % stage_text(my_stages) +
                          "; ".join("scikit-learn %s %s" % (solver, stage_text(their_stages[solver]))
                                    for solver in solvers), flush=True)
    print("\n| calibration | path | cores | ours min / median s | " +
          " | ".join("scikit-learn %s min / median s (÷ ours)" % solver for solver in solvers) + " | load |")
    print("|---|---|---|---|" + "---|" * len(solvers) + "---|")
    for name, path, count, m, t, load in rows:
        print("| %s | %s | %d | %.3f / %.3f | " % (name, path, count, m[0], m[1]) +
              " | ".join("%.3f / %.3f (%.2f / %.2f)" % (t[s][0], t[s][1], t[s][0] / m[0], t[s][1] / m[1])
                         for s in solvers) + " | %.1f-%.1f |" % load)
    # Ours on two cores against one, min over min and median over median of the same calibration and path.
    one = {(name, path): m for name, path, count, m, t, load in rows if count == 1}
    two = {(name, path): m for name, path, count, m, t, load in rows if count == 2}
    if one.keys() & two.keys():
        print("\n| calibration | path | ours, one core ÷ two (min / median) |\n|---|---|---|")
        for key in [k for k in one if k in two]:
            print("| %s | %s | %.2f / %.2f |" % (key[0], key[1], one[key][0] / two[key][0], one[key][1] / two[key][1]))


if __name__ == "__main__":
    main()
