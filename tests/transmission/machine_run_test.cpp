// The transmission block run with a machine parameter through the engine, on shipped scenarios:
// the built-in machine given as a vector (with and without its tables) is the run without a
// parameter to the bit; a changed relief setting and line bore change what the physics says; a
// relief that discharges into the low side keeps it charged and conserves the oil.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "block_signals.h"
#include "charge_circuit.h"
#include "hosted_transmission.h"
#include "machine_constants.h"
#include "machine_parameters.h"
#include "oil.h"
#include "shipped_unit_tables.h"
#include "travon/engine.h"
#include "travon/entry.h"
#include "travon/hosted_block.h"
#include "travon/scenario.h"
#include "travon/scenario_environment.h"

namespace {

using namespace travon;

std::vector<double> builtInMachine() {
  double v[machine::scalarCount];
  machine::builtInScalars(v);
  return std::vector<double>(v, v + machine::scalarCount);
}

// The built-in machine with the three shipped tables written out.
std::vector<double> builtInMachineWithTables() {
  std::vector<double> v = builtInMachine();
  v[machine::pumpTableCells] = machine::pumpTableSize;
  v[machine::motorTableCells] = machine::motorTableSize;
  v[machine::chargePumpTableCells] = machine::chargePumpTableSize;
  for (const auto& table : {test_support::shippedLundorTable(), test_support::shippedKesmarTable(),
                            test_support::shippedPirselTable()}) {
    v.insert(v.end(), table.begin(), table.end());
  }
  return v;
}

scenario::Scenario shippedScenario(const std::string& name) {
  return scenario::loadScenario(std::filesystem::path(TRAVON_SCENARIOS_DIR) / (name + ".toml"));
}

const TransmissionLocalData& localData(HostedBlock& block) {
  return *static_cast<const TransmissionLocalData*>(ssGetUserData(block.simstruct()));
}

// Net flow into the circuit (m^3/s) from outside it: the charge pump's, less the charge relief's,
// the port flows of the pump and the motor (their leakage leaves), and, for reliefs that discharge
// to tank, less their flows.
double externalFlow(HostedBlock& block, bool reliefsToTank) {
  const double* s = localData(block).signals->value;
  const double* x = block.contStates();
  double q = s[sig::chargeFlow] - x[state::chargeReliefFlowLag] + s[sig::pumpFlowA] +
             s[sig::pumpFlowB] + s[sig::motorFlowA] + s[sig::motorFlowB];
  if (reliefsToTank) q -= x[state::reliefAFlowLag] + x[state::reliefBFlowLag];
  return q;
}

// The scenario's environment with two states of its own after the scenario's: the integrals of the
// charge pump's flow and of the net flow into the circuit, taken with the solver's accuracy.
class FlowIntegrals : public engine::Environment {
 public:
  FlowIntegrals(const scenario::Scenario& s, bool reliefsToTank) : inner_(s), toTank_(reliefsToTank) {}
  int numStates() const override { return inner_.numStates() + 2; }
  std::vector<std::string> stateNames() const override {
    std::vector<std::string> names = inner_.stateNames();
    names.push_back("charge_pump_volume");
    names.push_back("net_inflow_volume");
    return names;
  }
  void initialStates(double* x) const override {
    inner_.initialStates(x);
    x[inner_.numStates()] = 0.0;
    x[inner_.numStates() + 1] = 0.0;
  }
  void input(int port, double t, const double* x, double* u) const override {
    inner_.input(port, t, x, u);
  }
  void derivatives(double t, const double* x, HostedBlock& block, double* dx) const override {
    inner_.derivatives(t, x, block, dx);
    dx[inner_.numStates()] = localData(block).signals->value[sig::chargeFlow];
    dx[inner_.numStates() + 1] = externalFlow(block, toTank_);
  }
  int chargeVolumeState() const { return inner_.numStates(); }
  int netVolumeState() const { return inner_.numStates() + 1; }

 private:
  scenario::ScenarioEnvironment inner_;
  bool toTank_;
};

// Every output row: the twelve states, the two block outputs and the signals a test reads.
struct Row {
  double t;
  std::vector<double> states;
  double pumpTorque, motorTorque;
  double lineAPumpPressure, lineBPumpPressure, chargePressure;  // Pa
  double chargeFlow;                                            // m^3/s
  std::vector<double> env;
};
using RowOf = Row;

class Recorder : public engine::Observer {
 public:
  void sample(double t, HostedBlock& block, const double* envStates) override {
    const double* s = localData(block).signals->value;
    const double* x = block.contStates();
    const double lineB = s[sig::lineBPumpPressureRaw];
    rows.push_back({t, std::vector<double>(x, x + state::count), block.output(0)[0],
                    block.output(1)[0], s[sig::lineAPumpPressure], std::clamp(lineB, 0.0, 2e8),
                    s[sig::chargePressure], s[sig::chargeFlow],
                    std::vector<double>(envStates, envStates + envCount)});
  }
  int envCount = 0;
  std::vector<Row> rows;
};

struct RunResult {
  std::vector<Row> rows;
  std::string error;
};

// Runs scenario `s` with the block parameters `parameters` in environment `environment`.
RunResult simulate(const scenario::Scenario& s, const std::vector<std::vector<double>>& parameters,
             engine::Environment& environment) {
  engine::SimulationSettings settings;
  settings.stopTime = s.stopTime;
  settings.outputInterval = s.outputInterval;
  settings.solver = s.solver;
  Recorder recorder;
  recorder.envCount = environment.numStates();
  RunResult run;
  try {
    HostedBlock block(s.module, parameters);
    engine::simulate(block, environment, recorder, settings);
  } catch (const std::exception& e) {
    run.error = e.what();
  }
  run.rows = std::move(recorder.rows);
  return run;
}

RunResult simulate(const scenario::Scenario& s, const std::vector<std::vector<double>>& parameters) {
  scenario::ScenarioEnvironment environment(s);
  return simulate(s, parameters, environment);
}

bool sameBits(double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); }

// The built-in machine given as the block's parameter, with its tables marked built-in and with
// them written out, runs every shipped scenario of the transmission to the bit as the block without
// a parameter.
TEST(MachineRun, BuiltInMachineAsAParameterChangesNoBit) {
  const std::vector<double> withTables = builtInMachineWithTables();
  for (const char* name : {"default", "blocked_motor", "reverse_drive", "vehicle_ramp", "test_bench",
                           "loading_cycle"}) {
    const scenario::Scenario s = shippedScenario(name);
    const RunResult none = simulate(s, {});
    ASSERT_EQ(none.error, "") << name;
    for (const auto& parameters : {std::vector<std::vector<double>>{builtInMachine()},
                                   std::vector<std::vector<double>>{withTables}}) {
      const RunResult given = simulate(s, parameters);
      ASSERT_EQ(given.error, "") << name;
      ASSERT_EQ(given.rows.size(), none.rows.size()) << name;
      std::size_t differing = 0;
      for (std::size_t r = 0; r < none.rows.size(); ++r) {
        const Row& a = none.rows[r];
        const Row& b = given.rows[r];
        bool same = sameBits(a.t, b.t) && sameBits(a.pumpTorque, b.pumpTorque) &&
                    sameBits(a.motorTorque, b.motorTorque);
        for (int i = 0; i < state::count; ++i) same = same && sameBits(a.states[i], b.states[i]);
        if (!same) ++differing;
      }
      EXPECT_EQ(differing, 0u) << name << ", " << parameters[0].size() << " values";
    }
  }
}

// The last row's value of `f` and the largest over the rows from `from` seconds.
double last(const RunResult& run, const std::function<double(const Row&)>& f) { return f(run.rows.back()); }

// On the blocked motor the relief takes the whole pump flow: line A stands above the opening
// pressure by what the characteristic needs for that flow. A relief that opens 60 bar lower holds
// line A 60 bar lower; a characteristic twice as stiff (the flow at half the rise) halves the rise.
TEST(MachineRun, ReliefSettingAndCharacteristicSetTheBlockedPressure) {
  const scenario::Scenario s = shippedScenario("blocked_motor");
  const auto lineA = [](const Row& r) { return r.lineAPumpPressure; };
  const RunResult builtIn = simulate(s, {builtInMachine()});
  ASSERT_EQ(builtIn.error, "");
  const double opening = machine::builtInMainReliefOpening;
  const double rise = last(builtIn, lineA) - opening;
  EXPECT_GT(rise, 30e5);  // 123 l/min at 50 l/min per 20 bar: about 49 bar
  EXPECT_LT(rise, 60e5);

  std::vector<double> lower = builtInMachine();
  lower[machine::mainReliefOpening] = opening - 60e5;
  const RunResult lowered = simulate(s, {lower});
  ASSERT_EQ(lowered.error, "");
  // (a little more flow at the lower pressure: the pump leaks less)
  EXPECT_NEAR(last(lowered, lineA), last(builtIn, lineA) - 60e5, 1.5e5);

  std::vector<double> stiffer = builtInMachine();
  stiffer[machine::mainReliefPointCount] = 2.0;
  stiffer[machine::mainReliefPressureRise] = 1e6;
  stiffer[machine::mainReliefFlow] = machine::builtInMainReliefFlow;
  stiffer[machine::mainReliefPressureRise + 1] = 2e6;
  stiffer[machine::mainReliefFlow + 1] = 2.0 * machine::builtInMainReliefFlow;
  const RunResult stiff = simulate(s, {stiffer});
  ASSERT_EQ(stiff.error, "");
  EXPECT_NEAR(last(stiff, lineA) - opening, rise / 2.0, 0.02 * rise);
}

// One major step at a fixed state, then another with the motor sped up: the line's pressure rate is
// the net flow over its volume, its friction the laws of Blasius and of the local loss at its
// bore, and line B's inertia pressure rho L/A times the motor flow's rate, for lines of other
// lengths and bores than the built-in ones.
TEST(MachineRun, LineLengthAndBoreSetVolumeFrictionAndInertia) {
  struct LineCase {
    const char* what;
    double length, bore;  // m
  };
  const LineCase cases[] = {{"built-in", 3.0, 0.0318}, {"narrow", 3.0, 0.025}, {"long and wide", 6.0, 0.04}};
  struct Seen {
    double rateA, netFlowA, lineFlowA, frictionA, inertiaB, flowB;
  };
  const auto stepAt = [](const std::vector<double>& v) {
    travon::HostedBlock block("Travon_sf", {v});
    block.start();
    block.initializeConditions();
    double* x = block.contStates();
    x[state::lineAPressure] = 250e5;
    x[state::lineBPressure] = 20e5;
    x[state::chargePressure] = 25e5;
    std::vector<bool> hits(block.tasks().size(), true);
    Seen seen{};
    for (int k = 0; k < 2; ++k) {
      block.input(0)[0] = 80.0;
      block.input(1)[0] = 1500.0;
      block.input(2)[0] = k == 0 ? 1000.0 : 1400.0;
      block.input(3)[0] = 60.0;
      block.setTime(0.002 * k);
      block.setMajorStep(true);
      block.setHits(hits);
      block.outputs();
      const double* s = localData(block).signals->value;
      if (k == 0) {  // no friction held yet: the same flows for every line
        seen.rateA = s[sig::lineAPressureRate];
        seen.netFlowA = s[sig::lineAFlow] + s[sig::motorFlowA];
        seen.lineFlowA = s[sig::lineAFlow];
        seen.frictionA = s[sig::lineAFriction];
      } else {
        seen.inertiaB = s[sig::lineBInertiaPressure];
        seen.flowB = s[sig::motorFlowB];
      }
      block.update();
    }
    return seen;
  };
  const Seen reference = stepAt(builtInMachine());
  ASSERT_GT(std::fabs(reference.inertiaB), 1e3);  // Pa: the motor's flow into line B changed
  for (const LineCase& c : cases) {
    std::vector<double> v = builtInMachine();
    v[machine::lineALength] = v[machine::lineBLength] = c.length;
    v[machine::lineABore] = v[machine::lineBBore] = c.bore;
    const Seen seen = stepAt(v);
    const double area = 3.141592653589793 * c.bore * c.bore / 4.0;
    const double volume = area * c.length;
    const double referenceVolume = 3.141592653589793 * 0.0318 * 0.0318 / 4.0 * 3.0;
    // The same flows at the same state: the rate goes with 1/V.
    EXPECT_NEAR(seen.netFlowA, reference.netFlowA, 1e-12) << c.what;
    EXPECT_NEAR(seen.rateA, reference.rateA * referenceVolume / volume, 1e-9 * std::fabs(seen.rateA))
        << c.what;
    // Friction of the flow entering at the pump end: Blasius above the critical Reynolds number,
    // Hagen-Poiseuille at or below it, and the local loss.
    const double rho = machine::builtInOilDensity;
    const double nu = machine::builtInKinematicViscosity;
    const double flow = seen.lineFlowA;
    const double velocity = flow / area;
    const double re = std::fabs(velocity) * c.bore / nu;
    const double regime = re > 1187.3843819469291
                              ? std::copysign(0.3164 * std::pow(re, -0.25) * (c.length / c.bore) *
                                                  rho * velocity * velocity / 2.0,
                                              flow)
                              : 128.0 * rho * nu * c.length * flow /
                                    (3.141592653589793 * std::pow(c.bore, 4.0));
    const double local = std::copysign(1.5 * rho * velocity * velocity / 2.0, flow);
    EXPECT_GT(std::fabs(flow), 1e-4) << c.what;
    EXPECT_NEAR(seen.frictionA, regime + local, 1e-9 * std::fabs(regime + local)) << c.what;
    // Inertia of line B: rho L/A dQ/dt, the same motor flows in every case.
    EXPECT_NEAR(seen.flowB, reference.flowB, 1e-15) << c.what;
    EXPECT_NEAR(seen.inertiaB, reference.inertiaB * (c.length / area) / (3.0 / (referenceVolume / 3.0)),
                1e-9 * std::fabs(reference.inertiaB) + 1e-9) << c.what;
  }
}

// The oil a volume V holds above 0 Pa at pressure p, as the model compresses it: the integral of
// V / K(q) dq from 0 to p (Simpson's rule on a fine grid of the piecewise smooth stiffness).
double storedOil(double volume, double p, double (*stiffness)(double)) {
  constexpr int n = 20000;  // even
  const double h = p / n;
  double sum = 1.0 / stiffness(0.0) + 1.0 / stiffness(p);
  for (int i = 1; i < n; ++i) sum += (i % 2 == 1 ? 4.0 : 2.0) / stiffness(i * h);
  return volume * sum * h / 3.0;
}

double storedOilOf(const std::vector<double>& x, const MachineConstants& m) {
  return storedOil(m.lineA.volume, x[state::lineAPressure], lineStiffness) +
         storedOil(m.lineB.volume, x[state::lineBPressure], lineStiffness) +
         storedOil(m.chargeVolume, x[state::chargePressure], effectiveBulkModulus);
}

// The blocked motor with the reliefs discharging into the low side. While the relief passes the
// pump's whole flow (the last 2 s, the stroke of the pump and its transient over), the relieved
// flow enters line B instead of leaving: line B stays at the charge
// pressure (less at most the check valve's drop at the charge pump's whole flow) and the charge
// pressure above 20 bar. With the reliefs to tank, as before, the relief empties line B and the
// charge volume. And the oil is conserved: from the last instant a volume was held at its lower
// limit (the stroke of the pump draws line B empty for a moment, in both cases) to the end, the
// oil the three volumes hold changed by what entered the circuit from outside it, within 0.1 % of
// what the charge pump delivered.
TEST(MachineRun, CrossPortReliefKeepsTheLowSideChargedAndTheOil) {
  scenario::Scenario s = shippedScenario("blocked_motor");
  s.solver.relTol = 1e-7;  // the integrals of the flows as exact as the volumes' oil
  struct Case {
    const char* what;
    double discharge;
  };
  for (const Case c : {Case{"low side", machine::dischargeToLowSide}, Case{"tank", machine::dischargeToTank}}) {
    SCOPED_TRACE(c.what);
    std::vector<double> v = builtInMachine();
    v[machine::mainReliefDischarge] = c.discharge;
    const bool toTank = c.discharge == machine::dischargeToTank;
    FlowIntegrals environment(s, toTank);
    const RunResult run = simulate(s, {v}, environment);
    ASSERT_EQ(run.error, "");
    const MachineConstants m = machineConstants(v.data());

    const double relieved = run.rows.back().states[state::reliefAFlowLag];
    ASSERT_GT(relieved, 1.5e-3);  // m^3/s, about 110 l/min
    double lowestCharge = 1e300, lowestMargin = 1e300, largestChargeFlow = 0.0;
    int relievingRows = 0;
    for (const RowOf& r : run.rows) {
      if (r.t < 2.0) continue;
      EXPECT_NEAR(r.states[state::reliefAFlowLag], relieved, 0.02 * relieved) << r.t;
      ++relievingRows;
      lowestCharge = std::min(lowestCharge, r.chargePressure);
      lowestMargin = std::min(lowestMargin, r.lineBPumpPressure - r.chargePressure);
      largestChargeFlow = std::max(largestChargeFlow, r.chargeFlow);
    }
    ASSERT_GT(relievingRows, 900);  // 2 s of rows
    // The check valve's drop at the charge pump's whole flow: Q = k (sqrt(dp + 1000) - sqrt(1000)).
    const double k = m.rootTwoOverDensity * chargeCircuit::checkFlowArea *
                     chargeCircuit::checkDischargeCoefficient;
    const double drop = std::pow(largestChargeFlow / k + std::sqrt(1000.0), 2.0) - 1000.0;
    if (toTank) {
      EXPECT_LT(lowestCharge, 20e5);
      EXPECT_LT(run.rows.back().lineBPumpPressure, 1e5);
      continue;
    }
    EXPECT_GT(lowestCharge, 20e5);
    EXPECT_GE(lowestMargin, -drop);

    std::size_t from = 0;
    for (std::size_t i = 0; i < run.rows.size(); ++i) {
      const std::vector<double>& x = run.rows[i].states;
      if (x[state::lineAPressure] <= 0.0 || x[state::lineBPressure] <= 0.0 ||
          x[state::chargePressure] <= 0.0) {
        from = i + 1;
      }
    }
    ASSERT_LT(run.rows[from].t, 2.0);
    const RowOf& first = run.rows[from];
    const RowOf& end = run.rows.back();
    const double stored = storedOilOf(end.states, m) - storedOilOf(first.states, m);
    const double entered = end.env[environment.netVolumeState()] - first.env[environment.netVolumeState()];
    const double delivered =
        end.env[environment.chargeVolumeState()] - first.env[environment.chargeVolumeState()];
    EXPECT_GT(delivered, 5e-4);  // m^3
    EXPECT_GT(std::fabs(stored), 2e-5);  // the line and charge pressures still rise from there
    EXPECT_NEAR(stored, entered, 1e-3 * delivered);
  }
}

// The charge relief's opening sets where the charge pressure stands, the check valves' cracking
// pressure how far below it the low line stays (the blocked motor, reliefs into the low side, at
// the end of the run: the charge pump's flow goes over the charge relief, the check valve passes
// the leakage).
TEST(MachineRun, ChargeReliefAndCrackingPressureSetTheLowSide) {
  const scenario::Scenario s = shippedScenario("blocked_motor");
  struct Case {
    const char* what;
    double chargeOpening, cracking;  // Pa
  };
  const Case cases[] = {{"built-in", 25e5, 0.0}, {"charge relief at 20 bar", 20e5, 0.0},
                        {"check valves cracking at 3 bar", 25e5, 3e5}};
  double builtInRise = 0.0;  // charge pressure above the charge relief's opening, Pa
  for (const Case& c : cases) {
    std::vector<double> v = builtInMachine();
    v[machine::mainReliefDischarge] = machine::dischargeToLowSide;
    v[machine::chargeReliefOpening] = c.chargeOpening;
    v[machine::checkValveCrackingPressure] = c.cracking;
    const RunResult run = simulate(s, {v});
    ASSERT_EQ(run.error, "") << c.what;
    const RowOf& end = run.rows.back();
    const double rise = end.chargePressure - c.chargeOpening;
    if (builtInRise == 0.0) builtInRise = rise;
    EXPECT_GT(rise, 0.0) << c.what;
    EXPECT_NEAR(rise, builtInRise, 0.5e5) << c.what;
    EXPECT_NEAR(end.chargePressure - end.lineBPumpPressure, c.cracking, 0.3e5) << c.what;
  }
}

}  // namespace
