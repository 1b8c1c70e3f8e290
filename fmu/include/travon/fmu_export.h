// travon fmu: a scenario's transmission written as an FMI 2.0 co-simulation FMU, a zip holding
// modelDescription.xml, the FMU's library with the host services it links in binaries/linux64/,
// and under resources/ the scenario, the FMU's facts and the four modules.
//
// May call: the FMU's variables (travon/fmu_model.h), the catalogue and the signals' meanings
// (travon/report.h) for the variables' descriptions, the loader (which module files a run
// would load) and minizip.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "travon/scenario.h"

namespace travon::fmu {

using scenario::Scenario;

// modelDescription.xml of the scenario's FMU with that GUID.
std::string modelDescription(const Scenario& scenario, std::string_view guid);

// Writes the FMU to `output` (under a temporary name, renamed into place when whole). The
// scenario's text is what the FMU parses when it is instantiated. Throws std::invalid_argument for
// a scenario the FMU cannot take (checkExportable) and std::runtime_error for a file that cannot be
// read or written.
void writeFmu(const Scenario& scenario, std::string_view scenarioText,
              const std::filesystem::path& output);

}  // namespace travon::fmu
