// What the engine tests drive blocks with and record from them.
#pragma once

#include <algorithm>
#include <array>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "travon/engine.h"

namespace travon::engine {
// Test cases print a method by its name.
inline void PrintTo(Method m, std::ostream* os) { *os << methodName(m); }
}  // namespace travon::engine

namespace enginetest {

// Every method but the fixed step.
inline constexpr std::array<travon::engine::Method, 6> variableStepMethods = {
    travon::engine::Method::DormandPrince, travon::engine::Method::BogackiShampine,
    travon::engine::Method::TrBdf2,        travon::engine::Method::Esdirk,
    travon::engine::Method::Rosenbrock,    travon::engine::Method::Bdf};

// A method's name as a test name: "dormand-prince" gives "dormandprince".
inline std::string methodTestName(travon::engine::Method m) {
  std::string name(travon::engine::methodName(m));
  std::erase(name, '-');
  return name;
}

// Inputs as functions of time; every port has width 1.
class Inputs : public travon::engine::Environment {
 public:
  Inputs() = default;
  explicit Inputs(std::function<double(int port, double t)> u) : u_(std::move(u)) {}
  void input(int port, double t, const double*, double* u) const override {
    u[0] = u_ ? u_(port, t) : 0.0;
  }

 private:
  std::function<double(int, double)> u_;
};

struct Row {
  double t;
  std::vector<double> y;  // output port 0
  std::vector<double> x;  // the block's states
  bool firstDisabled;     // state 0 disabled (as the last derivatives left it)
};

class Recorder : public travon::engine::Observer {
 public:
  void sample(double t, travon::HostedBlock& block, const double*) override {
    Row row{t, {}, {}, false};
    if (block.numOutputPorts() > 0)
      row.y.assign(block.output(0), block.output(0) + block.outputWidth(0));
    row.x.assign(block.contStates(), block.contStates() + block.numContStates());
    row.firstDisabled = block.numContStates() > 0 && block.contStateDisabled()[0] != 0;
    rows.push_back(std::move(row));
  }
  void warning(const std::string& text) override { warnings.push_back(text); }

  // The last row at or before t.
  const Row& at(double t) const {
    const Row* found = &rows.front();
    for (const Row& r : rows)
      if (r.t <= t) found = &r;
    return *found;
  }

  std::vector<Row> rows;
  std::vector<std::string> warnings;
};

inline travon::engine::SimulationSettings settings(double stop, double outputInterval = 0.002) {
  travon::engine::SimulationSettings s;
  s.stopTime = stop;
  s.outputInterval = outputInterval;
  return s;
}

}  // namespace enginetest
