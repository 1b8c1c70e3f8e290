"""Runs from several Python threads: the GIL is released while the simulator works, and runs
that overlap give the results each gives alone."""

import os
import sys
import threading
import time
import warnings
from concurrent.futures import ThreadPoolExecutor

import numpy as np

import travon
from conftest import SOURCE_DIR

warnings.simplefilter("ignore", travon.ModelWarning)

CASES = [
    lambda: travon.run(stop_time=4.0),
    lambda: travon.run(os.path.join(SOURCE_DIR, "scenarios", "test_bench.toml"), stop_time=3.0),
    lambda: travon.run(os.path.join(SOURCE_DIR, "scenarios", "pump_unit.toml"), method="bdf"),
    lambda: travon.unit("Pirsel", 100, np.linspace(100, 4000, 200_000), 25),
]


def signals(result):
    return result if isinstance(result, dict) else {n: result[n] for n in result.names}


def test_overlapping_calls_give_what_each_gives_alone():
    alone = [signals(case()) for case in CASES]
    with ThreadPoolExecutor(len(CASES)) as pool:
        together = [signals(f.result()) for f in [pool.submit(case) for case in CASES for _ in (1, 2)]]
    for i, result in enumerate(together):
        expected = alone[i // 2]
        assert list(result) == list(expected)
        for name in expected:
            np.testing.assert_array_equal(result[name], expected[name], name)


def test_python_threads_go_on_while_a_run_lasts():
    # The progress function runs in the simulating thread with the GIL, every 0.2 s or so. What
    # this thread's loop counts between the end of one call and the start of the next, it counted
    # while the run was in the simulator: about 0.2 s of counting with the GIL released there; if
    # the run held it, only what the loop gets in at one switch of the interpreter (set to 0.5 ms).
    start = time.perf_counter()
    ticks = 0
    while time.perf_counter() - start < 0.05:
        ticks += 1
    per_second = ticks / 0.05

    done = threading.Event()
    ticks = 0
    calls = []  # (ticks at the start of a progress call, at its end), but for the closing call

    def report(t, stop_time):
        if t < stop_time:
            calls.append([ticks, None])
            calls[-1][1] = ticks

    interval = sys.getswitchinterval()
    sys.setswitchinterval(0.0005)
    try:
        worker = threading.Thread(
            target=lambda: (travon.run(stop_time=600.0, progress=report), done.set()))
        worker.start()
        while not done.is_set():
            ticks += 1
        worker.join()
    finally:
        sys.setswitchinterval(interval)
    gaps = [later[0] - earlier[1] for earlier, later in zip(calls, calls[1:])]
    assert gaps and min(gaps) > 0.02 * per_second, (gaps, per_second)
