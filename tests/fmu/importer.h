// A small FMI 2.0 and 3.0 co-simulation importer for the tests: unpacks an FMU, loads its library
// from the folder of its FMI version's platform and looks up that version's functions, and
// gathers what the FMU logs.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "travon/fmi2.h"
#include "travon/fmi3.h"

namespace travon::fmu::test {

// One message of the FMU's logger; the status by the standard's numbering (the same in both
// versions: OK 0, Warning 1, Discard 2, Error 3, Fatal 4).
struct LogEntry {
  int status;
  std::string category;
  std::string text;
};

class Importer {
 public:
  // Unpacks `fmu` into `folder` and loads binaries/<platform>/<modelIdentifier>.so from there,
  // the platform folder of the model description's fmiVersion (2: linux64, 3: x86_64-linux).
  Importer(const std::filesystem::path& fmu, const std::filesystem::path& folder,
           const std::string& modelIdentifier);

  int fmiVersion() const { return version_; }
  ~Importer();
  Importer(const Importer&) = delete;
  Importer& operator=(const Importer&) = delete;

  const std::filesystem::path& folder() const { return folder_; }
  std::string resourceUri() const;
  // The text of a file of the FMU (modelDescription.xml, resources/...).
  std::string file(const std::string& name) const;
  // The guid attribute (FMI 2.0) or instantiation token (3.0) and each variable's value reference
  // by name, read from modelDescription.xml.
  std::string guid() const;
  std::map<std::string, fmi2ValueReference> valueReferences() const;
  // The resource location as the version gives it: a file URI (2.0) or a path (3.0), of the
  // unpacked resources/ folder.
  std::string resourceLocation() const;

  // The callbacks with this importer's logger, which records into log (FMI 2.0; for FMI 3.0 the
  // logger is logMessage3, with this importer as the instance environment).
  fmi2CallbackFunctions callbacks();
  static void logMessage3(fmi3InstanceEnvironment environment, fmi3Status status,
                          fmi3String category, fmi3String message);
  std::vector<LogEntry> log;

  // The functions of the FMU's version; the other version's stay null.
#define TRAVON_FMI_MEMBER(name, result, parameters) name##TYPE name = nullptr;
  TRAVON_FMI2_FUNCTIONS(TRAVON_FMI_MEMBER)
  TRAVON_FMI3_FUNCTIONS(TRAVON_FMI_MEMBER)
#undef TRAVON_FMI_MEMBER

 private:
  std::filesystem::path folder_;
  int version_ = 0;
  void* library_ = nullptr;
};

// One co-simulation instance of the FMU through the functions of its FMI version, for the tests
// that run both versions alike. Every call answers the status by the standard's numbering.
class CoSimulationInstance {
 public:
  // Instantiates with the importer's logger, logging on; instance() is null when refused.
  explicit CoSimulationInstance(Importer& fmu, const char* name = "held");
  ~CoSimulationInstance();  // frees the instance
  CoSimulationInstance(const CoSimulationInstance&) = delete;
  CoSimulationInstance& operator=(const CoSimulationInstance&) = delete;

  void* instance() const { return instance_; }
  // The experiment (tolerance and stop time, start 0) and the initialisation mode entered.
  int enterInitialisation(double relTol, double stopTime);
  int exitInitialisation();
  int set(fmi2ValueReference vr, double value);
  int get(fmi2ValueReference vr, double& value);
  int doStep(double t, double h);
  int terminate();
  int reset();
  int getState(void** state);
  int setState(void* state);
  int freeState(void** state);

 private:
  Importer& fmu_;
  fmi2CallbackFunctions callbacks_{};
  void* instance_ = nullptr;
};

// What an event update answered.
struct EventAnswer {
  bool statesChanged = false;
  bool terminate = false;
  bool nextEventTimeDefined = false;
  double nextEventTime = 0.0;
  bool moreUpdates = false;
};

// One model-exchange instance of the FMU through the functions of its FMI version.
class ModelExchangeInstance {
 public:
  explicit ModelExchangeInstance(Importer& fmu, const char* name = "exchange");
  ~ModelExchangeInstance();
  ModelExchangeInstance(const ModelExchangeInstance&) = delete;
  ModelExchangeInstance& operator=(const ModelExchangeInstance&) = delete;

  void* instance() const { return instance_; }
  // The sizes the model description declares: the derivatives and the event indicators.
  std::size_t numStates() const { return states_; }
  std::size_t numIndicators() const { return indicators_; }

  int enterInitialisation(double relTol, double stopTime);
  int exitInitialisation();  // into event mode
  int update(EventAnswer& answer);
  int enterContinuousTimeMode();
  int enterEventMode();
  int setTime(double t);
  int setStates(const std::vector<double>& x);
  int getStates(std::vector<double>& x);
  int getDerivatives(std::vector<double>& dx);
  int getIndicators(std::vector<double>& g);
  int completedIntegratorStep();
  int set(fmi2ValueReference vr, double value);
  int get(fmi2ValueReference vr, double& value);
  int terminate();

 private:
  Importer& fmu_;
  fmi2CallbackFunctions callbacks_{};
  void* instance_ = nullptr;
  std::size_t states_ = 0, indicators_ = 0;
};

}  // namespace travon::fmu::test
