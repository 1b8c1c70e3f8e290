#!/usr/bin/env bash
# install_test.sh CMAKE BUILD_DIR SOURCE_DIR [--octave OCTAVE] [--python PYTHON]
#                 [--lsan-suppressions FILE]
#
# Installs the build into a scratch prefix, moves the prefix to another folder, and from there runs
# travon run (with its report files, so the commands library is loaded) and a sweep keeping its
# cases' files, an Octave travon_run and travon_unit, and a Python travon.run, travon.unit and
# travon.sweep. The build and source trees are out of reach
# meanwhile: an empty folder is mounted over each, in a mount namespace of this test's own, so the
# other tests that run at the same time still see them. Exits 77 (skipped) where this user may not
# make a mount namespace.
set -euo pipefail

cmake=$1 build=$2 source=$3
shift 3
octave="" python="" suppressions=""
while (($#)); do
  case $1 in
    --octave) octave=$2; shift 2 ;;
    --python) python=$2; shift 2 ;;
    --lsan-suppressions) suppressions=$2; shift 2 ;;
    *) echo "install_test.sh: unknown argument $1" >&2; exit 2 ;;
  esac
done

if ! unshare --user --map-root-user --mount true 2>/dev/null; then
  echo "install_test.sh: no mount namespace for this user, so the build tree cannot be hidden"
  exit 77
fi

# Outside both trees: the build's own scratch folder (TMPDIR) is hidden with it.
scratch=$(mktemp -d /tmp/travon-install.XXXXXX)
trap 'rm -rf "$scratch"' EXIT
"$cmake" --install "$build" --prefix "$scratch/first" >"$scratch/install.log"
mv "$scratch/first" "$scratch/prefix"
mkdir "$scratch/empty" "$scratch/work"
# A copy: the source tree that holds the file is hidden while the programs run.
if [ -n "$suppressions" ]; then
  cp "$suppressions" "$scratch/lsan_suppressions.txt"
  export LSAN_OPTIONS="suppressions=$scratch/lsan_suppressions.txt"
fi

export scratch build source octave python
unset TRAVON_MODULE_PATH PYTHONPATH LD_LIBRARY_PATH
unshare --user --map-root-user --mount bash ${TRAVON_TEST_TRACE:+-x} -c '
set -euo pipefail
mount --bind "$scratch/empty" "$build"
mount --bind "$scratch/empty" "$source"
if [ -e "$build/CMakeCache.txt" ] || [ -e "$source/CMakeLists.txt" ]; then
  echo "the build or source tree is still in reach"
  exit 1
fi
prefix=$scratch/prefix
cd "$scratch/work"

"$prefix/bin/travon" run "$prefix/share/travon/scenarios/test_bench.toml" --stop-time 0.5 \
  -o run --quiet
for file in signals.csv signals.mat overview.png report.html; do
  [ -s "run/$file" ] || { echo "travon run wrote no $file"; exit 1; }
done
grep -q "\"status\": \"ok\"" run/summary.json || { cat run/summary.json; exit 1; }

# A sweep: its case workers from lib/travon, the report files of kept cases through the commands
# library beside them.
printf "base = \"%s\"\n[axes]\n\"time.stop\" = [0.3, 0.5]\n[output]\nkeep = \"all\"\n" \
  "$prefix/share/travon/scenarios/test_bench.toml" > plan.toml
"$prefix/bin/travon" sweep plan.toml -o sweep -j 2 --quiet
for c in 0 1; do
  for file in signals.csv signals.mat overview.png report.html; do
    [ -s "sweep/cases/$c/$file" ] || { echo "travon sweep kept no $file of case $c"; exit 1; }
  done
done

if [ -n "$octave" ]; then
  "$octave" --no-gui --no-window-system -q --norc --no-history --eval "
    addpath(\"$prefix/share/travon/octave\");
    r = travon_run(\"$prefix/share/travon/scenarios/pump_unit.toml\", \"time.stop\", 0.5);
    assert(r.summary.status, \"ok\");
    y = travon_unit(\"Kesmar\", 100, 1000, 100);
    assert(y.shaft_torque > 0);"
fi

if [ -n "$python" ]; then
  site=$(echo "$prefix"/lib/python3*/dist-packages)
  PYTHONPATH=$site "$python" - "$prefix" <<"PYTHON"
import sys, warnings
import travon
prefix = sys.argv[1]
assert travon.__file__.startswith(prefix), travon.__file__
warnings.simplefilter("ignore", travon.ModelWarning)
assert travon.run(stop_time=0.5).summary["status"] == "ok"
assert travon.unit("Kesmar", 100, [1000, 2000], 300)["shaft_torque"].shape == (2,)
# A sweep in the case workers of the package, the files of its kept case through the commands
# library of the package.
base = prefix + "/share/travon/scenarios/test_bench.toml"
frame = travon.sweep({"base": base, "axes": {"time.stop": [0.3]}, "output": {"keep": "all"}},
                     jobs=1, output_dir="python_sweep")
assert list(frame["status"]) == ["ok"], frame
import os
assert all(os.path.getsize("python_sweep/cases/0/" + f) > 0 for f in ("signals.mat", "report.html"))
with open("/proc/self/maps") as maps:
    loaded = {line.split()[-1] for line in maps if line.rstrip().endswith(".so")}
for name in ("libtravon_mex.so", "Travon_sf.so", "Kesmar.so"):
    files = [path for path in loaded if path.endswith("/" + name)]
    assert files and all(path.startswith(prefix) for path in files), (name, files)
PYTHON
fi
'
