// Overall efficiency of a transmission run, row by row from the pump and motor shaft powers.
#pragma once

#include "results_table.h"
#include "series.h"

namespace travon::report {

// Output over input power in the direction the power flows: motor over pump power while driving,
// pump over motor power while braking; NaN while one side is idle or both take power in, and
// wherever the pump's power is below 5 % of its peak (near zero power the ratio of two small
// numbers says nothing). The table must have `pump_power` and `motor_power`; the peak is found by
// a pass over the table, which is left at its first row.
RowValue overallEfficiency(ResultsTable& table);

}  // namespace travon::report
