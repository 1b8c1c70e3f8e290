// The machine the transmission's equations compute with: the values of the block's machine
// parameter (machine_parameters.h) and the constants that follow from them, worked out once when
// the block starts. For the built-in machine each derived constant is, to the bit, the literal the
// model was generated with: the expressions below are chosen so (L / (V / L) for L/A,
// sqrt(x sqrt(x)) for x^0.75).
//
// Plain data and pure functions; no host types.
#pragma once

#include <cstdint>

#include "machine_parameters.h"

// What the equations of one main line need: its geometry and the oil that flows in it.
struct LineConstants {
  double length;                  // L, m
  double bore;                    // d, m
  double boreCircumference;       // pi*d, m
  double boreArea;                // pi*d^2 (four times the bore area), m^2
  double volume;                  // pi*d^2*L/4, m^3
  double lengthPerArea;           // L/A, 1/m
  double borePow475;              // d^4.75
  double piBorePow4;              // pi*d^4
  double density;                 // rho, kg/m^3
  double dynamicViscosity;        // mu = rho*nu, Pa*s
  double kinematicViscosity;      // nu, m^2/s
  double inverseViscosity;        // 1/nu, s/m^2
  double inverseViscosityPow075;  // (1/nu)^0.75
};

// The oil's stiffness data: the air-free bulk modulus at the oil temperature at each pressure
// breakpoint of the bulk-modulus table, and the air content.
struct OilConstants {
  double temperature;  // degC
  double airContent;   // volume fraction at the reference pressure
  double airFreeModulus[7];  // Pa, at oil::bulkModulusPressures
};

// A relief valve: the enable threshold (opening pressure less the reference pressure) and its
// flow (m^3/s) over the table input (Pa above the threshold, less the reference pressure): the
// breakpoints -threshold and 0 with flow 0, then the characteristic's points.
struct ReliefConstants {
  double threshold;  // Pa
  std::int32_t size;
  double pressures[machine::characteristicPoints + 2];
  double flows[machine::characteristicPoints + 2];
};

struct MachineConstants {
  LineConstants lineA;
  LineConstants lineB;
  OilConstants oil;
  double rootTwoOverDensity;  // sqrt(2/rho), of the check valves' orifice law
  double crackingPressure;    // Pa, of both check valves
  double chargeVolume;        // m^3
  ReliefConstants mainRelief;
  ReliefConstants chargeRelief;
  bool reliefToLowSide;       // the main reliefs discharge into the other line
};

// The constants of the machine whose scalar slots are `scalars` (checked with
// machine::checkMachineParameters).
MachineConstants machineConstants(const double* scalars);

// The built-in machine's constants, worked out once.
const MachineConstants& builtInMachineConstants();
