"""travon.sweep: a plan (a file or a dict) run in case workers into a DataFrame of sweep.csv's rows,
against the command's own sweep of the plan; bad plans; Ctrl-C and the progress function."""

import csv
import fcntl
import json
import math
import os
import shutil
import signal
import subprocess
import sys
import threading

import pandas as pd
import pytest

import travon
from conftest import SOURCE_DIR, travon_cli

BENCH = os.path.join(SOURCE_DIR, "scenarios", "test_bench.toml")

# Four short cases, two of which fail (a pump speed the scenario cannot run).
AXES = {"inputs.pump_speed": [1500, 1e300], "inputs.motor_displacement": [70, 100], "time.stop": [0.5]}
METRICS = {"window": 0.2, "mean": ["motor_speed"], "max": ["line_a_pressure"], "efficiency": True}
PLAN_TEXT = """base = "bench.toml"
[axes]
"inputs.pump_speed" = [1500, 1e300]
"inputs.motor_displacement" = [70, 100]
"time.stop" = [0.5]
[metrics]
window = 0.2
mean = ["motor_speed"]
max = ["line_a_pressure"]
efficiency = true
"""


def write_plan(folder, text=PLAN_TEXT):
    os.makedirs(folder, exist_ok=True)
    shutil.copy(BENCH, os.path.join(folder, "bench.toml"))
    with open(os.path.join(folder, "plan.toml"), "w") as f:
        f.write(text)
    return os.path.join(folder, "plan.toml")


def read_table(folder):
    """sweep.csv's header and rows as text."""
    with open(os.path.join(folder, "sweep.csv"), newline="") as f:
        rows = list(csv.reader(f))
    return rows[0], rows[1:]


@pytest.fixture(scope="module")
def command_sweep(tmp_path_factory):
    """The plan run by `travon sweep`: its header and rows."""
    folder = tmp_path_factory.mktemp("command")
    plan = write_plan(folder)
    done = travon_cli("sweep", plan, "-o", folder / "out", "-j", "2", "--quiet", check=False)
    assert done.returncode == 1, done.stderr  # the two cases that fail
    return read_table(folder / "out")


@pytest.mark.parametrize("jobs", [1, 3])
@pytest.mark.parametrize("given", ["file", "dict"])
def test_the_frame_holds_the_rows_of_the_commands_sweep(given, jobs, command_sweep, tmp_path):
    out = tmp_path / "out"
    if given == "file":
        frame = travon.sweep(write_plan(tmp_path), jobs=jobs, output_dir=out)
    else:
        plan = {"base": BENCH, "axes": AXES, "metrics": METRICS}
        frame = travon.sweep(plan, jobs=jobs, output_dir=out)

    header, rows = command_sweep
    names = [cell.rpartition(" [")[0] for cell in header]
    assert list(frame.columns) == names
    assert frame.attrs["units"] == {cell.rpartition(" [")[0]: cell.rpartition(" [")[2][:-1] for cell in header}
    assert frame.attrs["units"]["inputs.pump_speed"] == "rpm"
    assert frame.dtypes["case"] == "int64" and frame.dtypes["steps"] == "int64"
    for name in ("end_time", "wall_time", "mean_motor_speed", "max_line_a_pressure", "efficiency"):
        assert frame.dtypes[name] == "float64", name
    assert frame.dtypes["status"] == object and frame.dtypes["error"] == object
    # Every cell the command's sweep wrote, to the bit (the wall time aside), and the frame is the
    # table travon.sweep wrote.
    assert len(frame) == len(rows) == 4
    for row, (_, values) in zip(rows, frame.iterrows()):
        for name, cell in zip(names, row):
            if name == "wall_time":
                continue
            value = values[name]
            if isinstance(value, str):
                assert value == cell, (name, row)
            elif cell == "":
                assert math.isnan(value), (name, row)
            else:
                assert value == float(cell), (name, row)
    assert list(frame["status"]) == ["ok", "ok", "error", "error"]
    assert frame["error"][0] == "" and "is not finite" in frame["error"][2]
    table_header, table_rows = read_table(out)
    assert table_header == header and [r[:6] for r in table_rows] == [r[:6] for r in rows]
    summary = json.loads((out / "sweep.json").read_text())
    assert summary["jobs"] == jobs and summary["ok"] == 2 and summary["error"] == 2
    for name in ("sweep.png", "sweep.html"):
        assert (out / name).stat().st_size > 0, name


def test_a_file_plan_goes_to_results_by_its_name_as_the_command_puts_it(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    frame = travon.sweep(write_plan(tmp_path / "plans"), jobs=2)
    assert len(frame) == 4 and (tmp_path / "results" / "plan" / "sweep.csv").is_file()


@pytest.mark.parametrize(
    "plan, kwargs, error, message",
    [
        ({"base": BENCH, "axes": {"inputs.pump_sped": [1, 2]}}, {}, travon.PlanError,
         r"\(dict\):\d+: .*inputs\.pump_sped"),
        ({"base": BENCH, "axes": {"inputs.pump_speed": [1, 2]}, "metrics": {"mean": ["no_such_signal"]}},
         {}, travon.PlanError, "no_such_signal"),
        ({"base": BENCH, "axes": {"inputs.pump_speed": []}}, {}, travon.PlanError, "inputs.pump_speed"),
        ("no_such_plan.toml", {}, FileNotFoundError, "no sweep plan file"),
        (5, {}, TypeError, "plan must be a path to a plan file or a dict, not int"),
        ({"axes": {"inputs.pump_speed": [1, 2]}}, {"output_dir": None}, TypeError, "needs output_dir"),
        ({"axes": {"inputs.pump_speed": [1, 2]}}, {"jobs": 0}, ValueError, "jobs must be at least 1"),
        ({"axes": {"inputs.pump_speed": [1, 2]}}, {"jobs": 1.5}, TypeError, "jobs must be a whole number"),
        ({"axes": {"inputs.pump_speed": [1, 2]}}, {"progress": "yes"}, TypeError, "progress must be"),
    ],
    ids=["unknown key", "unknown signal", "empty axis", "missing file", "no plan", "dict without folder",
         "no workers", "jobs not whole", "bad progress"],
)
def test_a_plan_that_cannot_be_run_raises_and_writes_nothing(plan, kwargs, error, message, tmp_path,
                                                             monkeypatch):
    monkeypatch.chdir(tmp_path)
    kwargs = {"output_dir": tmp_path / "out", **kwargs}
    with pytest.raises(error, match=message):
        travon.sweep(plan, **kwargs)
    assert os.listdir(tmp_path) == []


def test_a_folder_another_sweep_holds_raises_oserror(tmp_path):
    out = tmp_path / "out"
    out.mkdir()
    with open(out / ".travon.lock", "w") as held:
        fcntl.flock(held, fcntl.LOCK_EX)  # as a sweep writing into the folder holds it
        with pytest.raises(OSError, match=f"'{out}' is in use by another run"):
            travon.sweep({"base": BENCH, "axes": AXES}, output_dir=out)
    assert os.listdir(out) == [".travon.lock"]


# Enough cases of the whole test bench (about 10 ms each) for a sweep that lasts a second or more
# on two workers.
LONG_PLAN = {"base": BENCH, "axes": {"inputs.motor_displacement": list(range(40, 100)),
                                     "inputs.pump_speed": [1400, 1500, 1600]},
             "metrics": {"mean": ["motor_speed"]}}


def test_ctrl_c_stops_the_sweep_keeping_the_finished_cases_and_a_second_call_runs_the_rest(tmp_path):
    out = tmp_path / "out"
    under_way = threading.Event()

    def note(done, total):
        if done >= 2:
            under_way.set()

    sender = threading.Thread(target=lambda: under_way.wait(60) and os.kill(os.getpid(), signal.SIGINT))
    sender.start()
    with pytest.raises(KeyboardInterrupt) as caught:
        travon.sweep(LONG_PLAN, jobs=2, output_dir=out, progress=note)
    sender.join()
    finished = caught.value.result
    assert 2 <= len(finished) < 180
    assert list(finished["status"].unique()) == ["ok"]
    summary = json.loads((out / "sweep.json").read_text())
    assert summary["interrupted"] is True and summary["finished"] == len(finished)
    _, rows = read_table(out)
    assert [int(r[0]) for r in rows] == list(finished["case"])

    whole = travon.sweep(LONG_PLAN, jobs=2, output_dir=out)
    assert list(whole["case"]) == list(range(180))
    # The finished cases were kept, not run again.
    kept = whole.set_index("case").loc[finished["case"]]
    assert list(kept["wall_time"]) == list(finished["wall_time"])
    assert json.loads((out / "sweep.json").read_text())["resumed"] == len(finished)


def test_the_progress_function_sees_the_cases_and_its_exception_stops_the_sweep(tmp_path):
    calls = []
    travon.sweep({"base": BENCH, "axes": AXES}, jobs=2, output_dir=tmp_path / "whole",
                 progress=lambda done, total: calls.append((done, total)))
    assert all(type(d) is int and t == 4 for d, t in calls)
    assert calls[-1] == (4, 4) and [d for d, _ in calls] == sorted(d for d, _ in calls)

    def stop(done, total):
        if done >= 1:
            raise StopIteration(done)

    with pytest.raises(StopIteration) as caught:
        travon.sweep(LONG_PLAN, jobs=2, output_dir=tmp_path / "stopped", progress=stop)
    assert 1 <= len(caught.value.result) < 180
    assert isinstance(caught.value.result, pd.DataFrame)


def test_progress_true_shows_the_commands_bar_on_standard_error(tmp_path):
    script = (f"import travon; travon.sweep({{'base': {BENCH!r}, 'axes': {AXES!r}}}, jobs=2, "
              f"output_dir={str(tmp_path / 'out')!r}, progress=True)")
    done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, check=True)
    assert "4/4 cases, 2 failed" in done.stderr, done.stderr
