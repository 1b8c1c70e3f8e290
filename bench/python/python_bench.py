"""The Python package against the same work done from C++ and by the application.

    PYTHONPATH=build/python /usr/bin/python3 bench/python/python_bench.py [--build build] [--repeat N]

1. travon.unit over 10^6 operating points against unit_points_bench (the same points through the
   unit evaluator of `travon map`, in C++), per module; best of N each.
2. travon.run() of the built-in scenario (in memory) against `travon run --no-plot --quiet` (a
   process writing signals.csv, summary.json, signals.mat and report.html); best of N wall times,
   and the simulation's own wall time as summary.json reports it for both.
3. A 2000 s run of the built-in scenario: travon.run() in memory, travon.run(output_dir=...)
   (the files of travon run written, the result from the values in memory) and `travon run` (all
   its files); best of N wall times.
"""

import argparse
import json
import os
import subprocess
import tempfile
import time
import warnings

import numpy as np

import travon

POINTS = 1_000_000


def best(repeat, call):
    times = []
    for _ in range(repeat):
        start = time.perf_counter()
        value = call()
        times.append(time.perf_counter() - start)
    return min(times), value


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default="build")
    parser.add_argument("--repeat", type=int, default=5)
    args = parser.parse_args()
    warnings.simplefilter("ignore", travon.ModelWarning)

    print(f"travon.unit, {POINTS} points (Bt 100 %, n 200..4000 rpm, 300 bar), best of {args.repeat}")
    print("| module | C++ (s) | travon.unit (s) | ratio |")
    print("|---|---|---|---|")
    n = np.linspace(200.0, 4000.0, POINTS)
    for module in ("Kesmar", "Lundor", "Pirsel"):
        cpp = float(subprocess.run(
            [os.path.join(args.build, "bin", "unit_points_bench"), module, str(POINTS), str(args.repeat)],
            check=True, capture_output=True, text=True).stdout)
        python, _ = best(args.repeat, lambda: travon.unit(module, 100.0, n, 300.0))
        print(f"| {module} | {cpp:.3f} | {python:.3f} | {python / cpp:.2f} |")

    print(f"\nbuilt-in scenario, best of {args.repeat}")
    python, result = best(args.repeat, travon.run)
    app = os.path.join(args.build, "bin", "travon")
    with tempfile.TemporaryDirectory() as out:
        command, _ = best(args.repeat, lambda: subprocess.run(
            [app, "run", "--no-plot", "--quiet", "-o", out], check=True))
        with open(os.path.join(out, "summary.json")) as f:
            simulated = json.load(f)["wall_time"]
    print("| | wall (s) | simulation (s) |")
    print("|---|---|---|")
    print(f"| travon.run() | {python:.3f} | {result.summary['wall_time']:.3f} |")
    print(f"| travon run --no-plot | {command:.3f} | {simulated:.3f} |")

    print(f"\nbuilt-in scenario over 2000 s, best of {args.repeat}")
    print("| | wall (s) |")
    print("|---|---|")
    memory, _ = best(args.repeat, lambda: travon.run(stop_time=2000.0))
    with tempfile.TemporaryDirectory() as out:
        files, _ = best(args.repeat, lambda: travon.run(stop_time=2000.0, output_dir=out))
        command, _ = best(args.repeat, lambda: subprocess.run(
            [app, "run", "--quiet", "--stop-time", "2000", "-o", out], check=True))
    print(f"| travon.run() | {memory:.3f} |")
    print(f"| travon.run(output_dir=...) | {files:.3f} |")
    print(f"| travon run | {command:.3f} |")


if __name__ == "__main__":
    main()
