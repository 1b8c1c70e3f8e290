#include "oil.h"

#include <cmath>

#include "lookup.h"

double effectiveBulkModulus(double p) {
  const double k = lookup2D(oil::bulkModulusTemperatures, oil::temperatureCount,
                            oil::bulkModulusPressures, oil::pressureCount, oil::bulkModulusTable,
                            oil::temperature, p);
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
