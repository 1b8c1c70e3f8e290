"""travon.unit, travon.efficiency, travon.sizes and travon.methods against the application."""

import csv
import warnings

import numpy as np
import pytest

import travon
from conftest import travon_cli, travon_json

NAMES = ["Qs", "Ms", "Ps", "Vi", "QL", "theoretical_flow", "theoretical_torque", "flow_a", "flow_b",
         "shaft_torque"]


# (module, keyword arguments of travon.unit, arguments of `travon unit` for the same points):
# default and explicit mode sign and configuration, all four quadrants, small settings.
POINTS = [
    ("Kesmar", dict(), "--mode -1"),
    ("Kesmar", dict(mode_sign=1.0, bulk_modulus=1.2e9), "--mode 1 --bulk 1.2e9"),
    ("Lundor", dict(), "--mode 1"),
    ("Lundor", dict(config="asMOTOR", mode_sign=-1.0), "--config asMOTOR --mode -1"),
    ("Pirsel", dict(), "--mode 1"),
]
BT = np.array([100.0, 35.0, 0.3, 80.0])
N = np.array([3000.0, -1500.0, 800.0, 5.0])
DP = np.array([300.0, 120.0, -250.0, 10.0])


@pytest.mark.parametrize("module,kwargs,cli", POINTS)
def test_arrays_equal_the_command_point_by_point(module, kwargs, cli):
    bt, n, dp = (BT, N, DP) if module != "Kesmar" else (np.abs(BT), N, DP)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", travon.ModelWarning)
        out = travon.unit(module, bt, n, dp, **kwargs)
    assert list(out) == NAMES
    for i in range(len(bt)):
        j = travon_json("unit", module, "--bt", bt[i], "--n", n[i], "--dp", dp[i], *cli.split())
        assert j["names"] == NAMES
        assert [out[name][i] for name in NAMES] == j["outputs"], (module, i)


def test_broadcasts_and_keeps_the_shape():
    n = np.linspace(500, 4000, 3).reshape(3, 1)
    dp = np.array([50.0, 150.0, 250.0, 350.0])
    grid = travon.unit("Lundor", 100, n, dp)
    assert grid["shaft_torque"].shape == (3, 4)
    for i in range(3):
        for k in range(4):
            point = travon.unit("Lundor", 100, float(n[i, 0]), dp[k])
            assert isinstance(point["shaft_torque"], np.float64)
            assert all(grid[name][i, k] == point[name] for name in NAMES)
    assert travon.unit("Lundor", 100, np.array([], dtype=int), 300)["theoretical_flow"].shape == (0,)


def test_outputs_carry_the_names_and_units_of_a_unit_run_and_of_the_command():
    out = travon.unit("Lundor", 100, 1000, 100)
    run = travon.run({"model": {"module": "Lundor"}, "time": {"stop": 0.01}})
    outputs = run.names[6:]
    assert list(out) == outputs
    assert out.units == {name: run.units[name] for name in outputs}
    assert out.units["shaft_torque"] == "N·m" and out.units["Vi"] == "cm³"
    j = travon_json("unit", "Lundor", "--bt", 100, "--n", 1000, "--dp", 100)
    assert j["units"] == [out.units[name] for name in j["names"]]
    # The names these outputs had before still read, with a warning that names the new one.
    with pytest.warns(DeprecationWarning, match="'M' is now named 'shaft_torque'"):
        assert out["M"] == out["shaft_torque"]
    with pytest.raises(KeyError, match="no output 'Nowhere'"):
        out["Nowhere"]


def test_warns_once_per_call_with_model_warning():
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        travon.unit("Pirsel", 100, np.linspace(100, 4000, 1000), 25)
        travon.unit("Kesmar", 100, np.linspace(100, 4000, 1000), 300)
    assert [w.category for w in caught] == [travon.MissingDataWarning]
    assert issubclass(travon.MissingDataWarning, travon.ModelWarning)
    assert str(caught[0].message).startswith("[QL]:Input DATA")
    assert caught[0].message.quantity == "QL" and caught[0].message.result is None
    assert caught[0].filename == __file__
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        warnings.filterwarnings("ignore", category=travon.MissingDataWarning)
        travon.unit("Pirsel", 100, 1000, 25)  # silenced alone
        warnings.simplefilter("error")  # ahead of the one above
        with pytest.raises(travon.MissingDataWarning):
            travon.unit("Pirsel", 100, 1000, 25)


@pytest.mark.parametrize("name", ["bt", "n", "dp", "mode_sign", "bulk_modulus"])
@pytest.mark.parametrize("bad", [np.nan, np.inf, -np.inf])
def test_nan_and_inf_inputs_are_refused_by_name(name, bad):
    args = dict(bt=100.0, n=np.array([1000.0, 2000.0]), dp=100.0, mode_sign=1.0, bulk_modulus=1.5e9)
    args[name] = np.array([[args[name], bad]]) if np.ndim(args[name]) == 0 else np.array([1000.0, bad])
    where = r"\(0, 1\)" if np.ndim(args[name]) == 2 else r"\(1,\)"
    with pytest.raises(ValueError, match=rf"^{name} must be finite, not -?{bad} at index {where}$"):
        travon.unit("Lundor", **args)
    if name not in ("mode_sign", "bulk_modulus"):
        with pytest.raises(ValueError, match=f"^{name} must be"):
            travon.efficiency("Lundor", **{k: v for k, v in args.items() if k != "mode_sign"})
    with pytest.raises(ValueError, match=rf"^{name} must be finite, not -?{bad}$"):
        travon.unit("Lundor", **{**args, name: bad})


def test_model_error_carries_the_module_text_and_the_point():
    text = "in case Unit 'asMOTOR' parameter Bt [%] has to be always POSITIVE !!"
    with pytest.raises(travon.ModelError) as raised:
        travon.unit("Kesmar", np.array([[100.0, 50.0], [-2.0, 20.0]]), 3000, 300)
    assert str(raised.value) == text
    assert (raised.value.module, raised.value.method, raised.value.index) == ("Kesmar", "mdlOutputs", (1, 0))
    assert text in travon_cli("unit", "Kesmar", "--bt", -2, "--n", 3000, "--dp", 300, check=False).stderr
    with pytest.raises(travon.ModelError, match="Unit_configuration"):
        travon.unit("Lundor", 100, 1000, 100, config=3)
    with pytest.raises(travon.ModelError, match="bulk modulus"):
        travon.unit("Lundor", 100, 1000, 100, bulk_modulus=[1e9, 0.0])


@pytest.mark.parametrize(
    "call,error,message",
    [
        (lambda: travon.unit(3, 100, 1000, 100), TypeError, "module must be"),
        (lambda: travon.unit("Lundor", "full", 1000, 100), TypeError, "bt must be a real number"),
        (lambda: travon.unit("Lundor", 100, 1000j, 100), TypeError, "n must be a real number"),
        (lambda: travon.unit("Lundor", 100, [1, [2, 3]], 100), TypeError, "n must be a real number"),
        (lambda: travon.unit("Lundor", [1, 2], [1, 2, 3], 100), ValueError, r"bt \(2,\), n \(3,\)"),
        (lambda: travon.unit("Lundor", 100, 1000, 100, config="pump"), ValueError, "asPUMP"),
        (lambda: travon.unit("Lundor", 100, 1000, 100, config=[0, 1]), TypeError, "config must be"),
        (lambda: travon.unit("Nowhere", 100, 1000, 100), ValueError, "Nowhere not found"),
        (lambda: travon.unit("Travon_sf", 100, 1000, 100), travon.ModelError, "expects 0 parameters"),
        (lambda: travon.efficiency("Lundor", 100, [1000, 0], 100), ValueError, r"n must be positive.*\(1,\)"),
        (lambda: travon.efficiency("Lundor", 100, 1000, 100, config=2), ValueError, "asMOTOR"),
        (lambda: travon.sizes("Kesmar", 0.002), ValueError,
         r"^Kesmar expects 2 parameters, 1 given: sample_time \(sample time of the unit, s\) and "
         r"configuration \(.*\); for example: travon\.sizes\(\"Kesmar\", 0\.002, 1\)$"),
        (lambda: travon.sizes("Travon_sf", 1, 2), ValueError,
         r"^Travon_sf expects 0 parameters, 2 given \(it takes none\); for example: travon\.sizes\(\"Travon_sf\"\)$"),
        (lambda: travon.sizes("Kesmar", 0.002, "1"), TypeError, "parameter 2"),
    ],
)
def test_bad_arguments(call, error, message):
    with pytest.raises(error, match=message):
        call()


@pytest.mark.parametrize("module,config", [("Kesmar", None), ("Lundor", None), ("Pirsel", "asPUMP")])
def test_efficiency_equals_the_map(module, config, tmp_path):
    args = ["map", module, "--n", "500:3500:1000", "--dp", "40:400:120", "--bt", "70", "-o", tmp_path]
    if config:
        args += ["--config", config]
    travon_cli(*args)
    with open(tmp_path / "map.csv") as f:
        rows = list(csv.DictReader(line for line in f if not line.startswith("#")))
    n = np.array([float(r["n [rpm]"]) for r in rows])
    dp = np.array([float(r["dp [bar]"]) for r in rows])
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", travon.ModelWarning)
        eta = travon.efficiency(module, 70, n, dp, config=config)
    for name in ("eta_v", "eta_hm", "eta_total"):
        np.testing.assert_array_equal(eta[name], [float(r[f"{name} [-]"]) for r in rows], name)


def test_sizes_and_methods_equal_the_command():
    assert travon.sizes("Kesmar", 0.002, 1) == travon_json("sizes", "Kesmar", 0.002, 1)["named"]
    assert travon.sizes("Travon_sf")["cont_states"] == 12
    help_text = travon_cli("run", "--help").stdout
    assert travon.methods()[3] == "esdirk"
    assert all(m in help_text for m in travon.methods())


def test_a_table_file_is_the_command_lines_table(tmp_path):
    """travon.unit(table=...) computes with the file's table, as `travon unit --table` does."""
    import os
    import re
    from pathlib import Path

    tables = Path(os.environ["TRAVON_TABLE_FILES_DIR"])
    own = tmp_path / "kesmar.toml"
    own.write_bytes((tables / "kesmar.toml").read_bytes())
    # Another table for the same unit: its first coefficient set's output factor doubled.
    text = own.read_text()
    factor = re.search(r"^factor = (\S+)", text, re.M)
    changed = tmp_path / "kesmar_changed.toml"
    changed.write_text(text[: factor.start(1)] + repr(2 * float(factor.group(1))) + text[factor.end(1):])
    bt, n, dp = np.array([100.0, 60.0]), np.array([1500.0, 3000.0]), np.array([200.0, 350.0])
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", travon.ModelWarning)
        builtin = travon.unit("Kesmar", bt, n, dp)
        same = travon.unit("Kesmar", bt, n, dp, table=own)
        other = travon.unit("Kesmar", bt, n, dp, table=str(changed))
        eta = travon.efficiency("Kesmar", bt, n, dp, table=changed)
    for name in NAMES:
        np.testing.assert_array_equal(same[name], builtin[name], name)
    for i in range(len(bt)):
        j = travon_json("unit", "Kesmar", "--bt", bt[i], "--n", n[i], "--dp", dp[i], "--table", changed)
        assert [other[name][i] for name in NAMES] == j["outputs"], i
    assert any(not np.array_equal(other[name], builtin[name]) for name in NAMES)
    assert not np.array_equal(eta["eta_total"], travon.efficiency("Kesmar", bt, n, dp)["eta_total"])
    with pytest.raises(ValueError, match=r"missing\.toml"):
        travon.unit("Kesmar", 100, 1500, 200, table=tmp_path / "missing.toml")
    with pytest.raises(ValueError, match="Lundor"):
        travon.unit("Kesmar", 100, 1500, 200, table=tables / "lundor.toml")
    with pytest.raises(TypeError, match="table must be a path"):
        travon.unit("Kesmar", 100, 1500, 200, table=3)
