#include "lines.h"

#include <cmath>

#include "oil.h"

double inertiaPressure(double flowDerivative) {
  return lines::density * (lines::lengthPerArea * flowDerivative);
}

double pumpEndPressure(double frictionHeld, double volumePressure, double inertiaLimited) {
  return (frictionHeld + volumePressure) - inertiaLimited;
}

double pressureDifferenceBar(double a, double b) { return lines::pascalToBar * (a - b); }

double unitFlowToSI(double litresPerMinute) {
  return lines::litrePerMinuteToCubicMetrePerSecond * litresPerMinute;
}

double lineFlow(double pumpFlow, double checkValveFlow, double reliefFlow) {
  return (pumpFlow + checkValveFlow) - reliefFlow;
}

double reynoldsNumber(double absoluteFlow) {
  return ((4.0 * absoluteFlow) / lines::boreCircumference) * lines::inverseViscosity;
}

bool isTurbulent(double reynolds) { return reynolds > lines::criticalReynolds; }

bool isLaminar(double reynolds) { return reynolds <= lines::criticalReynolds; }

double localLoss(double flow) {
  const double velocity = (4.0 * flow) / (lines::pi * std::pow(lines::bore, 2.0));
  return (lines::localLossCoefficient * std::pow(velocity, 2.0)) / 2.0;
}

namespace {

// |Q|^1.75 as |Q| (|Q| |Q|^(1/2))^(1/2): two square roots cost a fraction of a general power, and
// the result agrees with it to a few units in the last place.
double power175(double x) { return x * std::sqrt(x * std::sqrt(x)); }

}  // namespace

double frictionDrop(double absoluteFlow, double flow, double localLossValue, double flowSign,
                    double turbulent, double laminar) {
  const double turbulentPart =
      lines::dynamicViscosity *
      ((lines::turbulentFactor * (lines::length * power175(absoluteFlow))) /
       std::pow(lines::bore, 4.75)) *
      (flowSign * lines::inverseViscosityPow075) * turbulent;
  const double localPart =
      lines::dynamicViscosity * ((localLossValue * flowSign) / lines::kinematicViscosity);
  const double laminarPart =
      lines::dynamicViscosity *
      ((lines::length * (lines::laminarFactor * flow)) / (lines::pi * std::pow(lines::bore, 4.0))) *
      laminar;
  return turbulentPart + localPart + laminarPart;
}

double linePressureRate(double lineFlowValue, double motorFlow, double stiffness) {
  return ((lineFlowValue + motorFlow) / lines::volume) * stiffness;
}
