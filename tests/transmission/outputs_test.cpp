// The output method through the hosted block: what runs at which kind of step, the first call of a
// run, the lines' friction laws, the solver-reset check, a unit error ending the chain, relief
// valve B, and the units' losses near the axes of their operating points.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "hosted_transmission.h"

namespace {

class TransmissionOutputs : public ::testing::Test {
 protected:
  void SetUp() override { host.startRun(); }

  std::vector<double> slice(int position, int width) {
    return {&host.signal(position), &host.signal(position) + width};
  }

  HostedTransmission host;
};

// Flow through a check valve with 1 bar across it, m^3/s: an orifice of 8 mm with a discharge
// coefficient of 0.65 in oil of 841 kg/m^3, its root shifted by 1000 Pa so that it opens smoothly:
// 0.65 * (pi * 0.008^2 / 4) * sqrt(2 / 841) * (sqrt(101000) - sqrt(1000)).
constexpr double checkFlowAtOneBar = 4.559768797e-4;

TEST_F(TransmissionOutputs, FirstCallOfARun) {
  host.setInputs(0.0, 0.0, 0.0, 0.0);
  host.majorOutputs(0.0, true);

  EXPECT_EQ(host.signal(sig::lineAPumpPressure), 0.0);
  EXPECT_EQ(host.signal(sig::lineBPumpPressureRaw), 0.0);
  EXPECT_EQ(host.signal(sig::chargePressure), 100000.0);
  // both check valves see the charge pressure and feed their lines
  EXPECT_EQ(host.signal(sig::checkADiff), 100000.0);
  EXPECT_EQ(host.signal(sig::checkBDiff), 100000.0);
  EXPECT_EQ(host.signal(sig::checkASign), 1.0);
  EXPECT_EQ(host.signal(sig::checkBSign), 1.0);
  EXPECT_NEAR(host.signal(sig::checkAFlowRaw), checkFlowAtOneBar, 1e-12);
  EXPECT_EQ(host.signal(sig::checkBFlowRaw), host.signal(sig::checkAFlowRaw));
  EXPECT_EQ(host.signal(sig::lineAFlow), host.signal(sig::pumpFlowA) + host.signal(sig::checkAFlowRaw));
  EXPECT_EQ(host.signal(sig::lineBFlow), host.signal(sig::pumpFlowB) + host.signal(sig::checkBFlowRaw));
  // relief valves closed
  EXPECT_FALSE(host.signals().chargeReliefOpen);
  EXPECT_FALSE(host.signals().reliefAOpen);
  EXPECT_EQ(host.signal(sig::chargeReliefRate), 0.0);
  EXPECT_EQ(host.signal(sig::reliefARate), 0.0);
  EXPECT_EQ(host.signal(sig::reliefBRate), 0.0);
  // the initial-output overrides give the mode commands of the first instant
  EXPECT_EQ(host.signal(sig::chargeModeCmd), 1.0);
  EXPECT_EQ(host.signal(sig::pumpModeCmd), 1.0);
  EXPECT_EQ(host.signal(sig::motorModeCmd), -1.0);
  // the units ran and the block outputs are their shaft torques
  EXPECT_EQ(host.signal(sig::chargeIn + unitPort::displacementSetting), 100.0);
  EXPECT_EQ(host.output(0), host.signal(sig::pumpOut + unitPort::shaftTorque) +
                                host.signal(sig::chargeOut + unitPort::shaftTorque));
  EXPECT_EQ(host.output(1), host.signal(sig::motorOut + unitPort::shaftTorque));
}

// The main lines: 3 m long, 31.8 mm bore, oil of 841 kg/m^3 and 9.251 mPa s, local loss
// coefficient 1.5.
constexpr double lineLength = 3.0, lineBore = 0.0318, oilDensity = 841.0, oilViscosity = 0.009251,
                 localLossCoefficient = 1.5;

struct LineFlowLaw {
  double reynolds;
  bool turbulent;
  double frictionDrop;  // Pa, against the flow
};

// A line carrying q (m^3/s) by the textbook laws: Hagen-Poiseuille (lambda = 64/Re) up to the
// Reynolds number where Blasius' law (lambda = 0.3164 Re^-1/4) meets it, Blasius above, and the
// local loss zeta rho v^2/2 in both.
LineFlowLaw lineFlowLaw(double q) {
  const double velocity = q / (std::numbers::pi * lineBore * lineBore / 4.0);
  const double reynolds = std::fabs(velocity) * lineBore * oilDensity / oilViscosity;
  const bool turbulent = reynolds > std::pow(64.0 / 0.3164, 4.0 / 3.0);
  const double lambda = turbulent ? 0.3164 * std::pow(reynolds, -0.25) : 64.0 / reynolds;
  const double dynamicPressure = oilDensity * velocity * std::fabs(velocity) / 2.0;
  return {reynolds, turbulent, (lambda * lineLength / lineBore + localLossCoefficient) * dynamicPressure};
}

// The lines' regime, sign and friction drop at the first call, from the line flows of that call:
// the check valves' flow less what a relief-flow lag state takes away, in both regimes and both
// directions.
TEST(TransmissionLineFriction, FollowsTheLineLawsAtTheFirstCall) {
  struct Line {
    const char* name;
    int reliefLag, flow, reynolds, turbulent, laminar, flowSign, friction;
  };
  const Line lines[] = {
      {"A", state::reliefAFlowLag, sig::lineAFlow, sig::lineAReynolds, sig::lineATurbulent,
       sig::lineALaminar, sig::lineAFlowSign, sig::lineAFriction},
      {"B", state::reliefBFlowLag, sig::lineBFlow, sig::lineBReynolds, sig::lineBTurbulent,
       sig::lineBLaminar, sig::lineBFlowSign, sig::lineBFriction},
  };
  for (double reliefFlow : {0.0, 3.0e-4, -2.0e-3, 6.0e-4, 4.5e-4}) {  // m^3/s leaving the line
    for (const Line& line : lines) {
      SCOPED_TRACE(::testing::Message() << "line " << line.name << ", relief flow " << reliefFlow);
      HostedTransmission host;
      host.startRun();
      host.setInputs(0.0, 0.0, 0.0, 0.0);
      host.x()[line.reliefLag] = reliefFlow;
      host.majorOutputs(0.0, true);
      const double q = host.signal(line.flow);
      EXPECT_NEAR(q, checkFlowAtOneBar - reliefFlow, 1e-12);
      const LineFlowLaw law = lineFlowLaw(q);
      EXPECT_NEAR(host.signal(line.reynolds), law.reynolds, 1e-9 * law.reynolds);
      EXPECT_EQ(host.signal(line.turbulent), law.turbulent ? 1.0 : 0.0);
      EXPECT_EQ(host.signal(line.laminar), law.turbulent ? 0.0 : 1.0);
      EXPECT_EQ(host.signal(line.flowSign), q > 0.0 ? 1.0 : -1.0);
      EXPECT_NEAR(host.signal(line.friction), law.frictionDrop, 1e-9 * std::fabs(law.frictionDrop));
    }
  }
}

// What each kind of step recomputes: a major step off the unit rate runs the held decisions but
// not the units; a minor step changes no held signal and recomputes only the continuous ones.
TEST_F(TransmissionOutputs, HeldSignalsChangeOnlyAtTheirHits) {
  host.setInputs(60.0, 1500.0, 1000.0, 80.0);
  host.majorStepWithUpdate(0.0, true);
  const std::vector<double> pumpIn = slice(sig::pumpIn, 5);
  const std::vector<double> pumpOut = slice(sig::pumpOut, 10);
  const double torque = host.output(0);
  const double pumpModeCmd = host.signal(sig::pumpModeCmd);

  // minor step with new inputs and states: nothing held moves, the units are not called
  host.setInputs(-60.0, 500.0, 300.0, 20.0);
  host.x()[state::pumpModeLag] = 0.005;
  host.x()[state::lineAPressure] = 3.0e6;
  host.minorOutputs(0.001);
  EXPECT_EQ(slice(sig::pumpIn, 5), pumpIn);
  EXPECT_EQ(slice(sig::pumpOut, 10), pumpOut);
  EXPECT_EQ(host.output(0), torque);
  EXPECT_EQ(host.signal(sig::pumpSpeedHeld), 1500.0);
  EXPECT_EQ(host.signal(sig::motorPressureDiff), 0.0);
  EXPECT_EQ(host.signal(sig::pumpModeCmd), pumpModeCmd);
  EXPECT_DOUBLE_EQ(host.signal(sig::pumpMode), 0.5);            // continuous: 100 x lag state
  EXPECT_EQ(host.signal(sig::lineAPumpPressureRaw), 3.0e6);     // continuous: from the state

  // major step between unit hits: held decisions and speeds are taken over, units not called
  host.majorOutputs(0.001, false);
  EXPECT_EQ(host.signal(sig::pumpSpeedHeld), 500.0);
  EXPECT_DOUBLE_EQ(host.signal(sig::motorPressureDiff), 30.0);
  EXPECT_EQ(slice(sig::pumpIn, 5), pumpIn);
  EXPECT_EQ(host.output(0), torque);

  // at the next unit hit the pump sees the new operating point
  host.majorOutputs(0.002, true);
  EXPECT_EQ(host.signal(sig::pumpIn + unitPort::displacementSetting), -60.0);
  EXPECT_EQ(host.signal(sig::pumpIn + unitPort::speed), 500.0);
  EXPECT_DOUBLE_EQ(host.signal(sig::pumpIn + unitPort::modeSign), 0.5);
}

// The solver is asked to reset exactly when a held signal that feeds the continuous part changed.
// Between the two major steps only the pump's mode command can change: with a positive
// displacement setting its relay product turns to -1 after the first instant; with a negative
// one (and the pressure relay off) it stays +1.
TEST_F(TransmissionOutputs, SolverResetWhenAHeldSignalChanges) {
  struct Case {
    double pumpDisplacement;
    double pumpModeCmd;
    bool reset;
  };
  const Case cases[] = {{50.0, -1.0, true}, {-50.0, 1.0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pumpDisplacement);
    HostedTransmission run;
    run.startRun();
    run.setInputs(c.pumpDisplacement, 1000.0, 0.0, 50.0);
    run.majorOutputs(0.0, true);
    EXPECT_TRUE(run.block.takeSolverResetRequest());  // the record starts empty
    const std::vector<unsigned char> seen = run.previousValues();

    run.majorOutputs(0.0, false);  // same instant again: nothing changes
    EXPECT_FALSE(run.block.takeSolverResetRequest());

    run.majorOutputs(0.001, false);
    EXPECT_EQ(run.signal(sig::chargeModeCmd), 1.0);
    EXPECT_EQ(run.signal(sig::motorModeCmd), -1.0);
    EXPECT_EQ(run.signal(sig::pumpModeCmd), c.pumpModeCmd);
    EXPECT_EQ(run.block.takeSolverResetRequest(), c.reset);
    EXPECT_EQ(run.previousValues() != seen, c.reset);
  }
}

// The comparison is bytewise: a friction drop of -0.0 differs from +0.0, and a NaN seen again with
// the same bits is no change.
TEST_F(TransmissionOutputs, SolverResetComparesBytes) {
  host.setInputs(0.0, 0.0, 0.0, 0.0);
  host.majorOutputs(0.0, true);
  host.block.takeSolverResetRequest();
  struct Case {
    double frictionMemory;  // Pa, line A's friction drop as the update method left it
    bool reset;
  };
  const double nan = std::nan("");
  const Case cases[] = {{0.0, false}, {-0.0, true}, {-0.0, false}, {nan, true}, {nan, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.frictionMemory);
    realWork(host.S(), dwork::lineAFrictionMemory)[0] = c.frictionMemory;
    host.majorOutputs(0.0, false);
    EXPECT_EQ(host.block.takeSolverResetRequest(), c.reset);
  }
}

// A negative motor displacement setting is an error of the motor unit: the chain stops there, the
// pump and charge pump are not called, the block outputs and the reset record stay as they were.
TEST_F(TransmissionOutputs, UnitErrorStopsTheChain) {
  host.setInputs(60.0, 1500.0, 1000.0, 80.0);
  host.majorStepWithUpdate(0.0, true);
  const std::vector<double> pumpIn = slice(sig::pumpIn, 5);
  const std::vector<double> chargeIn = slice(sig::chargeIn, 5);
  const double outputs[2] = {host.output(0), host.output(1)};
  const std::vector<unsigned char> seen = host.previousValues();

  host.setInputs(30.0, 900.0, 1000.0, -10.0);
  host.x()[state::lineAPressure] = 2.0e6;
  host.setMajorStep(0.002, true);
  try {
    host.block.outputs();
    FAIL() << "the motor accepted a negative displacement setting";
  } catch (const travon::BlockError& e) {
    EXPECT_NE(e.text().find("asMOTOR"), std::string::npos) << e.what();
  }
  EXPECT_EQ(host.signal(sig::motorIn + unitPort::displacementSetting), -10.0);
  EXPECT_EQ(slice(sig::pumpIn, 5), pumpIn);
  EXPECT_EQ(slice(sig::chargeIn, 5), chargeIn);
  EXPECT_EQ(host.output(0), outputs[0]);
  EXPECT_EQ(host.output(1), outputs[1]);
  EXPECT_EQ(host.previousValues(), seen);
}

// Line B's relief valve opens when the pump-end pressure of line B exceeds 481 bar (the main
// relief setting of 480 bar gauge plus atmospheric); the decision is taken afresh at every call.
TEST_F(TransmissionOutputs, ReliefValveBOpensAbove481Bar) {
  struct Case {
    double lineBPressure;  // Pa
    double reliefFlow;     // m^3/s from the relief table
  };
  const double slope = 0.0008333333333333334 / 2000000.0;
  const Case cases[] = {
      {47.9e6, 0.0},
      {48.05e6, 0.0},  // above the setting, below the opening point
      {49.0e6, (49.0e6 - 100000.0 - 48.0e6) * slope},
      {52.0e6, (52.0e6 - 100000.0 - 48.0e6) * slope},  // beyond the table: extrapolated
  };
  host.setInputs(0.0, 0.0, 0.0, 0.0);
  host.majorOutputs(0.0, true);
  double t = 0.0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lineBPressure);
    host.x()[state::lineBPressure] = c.lineBPressure;
    host.majorOutputs(t += 0.0001, false);
    EXPECT_EQ(host.signal(sig::lineBPumpPressureRaw), c.lineBPressure);
    EXPECT_NEAR(host.signal(sig::reliefBRate), 1000.0 * c.reliefFlow, 1e-15);
    EXPECT_NEAR(host.signal(sig::reliefBRate2), 1000.0 * c.reliefFlow, 1e-15);
  }

  // no held decision: a minor step that crosses the opening point opens the valve
  host.x()[state::lineBPressure] = 47.9e6;
  host.majorOutputs(t += 0.0001, false);
  host.x()[state::lineBPressure] = 49.0e6;
  host.minorOutputs(t + 0.00005);
  EXPECT_NEAR(host.signal(sig::reliefBRate), 1000.0 * cases[2].reliefFlow, 1e-15);

  // the lagged relief flow leaves line B (check valve B is closed against the high pressure)
  host.x()[state::reliefBFlowLag] = 1.0e-4;
  host.majorOutputs(t += 0.0001, false);
  EXPECT_EQ(host.signal(sig::checkBSign), -1.0);
  EXPECT_DOUBLE_EQ(host.signal(sig::lineBFlow), (host.signal(sig::pumpFlowB) + 0.0) - 1.0e-4);
}

// The three units as the transmission runs them, on and next to the axes of their operating
// points (pump displacement 0, pressure difference 0, speed 0) and with every mode sign the lags
// can hand them: no unit's losses drive its shaft (its shaft torque never exceeds the loss-free
// torque in the direction of rotation, and nothing drives it at zero displacement), a unit that
// moves oil into the higher pressure puts at most its theoretical flow into that line and loses the
// oil it compresses, and the pump shaft in neutral takes power from its drive (turned forwards:
// turned backwards the charge pump is driven by the charge pressure).
TEST_F(TransmissionOutputs, LossesNeverDriveAShaftOnAndNearTheAxes) {
  struct Unit {
    const char* name;
    int in, out;
    double sigma;  // -1 pump, +1 motor
  };
  const Unit units[] = {{"motor", sig::motorIn, sig::motorOut, 1.0},
                        {"pump", sig::pumpIn, sig::pumpOut, -1.0},
                        {"charge pump", sig::chargeIn, sig::chargeOut, -1.0}};
  double t = 0.0;
  for (double pumpDisplacement : {-3.0, -0.3, -0.0, 0.0, 0.3, 3.0}) {
    for (double speed : {-1800.0, -4.0, 0.0, 4.0, 1800.0}) {
      for (double lineA : {0.0, 0.5e5, 1.0e5, 50.0e6}) {
        for (double lineB : {0.0, 1.0e5, 50.0e6}) {
          for (double lag : {-0.01, -0.004, 0.0, 0.004, 0.01}) {
            host.setInputs(pumpDisplacement, speed, speed, 0.3);
            host.x()[state::lineAPressure] = lineA;
            host.x()[state::lineBPressure] = lineB;
            for (int modeLag : {state::motorModeLag, state::pumpModeLag, state::chargeModeLag}) {
              host.x()[modeLag] = lag;
            }
            // twice: the motor sees the motor speed one unit period late
            host.majorStepWithUpdate(t += 0.002, true);
            host.majorStepWithUpdate(t += 0.002, true);
            for (const Unit& u : units) {
              const double* in = &host.signal(u.in);
              const double* out = &host.signal(u.out);
              const auto where = ::testing::Message()
                                 << u.name << ": Bt " << in[0] << " n " << in[1] << " dp " << in[2]
                                 << " k " << in[3];
              EXPECT_LE((out[unitPort::shaftTorque] - u.sigma * out[6]) * in[1], 0.0) << where;
              if (in[0] == 0.0) {
                EXPECT_LE(out[unitPort::shaftTorque] * in[1], 0.0) << where;
              }
              const double unitFlow = -u.sigma * out[5];  // theoretical flow out at port A
              const double tolerance = 1e-9 * (1.0 + std::fabs(unitFlow));
              if (unitFlow * in[2] > 0.0) {
                const double highLineFlow = in[2] > 0.0 ? out[unitPort::flowA] : out[unitPort::flowB];
                EXPECT_LE(highLineFlow, std::fabs(unitFlow) + tolerance) << where;
                EXPECT_LE(out[unitPort::flowA] + out[unitPort::flowB], tolerance) << where;
              }
            }
            if (pumpDisplacement == 0.0 && speed >= 0.0) {
              EXPECT_LE(host.output(0) * speed, 0.0) << "pump shaft torque in neutral, k "
                                                     << host.signal(sig::pumpMode);
            }
          }
        }
      }
    }
  }
}

}  // namespace
