// Unknown commands and options, named with the likely misspelling.
#include "command_line.h"

#include <CLI/CLI.hpp>

#include <cctype>
#include <string_view>
#include <vector>

#include "travon/user_text.h"

namespace travon::app {
namespace {

// A command's path for messages: "travon run", "travon sweep merge".
std::string commandPath(const CLI::App& command) {
  const CLI::App* parent = command.get_parent();
  return parent == nullptr ? command.get_name() : commandPath(*parent) + " " + command.get_name();
}

std::vector<std::string> commandNames(CLI::App& command) {
  std::vector<std::string> names;
  for (const CLI::App* sub : command.get_subcommands([](CLI::App*) { return true; })) {
    // A command without a group is one the commands use among themselves (travon sweep-case).
    if (!sub->get_group().empty()) names.push_back(sub->get_name());
  }
  return names;
}

CLI::App* subcommandNamed(CLI::App& command, const std::string& name) {
  for (CLI::App* sub : command.get_subcommands([](CLI::App*) { return true; })) {
    if (sub->check_name(name)) return sub;
  }
  return nullptr;
}

std::string joined(const std::vector<std::string>& names) {
  std::string list;
  for (const auto& n : names) list += (list.empty() ? "" : ", ") + n;
  return list;
}

std::string unknownCommand(CLI::App& parent, const std::string& given) {
  const std::vector<std::string> names = commandNames(parent);
  const auto closest = input::closestName(given, names);
  const std::string of = parent.get_parent() == nullptr ? "" : " of " + commandPath(parent);
  return "unknown command " + input::quote(given) + of +
         (closest ? " (did you mean '" + *closest + "'?)" : std::string()) + "; the commands: " +
         joined(names);
}

std::string unknownOption(const CLI::App& command, const std::string& given, bool isLong) {
  std::vector<std::string> names;
  std::vector<std::string> shown;
  for (const CLI::Option* option : command.get_options()) {
    for (const auto& n : isLong ? option->get_lnames() : option->get_snames()) names.push_back(n);
    std::string all;
    for (const auto& n : option->get_snames()) all += (all.empty() ? "-" : "/-") + n;
    for (const auto& n : option->get_lnames()) all += (all.empty() ? "--" : "/--") + n;
    if (!all.empty()) shown.push_back(all);
  }
  const std::string dashes = isLong ? "--" : "-";
  // One letter is as close to any other: a short option is shown with the list.
  const auto closest = isLong ? input::closestName(given, names) : std::nullopt;
  return "unknown option " + input::quote(dashes + given) + " of " + commandPath(command) +
         (closest ? " (did you mean '" + dashes + *closest + "'?)"
                  : "; the options: " + joined(shown));
}

// Does the option take a value (rather than being a flag)?
bool takesValue(const CLI::Option& option) { return option.get_type_size_max() > 0; }

}  // namespace

std::optional<std::string> unknownArgument(CLI::App& app, int argc, const char* const* argv) {
  CLI::App* command = &app;
  bool positionalSeen = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--") return std::nullopt;  // the rest are arguments, whatever they look like
    const bool isLong = arg.size() > 2 && arg.starts_with("--");
    // "-1" and "-.5" are values, as the parser takes them.
    const bool isShort = !isLong && arg.size() > 1 && arg[0] == '-' &&
                         std::isalpha(static_cast<unsigned char>(arg[1])) != 0;
    if (isLong || isShort) {
      const std::string name = isLong ? arg.substr(2, arg.find('=') - 2) : arg.substr(1, 1);
      const CLI::Option* option = nullptr;
      for (const CLI::Option* o : command->get_options()) {
        if (o->check_name(isLong ? "--" + name : "-" + name)) option = o;
      }
      if (option == nullptr) return unknownOption(*command, name, isLong);
      // Its value may look like an option ("--stop-time -1"): it is the next argument unless
      // it stands in this one ("--stop-time=5", "-ofolder").
      const bool valueHere = isLong ? arg.find('=') != std::string::npos : arg.size() > 2;
      if (takesValue(*option) && !valueHere) ++i;
      continue;
    }
    // The first word names a subcommand where the command has some and no argument came before.
    if (!positionalSeen && !command->get_subcommands([](CLI::App*) { return true; }).empty()) {
      if (CLI::App* sub = subcommandNamed(*command, arg)) {
        command = sub;
        continue;
      }
      if (command->get_options([](const CLI::Option* o) { return o->get_positional(); }).empty()) {
        return unknownCommand(*command, arg);
      }
    }
    positionalSeen = true;
  }
  return std::nullopt;
}

}  // namespace travon::app
