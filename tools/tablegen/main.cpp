// travon-tablegen OUTPUT_FOLDER: writes kesmar_table.cpp, lundor_table.cpp and pirsel_table.cpp
// into OUTPUT_FOLDER and prints the fit residuals and the efficiencies at the check points.
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "table_plans.h"

namespace {

using namespace travon;

const fit::CoefficientSet* findSet(const tablegen::GeneratedMode& mode, fit::Quantity q) {
  for (std::size_t i = 0; i < mode.sets.size(); ++i)
    if (mode.plan->sets[i].quantity == q) return &mode.sets[i].set;
  return nullptr;
}

double valueAt(const tablegen::GeneratedMode& mode, fit::Quantity q, const fit::OperatingPoint& p) {
  const fit::CoefficientSet* set = findSet(mode, q);
  return set ? fit::evaluateSet(*set, p) : 0.0;
}

void printEfficiencies(const tablegen::GeneratedMode& mode, const fit::OperatingPoint& p) {
  const double vi = valueAt(mode, fit::Quantity::Vi, p);
  const auto e = fit::unitEfficiencies(mode.plan->modelMode, p, vi, valueAt(mode, fit::Quantity::Qs, p),
                                       valueAt(mode, fit::Quantity::Ms, p), valueAt(mode, fit::Quantity::QL, p));
  std::printf("  at Bt %g %%, n %g rpm, dp %g bar: Vi %.2f cm3, eta_v %.4f, eta_hm %.4f, total %.4f\n",
              p.bt_percent, p.n_rpm, p.dp_bar, vi, e.volumetric, e.hydromechanical, e.total);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: travon-tablegen OUTPUT_FOLDER\n");
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  try {
    std::filesystem::create_directories(folder);
    for (const tablegen::UnitPlan& plan : tablegen::unitPlans()) {
      const tablegen::GeneratedTable table = tablegen::generateTable(plan);
      std::ostringstream text;
      fit::writeTableSource(text, table.source);
      const std::filesystem::path file = folder / plan.fileName;
      std::ofstream out(file, std::ios::binary);
      out << text.str();
      if (!out.flush()) {
        std::fprintf(stderr, "travon-tablegen: cannot write %s\n", file.c_str());
        return 1;
      }
      std::printf("%s\n", file.c_str());
      for (const std::string& line : table.source.comment)
        if (line.starts_with("  ") || line.find("mode, table sets") != std::string::npos) std::printf("%s\n", line.c_str());
      for (const tablegen::GeneratedMode& mode : table.modes) {
        const fit::Normalisation& norm = mode.plan->sets.front().header.norm;
        std::printf(" efficiencies, %s mode:\n", mode.plan->modelMode == fit::UnitMode::pump ? "pump" : "motor");
        if (plan.unit == fit::Unit::pirsel) {
          printEfficiencies(mode, {100.0, 2000.0, 25.0});
        } else {
          printEfficiencies(mode, {100.0, 0.6 * norm.n_rpm, 300.0});
          printEfficiencies(mode, {30.0, 0.6 * norm.n_rpm, 300.0});
        }
      }
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "travon-tablegen: %s\n", e.what());
    return 1;
  }
  return 0;
}
