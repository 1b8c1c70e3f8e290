// sweep_bench: cases per second of `travon sweep` on 1, 2, 4 and all cores for a sweep of the
// test bench (64 cases, or 8 x N with --cases), the parallel efficiency against one worker, and
// the sweep's time per case over a bare `travon run` of the same cases; beside them, the same
// cases as bare runs started `jobs` at a time by xargs, which shows what the machine gives
// independent processes; and the sweep's serial part, the same sweep with every case resumed.
//
//   sweep_bench [--repeat N] [--jobs 1,2,4,15] [--cases 64|240|...] [--app PATH]
//
// --app runs another build's travon (an older one, to set the figures side by side).
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::string readText(const fs::path& file) {
  std::ifstream in(file);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void run(const std::string& command) {
  const int status = std::system(command.c_str());
  if (status != 0) {
    std::fprintf(stderr, "sweep_bench: '%s' failed (%d)\n", command.c_str(), status);
    std::exit(1);
  }
}

// The test bench (12 s) with eight motor displacements and as many stop times as make the cases
// (eight, 11 to 12.75 s, for 64).
const std::vector<double> displacements = {65, 70, 75, 80, 85, 90, 95, 100};

std::vector<double> stopTimesFor(std::size_t cases) {
  const std::size_t n = std::max<std::size_t>(1, cases / displacements.size());
  std::vector<double> stops;
  const double step = 1.75 / static_cast<double>(std::max<std::size_t>(1, n - 1));
  for (std::size_t k = 0; k < n; ++k) stops.push_back(11.0 + step * static_cast<double>(k));
  return stops;
}

// Mean of the wall-time column of sweep.csv: a case's time from being handed to a worker to its
// record (with an older build, the life of its process).
double meanCaseWall(const fs::path& table) {
  std::ifstream in(table);
  std::string line;
  std::getline(in, line);
  std::size_t column = 0;
  {
    std::stringstream header(line);
    std::string cell;
    while (std::getline(header, cell, ',') && cell != "wall_time [s]") ++column;
  }
  double sum = 0.0;
  std::size_t rows = 0;
  while (std::getline(in, line)) {
    std::stringstream cells(line);
    std::string cell;
    for (std::size_t k = 0; k <= column; ++k) std::getline(cells, cell, ',');
    sum += std::stod(cell);
    ++rows;
  }
  return rows > 0 ? sum / static_cast<double>(rows) : 0.0;
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
  const auto at = text.find(from);
  if (at == std::string::npos) {
    std::fprintf(stderr, "sweep_bench: the test bench has no '%s'\n", from.c_str());
    std::exit(1);
  }
  return text.replace(at, from.size(), to);
}

std::string number(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", v);
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  int repeat = 3;
  const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  std::vector<int> jobs = {1, 2, 4, cores};
  std::size_t wanted = 64;
  std::string application = TRAVON_APP;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--repeat" && i + 1 < argc) {
      repeat = std::max(1, std::atoi(argv[++i]));
    } else if (a == "--jobs" && i + 1 < argc) {
      jobs.clear();
      std::stringstream list(argv[++i]);
      for (std::string j; std::getline(list, j, ',');) jobs.push_back(std::max(1, std::stoi(j)));
    } else if (a == "--cases" && i + 1 < argc) {
      wanted = static_cast<std::size_t>(std::max(8, std::atoi(argv[++i])));
    } else if (a == "--app" && i + 1 < argc) {
      application = argv[++i];
    } else {
      std::fprintf(stderr, "usage: sweep_bench [--repeat N] [--jobs 1,2,4,...] [--cases N] [--app PATH]\n");
      return 2;
    }
  }

  const fs::path dir = fs::temp_directory_path() / ("travon_sweep_bench_" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const std::vector<double> stopTimes = stopTimesFor(wanted);
  const std::string bench = readText(fs::path(TRAVON_SCENARIOS_DIR) / "test_bench.toml");
  std::ofstream(dir / "bench.toml") << bench;
  std::string plan = "base = \"bench.toml\"\n[axes]\n\"inputs.motor_displacement\" = [";
  for (std::size_t i = 0; i < displacements.size(); ++i) plan += (i ? ", " : "") + number(displacements[i]);
  plan += "]\n\"time.stop\" = [";
  for (std::size_t i = 0; i < stopTimes.size(); ++i) plan += (i ? ", " : "") + number(stopTimes[i]);
  plan += "]\n[metrics]\nwindow = 2.0\nmean = [\"motor_speed\", \"line_a_pressure\", \"line_b_pressure\"]\n"
          "max = [\"line_a_pressure\"]\nefficiency = true\n";
  std::ofstream(dir / "plan.toml") << plan;
  const std::size_t cases = displacements.size() * stopTimes.size();
  const std::string app = "'" + application + "'";

  // The cases as scenario files, for bare runs of travon run.
  std::size_t written = 0;
  for (double d : displacements) {
    for (double stop : stopTimes) {
      std::string text = replaced(bench, "motor_displacement = 100.0", "motor_displacement = " + number(d));
      text = replaced(text, "stop = 12.0", "stop = " + number(stop));
      std::ofstream(dir / ("case" + std::to_string(written++) + ".toml")) << text;
    }
  }
  // Bare runs of every case, `jobs` at a time by xargs -P: what the machine gives independent
  // processes, beside which the sweep's figures can be read.
  const auto bareRuns = [&](int jobs) {
    double best = 1e300;
    for (int r = 0; r < repeat; ++r) {
      const double start = now();
      run("cd '" + dir.string() + "' && ls case*.toml | xargs -P " + std::to_string(jobs) +
          " -I{} " + app + " run {} -o {}.out --no-plot --quiet");
      best = std::min(best, now() - start);
    }
    return best;
  };
  const double bare = bareRuns(1);
  const double barePerCase = bare / static_cast<double>(cases);

  std::printf("%zu-case sweep of the test bench (%g to %g s simulated each), best of %d, %s\n\n",
              cases, stopTimes.front(), stopTimes.back(), repeat, application.c_str());
  std::printf("| workers | wall (s) | cases/s | speed-up | parallel efficiency | wall per case (ms) | "
              "case (ms) | bare runs, xargs -P (s) | their parallel efficiency |\n");
  std::printf("|---|---|---|---|---|---|---|---|---|\n");
  double single = 0.0;
  double singlePerCase = 0.0;
  for (int j : jobs) {
    double best = 1e300, caseWall = 0.0;
    for (int r = 0; r < repeat; ++r) {
      fs::remove_all(dir / "sweep");
      const double start = now();
      run("cd '" + dir.string() + "' && " + app + " sweep plan.toml -o sweep -j " + std::to_string(j) +
          " --quiet");
      const double wall = now() - start;
      if (wall < best) best = wall, caseWall = meanCaseWall(dir / "sweep" / "sweep.csv");
      const auto summary = nlohmann::json::parse(readText(dir / "sweep" / "sweep.json"));
      if (summary["ok"].get<std::size_t>() != cases) {
        std::fprintf(stderr, "sweep_bench: not every case ran ok\n");
        return 1;
      }
    }
    if (single == 0.0) {
      single = best;
      singlePerCase = best / static_cast<double>(cases);
    }
    const double speedUp = single / best;
    const double bareJ = j == 1 ? bare : bareRuns(j);
    std::printf("| %d | %.3f | %.1f | %.2f | %.0f %% | %.2f | %.1f | %.3f | %.0f %% |\n", j, best,
                static_cast<double>(cases) / best, speedUp, 100.0 * speedUp / j,
                1e3 * best / static_cast<double>(cases), 1e3 * caseWall, bareJ,
                100.0 * bare / bareJ / j);
  }
  // The sweep's serial part: its start, the plan's cases read and checked, the table, summary and
  // sweep.png, with every case resumed from the last run (nothing runs).
  double resumed = 1e300;
  for (int r = 0; r < repeat; ++r) {
    const double start = now();
    run("cd '" + dir.string() + "' && " + app + " sweep plan.toml -o sweep --quiet");
    resumed = std::min(resumed, now() - start);
  }
  std::printf("\nthe same sweep with every case resumed (its start, plan, table, summary, sweep.png): "
              "%.3f s\n", resumed);
  std::printf("bare `travon run --no-plot --quiet` of the same cases, one after the other: %.3f s, "
              "%.2f ms per case\n",
              bare, 1e3 * barePerCase);
  std::printf("sweep with one worker over the bare runs: %+.2f ms per case\n",
              1e3 * (singlePerCase - barePerCase));
  fs::remove_all(dir);
  return 0;
}
