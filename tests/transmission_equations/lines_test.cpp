#include "lines.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <limits>

#include "oil.h"

namespace {

const double nan = std::numeric_limits<double>::quiet_NaN();

// Flow at which the Reynolds number equals the critical value.
double criticalFlow() {
  return lines::criticalReynolds * lines::pi * lines::bore * lines::kinematicViscosity / 4.0;
}

TEST(LineReynolds, TypicalFlowsAndRegimes) {
  struct Case {
    double flow;
    double reynolds;
    bool turbulent;
  };
  const Case cases[] = {{0.001, 3640.0, true}, {0.0003, 1092.0, false}};
  for (const Case& c : cases) {
    const double re = reynoldsNumber(c.flow);
    EXPECT_NEAR(re, c.reynolds, 1.0) << "flow " << c.flow;
    EXPECT_EQ(isTurbulent(re), c.turbulent);
    EXPECT_EQ(isLaminar(re), !c.turbulent);
  }
}

TEST(LineReynolds, FlagsAtTheCriticalValueAndForNan) {
  const double critical = lines::criticalReynolds;
  EXPECT_TRUE(isLaminar(critical));
  EXPECT_FALSE(isTurbulent(critical));
  const double above = std::nextafter(critical, 2.0 * critical);
  EXPECT_TRUE(isTurbulent(above));
  EXPECT_FALSE(isLaminar(above));
  EXPECT_FALSE(isTurbulent(nan));
  EXPECT_FALSE(isLaminar(nan));
}

// Friction drop without its local part, for one regime.
double regimeFriction(double flow, bool turbulent) {
  const double sign = flow > 0.0 ? 1.0 : (flow < 0.0 ? -1.0 : 0.0);
  return frictionDrop(std::fabs(flow), flow, 0.0, sign, turbulent ? 1.0 : 0.0, turbulent ? 0.0 : 1.0);
}

TEST(LineFriction, RegimePartsFollowTheirPhysicalLaws) {
  const double density = lines::dynamicViscosity / lines::kinematicViscosity;
  EXPECT_NEAR(density, lines::density, 1e-9);
  for (double flow : {0.0003, 0.001, -0.002}) {
    const double area = lines::pi * lines::bore * lines::bore / 4.0;
    const double velocity = flow / area;
    const double re = std::fabs(velocity) * lines::bore / lines::kinematicViscosity;
    // Blasius: 0.3164 Re^-0.25 (L/d) rho v^2/2, signed with the flow.
    const double blasius = std::copysign(0.3164 * std::pow(re, -0.25) * (lines::length / lines::bore) *
                                             density * velocity * velocity / 2.0,
                                         flow);
    // Hagen-Poiseuille: 128 mu L Q / (pi d^4).
    const double poiseuille = 128.0 * lines::dynamicViscosity * lines::length * flow /
                              (lines::pi * std::pow(lines::bore, 4.0));
    EXPECT_NEAR(regimeFriction(flow, true), blasius, 1e-9 * std::fabs(blasius)) << "flow " << flow;
    EXPECT_NEAR(regimeFriction(flow, false), poiseuille, 1e-9 * std::fabs(poiseuille)) << "flow " << flow;
    // Local loss zeta rho v^2 / 2 enters with the held sign.
    const double local = frictionDrop(std::fabs(flow), flow, localLoss(flow), std::copysign(1.0, flow),
                                      0.0, 0.0);
    EXPECT_NEAR(local, std::copysign(1.5 * density * velocity * velocity / 2.0, flow),
                1e-9 * std::fabs(local));
  }
}

TEST(LineFriction, LaminarAndTurbulentLawsMeetAtTheCriticalReynoldsNumber) {
  const double q = criticalFlow();
  EXPECT_NEAR(reynoldsNumber(q), lines::criticalReynolds, 1e-9);
  EXPECT_NEAR(regimeFriction(q, true), regimeFriction(q, false), 1e-6 * regimeFriction(q, false));
}

TEST(LineFriction, ZeroFlowGivesNoDropAndStaleNegativeAbsoluteFlowGivesNan) {
  EXPECT_EQ(frictionDrop(0.0, 0.0, localLoss(0.0), 0.0, 0.0, 1.0), 0.0);
  EXPECT_EQ(pumpEndPressure(0.0, 0.0, 0.0), 0.0);
  // Minor step after a flow reversal: the held absolute value is negative.
  EXPECT_TRUE(std::isnan(frictionDrop(-0.001, -0.001, localLoss(-0.001), 1.0, 1.0, 0.0)));
}

TEST(LineLocalLoss, IsEvenInTheFlow) {
  EXPECT_EQ(localLoss(0.002), localLoss(-0.002));
  EXPECT_GT(localLoss(0.002), 0.0);
}

TEST(LinePressure, PumpEndPressureAndInertia) {
  EXPECT_EQ(pumpEndPressure(1000.0, 5e6, 200.0), 5e6 + 800.0);
  // rho * L / A * dQ/dt
  EXPECT_NEAR(inertiaPressure(0.01), 841.0 * 3.0 / (lines::pi * 0.0318 * 0.0318 / 4.0) * 0.01, 1e-6);
  EXPECT_NEAR(pressureDifferenceBar(12e6, 2e6), 100.0, 1e-12);
  EXPECT_NEAR(unitFlowToSI(60.0), 0.001, 1e-15);
  EXPECT_EQ(lineFlow(0.002, 0.0005, 0.0001), (0.002 + 0.0005) - 0.0001);
}

TEST(LinePressure, RateIsNetFlowOverVolumeTimesLineStiffness) {
  EXPECT_EQ(linePressureRate(0.0, 0.0, lineStiffness(1e7)), 0.0);
  EXPECT_EQ(linePressureRate(0.001, -0.001, lineStiffness(1e7)), 0.0);
  const double p = 2e7;
  const double rate = linePressureRate(0.001, -0.0004, lineStiffness(p));
  EXPECT_NEAR(rate, 0.0006 / lines::volume * lineStiffness(p), 1e-9 * rate);
  EXPECT_NEAR(lines::volume, lines::pi * 0.0318 * 0.0318 * 3.0 / 4.0, 1e-15);
}

}  // namespace
