#include "lines.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <limits>

#include "oil.h"

namespace {

const double nan = std::numeric_limits<double>::quiet_NaN();
const LineConstants& line = builtInMachineConstants().lineA;

// Flow at which the Reynolds number of `l` equals the critical value.
double criticalFlow(const LineConstants& l) {
  return lines::criticalReynolds * lines::pi * l.bore * l.kinematicViscosity / 4.0;
}

TEST(LineReynolds, TypicalFlowsAndRegimes) {
  struct Case {
    double flow;
    double reynolds;
    bool turbulent;
  };
  const Case cases[] = {{0.001, 3640.0, true}, {0.0003, 1092.0, false}};
  for (const Case& c : cases) {
    const double re = reynoldsNumber(line, c.flow);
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
double regimeFriction(const LineConstants& l, double flow, bool turbulent) {
  const double sign = flow > 0.0 ? 1.0 : (flow < 0.0 ? -1.0 : 0.0);
  return frictionDrop(l, std::fabs(flow), flow, 0.0, sign, turbulent ? 1.0 : 0.0, turbulent ? 0.0 : 1.0);
}

// The built-in line and lines of other machines: length (m), bore (m), density (kg/m^3) and
// kinematic viscosity (m^2/s).
struct LineCase {
  const char* what;
  double length, bore, density, viscosity;
};
const LineCase lineCases[] = {
    {"built-in", 3.0, 0.0318, 841.0000000000001, 1.1e-05},
    {"long narrow line, thin oil", 6.0, 0.019, 860.0, 4.6e-05},
    {"short wide line, heavy oil", 1.2, 0.051, 880.0, 1.0e-04},
};

LineConstants lineOf(const LineCase& c) {
  double v[machine::scalarCount];
  machine::builtInScalars(v);
  v[machine::lineALength] = c.length;
  v[machine::lineABore] = c.bore;
  v[machine::oilDensity] = c.density;
  v[machine::oilKinematicViscosity] = c.viscosity;
  return machineConstants(v).lineA;
}

TEST(LineFriction, RegimePartsFollowTheirPhysicalLaws) {
  for (const LineCase& c : lineCases) {
    const LineConstants l = lineOf(c);
    const double mu = c.density * c.viscosity;
    const double area = lines::pi * c.bore * c.bore / 4.0;
    EXPECT_NEAR(l.volume, area * c.length, 1e-12 * l.volume) << c.what;
    // rho * L / A * dQ/dt
    EXPECT_NEAR(inertiaPressure(l, 0.01), c.density * c.length / area * 0.01,
                1e-12 * inertiaPressure(l, 0.01)) << c.what;
    for (double flow : {0.0003, 0.001, -0.002}) {
      const double velocity = flow / area;
      const double re = std::fabs(velocity) * c.bore / c.viscosity;
      EXPECT_NEAR(reynoldsNumber(l, std::fabs(flow)), re, 1e-9 * re) << c.what;
      // Blasius: 0.3164 Re^-0.25 (L/d) rho v^2/2, signed with the flow.
      const double blasius = std::copysign(
          0.3164 * std::pow(re, -0.25) * (c.length / c.bore) * c.density * velocity * velocity / 2.0, flow);
      // Hagen-Poiseuille: 128 mu L Q / (pi d^4).
      const double poiseuille = 128.0 * mu * c.length * flow / (lines::pi * std::pow(c.bore, 4.0));
      EXPECT_NEAR(regimeFriction(l, flow, true), blasius, 1e-9 * std::fabs(blasius))
          << c.what << ", flow " << flow;
      EXPECT_NEAR(regimeFriction(l, flow, false), poiseuille, 1e-9 * std::fabs(poiseuille))
          << c.what << ", flow " << flow;
      // Local loss zeta rho v^2 / 2 enters with the held sign.
      const double local = frictionDrop(l, std::fabs(flow), flow, localLoss(l, flow),
                                        std::copysign(1.0, flow), 0.0, 0.0);
      EXPECT_NEAR(local, std::copysign(1.5 * c.density * velocity * velocity / 2.0, flow),
                  1e-9 * std::fabs(local)) << c.what;
    }
    const double q = criticalFlow(l);
    EXPECT_NEAR(reynoldsNumber(l, q), lines::criticalReynolds, 1e-9) << c.what;
    EXPECT_NEAR(regimeFriction(l, q, true), regimeFriction(l, q, false),
                1e-6 * regimeFriction(l, q, false)) << c.what;
  }
}

// The built-in line's constants are, to the bit, those the model was generated with.
TEST(LineConstantsOfTheBuiltInMachine, AreTheModelsLiterals) {
  for (const LineConstants* l : {&builtInMachineConstants().lineA, &builtInMachineConstants().lineB}) {
    EXPECT_EQ(l->volume, 0.0023826781162621068);
    EXPECT_EQ(l->lengthPerArea, 3777.2622069988215);
    EXPECT_EQ(l->boreCircumference, 0.09990264638415543);
    EXPECT_EQ(l->dynamicViscosity, 0.009251);
    EXPECT_EQ(l->inverseViscosity, 90909.09090909091);
    EXPECT_EQ(l->inverseViscosityPow075, 5235.467718775672);
    EXPECT_EQ(l->density, 841.0000000000001);
  }
  EXPECT_EQ(builtInMachineConstants().rootTwoOverDensity, 0.04876598490941707);
}

TEST(LineFriction, ZeroFlowGivesNoDropAndStaleNegativeAbsoluteFlowGivesNan) {
  EXPECT_EQ(frictionDrop(line, 0.0, 0.0, localLoss(line, 0.0), 0.0, 0.0, 1.0), 0.0);
  EXPECT_EQ(pumpEndPressure(0.0, 0.0, 0.0), 0.0);
  // Minor step after a flow reversal: the held absolute value is negative.
  EXPECT_TRUE(std::isnan(frictionDrop(line, -0.001, -0.001, localLoss(line, -0.001), 1.0, 1.0, 0.0)));
}

TEST(LineLocalLoss, IsEvenInTheFlow) {
  EXPECT_EQ(localLoss(line, 0.002), localLoss(line, -0.002));
  EXPECT_GT(localLoss(line, 0.002), 0.0);
}

TEST(LinePressure, PumpEndPressureAndInertia) {
  EXPECT_EQ(pumpEndPressure(1000.0, 5e6, 200.0), 5e6 + 800.0);
  EXPECT_NEAR(pressureDifferenceBar(12e6, 2e6), 100.0, 1e-12);
  EXPECT_NEAR(unitFlowToSI(60.0), 0.001, 1e-15);
  EXPECT_EQ(lineFlow(0.002, 0.0005, 0.0001), (0.002 + 0.0005) - 0.0001);
  // A relief discharging into the line from the other one adds its flow.
  EXPECT_EQ(crossPortLineFlow(0.002, 0.0005, 0.0001, 0.0003), (0.002 + 0.0005) - 0.0001 + 0.0003);
  EXPECT_EQ(crossPortLineFlow(0.002, 0.0005, 0.0001, 0.0), lineFlow(0.002, 0.0005, 0.0001));
}

TEST(LinePressure, RateIsNetFlowOverVolumeTimesLineStiffness) {
  EXPECT_EQ(linePressureRate(line, 0.0, 0.0, lineStiffness(1e7)), 0.0);
  EXPECT_EQ(linePressureRate(line, 0.001, -0.001, lineStiffness(1e7)), 0.0);
  const double p = 2e7;
  const double rate = linePressureRate(line, 0.001, -0.0004, lineStiffness(p));
  EXPECT_NEAR(rate, 0.0006 / line.volume * lineStiffness(p), 1e-9 * rate);
  EXPECT_NEAR(line.volume, lines::pi * 0.0318 * 0.0318 * 3.0 / 4.0, 1e-15);
}

}  // namespace
