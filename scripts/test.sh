#!/usr/bin/env bash
# Builds Travon and runs every test with ctest, warnings treated as errors.
#   scripts/test.sh             build/ (Release), with the Octave MEX files and their tests
#   scripts/test.sh --sanitize  build-asan/ with AddressSanitizer and UndefinedBehaviorSanitizer
#   scripts/test.sh --fuzz      build-fuzz/ with clang: each fuzz target of tests/fuzz/ runs for
#                               TRAVON_FUZZ_SECONDS (default 25) as a ctest entry
# TRAVON_JOBS sets the parallelism of the build and of ctest (default 4); TRAVON_BUILD_DIR replaces
# build/ (the sanitizer and fuzz builds then go to TRAVON_BUILD_DIR-asan and -fuzz).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
jobs="${TRAVON_JOBS:-4}"
build="${TRAVON_BUILD_DIR:-$root/build}"
options=(-DTRAVON_WERROR=ON)

case "${1:-}" in
  "") options+=(-DTRAVON_MEX_RUNTIME=octave) ;;  # the modules also as Octave MEX files, tested in Octave
  --sanitize)
    build="$build-asan"
    # Octave's own process is not instrumented: the Octave build and its tests stay out.
    options+=(-DTRAVON_SANITIZE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTRAVON_MEX_RUNTIME=stand-in)
    # intercept_tls_get_addr=0: the sanitizer runtime of GCC 12 and clang 14 sometimes takes a
    # dynamic TLS block of a dlopen'ed library (fontconfig, under PLplot) for an old glibc's
    # header, and the leak checker's tracer then dies with "Tracer caught signal 11" at exit.
    export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:intercept_tls_get_addr=0}"
    export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
    ;;
  --fuzz)
    "$root/scripts/setup.sh"
    build="$build-fuzz"
    CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DTRAVON_FUZZ=ON -DTRAVON_BENCHMARKS=OFF \
      -DTRAVON_PYTHON=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DTRAVON_FUZZ_SECONDS="${TRAVON_FUZZ_SECONDS:-25}"
    cmake --build "$build" -j "$jobs" --target fuzz_targets
    exec ctest --test-dir "$build" --output-on-failure -j "$jobs" -L fuzz
    ;;
  *)
    echo "usage: scripts/test.sh [--sanitize | --fuzz]" >&2
    exit 2
    ;;
esac

"$root/scripts/setup.sh"
cmake -S "$root" -B "$build" "${options[@]}"
cmake --build "$build" -j "$jobs"
# Each build tree gets its own scratch folder, so two checkouts testing at once cannot meet in /tmp.
export TMPDIR="$build/tmp"
mkdir -p "$TMPDIR"
ctest --test-dir "$build" --output-on-failure -j "$jobs"
