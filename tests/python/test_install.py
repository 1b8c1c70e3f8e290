"""`cmake --install` gives a package that works without the build tree's modules."""

import os
import subprocess
import sys
import sysconfig

import pytest

BUILD_DIR = os.environ.get("TRAVON_BUILD_DIR")
CMAKE = os.environ.get("TRAVON_CMAKE", "cmake")

CHECK = r"""
import os, sys, warnings
import travon
warnings.simplefilter("ignore", travon.ModelWarning)
prefix = sys.argv[1]
assert travon.__file__.startswith(prefix), travon.__file__
assert travon.unit("Kesmar", 100, [1000, 2000], 300)["Vi"].shape == (2,)
assert travon.run(stop_time=0.5).summary["status"] == "ok"
with open("/proc/self/maps") as f:
    loaded = {line.split()[-1] for line in f if line.rstrip().endswith(".so")}
for name in ("libtravon_mex.so", "Travon_sf.so", "Kesmar.so", "Lundor.so", "Pirsel.so"):
    files = [path for path in loaded if os.path.basename(path) == name]
    assert files and all(path.startswith(prefix) for path in files), (name, files)
"""


@pytest.mark.skipif(BUILD_DIR is None, reason="needs TRAVON_BUILD_DIR (set by ctest)")
def test_installed_package_runs_from_its_own_folder(tmp_path):
    prefix = tmp_path / "prefix"
    subprocess.run([CMAKE, "--install", BUILD_DIR, "--prefix", prefix], check=True,
                   capture_output=True)
    version = sysconfig.get_config_var("py_version_short")
    site = prefix / "lib" / f"python{version}" / "dist-packages"
    assert sorted(os.listdir(site / "travon" / "modules")) == [
        "Kesmar.so", "Lundor.so", "Pirsel.so", "Travon_sf.so"]
    env = {k: v for k, v in os.environ.items() if k not in ("PYTHONPATH", "TRAVON_MODULE_PATH")}
    env["PYTHONPATH"] = str(site)
    subprocess.run([sys.executable, "-c", CHECK, str(prefix)], check=True, env=env, cwd=tmp_path)
