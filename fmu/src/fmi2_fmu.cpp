// The FMI 2.0 functions of the FMU's library (co-simulation and model exchange), over the version-neutral instance
// (fmu_instance.h).
#include <cstdarg>
#include <memory>
#include <string>

#include "fmu_instance.h"
#include "travon/fmi2.h"

#define TRAVON_FMI2_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using travon::fmu::Instance;
using travon::fmu::Kind;
using travon::fmu::Phase;
using travon::fmu::Status;

fmi2Status guarded(fmi2Component c, auto&& call) {
  return travon::fmu::guarded<fmi2Status>(c, call);
}
fmi2Status unsupported(fmi2Component c, const char* function) {
  return travon::fmu::unsupported<fmi2Status>(c, function);
}

// The instance's logger: the importer's, with the instance's name.
travon::fmu::Logger loggerOf(const fmi2CallbackFunctions& callbacks, std::string name) {
  return [callbacks, name](Status status, const char* category, const std::string& text) {
    callbacks.logger(callbacks.componentEnvironment, name.c_str(), static_cast<fmi2Status>(status),
                     category, "%s", text.c_str());
  };
}

}  // namespace

TRAVON_FMI2_EXPORT const char* fmi2GetTypesPlatform(void) { return "default"; }
TRAVON_FMI2_EXPORT const char* fmi2GetVersion(void) { return "2.0"; }

TRAVON_FMI2_EXPORT fmi2Component fmi2Instantiate(fmi2String instanceName, fmi2Type fmuType,
                                                 fmi2String fmuGUID, fmi2String fmuResourceLocation,
                                                 const fmi2CallbackFunctions* functions,
                                                 fmi2Boolean /*visible*/, fmi2Boolean loggingOn) {
  // Without callbacks there is no logger to tell.
  if (functions == nullptr || functions->logger == nullptr) return nullptr;
  const travon::fmu::Logger logger = loggerOf(*functions, instanceName != nullptr ? instanceName : "");
  const auto refuse = [&](const std::string& text) {
    logger(Status::Error, "logStatusError", text);
    return nullptr;
  };
  if (fmuType != fmi2CoSimulation && fmuType != fmi2ModelExchange)
    return refuse("the FMU type must be fmi2ModelExchange or fmi2CoSimulation");
  if (fmuGUID == nullptr || fmuResourceLocation == nullptr)
    return refuse("the GUID and the resource location must be given");
  const std::string resources = travon::fmu::pathOfUri(fmuResourceLocation);
  if (resources.empty())
    return refuse(std::string("the resource location must be a file URI, found ") + fmuResourceLocation);
  return travon::fmu::createInstance(logger, loggingOn != fmi2False, fmuGUID, resources,
                                     fmuType == fmi2CoSimulation ? Kind::CoSimulation : Kind::ModelExchange);
}

TRAVON_FMI2_EXPORT void fmi2FreeInstance(fmi2Component c) { travon::fmu::freeInstance(c); }

TRAVON_FMI2_EXPORT fmi2Status fmi2SetDebugLogging(fmi2Component c, fmi2Boolean loggingOn,
                                                  size_t /*nCategories*/,
                                                  const fmi2String /*categories*/[]) {
  return guarded(c, [&](Instance& i) {
    i.setLogging(loggingOn != fmi2False);
    return Status::OK;
  });
}

TRAVON_FMI2_EXPORT fmi2Status fmi2SetupExperiment(fmi2Component c, fmi2Boolean toleranceDefined,
                                                  fmi2Real tolerance, fmi2Real startTime,
                                                  fmi2Boolean stopTimeDefined, fmi2Real stopTime) {
  return guarded(c, [&](Instance& i) {
    if (!i.allowed("fmi2SetupExperiment", {Phase::Instantiated})) return Status::Error;
    return i.setupExperiment(toleranceDefined != fmi2False, tolerance, startTime,
                             stopTimeDefined != fmi2False, stopTime);
  });
}

TRAVON_FMI2_EXPORT fmi2Status fmi2EnterInitializationMode(fmi2Component c) {
  return guarded(c, [&](Instance& i) {
    if (!i.allowed("fmi2EnterInitializationMode", {Phase::Instantiated})) return Status::Error;
    return i.enterInitialisation();
  });
}

TRAVON_FMI2_EXPORT fmi2Status fmi2ExitInitializationMode(fmi2Component c) {
  return guarded(c, [&](Instance& i) {
    if (!i.allowed("fmi2ExitInitializationMode", {Phase::Initialisation})) return Status::Error;
    return i.exitInitialisation();
  });
}

TRAVON_FMI2_EXPORT fmi2Status fmi2Terminate(fmi2Component c) {
  return guarded(c, [&](Instance& i) {
    if (!i.allowed("fmi2Terminate", {Phase::Stepping, Phase::Event, Phase::Continuous, Phase::Failed}))
      return Status::Error;
    return i.terminate();
  });
}

TRAVON_FMI2_EXPORT fmi2Status fmi2Reset(fmi2Component c) {
  return guarded(c, [&](Instance& i) {
    i.reset();
    return Status::OK;
  });
}

TRAVON_FMI2_EXPORT fmi2Status fmi2GetReal(fmi2Component c, const fmi2ValueReference vr[],
                                          size_t nvr, fmi2Real value[]) {
  return guarded(c, [&](Instance& i) {
    if (!i.allowed("fmi2GetReal", {Phase::Initialisation, Phase::Stepping, Phase::Event,
                                   Phase::Continuous, Phase::Failed, Phase::Terminated}))
      return Status::Error;
    if (nvr > 0 && (vr == nullptr || value == nullptr)) return i.fail("fmi2GetReal: null array");
    return i.getReal(vr, nvr, value);
  });
}

TRAVON_FMI2_EXPORT fmi2Status fmi2SetReal(fmi2Component c, const fmi2ValueReference vr[],
                                          size_t nvr, const fmi2Real value[]) {
  return guarded(c, [&](Instance& i) {
    if (!i.allowed("fmi2SetReal", {Phase::Instantiated, Phase::Initialisation, Phase::Stepping,
                                   Phase::Event, Phase::Continuous}))
      return Status::Error;
    if (nvr > 0 && (vr == nullptr || value == nullptr)) return i.fail("fmi2SetReal: null array");
    return i.setReal(vr, nvr, value);
  });
}

// The FMU has real variables only.
TRAVON_FMI2_EXPORT fmi2Status fmi2GetInteger(fmi2Component c, const fmi2ValueReference[], size_t nvr,
                                             fmi2Integer[]) {
  return nvr == 0 && c != nullptr ? fmi2OK : unsupported(c, "fmi2GetInteger (no integer variables)");
}
TRAVON_FMI2_EXPORT fmi2Status fmi2GetBoolean(fmi2Component c, const fmi2ValueReference[], size_t nvr,
                                             fmi2Boolean[]) {
  return nvr == 0 && c != nullptr ? fmi2OK : unsupported(c, "fmi2GetBoolean (no boolean variables)");
}
TRAVON_FMI2_EXPORT fmi2Status fmi2GetString(fmi2Component c, const fmi2ValueReference[], size_t nvr,
                                            fmi2String[]) {
  return nvr == 0 && c != nullptr ? fmi2OK : unsupported(c, "fmi2GetString (no string variables)");
}
TRAVON_FMI2_EXPORT fmi2Status fmi2SetInteger(fmi2Component c, const fmi2ValueReference[], size_t nvr,
                                             const fmi2Integer[]) {
  return nvr == 0 && c != nullptr ? fmi2OK : unsupported(c, "fmi2SetInteger (no integer variables)");
}
TRAVON_FMI2_EXPORT fmi2Status fmi2SetBoolean(fmi2Component c, const fmi2ValueReference[], size_t nvr,
                                             const fmi2Boolean[]) {
  return nvr == 0 && c != nullptr ? fmi2OK : unsupported(c, "fmi2SetBoolean (no boolean variables)");
}
TRAVON_FMI2_EXPORT fmi2Status fmi2SetString(fmi2Component c, const fmi2ValueReference[], size_t nvr,
                                            const fmi2String[]) {
  return nvr == 0 && c != nullptr ? fmi2OK : unsupported(c, "fmi2SetString (no string variables)");
}

// An FMU state is an Instance::State the importer holds until it frees it.
TRAVON_FMI2_EXPORT fmi2Status fmi2GetFMUstate(fmi2Component c, fmi2FMUstate* state) {
  return guarded(c, [&](Instance& i) {
    if (!i.ofKind("fmi2GetFMUstate", Kind::CoSimulation)) return Status::Error;
    if (state == nullptr) return i.fail("fmi2GetFMUstate: null state pointer");
    auto saved = i.saveState();
    if (*state != nullptr) {
      *static_cast<Instance::State*>(*state) = std::move(*saved);  // overwrite the one given
    } else {
      *state = saved.release();
    }
    return Status::OK;
  });
}
TRAVON_FMI2_EXPORT fmi2Status fmi2SetFMUstate(fmi2Component c, fmi2FMUstate state) {
  return guarded(c, [&](Instance& i) {
    if (!i.ofKind("fmi2SetFMUstate", Kind::CoSimulation)) return Status::Error;
    if (state == nullptr) return i.fail("fmi2SetFMUstate: null state");
    return i.restoreState(*static_cast<const Instance::State*>(state));
  });
}
TRAVON_FMI2_EXPORT fmi2Status fmi2FreeFMUstate(fmi2Component c, fmi2FMUstate* state) {
  return guarded(c, [&](Instance&) {
    if (state != nullptr) {
      delete static_cast<Instance::State*>(*state);
      *state = nullptr;
    }
    return Status::OK;
  });
}
TRAVON_FMI2_EXPORT fmi2Status fmi2SerializedFMUstateSize(fmi2Component c, fmi2FMUstate, size_t*) {
  return unsupported(c, "fmi2SerializedFMUstateSize");
}
TRAVON_FMI2_EXPORT fmi2Status fmi2SerializeFMUstate(fmi2Component c, fmi2FMUstate, fmi2Byte[], size_t) {
  return unsupported(c, "fmi2SerializeFMUstate");
}
TRAVON_FMI2_EXPORT fmi2Status fmi2DeSerializeFMUstate(fmi2Component c, const fmi2Byte[], size_t,
                                                      fmi2FMUstate*) {
  return unsupported(c, "fmi2DeSerializeFMUstate");
}
TRAVON_FMI2_EXPORT fmi2Status fmi2GetDirectionalDerivative(fmi2Component c, const fmi2ValueReference[],
                                                           size_t, const fmi2ValueReference[], size_t,
                                                           const fmi2Real[], fmi2Real[]) {
  return unsupported(c, "fmi2GetDirectionalDerivative");
}
TRAVON_FMI2_EXPORT fmi2Status fmi2SetRealInputDerivatives(fmi2Component c, const fmi2ValueReference[],
                                                          size_t, const fmi2Integer[], const fmi2Real[]) {
  return unsupported(c, "fmi2SetRealInputDerivatives");
}
TRAVON_FMI2_EXPORT fmi2Status fmi2GetRealOutputDerivatives(fmi2Component c, const fmi2ValueReference[],
                                                           size_t, const fmi2Integer[], fmi2Real[]) {
  return unsupported(c, "fmi2GetRealOutputDerivatives");
}

TRAVON_FMI2_EXPORT fmi2Status fmi2DoStep(fmi2Component c, fmi2Real currentCommunicationPoint,
                                         fmi2Real communicationStepSize, fmi2Boolean) {
  return guarded(c, [&](Instance& i) {
    if (!i.ofKind("fmi2DoStep", Kind::CoSimulation) || !i.allowed("fmi2DoStep", {Phase::Stepping}))
      return Status::Error;
    return i.doStep(currentCommunicationPoint, communicationStepSize);
  });
}

TRAVON_FMI2_EXPORT fmi2Status fmi2CancelStep(fmi2Component c) {
  return unsupported(c, "fmi2CancelStep (steps are not asynchronous)");
}

TRAVON_FMI2_EXPORT fmi2Status fmi2GetStatus(fmi2Component c, fmi2StatusKind, fmi2Status*) {
  return unsupported(c, "fmi2GetStatus");
}
TRAVON_FMI2_EXPORT fmi2Status fmi2GetRealStatus(fmi2Component c, fmi2StatusKind kind, fmi2Real* value) {
  return guarded(c, [&](Instance& i) {
    if (kind != fmi2LastSuccessfulTime || value == nullptr)
      return i.fail("fmi2GetRealStatus answers fmi2LastSuccessfulTime only");
    *value = i.lastTime();
    return Status::OK;
  });
}
TRAVON_FMI2_EXPORT fmi2Status fmi2GetIntegerStatus(fmi2Component c, fmi2StatusKind, fmi2Integer*) {
  return unsupported(c, "fmi2GetIntegerStatus");
}
TRAVON_FMI2_EXPORT fmi2Status fmi2GetBooleanStatus(fmi2Component c, fmi2StatusKind kind,
                                                   fmi2Boolean* value) {
  return guarded(c, [&](Instance& i) {
    if (kind != fmi2Terminated || value == nullptr)
      return i.fail("fmi2GetBooleanStatus answers fmi2Terminated only");
    *value = i.finished() ? fmi2True : fmi2False;
    return Status::OK;
  });
}
TRAVON_FMI2_EXPORT fmi2Status fmi2GetStringStatus(fmi2Component c, fmi2StatusKind, fmi2String*) {
  return unsupported(c, "fmi2GetStringStatus");
}

// Model exchange (model_exchange.h has how the host's steps map to these modes).
TRAVON_FMI2_EXPORT fmi2Status fmi2EnterEventMode(fmi2Component c) {
  return guarded(c, [&](Instance& i) {
    if (!i.ofKind("fmi2EnterEventMode", Kind::ModelExchange) ||
        !i.allowed("fmi2EnterEventMode", {Phase::Continuous}))
      return Status::Error;
    return i.enterEventMode();
  });
}

TRAVON_FMI2_EXPORT fmi2Status fmi2NewDiscreteStates(fmi2Component c, fmi2EventInfo* eventInfo) {
  return guarded(c, [&](Instance& i) {
    if (!i.ofKind("fmi2NewDiscreteStates", Kind::ModelExchange) ||
        !i.allowed("fmi2NewDiscreteStates", {Phase::Event}))
      return Status::Error;
    if (eventInfo == nullptr) return i.fail("fmi2NewDiscreteStates: null event information");
    travon::fmu::EventUpdate update;
    const Status status = i.updateDiscreteStates(update);
    eventInfo->newDiscreteStatesNeeded = fmi2False;
    eventInfo->terminateSimulation = update.terminate ? fmi2True : fmi2False;
    eventInfo->nominalsOfContinuousStatesChanged = fmi2False;
    eventInfo->valuesOfContinuousStatesChanged = update.statesChanged ? fmi2True : fmi2False;
    eventInfo->nextEventTimeDefined = update.terminate ? fmi2False : fmi2True;
    eventInfo->nextEventTime = update.nextEventTime;
    return status;
  });
}

TRAVON_FMI2_EXPORT fmi2Status fmi2EnterContinuousTimeMode(fmi2Component c) {
  return guarded(c, [&](Instance& i) {
    if (!i.ofKind("fmi2EnterContinuousTimeMode", Kind::ModelExchange) ||
        !i.allowed("fmi2EnterContinuousTimeMode", {Phase::Event}))
      return Status::Error;
    return i.enterContinuousTimeMode();
  });
}

TRAVON_FMI2_EXPORT fmi2Status fmi2CompletedIntegratorStep(fmi2Component c, fmi2Boolean,
                                                          fmi2Boolean* enterEventMode,
                                                          fmi2Boolean* terminateSimulation) {
  return guarded(c, [&](Instance& i) {
    if (!i.ofKind("fmi2CompletedIntegratorStep", Kind::ModelExchange) ||
        !i.allowed("fmi2CompletedIntegratorStep", {Phase::Continuous}))
      return Status::Error;
    if (enterEventMode == nullptr || terminateSimulation == nullptr)
      return i.fail("fmi2CompletedIntegratorStep: null output argument");
    *enterEventMode = fmi2False;
    *terminateSimulation = fmi2False;
    return Status::OK;
  });
}

TRAVON_FMI2_EXPORT fmi2Status fmi2SetTime(fmi2Component c, fmi2Real time) {
  return guarded(c, [&](Instance& i) {
    if (!i.ofKind("fmi2SetTime", Kind::ModelExchange) ||
        !i.allowed("fmi2SetTime", {Phase::Event, Phase::Continuous}))
      return Status::Error;
    return i.setTime(time);
  });
}

namespace {
// The calls on the state vector and what is worked out of it: the array and its size checked.
template <typename Call>
fmi2Status onVector(fmi2Component c, const char* function, const void* values, Call call) {
  return guarded(c, [&](Instance& i) {
    if (!i.ofKind(function, Kind::ModelExchange) ||
        !i.allowed(function, {Phase::Event, Phase::Continuous}))
      return Status::Error;
    if (values == nullptr) return i.fail(std::string(function) + ": null array");
    return call(i);
  });
}
}  // namespace

TRAVON_FMI2_EXPORT fmi2Status fmi2SetContinuousStates(fmi2Component c, const fmi2Real x[], size_t nx) {
  return onVector(c, "fmi2SetContinuousStates", x, [&](Instance& i) { return i.setStates(x, nx); });
}
TRAVON_FMI2_EXPORT fmi2Status fmi2GetDerivatives(fmi2Component c, fmi2Real derivatives[], size_t nx) {
  return onVector(c, "fmi2GetDerivatives", derivatives,
                  [&](Instance& i) { return i.getDerivatives(derivatives, nx); });
}
TRAVON_FMI2_EXPORT fmi2Status fmi2GetEventIndicators(fmi2Component c, fmi2Real eventIndicators[],
                                                     size_t ni) {
  return onVector(c, "fmi2GetEventIndicators", eventIndicators,
                  [&](Instance& i) { return i.getIndicators(eventIndicators, ni); });
}
TRAVON_FMI2_EXPORT fmi2Status fmi2GetContinuousStates(fmi2Component c, fmi2Real x[], size_t nx) {
  return onVector(c, "fmi2GetContinuousStates", x, [&](Instance& i) { return i.getStates(x, nx); });
}
TRAVON_FMI2_EXPORT fmi2Status fmi2GetNominalsOfContinuousStates(fmi2Component c, fmi2Real x_nominal[],
                                                                size_t nx) {
  return onVector(c, "fmi2GetNominalsOfContinuousStates", x_nominal,
                  [&](Instance& i) { return i.getNominals(x_nominal, nx); });
}
