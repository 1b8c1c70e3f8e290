// travon sizes: the command-line sizes query of a module, through the module's entry.
#include <CLI/CLI.hpp>

#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "commands.h"
#include "travon/entry.h"
#include "travon/loader.h"
#include "travon/mex.h"
#include "travon/sfunction_abi.h"

namespace travon::app {

namespace {

// Names of the sizes vector's entries, in its order; reserved entries have none.
constexpr std::array<const char*, SIZES_LENGTH> kSizeNames = {
    "cont_states",         "disc_states",         "output_ports",        "input_ports",
    "direct_feedthrough",  "sample_times",        "params",              "params_given",
    "rwork",               "iwork",               "pwork",               "modes",
    "nonsampled_zcs",      "options",             "dwork",               "version",
    "rtw_generated",       "sfunctions",          "input_width_0",       "input_width_1",
    "input_width_2",       "input_width_3",       "output_width_0",      "output_width_1",
    "output_width_2",      "output_width_3",      "input_feedthrough_0", "input_feedthrough_1",
    "input_feedthrough_2", "input_feedthrough_3", "dwork_elements",      "error",
    nullptr,               nullptr,               nullptr,               nullptr,
    nullptr,               nullptr,
};

double parseParameter(const std::string& text) {
  errno = 0;
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  if (text.empty() || end != text.c_str() + text.size() || errno == ERANGE || !std::isfinite(value)) {
    throw std::invalid_argument("parameter \"" + text + "\" is not a finite number");
  }
  return value;
}

// Host arrays of one call, destroyed with it.
struct CallArrays {
  std::vector<mxArray*> arrays;
  ~CallArrays() {
    for (mxArray* a : arrays) mxDestroyArray(a);
  }
};

std::vector<double> querySizes(const std::string& module, const std::vector<double>& parameters) {
  const MexFunction entry = loadModule(module).entry;
  CallArrays right;
  for (int i = 0; i < 3; ++i) right.arrays.push_back(mxCreateDoubleMatrix(0, 0, mxREAL));
  right.arrays.push_back(mxCreateDoubleScalar(0.0));  // the registration flag
  for (double p : parameters) right.arrays.push_back(mxCreateDoubleScalar(p));
  for (mxArray* a : right.arrays) {
    if (a == nullptr) throw std::bad_alloc();
  }
  CallArrays left;
  left.arrays.assign(1, nullptr);
  try {
    callEntry(entry, 1, left.arrays.data(), static_cast<int>(right.arrays.size()),
              const_cast<const mxArray**>(right.arrays.data()));
  } catch (const EntryError& e) {
    throw std::runtime_error(module + ": " + e.what());
  }
  const mxArray* result = left.arrays[0];
  if (result == nullptr || mxGetNumberOfElements(result) != static_cast<std::size_t>(SIZES_LENGTH)) {
    throw std::runtime_error(module + ": the entry returned no sizes vector");
  }
  return {mxGetPr(result), mxGetPr(result) + SIZES_LENGTH};
}

void printText(const std::string& module, const std::vector<double>& sizes) {
  std::printf("%s\n", module.c_str());
  for (int i = 0; i < SIZES_LENGTH; ++i) {
    if (kSizeNames[i] != nullptr) std::printf("  %-20s %.17g\n", kSizeNames[i], sizes[i]);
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
    if (kSizeNames[i] != nullptr) named[kSizeNames[i]] = jsonNumber(sizes[i]);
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
    std::fprintf(stderr, "travon: %s expects %.17g parameters, %.17g given\n", options.module.c_str(),
                 sizes[SIZES_NUM_SFCN_PARAMS], sizes[SIZES_SFCN_PARAMS_COUNT]);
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
