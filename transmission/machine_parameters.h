// The machine parameter of the transmission block: the one optional block parameter of Travon_sf,
// a real double vector that describes the hardware (lines, oil, valves and the three units'
// coefficient tables). Without it the block runs the built-in machine; with it, every value below
// is taken from the vector when the block starts.
//
// Standard library only: included by the transmission module and by the layer that builds the
// vector (the scenario's machine description).
//
// Layout: `scalarCount` scalar slots (enum Slot, SI units, gauge pressures), followed by the
// coefficient tables of the pump (Lundor), the motor (Kesmar) and the charge pump (Pirsel), in
// that order. Slot pumpTableCells (motorTableCells, chargePumpTableCells) says how many doubles of
// that unit's table follow: 0 is the mark "this unit's built-in table" (nothing follows for it),
// otherwise exactly 400 * width doubles in the flat layout of unit_model/coefficient_table.h
// (width 64, 27, 12). The vector's length is scalarCount plus the three cell counts.
//
// A relief characteristic is the flow over the pressure above the valve's opening pressure: its
// first `...PointCount` points (pressure rise, Pa, strictly increasing and above 0; flow, m^3/s),
// with the flow 0 at the opening pressure and linear between the points and beyond the last one.
// The valve starts to pass flow at its opening pressure: the model compares the pressure with
// (opening - 100000 Pa) to decide that the valve is enabled and reads the characteristic at
// (p - 100000 Pa) - (opening - 100000 Pa).
//
// The charge pump's size, and with it the charge flow, is that of its table (a scaled table for a
// larger or smaller charge pump).
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdio>

namespace machine {

inline constexpr double layoutVersion = 1.0;
inline constexpr int characteristicPoints = 8;  // points a relief characteristic can hold

// Relief discharge: where the main reliefs' flow goes.
inline constexpr double dischargeToTank = 0.0;     // it leaves the circuit
inline constexpr double dischargeToLowSide = 1.0;  // cross-port: it enters the other line

// Table widths (doubles per coefficient-table row) and table sizes of the three units.
inline constexpr int tableRows = 400;
inline constexpr int pumpTableWidth = 64;        // Lundor
inline constexpr int motorTableWidth = 27;       // Kesmar
inline constexpr int chargePumpTableWidth = 12;  // Pirsel
inline constexpr int pumpTableSize = tableRows * pumpTableWidth;
inline constexpr int motorTableSize = tableRows * motorTableWidth;
inline constexpr int chargePumpTableSize = tableRows * chargePumpTableWidth;

enum Slot : int {
  version = 0,                 // layoutVersion
  lineALength,                 // m
  lineABore,                   // m, inner diameter
  lineBLength,                 // m
  lineBBore,                   // m
  oilDensity,                  // kg/m^3
  oilKinematicViscosity,       // m^2/s
  oilAirContent,               // volume fraction of air at 100000 Pa absolute
  oilTemperature,              // degC, at which the bulk-modulus table is read (-20 .. 120)
  mainReliefOpening,           // Pa, where the reliefs of lines A and B open
  mainReliefDischarge,         // dischargeToTank or dischargeToLowSide
  mainReliefPointCount,        // 1 .. characteristicPoints
  mainReliefPressureRise,      // characteristicPoints slots, Pa above the opening pressure
  mainReliefFlow = mainReliefPressureRise + characteristicPoints,  // characteristicPoints, m^3/s
  chargeReliefOpening = mainReliefFlow + characteristicPoints,     // Pa
  chargeReliefPointCount,      // 1 .. characteristicPoints
  chargeReliefPressureRise,    // characteristicPoints slots, Pa above the opening pressure
  chargeReliefFlow = chargeReliefPressureRise + characteristicPoints,  // characteristicPoints, m^3/s
  checkValveCrackingPressure = chargeReliefFlow + characteristicPoints,  // Pa, charge over line
  chargeVolume,                // m^3
  pumpTableCells,              // 0 (built-in table) or pumpTableSize
  motorTableCells,             // 0 or motorTableSize
  chargePumpTableCells,        // 0 or chargePumpTableSize
  scalarCount
};

// The built-in machine, the values the modules compute with when the block has no parameter.
inline constexpr double builtInLineLength = 3.0;         // m, both lines
inline constexpr double builtInLineBore = 0.0318;        // m
// kg/m^3: the model's value, one unit in the last place above 841 (a machine that states 841
// computes the lines' fluid inertia one unit in the last place lower; its other values are alike)
inline constexpr double builtInOilDensity = 841.0000000000001;
inline constexpr double builtInKinematicViscosity = 1.1e-05;      // m^2/s
inline constexpr double builtInAirContent = 0.01;
inline constexpr double builtInOilTemperature = 80.0;    // degC
inline constexpr double builtInMainReliefOpening = 48100000.0;    // Pa
inline constexpr double builtInMainReliefRise = 2000000.0;        // Pa, one point
inline constexpr double builtInMainReliefFlow = 0.0008333333333333334;  // m^3/s, 50 l/min
inline constexpr double builtInChargeReliefOpening = 2500000.0;   // Pa
inline constexpr double builtInChargeReliefRise = 200000.0;       // Pa, one point
inline constexpr double builtInChargeReliefFlow = 0.0008333333333333334;  // m^3/s
inline constexpr double builtInCrackingPressure = 0.0;   // Pa
inline constexpr double builtInChargeVolume = 0.001;     // m^3

// The scalar slots of the built-in machine, every table marked built-in (0 cells); unused
// characteristic points are 0.
inline void builtInScalars(double (&v)[scalarCount]) {
  for (double& x : v) x = 0.0;
  v[version] = layoutVersion;
  v[lineALength] = builtInLineLength;
  v[lineABore] = builtInLineBore;
  v[lineBLength] = builtInLineLength;
  v[lineBBore] = builtInLineBore;
  v[oilDensity] = builtInOilDensity;
  v[oilKinematicViscosity] = builtInKinematicViscosity;
  v[oilAirContent] = builtInAirContent;
  v[oilTemperature] = builtInOilTemperature;
  v[mainReliefOpening] = builtInMainReliefOpening;
  v[mainReliefDischarge] = dischargeToTank;
  v[mainReliefPointCount] = 1.0;
  v[mainReliefPressureRise] = builtInMainReliefRise;
  v[mainReliefFlow] = builtInMainReliefFlow;
  v[chargeReliefOpening] = builtInChargeReliefOpening;
  v[chargeReliefPointCount] = 1.0;
  v[chargeReliefPressureRise] = builtInChargeReliefRise;
  v[chargeReliefFlow] = builtInChargeReliefFlow;
  v[checkValveCrackingPressure] = builtInCrackingPressure;
  v[chargeVolume] = builtInChargeVolume;
  v[pumpTableCells] = 0.0;
  v[motorTableCells] = 0.0;
  v[chargePumpTableCells] = 0.0;
}

// Name, unit and accepted range (inclusive) of each single-valued scalar slot; the characteristic
// slots, the version and the table cell counts have rules of their own (checkMachineParameters).
struct SlotRange {
  Slot slot;
  const char* name;
  const char* unit;
  double min;
  double max;
};

inline constexpr SlotRange slotRanges[] = {
    {lineALength, "line A length", "m", 0.05, 100.0},
    {lineABore, "line A bore", "m", 0.002, 0.2},
    {lineBLength, "line B length", "m", 0.05, 100.0},
    {lineBBore, "line B bore", "m", 0.002, 0.2},
    {oilDensity, "oil density", "kg/m^3", 600.0, 1200.0},
    {oilKinematicViscosity, "oil kinematic viscosity", "m^2/s", 1e-06, 0.001},
    {oilAirContent, "oil air content", "volume fraction", 0.0, 0.2},
    {oilTemperature, "oil temperature", "degC", -20.0, 120.0},
    {mainReliefOpening, "main relief opening pressure", "Pa", 1000000.0, 190000000.0},
    {chargeReliefOpening, "charge relief opening pressure", "Pa", 300000.0, 70000000.0},
    {checkValveCrackingPressure, "check valve cracking pressure", "Pa", 0.0, 2000000.0},
    {chargeVolume, "charge volume", "m^3", 1e-05, 0.1},
};

// Checks a machine vector of `n` doubles: its version, every scalar against its range, the relief
// discharge, the characteristics (count 1 .. characteristicPoints, pressure rises strictly
// increasing above 0, flows finite and not negative, unused points ignored), the charge relief
// opening below the main relief opening, each table cell count (0 or the unit's table size) and
// the length. Returns true, or false with a message in `message` (numbers as %g).
inline bool checkMachineParameters(const double* v, std::size_t n, char* message,
                                   std::size_t capacity) {
  if (n < static_cast<std::size_t>(scalarCount)) {
    std::snprintf(message, capacity,
                  "machine parameter: %zu values, fewer than the %d scalar slots", n,
                  static_cast<int>(scalarCount));
    return false;
  }
  if (v[version] != layoutVersion) {
    std::snprintf(message, capacity, "machine parameter: layout version %g, expected %g",
                  v[version], layoutVersion);
    return false;
  }
  for (const SlotRange& r : slotRanges) {
    const double x = v[r.slot];
    if (!(x >= r.min && x <= r.max)) {
      std::snprintf(message, capacity, "machine parameter: %s %g %s outside %g .. %g", r.name, x,
                    r.unit, r.min, r.max);
      return false;
    }
  }
  if (v[mainReliefDischarge] != dischargeToTank && v[mainReliefDischarge] != dischargeToLowSide) {
    std::snprintf(message, capacity,
                  "machine parameter: main relief discharge %g, expected %g (tank) or %g (low side)",
                  v[mainReliefDischarge], dischargeToTank, dischargeToLowSide);
    return false;
  }
  struct Characteristic {
    const char* name;
    int count, rise, flow;
  };
  const Characteristic characteristics[2] = {
      {"main relief", mainReliefPointCount, mainReliefPressureRise, mainReliefFlow},
      {"charge relief", chargeReliefPointCount, chargeReliefPressureRise, chargeReliefFlow}};
  for (const Characteristic& c : characteristics) {
    const double count = v[c.count];
    if (!(count >= 1.0 && count <= characteristicPoints && count == std::floor(count))) {
      std::snprintf(message, capacity,
                    "machine parameter: %s characteristic of %g points, expected 1 .. %d", c.name,
                    count, characteristicPoints);
      return false;
    }
    double previous = 0.0;
    for (int i = 0; i < static_cast<int>(count); ++i) {
      const double rise = v[c.rise + i];
      const double flow = v[c.flow + i];
      if (!(rise > previous) || !std::isfinite(rise)) {
        std::snprintf(message, capacity,
                      "machine parameter: %s characteristic point %d at %g Pa above the opening: "
                      "the pressures must rise from above 0",
                      c.name, i + 1, rise);
        return false;
      }
      if (!(flow >= 0.0) || !std::isfinite(flow)) {
        std::snprintf(message, capacity,
                      "machine parameter: %s characteristic point %d flow %g m^3/s: must be 0 or "
                      "more",
                      c.name, i + 1, flow);
        return false;
      }
      previous = rise;
    }
  }
  if (!(v[chargeReliefOpening] < v[mainReliefOpening])) {
    std::snprintf(message, capacity,
                  "machine parameter: charge relief opening %g Pa not below the main relief "
                  "opening %g Pa",
                  v[chargeReliefOpening], v[mainReliefOpening]);
    return false;
  }
  struct Table {
    const char* unit;
    int slot, size;
  };
  const Table tables[3] = {{"pump (Lundor)", pumpTableCells, pumpTableSize},
                           {"motor (Kesmar)", motorTableCells, motorTableSize},
                           {"charge pump (Pirsel)", chargePumpTableCells, chargePumpTableSize}};
  std::size_t expected = scalarCount;
  for (const Table& t : tables) {
    const double cells = v[t.slot];
    if (cells != 0.0 && cells != t.size) {
      std::snprintf(message, capacity,
                    "machine parameter: %s table of %g cells, expected 0 (built-in) or %d", t.unit,
                    cells, t.size);
      return false;
    }
    expected += static_cast<std::size_t>(cells);
  }
  if (n != expected) {
    std::snprintf(message, capacity,
                  "machine parameter: %zu values, expected %zu (%d scalars and the tables)", n,
                  expected, static_cast<int>(scalarCount));
    return false;
  }
  return true;
}

// Offset of each unit's table in a checked vector (valid only when its cell count is not 0).
inline std::size_t pumpTableOffset(const double* /*v*/) { return scalarCount; }
inline std::size_t motorTableOffset(const double* v) {
  return scalarCount + static_cast<std::size_t>(v[pumpTableCells]);
}
inline std::size_t chargePumpTableOffset(const double* v) {
  return motorTableOffset(v) + static_cast<std::size_t>(v[motorTableCells]);
}

}  // namespace machine
