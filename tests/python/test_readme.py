"""The README's recipes, read from README.md as it stands and run as a user runs them: those in
Python in a folder whose results/default/ holds a run of `travon run`, each checked against
signals.csv for every signal (a recipe shows one signal; the others are read with the same
lines); the shell recipe of the sweep's shards; the units' displacements the README gives."""

import csv
import os
import re
import shutil

import numpy as np
import pytest

from conftest import APP, SOURCE_DIR, travon_cli


def readme_blocks():
    """{section title: [code block text, ...]} of README.md's indented code blocks."""
    with open(os.path.join(SOURCE_DIR, "README.md"), encoding="utf-8") as f:
        lines = f.read().split("\n")
    sections, title, block, previous = {}, None, None, ""
    for line in lines + [""]:
        if block is not None and (line.startswith("    ") or not line.strip()):
            block.append(line[4:])
            continue
        if block is not None:
            sections.setdefault(title, []).append("\n".join(block).rstrip() + "\n")
            block = None
        if line.startswith("## "):
            title = line[3:].strip()
        if line.startswith("    ") and not previous.strip():
            block = [line[4:]]
        previous = line
    return sections


def python_recipes(section):
    """The section's code blocks that are Python (they start with an import), split where a
    block holds several recipes (a blank line, then an import)."""
    recipes = []
    for block in readme_blocks()[section]:
        if re.match(r"(import|from) \w", block):
            recipes += [r.strip() + "\n" for r in re.split(r"\n\s*\n(?=(?:import|from) )", block)]
    return recipes


@pytest.fixture(scope="module")
def results(tmp_path_factory):
    """Two folders, each with results/default/ of the built-in scenario: MAT version 5 and 7.3;
    and the signals of signals.csv (names, units, values read to the exact double)."""
    folders = {}
    for version in ("5", "7.3"):
        folder = tmp_path_factory.mktemp(f"mat{version}")
        travon_cli("run", "--quiet", "--no-plot", "--no-report", "--mat-version", version,
                   "-o", folder / "results" / "default")
        folders[version] = folder
    with open(folders["5"] / "results" / "default" / "signals.csv") as f:
        rows = list(csv.reader(f))
    names = [cell.split(" [")[0] for cell in rows[0]]
    units = [cell.split(" [")[1][:-1] for cell in rows[0]]
    values = np.array([[float(cell) for cell in row] for row in rows[1:]])
    return folders, names, units, values


def run_recipe(code, folder, monkeypatch):
    monkeypatch.chdir(folder)
    namespace = {}
    exec(compile(code, "README.md", "exec"), namespace)
    return namespace


def for_each_signal(code, names, example="line_a_pressure"):
    """The recipe once per signal, the example signal's name replaced by each."""
    assert example in code, code
    return {name: code.replace(example, name) for name in names}


def test_the_loading_recipes_give_every_signal_and_unit_exactly(results, monkeypatch):
    folders, names, units, values = results
    recipes = python_recipes("Loading results")
    kinds = [re.match(r"(?:import|from) (\w+)", r).group(1) for r in recipes]
    assert kinds == ["scipy", "h5py", "pandas"]
    loadmat, h5py, pandas = recipes

    travon = run_recipe(loadmat, folders["5"], monkeypatch)["travon"]
    for k, (name, unit) in enumerate(zip(names, units)):
        assert travon["units"][name] == unit, name
        np.testing.assert_array_equal(travon[name], values[:, k], name)

    for k, (name, code) in enumerate(for_each_signal(h5py, names[1:]).items(), start=1):
        done = run_recipe(code, folders["7.3"], monkeypatch)
        assert done["unit"] == units[k], name
        np.testing.assert_array_equal(done["pa"], values[:, k], name)
        np.testing.assert_array_equal(done["t"], values[:, 0], name)

    df = run_recipe(pandas, folders["5"], monkeypatch)["df"]
    assert list(df.columns) == names
    assert np.array_equal(df.to_numpy(), values), "values that read_csv changed: %d" % (
        np.count_nonzero(df.to_numpy() != values))


def test_the_walk_through_runs_as_it_stands(tmp_path, monkeypatch):
    import matplotlib
    matplotlib.use("Agg")
    recipes = python_recipes("Python: `import travon`")
    assert len(recipes) == 1 and "travon.run(" in recipes[0]
    shutil.copytree(os.path.join(SOURCE_DIR, "scenarios"), tmp_path / "scenarios")
    import warnings
    import travon
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", travon.MissingDataWarning)
        done = run_recipe(recipes[0], tmp_path, monkeypatch)
    assert done["r"].summary["status"] == "ok"
    assert os.path.isfile(tmp_path / "results" / "tb" / "signals.csv")
    assert list(done["df"]["status"]) == ["ok"] * 6
    assert os.path.isfile(tmp_path / "results" / "disp" / "sweep.csv")


# The units' displacements as the README gives them: (module, setting, the README's words, the
# lowest and highest Vi over the grid of `travon map`, and Vi at 1500 rpm and 200 bar or None).
DISPLACEMENTS = [
    ("Kesmar", 100, "111.5-113.0 cm³/rev for the motor Kesmar at 100 % (112.6 at 1500 rpm and 200 bar)",
     (111.5, 113.0), 112.6),
    ("Kesmar", 60, "64.3-66.1 cm³/rev at 60 % (65.6)", (64.3, 66.1), 65.6),
    ("Lundor", 100, "81.6-82.0 cm³/rev for the pump Lundor at 100 %", (81.6, 82.0), None),
    ("Pirsel", 100, "15.8-17.6 cm³/rev for the charge pump Pirsel at 100 %", (15.8, 17.6), None),
]


@pytest.mark.parametrize("module,bt,words,extent,point", DISPLACEMENTS)
def test_the_units_displacements_are_those_of_the_modules(module, bt, words, extent, point, tmp_path):
    with open(os.path.join(SOURCE_DIR, "README.md"), encoding="utf-8") as f:
        assert " ".join(words.split()) in " ".join(f.read().split())
    travon_cli("map", module, "--bt", bt, "-o", tmp_path)
    with open(tmp_path / "map.csv") as f:
        rows = list(csv.DictReader(line for line in f if not line.startswith("#")))
    column = next(name for name in rows[0] if name.startswith("Vi "))
    vi = [float(row[column]) for row in rows]
    assert (round(min(vi), 1), round(max(vi), 1)) == extent
    if point is not None:
        out = travon_cli("unit", module, "--bt", bt, "--n", 1500, "--dp", 200).stdout
        assert round(float(re.search(r"\bVi\s.*?(-?[\d.]+) cm", out).group(1)), 1) == point


def test_the_shards_recipe_runs_as_it_stands(tmp_path):
    """The sweep's shards under GNU parallel, then merged: the same cases as the sweep in one."""
    import subprocess

    recipe = [b for b in readme_blocks()["Commands"] if b.startswith("parallel --will-cite")]
    assert len(recipe) == 1
    (tmp_path / "plan.toml").write_text(
        'timeout = 60\n[axes]\n"inputs.pump_speed" = [1000, 1500]\n"time.stop" = [0.2, 0.3, 0.4]\n'
        '[metrics]\nwindow = 0.1\nmean = ["line_a_pressure"]\n')
    env = {**os.environ, "PATH": os.path.dirname(os.path.abspath(APP)) + os.pathsep + os.environ["PATH"]}
    done = subprocess.run(["bash", "-euo", "pipefail", "-c", recipe[0]], cwd=tmp_path, env=env,
                          capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    with open(tmp_path / "results" / "plan" / "merged" / "sweep.csv") as f:
        rows = list(csv.DictReader(f))
    assert sorted(int(r["case [-]"]) for r in rows) == list(range(6))
    assert {r["status [-]"] for r in rows} == {"ok"}
