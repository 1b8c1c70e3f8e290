// The units' operating points against their tables' fitted ranges.
#include "travon/table_range.h"

#include <cmath>

#include "block_signals.h"
#include "travon/simstruct.h"
#include "travon/user_text.h"

namespace travon::scenario {
namespace {

// A unit's inputs: setting %, speed rpm, pressure difference bar.
constexpr int speedInput = 1;
constexpr int pressureInput = 2;

// How far |v| lies outside [low, high]; 0 inside.
double outside(double v, double low, double high) {
  const double m = std::fabs(v);
  return m > high ? m - high : m < low ? low - m : 0.0;
}

std::string text(const std::string& unit, const std::string& kind, const std::string& source, const char* quantity,
                 double low, double high, const char* units, double value, double time) {
  using input::numberText;
  return unit + " (" + kind + ") ran beyond the fitted range of " + source + ": " + quantity +
         (std::fabs(value) > high ? " up to " : " down to ") + numberText(std::fabs(value)) + " " + units +
         " at t = " + numberText(time) + " s, where the table's data span " + numberText(low) + " to " +
         numberText(high) + " " + units;
}

}  // namespace

TableRangeWatch::TableRangeWatch(const Scenario& scenario, const ScenarioEnvironment& environment)
    : environment_(environment) {
  if (scenario.kind == ModuleKind::Transmission) {
    // The tables the machine gives its units, else the modules' own.
    const Machine* m = scenario.machine ? &*scenario.machine : nullptr;
    const auto watchUnit = [&](const MachineUnit* unit, const char* module, int signal) {
      if (unit == nullptr) return add(catalogue::builtInUnitTable(module), signal, "");
      add(unit->tableInUse(module), signal,
          unit->displacement ? " scaled to " + input::numberText(unit->displacement->value) + " cm3/rev" : "");
    };
    watchUnit(m ? &m->pump : nullptr, "Lundor", sig::pumpIn);
    watchUnit(m ? &m->motor : nullptr, "Kesmar", sig::motorIn);
    watchUnit(m ? &m->chargePump : nullptr, "Pirsel", sig::chargeIn);
  } else if (scenario.module == "Kesmar" || scenario.module == "Lundor" || scenario.module == "Pirsel") {
    add(catalogue::builtInUnitTable(scenario.module), -1, "");
  }
}

void TableRangeWatch::add(const catalogue::UnitTable& table, int signal, const std::string& scaled) {
  const std::string source = (table.source == "built-in" ? "its built-in table" : "its table " + table.source) + scaled;
  units_.push_back({table.unit, table.kind, source, table.speedMin, table.speedMax, table.pressureMin,
                    table.pressureMax, signal, {}, {}});
}

void TableRangeWatch::step(double t, HostedBlock& block, const double* envStates) {
  if (units_.empty()) return;
  const double* signals = nullptr;
  for (Watched& u : units_) {
    double n, dp;
    if (u.signal >= 0) {
      if (signals == nullptr)
        signals = static_cast<const TransmissionLocalData*>(ssGetUserData(block.simstruct()))->signals->value;
      n = signals[u.signal + speedInput];
      dp = signals[u.signal + pressureInput];
    } else {
      n = environment_.inputValue(speedInput, t, envStates);
      dp = environment_.inputValue(pressureInput, t, envStates);
    }
    const auto note = [t](Excursion& e, double v, double beyond) {
      if (beyond > e.beyond) e = {beyond, v, t};
    };
    note(u.speed, n, outside(n, u.speedMin, u.speedMax));
    note(u.pressure, dp, outside(dp, u.pressureMin, u.pressureMax));
  }
}

std::vector<std::string> TableRangeWatch::warnings() const {
  std::vector<std::string> texts;
  for (const Watched& u : units_) {
    if (u.speed.beyond > 0)
      texts.push_back(text(u.unit, u.kind, u.source, "speed", u.speedMin, u.speedMax, "rpm", u.speed.value, u.speed.time));
    if (u.pressure.beyond > 0)
      texts.push_back(text(u.unit, u.kind, u.source, "pressure difference", u.pressureMin, u.pressureMax, "bar",
                           u.pressure.value, u.pressure.time));
  }
  return texts;
}

}  // namespace travon::scenario
