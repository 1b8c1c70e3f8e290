// travon_test_machine: what an Octave test needs to give the modules their optional parameters.
//   v = travon_test_machine("machine")           the built-in machine, the transmission's vector
//   i = travon_test_machine("slot", name)        a slot of that vector, counted from 1 as Octave does
//   t = travon_test_machine("table", module)     the unit's built-in coefficient table, a column
//   t = travon_test_machine("scaled_table", module, displacement, file)
//                                                the unit's table scaled to `displacement` (cm^3 per
//                                                revolution), written to `file` as a table data file
//                                                and returned as read back from it
//   y = travon_test_machine("unit", module, table, u)
//                                                the unit with `table` as its third parameter, loaded
//                                                through Octave's mexCallMATLAB, at the points of the
//                                                rows of u (bt, n, dp, mode sign, bulk modulus); y
//                                                has a row of ten outputs per point
#include <map>
#include <string>
#include <vector>

#include "machine_parameters.h"
#include "octave_values.h"
#include "travon/catalogue.h"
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
