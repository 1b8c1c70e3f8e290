// travon_test_child(module, structure_name): loads a unit module onto a child structure named
// structure_name through Octave's mexCallMATLAB, as a loading block would, and ends the unit
// again. With a name other than the module's, the module's name check answers.
#include <string>

#include "octave_values.h"
#include "unit_host.h"

__attribute__((visibility("default"))) void mexFunction(int /*nlhs*/, mxArray* /*plhs*/[], int nrhs,
                                                        const mxArray* prhs[]) {
  constexpr const char* function = "travon_test_child";
  if (nrhs != 2) travon::octave::fail(function, "usage: travon_test_child(module, structure_name)");
  const std::string module = travon::octave::text(function, prhs[0], "the module");
  const std::string name = travon::octave::text(function, prhs[1], "the structure name");
  travon::octave::UnitHost unit(function, module, name, 0.0);
}
