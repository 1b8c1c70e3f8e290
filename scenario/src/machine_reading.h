// Reading a scenario's machine: [machine] or machine = "file.toml" (travon/machine.h).
#pragma once

#include <filesystem>
#include <optional>
#include <toml++/toml.h>

#include "travon/machine.h"
#include "travon/toml_reader.h"

namespace travon::scenario {

// The machine of a scenario whose root holds `node` under "machine" (a file name, or a table with
// an optional `file` and the keys that override the file's); nullopt for a null node. Relative
// paths are taken from `baseDir` (the scenario's folder) in the scenario and from the machine
// file's folder in that file. Errors name the file, the line and the key (ScenarioError).
std::optional<Machine> readMachine(const input::TomlReader& scenario, const toml::node* node,
                                   const std::filesystem::path& baseDir);

}  // namespace travon::scenario
