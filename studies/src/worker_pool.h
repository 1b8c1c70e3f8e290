// The case workers of a sweep: each is a process of `travon sweep-worker` that runs the cases it
// is handed one after another (one run at a time per process), in a process group of its own (a
// Ctrl-C at the terminal reaches only the sweep, which then stops them), each case's output in
// its log file, and dies with the sweep should the sweep die. A worker whose case outlives its
// time limit is killed; a worker that dies costs only its case, and the next case runs in a
// fresh one. Workers are started with posix_spawn, never by copying the sweep's process.
#pragma once

#include <poll.h>
#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <optional>
#include <vector>

namespace travon::studies {

// Seconds of a clock that never goes back.
double monotonicSeconds();

// A case that has ended: its worker said it finished, or the worker died on it.
struct EndedCase {
  std::size_t id = 0;
  bool workerDied = false;  // the process ended before it said the case was done
  int status = 0;           // as waitpid gives it, when workerDied
  double wallTime = 0.0;    // s from its start to its end
  double limit = 0.0;       // s it was given
  bool timedOut = false;    // its worker was killed for outliving the limit
};

class WorkerPool {
 public:
  explicit WorkerPool(std::filesystem::path executable) : executable_(std::move(executable)) {}
  ~WorkerPool();  // kills the workers on a case, ends the idle ones and waits for them all
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Hands case `id` (its folder, its log file) to an idle worker, starting one when none is idle,
  // to be killed after `limit` seconds. Throws std::runtime_error when no worker can be started.
  void start(std::size_t id, const std::filesystem::path& caseDir,
             const std::filesystem::path& log, double limit);

  // Cases being run.
  std::size_t running() const;
  // Seconds until the nearest limit, at most `most`.
  double untilNextLimit(double most) const;
  // Kills every worker's process group.
  void killAll();
  // Kills the workers whose case is past its limit.
  void enforceLimits();
  // What to wait on besides the sweep's signals: the workers' channels.
  void addPollFds(std::vector<pollfd>& fds) const;
  // The cases that have ended since the last call; workers that died are taken out of the pool.
  std::vector<EndedCase> reap();

 private:
  struct Case {
    std::size_t id;
    double started;
    double limit;
  };
  struct Worker {
    pid_t pid = -1;
    int channel = -1;  // socket: case folders to the worker, one byte back per case done
    std::optional<Case> busy;
    bool timedOut = false;
    bool dead = false;  // its channel failed: to be killed and reaped
  };

  Worker spawn() const;
  static bool send(const Worker& w, const std::filesystem::path& caseDir,
                   const std::filesystem::path& log);

  std::filesystem::path executable_;
  std::vector<Worker> workers_;
};

}  // namespace travon::studies
