// The case processes of a sweep: each runs `travon sweep-case DIR` in a process group of its own
// (a Ctrl-C at the terminal reaches only the sweep, which then stops them), with its output in a
// log file, and dies with the sweep should the sweep die. One that outlives its time limit is
// killed.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <vector>

namespace travon::studies {

// Seconds of a clock that never goes back.
double monotonicSeconds();

// A case process that has ended.
struct EndedWorker {
  std::size_t id = 0;
  int status = 0;        // as waitpid gives it
  double wallTime = 0.0;  // s from its start to its end
  double limit = 0.0;    // s it was given
  bool timedOut = false;  // killed for outliving its limit
};

class WorkerPool {
 public:
  explicit WorkerPool(std::filesystem::path executable) : executable_(std::move(executable)) {}
  ~WorkerPool();  // kills the workers still running
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Starts the process of case `id` on its folder, standard output and error into `log`, to be
  // killed after `limit` seconds. Throws std::runtime_error when no process can be started.
  void start(std::size_t id, const std::filesystem::path& caseDir,
             const std::filesystem::path& log, double limit);

  std::size_t running() const { return workers_.size(); }
  // Seconds until the nearest limit, at most `most`.
  double untilNextLimit(double most) const;
  // Kills every running worker's process group.
  void killAll();
  // Kills the workers past their limit.
  void enforceLimits();
  // The workers that have ended, taken out of the pool.
  std::vector<EndedWorker> reap();

 private:
  struct Worker {
    std::size_t id;
    pid_t pid;
    double started;
    double limit;
    bool timedOut = false;
  };

  std::filesystem::path executable_;
  std::vector<Worker> workers_;
};

}  // namespace travon::studies
