// Update, derivative and zero-crossing methods through the hosted block: the limit modes of the
// three held integrators, the derivative records, the state rates and the 33 event signals.
#include <gtest/gtest.h>

#include <limits>

#include "hosted_transmission.h"

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();

class TransmissionStates : public ::testing::Test {
 protected:
  void SetUp() override {
    host.startRun();
    host.setInputs(0.0, 0.0, 0.0, 0.0);
    host.majorOutputs(0.0, true);
    // all three held integrators strictly between their limits
    host.x()[state::lineAPressure] = 1.0e6;
    host.x()[state::lineBPressure] = 2.0e6;
    host.x()[state::chargePressure] = 3.0e6;
  }

  // One update at a major step at t, with the signals as they stand.
  bool updateRequestsReset(double t, bool unitHit) {
    host.setMajorStep(t, unitHit);
    host.block.takeSolverResetRequest();
    host.block.update();
    return host.block.takeSolverResetRequest();
  }

  HostedTransmission host;
};

struct HeldIntegrator {
  const char* name;
  int state;
  int mode;        // work vector of the limit mode
  int rate;        // signal feeding the integrator
  double upper;    // Pa; the lower limit is 0
  int crossings;   // first of its three zero-crossing signals
};

const HeldIntegrator heldIntegrators[] = {
    {"line A", 0, dwork::lineALimitMode, sig::lineAPressureRate, 200000000.0, 0},
    {"line B", 1, dwork::lineBLimitMode, sig::lineBPressureRate, 200000000.0, 7},
    {"charge", 4, dwork::chargeLimitMode, sig::chargePressureRate, 80000000.0, 14},
};

// Each held integrator through a sequence of updates: state, input -> mode, reset request, rate,
// disabled flag and the first and third of its zero-crossing signals.
TEST_F(TransmissionStates, LimitModesHoldAndReleaseTheIntegrators) {
  struct Step {
    double state;  // as a fraction of the upper limit
    double input;
    int mode;
    bool reset;
    double rate;
    bool disabled;
  };
  const Step steps[] = {
      {1.0, 5.0, 3, true, 0.0, true},     // reaches the upper limit: held
      {1.0, 6.0, 3, false, 0.0, true},    // still pushing: stays held, no new reset
      {1.0, -1.0, 1, true, -1.0, false},  // input turns: leaves the limit
      {0.5, -1.0, 0, false, -1.0, false}, // between the limits
      {0.0, 0.0, 4, true, 0.0, true},     // at the lower limit with no input: held
      {0.0, 1e-9, 2, true, 1e-9, false},  // a positive input leaves it
  };
  for (const HeldIntegrator& held : heldIntegrators) {
    SCOPED_TRACE(held.name);
    double t = 0.0;
    for (const Step& step : steps) {
      SCOPED_TRACE(step.input);
      host.x()[held.state] = step.state * held.upper;
      host.signal(held.rate) = step.input;
      EXPECT_EQ(updateRequestsReset(t += 0.001, false), step.reset);
      EXPECT_EQ(intWork(host.S(), held.mode), step.mode);
      host.block.derivatives();
      EXPECT_EQ(host.block.stateDerivatives()[held.state], step.rate);
      EXPECT_EQ(host.block.contStateDisabled()[held.state] != 0, step.disabled);
      host.block.zeroCrossings();
      const double* zc = host.block.zcSignals();
      const double upperCrossing = step.mode == 1 ? 0.0 : host.x()[held.state] - held.upper;
      EXPECT_EQ(zc[held.crossings], upperCrossing);
      EXPECT_EQ(zc[held.crossings + 2], (step.mode == 3 || step.mode == 4) ? step.input : 0.0);
    }
    host.x()[held.state] = 0.5 * held.upper;
    updateRequestsReset(t += 0.001, false);
  }
}

// The derivative records fill the empty slot A, then B, then always overwrite the older slot;
// line A's records no flow, line B's the motor's flow into it. The memories are taken at their hits.
TEST_F(TransmissionStates, UpdateKeepsRecordsAndMemories) {
  struct Step {
    double t;
    bool unitHit;
    double motorFlowB;
    double record[4];
    double motorSpeedSample;
  };
  const Step steps[] = {
      {0.000, true, 1.5, {0.000, 1.5, inf, 0.0}, 700.0},
      {0.001, false, 2.5, {0.000, 1.5, 0.001, 2.5}, 700.0},
      {0.002, true, 3.5, {0.002, 3.5, 0.001, 2.5}, 1100.0},
      {0.003, false, 4.5, {0.002, 3.5, 0.003, 4.5}, 1100.0},
  };
  double motorSpeed = 500.0;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.t);
    motorSpeed += 200.0;
    host.setInputs(0.0, 0.0, motorSpeed, 0.0);
    host.signal(sig::motorFlowB) = step.motorFlowB;
    host.signal(sig::lineAFriction) = 10.0 * step.t;
    host.signal(sig::lineBFriction) = 20.0 * step.t;
    updateRequestsReset(step.t, step.unitHit);
    const double* recordB = realWork(host.S(), dwork::lineBDerivativeRecord);
    const double* recordA = realWork(host.S(), dwork::lineADerivativeRecord);
    for (int i = 0; i < 4; i += 2) {
      EXPECT_EQ(recordB[i], step.record[i]) << i;
      EXPECT_EQ(recordA[i], step.record[i]) << i;
      if (step.record[i] != inf) {
        EXPECT_EQ(recordB[i + 1], step.record[i + 1]) << i;
        EXPECT_EQ(recordA[i + 1], 0.0) << i;
      }
    }
    EXPECT_EQ(realWork(host.S(), dwork::motorSpeedSample)[0], step.motorSpeedSample);
    EXPECT_EQ(realWork(host.S(), dwork::lineAFrictionMemory)[0], 10.0 * step.t);
    EXPECT_EQ(realWork(host.S(), dwork::lineBFrictionMemory)[0], 20.0 * step.t);
  }
}

TEST_F(TransmissionStates, RatesOfTheLagsAndFlowIntegrators) {
  // state, its value, the signal feeding it, the signal's value, expected rate
  struct Case {
    int state;
    double value;
    int input;
    double inputValue;
    double rate;
  };
  const Case cases[] = {
      {2, 0.004, sig::motorModeCmd, -1.0, -1.0 + -100.0 * 0.004},
      {3, -0.002, sig::pumpModeCmd, 1.0, 1.0 + -100.0 * -0.002},
      {5, 0.01, sig::chargeModeCmd, 1.0, 1.0 + -100.0 * 0.01},
      {6, 0.1, sig::reliefARate, 0.25, 0.25},
      {7, 0.1, sig::reliefARate2, 0.5, 0.5},
      {8, 0.1, sig::reliefBRate, 0.75, 0.75},
      {9, 0.1, sig::reliefBRate2, 1.25, 1.25},
      {10, 0.1, sig::chargeReliefRate, 1.5, 1.5},
      {11, 0.1, sig::chargeReliefRate2, 1.75, 1.75},
      {0, 1.0e6, sig::lineAPressureRate, 3.0e7, 3.0e7},
      {1, 2.0e6, sig::lineBPressureRate, -2.0e7, -2.0e7},
      {4, 3.0e6, sig::chargePressureRate, 4.0e8, 4.0e8},
  };
  for (const Case& c : cases) {
    host.x()[c.state] = c.value;
    host.signal(c.input) = c.inputValue;
  }
  updateRequestsReset(0.001, false);
  host.block.derivatives();
  for (const Case& c : cases) EXPECT_EQ(host.block.stateDerivatives()[c.state], c.rate) << c.state;
}

// Every zero-crossing signal from its own signal, so that a swapped index shows.
TEST_F(TransmissionStates, ZeroCrossingSignalsInOrder) {
  const int sources[] = {sig::lineAInertiaPressure, sig::lineAPumpPressureRaw,
                         sig::lineBInertiaPressure, sig::lineBPumpPressureRaw, sig::checkADiff,
                         sig::checkAFlowRaw,        sig::checkBDiff,          sig::checkBFlowRaw,
                         sig::chargePressure,       sig::lineAPumpPressure,    sig::lineAFlow,
                         sig::lineAReynolds,        sig::lineBFlow,           sig::lineBReynolds};
  double value = 10.0;
  for (int position : sources) host.signal(position) = (value += 1.0);
  updateRequestsReset(0.001, false);  // all modes 0: the states are between their limits
  host.block.zeroCrossings();

  const double* x = host.x();
  auto s = [&](int position) { return host.signal(position); };
  const double critical = 1187.3843819469291;
  const double expected[33] = {
      x[0] - 2e8, x[0], 0.0,
      s(sig::lineAInertiaPressure) - 2e8, s(sig::lineAInertiaPressure) + 2e8,
      s(sig::lineAPumpPressureRaw) - 2e8, s(sig::lineAPumpPressureRaw),
      x[1] - 2e8, x[1], 0.0,
      s(sig::lineBInertiaPressure) - 2e8, s(sig::lineBInertiaPressure) + 2e8,
      s(sig::lineBPumpPressureRaw) - 2e8, s(sig::lineBPumpPressureRaw),
      x[4] - 8e7, x[4], 0.0,
      s(sig::checkADiff), -inf, s(sig::checkAFlowRaw),
      s(sig::checkBDiff), -inf, s(sig::checkBFlowRaw),
      s(sig::chargePressure) - 2400000.0, s(sig::lineAPumpPressure) - 48000000.0,
      s(sig::lineAFlow), s(sig::lineAReynolds) - critical, s(sig::lineAReynolds) - critical,
      s(sig::lineAFlow),
      s(sig::lineBFlow), s(sig::lineBReynolds) - critical, s(sig::lineBReynolds) - critical,
      s(sig::lineBFlow)};
  const double* zc = host.block.zcSignals();
  for (int i = 0; i < 33; ++i) EXPECT_EQ(zc[i], expected[i]) << i;
}

}  // namespace
