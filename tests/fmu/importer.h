// A small FMI 2.0 co-simulation importer for the tests: unpacks an FMU, loads its library and
// looks up the standard's functions, and gathers what the FMU logs.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "travon/fmi2.h"

namespace travon::fmu::test {

// One message of the FMU's logger.
struct LogEntry {
  fmi2Status status;
  std::string category;
  std::string text;
};

class Importer {
 public:
  // Unpacks `fmu` into `folder` and loads binaries/linux64/<modelIdentifier>.so from there.
  Importer(const std::filesystem::path& fmu, const std::filesystem::path& folder,
           const std::string& modelIdentifier);
  ~Importer();
  Importer(const Importer&) = delete;
  Importer& operator=(const Importer&) = delete;

  const std::filesystem::path& folder() const { return folder_; }
  std::string resourceUri() const;
  // The text of a file of the FMU (modelDescription.xml, resources/...).
  std::string file(const std::string& name) const;
  // The guid attribute and each variable's value reference by name, read from modelDescription.xml.
  std::string guid() const;
  std::map<std::string, fmi2ValueReference> valueReferences() const;

  // The callbacks with this importer's logger, which records into log.
  fmi2CallbackFunctions callbacks();
  std::vector<LogEntry> log;

#define TRAVON_FMI2_MEMBER(name, result, parameters) name##TYPE name = nullptr;
  TRAVON_FMI2_FUNCTIONS(TRAVON_FMI2_MEMBER)
#undef TRAVON_FMI2_MEMBER

 private:
  std::filesystem::path folder_;
  void* library_ = nullptr;
};

}  // namespace travon::fmu::test
