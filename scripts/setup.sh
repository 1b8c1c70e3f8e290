#!/usr/bin/env bash
# Installs the Debian packages Travon needs, then the report page's chart library from the npm
# registry (npm ci in report/web). Does nothing when they are all present.
set -euo pipefail

packages=(
  build-essential cmake pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  libsundials-dev libtomlplusplus-dev libcli11-dev libmatio-dev libhdf5-dev libeigen3-dev
  nlohmann-json3-dev libplplot-dev plplot-driver-cairo libcairo2-dev libpango1.0-dev zlib1g-dev libpng-dev
  pybind11-dev python3-dev python3-numpy python3-pytest python3-pandas python3-matplotlib
  python3-scipy python3-h5py  # the tests of the README's recipes for reading signals.mat
  nodejs chromium
  parallel slurm-wlm munge  # sweep shards: GNU parallel, and the single-node Slurm of the tests
  clang libfuzzer-14-dev libclang-rt-14-dev  # the fuzz targets
  octave liboctave-dev valgrind  # the modules as Octave MEX files and their tests; valgrind
  libminizip-dev libxml2-utils  # travon fmu's archive; xmllint for its model description's test
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# Debian's npm; a nodejs that brings its own npm (and conflicts with Debian's) is fine as it is.
command -v npm >/dev/null || dpkg-query -W -f='${Status}' npm 2>/dev/null | grep -q "install ok installed" ||
  missing+=(npm)

if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}" >&2
  sudo_cmd=()
  if [ "$(id -u)" -ne 0 ]; then
    command -v sudo >/dev/null || { echo "setup: run as root or install sudo to install: ${missing[*]}" >&2; exit 1; }
    sudo_cmd=(sudo)
  fi
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The report page's chart library, at the versions of the lockfile; again when the lockfile changes.
web="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/report/web"
if [ ! -f "$web/node_modules/.package-lock.json" ] ||
   [ "$web/package-lock.json" -nt "$web/node_modules/.package-lock.json" ]; then
  echo "setup: npm ci in report/web" >&2
  (cd "$web" && npm ci --no-audit --no-fund --loglevel=error)
fi
