// travon fmu: a scenario's transmission written as an FMI 2.0 or 3.0 co-simulation FMU, a zip
// holding modelDescription.xml, the FMU's library with the host services it links in
// binaries/<platform>/, and under resources/ the scenario, the FMU's facts and the four modules.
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

enum class FmiVersion { Two, Three };
// The interfaces an FMU offers.
enum class FmuKind { CoSimulation, ModelExchange, Both };

// The folder of binaries/ that holds the FMU's libraries: "linux64" (FMI 2.0), "x86_64-linux"
// (FMI 3.0).
std::string_view platformFolder(FmiVersion version);

// modelDescription.xml of the scenario's FMU with that GUID (instantiation token).
std::string modelDescription(const Scenario& scenario, std::string_view guid,
                             FmiVersion version = FmiVersion::Two,
                             FmuKind kind = FmuKind::CoSimulation);

// Writes the FMU to `output` (under a temporary name, renamed into place when whole). The
// scenario's text is what the FMU parses when it is instantiated, with its relative file names
// taken from `scenarioFolder` (the folder of the scenario file; empty for the built-in scenario).
// Every file the scenario reads (Scenario::inputFiles: the machine file, the unit table files, the
// CSV series) goes into the FMU too, at the same place relative to the scenario (packedFiles).
// Throws std::invalid_argument for a scenario the FMU cannot take (checkExportable, a file named by
// an absolute path) and std::runtime_error for a file that cannot be read or written.
void writeFmu(const Scenario& scenario, std::string_view scenarioText,
              const std::filesystem::path& scenarioFolder, const std::filesystem::path& output,
              FmiVersion version = FmiVersion::Two, FmuKind kind = FmuKind::CoSimulation);

}  // namespace travon::fmu
