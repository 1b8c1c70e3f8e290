#include "oil.h"

#include <cmath>
#include <cstring>

#include "lookup.h"

void airFreeModulusAtTemperature(double temperature, double out[oil::pressureCount]) {
  const std::int32_t i =
      lookupIndex(oil::bulkModulusTemperatures, oil::temperatureCount, temperature);
  const double span = oil::bulkModulusTemperatures[i + 1] - oil::bulkModulusTemperatures[i];
  const double offset = temperature - oil::bulkModulusTemperatures[i];
  for (std::int32_t j = 0; j < oil::pressureCount; ++j) {
    const double* row = oil::bulkModulusTable + oil::temperatureCount * j;
    out[j] = row[i] + ((row[i + 1] - row[i]) / span) * offset;
  }
}

double effectiveBulkModulus(const OilConstants& oilData, double p) {
  const double k = lookup1D(oil::bulkModulusPressures, oil::pressureCount, p, oilData.airFreeModulus);
  const double absolutePressure = p + oil::referencePressure;
  const double airRatio =
      std::pow(oil::referencePressure / absolutePressure, oil::inversePolytropicExponent);
  return k * ((oilData.airContent * airRatio + 1.0) /
              ((oilData.airContent * airRatio * k / oil::polytropicExponent) / absolutePressure + 1.0));
}

double effectiveBulkModulus(double p) { return effectiveBulkModulus(builtInMachineConstants().oil, p); }

double lineStiffness(const OilConstants& oilData, double p) {
  const double oilModulus = effectiveBulkModulus(oilData, p);
  const double wallModulus = lookup1D(oil::wallPressures, oil::wallPressureCount,
                                      p + oil::referencePressure, oil::wallStiffnessTable);
  return oilModulus / ((oil::wallComplianceFactor * oilModulus) / wallModulus + 1.0);
}

double lineStiffness(double p) { return lineStiffness(builtInMachineConstants().oil, p); }

double keptStiffness(KeptStiffness& kept, double p,
                     double (*stiffness)(const OilConstants&, double), const OilConstants& oil) {
  std::uint64_t bits;
  std::memcpy(&bits, &p, sizeof bits);
  if (!kept.known || kept.pressureBits != bits) {
    kept.known = true;
    kept.pressureBits = bits;
    kept.value = stiffness(oil, p);
  }
  return kept.value;
}
