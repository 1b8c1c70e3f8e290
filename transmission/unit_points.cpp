#include "unit_points.h"

#include <cmath>

#include "oil.h"
#include "signal_blocks.h"

using namespace modeRelays;

double chargeModeCommand(double chargePressureBar, double chargeSpeed, double t,
                         const ModeGroupState& group) {
  double pressureSign = relay(chargePressureBar, pressureOn, pressureOff, group.pressureRelay);
  double displacementSign =
      relay(chargeDisplacement, displacementOn, displacementOff, group.displacementRelay);
  double speedSign = relay(chargeSpeed, speedOn, speedOff, group.speedRelay);
  speedSign = initialOutputOverride(speedSign, t, group.speedOverrideTime);
  displacementSign = initialOutputOverride(displacementSign, t, group.displacementOverrideTime);
  pressureSign = initialOutputOverride(pressureSign, t, group.pressureOverrideTime);
  return (speedSign * displacementSign) * pressureSign;
}

double pumpModeCommand(double pumpPressureDiff, double displacementSetting, double pumpSpeed,
                       double t, const ModeGroupState& group) {
  double pressureSign = relay(pumpPressureDiff, pressureOn, pressureOff, group.pressureRelay);
  double displacementSign =
      relay(displacementSetting, displacementOn, displacementOff, group.displacementRelay);
  double speedSign = relay(pumpSpeed, speedOn, speedOff, group.speedRelay);
  speedSign = initialOutputOverride(speedSign, t, group.speedOverrideTime);
  displacementSign = initialOutputOverride(displacementSign, t, group.displacementOverrideTime);
  pressureSign = initialOutputOverride(pressureSign, t, group.pressureOverrideTime);
  return (speedSign * displacementSign) * pressureSign;
}

double motorModeCommand(double motorSpeed, double displacementSetting, double motorPressureDiff,
                        double t, const ModeGroupState& group) {
  const double speedSign = initialOutputOverride(relay(motorSpeed, speedOn, speedOff, group.speedRelay),
                                                 t, group.speedOverrideTime);
  const double displacementSign = initialOutputOverride(
      relay(displacementSetting, displacementOn, displacementOff, group.displacementRelay), t,
      group.displacementOverrideTime);
  const double pressureSign = initialOutputOverride(
      relay(motorPressureDiff, pressureOn, pressureOff, group.pressureRelay), t,
      group.pressureOverrideTime);
  return -1.0 * ((speedSign * displacementSign) * pressureSign);
}

double laggedModeSign(double lagState) { return lagGain * lagState; }

double unitBulkModulus(const OilConstants& oil, double pressureDiffBar) {
  return effectiveBulkModulus(oil, 0.5 * std::fabs(100000.0 * pressureDiffBar));
}
