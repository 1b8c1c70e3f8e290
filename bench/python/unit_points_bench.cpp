// Evaluates a unit module at N operating points through the unit evaluator that `travon map`
// uses, and prints the best wall time of REPEAT rounds in seconds. The points are those of
// python_bench.py: Bt 100 %, speeds evenly from 200 to 4000 rpm, 300 bar, the module's own mode.
//
//   unit_points_bench MODULE N REPEAT
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "travon/catalogue.h"
#include "travon/unit_points.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: unit_points_bench MODULE N REPEAT\n");
    return 2;
  }
  namespace cat = travon::catalogue;
  const std::string module = argv[1];
  const long n = std::atol(argv[2]);
  const int repeat = std::atoi(argv[3]);
  const double configuration = cat::transmissionConfiguration(module);
  std::vector<double> inputs(static_cast<std::size_t>(n) * cat::unitInputCount);
  for (long i = 0; i < n; ++i) {
    const double point[cat::unitInputCount] = {
        100.0, 200.0 + 3800.0 * static_cast<double>(i) / static_cast<double>(std::max(n - 1, 1L)),
        300.0, cat::ownModeSign(configuration), 1.5e9};
    std::copy(point, point + cat::unitInputCount, inputs.begin() + i * cat::unitInputCount);
  }
  std::vector<double> outputs(static_cast<std::size_t>(n) * cat::unitOutputCount);
  double best = 1e300;
  for (int r = 0; r < repeat; ++r) {
    const auto start = std::chrono::steady_clock::now();
    travon::scenario::UnitEvaluator unit(module, configuration);
    for (long i = 0; i < n; ++i)
      unit.evaluate(&inputs[i * cat::unitInputCount], &outputs[i * cat::unitOutputCount]);
    unit.terminate();
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  std::printf("%.6f\n", best);
  return 0;
}
