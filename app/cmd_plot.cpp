// travon plot: the overview page, or plots of chosen signals, from the results of a run.
#include <CLI/CLI.hpp>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "commands.h"
#include "travon/report.h"

namespace travon::app {

namespace {

// Resolves the results argument to a table, settles the image format and file name, and then draws
// either the overview page or the chosen signals. An empty signals list selects the overview page,
// both for the default file name and for the drawing call. Format and name are checked against
// each other before drawing, so a mismatch throws without an image being written. Standard output
// carries just the image path; the note on a cut-off table goes to standard error.
struct PlotOptions {
  std::string results;
  std::vector<std::string> signals;
  std::string output;
  std::string format;
};

// The table inside a results folder, or the table named directly.
std::string resultsTable(const std::string& results) {
  namespace fs = std::filesystem;
  if (!fs::exists(results)) throw report::ReportError("no such file or folder: '" + results + "'");
  // A path that is not a folder is taken as the table whatever its name.
  if (!fs::is_directory(results)) return results;
  const fs::path table = fs::path(results) / "signals.csv";
  if (!fs::exists(table))
    throw report::ReportError("the folder '" + results + "' holds no signals.csv");
  return table.string();
}

int plot(const PlotOptions& options) {
  namespace fs = std::filesystem;
  const std::string table = resultsTable(options.results);
  std::string format = options.format;
  std::string extension = fs::path(options.output).extension().string();
  // The cast to unsigned char is needed because tolower is undefined for negative char values.
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // An explicit --plot-format wins over the extension. Without one, a.SVG gives svg and a gives
  // png; a.jpg also gives png and is then refused below, since .jpg is not .png.
  if (format.empty()) format = extension == ".svg" ? "svg" : "png";
  // The image is PNG or SVG: a name that says otherwise (x.jpg) would mislabel its data.
  if (!extension.empty() && extension != "." + format)
    throw report::ReportError("-o '" + options.output + "': a " + format + " image needs a ." + format +
                              " name (the plot formats are png and svg)");
  const auto plotFormat = format == "svg" ? report::PlotFormat::Svg : report::PlotFormat::Png;
  std::string output = options.output;
  // For a table named as plain signals.csv the parent path is empty, so the image lands in the
  // current folder.
  if (output.empty())
    output = (fs::path(table).parent_path() /
              ((options.signals.empty() ? "overview." : "plot.") + format))
                 .string();
  if (options.signals.empty()) {
    report::plotOverview(table, output, plotFormat);
  } else {
    std::vector<std::string> signals;
    // Splitting "a, b" at the comma leaves a blank before b, which would otherwise be part of the
    // signal name.
    for (const auto& name : options.signals) signals.push_back(CLI::detail::trim_copy(name));
    report::plotSignals(table, signals, output, plotFormat);
  }
  if (report::endsInTornLine(table))
    std::fprintf(stderr,
                 "travon: note: the last line of '%s' is incomplete (the run that wrote it was cut "
                 "off) and is left out\n",
                 table.c_str());
  std::printf("%s\n", output.c_str());
  return 0;
}

}  // namespace

void addPlotCommand(CLI::App& app, CommandRunner& run) {
  auto options = std::make_shared<PlotOptions>();
  auto* cmd = app.add_subcommand(
      "plot", "Plot the results of a run: the overview page, or chosen signals");
  cmd->add_option("results", options->results, "results folder of a run, or its signals.csv")
      ->required();
  cmd->add_option("--signals", options->signals,
                  "signals to plot, comma-separated (default: the overview page)")
      ->delimiter(',');
  cmd->add_option("-o,--output", options->output,
                  "image to write (default: overview.png, or plot.png for --signals, beside "
                  "signals.csv)");
  cmd->add_option("--plot-format", options->format,
                  "png or svg (default: from the output's extension, else png)")
      ->check(CLI::IsMember({"png", "svg"}));
  cmd->callback([&run, options] { run = [options] { return plot(*options); }; });
}

}  // namespace travon::app
