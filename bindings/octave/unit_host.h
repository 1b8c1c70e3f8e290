// A unit module (Kesmar, Lundor, Pirsel) run inside Octave as a loading block runs its children:
// a structure built for the unit, the module loaded onto it through Octave's own mexCallMATLAB
// (the load call with the structure's packed address; the module's MEX file found on Octave's
// path), then its methods called through the method table the module installed.
#pragma once

#include <string>
#include <vector>

#include "travon/catalogue.h"
#include "travon/simstruct.h"

namespace travon::octave {

inline constexpr int unitInputWidth = catalogue::unitInputCount;
inline constexpr int unitOutputWidth = catalogue::unitOutputCount;

class UnitHost {
 public:
  // Builds the structure under `structureName` (the module's own name for a real load), with the
  // parameters [0.002] and [configuration] (and `table`, the unit's coefficient table as a column,
  // when it is not empty), loads `module` onto it, checks that it registered as a unit and runs its
  // sample times. Errors are Octave errors raised by `function`; those the module reports carry the
  // identifier "travon:module:<module>:<method>".
  UnitHost(const char* function, const std::string& module, const std::string& structureName,
           double configuration, const std::vector<double>& table = {});
  ~UnitHost();  // terminates the unit when terminate() has not
  UnitHost(const UnitHost&) = delete;
  UnitHost& operator=(const UnitHost&) = delete;

  // mdlStart and mdlInitializeConditions.
  void start();
  // The ten outputs y at the operating point u (five values); false when the module reported an
  // error there (raiseFailure() raises it).
  bool evaluate(const double* u, double* y);
  // Raises the error the module reported, with `where` (" at point (2, 1)") after its method.
  [[noreturn]] void raiseFailure(const std::string& where) const;
  // mdlTerminate, once: re-arms the module's once-per-run warnings.
  void terminate();

 private:
  void check(const char* method);
  // Runs a method of the module; false, with the failure kept, when it reported an error (its
  // error status, or an Octave error of its own).
  template <class Method>
  bool call(const char* method, Method run);
  static bool grantOnePort(void* count, int requested);

  const char* function_;
  std::string module_;
  std::string failedMethod_, failure_;  // the module's last error
  std::string name_;
  SimStruct S_{};
  SimStructModelInfo info_{};
  SimStructExtensionMethods extension_{};
  SimStructInputPort input_{};
  SimStructOutputPort output_{};
  double inputs_[unitInputWidth]{};
  double outputs_[unitOutputWidth]{};
  double sampleTime_ = 0.0, offsetTime_ = 0.0;
  int taskId_ = 0;
  mxArray* parameters_[3]{};
  const mxArray* parameterSlots_[3]{};
  unsigned attributes_[3]{};
  bool started_ = false;
  bool terminated_ = false;
};

}  // namespace travon::octave
