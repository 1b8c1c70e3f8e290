// What the signals of a results table mean, for the MAT file's `description` field and the report
// page: signalDescription, declared with the library's public functions in travon/report.h.
#pragma once

#include "travon/report.h"
