"""Stopping travon.run and travon.unit: Ctrl-C and the progress function, in memory and with an
output folder, the rows up to the stop, calls into travon from a progress function, and fork."""

import json
import os
import signal
import subprocess
import sys
import threading
import time
import warnings

import numpy as np
import pytest

import travon

# A run that takes a second or two of wall time, with few rows.
LONG = {"overrides": {"time.output_interval": 0.5}}


@pytest.fixture(autouse=True)
def quiet_models():
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", travon.ModelWarning)
        yield


def interrupt_when(event):
    """Sends this process SIGINT from another thread once `event` is set, as a terminal does."""
    thread = threading.Thread(target=lambda: event.wait(60) and os.kill(os.getpid(), signal.SIGINT))
    thread.start()
    return thread


def read_signals(folder):
    return np.loadtxt(os.path.join(folder, "signals.csv"), delimiter=",", skiprows=1, ndmin=2).T


@pytest.mark.parametrize("to_files", [False, True], ids=["in memory", "output_dir"])
def test_ctrl_c_ends_the_run_at_its_next_step_and_raises_with_the_rows(to_files, tmp_path):
    under_way = threading.Event()
    calls = []

    def note(t, stop_time):
        calls.append(t)
        if t > 50.0:
            under_way.set()

    out = tmp_path / "out" if to_files else None
    sender = interrupt_when(under_way)
    with pytest.raises(KeyboardInterrupt) as caught:
        travon.run(stop_time=100_000.0, output_dir=out, progress=note, **LONG)
    sender.join()
    result = caught.value.result
    assert result.summary["status"] == "interrupted"
    assert "interrupted by SIGINT" in result.summary["error"]
    assert 50.0 < result.time[-1] == result.summary["end_time"] < 100_000.0
    assert max(calls) < 100_000.0
    if to_files:
        summary = json.loads((out / "summary.json").read_text())
        assert summary["status"] == "interrupted"
        for name in ("signals.mat", "overview.png", "report.html"):
            assert (out / name).stat().st_size > 0, name
        np.testing.assert_array_equal(np.vstack([result[n] for n in result.names]), read_signals(out))


@pytest.mark.parametrize("to_files", [False, True], ids=["in memory", "output_dir"])
def test_an_exception_of_the_progress_function_ends_the_run_with_the_rows(to_files, tmp_path):
    def stop_at_two_seconds(t, stop_time):
        if t > 2.0:
            raise StopIteration(t)

    out = tmp_path / "out" if to_files else None
    with pytest.raises(StopIteration) as caught:
        travon.run(stop_time=100_000.0, output_dir=out, progress=stop_at_two_seconds, **LONG)
    result = caught.value.result
    assert result.summary["status"] == "interrupted"
    assert result.summary["error"].startswith("stopped by its caller at t = ")
    assert 2.0 < result.time[-1] < 100_000.0
    if to_files:
        np.testing.assert_array_equal(np.vstack([result[n] for n in result.names]), read_signals(out))
    assert travon.run(stop_time=0.5).summary["status"] == "ok"


@pytest.mark.parametrize(
    "call",
    [
        lambda: travon.run(stop_time=0.1),
        lambda: travon.unit("Lundor", 100, 1000, 100),
        lambda: travon.efficiency("Lundor", 100, 1000, 100),
        lambda: travon.sizes("Kesmar", 0.002, 1),
    ],
    ids=["run", "unit", "efficiency", "sizes"],
)
def test_a_progress_function_that_calls_travon_raises_a_clear_error(call):
    with pytest.raises(RuntimeError, match="cannot be called while a travon.run of the same thread") as caught:
        travon.run(stop_time=5.0, progress=lambda t, stop_time: call())
    assert caught.value.result.summary["status"] == "interrupted"
    assert len(caught.value.result) > 0
    call()  # and the host is free again


@pytest.mark.parametrize("seconds, gap", [(0.0, 0.2), (0.2, 1.0)], ids=["quick", "slow"])
def test_the_progress_function_takes_at_most_a_fifth_of_the_time(seconds, gap):
    # Called at least 0.2 s apart, and after a call four times its length later.
    starts = []

    def report(t, stop_time):
        if t < stop_time:
            starts.append(time.perf_counter())
        time.sleep(seconds)

    travon.run(stop_time=3000.0, progress=report, **LONG)
    assert len(starts) >= 2
    assert min(b - a for a, b in zip(starts, starts[1:])) >= gap


def test_ctrl_c_ends_a_long_unit_call_soon():
    # The extension's call is timed from the profiler's events, apart from NumPy's work before
    # and after it; Ctrl-C comes a tenth of the way into it.
    times = {}
    timer = None

    def profile(frame, event, function):
        nonlocal timer
        if getattr(function, "__name__", None) != "unit_points":
            return
        times[event] = time.perf_counter()
        if event == "c_call" and timer is not None:
            timer.start()

    def evaluate():
        sys.setprofile(profile)
        try:
            travon.unit("Kesmar", 100, np.linspace(200, 5000, 3_000_000), 300)
        finally:
            sys.setprofile(None)
        return times.get("c_return", times.get("c_exception")) - times["c_call"]

    whole = evaluate()
    timer = threading.Timer(0.1 * whole, os.kill, (os.getpid(), signal.SIGINT))
    with pytest.raises(KeyboardInterrupt):
        evaluate()
    timer.join()
    assert times["c_exception"] - times["c_call"] < 0.5 * whole, (times, whole)
    travon.unit("Kesmar", 100, 1000, 300)


# A process of its own for a real burst: SIGINT twice, as `timeout` or a shell sends it.
BURST_SCRIPT = """
import sys, time, warnings, travon
warnings.simplefilter("ignore")
try:
    travon.run(stop_time=100_000.0, output_dir=sys.argv[1], overrides={"time.output_interval": 0.5})
except KeyboardInterrupt as e:
    print("interrupted", e.result.summary["status"], len(e.result), flush=True)
time.sleep(1.5)  # a second KeyboardInterrupt of the burst would come here
print("after", flush=True)
"""


def test_a_burst_of_signals_is_one_ctrl_c(tmp_path):
    out = tmp_path / "out"
    child = subprocess.Popen(
        [sys.executable, "-c", BURST_SCRIPT, str(out)], stdout=subprocess.PIPE, text=True,
        preexec_fn=lambda: signal.signal(signal.SIGINT, signal.SIG_DFL))
    try:
        deadline = time.monotonic() + 60
        while not (out / "signals.csv").exists() or (out / "signals.csv").stat().st_size < 20_000:
            assert time.monotonic() < deadline and child.poll() is None
            time.sleep(0.01)
        child.send_signal(signal.SIGINT)
        time.sleep(0.005)
        child.send_signal(signal.SIGINT)
        output, _ = child.communicate(timeout=60)
    finally:
        child.kill()
        child.wait()
    assert child.returncode == 0, output
    assert output.startswith("interrupted interrupted ") and output.endswith("after\n"), output
    for name in ("signals.mat", "overview.png", "report.html"):
        assert (out / name).exists(), name


# fork() while another thread is inside travon.run: the child refuses travon with a clear error
# (the call it inherited is half done, and nobody is left to finish it); a child forked while no
# call runs uses travon as usual.
FORK_CHILD_CODES = {"refused": 10, "ran": 11, "other": 12}


def forked(check):
    pid = os.fork()
    if pid == 0:
        try:
            os._exit(FORK_CHILD_CODES[check()])
        except BaseException:  # the child must never return into pytest
            os._exit(FORK_CHILD_CODES["other"])
    deadline = time.monotonic() + 60
    while True:
        done, status = os.waitpid(pid, os.WNOHANG)
        if done:
            return os.waitstatus_to_exitcode(status)
        if time.monotonic() > deadline:
            os.kill(pid, signal.SIGKILL)
            os.waitpid(pid, 0)
            return "hung"
        time.sleep(0.01)


def run_in_child():
    try:
        travon.run(stop_time=0.1)
        return "ran"
    except RuntimeError as e:
        return "refused" if "forked while another thread was inside a travon call" in str(e) else "other"


def test_fork_during_a_run_in_another_thread():
    under_way, finish = threading.Event(), threading.Event()

    def report(t, stop_time):
        under_way.set()
        if finish.is_set():
            raise StopIteration

    outcome = []
    worker = threading.Thread(target=lambda: outcome.append(
        pytest.raises(StopIteration, travon.run, stop_time=100_000.0, progress=report, **LONG)))
    worker.start()
    try:
        assert under_way.wait(60)
        assert forked(run_in_child) == FORK_CHILD_CODES["refused"]
    finally:
        finish.set()
        worker.join()
    assert outcome
    assert forked(run_in_child) == FORK_CHILD_CODES["ran"]
