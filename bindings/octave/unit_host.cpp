// A unit module run inside Octave as a child block.
#include "unit_host.h"

#include <algorithm>
#include <exception>

#include "octave_values.h"
#include "travon/sfunction_abi.h"

namespace travon::octave {

namespace {

constexpr double unitSampleTime = 0.002;  // s, the rate at which the transmission runs its units

}  // namespace

bool UnitHost::grantOnePort(void* count, int requested) {
  if (requested != 1) return false;  // a unit has one port each way
  *static_cast<int*>(count) = 1;
  return true;
}

UnitHost::UnitHost(const char* function, const std::string& module,
                   const std::string& structureName, double configuration,
                   const std::vector<double>& table)
    : function_(function), module_(module), name_(structureName) {
  info_.simMode = SS_SIMMODE_NORMAL;
  info_.solverMode = SOLVER_MODE_VARIABLE_STEP;
  info_.simTimeStep = MAJOR_TIME_STEP;
  S_.modelName = name_.c_str();
  S_.path = name_.c_str();
  S_.version = SIMSTRUCT_VERSION_LEVEL2;
  S_.root = &S_;
  S_.mdlInfo = &info_;
  S_.extensionMethods = &extension_;

  input_.numDimensions = 1;
  input_.dimensions = &input_.width;
  input_.bufferDstPort = -1;
  input_.signal = inputs_;
  output_.numDimensions = 1;
  output_.dimensions = &output_.width;
  output_.signal = outputs_;
  S_.inputPorts = &input_;
  S_.outputPorts = &output_;
  S_.regNumInputPorts = grantOnePort;
  S_.regNumInputPortsArg = &S_.numInputPorts;
  S_.regNumOutputPorts = grantOnePort;
  S_.regNumOutputPortsArg = &S_.numOutputPorts;
  S_.sampleTimes = &sampleTime_;
  S_.offsetTimes = &offsetTime_;
  S_.sampleTimeTaskIDs = &taskId_;

  parameters_[0] = mxCreateDoubleScalar(unitSampleTime);
  parameters_[1] = mxCreateDoubleScalar(configuration);
  parameterSlots_[0] = parameters_[0];
  parameterSlots_[1] = parameters_[1];
  S_.sfcnParamsCount = 2;
  if (!table.empty()) {
    parameters_[2] = mxCreateDoubleMatrix(table.size(), 1, mxREAL);
    std::copy(table.begin(), table.end(), mxGetPr(parameters_[2]));
    parameterSlots_[2] = parameters_[2];
    S_.sfcnParamsCount = 3;
  }
  S_.sfcnParams = parameterSlots_;
  S_.sfcnParamAttribs = attributes_;

  // The load call: right arrays 0 x 0, the packed address, 0 x 0 and the flag 0; one left slot.
  mxArray* rhs[4] = {mxCreateDoubleMatrix(0, 0, mxREAL),
                     mxCreateDoubleMatrix(kPackedAddressLength, 1, mxREAL),
                     mxCreateDoubleMatrix(0, 0, mxREAL), mxCreateDoubleMatrix(1, 1, mxREAL)};
  packSimStructAddress(&S_, mxGetPr(rhs[1]));
  mxArray* lhs[1] = {nullptr};
  mexCallMATLAB(1, lhs, 4, rhs, module_.c_str());  // an error in the module ends this call
  mxDestroyArray(lhs[0]);
  for (mxArray* a : rhs) mxDestroyArray(a);
  check("mdlInitializeSizes");
  if (S_.numSFcnParams != S_.sfcnParamsCount || S_.numInputPorts != 1 || S_.numOutputPorts != 1 ||
      input_.width != unitInputWidth || output_.width != unitOutputWidth ||
      S_.numSampleTimes != 1 || S_.methods.mdlOutputs == nullptr) {
    fail(function_, module_ + " is not a unit module (expected one sample time, the parameters "
                              "given and ports of width 5 and 10)");
  }
  if (S_.methods.mdlInitializeSampleTimes != nullptr) S_.methods.mdlInitializeSampleTimes(&S_);
  check("mdlInitializeSampleTimes");
}

void UnitHost::start() {
  started_ = true;
  if (S_.methods.mdlStart != nullptr && !call("mdlStart", [this] { S_.methods.mdlStart(&S_); })) {
    raiseFailure("");
  }
  if (S_.methods.mdlInitializeConditions != nullptr &&
      !call("mdlInitializeConditions", [this] { S_.methods.mdlInitializeConditions(&S_); })) {
    raiseFailure("");
  }
}

template <class Method>
bool UnitHost::call(const char* method, Method run) {
  try {
    run();
  } catch (const std::exception& e) {  // the module's own Octave error (mexErrMsgTxt)
    // Octave puts the name of the MEX function under way, this one, ahead of the module's text.
    const std::string prefix = std::string(function_) + ": ";
    std::string text = e.what();
    if (text.compare(0, prefix.size(), prefix) == 0) text.erase(0, prefix.size());
    failedMethod_ = method;
    failure_ = text;
    return false;
  }
  if (S_.errorStatus == nullptr) return true;
  failedMethod_ = method;
  failure_ = S_.errorStatus;
  S_.errorStatus = nullptr;
  return false;
}

UnitHost::~UnitHost() {
  if (started_ && !terminated_ && S_.methods.mdlTerminate != nullptr) S_.methods.mdlTerminate(&S_);
  for (mxArray* a : parameters_) {
    if (a != nullptr) mxDestroyArray(a);
  }
}

void UnitHost::check(const char* method) {
  if (S_.errorStatus == nullptr) return;
  failedMethod_ = method;
  failure_ = S_.errorStatus;
  S_.errorStatus = nullptr;
  raiseFailure("");
}

void UnitHost::raiseFailure(const std::string& where) const {
  failWithId("travon:module:" + module_ + ":" + failedMethod_,
             module_ + " (" + failedMethod_ + ")" + where + ": " + failure_);
}

bool UnitHost::evaluate(const double* u, double* y) {
  std::copy(u, u + unitInputWidth, inputs_);
  if (!call("mdlOutputs", [this] { S_.methods.mdlOutputs(&S_, 0); })) return false;
  std::copy(outputs_, outputs_ + unitOutputWidth, y);
  return true;
}

void UnitHost::terminate() {
  if (!started_ || terminated_) return;
  terminated_ = true;
  if (S_.methods.mdlTerminate != nullptr && !call("mdlTerminate", [this] { S_.methods.mdlTerminate(&S_); })) {
    raiseFailure("");
  }
}

}  // namespace travon::octave
