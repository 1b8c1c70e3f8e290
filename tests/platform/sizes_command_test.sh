#!/usr/bin/env bash
# travon sizes from the outside: output, exit codes and messages, as a table of cases.
# usage: sizes_command_test.sh TRAVON_BINARY PROBE_MODULE_DIR
set -uo pipefail
travon="$1"
modules="$2"
failures=0

# expect EXIT-CODE PATTERN ARGS... : run `travon sizes ARGS`, compare the exit code, grep the output
expect() {
  local code="$1" pattern="$2"
  shift 2
  local out
  out="$("$travon" sizes "$@" --module-path "$modules" 2>&1)"
  local got=$?
  if [ "$got" -ne "$code" ] || ! grep -qE -- "$pattern" <<<"$out"; then
    echo "FAIL: travon sizes $* -> exit $got (want $code), output:"
    echo "$out"
    failures=$((failures + 1))
  fi
}

expect 0 '"module":"Probe","sizes":\[2,0,2,1,1,3,1,1,' Probe 0 --json
expect 0 '"named":\{"cont_states":2,.*"nonsampled_zcs":1,"options":256,"dwork":2,' Probe 0 --json
expect 0 '^  input_width_0 +3$' Probe -1
expect 1 'Probe expects 1 parameters, 0 given' Probe
expect 1 'Probe expects 1 parameters, 2 given' Probe 0 0
expect 1 'Probe: Probe: registration refused' Probe 1
expect 1 'Probe: Probe: registration failed' Probe 2
expect 1 'module NoSuch not found: .*'"$modules" NoSuch
expect 1 'invalid module name "\.\./Probe"' ../Probe
expect 1 'invalid module name "/tmp/Probe"' /tmp/Probe
expect 1 'parameter "x1" is not a finite number' Probe x1
expect 1 'parameter "nan" is not a finite number' Probe nan
expect 1 'does not export mexFunction' NoEntry
# The shipped modules name their parameters and show a command that works.
expect 1 'Kesmar expects 2 parameters, 0 given: sample_time \(sample time of the unit, s\) and configuration \(Unit_configuration: 0 asPUMP, 1 asMOTOR\); for example: travon sizes Kesmar 0\.002 1$' Kesmar
expect 1 'Travon_sf expects 0 parameters, 2 given \(it takes none\); for example: travon sizes Travon_sf$' Travon_sf 1 2
# One parameter is the transmission's machine vector, which a single number is not.
expect 1 'Travon_sf: machine parameter: 1 values, fewer than the 51 scalar slots$' Travon_sf 1
expect 0 '^  params +2$' Kesmar 0.002 1

exit $((failures > 0))
