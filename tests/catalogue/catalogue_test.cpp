// The catalogue's facts checked against the modules' own registration (the sizes query with the
// catalogue's default parameters) and its lookups.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "travon/catalogue.h"
#include "travon/sfunction_abi.h"
#include "travon/sizes_query.h"

namespace travon::catalogue {
namespace {

std::vector<double> defaults(const Module& m) {
  std::vector<double> values;
  for (const Parameter& p : m.parameters) values.push_back(p.defaultValue);
  return values;
}

// A transmission has one scalar port per input and output; a unit one port of all its inputs and
// one of all its outputs.
TEST(Catalogue, EachModuleRegistersThePortsStatesAndParametersTheCatalogueNames) {
  ASSERT_EQ(modules().size(), 4u);
  for (const Module& m : modules()) {
    SCOPED_TRACE(std::string(m.name));
    const std::vector<double> sizes = querySizes(std::string(m.name), defaults(m));
    EXPECT_EQ(sizes[SIZES_NUM_SFCN_PARAMS], static_cast<double>(m.parameters.size()));
    EXPECT_EQ(sizes[SIZES_NUM_CONT_STATES], static_cast<double>(m.states.size()));
    EXPECT_EQ(m.inputDefaults.size(), m.inputs.size());
    if (m.kind == ModuleKind::Transmission) {
      EXPECT_EQ(sizes[SIZES_NUM_INPUT_PORTS], static_cast<double>(m.inputs.size()));
      EXPECT_EQ(sizes[SIZES_NUM_OUTPUT_PORTS], static_cast<double>(m.outputs.size()));
    } else {
      EXPECT_EQ(sizes[SIZES_NUM_INPUT_PORTS], 1.0);
      EXPECT_EQ(sizes[SIZES_NUM_OUTPUT_PORTS], 1.0);
      EXPECT_EQ(sizes[SIZES_INPUT_WIDTH_0], static_cast<double>(m.inputs.size()));
      EXPECT_EQ(sizes[SIZES_OUTPUT_WIDTH_0], static_cast<double>(m.outputs.size()));
      EXPECT_EQ(m.inputs.size(), static_cast<std::size_t>(unitInputCount));
      EXPECT_EQ(m.outputs.size(), static_cast<std::size_t>(unitOutputCount));
    }
  }
}

TEST(Catalogue, NamesAreUniqueAndEveryQuantityHasAUnitAndAMeaning) {
  std::set<std::string_view> names;
  for (const ModuleKind kind : {ModuleKind::Transmission, ModuleKind::Unit}) {
    for (const auto quantities : {inputsOf(kind), outputsOf(kind), statesOf(kind)}) {
      for (const Quantity& q : quantities) {
        EXPECT_TRUE(names.insert(q.name).second) << q.name << " twice";
        EXPECT_FALSE(q.unit.empty()) << q.name;
        EXPECT_FALSE(q.meaning.empty()) << q.name;
        EXPECT_EQ(findQuantity(q.name), &q);
      }
    }
  }
  EXPECT_EQ(findQuantity("Qt"), nullptr);
  EXPECT_EQ(formerUnitOutputName(unit_output::shaftTorque), "M");
  EXPECT_EQ(outputsOf(ModuleKind::Unit)[unit_output::shaftTorque].name, "shaft_torque");
  EXPECT_EQ(formerUnitOutputName(unitOutputCount), "");
}

// The roles, configurations and mode signs the transmission gives its units; a module the
// catalogue does not hold is treated as a pump, and has no normalising values.
TEST(Catalogue, RolesConfigurationsAndNormalisingValues) {
  struct Case {
    const char* module;
    int configuration;
    double modeSign;
    double speed, pressure;  // normalising, from the unit's table
  };
  for (const Case& c : {Case{"Kesmar", asMotor, -1.0, 5006, 455}, Case{"Lundor", asPump, 1.0, 4020, 455},
                        Case{"Pirsel", asPump, 1.0, 4000, 35}}) {
    SCOPED_TRACE(c.module);
    EXPECT_EQ(transmissionConfiguration(c.module), c.configuration);
    EXPECT_EQ(ownModeSign(c.configuration), c.modeSign);
    const auto norm = normalisation(c.module);
    ASSERT_TRUE(norm.has_value());
    EXPECT_EQ(norm->bt, 100.0);
    EXPECT_EQ(norm->n, c.speed);
    EXPECT_EQ(norm->dp, c.pressure);
  }
  EXPECT_EQ(moduleFor(Role::Motor).name, "Kesmar");
  EXPECT_EQ(moduleFor(Role::ChargePump).name, "Pirsel");
  EXPECT_EQ(transmissionConfiguration("Gearbox"), asPump);
  EXPECT_FALSE(normalisation("Travon_sf").has_value());
  EXPECT_FALSE(normalisation("Gearbox").has_value());
  EXPECT_EQ(findModule("Gearbox"), nullptr);
  EXPECT_EQ(moduleNames(), "Travon_sf, Kesmar, Lundor, Pirsel");
  EXPECT_EQ(moduleNames(ModuleKind::Unit), "Kesmar, Lundor, Pirsel");
}

}  // namespace
}  // namespace travon::catalogue
