#include "importer.h"

#include <dlfcn.h>
#include <minizip/unzip.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace travon::fmu::test {
namespace {

void unpack(const std::filesystem::path& fmu, const std::filesystem::path& folder) {
  unzFile zip = unzOpen64(fmu.c_str());
  if (zip == nullptr) throw std::runtime_error("cannot open " + fmu.string());
  int status = unzGoToFirstFile(zip);
  while (status == UNZ_OK) {
    char name[1024];
    unz_file_info64 info{};
    unzGetCurrentFileInfo64(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0);
    const std::filesystem::path target = folder / name;
    std::filesystem::create_directories(target.parent_path());
    std::string data(info.uncompressed_size, '\0');
    if (unzOpenCurrentFile(zip) != UNZ_OK ||
        unzReadCurrentFile(zip, data.data(), static_cast<unsigned>(data.size())) !=
            static_cast<int>(data.size()) ||
        unzCloseCurrentFile(zip) != UNZ_OK) {
      unzClose(zip);
      throw std::runtime_error(std::string("cannot unpack ") + name);
    }
    std::ofstream(target, std::ios::binary) << data;
    status = unzGoToNextFile(zip);
  }
  unzClose(zip);
}

void logger(fmi2ComponentEnvironment environment, fmi2String, fmi2Status status,
            fmi2String category, fmi2String format, ...) {
  va_list args;
  va_start(args, format);
  char text[4096];
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  static_cast<Importer*>(environment)->log.push_back({static_cast<int>(status), category, text});
}

// The value of the attribute `name` of the first element at or after `from` that has it.
std::string attribute(const std::string& xml, const std::string& name, std::size_t from = 0) {
  const std::string key = " " + name + "=\"";
  const std::size_t start = xml.find(key, from);
  if (start == std::string::npos) return "";
  const std::size_t value = start + key.size();
  return xml.substr(value, xml.find('"', value) - value);
}

}  // namespace

Importer::Importer(const std::filesystem::path& fmu, const std::filesystem::path& folder,
                   const std::string& modelIdentifier)
    : folder_(folder) {
  unpack(fmu, folder);
  const std::string fmiVersion = attribute(file("modelDescription.xml"), "fmiVersion");
  version_ = fmiVersion.starts_with("3.") ? 3 : fmiVersion == "2.0" ? 2 : 0;
  if (version_ == 0) throw std::runtime_error("unknown fmiVersion " + fmiVersion);
  const auto library = folder / "binaries" / (version_ == 2 ? "linux64" : "x86_64-linux") /
                       (modelIdentifier + ".so");
  library_ = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library_ == nullptr) throw std::runtime_error(std::string("dlopen: ") + dlerror());
#define TRAVON_FMI_LOOKUP(name, result, parameters)                                   \
  name = reinterpret_cast<name##TYPE>(dlsym(library_, #name));                        \
  if (name == nullptr) throw std::runtime_error("the FMU does not export " #name);
  if (version_ == 2) {
    TRAVON_FMI2_FUNCTIONS(TRAVON_FMI_LOOKUP)
  } else {
    TRAVON_FMI3_FUNCTIONS(TRAVON_FMI_LOOKUP)
  }
#undef TRAVON_FMI_LOOKUP
}

// The library stays loaded: the host services it links keep process-wide state.
Importer::~Importer() = default;

std::string Importer::resourceUri() const {
  return "file://" + std::filesystem::absolute(folder_ / "resources").string();
}

std::string Importer::file(const std::string& name) const {
  std::ifstream in(folder_ / name, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}


std::string Importer::guid() const {
  return attribute(file("modelDescription.xml"), version_ == 2 ? "guid" : "instantiationToken");
}

std::map<std::string, fmi2ValueReference> Importer::valueReferences() const {
  std::map<std::string, fmi2ValueReference> result;
  const std::string xml = file("modelDescription.xml");
  const std::string element = version_ == 2 ? "<ScalarVariable " : "<Float64 ";
  for (std::size_t at = xml.find(element); at != std::string::npos; at = xml.find(element, at + 1)) {
    result[attribute(xml, "name", at)] =
        static_cast<fmi2ValueReference>(std::stoul(attribute(xml, "valueReference", at)));
  }
  return result;
}

std::string Importer::resourceLocation() const {
  if (version_ == 2) return resourceUri();
  return std::filesystem::absolute(folder_ / "resources").string() + "/";
}

fmi2CallbackFunctions Importer::callbacks() {
  return {logger, nullptr, nullptr, nullptr, this};
}

void Importer::logMessage3(fmi3InstanceEnvironment environment, fmi3Status status,
                           fmi3String category, fmi3String message) {
  static_cast<Importer*>(environment)->log.push_back({static_cast<int>(status), category, message});
}

CoSimulationInstance::CoSimulationInstance(Importer& fmu, const char* name) : fmu_(fmu) {
  const std::string guid = fmu.guid();
  const std::string resources = fmu.resourceLocation();
  if (fmu.fmiVersion() == 2) {
    callbacks_ = fmu.callbacks();
    instance_ = fmu.fmi2Instantiate(name, fmi2CoSimulation, guid.c_str(), resources.c_str(),
                                    &callbacks_, fmi2False, fmi2True);
  } else {
    instance_ = fmu.fmi3InstantiateCoSimulation(name, guid.c_str(), resources.c_str(), false, true,
                                                false, false, nullptr, 0, &fmu,
                                                Importer::logMessage3, nullptr);
  }
}

CoSimulationInstance::~CoSimulationInstance() {
  if (instance_ == nullptr) return;
  if (fmu_.fmiVersion() == 2) {
    fmu_.fmi2FreeInstance(instance_);
  } else {
    fmu_.fmi3FreeInstance(instance_);
  }
}

int CoSimulationInstance::enterInitialisation(double relTol, double stopTime) {
  if (fmu_.fmiVersion() == 3)
    return fmu_.fmi3EnterInitializationMode(instance_, true, relTol, 0.0, true, stopTime);
  const int status = fmu_.fmi2SetupExperiment(instance_, fmi2True, relTol, 0.0, fmi2True, stopTime);
  return status != fmi2OK ? status : fmu_.fmi2EnterInitializationMode(instance_);
}

int CoSimulationInstance::exitInitialisation() {
  if (fmu_.fmiVersion() == 2) return fmu_.fmi2ExitInitializationMode(instance_);
  return fmu_.fmi3ExitInitializationMode(instance_);
}

int CoSimulationInstance::set(fmi2ValueReference vr, double value) {
  if (fmu_.fmiVersion() == 2) return fmu_.fmi2SetReal(instance_, &vr, 1, &value);
  return fmu_.fmi3SetFloat64(instance_, &vr, 1, &value, 1);
}

int CoSimulationInstance::get(fmi2ValueReference vr, double& value) {
  if (fmu_.fmiVersion() == 2) return fmu_.fmi2GetReal(instance_, &vr, 1, &value);
  return fmu_.fmi3GetFloat64(instance_, &vr, 1, &value, 1);
}

int CoSimulationInstance::doStep(double t, double h) {
  if (fmu_.fmiVersion() == 2) return fmu_.fmi2DoStep(instance_, t, h, fmi2True);
  bool event = true, terminate = true, early = true;
  double last = -1.0;
  const int status = fmu_.fmi3DoStep(instance_, t, h, true, &event, &terminate, &early, &last);
  // The FMU has no events and never returns early: a successful step reaches its end.
  if (status == fmi3OK && (event || terminate || early || std::fabs(last - (t + h)) > 1e-9)) return fmi3Error;
  return status;
}

int CoSimulationInstance::terminate() {
  if (fmu_.fmiVersion() == 2) return fmu_.fmi2Terminate(instance_);
  return fmu_.fmi3Terminate(instance_);
}

int CoSimulationInstance::reset() {
  if (fmu_.fmiVersion() == 2) return fmu_.fmi2Reset(instance_);
  return fmu_.fmi3Reset(instance_);
}

int CoSimulationInstance::getState(void** state) {
  if (fmu_.fmiVersion() == 2) return fmu_.fmi2GetFMUstate(instance_, state);
  return fmu_.fmi3GetFMUState(instance_, state);
}

int CoSimulationInstance::setState(void* state) {
  if (fmu_.fmiVersion() == 2) return fmu_.fmi2SetFMUstate(instance_, state);
  return fmu_.fmi3SetFMUState(instance_, state);
}

int CoSimulationInstance::freeState(void** state) {
  if (fmu_.fmiVersion() == 2) return fmu_.fmi2FreeFMUstate(instance_, state);
  return fmu_.fmi3FreeFMUState(instance_, state);
}

namespace {
std::size_t occurrences(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}
}  // namespace

ModelExchangeInstance::ModelExchangeInstance(Importer& fmu, const char* name) : fmu_(fmu) {
  const std::string xml = fmu.file("modelDescription.xml");
  states_ = occurrences(xml, " derivative=\"");
  const std::string guid = fmu.guid();
  const std::string resources = fmu.resourceLocation();
  if (fmu.fmiVersion() == 2) {
    const std::string count = attribute(xml, "numberOfEventIndicators");
    indicators_ = count.empty() ? 0 : std::stoul(count);
    callbacks_ = fmu.callbacks();
    instance_ = fmu.fmi2Instantiate(name, fmi2ModelExchange, guid.c_str(), resources.c_str(),
                                    &callbacks_, fmi2False, fmi2True);
  } else {
    indicators_ = occurrences(xml, "<EventIndicator ");
    instance_ = fmu.fmi3InstantiateModelExchange(name, guid.c_str(), resources.c_str(), false, true,
                                                 &fmu, Importer::logMessage3);
  }
}

ModelExchangeInstance::~ModelExchangeInstance() {
  if (instance_ == nullptr) return;
  if (fmu_.fmiVersion() == 2) {
    fmu_.fmi2FreeInstance(instance_);
  } else {
    fmu_.fmi3FreeInstance(instance_);
  }
}

int ModelExchangeInstance::enterInitialisation(double relTol, double stopTime) {
  if (fmu_.fmiVersion() == 3)
    return fmu_.fmi3EnterInitializationMode(instance_, true, relTol, 0.0, true, stopTime);
  const int status = fmu_.fmi2SetupExperiment(instance_, fmi2True, relTol, 0.0, fmi2True, stopTime);
  return status != fmi2OK ? status : fmu_.fmi2EnterInitializationMode(instance_);
}

int ModelExchangeInstance::exitInitialisation() {
  if (fmu_.fmiVersion() == 2) return fmu_.fmi2ExitInitializationMode(instance_);
  return fmu_.fmi3ExitInitializationMode(instance_);
}

int ModelExchangeInstance::update(EventAnswer& answer) {
  if (fmu_.fmiVersion() == 2) {
    fmi2EventInfo info{};
    const int status = fmu_.fmi2NewDiscreteStates(instance_, &info);
    answer = {info.valuesOfContinuousStatesChanged != fmi2False, info.terminateSimulation != fmi2False,
              info.nextEventTimeDefined != fmi2False, info.nextEventTime,
              info.newDiscreteStatesNeeded != fmi2False};
    return status;
  }
  bool more = false, terminate = false, nominals = false, values = false, defined = false;
  double next = 0.0;
  const int status = fmu_.fmi3UpdateDiscreteStates(instance_, &more, &terminate, &nominals, &values,
                                                   &defined, &next);
  answer = {values, terminate, defined, next, more};
  return status;
}

int ModelExchangeInstance::enterContinuousTimeMode() {
  if (fmu_.fmiVersion() == 2) return fmu_.fmi2EnterContinuousTimeMode(instance_);
  return fmu_.fmi3EnterContinuousTimeMode(instance_);
}

int ModelExchangeInstance::enterEventMode() {
  if (fmu_.fmiVersion() == 2) return fmu_.fmi2EnterEventMode(instance_);
  return fmu_.fmi3EnterEventMode(instance_);
}

int ModelExchangeInstance::setTime(double t) {
  if (fmu_.fmiVersion() == 2) return fmu_.fmi2SetTime(instance_, t);
  return fmu_.fmi3SetTime(instance_, t);
}

int ModelExchangeInstance::setStates(const std::vector<double>& x) {
  if (fmu_.fmiVersion() == 2) return fmu_.fmi2SetContinuousStates(instance_, x.data(), x.size());
  return fmu_.fmi3SetContinuousStates(instance_, x.data(), x.size());
}

int ModelExchangeInstance::getStates(std::vector<double>& x) {
  x.resize(states_);
  if (fmu_.fmiVersion() == 2) return fmu_.fmi2GetContinuousStates(instance_, x.data(), x.size());
  return fmu_.fmi3GetContinuousStates(instance_, x.data(), x.size());
}

int ModelExchangeInstance::getDerivatives(std::vector<double>& dx) {
  dx.resize(states_);
  if (fmu_.fmiVersion() == 2) return fmu_.fmi2GetDerivatives(instance_, dx.data(), dx.size());
  return fmu_.fmi3GetContinuousStateDerivatives(instance_, dx.data(), dx.size());
}

int ModelExchangeInstance::getIndicators(std::vector<double>& g) {
  g.resize(indicators_);
  if (fmu_.fmiVersion() == 2) return fmu_.fmi2GetEventIndicators(instance_, g.data(), g.size());
  return fmu_.fmi3GetEventIndicators(instance_, g.data(), g.size());
}

int ModelExchangeInstance::completedIntegratorStep() {
  if (fmu_.fmiVersion() == 2) {
    fmi2Boolean event = fmi2True, terminate = fmi2True;
    const int status = fmu_.fmi2CompletedIntegratorStep(instance_, fmi2True, &event, &terminate);
    return status == fmi2OK && (event != fmi2False || terminate != fmi2False) ? fmi2Error : status;
  }
  bool event = true, terminate = true;
  const int status = fmu_.fmi3CompletedIntegratorStep(instance_, true, &event, &terminate);
  return status == fmi3OK && (event || terminate) ? fmi3Error : status;
}

int ModelExchangeInstance::set(fmi2ValueReference vr, double value) {
  if (fmu_.fmiVersion() == 2) return fmu_.fmi2SetReal(instance_, &vr, 1, &value);
  return fmu_.fmi3SetFloat64(instance_, &vr, 1, &value, 1);
}

int ModelExchangeInstance::get(fmi2ValueReference vr, double& value) {
  if (fmu_.fmiVersion() == 2) return fmu_.fmi2GetReal(instance_, &vr, 1, &value);
  return fmu_.fmi3GetFloat64(instance_, &vr, 1, &value, 1);
}

int ModelExchangeInstance::terminate() {
  if (fmu_.fmiVersion() == 2) return fmu_.fmi2Terminate(instance_);
  return fmu_.fmi3Terminate(instance_);
}

}  // namespace travon::fmu::test
