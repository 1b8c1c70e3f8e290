// A scenario's machine in use: `travon machine`, and runs of the transmission with a machine.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "test_support.h"
#include "travon/unit_tables.h"

namespace travon::scenario {
namespace {

using test_support::ScratchFolder;
using Outcome = test_support::CommandOutcome;

Outcome travon(const ScratchFolder& dir, const std::string& arguments) {
  return test_support::runIn(dir, std::string("'") + TRAVON_APP + "' " + arguments);
}

const nlohmann::json* valueOf(const nlohmann::json& machine, const std::string& key) {
  for (const auto& v : machine.at("values")) {
    if (v.at("key") == key) return &v;
  }
  return nullptr;
}

TEST(MachineCommand, GivesTheBuiltInMachineFromItsTables) {
  ScratchFolder dir;
  const Outcome out = travon(dir, "machine --json");
  ASSERT_EQ(out.status, 0) << out.err;
  const auto j = nlohmann::json::parse(out.out);
  EXPECT_TRUE(j.at("built_in").get<bool>());
  ASSERT_EQ(j.at("units").size(), 3u);
  // The motor's displacement at full setting is its table's, not the nominal 117 cm³.
  const auto& motor = j.at("units")[1];
  EXPECT_EQ(motor.at("module"), "Kesmar");
  EXPECT_NEAR(motor.at("displacement").get<double>(),
              catalogue::displacementAtFullSetting(catalogue::builtInUnitTable("Kesmar")), 1e-9);
  EXPECT_GT(motor.at("displacement").get<double>(), 112.0);
  EXPECT_LT(motor.at("displacement").get<double>(), 113.0);
  EXPECT_EQ(motor.at("speed")[1], 5005);
  EXPECT_NEAR(j.at("lines").at("a").at("volume").get<double>(), 2.3827, 1e-4);
  EXPECT_EQ(valueOf(j, "relief.setting")->at("value"), 481);
  EXPECT_EQ(valueOf(j, "charge_relief.setting")->at("value"), 25);
  EXPECT_EQ(valueOf(j, "relief.to")->at("value"), "tank");
  for (const auto& v : j.at("values")) EXPECT_EQ(v.at("origin"), "built-in") << v.at("key");
}

TEST(MachineCommand, SaysWhereEachValueCameFrom) {
  ScratchFolder dir;
  dir.write("machines/small.toml", "[motor]\ndisplacement = 28\n[relief]\nsetting = 350\n");
  dir.write("small.toml", "machine = \"machines/small.toml\"\n");
  dir.write("over.toml", "[machine]\nfile = \"machines/small.toml\"\nrelief.setting = 300\n");
  const Outcome text = travon(dir, "machine small.toml");
  ASSERT_EQ(text.status, 0) << text.err;
  EXPECT_NE(text.out.find("28 cm³/rev (scaled)"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("machine file (machines/small.toml:4)"), std::string::npos) << text.out;

  const Outcome json = travon(dir, "machine over.toml --json");
  ASSERT_EQ(json.status, 0) << json.err;
  const auto j = nlohmann::json::parse(json.out);
  EXPECT_FALSE(j.at("built_in").get<bool>());
  EXPECT_EQ(j.at("file"), "machines/small.toml");
  EXPECT_NEAR(j.at("units")[1].at("displacement").get<double>(), 28.0, 1e-9);
  EXPECT_EQ(valueOf(j, "relief.setting")->at("value"), 300);
  EXPECT_EQ(valueOf(j, "relief.setting")->at("origin"), "scenario (over.toml:3)");
  EXPECT_EQ(valueOf(j, "oil.density")->at("origin"), "built-in");
}

TEST(MachineCommand, ABadMachineIsAnErrorNamingItsKey) {
  ScratchFolder dir;
  dir.write("bad.toml", "[machine.relief]\nsetting = -5\n");
  const Outcome bad = travon(dir, "machine bad.toml");
  EXPECT_EQ(bad.status, 1);
  EXPECT_NE(bad.err.find("bad.toml:2: [machine.relief] setting: must not be less than 10 bar"),
            std::string::npos)
      << bad.err;
  EXPECT_EQ(travon(dir, "machine missing.toml").status, 2);
}

}  // namespace
}  // namespace travon::scenario
