"""travon.run against `travon run`: the same numbers, the same checks and messages, and Result."""

import csv
import fcntl
import json
import os
import signal
import sys
import threading
import warnings
from pathlib import Path

import numpy as np
import pytest

import travon
from conftest import travon_cli

# A short transmission run with a table input and a CSV input, small enough to run often.
SCENARIO = """\
[time]
stop = 1.5
output_interval = 0.01
[solver]
method = "trbdf2"
[inputs]
pump_speed = 1500
pump_displacement = { table = [[0, 0], [0.3, 0], [1.0, 70.0]] }
motor_displacement = { csv = "motor.csv", column = "motor_displacement" }
"""
SCENARIO_DICT = {
    "time": {"stop": 1.5, "output_interval": 0.01},
    "solver": {"method": "trbdf2"},
    "inputs": {
        "pump_speed": 1500,
        "pump_displacement": {"table": np.array([[0, 0], [0.3, 0], [1.0, 70.0]])},
        "motor_displacement": {"csv": "motor.csv", "column": "motor_displacement"},
    },
}


@pytest.fixture(autouse=True)
def quiet_models():
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", travon.ModelWarning)
        yield


@pytest.fixture
def scenario_file(tmp_path, monkeypatch):
    """The scenario as a file beside its CSV input; the current folder is that folder."""
    (tmp_path / "motor.csv").write_text("time,motor_displacement\n0,100\n1.2,100\n1.4,60\n")
    path = tmp_path / "short.toml"
    path.write_text(SCENARIO)
    monkeypatch.chdir(tmp_path)
    return path


def read_csv(path):
    with open(path) as f:
        rows = list(csv.reader(f))
    return rows[0], [[float(cell) for cell in column] for column in zip(*rows[1:])]


def assert_same_signals(a, b):
    assert a.names == b.names and a.units == b.units
    for name in a.names:
        np.testing.assert_array_equal(a[name], b[name], name)


def test_default_run_equals_the_command_to_the_last_digit(tmp_path):
    travon_cli("run", "--no-plot", "--quiet", "-o", tmp_path)
    header, columns = read_csv(tmp_path / "signals.csv")
    r = travon.run()
    assert [f"{n} [{r.units[n]}]" for n in r.names] == header
    for name, column in zip(r.names, columns):
        assert r[name].dtype == np.float64 and r[name].tolist() == column, name
    assert r.time is r["time"] and r.line_a_pressure is r["line_a_pressure"]
    expected = json.loads((tmp_path / "summary.json").read_text())
    for key in ("wall_time", "realtime_factor"):
        del expected[key], r.summary[key]
    assert r.summary == expected


def test_file_text_dict_and_overrides_give_the_same_run(scenario_file):
    from_file = travon.run(scenario_file)
    assert from_file.summary["status"] == "ok" and from_file.time[-1] == 1.5
    assert from_file.motor_displacement[-1] == 60
    assert_same_signals(travon.run(str(scenario_file)), from_file)
    assert_same_signals(travon.run(SCENARIO), from_file)
    assert_same_signals(travon.run(SCENARIO_DICT), from_file)
    # The same scenario built from another by overrides, and by the keyword arguments.
    changed = travon.run(
        SCENARIO.replace("pump_speed = 1500", "pump_speed = 900").replace("1.5", "3"),
        overrides={"inputs.pump_speed": 1500, "time.stop": 1.5},
    )
    assert_same_signals(changed, from_file)
    fast = travon.run(scenario_file, stop_time=0.5, method="bdf", rel_tol=1e-4)
    assert (fast.summary["method"], fast.summary["rel_tol"], fast.time[-1]) == ("bdf", 1e-4, 0.5)
    expected = travon.run(
        scenario_file, overrides={"time.stop": 0.5, "solver.method": "bdf", "solver.rel_tol": 1e-4}
    )
    assert_same_signals(fast, expected)


@pytest.mark.parametrize(
    "scenario,kwargs,message",
    [
        ("file", {}, r"bad\.toml:4: \[time\] stpo: unknown key"),
        ("[model]\nmodule = 'Kesmar'\n[time]\nstpo = 1\n", {}, r":4: \[time\] stpo: unknown key"),
        ({"time": {"stop": 1, "stpo": 2}}, {}, r"\[time\] stpo: unknown key"),
        ({"inputs": {"pump_speed": {"table": [[1, 0], [0.5, 1]]}}}, {}, "times must increase"),
        (None, {"overrides": {"time.stpo": 1}}, r"override time\.stpo: .*unknown key"),
        (None, {"overrides": {"inputs.pump_speed": "fast"}}, r"override inputs\.pump_speed"),
        (None, {"stop_time": -1}, "must be greater than 0, found -1"),
        (None, {"method": "euler"}, "euler"),
    ],
)
def test_unreadable_scenarios_name_the_key_and_the_line(scenario, kwargs, message, tmp_path):
    if scenario == "file":
        scenario = tmp_path / "bad.toml"
        scenario.write_text("# a comment\n[time]\nstop = 1\nstpo = 2\n")
    with pytest.raises(travon.ScenarioError, match=message):
        travon.run(scenario, **kwargs)


@pytest.mark.parametrize(
    "kwargs,options",
    [
        ({"stop_time": -1}, ["--stop-time", "-1"]),
        ({"rel_tol": 2}, ["--rel-tol", "2"]),
        ({"method": "fixed"}, ["--method", "fixed"]),
        ({"method": "euler"}, ["--method", "euler"]),
    ],
)
def test_a_setting_is_refused_with_the_message_of_the_command_line(kwargs, options, tmp_path):
    with pytest.raises(travon.ScenarioError) as error:
        travon.run(**kwargs)
    done = travon_cli("run", *options, "-o", tmp_path / "out", "-q", check=False)
    assert done.returncode == 1
    assert done.stderr == f"travon: {error.value}\n"


@pytest.mark.parametrize(
    "call,error,message",
    [
        (lambda: travon.run("no_such.toml"), FileNotFoundError, "no_such.toml"),
        (lambda: travon.run(42), TypeError, "scenario must be"),
        (lambda: travon.run(overrides=[("time.stop", 1)]), TypeError, "overrides must be a dict"),
        (lambda: travon.run({"time": {"stop": 1j}}), TypeError, r"time\.stop: a complex"),
        (lambda: travon.run({1: {}}), TypeError, "keys must be str"),
        (lambda: travon.run(module_path=5), TypeError, "module_path must be a folder .* not int"),
        (lambda: travon.run(module_path=[b"x", 5]), TypeError, "module_path must be a path .* not int"),
        (lambda: travon.run(module_path="m\ud800"), ValueError, r"module_path 'm\\ud800' cannot be a file name"),
        (lambda: travon.run(output_dir=3.5), TypeError, "output_dir must be a path"),
        (lambda: travon.run(output_dir="o\udfff"), ValueError, "output_dir .* lone surrogate"),
        (lambda: travon.run("[time]\nstop = 1 # \ud800"), ValueError, "scenario text holds a lone surrogate"),
        (lambda: travon.run({"time": {"st\ud800": 1}}), ValueError, r"\[time\]|time: the text holds a lone surrogate"),
        (lambda: travon.run(overrides={"inputs.pump_speed": "\ud800"}), ValueError, "inputs.pump_speed: the text holds"),
        (lambda: travon.run(progress=5), TypeError, "progress must be True, False or a function"),
        (lambda: travon.run(progress="yes"), TypeError, "not str"),
        (lambda: travon.run(progress=None), TypeError, "not NoneType"),
    ],
)
def test_bad_arguments(call, error, message):
    with pytest.raises(error, match=message):
        call()


def test_a_missing_file_is_the_same_error_as_a_path_or_as_a_str(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    raised = []
    for scenario in ("missing.toml", tmp_path / "missing.toml", Path("missing.toml"), str(tmp_path / "missing.toml")):
        with pytest.raises(FileNotFoundError) as error:
            travon.run(scenario)
        raised.append(error.value)
    assert {(e.errno, e.strerror) for e in raised} == {(2, "no scenario file (TOML text needs a key = value)")}
    assert [e.filename for e in raised] == ["missing.toml", str(tmp_path / "missing.toml")] * 2
    # A str that names a file is the file, whatever it holds ("=" in its name or not).
    named = tmp_path / "a=b.toml"
    named.write_text("[time]\nstop = 0.1\n")
    assert travon.run("a=b.toml").time[-1] == travon.run(named).time[-1] == 0.1


def test_paths_are_file_names_as_the_system_gives_them(tmp_path):
    # A name that is not UTF-8 comes from os.listdir with its bytes as lone surrogates
    # (surrogateescape): such a folder is written to by its bytes.
    out = tmp_path / "r\udcffsults"
    r = travon.run(stop_time=0.1, output_dir=out, module_path=[tmp_path / "m\udcff", b"elsewhere"])
    assert r.summary["status"] == "ok"
    assert b"r\xffsults" in os.listdir(os.fsencode(tmp_path))
    assert r.time[-1] == 0.1 and os.path.isfile(out / "signals.csv")


def test_a_scenario_is_any_mapping_and_a_table_may_be_a_dataframe(scenario_file):
    import types
    import pandas as pd

    frozen = types.MappingProxyType
    as_mappings = frozen({key: frozen(value) for key, value in SCENARIO_DICT.items()})
    expected = travon.run(SCENARIO_DICT)
    assert_same_signals(travon.run(as_mappings, overrides=frozen({"time.stop": 1.5})), expected)
    table = pd.DataFrame({"t": [0, 0.3, 1.0], "v": [0, 0, 70.0]})
    with_frame = {**SCENARIO_DICT, "inputs": {**SCENARIO_DICT["inputs"], "pump_displacement": {"table": table}}}
    assert_same_signals(travon.run(with_frame), expected)
    assert_same_signals(travon.run(SCENARIO_DICT, overrides={"inputs.pump_displacement": {"table": table}}),
                        expected)


def test_output_dir_writes_the_files_and_nothing_is_written_without(scenario_file, tmp_path):
    before = sorted(os.listdir(tmp_path))
    in_memory = travon.run(scenario_file)
    assert sorted(os.listdir(tmp_path)) == before
    written = travon.run(scenario_file, output_dir=tmp_path / "out")
    assert sorted(os.listdir(tmp_path / "out")) == [
        ".travon.lock", "overview.png", "report.html", "signals.csv", "signals.mat", "summary.json"]
    assert_same_signals(written, in_memory)
    assert written.summary == json.loads((tmp_path / "out" / "summary.json").read_text())


FAILING_UNIT = {
    "model": {"module": "Kesmar", "parameters": [0.002, 1]},
    "time": {"stop": 1.0, "output_interval": 0.01},
    "inputs": {"bt": {"table": [[0, 50], [0.5, 50], [0.6, -10]]}, "n": 1000, "dp": 100,
               "mode_sign": -1, "bulk_modulus": 1.5e9},
}


@pytest.mark.parametrize("start", [50, -10])  # fails on the way; fails at once
@pytest.mark.parametrize("to_files", [False, True])
def test_a_failed_run_raises_with_the_rows_up_to_the_failure(start, to_files, tmp_path):
    scenario = {
        **FAILING_UNIT,
        "inputs": {**FAILING_UNIT["inputs"], "bt": {"table": [[0, start], [0.5, 50], [0.6, -10]]}},
    }
    with warnings.catch_warnings():
        warnings.simplefilter("error")  # nothing else to report
        with pytest.raises(travon.ModelError) as raised:
            travon.run(scenario, output_dir=tmp_path / "out" if to_files else None)
    error = raised.value
    assert "in case Unit 'asMOTOR' parameter Bt [%] has to be always POSITIVE !!" in str(error)
    assert error.result.summary["status"] == "error"
    assert error.result.summary["error"] == str(error)
    assert error.result.names[:3] == ["time", "bt", "n"]
    if start < 0:
        assert error.result.time.shape == error.result.bt.shape == (0,)
    else:
        assert 0.5 <= error.result.time[-1] < 0.6 and np.all(error.result.bt >= 0)


def test_a_results_folder_that_cannot_be_written_raises_oserror(tmp_path):
    (tmp_path / "file").write_text("")
    with pytest.raises(OSError, match="file"):
        travon.run(stop_time=0.1, output_dir=tmp_path / "file" / "out")


def test_a_results_folder_in_use_by_another_run_raises_oserror_and_is_left_alone(tmp_path):
    out = tmp_path / "out"
    out.mkdir()
    (out / "signals.csv").write_text("the other run's rows\n")
    with open(out / ".travon.lock", "w") as held:
        fcntl.flock(held, fcntl.LOCK_EX)  # as a travon run writing into the folder holds it
        with pytest.raises(OSError, match=f"'{out}' is in use by another run"):
            travon.run(stop_time=0.1, output_dir=out)
    assert sorted(os.listdir(out)) == [".travon.lock", "signals.csv"]
    assert (out / "signals.csv").read_text() == "the other run's rows\n"


def test_a_report_file_that_cannot_be_written_fails_the_run_and_reaches_summary_json(tmp_path):
    out = tmp_path / "out"
    (out / "report.html").mkdir(parents=True)  # a folder of the user's, in the page's place
    (out / "report.html" / "keep").write_text("")
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", travon.ModelWarning)
        with pytest.raises(travon.ModelError, match="report page") as raised:
            travon.run(stop_time=0.1, output_dir=out)
    written = json.loads((out / "summary.json").read_text())
    assert written["status"] == "error" and written["error"] == str(raised.value)
    assert raised.value.result.summary == written
    assert raised.value.result.time[-1] == 0.1
    assert (out / "signals.mat").exists() and (out / "report.html" / "keep").exists()


def test_model_warnings_become_python_warnings(scenario_file):
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        r = travon.run(scenario_file)
    texts = [str(w.message) for w in caught if issubclass(w.category, travon.ModelWarning)]
    assert texts == r.summary["warnings"] and texts and caught[0].filename == __file__
    # The charge pump's missing leakage data has a class of its own, which can be silenced alone.
    assert [(w.category, w.message.quantity) for w in caught] == [(travon.MissingDataWarning, "QL")]
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        warnings.filterwarnings("ignore", category=travon.MissingDataWarning)
        assert_same_signals(travon.run(scenario_file), r)


@pytest.mark.parametrize("to_files", [False, True])
def test_warnings_as_errors_raise_with_the_result_kept(scenario_file, to_files, tmp_path):
    expected = travon.run(scenario_file)
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        with pytest.raises(travon.MissingDataWarning) as raised:
            travon.run(scenario_file, output_dir=tmp_path / "out" if to_files else None)
    assert_same_signals(raised.value.result, expected)
    assert raised.value.result.summary["warnings"] == [str(raised.value)]


@pytest.mark.parametrize("to_files", [False, True])
def test_a_failed_run_that_warns_raises_its_error_with_warnings_as_errors(to_files, tmp_path):
    # The charge pump, as a motor, warns of its missing leakage data, then refuses a negative
    # setting.
    scenario = {"model": {"module": "Pirsel", "parameters": [0.002, 1]},
                "time": {"stop": 1.0, "output_interval": 0.01},
                "inputs": {"n": 1000, "dp": 20, "mode_sign": -1,
                           "bt": {"table": [[0, 50], [0.5, 50], [0.6, -10]]}}}
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        with pytest.raises(travon.ModelError, match="has to be always POSITIVE") as raised:
            travon.run(scenario, output_dir=tmp_path / "out" if to_files else None)
    assert isinstance(raised.value.__context__, travon.MissingDataWarning)
    assert raised.value.result.summary["status"] == "error"
    assert 0.5 <= raised.value.result.time[-1] < 0.6


@pytest.mark.parametrize(
    "text,quantity",
    [
        ("[QL]:Input DATA for your parameters are empty or selected Quantity(s) are wrong.", "QL"),
        ("[Qs]:Input DATA for your parameters are empty", "Qs"),
        ("[QL]: Input DATA for your parameters are empty", ""),  # not the modules' text
        ("[QL]:the step size fell below its floor", ""),
        ("[]:Input DATA for your parameters are empty", ""),
        ("[Q L]:Input DATA for your parameters are empty", ""),
        ("QL:Input DATA for your parameters are empty", ""),
        ("", ""),
    ],
)
def test_which_warnings_are_missing_data(text, quantity):
    assert travon._core.missing_data_quantity(text) == quantity


def test_to_pandas_carries_the_units(scenario_file):
    r = travon.run(scenario_file)
    df = r.to_pandas()
    assert df.attrs["units"] == r.units
    assert df.attrs["units"]["pump_torque"] == "N·m" and df.attrs["units"]["time"] == "s"


def test_to_pandas_and_plot(scenario_file, monkeypatch):
    r = travon.run(scenario_file)
    df = r.to_pandas()
    assert df.index.name == "time" and list(df.columns) == r.names[1:]
    np.testing.assert_array_equal(df.index.to_numpy(), r.time)
    np.testing.assert_array_equal(df["line_b_pressure"].to_numpy(), r.line_b_pressure)

    import matplotlib
    matplotlib.use("Agg")
    fig = r.plot(["line_a_pressure", "line_b_pressure", "pump_speed"])
    assert [len(ax.lines) for ax in fig.axes] == [2, 1]  # bar, rpm
    assert len(r.plot().axes) == 3
    with pytest.raises(KeyError, match="no signal 'line_c'.*line_a_pressure"):
        r.plot(["line_c"])
    with pytest.raises(AttributeError, match="line_c"):
        r.line_c

    monkeypatch.setitem(sys.modules, "pandas", None)
    with pytest.raises(ImportError, match="needs pandas.*python3-pandas"):
        r.to_pandas()


def test_ctrl_c_or_an_error_of_the_progress_function_ends_a_run():
    # Ctrl-C from another thread once the run is under way, as a terminal or Jupyter sends it.
    seen = []
    under_way = threading.Event()

    def note(t, stop_time):
        seen.append(t)
        if t > 1.0:
            under_way.set()

    interrupter = threading.Thread(
        target=lambda: under_way.wait(60) and os.kill(os.getpid(), signal.SIGINT))
    interrupter.start()
    with pytest.raises(KeyboardInterrupt):
        travon.run(stop_time=10_000.0, progress=note)
    interrupter.join()
    assert max(seen) < 10_000.0  # no closing call: the run ended early

    def stop_at_two_seconds(t, stop_time):
        if t > 2.0:
            raise StopIteration(t)

    with pytest.raises(StopIteration):
        travon.run(stop_time=10_000.0, progress=stop_at_two_seconds)
    assert travon.run(stop_time=0.5).summary["status"] == "ok"


def test_fan_and_brake_loads_read_from_a_dict_as_from_text():
    fan = {
        "time": {"stop": 2},
        "inputs": {"pump_speed": 2000, "pump_displacement": 60},
        "load": {"kind": "fan", "inertia": 1.5, "rated_power": 30, "rated_speed": 1500},
    }
    text = (
        "[time]\nstop = 2\n[inputs]\npump_speed = 2000\npump_displacement = 60\n"
        '[load]\nkind = "fan"\ninertia = 1.5\nrated_power = 30\nrated_speed = 1500\n'
    )
    assert_same_signals(travon.run(fan), travon.run(text))
    # The parking brake holds the 6 t vehicle on a 10 % grade against m g sin(atan 0.1).
    held = travon.run({
        "time": {"stop": 3},
        "inputs": {"pump_speed": 2000, "pump_displacement": 0},
        "load": {"kind": "vehicle", "mass": 6000, "wheel_radius": 0.55, "ratio": 16, "grade": 10,
                 "brake": {"parking": True, "parking_torque": 10000}},
    })
    assert held.distance.min() == 0 == held.distance.max()
    assert held.brake_force[-1] == pytest.approx(-5.85479, rel=1e-3)
    assert held.summary["energy"]["brake"] == 0


def test_a_pressure_cutoff_in_a_dict_holds_a_stalled_motor_below_the_relief():
    # The motor's shaft held by 20 kN m of friction while the target asks for 1000 rpm.
    stall = {
        "time": {"stop": 4.0},
        "inputs": {
            "pump_speed": {"table": [[0, 0], [0.5, 1500]]},
            "pump_displacement": {"control": True},
            "motor_displacement": {"control": True},
        },
        "load": {"inertia": 2.0, "coulomb": 20000.0},
        "control": {
            "target_speed": {"table": [[0, 0], [1, 0], [2, 1000]]},
            "pressure_cutoff": 350.0,
            "pressure_cutoff_band": 30.0,
        },
    }
    r = travon.run(stall)
    assert r.summary["status"] == "ok"
    held = r.time >= 3.0
    assert np.all((r.line_a_pressure[held] > 320.0) & (r.line_a_pressure[held] < 350.0))
    assert np.max(r.reliefAFlowLagState) == 0.0
    assert np.all(r.motor_displacement[held] == 100.0)
    assert 2.0 < r.summary["tracking"]["cutoff_time"] < 3.0
    stall["control"]["pressure_cutoff_band"] = 400.0
    with pytest.raises(travon.ScenarioError, match=r"\[control\] pressure_cutoff_band: the band"):
        travon.run(stall)


def test_an_engine_in_a_dict_turns_the_pump_as_from_text():
    # A droop governor with a fuel map, the pump at 60 % against an inertia.
    engine = {
        "time": {"stop": 3},
        "inputs": {"pump_displacement": {"table": [[0, 0], [1, 0], [2, 60]]}},
        "engine": {
            "inertia": 2.0, "rated_speed": 2200, "idle_speed": 800, "speed": 1800,
            "torque_curve": {"table": [[800, 200], [2200, 250]]}, "drag_torque": 20,
            "fuel_map": {"speeds": [1000, 2000], "torques": [0, 200],
                         "values": [[300, 240], [320, 250]]},
        },
        "load": {"inertia": 2.0, "torque": 150.0},
    }
    text = (
        "[time]\nstop = 3\n[inputs]\npump_displacement = { table = [[0, 0], [1, 0], [2, 60]] }\n"
        "[engine]\ninertia = 2.0\nrated_speed = 2200\nidle_speed = 800\nspeed = 1800\n"
        "torque_curve = { table = [[800, 200], [2200, 250]] }\ndrag_torque = 20\n"
        "fuel_map = { speeds = [1000, 2000], torques = [0, 200], values = [[300, 240], [320, 250]] }\n"
        "[load]\ninertia = 2.0\ntorque = 150.0\n"
    )
    r = travon.run(engine)
    assert_same_signals(r, travon.run(text))
    # The pump speed is the engine's: it starts at the set speed and droops under load.
    assert r.pump_speed[0] == 1800.0
    assert 1800.0 < r.pump_speed[-1] < 1800.0 + 110.0
    assert r.summary["engine"]["fuel"] > 0.0
    assert r.summary["energy"]["input"] == pytest.approx(r.summary["engine"]["energy"], rel=1e-3)
    engine["inputs"]["pump_speed"] = 1500
    with pytest.raises(travon.ScenarioError, match=r"\[inputs\] pump_speed: the pump speed follows the \[engine\]"):
        travon.run(engine)


# A machine of its own: a motor table file scaled to another size, cross-port reliefs set lower.
MACHINE_SCENARIO = """\
[time]
stop = 1.5
output_interval = 0.01
[inputs]
pump_speed = 1500
pump_displacement = { table = [[0, 0], [0.3, 0], [1.0, 90.0]] }
motor_speed = { table = [[0, 0], [1.0, 200.0]] }
[machine]
motor = { table = "kesmar.toml", displacement = 95 }
relief = { setting = 300, to = "low_side" }
oil = { temperature = 50 }
"""


def test_a_machine_as_a_dict_and_as_overrides_is_the_command_line_run(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    # The built-in motor's table as a data file, as `travon fit` writes one.
    tables = Path(os.environ["TRAVON_TABLE_FILES_DIR"])
    (tmp_path / "kesmar.toml").write_bytes((tables / "kesmar.toml").read_bytes())
    (tmp_path / "machine.toml").write_text(MACHINE_SCENARIO)
    travon_cli("run", "machine.toml", "--no-plot", "--no-report", "--quiet", "-o", tmp_path / "cli")
    header, columns = read_csv(tmp_path / "cli" / "signals.csv")
    base = MACHINE_SCENARIO[: MACHINE_SCENARIO.index("[machine]")]
    as_dict = travon.run(
        {
            "time": {"stop": 1.5, "output_interval": 0.01},
            "inputs": {
                "pump_speed": 1500,
                "pump_displacement": {"table": [[0, 0], [0.3, 0], [1.0, 90.0]]},
                "motor_speed": {"table": [[0, 0], [1.0, 200.0]]},
            },
            "machine": {
                "motor": {"table": "kesmar.toml", "displacement": 95},
                "relief": {"setting": 300, "to": "low_side"},
                "oil": {"temperature": 50},
            },
        }
    )
    as_overrides = travon.run(
        base,
        overrides={
            "machine.motor.table": "kesmar.toml",
            "machine.motor.displacement": 95,
            "machine.relief.setting": 300,
            "machine.relief.to": "low_side",
            "machine.oil.temperature": 50,
        },
    )
    for r in (as_dict, as_overrides):
        assert r.summary["status"] == "ok"
        for name, column in zip(r.names, columns):
            assert r[name].tolist() == column, name
        motor = r.summary["machine"]["units"][1]
        assert motor["module"] == "Kesmar" and motor["displacement"] == pytest.approx(95)
    # The machine is not ignored: without it the run differs.
    assert travon.run(base).line_a_pressure.tolist() != as_dict.line_a_pressure.tolist()
    with pytest.raises(travon.ScenarioError, match=r"override machine\.relief\.setting: \[machine\.relief\] setting: must not be greater than 1900 bar"):
        travon.run(base, overrides={"machine.relief.setting": 5000})
