// travon fit: coefficient sets from a measured loss map, in the unit modules' table layout.
//
//   travon fit MAP.csv --quantity Qs --powers 2,2,1 --norm 100,5006,455 --factor 14 [--width 27]
//       fits one set and writes its ten table rows;
//   travon fit --plan PLAN.toml [--table FILE.toml] [--output FILE.cpp]
//       fits every set the plan names and writes a whole table: as a table data file
//       (travon/unit_tables.h) that a machine loads, and/or as a table source to compile.
// Either way the fit residuals (RMS and maximum, per quantity) are reported: as comment lines of
// the output when it goes to standard output, on standard output when it goes to a file.
#include <CLI/CLI.hpp>

#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "commands.h"
#include "number_options.h"
#include "fit_plan.h"
#include "loss_map.h"
#include "table_source.h"
#include "travon/unit_tables.h"

namespace travon::app {

namespace {

struct FitOptions {
  std::string map;
  std::string plan;
  std::string quantity;
  std::string powers;
  std::string norm;
  std::optional<double> factor;
  std::optional<int> width;
  std::string output;
  std::string table;
};

std::vector<double> numberList(const std::string& text, const std::string& option, const char* example) {
  std::vector<double> values;
  std::stringstream in(text);
  std::string item;
  while (std::getline(in, item, ',')) {
    const std::optional<double> v = finiteDecimal(item);
    if (!v) throw std::invalid_argument(option + ": '" + item + "' is not a number (expected three, as " + example + ")");
    values.push_back(*v);
  }
  if (values.size() != 3) throw std::invalid_argument(option + " expects three values, as " + example);
  return values;
}

fit::Quantity quantityNamed(const std::string& name) {
  const auto q = fit::quantityFromName(name);
  if (!q) throw std::invalid_argument("unknown quantity '" + name + "' (expected Qs, Ms, Ps, Vi or QL)");
  return *q;
}

void writeResult(const FitOptions& o, const std::string& text, const std::vector<std::string>& report) {
  if (o.output.empty()) {
    for (const std::string& line : report) std::printf("// %s\n", line.c_str());
    std::fputs(text.c_str(), stdout);
    return;
  }
  std::ofstream out(o.output, std::ios::binary);
  out << text;
  if (!out.flush()) throw std::runtime_error("cannot write " + o.output);
  for (const std::string& line : report) std::printf("%s\n", line.c_str());
}

int fitOneSet(const FitOptions& o) {
  if (o.map.empty()) throw std::invalid_argument("give a loss map (MAP.csv) or --plan");
  if (o.quantity.empty() || o.powers.empty() || o.norm.empty() || !o.factor)
    throw std::invalid_argument("fitting one set needs --quantity, --powers, --norm and --factor");
  if (o.width && *o.width <= 0)
    throw std::invalid_argument("--width must be a positive whole number, not " + std::to_string(*o.width));
  const fit::Quantity q = quantityNamed(o.quantity);
  const fit::SetHeader header = fit::makeSetHeader(numberList(o.powers, "--powers", "2,2,1"),
                                                   numberList(o.norm, "--norm", "100,5006,455"), *o.factor, "");
  std::ifstream in(o.map);
  if (!in) throw std::runtime_error("cannot read " + o.map);
  const fit::MeasuredFit f = fit::fitMeasuredSet(fit::readLossMap(in, o.map), q, header);
  const int width = o.width ? *o.width : header.powers.termCount();
  std::ostringstream rows;
  fit::writeSetRows(rows, &f.set, width, "");
  writeResult(o, rows.str(), {fit::residualReport(q, header, f.residuals)});
  return 0;
}

// The fitted table as a table data file: the plan's unit, the range the maps' points span.
void writeTableFile(const fit::FittedTable& fitted, const std::string& file) {
  catalogue::UnitTable table;
  try {
    table = catalogue::builtInUnitTable(fitted.unit);
  } catch (const std::invalid_argument&) {
    throw std::invalid_argument("--table: a table data file is for Kesmar, Lundor or Pirsel; name the unit in the "
                                "plan (unit = \"Kesmar\"), not " + fitted.unit);
  }
  if (fitted.source.width != table.width)
    throw std::invalid_argument("--table: the plan's width " + std::to_string(fitted.source.width) + " is not " +
                                fitted.unit + "'s " + std::to_string(table.width));
  table.cells = fit::tableCells(fitted.source);
  table.source = file;
  table.settingMin = fitted.lowest.bt_percent;
  table.settingMax = fitted.highest.bt_percent;
  table.speedMin = fitted.lowest.n_rpm;
  table.speedMax = fitted.highest.n_rpm;
  table.pressureMin = fitted.lowest.dp_bar;
  table.pressureMax = fitted.highest.dp_bar;
  catalogue::writeUnitTable(table, file, fitted.source.comment);
}

int fitPlan(const FitOptions& o) {
  const fit::FittedTable fitted = fit::fitTablePlan(o.plan);
  if (!o.table.empty()) writeTableFile(fitted, o.table);
  if (!o.table.empty() && o.output.empty()) {
    for (const std::string& line : fitted.report) std::printf("%s\n", line.c_str());
    return 0;
  }
  std::ostringstream text;
  fit::writeTableSource(text, fitted.source);
  // On standard output the report is already in the table's opening comment.
  writeResult(o, text.str(), o.output.empty() ? std::vector<std::string>{} : fitted.report);
  return 0;
}

}  // namespace

void addFitCommand(CLI::App& app, CommandRunner& run) {
  auto* cmd = app.add_subcommand("fit", "Fit coefficient sets to a measured loss map (CSV of Bt, n, dp and Qs, Ms, Ps, Vi, QL)");
  auto options = std::make_shared<FitOptions>();
  cmd->add_option("map", options->map, "Measured loss map, CSV with a header line");
  cmd->add_option("--plan", options->plan, "TOML plan of a whole table (width, unit, [[set]] entries)");
  cmd->add_option("--quantity", options->quantity, "Quantity to fit: Qs, Ms, Ps, Vi or QL");
  cmd->add_option("--powers", options->powers, "Highest powers of Bt, n, dp, as 2,2,1");
  cmd->add_option("--norm", options->norm, "Normalising values of Bt (%), n (rpm), dp (bar), as 100,5006,455");
  cmd->add_option("--factor", options->factor, "Output factor: the polynomial times it gives the quantity")
      ->check(finiteNumber());
  cmd->add_option("--width", options->width, "Cells per table row (default: the number of coefficients)");
  cmd->add_option("--output", options->output, "File to write (default: standard output)");
  cmd->add_option("--table", options->table,
                  "With --plan: table data file to write, which a machine loads (travon unit/map --table)");
  cmd->callback([&run, options] {
    run = [options] {
      if (!options->table.empty() && options->plan.empty())
        throw std::invalid_argument("--table writes a whole table: give its --plan");
      return options->plan.empty() ? fitOneSet(*options) : fitPlan(*options);
    };
  });
}

}  // namespace travon::app
