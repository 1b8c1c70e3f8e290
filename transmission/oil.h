// Oil stiffness: the effective bulk modulus of the oil with entrained air, and the stiffness of a
// main line including its wall compliance. Pure functions of gauge pressure in Pa and of the
// machine's oil (machine_constants.h); they read the tables of oil_tables.cpp through lookup.h and
// use no host types.
#pragma once

#include <cstdint>

#include "machine_constants.h"
#include "machine_parameters.h"

namespace oil {
inline constexpr double temperature = machine::builtInOilTemperature;  // degC, the built-in machine's
inline constexpr double referencePressure = 100000.0;       // Pa, atmospheric; gauge -> absolute offset
inline constexpr double airContent = machine::builtInAirContent;  // the built-in machine's, at reference pressure
inline constexpr double polytropicExponent = 1.2;           // n of the air
inline constexpr double inversePolytropicExponent = 0.8333333333333334;  // 1/n
inline constexpr double wallComplianceFactor = 5.844150220913109;

// Bulk modulus of the air-free oil, Pa, over temperature (degC, first input) and gauge pressure
// (Pa, second input); temperature varies fastest.
inline constexpr std::int32_t temperatureCount = 15;
inline constexpr std::int32_t pressureCount = 7;
extern const double bulkModulusTemperatures[temperatureCount];
extern const double bulkModulusPressures[pressureCount];
extern const double bulkModulusTable[temperatureCount * pressureCount];

// Wall stiffness Kw of a main line, Pa, over absolute pressure, Pa.
inline constexpr std::int32_t wallPressureCount = 10;
extern const double wallPressures[wallPressureCount];
extern const double wallStiffnessTable[wallPressureCount];
}  // namespace oil

static_assert(oil::pressureCount == sizeof(OilConstants::airFreeModulus) / sizeof(double));

// The air-free modulus at `temperature` (degC, inside the table's range) at each pressure
// breakpoint: the first step of the two-dimensional lookup, along temperature. The second step,
// along pressure, is then lookup1D over these values, operation for operation the full lookup.
void airFreeModulusAtTemperature(double temperature, double out[oil::pressureCount]);

// Effective bulk modulus, Pa, at gauge pressure p (Pa): the table value at the oil temperature
// corrected for the oil's air content compressed polytropically. Not limited: at p <= -100000 Pa
// it has no finite value.
double effectiveBulkModulus(const OilConstants& oil, double p);
// The same for the built-in machine's oil (80 degC, 1 % air).
double effectiveBulkModulus(double p);

// A stiffness kept with the gauge pressure it was worked out at. The model asks for the stiffness
// of one volume several times at one state (at the end of a step and at the major step there, in
// the columns of a Jacobian that leave the volume's pressure alone). All bytes zero: nothing kept.
struct KeptStiffness {
  bool known;
  std::uint64_t pressureBits;  // the bits of the pressure, so that -0.0 and 0.0 are told apart
  double value;                // Pa
};

// stiffness(oil, p), worked out only when p differs from the kept pressure; `kept` then keeps it.
double keptStiffness(KeptStiffness& kept, double p,
                     double (*stiffness)(const OilConstants&, double), const OilConstants& oil);

// Stiffness of a main line, Pa, at gauge pressure p: oil and wall in series,
// 1/K = 1/Ke + 5.844150220913109/Kw with Kw read at absolute pressure.
double lineStiffness(const OilConstants& oil, double p);
// The same with the built-in machine's oil.
double lineStiffness(double p);
