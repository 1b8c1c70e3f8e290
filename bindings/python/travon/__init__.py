"""Travon from Python: scenarios run into NumPy arrays, unit modules evaluated over grids.

    import travon
    r = travon.run()                                  # the built-in scenario, nothing written
    r.time, r.line_a_pressure, r.units["line_a_pressure"], r.summary["steps"]
    out = travon.unit("Kesmar", bt=100, n=np.linspace(200, 5000, 1000), dp=300)
    out["M"]                                          # shaft torque at the 1000 speeds

The simulator runs one host call at a time per process: its modules keep module-wide state
(coefficient caches, once-per-run warnings). Each call releases the GIL while it simulates, so other
Python threads go on; calls from several threads wait for each other. For runs side by side on
several cores, use processes (concurrent.futures.ProcessPoolExecutor).
"""

from __future__ import annotations

import numbers
import os
import warnings

import numpy as np

from . import _core

__version__: str = _core.__version__

__all__ = [
    "ModelError",
    "ModelWarning",
    "efficiency",
    "methods",
    "sizes",
    "unit",
    "__version__",
]


class ModelWarning(UserWarning):
    """A warning issued by a module (for instance a unit's missing coefficient data)."""


class ModelError(Exception):
    """An error reported by a module; str(error) is the module's own text.

    Attributes: text (the module's text), module, method (the block method that reported it),
    index (for travon.unit: the index of the operating point, a tuple into the broadcast shape;
    None when the error came while the block was set up or ended).
    """

    def __init__(self, text, module=None, method=None, index=None):
        super().__init__(text)
        self.text = text
        self.module = module
        self.method = method
        self.index = index


# Installed by `cmake --install`: the modules beside the package.
_PACKAGED_MODULES = os.path.join(os.path.dirname(__file__), "modules")


def _module_path(module_path):
    """The folders the loader searches first: those given, then TRAVON_MODULE_PATH, then the
    modules installed with the package (the loader ends with the build's module folder)."""
    if module_path is None:
        folders = []
    elif isinstance(module_path, (str, os.PathLike)):
        folders = [os.fspath(module_path)]
    else:
        folders = [os.fspath(folder) for folder in module_path]
    folders += [f for f in os.environ.get("TRAVON_MODULE_PATH", "").split(":") if f]
    if os.path.isdir(_PACKAGED_MODULES):
        folders.append(_PACKAGED_MODULES)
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


def _broadcast(named):
    """The arrays of `named` (name -> value) broadcast together: (shape, rows), rows one
    contiguous float64 row per name of prod(shape) values."""
    arrays = [_real_array(name, value) for name, value in named.items()]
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


def _evaluate(module, config, bt, n, dp, mode_sign, bulk_modulus, module_path, stacklevel):
    module = _module_name(module)
    configuration = _configuration(module, config)
    if mode_sign is None:
        mode_sign = _core.own_mode_sign(configuration)
    shape, inputs = _broadcast(
        {"bt": bt, "n": n, "dp": dp, "mode_sign": mode_sign, "bulk_modulus": bulk_modulus}
    )
    outputs, texts, error = _core.unit_points(module, configuration, inputs, _module_path(module_path))
    for text in texts:
        warnings.warn(text, ModelWarning, stacklevel=stacklevel + 1)
    if error is not None:
        index, failed_module, method, text = error
        point = None if index < 0 else tuple(int(i) for i in np.unravel_index(index, shape))
        raise ModelError(text, failed_module, method, point)
    return configuration, shape, outputs


def unit(module, bt, n, dp, mode_sign=None, bulk_modulus=1.5e9, config=None, *, module_path=None):
    """The ten outputs of a unit module at operating points, as a dict of arrays.

    module: "Kesmar" (the motor), "Lundor" (the pump), "Pirsel" (the charge pump), or another
        module of the same port layout found on the module path.
    bt: displacement setting (%); n: speed (rpm); dp: pressure difference, port A minus port B
        (bar); mode_sign: operating-mode sign; bulk_modulus: the oil's (Pa). Each a number or an
        array; they are broadcast together (NumPy rules), so a grid of a million points is one call.
    mode_sign, config: by default what the transmission hands the unit: +1 and 'asPUMP' for a pump,
        -1 and 'asMOTOR' for the motor Kesmar. config: 'asPUMP', 'asMOTOR' or a number (one value
        for the whole call: it is a block parameter, not an input).
    module_path: folders searched for the module first.

    Returns {"Qs", "Ms", "Ps", "Vi", "QL", "Qt", "Mt", "QA", "QB", "M"} (the names of
    `travon unit`), each a float64 array of the broadcast shape (NumPy scalars for scalar
    arguments). The module's warnings become warnings of category travon.ModelWarning (once per
    call where the module issues them once per run). An error of the module raises
    travon.ModelError with the module's text and the index of the point; bad arguments raise
    TypeError or ValueError; a module that cannot be loaded raises ValueError.
    """
    _, shape, outputs = _evaluate(module, config, bt, n, dp, mode_sign, bulk_modulus, module_path, 2)
    return {name: _shaped(row, shape) for name, row in zip(_core.unit_output_names(), outputs)}


def efficiency(module, bt, n, dp, config=None, bulk_modulus=1.5e9, *, module_path=None):
    """Volumetric, hydromechanical and total efficiency of a unit in its own mode, as `travon map`
    computes them, as a dict {"eta_v", "eta_hm", "eta_total"} of arrays.

    The unit is evaluated with the mode sign the transmission hands it in its configuration (+1
    asPUMP, -1 asMOTOR); bt, n and dp must be positive (broadcast together as in travon.unit):
      pump:  eta_v = QA / Qt (flow delivered),  eta_hm = Mt / -M
      motor: eta_v = Qt / -QA (flow taken in),  eta_hm = M / Mt
      eta_total = eta_v * eta_hm; a zero denominator gives NaN.
    config: 'asPUMP' or 'asMOTOR' (0 or 1); by default what the transmission gives the unit.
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
    _, shape, outputs = _evaluate(module, configuration, bt, n, dp, None, bulk_modulus, module_path, 2)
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
        raise ValueError(f"{module} expects {named['params']} parameters, {named['params_given']} given")
    return named


def methods():
    """The integration methods by name, as the scenario key solver.method and run(method=...)
    take them."""
    return list(_core.methods())
