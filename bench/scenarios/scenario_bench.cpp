// Integration methods on the shipped scenarios: cost (wall time, real-time factor, steps,
// right-hand sides, zero crossings, resets) and accuracy of the line pressures against a reference
// run. Prints a Markdown table (bench/README.md).
//
// The reference is one that two independent methods confirm: dormand-prince (explicit) and esdirk
// (implicit) run at rel_tol 1e-9, 1e-8, 1e-7 and 1e-6; of the pairs of one run of each that
// complete and agree within 0.05 % RMS, the pair at the tightest tolerances gives the reference
// (its run at the tighter tolerance; dormand-prince's where both are alike), and the other run of
// the pair, its confirmation, is the table's second row. bdf is no candidate: the transmission
// asks for a solver reset at every major step, so bdf runs at first order throughout, and the
// millions of steps it takes at tight tolerances lead it away from the others (bench/README.md).
// Each run is measured in a child process and stopped after --timeout seconds.
//
//   scenario_bench [--scenarios DIR] [--repeat N] [--timeout SECONDS] [--only NAME]
//                  [--methods M,M,...] [--reference METHOD@REL_TOL]
//   scenario_bench --side-by-side M,M [--repeat N] [--only NAME] [--rel-tol TOL,TOL,...]
//
// --methods measures only the listed methods; --reference skips the search and takes the given
// run as the reference, unconfirmed (for quick comparisons while tuning). --side-by-side measures two methods
// in this one process, taking turns, at rel_tol 1e-3 and 1e-5 (or the tolerances of --rel-tol),
// and prints the ratio of their times: on a machine others load too, the ratio holds where single
// times wander.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "travon/engine.h"
#include "travon/entry.h"
#include "travon/hosted_block.h"
#include "travon/results.h"
#include "travon/scenario.h"
#include "travon/scenario_environment.h"

namespace {

using namespace travon;
using namespace travon::scenario;

constexpr double barPerPa = 1e-5;

// Keeps the two line pressures (bar) of every output instant.
class PressureRecorder : public engine::Observer {
 public:
  void sample(double /*t*/, HostedBlock& block, const double* /*env*/) override {
    lineA.push_back(block.contStates()[0] * barPerPa);
    lineB.push_back(block.contStates()[1] * barPerPa);
  }
  std::vector<double> lineA;
  std::vector<double> lineB;
};

struct Measurement {
  bool ok = false;
  std::string error;
  double wallTime = 0.0;
  engine::RunStats stats;
  PressureRecorder pressures;
};

Measurement measure(const Scenario& s, engine::Method method, double relTol) {
  Measurement m;
  Scenario run = s;
  run.solver.method = method;
  run.solver.relTol = relTol;
  std::vector<std::vector<double>> parameters;
  for (double p : run.parameters) {
    parameters.push_back({p});
  }
  engine::SimulationSettings settings;
  settings.stopTime = run.stopTime;
  settings.outputInterval = run.outputInterval;
  settings.solver = run.solver;
  for (const auto& state : transmissionStates()) {
    settings.blockStateNames.push_back(state.name);
  }
  ScenarioEnvironment environment(run);
  const auto start = std::chrono::steady_clock::now();
  try {
    HostedBlock block(run.module, parameters);
    m.stats = engine::simulate(block, environment, m.pressures, settings);
    m.ok = true;
  } catch (const engine::SimulationError& e) {
    m.stats = e.stats();
    m.error = e.what();
  } catch (const std::exception& e) {
    m.error = e.what();
  }
  m.wallTime = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return m;
}

// measure() in a child process, stopped after `timeout` seconds of wall time: a method that
// stalls on a scenario is reported as such instead of holding up the whole table.
Measurement measureIsolated(const Scenario& s, engine::Method method, double relTol,
                            double timeout) {
  int fds[2];
  if (pipe(fds) != 0) {
    return measure(s, method, relTol);
  }
  std::fflush(stdout);
  const pid_t child = fork();
  if (child == 0) {
    close(fds[0]);
    const Measurement m = measure(s, method, relTol);
    std::string out;
    const auto put = [&out](const void* p, std::size_t n) {
      out.append(static_cast<const char*>(p), n);
    };
    const long header[6] = {m.ok ? 1L : 0L, m.stats.steps, m.stats.rhsEvals,
                            m.stats.zeroCrossings, m.stats.resets,
                            static_cast<long>(m.pressures.lineA.size())};
    put(header, sizeof header);
    const double times[2] = {m.wallTime, m.stats.endTime};
    put(times, sizeof times);
    put(m.pressures.lineA.data(), m.pressures.lineA.size() * sizeof(double));
    put(m.pressures.lineB.data(), m.pressures.lineB.size() * sizeof(double));
    out += m.error;
    for (std::size_t done = 0; done < out.size();) {
      const ssize_t n = write(fds[1], out.data() + done, out.size() - done);
      if (n <= 0) {
        break;
      }
      done += static_cast<std::size_t>(n);
    }
    _exit(0);
  }
  close(fds[1]);
  std::string in;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout);
  bool timedOut = false;
  while (true) {
    const double left =
        std::chrono::duration<double>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0.0) {
      timedOut = true;
      break;
    }
    pollfd p{fds[0], POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left * 1000.0) + 1) <= 0) {
      continue;
    }
    char buffer[65536];
    const ssize_t n = read(fds[0], buffer, sizeof buffer);
    if (n <= 0) {
      break;
    }
    in.append(buffer, static_cast<std::size_t>(n));
  }
  close(fds[0]);
  if (timedOut) {
    kill(child, SIGKILL);
  }
  waitpid(child, nullptr, 0);

  Measurement m;
  long header[6];
  double times[2];
  if (timedOut || in.size() < sizeof header + sizeof times) {
    m.error = timedOut ? "stopped after " + std::to_string(static_cast<int>(timeout)) + " s"
                       : "the run crashed";
    m.wallTime = timeout;
    return m;
  }
  std::memcpy(header, in.data(), sizeof header);
  std::memcpy(times, in.data() + sizeof header, sizeof times);
  m.ok = header[0] == 1;
  m.stats.steps = header[1];
  m.stats.rhsEvals = header[2];
  m.stats.zeroCrossings = header[3];
  m.stats.resets = header[4];
  const auto rows = static_cast<std::size_t>(header[5]);
  m.wallTime = times[0];
  m.stats.endTime = times[1];
  const char* data = in.data() + sizeof header + sizeof times;
  m.pressures.lineA.resize(rows);
  m.pressures.lineB.resize(rows);
  std::memcpy(m.pressures.lineA.data(), data, rows * sizeof(double));
  std::memcpy(m.pressures.lineB.data(), data + rows * sizeof(double), rows * sizeof(double));
  m.error = in.substr(sizeof header + sizeof times + 2 * rows * sizeof(double));
  return m;
}

struct Deviation {
  double rms = 0.0;  // bar, over both lines
  double max = 0.0;  // bar
  double relativeRms = 0.0;  // rms / rms of the reference pressures
};

Deviation deviation(const PressureRecorder& run, const PressureRecorder& reference) {
  Deviation d;
  const std::size_t n = std::min(run.lineA.size(), reference.lineA.size());
  double sumSq = 0.0;
  double refSq = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    for (const auto& [p, r] : {std::pair{run.lineA[i], reference.lineA[i]},
                               std::pair{run.lineB[i], reference.lineB[i]}}) {
      sumSq += (p - r) * (p - r);
      refSq += r * r;
      d.max = std::max(d.max, std::fabs(p - r));
    }
  }
  d.rms = std::sqrt(sumSq / static_cast<double>(2 * n));
  d.relativeRms = refSq > 0.0 ? std::sqrt(sumSq / refSq) : 0.0;
  return d;
}

void printRow(const char* scenario, engine::Method method, double relTol, const Measurement& m,
              const Measurement& reference) {
  const std::string name(engine::methodName(method));
  if (!m.ok && m.stats.endTime == 0.0) {
    std::printf("| %s | %s | %.0e | failed: %s | | | | | | | |\n", scenario, name.c_str(), relTol,
                m.error.c_str());
    std::fflush(stdout);
    return;
  }
  char errors[96] = "n/a | n/a | n/a";
  if (reference.ok) {
    const Deviation d = deviation(m.pressures, reference.pressures);
    std::snprintf(errors, sizeof errors, "%.3g | %.3g | %.3f %%", d.rms, d.max,
                  100.0 * d.relativeRms);
  }
  char failure[200] = "";
  if (!m.ok) {
    std::snprintf(failure, sizeof failure, " (failed at %.3f s: %.80s)", m.stats.endTime,
                  m.error.c_str());
  }
  std::printf("| %s | %s | %.0e | %.3f | %.0f | %ld | %ld | %ld | %ld | %s%s |\n", scenario,
              name.c_str(), relTol, m.wallTime, m.stats.endTime / m.wallTime, m.stats.steps,
              m.stats.rhsEvals, m.stats.zeroCrossings, m.stats.resets, errors, failure);
  std::fflush(stdout);
}

struct Options {
  std::filesystem::path dir = TRAVON_SCENARIOS_DIR;
  int repeat = 3;
  double timeout = 120.0;
  std::string only;
  std::vector<engine::Method> methods{engine::allMethods.begin(), engine::allMethods.end()};
  std::optional<std::pair<engine::Method, double>> reference;
  std::vector<engine::Method> sideBySide;
  std::vector<double> sideBySideTolerances{1e-3, 1e-5};
};

std::vector<engine::Method> parseMethodList(const std::string& list) {
  std::vector<engine::Method> methods;
  for (std::size_t at = 0; at <= list.size();) {
    const std::size_t comma = std::min(list.find(',', at), list.size());
    methods.push_back(engine::parseMethod(list.substr(at, comma - at)));
    at = comma + 1;
  }
  return methods;
}

Options parseOptions(int argc, char** argv) {
  Options o;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string value = argv[i + 1];
    if (std::strcmp(argv[i], "--scenarios") == 0) {
      o.dir = value;
    } else if (std::strcmp(argv[i], "--repeat") == 0) {
      o.repeat = std::max(1, std::stoi(value));
    } else if (std::strcmp(argv[i], "--timeout") == 0) {
      o.timeout = std::max(1.0, std::stod(value));
    } else if (std::strcmp(argv[i], "--only") == 0) {
      o.only = value;
    } else if (std::strcmp(argv[i], "--methods") == 0) {
      o.methods = parseMethodList(value);
    } else if (std::strcmp(argv[i], "--side-by-side") == 0) {
      o.sideBySide = parseMethodList(value);
      if (o.sideBySide.size() != 2) throw std::invalid_argument("--side-by-side wants two methods");
    } else if (std::strcmp(argv[i], "--rel-tol") == 0) {
      o.sideBySideTolerances.clear();
      for (std::size_t at = 0; at <= value.size();) {
        const std::size_t comma = std::min(value.find(',', at), value.size());
        const double relTol = std::stod(value.substr(at, comma - at));
        if (!(relTol > 0.0)) throw std::invalid_argument("--rel-tol wants positive tolerances");
        o.sideBySideTolerances.push_back(relTol);
        at = comma + 1;
      }
    } else if (std::strcmp(argv[i], "--reference") == 0) {
      const std::size_t at = value.find('@');
      if (at == std::string::npos) throw std::invalid_argument("--reference wants METHOD@REL_TOL");
      o.reference.emplace(engine::parseMethod(value.substr(0, at)), std::stod(value.substr(at + 1)));
    } else {
      throw std::invalid_argument(std::string("unknown option ") + argv[i]);
    }
  }
  return o;
}

// Two runs confirm each other when their line pressures agree within this RMS fraction: a tenth of
// the accuracy the methods are held to (0.5 %).
constexpr double kConfirmation = 5e-4;

struct Run {
  engine::Method method;
  double relTol;
  Measurement m;
};

struct Reference {
  std::optional<Run> run;
  std::optional<Run> confirmation;  // the other run of the pair
};

// The reference two independent methods confirm (see the top of this file); without a pair that
// agrees, the closest pair, said so on stderr.
Reference confirmedReference(const char* name, const Scenario& s, double timeout) {
  const engine::Method methods[2] = {engine::Method::DormandPrince, engine::Method::Esdirk};
  std::vector<Run> runs[2];
  for (int k = 0; k < 2; ++k) {
    for (double relTol : {1e-9, 1e-8, 1e-7, 1e-6}) {
      Run r{methods[k], relTol, measureIsolated(s, methods[k], relTol, timeout)};
      if (!r.m.ok) {
        std::fprintf(stderr, "%s: %s at %.0e: %s\n", name,
                     std::string(engine::methodName(r.method)).c_str(), relTol, r.m.error.c_str());
        continue;
      }
      runs[k].push_back(std::move(r));
    }
  }
  const Run* best[2] = {nullptr, nullptr};
  double bestDistance = 0.0;
  bool bestAgrees = false;
  for (const Run& a : runs[0]) {
    for (const Run& b : runs[1]) {
      const double distance = deviation(b.m.pressures, a.m.pressures).relativeRms;
      const bool agrees = distance <= kConfirmation;
      std::fprintf(stderr, "%s: dormand-prince at %.0e against esdirk at %.0e: %.4f %% RMS\n",
                   name, a.relTol, b.relTol, 100.0 * distance);
      // Agreement first, then the looser tolerance of the two, the tighter one, the distance.
      const auto key = [](bool agree, const Run& x, const Run& y, double d) {
        return std::tuple{!agree, std::max(x.relTol, y.relTol), std::min(x.relTol, y.relTol), d};
      };
      if (best[0] == nullptr ||
          key(agrees, a, b, distance) < key(bestAgrees, *best[0], *best[1], bestDistance)) {
        best[0] = &a;
        best[1] = &b;
        bestDistance = distance;
        bestAgrees = agrees;
      }
    }
  }
  Reference ref;
  if (best[0] == nullptr) {
    std::fprintf(stderr, "%s: no pair of runs completed; errors are left out\n", name);
    return ref;
  }
  const int first = best[1]->relTol < best[0]->relTol ? 1 : 0;
  ref.run = *best[first];
  ref.confirmation = *best[1 - first];
  std::fprintf(stderr, "%s: reference %s at %.0e, %s by %s at %.0e (%.4f %% RMS)\n", name,
               std::string(engine::methodName(ref.run->method)).c_str(), ref.run->relTol,
               bestAgrees ? "confirmed" : "NOT confirmed (no pair agrees)",
               std::string(engine::methodName(ref.confirmation->method)).c_str(),
               ref.confirmation->relTol, 100.0 * bestDistance);
  return ref;
}

// Two methods in turn, `repeat` times each: the best time of each and the median of the ratios of
// the pairs.
void sideBySide(const char* name, const Scenario& s, const std::vector<engine::Method>& methods,
                const std::vector<double>& tolerances, int repeat) {
  for (double relTol : tolerances) {
    std::vector<double> best(2, 1e300);
    std::vector<double> ratios;
    std::vector<Measurement> last(2);
    for (int k = 0; k < repeat; ++k) {
      for (int i = 0; i < 2; ++i) {
        last[i] = measure(s, methods[i], relTol);
        best[i] = std::min(best[i], last[i].wallTime);
      }
      ratios.push_back(last[1].wallTime / last[0].wallTime);
    }
    std::sort(ratios.begin(), ratios.end());
    const std::string a(engine::methodName(methods[0])), b(engine::methodName(methods[1]));
    for (int i = 0; i < 2; ++i) {
      std::printf("| %s | %s | %.0e | %.3f | %.0f | %ld | %ld |%s%s\n", name,
                  std::string(engine::methodName(methods[i])).c_str(), relTol, best[i],
                  last[i].stats.endTime / best[i], last[i].stats.steps, last[i].stats.rhsEvals,
                  last[i].ok ? "" : " failed: ", last[i].error.c_str());
    }
    std::printf("%s at %.0e: %s takes %.3f times as long as %s (median of %d pairs; best times "
                "%.3f)\n",
                name, relTol, b.c_str(), ratios[ratios.size() / 2], a.c_str(), repeat,
                best[1] / best[0]);
    std::fflush(stdout);
  }
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  try {
    options = parseOptions(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "scenario_bench: %s\n", e.what());
    return 2;
  }
  const auto& [dir, repeat, timeout, only, methods, referenceRun, pair, pairTolerances] = options;
  setWarningSink([](const std::string&) {});

  const std::vector<std::pair<const char*, Scenario>> scenarios = {
      {"default", defaultScenario()}, {"test_bench", loadScenario(dir / "test_bench.toml")}};
  if (!pair.empty()) {
    std::printf("| scenario | method | rel_tol | best wall (s) | x real time | steps | rhs evals |\n");
    std::printf("|---|---|---|---|---|---|---|\n");
    for (const auto& [name, s] : scenarios)
      if (only.empty() || only == name) sideBySide(name, s, pair, pairTolerances, repeat);
    return 0;
  }
  std::printf("| scenario | method | rel_tol | wall (s) | x real time | steps | rhs evals | "
              "zero crossings | resets | RMS error (bar) | max error (bar) | RMS error / RMS |\n");
  std::printf("|---|---|---|---|---|---|---|---|---|---|---|---|\n");
  for (const auto& [name, s] : scenarios) {
    if (!only.empty() && only != name) {
      continue;
    }
    Reference ref;
    if (referenceRun) {
      const auto [method, relTol] = *referenceRun;
      ref.run = Run{method, relTol, measureIsolated(s, method, relTol, 2.0 * timeout)};
      if (!ref.run->m.ok) {
        std::fprintf(stderr, "%s: the reference run failed: %s\n", name, ref.run->m.error.c_str());
        ref.run.reset();
      }
    } else {
      ref = confirmedReference(name, s, 2.0 * timeout);
    }
    const Measurement none;
    const Measurement& reference = ref.run ? ref.run->m : none;
    if (ref.run) printRow(name, ref.run->method, ref.run->relTol, reference, reference);
    if (ref.confirmation)
      printRow(name, ref.confirmation->method, ref.confirmation->relTol, ref.confirmation->m,
               reference);
    for (engine::Method method : methods) {
      for (double relTol : {1e-3, 1e-5}) {
        Measurement best = measureIsolated(s, method, relTol, timeout);
        for (int k = 1; k < repeat && best.ok; ++k) {
          Measurement again = measureIsolated(s, method, relTol, timeout);
          if (again.wallTime < best.wallTime) {
            best = std::move(again);
          }
        }
        printRow(name, method, relTol, best, reference);
      }
    }
  }
  return 0;
}
