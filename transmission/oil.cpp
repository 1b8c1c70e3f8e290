#include "oil.h"

#include <cmath>
#include <cstring>

#include "lookup.h"

namespace {

// The oil temperature is fixed, so the first step of the two-dimensional lookup of the air-free
// modulus (along temperature, at each pressure breakpoint) gives the same column at every call:
// it is taken once, when the module loads. What is left per call, the interpolation along
// pressure, is the lookup's second step operation for operation, so the result is that of the
// full two-dimensional lookup to the last bit.
struct ModulusColumn {
  double values[oil::pressureCount];
};

ModulusColumn modulusAtOilTemperature() {
  ModulusColumn column{};
  const std::int32_t i =
      lookupIndex(oil::bulkModulusTemperatures, oil::temperatureCount, oil::temperature);
  const double span = oil::bulkModulusTemperatures[i + 1] - oil::bulkModulusTemperatures[i];
  const double offset = oil::temperature - oil::bulkModulusTemperatures[i];
  for (std::int32_t j = 0; j < oil::pressureCount; ++j) {
    const double* row = oil::bulkModulusTable + oil::temperatureCount * j;
    column.values[j] = row[i] + ((row[i + 1] - row[i]) / span) * offset;
  }
  return column;
}

const ModulusColumn airFreeModulus = modulusAtOilTemperature();

}  // namespace

double effectiveBulkModulus(double p) {
  const double k =
      lookup1D(oil::bulkModulusPressures, oil::pressureCount, p, airFreeModulus.values);
  const double absolutePressure = p + oil::referencePressure;
  const double airRatio =
      std::pow(oil::referencePressure / absolutePressure, oil::inversePolytropicExponent);
  return k * ((oil::airContent * airRatio + 1.0) /
              ((oil::airContent * airRatio * k / oil::polytropicExponent) / absolutePressure + 1.0));
}

double lineStiffness(double p) {
  const double oilModulus = effectiveBulkModulus(p);
  const double wallModulus = lookup1D(oil::wallPressures, oil::wallPressureCount,
                                      p + oil::referencePressure, oil::wallStiffnessTable);
  return oilModulus / ((oil::wallComplianceFactor * oilModulus) / wallModulus + 1.0);
}

double keptStiffness(KeptStiffness& kept, double p, double (*stiffness)(double)) {
  std::uint64_t bits;
  std::memcpy(&bits, &p, sizeof bits);
  if (!kept.known || kept.pressureBits != bits) {
    kept.known = true;
    kept.pressureBits = bits;
    kept.value = stiffness(p);
  }
  return kept.value;
}
