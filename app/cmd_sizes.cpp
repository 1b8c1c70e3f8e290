// travon sizes: the command-line sizes query of a module, through the module's entry.
#include <CLI/CLI.hpp>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "commands.h"
#include "travon/loader.h"
#include "travon/catalogue.h"
#include "travon/sfunction_abi.h"
#include "travon/sizes_query.h"

namespace travon::app {

namespace {

double parseParameter(const std::string& text) {
  errno = 0;
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  if (text.empty() || end != text.c_str() + text.size() || errno == ERANGE || !std::isfinite(value)) {
    throw std::invalid_argument("parameter \"" + text + "\" is not a finite number");
  }
  return value;
}

void printText(const std::string& module, const std::vector<double>& sizes) {
  std::printf("%s\n", module.c_str());
  for (int i = 0; i < SIZES_LENGTH; ++i) {
    if (const char* name = sizeName(i)) std::printf("  %-20s %.17g\n", name, sizes[i]);
  }
}

// Sizes are counts, widths and flags: whole numbers, written as such.
nlohmann::ordered_json jsonNumber(double value) {
  if (value == std::trunc(value) && std::fabs(value) < 9007199254740992.0) {
    return static_cast<long long>(value);
  }
  return value;
}

void printJson(const std::string& module, const std::vector<double>& sizes) {
  nlohmann::ordered_json all = nlohmann::ordered_json::array();
  nlohmann::ordered_json named = nlohmann::ordered_json::object();
  for (int i = 0; i < SIZES_LENGTH; ++i) {
    all.push_back(jsonNumber(sizes[i]));
    if (const char* name = sizeName(i)) named[name] = jsonNumber(sizes[i]);
  }
  nlohmann::ordered_json out = {{"module", module}, {"sizes", all}, {"named", named}};
  std::printf("%s\n", out.dump().c_str());
}

struct SizesOptions {
  std::string module;
  std::vector<std::string> parameters;
  std::vector<std::string> modulePath;
  bool json = false;
};

int runSizes(const SizesOptions& options) {
  std::vector<double> parameters;
  for (const std::string& text : options.parameters) parameters.push_back(parseParameter(text));
  setModulePath(options.modulePath);
  const std::vector<double> sizes = querySizes(options.module, parameters);
  if (sizes[SIZES_NUM_SFCN_PARAMS] != sizes[SIZES_SFCN_PARAMS_COUNT]) {
    const std::string message = catalogue::parameterCountMessage(
        options.module, sizes[SIZES_NUM_SFCN_PARAMS], sizes[SIZES_SFCN_PARAMS_COUNT],
        "travon sizes " + options.module, " ", "");
    std::fprintf(stderr, "travon: %s\n", message.c_str());
    return 1;
  }
  if (options.json) {
    printJson(options.module, sizes);
  } else {
    printText(options.module, sizes);
  }
  return 0;
}

}  // namespace

void addSizesCommand(CLI::App& app, CommandRunner& run) {
  auto options = std::make_shared<SizesOptions>();
  auto* cmd = app.add_subcommand("sizes", "Ask a module for the sizes it registers");
  cmd->add_option("module", options->module, "S-function name of the module")->required();
  cmd->add_option("params", options->parameters, "block parameters, each a number (1 x 1)");
  cmd->add_flag("--json", options->json, "print one JSON object");
  cmd->add_option("--module-path", options->modulePath, "folder searched first for modules")
      ->allow_extra_args(false);
  cmd->callback([&run, options] { run = [options] { return runSizes(*options); }; });
}

}  // namespace travon::app
