"""Travon from Python: scenarios run into NumPy arrays, unit modules evaluated over grids.

    import travon
    r = travon.run()                                  # the built-in scenario, nothing written
    r.time, r.line_a_pressure, r.units["line_a_pressure"], r.summary["steps"]
    out = travon.unit("Kesmar", bt=100, n=np.linspace(200, 5000, 1000), dp=300)
    out["shaft_torque"], out.units["shaft_torque"]    # shaft torque at the 1000 speeds, "N·m"
    df = travon.sweep("plan.toml", jobs=8)            # sweep.csv's rows as a pandas DataFrame

The simulator runs one host call at a time per process: its modules keep module-wide state
(coefficient caches, once-per-run warnings). Each call releases the GIL while it simulates, so other
Python threads go on; calls from several threads wait for each other. For runs side by side on
several cores, use processes (concurrent.futures.ProcessPoolExecutor), or travon.sweep, whose
cases run in worker processes.
"""

from __future__ import annotations

import csv
import errno
import io
import json
import numbers
import os
import sys
import warnings
from collections.abc import Mapping

import numpy as np

from . import _core

__version__: str = _core.__version__

__all__ = [
    "MissingDataWarning",
    "ModelError",
    "ModelWarning",
    "PlanError",
    "Result",
    "ScenarioError",
    "UnitResult",
    "efficiency",
    "methods",
    "run",
    "sizes",
    "sweep",
    "unit",
    "__version__",
]

ScenarioError = _core.ScenarioError
ScenarioError.__module__ = __name__
ScenarioError.__doc__ = """A scenario that cannot be read (a ValueError): the message names the source,
the line and the key, or the override, as the scenario files' messages do."""

PlanError = _core.PlanError
PlanError.__module__ = __name__
PlanError.__doc__ = """A sweep plan that cannot be used (a ValueError): the message names the plan, the line
and the key, as travon sweep's messages do ("plan.toml:4: [axes] inputs.pump_sped: ...")."""


class ModelWarning(UserWarning):
    """A warning issued by a module (for instance a unit's missing coefficient data).

    Attributes: result (for travon.run: the Result of the run that warned, so that a run whose
    warnings are turned into errors, warnings.simplefilter("error"), keeps it; None for
    travon.unit and travon.efficiency).
    """

    result = None


class MissingDataWarning(ModelWarning):
    """A unit's coefficient tables hold no data for a quantity it is asked for, which it then
    gives as 0: the charge pump Pirsel's leakage flow QL on every transmission run.

    Attributes: quantity (the quantity's name in the module's text, "QL"), result (as
    ModelWarning). warnings.filterwarnings("ignore", category=travon.MissingDataWarning) silences
    these alone.
    """

    quantity = None


def _warn(texts, result, stacklevel):
    """Issues the modules' warnings, each of its class, with the result of the run on it."""
    for text in texts:
        quantity = _core.missing_data_quantity(text)
        warning = MissingDataWarning(text) if quantity else ModelWarning(text)
        if quantity:
            warning.quantity = quantity
        warning.result = result
        warnings.warn(warning, stacklevel=stacklevel + 1)


class ModelError(Exception):
    """An error reported by a module; str(error) is the module's own text.

    Attributes: text (the module's text), module, method (the block method that reported it),
    index (for travon.unit: the index of the operating point, a tuple into the broadcast shape;
    None when the error came while the block was set up or ended), result (for travon.run: the
    Result with every row up to the failure; its summary holds the status and the error).
    """

    def __init__(self, text, module=None, method=None, index=None, result=None):
        super().__init__(text)
        self.text = text
        self.module = module
        self.method = method
        self.index = index
        self.result = result


# Installed by `cmake --install`: the modules beside the package.
_PACKAGED_MODULES = os.path.join(os.path.dirname(__file__), "modules")


def _file_name(what, path):
    """A path as the bytes of its file name, as the operating system takes it: a str is encoded
    as os.fsencode does, so a name read from disk that is not UTF-8 comes back to its bytes."""
    if not isinstance(path, (str, bytes, os.PathLike)):
        raise TypeError(f"{what} must be a path (str or os.PathLike), not {type(path).__name__}")
    try:
        return os.fsencode(path)
    except UnicodeEncodeError as e:
        raise ValueError(
            f"{what} {path!r} cannot be a file name: {e.object[e.start:e.end]!r} at {e.start} is a "
            f"lone surrogate that no file name's bytes decode to"
        ) from None
    except TypeError:  # os.PathLike whose __fspath__ gives neither str nor bytes
        raise TypeError(f"{what} must be a path (str or os.PathLike), not {type(path).__name__}") from None


def _module_path(module_path):
    """The folders the loader searches first: those given, then TRAVON_MODULE_PATH, then the
    modules installed with the package (the loader ends with the build's module folder)."""
    if module_path is None:
        given = []
    elif isinstance(module_path, (str, bytes, os.PathLike)):
        given = [module_path]
    else:
        try:
            given = list(module_path)
        except TypeError:
            raise TypeError(
                "module_path must be a folder (str or os.PathLike) or a list of folders, not "
                f"{type(module_path).__name__}"
            ) from None
    folders = [_file_name("module_path", folder) for folder in given]
    folders += [os.fsencode(f) for f in os.environ.get("TRAVON_MODULE_PATH", "").split(":") if f]
    if os.path.isdir(_PACKAGED_MODULES):
        folders.append(os.fsencode(_PACKAGED_MODULES))
    return folders


def _module_name(module):
    if not isinstance(module, str):
        raise TypeError(f"module must be a module name (str), not {type(module).__name__}")
    return module


def _configuration(module, config):
    """Unit_configuration as a number: asPUMP 0, asMOTOR 1, a number as given; None: what the
    transmission gives the module."""
    if config is None:
        return float(_core.transmission_configuration(module))
    if isinstance(config, str):
        named = {"asPUMP": 0.0, "asMOTOR": 1.0}
        if config not in named:
            raise ValueError(f"config must be 'asPUMP', 'asMOTOR' or a number, not {config!r}")
        return named[config]
    if isinstance(config, numbers.Real) and not isinstance(config, bool):
        return float(config)
    raise TypeError(f"config must be 'asPUMP', 'asMOTOR' or a number, not {type(config).__name__}")


def _real_array(name, value):
    try:
        array = np.asarray(value)
    except Exception as e:  # ragged lists and the like
        raise TypeError(f"{name} must be a real number or an array of real numbers: {e}") from None
    if array.dtype.kind not in "iuf":
        raise TypeError(
            f"{name} must be a real number or an array of real numbers, not {array.dtype} "
            f"({type(value).__name__})"
        )
    return array


def _finite_array(name, value):
    array = _real_array(name, value)
    bad = ~np.isfinite(array)
    if np.any(bad):
        at = np.flatnonzero(bad)[0]
        where = "" if array.ndim == 0 else f" at index {tuple(int(i) for i in np.unravel_index(at, array.shape))}"
        raise ValueError(f"{name} must be finite, not {array.reshape(-1)[at]}{where}")
    return array


def _broadcast(named):
    """The arrays of `named` (name -> value) broadcast together: (shape, rows), rows one
    contiguous float64 row per name of prod(shape) values."""
    arrays = [_finite_array(name, value) for name, value in named.items()]
    try:
        shape = np.broadcast_shapes(*(a.shape for a in arrays))
    except ValueError:
        shapes = ", ".join(f"{name} {a.shape}" for name, a in zip(named, arrays))
        raise ValueError(f"the arguments do not broadcast together: {shapes}") from None
    rows = np.empty((len(arrays), int(np.prod(shape, dtype=np.int64))))
    for row, array in zip(rows, arrays):
        row.reshape(shape)[...] = array
    return shape, rows


def _shaped(row, shape):
    """A result row in the broadcast shape; a NumPy scalar for scalar arguments."""
    return row.reshape(shape)[()] if shape == () else row.reshape(shape)


def _evaluate(module, config, bt, n, dp, mode_sign, bulk_modulus, module_path, stacklevel, table=None):
    module = _module_name(module)
    configuration = _configuration(module, config)
    if mode_sign is None:
        mode_sign = _core.own_mode_sign(configuration)
    shape, inputs = _broadcast(
        {"bt": bt, "n": n, "dp": dp, "mode_sign": mode_sign, "bulk_modulus": bulk_modulus}
    )
    table = None if table is None else _file_name("table", table)  # the bytes of its name
    outputs, texts, error = _core.unit_points(module, configuration, inputs, _module_path(module_path),
                                              table)
    _warn(texts, None, stacklevel + 1)
    if error is not None:
        index, failed_module, method, text = error
        point = None if index < 0 else tuple(int(i) for i in np.unravel_index(index, shape))
        raise ModelError(text, failed_module, method, point)
    return configuration, shape, outputs


class UnitResult(dict):
    """The outputs of travon.unit: a dict from output name to array, with the outputs' units.

    The names and units are those of a unit run's signals.csv, map.csv and `travon unit`
    ("theoretical_flow", "flow_a", "shaft_torque", ... in l/min and N·m). units: name -> unit.
    The names these outputs had before ("Qt", "Mt", "QA", "QB", "M") still read, with a
    DeprecationWarning.
    """

    def __init__(self, values, units, former):
        super().__init__(values)
        self.units = units
        self._former = former

    def __missing__(self, name):
        current = self._former.get(name)
        if current is None:
            raise KeyError(f"no output {name!r}; the outputs are: {', '.join(self)}")
        warnings.warn(f"travon.unit's output {name!r} is now named {current!r}", DeprecationWarning,
                      stacklevel=2)
        return self[current]


def unit(module, bt, n, dp, mode_sign=None, bulk_modulus=1.5e9, config=None, *, table=None,
         module_path=None):
    """The ten outputs of a unit module at operating points, as a dict of arrays.

    module: "Kesmar" (the motor), "Lundor" (the pump), "Pirsel" (the charge pump), or another
        module of the same port layout found on the module path.
    bt: displacement setting (%); n: speed (rpm); dp: pressure difference, port A minus port B
        (bar); mode_sign: operating-mode sign; bulk_modulus: the oil's (Pa). Each a number or an
        array; they are broadcast together (NumPy rules), so a grid of a million points is one call.
    mode_sign, config: by default what the transmission hands the unit: +1 and 'asPUMP' for a pump,
        -1 and 'asMOTOR' for the motor Kesmar. config: 'asPUMP', 'asMOTOR' or a number (one value
        for the whole call: it is a block parameter, not an input).
    table: a table data file (the format `travon fit` writes) for that module: the unit computes
        with its coefficient table instead of its own (its third block parameter). A file that
        cannot be read, or a table of another unit, raises ValueError naming the file.
    module_path: folders searched for the module first (a module is loaded once per process;
        later calls use the one loaded first).

    Returns a travon.UnitResult, a dict {"Qs", "Ms", "Ps", "Vi", "QL", "theoretical_flow",
    "theoretical_torque", "flow_a", "flow_b", "shaft_torque"} (the names of a unit run's
    signals.csv and of `travon unit`) of float64 arrays of the broadcast shape (NumPy scalars for
    scalar arguments), with .units (name -> unit). The module's warnings become warnings of
    category travon.ModelWarning (once per call where the module issues them once per run;
    travon.MissingDataWarning for missing table data). An error of the module raises
    travon.ModelError with the module's text and the index of the point; bad arguments (NaN or
    infinite inputs among them) raise TypeError or ValueError; a module that cannot be loaded
    raises ValueError. Ctrl-C ends the call within a fraction of a second (KeyboardInterrupt).
    """
    _, shape, outputs = _evaluate(module, config, bt, n, dp, mode_sign, bulk_modulus, module_path, 2,
                                  table)
    described = _core.unit_outputs()
    return UnitResult({name: _shaped(row, shape) for (name, _, _), row in zip(described, outputs)},
                      {name: unit for name, unit, _ in described},
                      {former: name for name, _, former in described if former != name})


def efficiency(module, bt, n, dp, config=None, bulk_modulus=1.5e9, *, table=None, module_path=None):
    """Volumetric, hydromechanical and total efficiency of a unit in its own mode, as `travon map`
    computes them, as a dict {"eta_v", "eta_hm", "eta_total"} of arrays.

    The unit is evaluated with the mode sign the transmission hands it in its configuration (+1
    asPUMP, -1 asMOTOR); bt, n and dp must be positive (broadcast together as in travon.unit):
      pump:  eta_v = flow_a / theoretical_flow (flow delivered),
             eta_hm = theoretical_torque / -shaft_torque
      motor: eta_v = theoretical_flow / -flow_a (flow taken in),
             eta_hm = shaft_torque / theoretical_torque
      eta_total = eta_v * eta_hm; a zero denominator gives NaN.
    config: 'asPUMP' or 'asMOTOR' (0 or 1); by default what the transmission gives the unit.
    table: a table data file to compute with, as in travon.unit.
    """
    configuration = _configuration(_module_name(module), config)
    if configuration not in (0.0, 1.0):
        raise ValueError(f"config must be 'asPUMP' (0) or 'asMOTOR' (1) for efficiencies, not {config!r}")
    for name, value in (("bt", bt), ("n", n), ("dp", dp)):
        array = _real_array(name, value)
        bad = ~(array > 0)
        if np.any(bad):
            at = np.flatnonzero(bad)[0]
            raise ValueError(
                f"{name} must be positive (the efficiencies are those of the unit in its own mode): "
                f"{array.reshape(-1)[at]} at index {np.unravel_index(at, array.shape)}"
            )
    _, shape, outputs = _evaluate(module, configuration, bt, n, dp, None, bulk_modulus, module_path, 2,
                                  table)
    eta = _core.efficiency(outputs, int(configuration))
    return {name: _shaped(row, shape) for name, row in zip(("eta_v", "eta_hm", "eta_total"), eta)}


def sizes(module, *params, module_path=None):
    """The sizes a module registers for the block parameters `params` (numbers), as `travon sizes`
    asks for them: a dict from the entry's name ("cont_states", "input_width_0", ...) to its value
    (int where whole). Raises ValueError when the module expects another number of parameters."""
    module = _module_name(module)
    values = []
    for i, p in enumerate(params):
        if isinstance(p, bool) or not isinstance(p, numbers.Real) or not np.isfinite(p):
            raise TypeError(f"parameter {i + 1} must be a finite real number, not {p!r}")
        values.append(float(p))
    named = {
        name: int(v) if float(v).is_integer() else v
        for name, v in _core.sizes(module, values, _module_path(module_path))
    }
    if named["params"] != named["params_given"]:
        raise ValueError(_core.parameter_count_message(
            module, named["params"], named["params_given"], f'travon.sizes("{module}"', ", ", ")"))
    return named


def methods():
    """The integration methods by name, as the scenario key solver.method and run(method=...)
    take them."""
    return list(_core.methods())


# The signals Result.plot draws when none are named: those of the overview page.
_DEFAULT_PLOTS = {
    "Travon_sf": ["line_a_pressure", "line_b_pressure", "charge_pressure", "pump_speed",
                  "motor_speed", "pump_torque", "motor_torque"],
    "unit": ["n", "dp", "flow_a", "flow_b", "shaft_torque"],
}


class Result:
    """The results of travon.run: the columns of signals.csv as NumPy arrays.

    r.time (s), r.line_a_pressure or r["line_a_pressure"] (one float64 array per signal, named as
    in signals.csv), r.names (every column, time first), r.units (name -> unit), r.summary (the
    content of summary.json as a dict: status, error, steps, warnings, final row ...).
    """

    def __init__(self, columns, values, summary):
        self.names = [name for name, _ in columns]
        self.units = {name: unit for name, unit in columns}
        self._signals = dict(zip(self.names, values))
        self.summary = summary

    @property
    def time(self):
        return self._signals["time"]

    def __getitem__(self, name):
        try:
            return self._signals[name]
        except KeyError:
            raise KeyError(f"no signal {name!r}; the result has: {', '.join(self.names)}") from None

    def __getattr__(self, name):
        signals = self.__dict__.get("_signals", {})
        if name in signals:
            return signals[name]
        raise AttributeError(f"Result has no signal or attribute {name!r}")

    def __dir__(self):
        return sorted(set(super().__dir__()) | set(self.names))

    def __contains__(self, name):
        return name in self._signals

    def __iter__(self):
        return iter(self.names)

    def __len__(self):
        return len(self.time)

    def __repr__(self):
        s = self.summary
        return (f"<travon.Result {s.get('scenario')}: {s.get('status')}, {len(self)} rows to "
                f"t = {s.get('end_time')} s, {len(self.names) - 1} signals>")

    def to_pandas(self):
        """A pandas DataFrame of the signals with the time (s) as its index; df.attrs["units"]
        maps each column (and "time") to its unit."""
        try:
            import pandas as pd
        except ImportError:
            raise ImportError(
                "Result.to_pandas needs pandas, which is not installed "
                "(Debian: apt-get install python3-pandas)"
            ) from None
        data = {name: self._signals[name] for name in self.names if name != "time"}
        df = pd.DataFrame(data, index=pd.Index(self.time, name="time"))
        df.attrs["units"] = dict(self.units)
        return df

    def plot(self, signals=None):
        """Time plots of the signals (by default those of the overview page), one panel per unit
        (signals of the same unit share a panel). Returns the matplotlib Figure."""
        try:
            import matplotlib.pyplot as plt
        except ImportError:
            raise ImportError(
                "Result.plot needs matplotlib, which is not installed "
                "(Debian: apt-get install python3-matplotlib)"
            ) from None
        if signals is None:
            signals = _DEFAULT_PLOTS.get(self.summary.get("module"), _DEFAULT_PLOTS["unit"])
        elif isinstance(signals, str):
            signals = [signals]
        for name in signals:
            self[name]  # an unknown name raises here, naming the known ones
        panels = {}
        for name in signals:
            panels.setdefault(self.units[name], []).append(name)
        fig, axes = plt.subplots(len(panels), 1, sharex=True, squeeze=False,
                                 figsize=(8, 2.2 * len(panels) + 0.8))
        for ax, (unit, names) in zip(axes[:, 0], panels.items()):
            for name in names:
                ax.plot(self.time, self._signals[name], label=name)
            ax.set_ylabel(f"[{unit}]")
            ax.grid(True, alpha=0.3)
            ax.legend(loc="best", fontsize="small")
        axes[-1, 0].set_xlabel("time [s]")
        fig.suptitle(self.summary.get("scenario", ""))
        fig.tight_layout()
        return fig


def _scenario_source(scenario):
    """(kind, source) for the extension: the built-in scenario, a file, TOML text or a mapping.
    A str that names an existing file is that file; else it is TOML text when it looks like
    some (a key = value, a line break or a [section]); else, as for a path, a missing file."""
    if scenario is None:
        return "default", None
    if isinstance(scenario, Mapping):
        return "dict", scenario
    if isinstance(scenario, (str, os.PathLike)):
        text = isinstance(scenario, str) and (
            "=" in scenario or "\n" in scenario or scenario.lstrip().startswith("[")
        )
        try:
            name = _file_name("scenario", scenario)
        except ValueError:
            if not text:
                raise
            name = None  # no file has that name
        if name is not None and os.path.isfile(name):
            return "file", name
        if text:
            try:
                scenario.encode()
            except UnicodeEncodeError as e:
                raise ValueError(
                    f"scenario text holds a lone surrogate, {e.object[e.start:e.end]!r} at "
                    f"{e.start}, which is no character of text"
                ) from None
            return "text", scenario
        path = os.fspath(scenario)
        raise FileNotFoundError(errno.ENOENT, "no scenario file (TOML text needs a key = value)", path)
    raise TypeError(
        f"scenario must be a path, TOML text or a dict, not {type(scenario).__name__}"
    )


def _progress_line(t, stop_time):
    share = t / stop_time if stop_time > 0 else 1.0
    bar = "#" * int(30 * share)
    sys.stderr.write(f"\r[{bar:<30}] {100 * share:5.1f} %  t = {t:.4g} / {stop_time:.4g} s")
    if t >= stop_time:
        sys.stderr.write("\n")
    sys.stderr.flush()


def run(scenario=None, *, overrides=None, stop_time=None, method=None, rel_tol=None,
        output_dir=None, module_path=None, progress=False):
    """Runs a scenario and returns its signals as a travon.Result.

    scenario: None (the built-in scenario), a path to a TOML file, TOML text, or a dict in the
        scenario schema ({"time": {"stop": 5}, "inputs": {"pump_speed": 1500}} ...); a dict and
        text are checked by the same parser as a file, with the same messages.
    overrides: {"section.key": value} replacing (or adding) keys before the checks, e.g.
        {"inputs.pump_speed": 1800, "inputs.pump_displacement": {"table": [[0, 0], [1, 80]]}}.
    stop_time, method, rel_tol: replace time.stop, solver.method and solver.rel_tol (see
        travon.methods()).
    output_dir: also write the files of `travon run` there (signals.csv, summary.json,
        signals.mat, overview.png, report.html); without it nothing is written. The result is the
        same either way (the values signals.csv holds). The folder is
        locked for the run as by `travon run`: a folder another run holds, or one that cannot be
        written, raises OSError. A MAT file, plot or page that cannot be written fails the run:
        summary.json records it, and ModelError is raised.
    module_path: folders searched first for the modules (a module is loaded once per process;
        later calls use the one loaded first).
    progress: True shows a progress bar on standard error; a function f(t, stop_time) is called
        instead, at most five times a second (less often when it is slow: it takes at most a fifth
        of the run's time) and at the end. The function must not call travon itself (that raises
        RuntimeError).

    Ctrl-C (KeyboardInterrupt), or an exception the progress function raises, ends the run at
    its next step (with output_dir its files are still written, "status": "interrupted") and is
    raised by run(), with the rows up to the stop as its .result. Ctrl-C pressed again within a
    second is the same request. A scenario that cannot be read raises travon.ScenarioError (a
    ValueError) naming the key and the line. The modules' warnings become travon.ModelWarning
    warnings. A run that fails raises travon.ModelError with the error text; its .result keeps
    every row up to the failure. The GIL is released while the run lasts; runs from several
    threads take turns (help(travon)); in a process forked while another thread was inside a
    travon call, travon raises RuntimeError.
    """
    kind, source = _scenario_source(scenario)
    if overrides is not None and not isinstance(overrides, Mapping):
        raise TypeError(f"overrides must be a dict of 'section.key': value, not {type(overrides).__name__}")
    changes = list((overrides or {}).items())
    for key, _ in changes:
        if not isinstance(key, str):
            raise TypeError(f"override keys must be 'section.key' strings, not {key!r}")
    for key, value in (("time.stop", stop_time), ("solver.method", method), ("solver.rel_tol", rel_tol)):
        if value is not None:
            changes.append((key, value))
    out = None if output_dir is None else _file_name("output_dir", output_dir)
    if not callable(progress) and not isinstance(progress, (bool, np.bool_)):
        raise TypeError(
            f"progress must be True, False or a function f(t, stop_time), not {type(progress).__name__}"
        )
    if callable(progress):
        report = progress
    else:
        # With output_dir the bar of travon run; in memory this one.
        report = _progress_line if progress and out is None else None
    reply = _core.run(kind, source, changes, out, _module_path(module_path), report,
                      bool(progress) and not callable(progress) and out is not None)
    summary = json.loads(reply["summary"])
    result = Result(reply["columns"], reply["values"], summary)
    stopped_by = reply["stopped_by"]
    failure = None
    if stopped_by is not None:
        stopped_by.result = result
        failure = stopped_by
    elif summary["status"] != "ok":
        failure = ModelError(summary["error"], summary["module"], result=result)
    try:
        _warn(summary["warnings"], result, 2)
    except ModelWarning:
        if failure is None:
            raise
        raise failure  # a run that did not end well says so first, the warning as its context
    if failure is not None:
        raise failure
    return result


def _sweep_frame(table):
    """sweep.csv as a DataFrame: its columns by name (the units in df.attrs["units"]), as pandas
    reads the file (numbers read back to the bit), the error cells "" where a case has none."""
    try:
        import pandas as pd
    except ImportError:
        raise ImportError(
            "travon.sweep needs pandas, which is not installed (Debian: apt-get install python3-pandas)"
        ) from None
    with open(table, newline="", encoding="utf-8") as f:  # a file name's bytes, which pandas refuses
        text = f.read()
    header = next(csv.reader(io.StringIO(text)))
    names, units = [], {}
    for cell in header:
        name, _, unit = cell.rpartition(" [")
        names.append(name)
        units[name] = unit[:-1]
    frame = pd.read_csv(io.StringIO(text), header=0, names=names, float_precision="round_trip",
                        dtype={"status": str, "error": str})
    frame["error"] = frame["error"].fillna("")
    frame.attrs["units"] = units
    return frame


def sweep(plan, *, jobs=None, output_dir=None, progress=False):
    """Runs the cases of a sweep plan as `travon sweep` does, in `jobs` worker processes, and
    returns sweep.csv's rows as a pandas DataFrame.

    plan: a path to a plan file (TOML, as for travon sweep; its relative paths are taken from its
        folder), or a dict in the same schema ({"base": "scenarios/test_bench.toml", "axes":
        {"inputs.motor_displacement": [70, 100]}, "metrics": {"mean": ["motor_speed"]}}), whose
        relative paths are taken from the current folder. Either is checked whole before any
        case runs; a plan that cannot be used raises travon.PlanError (a ValueError) naming the
        line and the key (a dict's lines are those of its TOML form).
    jobs: worker processes (default: the cores this process may use).
    output_dir: the sweep's folder, as travon sweep's -o (default results/<plan's file name
        without .toml>; a dict plan needs one). It gets what travon sweep writes (sweep.csv,
        sweep.json, sweep.png, sweep.html, cases/), and a sweep run again into it resumes: the
        cases recorded as ok with the same plan are not run again. A folder another sweep or run
        holds raises OSError, as does a sweep.html that cannot be written (the sweep's other
        files stand).
    progress: True shows the sweep's progress bar on standard error; a function f(done, total)
        (cases ended so far and cases to run, ints) is called instead, at most five times a
        second (less often when it is slow) and at the end.

    The frame has one row per case of the plan that has finished, by case, and the columns of
    sweep.csv in its order, named without their units ("case", one per axis as its key,
    "status", "error", "end_time", "wall_time", "steps", "mean_motor_speed", ...), with
    df.attrs["units"] mapping each name to its unit. Values are as pandas reads sweep.csv
    (float_precision="round_trip": every number to the bit); "status" is "ok", "error",
    "timeout" or "crashed", and a failed case keeps its "error" (""
    for the others) with empty (NaN) metrics: failed cases raise nothing. Ctrl-C
    (KeyboardInterrupt), or an exception the progress function raises, stops the workers, keeps
    the finished cases (sweep.json says "interrupted") and is raised by sweep() with the frame of
    those cases as its .result; calling sweep() again runs the others. The sweep holds the
    simulator as a run does: calls of travon from other threads wait for it.
    """
    if isinstance(plan, Mapping):
        kind, source = "dict", plan
        if output_dir is None:
            raise TypeError("a sweep plan given as a dict needs output_dir (the sweep's folder)")
    elif isinstance(plan, (str, bytes, os.PathLike)):
        source = _file_name("plan", plan)
        if not os.path.isfile(source):
            raise FileNotFoundError(errno.ENOENT, "no sweep plan file", os.fspath(plan))
        kind = "file"
        if output_dir is None:
            output_dir = os.path.join(b"results", os.path.splitext(os.path.basename(source))[0])
    else:
        raise TypeError(f"plan must be a path to a plan file or a dict, not {type(plan).__name__}")
    out = _file_name("output_dir", output_dir)
    if jobs is None:
        jobs = len(os.sched_getaffinity(0))
    if isinstance(jobs, bool) or not isinstance(jobs, numbers.Integral):
        raise TypeError(f"jobs must be a whole number of worker processes, not {type(jobs).__name__}")
    if not 1 <= jobs <= 100_000:
        raise ValueError(f"jobs must be at least 1 (worker processes), not {jobs}")
    if not callable(progress) and not isinstance(progress, (bool, np.bool_)):
        raise TypeError(
            f"progress must be True, False or a function f(done, total), not {type(progress).__name__}"
        )
    report = progress if callable(progress) else None
    reply = _core.sweep(kind, source, out, int(jobs), _module_path(None), report,
                        bool(progress) and not callable(progress))
    frame = _sweep_frame(os.path.join(out, b"sweep.csv"))
    stopped_by = reply["stopped_by"]
    if stopped_by is not None:
        stopped_by.result = frame
        raise stopped_by
    if reply["page_error"] is not None:
        raise OSError(reply["page_error"])
    return frame
