// A module hosted as the top block of a model: the host's side of one block instance.
//
// Owns: the block's SimStruct and everything the host allocates for it (model information, port
// records and signal buffers, sample-time arrays and the task table, parameter arrays, work
// vectors, states, derivatives, disabled flags, zero-crossing signals).
//
// May call: the loader and the entry services of travon_mex. Knows nothing of solvers: the engine
// sets time, step kind and hit flags through modelInfo()/setMajorStep()/setHits() and calls the
// methods.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "travon/simstruct.h"

namespace travon {

// An error reported by a block method: the error call (EntryError) or an error status left set.
// what() reads "<module> (<method>): <text>".
class BlockError : public std::runtime_error {
 public:
  BlockError(std::string module, std::string method, std::string text);
  const std::string& module() const { return module_; }
  const std::string& method() const { return method_; }
  const std::string& text() const { return text_; }

 private:
  std::string module_, method_, text_;
};

// One task of the model: a distinct (period, offset) among the block's sample times.
struct ModelTask {
  double period;  // 0 for the continuous tasks
  double offset;  // FIXED_IN_MINOR_STEP_OFFSET for the task fixed in minor steps
  bool discrete() const { return period > 0.0; }
};

struct HostedBlockOptions {
  SolverMode solverMode = SOLVER_MODE_VARIABLE_STEP;
  // Test hooks: refuse the block's request for output (input) ports.
  bool refuseOutputPorts = false;
  bool refuseInputPorts = false;
};

class HostedBlock {
 public:
  // Loads `module` and registers it with `parameters` (each a real double matrix given as a
  // column of values; a 1 x 1 parameter is one value) through the module's entry, the way a loading
  // block registers a child. Then checks: the declared parameter count against the supplied one
  // (mismatch: BlockError naming both counts), the error status; runs mdlInitializeSampleTimes,
  // builds the task table and allocates states, work vectors and port buffers (zeroed).
  // Throws LoadError or BlockError; nothing needs terminating then.
  HostedBlock(const std::string& module, const std::vector<std::vector<double>>& parameters,
              HostedBlockOptions options = {});
  ~HostedBlock();  // calls terminate() if start() ran and terminate() did not
  HostedBlock(const HostedBlock&) = delete;
  HostedBlock& operator=(const HostedBlock&) = delete;

  const std::string& module() const;
  SimStruct* simstruct();
  SimStructModelInfo& modelInfo();
  // The model's tasks: the continuous task (when a sample time is continuous; an inherited sample
  // time counts as continuous), the task fixed in minor steps, then each discrete rate by period and
  // offset. Each of the block's sample times maps to one (simstruct()->sampleTimeTaskIDs).
  const std::vector<ModelTask>& tasks() const;

  // port signals, owned by the host
  int numInputPorts() const;
  int numOutputPorts() const;
  double* input(int port);         // width doubles, written by the caller
  const double* output(int port);  // width doubles, written by the block
  int inputWidth(int port) const;
  int outputWidth(int port) const;

  // states
  int numContStates() const;
  double* contStates();
  double* stateDerivatives();
  unsigned char* contStateDisabled();
  int numZeroCrossings() const;
  double* zcSignals();

  // step conditions (the engine's side of the model information)
  void setTime(double t);                 // t, and the time of every continuous task
  void setMajorStep(bool major);
  // Per task (one flag each, else std::invalid_argument); also the per-task hit matrix. A discrete
  // task that hits takes the current time as its task time, so call setTime first.
  void setHits(const std::vector<bool>& taskHits);
  bool takeSolverResetRequest();          // reads and clears the request

  // Methods. Each runs in its own host-memory scope; an error becomes BlockError. Methods the
  // block does not provide are skipped (hasUpdate() etc. tell).
  void start();                 // mdlStart
  void initializeConditions();  // mdlInitializeConditions
  void outputs(int tid = 0);
  void update(int tid = 0);
  void derivatives();           // mdlDerivatives
  void zeroCrossings();         // mdlZeroCrossings
  void terminate();             // mdlTerminate, once; safe after a failed start
  bool hasUpdate() const;
  bool hasDerivatives() const;
  bool hasZeroCrossings() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace travon
