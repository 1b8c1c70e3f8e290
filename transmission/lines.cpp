#include "lines.h"

#include <cmath>

#include "oil.h"

double inertiaPressure(const LineConstants& line, double flowDerivative) {
  return line.density * (line.lengthPerArea * flowDerivative);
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

double crossPortLineFlow(double pumpFlow, double checkValveFlow, double reliefFlow,
                         double otherReliefFlow) {
  return ((pumpFlow + checkValveFlow) - reliefFlow) + otherReliefFlow;
}

double reynoldsNumber(const LineConstants& line, double absoluteFlow) {
  return ((4.0 * absoluteFlow) / line.boreCircumference) * line.inverseViscosity;
}

bool isTurbulent(double reynolds) { return reynolds > lines::criticalReynolds; }

bool isLaminar(double reynolds) { return reynolds <= lines::criticalReynolds; }

double localLoss(const LineConstants& line, double flow) {
  const double velocity = (4.0 * flow) / line.boreArea;
  return (lines::localLossCoefficient * std::pow(velocity, 2.0)) / 2.0;
}

namespace {

// |Q|^1.75 as |Q| (|Q| |Q|^(1/2))^(1/2): two square roots cost a fraction of a general power, and
// the result agrees with it to a few units in the last place.
double power175(double x) { return x * std::sqrt(x * std::sqrt(x)); }

}  // namespace

double frictionDrop(const LineConstants& line, double absoluteFlow, double flow,
                    double localLossValue, double flowSign, double turbulent, double laminar) {
  const double turbulentPart =
      line.dynamicViscosity *
      ((lines::turbulentFactor * (line.length * power175(absoluteFlow))) / line.borePow475) *
      (flowSign * line.inverseViscosityPow075) * turbulent;
  const double localPart =
      line.dynamicViscosity * ((localLossValue * flowSign) / line.kinematicViscosity);
  const double laminarPart =
      line.dynamicViscosity *
      ((line.length * (lines::laminarFactor * flow)) / line.piBorePow4) * laminar;
  return turbulentPart + localPart + laminarPart;
}

double linePressureRate(const LineConstants& line, double lineFlowValue, double motorFlow,
                        double stiffness) {
  return ((lineFlowValue + motorFlow) / line.volume) * stiffness;
}
