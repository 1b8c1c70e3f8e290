// A machine as JSON, as summary.json and `travon machine --json` give it.
#pragma once

#include <nlohmann/json.hpp>

#include "travon/machine.h"

namespace travon::scenario {

// {"file": the machine file or null, "units": [{part, module, table, table_origin, displacement
// (cm³/rev at full setting), displacement_origin, speed, pressure, setting (the table's fitted
// ranges, [min, max])}, ...], "lines": {"a": {length, bore, volume}, "b": ...} (m, mm, L),
// "values": [{key, value, unit, origin}, ...] (describeMachine: numbers as numbers, the
// characteristics as [bar, l/min] rows)}.
nlohmann::ordered_json machineJson(const Machine& machine);

}  // namespace travon::scenario
