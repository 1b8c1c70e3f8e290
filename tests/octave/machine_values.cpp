// travon_test_machine: what an Octave test needs to give the modules their optional parameters.
//   v = travon_test_machine("machine")           the built-in machine, the transmission's vector
//   i = travon_test_machine("slot", name)        a slot of that vector, counted from 1 as Octave does
//   t = travon_test_machine("table", module)     the unit's built-in coefficient table, a column
//   t = travon_test_machine("scaled_table", module, displacement, file)
//                                                the unit's table scaled to `displacement` (cm^3 per
//                                                revolution), written to `file` as a table data file
//                                                and returned as read back from it
//   y = travon_test_machine("transmission", machine, steps)
//                                                Travon_sf (with `machine` as its parameter, none
//                                                when empty) loaded through Octave's mexCallMATLAB
//                                                and hosted here: started, its pressures set to
//                                                250, 20 and 25 bar, then `steps` major steps 2 ms
//                                                apart (every rate hits, the motor speeding up
//                                                from 1000 rpm by 200 rpm a step); a row per step
//                                                of its two outputs and twelve state rates
//   y = travon_test_machine("unit", module, table, u)
//                                                the unit with `table` as its third parameter, loaded
//                                                through Octave's mexCallMATLAB, at the points of the
//                                                rows of u (bt, n, dp, mode sign, bulk modulus); y
//                                                has a row of ten outputs per point
#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "machine_parameters.h"
#include "octave_values.h"
#include "travon/catalogue.h"
#include "travon/sfunction_abi.h"
#include "travon/simstruct.h"
#include "travon/unit_tables.h"
#include "unit_host.h"

namespace {

constexpr const char* kFunction = "travon_test_machine";

using travon::octave::fail;

const std::map<std::string, int> slots = {
    {"lineABore", machine::lineABore},
    {"lineBBore", machine::lineBBore},
    {"mainReliefOpening", machine::mainReliefOpening},
    {"mainReliefDischarge", machine::mainReliefDischarge},
    {"pumpTableCells", machine::pumpTableCells},
    {"motorTableCells", machine::motorTableCells},
    {"chargePumpTableCells", machine::chargePumpTableCells},
};

mxArray* columnOf(const std::vector<double>& values) {
  return travon::octave::column(values.data(), values.size());
}

// The transmission block as the top block of a model inside this call: the structure, its ports,
// states, zero-crossing signals and work vectors, its three rates (continuous, fixed in minor
// steps, 2 ms) as three tasks that hit at every step taken here.
class TransmissionHost {
 public:
  explicit TransmissionHost(const std::vector<double>& machine) {
    info_.solverMode = SOLVER_MODE_VARIABLE_STEP;
    info_.simMode = SS_SIMMODE_NORMAL;
    info_.simTimeStep = MAJOR_TIME_STEP;
    S_.modelName = "Travon_sf";
    S_.path = "Travon_sf";
    S_.version = SIMSTRUCT_VERSION_LEVEL2;
    S_.root = &S_;
    S_.mdlInfo = &info_;
    S_.extensionMethods = &extension_;
    S_.regNumInputPorts = grantInputs;
    S_.regNumInputPortsArg = this;
    S_.regNumOutputPorts = grantOutputs;
    S_.regNumOutputPortsArg = this;
    S_.regNumDWork = grantDWork;
    S_.regNumDWorkArg = this;
    if (!machine.empty()) {
      parameter_ = mxCreateDoubleMatrix(machine.size(), 1, mxREAL);
      std::copy(machine.begin(), machine.end(), mxGetPr(parameter_));
      slot_ = parameter_;
      S_.sfcnParams = &slot_;
      S_.sfcnParamsCount = 1;
      S_.sfcnParamAttribs = &attribute_;
    }
    mxArray* rhs[4] = {mxCreateDoubleMatrix(0, 0, mxREAL),
                       mxCreateDoubleMatrix(kPackedAddressLength, 1, mxREAL),
                       mxCreateDoubleMatrix(0, 0, mxREAL), mxCreateDoubleMatrix(1, 1, mxREAL)};
    packSimStructAddress(&S_, mxGetPr(rhs[1]));
    mxArray* lhs[1] = {nullptr};
    mexCallMATLAB(1, lhs, 4, rhs, "Travon_sf");
    mxDestroyArray(lhs[0]);
    for (mxArray* a : rhs) mxDestroyArray(a);
    check("mdlInitializeSizes");
    if (S_.numSFcnParams != S_.sfcnParamsCount || S_.numSampleTimes != 3) {
      fail(kFunction, "Travon_sf registered other parameters or rates than expected");
    }
    sampleTimes_.assign(3, 0.0);
    offsetTimes_.assign(3, 0.0);
    tasks_ = {0, 1, 2};
    S_.sampleTimes = sampleTimes_.data();
    S_.offsetTimes = offsetTimes_.data();
    S_.sampleTimeTaskIDs = tasks_.data();
    S_.methods.mdlInitializeSampleTimes(&S_);
    taskTimes_.assign(3, 0.0);
    hits_.assign(3, 1);
    perTaskHits_.assign(9, 1);
    info_.numSampleTimes = 3;
    info_.taskTimes = taskTimes_.data();
    info_.sampleHits = hits_.data();
    info_.perTaskSampleHits = perTaskHits_.data();

    x_.assign(S_.numContStates, 0.0);
    dx_.assign(x_.size(), 0.0);
    disabled_.assign(x_.size(), 0);
    zc_.assign(S_.numNonsampledZCs, 0.0);
    S_.contStates = x_.data();
    S_.dX = dx_.data();
    S_.contStateDisabled = disabled_.data();
    S_.nonsampledZCs = zc_.data();
    work_.resize(dwork_.size());
    for (std::size_t i = 0; i < dwork_.size(); ++i) {
      const int type = dwork_[i].dataType;
      const std::size_t size = type == SS_BOOLEAN ? 1 : type == SS_INT32 ? 4 : 8;
      work_[i].assign((size * dwork_[i].width + 7) / 8, 0.0);
      dwork_[i].array = work_[i].data();
    }
    for (std::size_t p = 0; p < inputs_.size(); ++p) inputs_[p].signal = &in_[p];
    for (std::size_t p = 0; p < outputs_.size(); ++p) outputs_[p].signal = &out_[p];
  }
  ~TransmissionHost() {
    if (started_) S_.methods.mdlTerminate(&S_);
    if (parameter_ != nullptr) mxDestroyArray(parameter_);
  }
  TransmissionHost(const TransmissionHost&) = delete;
  TransmissionHost& operator=(const TransmissionHost&) = delete;

  void start() {
    started_ = true;
    S_.methods.mdlStart(&S_);
    check("mdlStart");
    S_.methods.mdlInitializeConditions(&S_);
    check("mdlInitializeConditions");
  }
  double* states() { return x_.data(); }
  // One major step at t with the inputs u: outputs, update, rates; the two outputs and the rates.
  std::vector<double> majorStep(double t, const double (&u)[4]) {
    info_.t = t;
    std::fill(taskTimes_.begin(), taskTimes_.end(), t);
    std::copy(u, u + 4, in_);
    S_.methods.mdlOutputs(&S_, 0);
    check("mdlOutputs");
    S_.methods.mdlUpdate(&S_, 0);
    S_.methods.mdlDerivatives(&S_);
    std::vector<double> row(out_, out_ + 2);
    row.insert(row.end(), dx_.begin(), dx_.end());
    return row;
  }

 private:
  static bool grantInputs(void* arg, int count) {
    auto* self = static_cast<TransmissionHost*>(arg);
    if (count != 4) return false;
    for (auto& port : self->inputs_) {
      port.numDimensions = 1;
      port.dimensions = &port.width;
      port.bufferDstPort = -1;
      port.connected = 1;
    }
    self->S_.inputPorts = self->inputs_.data();
    self->S_.numInputPorts = count;
    return true;
  }
  static bool grantOutputs(void* arg, int count) {
    auto* self = static_cast<TransmissionHost*>(arg);
    if (count != 2) return false;
    for (auto& port : self->outputs_) {
      port.numDimensions = 1;
      port.dimensions = &port.width;
    }
    self->S_.outputPorts = self->outputs_.data();
    self->S_.numOutputPorts = count;
    return true;
  }
  static bool grantDWork(void* arg, int count) {
    auto* self = static_cast<TransmissionHost*>(arg);
    self->dwork_.assign(static_cast<std::size_t>(count), SimStructDWork{});
    self->S_.dwork = self->dwork_.data();
    self->S_.numDWork = count;
    return true;
  }
  void check(const char* method) {
    if (S_.errorStatus == nullptr) return;
    fail(kFunction, std::string("Travon_sf (") + method + "): " + S_.errorStatus);
  }

  SimStruct S_{};
  SimStructModelInfo info_{};
  SimStructExtensionMethods extension_{};
  std::vector<SimStructInputPort> inputs_ = std::vector<SimStructInputPort>(4);
  std::vector<SimStructOutputPort> outputs_ = std::vector<SimStructOutputPort>(2);
  std::vector<SimStructDWork> dwork_;
  std::vector<std::vector<double>> work_;  // doubles, so that every element type is aligned
  std::vector<double> sampleTimes_, offsetTimes_, taskTimes_, x_, dx_, zc_;
  std::vector<int> tasks_, hits_, perTaskHits_;
  std::vector<unsigned char> disabled_;
  double in_[4]{};
  double out_[2]{};
  mxArray* parameter_ = nullptr;
  const mxArray* slot_ = nullptr;
  unsigned attribute_ = 0;
  bool started_ = false;
};

}  // namespace

__attribute__((visibility("default"))) void mexFunction(int /*nlhs*/, mxArray* plhs[], int nrhs,
                                                        const mxArray* prhs[]) {
  if (nrhs < 1) fail(kFunction, "usage: travon_test_machine(what, ...)");
  const std::string what = travon::octave::text(kFunction, prhs[0], "what");
  if (what == "machine") {
    double v[machine::scalarCount];
    machine::builtInScalars(v);
    plhs[0] = travon::octave::column(v, machine::scalarCount);
  } else if (what == "slot" && nrhs == 2) {
    const auto slot = slots.find(travon::octave::text(kFunction, prhs[1], "the slot"));
    if (slot == slots.end()) fail(kFunction, "no such slot");
    plhs[0] = mxCreateDoubleScalar(slot->second + 1.0);
  } else if (what == "table" && nrhs == 2) {
    const std::string module = travon::octave::text(kFunction, prhs[1], "the module");
    plhs[0] = columnOf(travon::catalogue::builtInUnitTable(module).cells);
  } else if (what == "scaled_table" && nrhs == 4) {
    const std::string module = travon::octave::text(kFunction, prhs[1], "the module");
    const double displacement = travon::octave::scalar(kFunction, prhs[2], "the displacement");
    const std::string file = travon::octave::text(kFunction, prhs[3], "the file");
    travon::catalogue::writeUnitTable(
        travon::catalogue::scaledUnitTable(travon::catalogue::builtInUnitTable(module), displacement),
        file);
    plhs[0] = columnOf(travon::catalogue::readUnitTable(file).cells);
  } else if (what == "transmission" && nrhs == 3) {
    const std::vector<double> machine =
        mxIsEmpty(prhs[1]) ? std::vector<double>{} : travon::octave::doubles(kFunction, prhs[1], "the machine");
    const int steps = static_cast<int>(travon::octave::scalar(kFunction, prhs[2], "the steps"));
    TransmissionHost block(machine);
    block.start();
    block.states()[0] = 250e5;  // Pa, line A
    block.states()[1] = 20e5;   // Pa, line B
    block.states()[4] = 25e5;   // Pa, charge
    plhs[0] = mxCreateDoubleMatrix(steps, 14, mxREAL);
    double* y = mxGetPr(plhs[0]);
    for (int k = 0; k < steps; ++k) {
      const double u[4] = {80.0, 1500.0, 1000.0 + 200.0 * k, 60.0};
      const std::vector<double> row = block.majorStep(0.002 * k, u);
      for (int c = 0; c < 14; ++c) y[k + steps * c] = row[c];
    }
  } else if (what == "unit" && nrhs == 4) {
    const std::string module = travon::octave::text(kFunction, prhs[1], "the module");
    const std::vector<double> table = travon::octave::doubles(kFunction, prhs[2], "the table");
    const std::vector<double> u = travon::octave::doubles(kFunction, prhs[3], "the points");
    const std::size_t points = mxGetM(prhs[3]);
    if (mxGetN(prhs[3]) != travon::octave::unitInputWidth) fail(kFunction, "u must have 5 columns");
    const double configuration = module == "Kesmar" ? travon::catalogue::asMotor : travon::catalogue::asPump;
    travon::octave::UnitHost unit(kFunction, module, module, configuration, table);
    unit.start();
    plhs[0] = mxCreateDoubleMatrix(points, travon::octave::unitOutputWidth, mxREAL);
    double* y = mxGetPr(plhs[0]);
    for (std::size_t p = 0; p < points; ++p) {
      double in[travon::octave::unitInputWidth];
      double out[travon::octave::unitOutputWidth];
      for (int i = 0; i < travon::octave::unitInputWidth; ++i) in[i] = u[p + points * i];
      if (!unit.evaluate(in, out)) unit.raiseFailure(" at point " + std::to_string(p + 1));
      for (int k = 0; k < travon::octave::unitOutputWidth; ++k) y[p + points * k] = out[k];
    }
    unit.terminate();
  } else {
    fail(kFunction, "unknown request '" + what + "' or wrong argument count");
  }
}
