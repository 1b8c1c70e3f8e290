// The hosted top block: registration through the module's entry, the task table, the host's
// storage for states, work vectors and ports, and the method calls.
#include "travon/hosted_block.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>
#include <utility>

#include "travon/entry.h"
#include "travon/loader.h"
#include "travon/sfunction_abi.h"

namespace travon {

BlockError::BlockError(std::string module, std::string method, std::string text)
    : std::runtime_error(module + " (" + method + "): " + text),
      module_(std::move(module)),
      method_(std::move(method)),
      text_(std::move(text)) {}

namespace {

const char* methodName(SFunctionMethodCode code) {
  switch (code) {
    case SFCN_INITIALIZE_SIZES: return "mdlInitializeSizes";
    case SFCN_INITIALIZE_SAMPLE_TIMES: return "mdlInitializeSampleTimes";
    case SFCN_START: return "mdlStart";
    case SFCN_INITIALIZE_CONDITIONS: return "mdlInitializeConditions";
    case SFCN_OUTPUTS: return "mdlOutputs";
    case SFCN_UPDATE: return "mdlUpdate";
    case SFCN_DERIVATIVES: return "mdlDerivatives";
    case SFCN_ZERO_CROSSINGS: return "mdlZeroCrossings";
    case SFCN_GET_TIME_OF_NEXT_VAR_HIT: return "mdlGetTimeOfNextVarHit";
    case SFCN_TERMINATE: return "mdlTerminate";
    case SFCN_METHOD_CODE_COUNT: break;
  }
  return "unknown method";
}

// Bytes per element of a work vector of data type `type`; 0 for a type the host does not know.
std::size_t workElementSize(int type) {
  switch (type) {
    case SS_DOUBLE: return sizeof(double);
    case SS_SINGLE: return sizeof(float);
    case SS_INT8:
    case SS_UINT8:
    case SS_BOOLEAN: return 1;
    case SS_INT16:
    case SS_UINT16: return 2;
    case SS_INT32:
    case SS_UINT32:
    case SS_INTEGER: return 4;
    case SS_POINTER: return sizeof(void*);
    default: return 0;
  }
}

// A host array that outlives every entry scope; destroyed by its owner.
mxArray* ownedArray(std::size_t m, std::size_t n) {
  mxArray* a = mxCreateDoubleMatrix(m, n, mxREAL);
  if (a == nullptr) throw std::bad_alloc();
  mexMakeArrayPersistent(a);
  return a;
}

}  // namespace

struct HostedBlock::Impl {
  std::string module;
  MexFunction entry = nullptr;
  HostedBlockOptions options;

  SimStruct S{};
  SimStructModelInfo info{};
  SimStructExtensionMethods extensionMethods{};

  std::vector<mxArray*> params;
  std::vector<const mxArray*> paramSlots;
  std::vector<unsigned> paramAttribs;

  std::vector<SimStructInputPort> inputPorts;
  std::vector<SimStructOutputPort> outputPorts;
  std::vector<std::vector<double>> inputSignals, outputSignals;
  std::vector<SimStructDWork> dwork;
  std::vector<std::vector<double>> dworkStorage;  // doubles, so that every element type is aligned

  std::vector<double> contStates, derivatives, zcSignals;
  std::vector<unsigned char> disabled;

  std::vector<double> sampleTimes, offsetTimes;
  std::vector<int> sampleTimeTasks;
  std::vector<ModelTask> tasks;
  std::vector<double> taskTimes;
  std::vector<int> sampleHits, perTaskSampleHits;
  std::vector<int> lastHits;  // the hit flags of the last setHits call
  bool hitsSet = false;       // whether setHits has filled the per-task flags

  // the right arrays of a method call: t, x, u and the flag [method code, task id]
  std::array<mxArray*, 4> methodArgs{};
  bool started = false;
  bool terminated = false;

  ~Impl() {
    for (mxArray* a : params) mxDestroyArray(a);
    for (mxArray* a : methodArgs) mxDestroyArray(a);
  }

  [[noreturn]] void fail(const char* method, const std::string& text) const {
    throw BlockError(module, method, text);
  }

  void callMethod(SFunctionMethodCode code, int tid = 0) {
    double* flag = mxGetPr(methodArgs[3]);
    flag[0] = code;
    flag[1] = tid;
    S.errorStatus = nullptr;
    mxArray* plhs[2] = {nullptr, reinterpret_cast<mxArray*>(&S)};
    const mxArray* prhs[4] = {methodArgs[0], methodArgs[1], methodArgs[2], methodArgs[3]};
    try {
      callEntry(entry, -1, plhs, 4, prhs);
    } catch (const EntryError& e) {
      fail(methodName(code), e.what());
    }
    if (S.errorStatus != nullptr) fail(methodName(code), S.errorStatus);
  }

  // The methods of every step (outputs, update, derivatives, zero crossings) go straight through
  // the block's method table, in a scope of host memory of their own, with the error call and the
  // error status handled as for an entry call: the same method runs, without the method code being
  // packed into the entry's arguments and dispatched there.
  template <class Method>
  void callDirect(SFunctionMethodCode code, Method method) {
    S.errorStatus = nullptr;
    try {
      EntryScope scope;
      method(&S);
    } catch (const EntryError& e) {
      fail(methodName(code), e.what());
    }
    if (S.errorStatus != nullptr) fail(methodName(code), S.errorStatus);
  }

  // count hooks of the registration
  static bool grantInputPorts(void* arg, int count) {
    auto* self = static_cast<Impl*>(arg);
    if (self->options.refuseInputPorts || count < 0) return false;
    self->inputPorts.assign(static_cast<std::size_t>(count), SimStructInputPort{});
    for (auto& port : self->inputPorts) {
      port.numDimensions = 1;
      port.dimensions = &port.width;
      port.bufferDstPort = -1;
    }
    self->S.inputPorts = self->inputPorts.data();
    self->S.numInputPorts = count;
    return true;
  }

  static bool grantOutputPorts(void* arg, int count) {
    auto* self = static_cast<Impl*>(arg);
    if (self->options.refuseOutputPorts || count < 0) return false;
    self->outputPorts.assign(static_cast<std::size_t>(count), SimStructOutputPort{});
    for (auto& port : self->outputPorts) {
      port.numDimensions = 1;
      port.dimensions = &port.width;
    }
    self->S.outputPorts = self->outputPorts.data();
    self->S.numOutputPorts = count;
    return true;
  }

  static bool grantDWork(void* arg, int count) {
    auto* self = static_cast<Impl*>(arg);
    if (count < 0) return false;
    self->dwork.assign(static_cast<std::size_t>(count), SimStructDWork{});
    self->S.dwork = self->dwork.data();
    self->S.numDWork = count;
    return true;
  }

  void prepareStructure(const std::vector<std::vector<double>>& parameters) {
    info.solverMode = options.solverMode;
    info.simMode = SS_SIMMODE_NORMAL;
    info.simTimeStep = MAJOR_TIME_STEP;

    S.modelName = module.c_str();
    S.path = module.c_str();
    S.version = SIMSTRUCT_VERSION_LEVEL2;
    S.root = &S;
    S.mdlInfo = &info;
    S.extensionMethods = &extensionMethods;
    S.regNumInputPorts = grantInputPorts;
    S.regNumInputPortsArg = this;
    S.regNumOutputPorts = grantOutputPorts;
    S.regNumOutputPortsArg = this;
    S.regNumDWork = grantDWork;
    S.regNumDWorkArg = this;

    for (const auto& values : parameters) {
      mxArray* a = ownedArray(values.size(), 1);
      params.push_back(a);
      std::copy(values.begin(), values.end(), mxGetPr(a));
    }
    paramSlots.assign(params.begin(), params.end());
    paramAttribs.assign(params.size(), 0u);
    S.sfcnParamsCount = static_cast<int>(params.size());
    S.sfcnParams = paramSlots.data();
    S.sfcnParamAttribs = paramAttribs.data();

    methodArgs = {ownedArray(0, 0), ownedArray(0, 0), ownedArray(0, 0), ownedArray(1, 2)};
  }

  // Registration the way a loading block registers a child: the structure's packed address.
  void registerBlock() {
    std::array<mxArray*, 4> args = {ownedArray(0, 0), ownedArray(kPackedAddressLength, 1),
                                    ownedArray(0, 0), ownedArray(1, 1)};
    packSimStructAddress(&S, mxGetPr(args[1]));
    mxArray* plhs[1] = {nullptr};
    const mxArray* prhs[4] = {args[0], args[1], args[2], args[3]};
    auto destroyArgs = [&] {
      for (mxArray* a : args) mxDestroyArray(a);
      mxDestroyArray(plhs[0]);
    };
    try {
      callEntry(entry, 1, plhs, 4, prhs);
    } catch (const EntryError& e) {
      destroyArgs();
      fail("mdlInitializeSizes", e.what());
    }
    destroyArgs();
    if (S.numSFcnParams != S.sfcnParamsCount) {
      fail("mdlInitializeSizes", "parameter count mismatch: the block expects " +
                                     std::to_string(S.numSFcnParams) + " parameters, " +
                                     std::to_string(S.sfcnParamsCount) + " were given");
    }
    if (S.errorStatus != nullptr) fail("mdlInitializeSizes", S.errorStatus);
  }

  void initializeSampleTimes() {
    const int n = S.numSampleTimes;
    if (n < 1) fail("mdlInitializeSizes", "the block registers no sample time");
    sampleTimes.assign(n, 0.0);
    offsetTimes.assign(n, 0.0);
    sampleTimeTasks.assign(n, 0);
    S.sampleTimes = sampleTimes.data();
    S.offsetTimes = offsetTimes.data();
    S.sampleTimeTaskIDs = sampleTimeTasks.data();
    callMethod(SFCN_INITIALIZE_SAMPLE_TIMES);
    buildTasks();
  }

  // Task table: the continuous task, the task fixed in minor steps, then each discrete rate by
  // period and offset; each of the block's sample times maps to one of them.
  void buildTasks() {
    std::vector<ModelTask> wanted;
    for (int i = 0; i < S.numSampleTimes; ++i) wanted.push_back(taskOf(i));
    auto order = [](const ModelTask& a, const ModelTask& b) {
      if (a.discrete() != b.discrete()) return !a.discrete();
      return a.period != b.period ? a.period < b.period : a.offset < b.offset;
    };
    auto same = [](const ModelTask& a, const ModelTask& b) {
      return a.period == b.period && a.offset == b.offset;
    };
    tasks = wanted;
    std::sort(tasks.begin(), tasks.end(), order);
    tasks.erase(std::unique(tasks.begin(), tasks.end(), same), tasks.end());
    for (int i = 0; i < S.numSampleTimes; ++i) {
      const auto at = std::find_if(tasks.begin(), tasks.end(),
                                   [&](const ModelTask& t) { return same(t, wanted[i]); });
      sampleTimeTasks[i] = static_cast<int>(at - tasks.begin());
    }
    const std::size_t n = tasks.size();
    taskTimes.assign(n, 0.0);
    sampleHits.assign(n, 0);
    perTaskSampleHits.assign(n * n, 0);
    lastHits.assign(n, 0);
    info.numSampleTimes = static_cast<int>(n);
    info.taskTimes = taskTimes.data();
    info.sampleHits = sampleHits.data();
    info.perTaskSampleHits = perTaskSampleHits.data();
  }

  ModelTask taskOf(int i) const {
    const double period = sampleTimes[i];
    const double offset = offsetTimes[i];
    const std::string which = "sample time " + std::to_string(i);
    // A top block has nothing to inherit a rate from: an inherited sample time runs continuously.
    if (period == INHERITED_SAMPLE_TIME) return {0.0, 0.0};
    if (!std::isfinite(period) || period < 0.0) {
      fail("mdlInitializeSampleTimes", which + " has the invalid period " + std::to_string(period));
    }
    if (period == 0.0) {
      return {0.0, offset == FIXED_IN_MINOR_STEP_OFFSET ? FIXED_IN_MINOR_STEP_OFFSET : 0.0};
    }
    if (!(offset >= 0.0 && offset < period)) {
      fail("mdlInitializeSampleTimes", which + " has an offset outside [0, period)");
    }
    return {period, offset};
  }

  void allocateStorage() {
    contStates.assign(std::max(S.numContStates, 0), 0.0);
    derivatives.assign(contStates.size(), 0.0);
    disabled.assign(contStates.size(), 0);
    zcSignals.assign(std::max(S.numNonsampledZCs, 0), 0.0);
    S.contStates = contStates.data();
    S.dX = derivatives.data();
    S.contStateDisabled = disabled.data();
    S.nonsampledZCs = zcSignals.data();

    dworkStorage.resize(dwork.size());
    for (std::size_t i = 0; i < dwork.size(); ++i) {
      const std::size_t elementSize = workElementSize(dwork[i].dataType);
      if (elementSize == 0 || dwork[i].width < 0) {
        fail("mdlInitializeSizes", "work vector " + std::to_string(i) + " has an unknown type or width");
      }
      const std::size_t bytes = elementSize * static_cast<std::size_t>(dwork[i].width);
      dworkStorage[i].assign((bytes + sizeof(double) - 1) / sizeof(double), 0.0);
      dwork[i].array = dworkStorage[i].data();
    }

    inputSignals.resize(inputPorts.size());
    for (std::size_t p = 0; p < inputPorts.size(); ++p) {
      checkPort("input", p, inputPorts[p].width, inputPorts[p].dataType);
      inputSignals[p].assign(inputPorts[p].width, 0.0);
      inputPorts[p].signal = inputSignals[p].data();
      inputPorts[p].connected = 1;
    }
    outputSignals.resize(outputPorts.size());
    for (std::size_t p = 0; p < outputPorts.size(); ++p) {
      checkPort("output", p, outputPorts[p].width, outputPorts[p].dataType);
      outputSignals[p].assign(outputPorts[p].width, 0.0);
      outputPorts[p].signal = outputSignals[p].data();
      outputPorts[p].connected = 1;
    }
  }

  // The host's port buffers are doubles: a top block's ports must be real doubles of known width.
  void checkPort(const char* kind, std::size_t p, int width, int type) const {
    if (width < 1 || type != SS_DOUBLE) {
      fail("mdlInitializeSizes", std::string(kind) + " port " + std::to_string(p) +
                                     " must be a double vector of a width of at least 1");
    }
  }
};

HostedBlock::HostedBlock(const std::string& module, const std::vector<std::vector<double>>& parameters,
                         HostedBlockOptions options)
    : impl_(std::make_unique<Impl>()) {
  impl_->module = module;
  impl_->options = options;
  impl_->entry = loadModule(module).entry;
  impl_->prepareStructure(parameters);
  impl_->registerBlock();
  impl_->initializeSampleTimes();
  impl_->allocateStorage();
}

HostedBlock::~HostedBlock() {
  if (impl_->started && !impl_->terminated) {
    try {
      terminate();
    } catch (const std::exception& e) {
      mexWarnMsgTxt(e.what());
    }
  }
}

const std::string& HostedBlock::module() const { return impl_->module; }
SimStruct* HostedBlock::simstruct() { return &impl_->S; }
SimStructModelInfo& HostedBlock::modelInfo() { return impl_->info; }
const std::vector<ModelTask>& HostedBlock::tasks() const { return impl_->tasks; }

int HostedBlock::numInputPorts() const { return static_cast<int>(impl_->inputPorts.size()); }
int HostedBlock::numOutputPorts() const { return static_cast<int>(impl_->outputPorts.size()); }
double* HostedBlock::input(int port) { return impl_->inputSignals.at(port).data(); }
const double* HostedBlock::output(int port) { return impl_->outputSignals.at(port).data(); }
int HostedBlock::inputWidth(int port) const { return impl_->inputPorts.at(port).width; }
int HostedBlock::outputWidth(int port) const { return impl_->outputPorts.at(port).width; }

int HostedBlock::numContStates() const { return static_cast<int>(impl_->contStates.size()); }
double* HostedBlock::contStates() { return impl_->contStates.data(); }
double* HostedBlock::stateDerivatives() { return impl_->derivatives.data(); }
unsigned char* HostedBlock::contStateDisabled() { return impl_->disabled.data(); }
int HostedBlock::numZeroCrossings() const { return static_cast<int>(impl_->zcSignals.size()); }
double* HostedBlock::zcSignals() { return impl_->zcSignals.data(); }

void HostedBlock::setTime(double t) {
  Impl& b = *impl_;
  b.info.t = t;
  for (std::size_t i = 0; i < b.tasks.size(); ++i) {
    if (!b.tasks[i].discrete()) b.taskTimes[i] = t;
  }
}

void HostedBlock::setMajorStep(bool major) {
  impl_->info.simTimeStep = major ? MAJOR_TIME_STEP : MINOR_TIME_STEP;
}

void HostedBlock::setHits(const std::vector<bool>& taskHits) {
  Impl& b = *impl_;
  const std::size_t n = b.tasks.size();
  if (taskHits.size() != n) throw std::invalid_argument("setHits: one hit flag per task is needed");
  bool unchanged = b.hitsSet;
  for (std::size_t i = 0; i < n; ++i) {
    const int hit = taskHits[i] ? 1 : 0;
    unchanged = unchanged && b.lastHits[i] == hit;
    b.lastHits[i] = hit;
    b.sampleHits[i] = hit;
    if (hit != 0 && b.tasks[i].discrete()) b.taskTimes[i] = b.info.t;
  }
  // The per-task flags follow from the hit flags alone: the same flags as the last call (every
  // minor step) leave them as they are.
  if (unchanged) return;
  b.hitsSet = true;
  // single-tasking: task i hits within task j when both hit
  for (std::size_t j = 0; j < n; ++j) {
    for (std::size_t i = 0; i < n; ++i)
      b.perTaskSampleHits[i + j * n] = b.lastHits[i] != 0 && b.lastHits[j] != 0 ? 1 : 0;
  }
}

bool HostedBlock::takeSolverResetRequest() {
  const bool requested = impl_->info.solverNeedsReset != 0;
  impl_->info.solverNeedsReset = 0;
  return requested;
}

void HostedBlock::start() {
  impl_->started = true;
  impl_->callMethod(SFCN_START);
}

void HostedBlock::initializeConditions() { impl_->callMethod(SFCN_INITIALIZE_CONDITIONS); }
void HostedBlock::outputs(int tid) {
  auto* method = impl_->S.methods.mdlOutputs;
  if (method != nullptr)
    impl_->callDirect(SFCN_OUTPUTS, [method, tid](SimStruct* S) { method(S, tid); });
}

void HostedBlock::update(int tid) {
  auto* method = impl_->S.methods.mdlUpdate;
  if (method != nullptr)
    impl_->callDirect(SFCN_UPDATE, [method, tid](SimStruct* S) { method(S, tid); });
}

void HostedBlock::derivatives() {
  if (hasDerivatives()) impl_->callDirect(SFCN_DERIVATIVES, impl_->S.methods.mdlDerivatives);
}

void HostedBlock::zeroCrossings() {
  if (hasZeroCrossings()) impl_->callDirect(SFCN_ZERO_CROSSINGS, impl_->S.methods.mdlZeroCrossings);
}

void HostedBlock::terminate() {
  if (impl_->terminated) return;
  impl_->terminated = true;
  impl_->callMethod(SFCN_TERMINATE);
}

bool HostedBlock::hasUpdate() const { return impl_->S.methods.mdlUpdate != nullptr; }
bool HostedBlock::hasDerivatives() const { return impl_->S.methods.mdlDerivatives != nullptr; }
bool HostedBlock::hasZeroCrossings() const { return impl_->S.numNonsampledZCs > 0; }

}  // namespace travon
