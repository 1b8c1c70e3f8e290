#include "machine_parameters.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "charge_circuit.h"
#include "lines.h"
#include "oil.h"

namespace {

std::vector<double> builtInVector() {
  double scalars[machine::scalarCount];
  machine::builtInScalars(scalars);
  return std::vector<double>(scalars, scalars + machine::scalarCount);
}

std::string check(const std::vector<double>& v) {
  char message[256] = "";
  return machine::checkMachineParameters(v.data(), v.size(), message, sizeof message) ? "" : message;
}

TEST(MachineParameters, BuiltInVectorIsTheModelOfTheModules) {
  const std::vector<double> v = builtInVector();
  EXPECT_EQ(check(v), "");
  EXPECT_EQ(v[machine::lineALength], lines::length);
  EXPECT_EQ(v[machine::lineBBore], lines::bore);
  EXPECT_EQ(v[machine::oilDensity], lines::density);
  EXPECT_EQ(v[machine::oilKinematicViscosity], lines::kinematicViscosity);
  EXPECT_EQ(v[machine::oilAirContent], oil::airContent);
  EXPECT_EQ(v[machine::oilTemperature], oil::temperature);
  // The reliefs as the model has always had them: enabled above 480 and 24 bar (the opening less
  // 1 bar, exactly), the table from -threshold through 0 to 50 l/min 20 and 2 bar above.
  const MachineConstants m = machineConstants(v.data());
  const struct {
    const ReliefConstants& relief;
    double threshold, rise;
  } reliefs[] = {{m.mainRelief, 48000000.0, 2000000.0}, {m.chargeRelief, 2400000.0, 200000.0}};
  for (const auto& r : reliefs) {
    EXPECT_EQ(r.relief.threshold, r.threshold);
    ASSERT_EQ(r.relief.size, 3);
    EXPECT_EQ(r.relief.pressures[0], -r.threshold);
    EXPECT_EQ(r.relief.pressures[2], r.rise);
    EXPECT_EQ(r.relief.flows[2], 0.0008333333333333334);
  }
  EXPECT_EQ(v[machine::chargeVolume], chargeCircuit::volume);
}

TEST(MachineParameters, TablesFollowTheScalarsInUnitOrder) {
  std::vector<double> v = builtInVector();
  v[machine::motorTableCells] = machine::motorTableSize;
  v[machine::chargePumpTableCells] = machine::chargePumpTableSize;
  v.resize(machine::scalarCount + machine::motorTableSize + machine::chargePumpTableSize, 0.0);
  EXPECT_EQ(check(v), "");
  EXPECT_EQ(machine::motorTableOffset(v.data()), static_cast<std::size_t>(machine::scalarCount));
  EXPECT_EQ(machine::chargePumpTableOffset(v.data()),
            static_cast<std::size_t>(machine::scalarCount + machine::motorTableSize));
}

TEST(MachineParameters, FaultyVectorsAreRefusedWithTheSlotNamed) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* what;
    std::function<void(std::vector<double>&)> change;
    const char* message;
  };
  const Case cases[] = {
      {"too short", [](std::vector<double>& v) { v.resize(3); }, "fewer than the"},
      {"other version", [](std::vector<double>& v) { v[machine::version] = 2.0; },
       "layout version 2, expected 1"},
      {"bore zero", [](std::vector<double>& v) { v[machine::lineABore] = 0.0; },
       "line A bore 0 m outside 0.002 .. 0.2"},
      {"viscosity NaN", [nan](std::vector<double>& v) { v[machine::oilKinematicViscosity] = nan; },
       "oil kinematic viscosity nan"},
      {"temperature off the oil tables", [](std::vector<double>& v) { v[machine::oilTemperature] = 130.0; },
       "oil temperature 130 degC outside -20 .. 120"},
      {"discharge 0.5", [](std::vector<double>& v) { v[machine::mainReliefDischarge] = 0.5; },
       "main relief discharge 0.5"},
      {"no characteristic point", [](std::vector<double>& v) { v[machine::mainReliefPointCount] = 0.0; },
       "main relief characteristic of 0 points"},
      {"falling characteristic",
       [](std::vector<double>& v) {
         v[machine::chargeReliefPointCount] = 2.0;
         v[machine::chargeReliefPressureRise + 1] = 100000.0;
       },
       "charge relief characteristic point 2 at 100000 Pa"},
      {"negative relief flow", [](std::vector<double>& v) { v[machine::mainReliefFlow] = -1e-3; },
       "main relief characteristic point 1 flow -0.001"},
      {"charge relief above main",
       [](std::vector<double>& v) { v[machine::chargeReliefOpening] = 60000000.0; },
       "charge relief opening 6e+07 Pa not below"},
      {"table of another unit's size",
       [](std::vector<double>& v) { v[machine::pumpTableCells] = machine::motorTableSize; },
       "pump (Lundor) table of 10800 cells, expected 0 (built-in) or 25600"},
      {"table announced but missing",
       [](std::vector<double>& v) { v[machine::chargePumpTableCells] = machine::chargePumpTableSize; },
       "51 values, expected 4851"},
      {"a value too many", [](std::vector<double>& v) { v.push_back(0.0); }, "52 values, expected 51"},
  };
  for (const Case& c : cases) {
    std::vector<double> v = builtInVector();
    c.change(v);
    EXPECT_NE(check(v).find(c.message), std::string::npos) << c.what << ": " << check(v);
  }
}

}  // namespace
