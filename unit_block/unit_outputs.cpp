// The outputs of a unit block, one function per physical piece.
#include "unit_outputs.h"

#include <cmath>

namespace unit_block {

double flowDisplacement(double vi, double bt) {
  if (smallDisplacementLimit > std::fabs(bt)) return (vi * std::fabs(bt)) / smallDisplacementLimit;
  return vi;
}

double theoreticalFlow(double bt, double n, double vq) {
  if (bt >= 0.0) return (n * vq) / flowDivisor;
  return -(n * vq) / flowDivisor;
}

double theoreticalTorque(double bt, double dp, double vq) {
  // + 0.0: no displacement gives a torque of +0, not -0, whatever the sign of dp
  if (bt >= 0.0) return (dp * vq) / torqueDivisor + 0.0;
  return -(dp * vq) / torqueDivisor + 0.0;
}

double compressibilityFlow(double unitFlow, double dp, double bulkModulus) {
  return std::fabs(pressureFactor * (unitFlow * dp) / bulkModulus);
}

double blendedPortFlow(double upper, double lower, double dp) {
  if (dp >= smallPressureLimit) return upper;
  if (dp <= -smallPressureLimit) return lower;
  return upper + ((upper - lower) / (blendWidthFactor * smallPressureLimit)) * (dp - smallPressureLimit);
}

double lossTorque(double ms, double n) {
  if (lossTorqueSpeedLimit > std::fabs(n)) return (ms * std::fabs(n)) / lossTorqueSpeedLimit;
  return ms;
}

double compressionModeSign(double modeSign, double unitFlow, double dp) {
  return modeSign * unitFlow * dp < 0.0 ? -modeSign : modeSign;
}

double lossTorqueModeSign(double modeSign, double sigma, double torqueSign, double n) {
  return sigma * torqueSign * modeSign * n > 0.0 ? -modeSign : modeSign;
}

void deriveUnitOutputs(const double inputs[inputWidth], double sigma, const double quantities[5],
                       double outputs[outputWidth]) {
  const double bt = inputs[inputBt];
  const double n = inputs[inputN];
  const double dp = inputs[inputDp];
  const double modeSign = inputs[inputModeSign];
  const double bulkModulus = inputs[inputBulkModulus];
  const double qs = quantities[0];
  const double ms = quantities[1];
  const double vi = quantities[3];
  const double ql = quantities[4];

  outputs[outputQs] = qs;
  outputs[outputMs] = ms;
  outputs[outputPs] = quantities[2];
  outputs[outputVi] = vi;
  outputs[outputQL] = ql;

  const double vq = flowDisplacement(vi, bt);
  const double qt = theoreticalFlow(bt, n, vq);
  const double mt = theoreticalTorque(bt, dp, vq);
  outputs[outputTheoreticalFlow] = qt;
  outputs[outputTheoreticalTorque] = mt;

  // Flow the unit moves from port B to port A: delivered by a pump, swallowed by a motor.
  const double unitFlow = -sigma * qt;
  const double compressionSign = compressionModeSign(modeSign, unitFlow, dp);
  const double netLoss = (qs - ql) - compressionSign * compressibilityFlow(unitFlow, dp, bulkModulus);
  outputs[outputPortAFlow] = blendedPortFlow(unitFlow - qs, unitFlow + netLoss, dp);
  outputs[outputPortBFlow] = blendedPortFlow(-unitFlow + netLoss, -unitFlow - qs, dp);

  const double torqueSign = mt >= 0.0 ? 1.0 : -1.0;
  const double lossSign = lossTorqueModeSign(modeSign, sigma, torqueSign, n);
  outputs[outputShaftTorque] = (sigma * (std::fabs(mt) + lossSign * lossTorque(ms, n))) * torqueSign;
}

}  // namespace unit_block
