#!/usr/bin/env bash
# What a module file exports and imports: the entry mexFunction by its plain name and no other
# symbol; with --no-stand-in, no link to the stand-in library either (a module for another
# runtime takes its MEX services from the process that loads it).
# usage: exports_test.sh [--no-stand-in] MODULE_FILE...
set -uo pipefail
no_stand_in=0
if [ "${1:-}" = "--no-stand-in" ]; then
  no_stand_in=1
  shift
fi
failures=0
for file in "$@"; do
  exports="$(nm -D --defined-only "$file" | awk '{print $2, $3}')"
  if [ "$exports" != "T mexFunction" ]; then
    echo "FAIL: $file exports:"
    echo "$exports"
    failures=$((failures + 1))
  fi
  if [ "$no_stand_in" -eq 1 ] && readelf -d "$file" | grep -q 'NEEDED.*libtravon_mex'; then
    echo "FAIL: $file links the stand-in library"
    failures=$((failures + 1))
  fi
done
[ "$failures" -eq 0 ] && echo "exports of $# module files as expected"
exit $((failures > 0))
