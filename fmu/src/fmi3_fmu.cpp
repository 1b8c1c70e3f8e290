// The FMI 3.0 functions of the FMU's library (co-simulation without event mode, model exchange),
// over the
// version-neutral instance (fmu_instance.h). Time is the independent variable, value reference 0.
#include <memory>
#include <string>

#include "fmu_instance.h"
#include "travon/fmi3.h"

#define TRAVON_FMI3_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using travon::fmu::Instance;
using travon::fmu::Kind;
using travon::fmu::Phase;
using travon::fmu::Status;

fmi3Status guarded(fmi3Instance c, auto&& call) {
  return travon::fmu::guarded<fmi3Status>(c, call);
}
fmi3Status unsupported(fmi3Instance c, const std::string& function) {
  return travon::fmu::unsupported<fmi3Status>(c, function);
}

travon::fmu::Logger loggerOf(fmi3InstanceEnvironment environment, fmi3LogMessageCallback logMessage) {
  return [environment, logMessage](Status status, const char* category, const std::string& text) {
    logMessage(environment, static_cast<fmi3Status>(status), category, text.c_str());
  };
}

// Scalar variables only: one value per value reference.
bool scalars(Instance& i, const char* function, const void* vr, size_t nvr, const void* values,
             size_t nValues) {
  if (nvr > 0 && (vr == nullptr || values == nullptr)) {
    i.fail(std::string(function) + ": null array");
    return false;
  }
  if (nValues != nvr) {
    i.fail(std::string(function) + ": " + std::to_string(nValues) + " values for " +
           std::to_string(nvr) + " value references (the FMU's variables are scalars)");
    return false;
  }
  return true;
}

// A refusal at instantiation: the message to the logger, if any, and no instance.
fmi3Instance refuse(fmi3InstanceEnvironment environment, fmi3LogMessageCallback logMessage,
                    const std::string& text) {
  if (logMessage != nullptr) logMessage(environment, fmi3Error, "logStatusError", text.c_str());
  return nullptr;
}

}  // namespace

TRAVON_FMI3_EXPORT const char* fmi3GetVersion(void) { return "3.0"; }

TRAVON_FMI3_EXPORT fmi3Status fmi3SetDebugLogging(fmi3Instance c, fmi3Boolean loggingOn, size_t,
                                                  const fmi3String[]) {
  return guarded(c, [&](Instance& i) {
    i.setLogging(loggingOn);
    return Status::OK;
  });
}

// Without a logger no message could tell the importer what went wrong: such an instantiation is
// refused (null), as FMI 2.0's is.
TRAVON_FMI3_EXPORT fmi3Instance fmi3InstantiateCoSimulation(
    fmi3String /*instanceName*/, fmi3String instantiationToken, fmi3String resourcePath,
    fmi3Boolean /*visible*/, fmi3Boolean loggingOn, fmi3Boolean eventModeUsed,
    fmi3Boolean /*earlyReturnAllowed*/, const fmi3ValueReference[], size_t nRequiredIntermediateVariables,
    fmi3InstanceEnvironment instanceEnvironment, fmi3LogMessageCallback logMessage,
    fmi3IntermediateUpdateCallback) {
  if (logMessage == nullptr) return nullptr;
  if (eventModeUsed)
    return refuse(instanceEnvironment, logMessage, "this FMU has no event mode (hasEventMode false)");
  if (nRequiredIntermediateVariables > 0) {
    return refuse(instanceEnvironment, logMessage,
                  "this FMU provides no intermediate update (providesIntermediateUpdate false)");
  }
  if (instantiationToken == nullptr || resourcePath == nullptr)
    return refuse(instanceEnvironment, logMessage, "the instantiation token and the resource path must be given");
  return travon::fmu::createInstance(loggerOf(instanceEnvironment, logMessage), loggingOn,
                                     instantiationToken, resourcePath, Kind::CoSimulation);
}

TRAVON_FMI3_EXPORT fmi3Instance fmi3InstantiateModelExchange(
    fmi3String /*instanceName*/, fmi3String instantiationToken, fmi3String resourcePath,
    fmi3Boolean /*visible*/, fmi3Boolean loggingOn, fmi3InstanceEnvironment instanceEnvironment,
    fmi3LogMessageCallback logMessage) {
  if (logMessage == nullptr) return nullptr;
  if (instantiationToken == nullptr || resourcePath == nullptr)
    return refuse(instanceEnvironment, logMessage, "the instantiation token and the resource path must be given");
  return travon::fmu::createInstance(loggerOf(instanceEnvironment, logMessage), loggingOn,
                                     instantiationToken, resourcePath, Kind::ModelExchange);
}

TRAVON_FMI3_EXPORT fmi3Instance fmi3InstantiateScheduledExecution(
    fmi3String, fmi3String, fmi3String, fmi3Boolean, fmi3Boolean,
    fmi3InstanceEnvironment instanceEnvironment, fmi3LogMessageCallback logMessage,
    fmi3ClockUpdateCallback, fmi3LockPreemptionCallback, fmi3UnlockPreemptionCallback) {
  return refuse(instanceEnvironment, logMessage, "this FMU offers no scheduled execution");
}

TRAVON_FMI3_EXPORT void fmi3FreeInstance(fmi3Instance c) { travon::fmu::freeInstance(c); }

TRAVON_FMI3_EXPORT fmi3Status fmi3EnterInitializationMode(fmi3Instance c, fmi3Boolean toleranceDefined,
                                                          fmi3Float64 tolerance, fmi3Float64 startTime,
                                                          fmi3Boolean stopTimeDefined,
                                                          fmi3Float64 stopTime) {
  return guarded(c, [&](Instance& i) {
    if (!i.allowed("fmi3EnterInitializationMode", {Phase::Instantiated})) return Status::Error;
    const Status status = i.setupExperiment(toleranceDefined, tolerance, startTime, stopTimeDefined, stopTime);
    return status == Status::OK ? i.enterInitialisation() : status;
  });
}

TRAVON_FMI3_EXPORT fmi3Status fmi3ExitInitializationMode(fmi3Instance c) {
  return guarded(c, [&](Instance& i) {
    if (!i.allowed("fmi3ExitInitializationMode", {Phase::Initialisation})) return Status::Error;
    return i.exitInitialisation();
  });
}

// Event mode is model exchange's (co-simulation has none).
TRAVON_FMI3_EXPORT fmi3Status fmi3EnterEventMode(fmi3Instance c) {
  return guarded(c, [&](Instance& i) {
    if (i.kind() == Kind::CoSimulation) return i.fail("fmi3EnterEventMode: co-simulation has no event mode in this FMU");
    if (!i.allowed("fmi3EnterEventMode", {Phase::Continuous})) return Status::Error;
    return i.enterEventMode();
  });
}

TRAVON_FMI3_EXPORT fmi3Status fmi3Terminate(fmi3Instance c) {
  return guarded(c, [&](Instance& i) {
    if (!i.allowed("fmi3Terminate", {Phase::Stepping, Phase::Event, Phase::Continuous, Phase::Failed}))
      return Status::Error;
    return i.terminate();
  });
}

TRAVON_FMI3_EXPORT fmi3Status fmi3Reset(fmi3Instance c) {
  return guarded(c, [&](Instance& i) {
    i.reset();
    return Status::OK;
  });
}

TRAVON_FMI3_EXPORT fmi3Status fmi3GetFloat64(fmi3Instance c, const fmi3ValueReference vr[], size_t nvr,
                                             fmi3Float64 values[], size_t nValues) {
  return guarded(c, [&](Instance& i) {
    if (!i.allowed("fmi3GetFloat64", {Phase::Initialisation, Phase::Stepping, Phase::Event,
                                      Phase::Continuous, Phase::Failed, Phase::Terminated}))
      return Status::Error;
    if (!scalars(i, "fmi3GetFloat64", vr, nvr, values, nValues)) return Status::Error;
    return i.getReal(vr, nvr, values, true);
  });
}

TRAVON_FMI3_EXPORT fmi3Status fmi3SetFloat64(fmi3Instance c, const fmi3ValueReference vr[], size_t nvr,
                                             const fmi3Float64 values[], size_t nValues) {
  return guarded(c, [&](Instance& i) {
    if (!i.allowed("fmi3SetFloat64", {Phase::Instantiated, Phase::Initialisation, Phase::Stepping,
                                      Phase::Event, Phase::Continuous}))
      return Status::Error;
    if (!scalars(i, "fmi3SetFloat64", vr, nvr, values, nValues)) return Status::Error;
    return i.setReal(vr, nvr, values);
  });
}

// The FMU has Float64 variables only: a get or set of no variable of another type is fine, any
// other an error.
#define TRAVON_FMI3_NONE_OF(type, value)                                                          \
  TRAVON_FMI3_EXPORT fmi3Status fmi3Get##type(fmi3Instance c, const fmi3ValueReference[],        \
                                              size_t nvr, value[], size_t) {                      \
    return nvr == 0 && c != nullptr ? fmi3OK                                                      \
                                    : unsupported(c, "fmi3Get" #type " (no " #type " variables)"); \
  }                                                                                               \
  TRAVON_FMI3_EXPORT fmi3Status fmi3Set##type(fmi3Instance c, const fmi3ValueReference[],        \
                                              size_t nvr, const value[], size_t) {                \
    return nvr == 0 && c != nullptr ? fmi3OK                                                      \
                                    : unsupported(c, "fmi3Set" #type " (no " #type " variables)"); \
  }
TRAVON_FMI3_NONE_OF(Float32, fmi3Float32)
TRAVON_FMI3_NONE_OF(Int8, fmi3Int8)
TRAVON_FMI3_NONE_OF(UInt8, fmi3UInt8)
TRAVON_FMI3_NONE_OF(Int16, fmi3Int16)
TRAVON_FMI3_NONE_OF(UInt16, fmi3UInt16)
TRAVON_FMI3_NONE_OF(Int32, fmi3Int32)
TRAVON_FMI3_NONE_OF(UInt32, fmi3UInt32)
TRAVON_FMI3_NONE_OF(Int64, fmi3Int64)
TRAVON_FMI3_NONE_OF(UInt64, fmi3UInt64)
TRAVON_FMI3_NONE_OF(Boolean, fmi3Boolean)
TRAVON_FMI3_NONE_OF(String, fmi3String)
#undef TRAVON_FMI3_NONE_OF

TRAVON_FMI3_EXPORT fmi3Status fmi3GetBinary(fmi3Instance c, const fmi3ValueReference[], size_t nvr,
                                            size_t[], fmi3Binary[], size_t) {
  return nvr == 0 && c != nullptr ? fmi3OK : unsupported(c, "fmi3GetBinary (no Binary variables)");
}
TRAVON_FMI3_EXPORT fmi3Status fmi3SetBinary(fmi3Instance c, const fmi3ValueReference[], size_t nvr,
                                            const size_t[], const fmi3Binary[], size_t) {
  return nvr == 0 && c != nullptr ? fmi3OK : unsupported(c, "fmi3SetBinary (no Binary variables)");
}
TRAVON_FMI3_EXPORT fmi3Status fmi3GetClock(fmi3Instance c, const fmi3ValueReference[], size_t nvr,
                                           fmi3Clock[]) {
  return nvr == 0 && c != nullptr ? fmi3OK : unsupported(c, "fmi3GetClock (no clocks)");
}
TRAVON_FMI3_EXPORT fmi3Status fmi3SetClock(fmi3Instance c, const fmi3ValueReference[], size_t nvr,
                                           const fmi3Clock[]) {
  return nvr == 0 && c != nullptr ? fmi3OK : unsupported(c, "fmi3SetClock (no clocks)");
}

TRAVON_FMI3_EXPORT fmi3Status fmi3GetNumberOfVariableDependencies(fmi3Instance c, fmi3ValueReference,
                                                                  size_t*) {
  return unsupported(c, "fmi3GetNumberOfVariableDependencies");
}
TRAVON_FMI3_EXPORT fmi3Status fmi3GetVariableDependencies(fmi3Instance c, fmi3ValueReference, size_t[],
                                                          fmi3ValueReference[], size_t[],
                                                          fmi3DependencyKind[], size_t) {
  return unsupported(c, "fmi3GetVariableDependencies");
}

// An FMU state is an Instance::State the importer holds until it frees it.
TRAVON_FMI3_EXPORT fmi3Status fmi3GetFMUState(fmi3Instance c, fmi3FMUState* state) {
  return guarded(c, [&](Instance& i) {
    if (!i.ofKind("fmi3GetFMUState", Kind::CoSimulation)) return Status::Error;
    if (state == nullptr) return i.fail("fmi3GetFMUState: null state pointer");
    auto saved = i.saveState();
    if (*state != nullptr) {
      *static_cast<Instance::State*>(*state) = std::move(*saved);  // overwrite the one given
    } else {
      *state = saved.release();
    }
    return Status::OK;
  });
}
TRAVON_FMI3_EXPORT fmi3Status fmi3SetFMUState(fmi3Instance c, fmi3FMUState state) {
  return guarded(c, [&](Instance& i) {
    if (!i.ofKind("fmi3SetFMUState", Kind::CoSimulation)) return Status::Error;
    if (state == nullptr) return i.fail("fmi3SetFMUState: null state");
    return i.restoreState(*static_cast<const Instance::State*>(state));
  });
}
TRAVON_FMI3_EXPORT fmi3Status fmi3FreeFMUState(fmi3Instance c, fmi3FMUState* state) {
  return guarded(c, [&](Instance&) {
    if (state != nullptr) {
      delete static_cast<Instance::State*>(*state);
      *state = nullptr;
    }
    return Status::OK;
  });
}
TRAVON_FMI3_EXPORT fmi3Status fmi3SerializedFMUStateSize(fmi3Instance c, fmi3FMUState, size_t*) {
  return unsupported(c, "fmi3SerializedFMUStateSize");
}
TRAVON_FMI3_EXPORT fmi3Status fmi3SerializeFMUState(fmi3Instance c, fmi3FMUState, fmi3Byte[], size_t) {
  return unsupported(c, "fmi3SerializeFMUState");
}
TRAVON_FMI3_EXPORT fmi3Status fmi3DeserializeFMUState(fmi3Instance c, const fmi3Byte[], size_t,
                                                      fmi3FMUState*) {
  return unsupported(c, "fmi3DeserializeFMUState");
}

TRAVON_FMI3_EXPORT fmi3Status fmi3GetDirectionalDerivative(fmi3Instance c, const fmi3ValueReference[],
                                                           size_t, const fmi3ValueReference[], size_t,
                                                           const fmi3Float64[], size_t, fmi3Float64[],
                                                           size_t) {
  return unsupported(c, "fmi3GetDirectionalDerivative");
}
TRAVON_FMI3_EXPORT fmi3Status fmi3GetAdjointDerivative(fmi3Instance c, const fmi3ValueReference[],
                                                       size_t, const fmi3ValueReference[], size_t,
                                                       const fmi3Float64[], size_t, fmi3Float64[], size_t) {
  return unsupported(c, "fmi3GetAdjointDerivative");
}

TRAVON_FMI3_EXPORT fmi3Status fmi3EnterConfigurationMode(fmi3Instance c) {
  return unsupported(c, "fmi3EnterConfigurationMode (the FMU has no structural parameters)");
}
TRAVON_FMI3_EXPORT fmi3Status fmi3ExitConfigurationMode(fmi3Instance c) {
  return unsupported(c, "fmi3ExitConfigurationMode (the FMU has no structural parameters)");
}

TRAVON_FMI3_EXPORT fmi3Status fmi3GetIntervalDecimal(fmi3Instance c, const fmi3ValueReference[], size_t,
                                                     fmi3Float64[], fmi3IntervalQualifier[]) {
  return unsupported(c, "fmi3GetIntervalDecimal (no clocks)");
}
TRAVON_FMI3_EXPORT fmi3Status fmi3GetIntervalFraction(fmi3Instance c, const fmi3ValueReference[], size_t,
                                                      fmi3UInt64[], fmi3UInt64[], fmi3IntervalQualifier[]) {
  return unsupported(c, "fmi3GetIntervalFraction (no clocks)");
}
TRAVON_FMI3_EXPORT fmi3Status fmi3GetShiftDecimal(fmi3Instance c, const fmi3ValueReference[], size_t,
                                                  fmi3Float64[]) {
  return unsupported(c, "fmi3GetShiftDecimal (no clocks)");
}
TRAVON_FMI3_EXPORT fmi3Status fmi3GetShiftFraction(fmi3Instance c, const fmi3ValueReference[], size_t,
                                                   fmi3UInt64[], fmi3UInt64[]) {
  return unsupported(c, "fmi3GetShiftFraction (no clocks)");
}
TRAVON_FMI3_EXPORT fmi3Status fmi3SetIntervalDecimal(fmi3Instance c, const fmi3ValueReference[], size_t,
                                                     const fmi3Float64[]) {
  return unsupported(c, "fmi3SetIntervalDecimal (no clocks)");
}
TRAVON_FMI3_EXPORT fmi3Status fmi3SetIntervalFraction(fmi3Instance c, const fmi3ValueReference[], size_t,
                                                      const fmi3UInt64[], const fmi3UInt64[]) {
  return unsupported(c, "fmi3SetIntervalFraction (no clocks)");
}
TRAVON_FMI3_EXPORT fmi3Status fmi3SetShiftDecimal(fmi3Instance c, const fmi3ValueReference[], size_t,
                                                  const fmi3Float64[]) {
  return unsupported(c, "fmi3SetShiftDecimal (no clocks)");
}
TRAVON_FMI3_EXPORT fmi3Status fmi3SetShiftFraction(fmi3Instance c, const fmi3ValueReference[], size_t,
                                                   const fmi3UInt64[], const fmi3UInt64[]) {
  return unsupported(c, "fmi3SetShiftFraction (no clocks)");
}

TRAVON_FMI3_EXPORT fmi3Status fmi3EvaluateDiscreteStates(fmi3Instance c) {
  return unsupported(c, "fmi3EvaluateDiscreteStates");
}
TRAVON_FMI3_EXPORT fmi3Status fmi3UpdateDiscreteStates(fmi3Instance c, fmi3Boolean* discreteStatesNeedUpdate,
                                                       fmi3Boolean* terminateSimulation,
                                                       fmi3Boolean* nominalsOfContinuousStatesChanged,
                                                       fmi3Boolean* valuesOfContinuousStatesChanged,
                                                       fmi3Boolean* nextEventTimeDefined,
                                                       fmi3Float64* nextEventTime) {
  return guarded(c, [&](Instance& i) {
    if (!i.ofKind("fmi3UpdateDiscreteStates", Kind::ModelExchange) ||
        !i.allowed("fmi3UpdateDiscreteStates", {Phase::Event}))
      return Status::Error;
    if (discreteStatesNeedUpdate == nullptr || terminateSimulation == nullptr ||
        nominalsOfContinuousStatesChanged == nullptr || valuesOfContinuousStatesChanged == nullptr ||
        nextEventTimeDefined == nullptr || nextEventTime == nullptr)
      return i.fail("fmi3UpdateDiscreteStates: null output argument");
    travon::fmu::EventUpdate update;
    const Status status = i.updateDiscreteStates(update);
    *discreteStatesNeedUpdate = false;
    *terminateSimulation = update.terminate;
    *nominalsOfContinuousStatesChanged = false;
    *valuesOfContinuousStatesChanged = update.statesChanged;
    *nextEventTimeDefined = !update.terminate;
    *nextEventTime = update.nextEventTime;
    return status;
  });
}

// Model exchange (model_exchange.h has how the host's steps map to these modes).
TRAVON_FMI3_EXPORT fmi3Status fmi3EnterContinuousTimeMode(fmi3Instance c) {
  return guarded(c, [&](Instance& i) {
    if (!i.ofKind("fmi3EnterContinuousTimeMode", Kind::ModelExchange) ||
        !i.allowed("fmi3EnterContinuousTimeMode", {Phase::Event}))
      return Status::Error;
    return i.enterContinuousTimeMode();
  });
}
TRAVON_FMI3_EXPORT fmi3Status fmi3CompletedIntegratorStep(fmi3Instance c, fmi3Boolean,
                                                          fmi3Boolean* enterEventMode,
                                                          fmi3Boolean* terminateSimulation) {
  return guarded(c, [&](Instance& i) {
    if (!i.ofKind("fmi3CompletedIntegratorStep", Kind::ModelExchange) ||
        !i.allowed("fmi3CompletedIntegratorStep", {Phase::Continuous}))
      return Status::Error;
    if (enterEventMode == nullptr || terminateSimulation == nullptr)
      return i.fail("fmi3CompletedIntegratorStep: null output argument");
    *enterEventMode = false;
    *terminateSimulation = false;
    return Status::OK;
  });
}
TRAVON_FMI3_EXPORT fmi3Status fmi3SetTime(fmi3Instance c, fmi3Float64 time) {
  return guarded(c, [&](Instance& i) {
    if (!i.ofKind("fmi3SetTime", Kind::ModelExchange) ||
        !i.allowed("fmi3SetTime", {Phase::Event, Phase::Continuous}))
      return Status::Error;
    return i.setTime(time);
  });
}

namespace {
// The calls on the state vector and what is worked out of it: the array and its size checked.
template <typename Call>
fmi3Status onVector(fmi3Instance c, const char* function, const void* values, Call call) {
  return guarded(c, [&](Instance& i) {
    if (!i.ofKind(function, Kind::ModelExchange) ||
        !i.allowed(function, {Phase::Event, Phase::Continuous}))
      return Status::Error;
    if (values == nullptr) return i.fail(std::string(function) + ": null array");
    return call(i);
  });
}
template <typename Call>
fmi3Status onCount(fmi3Instance c, const char* function, size_t* n, Call call) {
  return guarded(c, [&](Instance& i) {
    if (!i.ofKind(function, Kind::ModelExchange)) return Status::Error;
    if (n == nullptr) return i.fail(std::string(function) + ": null pointer");
    *n = call(i);
    return Status::OK;
  });
}
}  // namespace

TRAVON_FMI3_EXPORT fmi3Status fmi3SetContinuousStates(fmi3Instance c, const fmi3Float64 x[], size_t n) {
  return onVector(c, "fmi3SetContinuousStates", x, [&](Instance& i) { return i.setStates(x, n); });
}
TRAVON_FMI3_EXPORT fmi3Status fmi3GetContinuousStateDerivatives(fmi3Instance c, fmi3Float64 dx[], size_t n) {
  return onVector(c, "fmi3GetContinuousStateDerivatives", dx, [&](Instance& i) { return i.getDerivatives(dx, n); });
}
TRAVON_FMI3_EXPORT fmi3Status fmi3GetEventIndicators(fmi3Instance c, fmi3Float64 g[], size_t n) {
  return onVector(c, "fmi3GetEventIndicators", g, [&](Instance& i) { return i.getIndicators(g, n); });
}
TRAVON_FMI3_EXPORT fmi3Status fmi3GetContinuousStates(fmi3Instance c, fmi3Float64 x[], size_t n) {
  return onVector(c, "fmi3GetContinuousStates", x, [&](Instance& i) { return i.getStates(x, n); });
}
TRAVON_FMI3_EXPORT fmi3Status fmi3GetNominalsOfContinuousStates(fmi3Instance c, fmi3Float64 x[], size_t n) {
  return onVector(c, "fmi3GetNominalsOfContinuousStates", x, [&](Instance& i) { return i.getNominals(x, n); });
}
TRAVON_FMI3_EXPORT fmi3Status fmi3GetNumberOfEventIndicators(fmi3Instance c, size_t* n) {
  return onCount(c, "fmi3GetNumberOfEventIndicators", n, [](Instance& i) { return i.numIndicators(); });
}
TRAVON_FMI3_EXPORT fmi3Status fmi3GetNumberOfContinuousStates(fmi3Instance c, size_t* n) {
  return onCount(c, "fmi3GetNumberOfContinuousStates", n, [](Instance& i) { return i.numStates(); });
}

TRAVON_FMI3_EXPORT fmi3Status fmi3EnterStepMode(fmi3Instance c) {
  return unsupported(c, "fmi3EnterStepMode (the FMU has no event mode: it is in step mode after "
                        "fmi3ExitInitializationMode)");
}
TRAVON_FMI3_EXPORT fmi3Status fmi3GetOutputDerivatives(fmi3Instance c, const fmi3ValueReference[], size_t,
                                                       const fmi3Int32[], fmi3Float64[], size_t) {
  return unsupported(c, "fmi3GetOutputDerivatives");
}

TRAVON_FMI3_EXPORT fmi3Status fmi3DoStep(fmi3Instance c, fmi3Float64 currentCommunicationPoint,
                                         fmi3Float64 communicationStepSize, fmi3Boolean,
                                         fmi3Boolean* eventHandlingNeeded,
                                         fmi3Boolean* terminateSimulation, fmi3Boolean* earlyReturn,
                                         fmi3Float64* lastSuccessfulTime) {
  return guarded(c, [&](Instance& i) {
    if (!i.ofKind("fmi3DoStep", Kind::CoSimulation) || !i.allowed("fmi3DoStep", {Phase::Stepping}))
      return Status::Error;
    if (eventHandlingNeeded == nullptr || terminateSimulation == nullptr || earlyReturn == nullptr ||
        lastSuccessfulTime == nullptr)
      return i.fail("fmi3DoStep: null output argument");
    const Status status = i.doStep(currentCommunicationPoint, communicationStepSize);
    *eventHandlingNeeded = false;
    *terminateSimulation = false;
    *earlyReturn = false;
    *lastSuccessfulTime = i.lastTime();
    return status;
  });
}

TRAVON_FMI3_EXPORT fmi3Status fmi3ActivateModelPartition(fmi3Instance c, fmi3ValueReference, fmi3Float64) {
  return unsupported(c, "fmi3ActivateModelPartition (no scheduled execution)");
}
