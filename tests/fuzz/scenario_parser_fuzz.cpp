// Scenario text, as a user might write it: every input must end in a Scenario or a ScenarioError.
// CSV series are looked up in a folder that holds one, series.csv with the columns time and speed.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_files.h"
#include "travon/scenario.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const travon::fuzz::FuzzFolder& folder = travon::fuzz::folderWithSeries();
  try {
    travon::scenario::parseScenario(std::string_view(reinterpret_cast<const char*>(data), size),
                                    "fuzz.toml", folder.path());
  } catch (const travon::scenario::ScenarioError&) {
  }
  return 0;
}
