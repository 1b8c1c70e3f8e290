// The case workers of a sweep: each is a process of the case worker executable that runs the cases it
// is handed one after another (one run at a time per process), in a process group of its own (a
// Ctrl-C at the terminal reaches only the sweep, which then stops them), each case's output in
// its log file, and dies with the sweep should the sweep die. A worker whose case outlives its
// time limit is killed; a worker that dies costs only its case, and the next case runs in a
// fresh one. Workers are started with posix_spawn, never by copying the sweep's process. Each
// worker holds its next case beside the one it runs, so that it never waits for the sweep between
// two cases; a case's time limit counts from when its worker takes it up.
#pragma once

#include <poll.h>
#include <sys/types.h>

#include <cstddef>
#include <deque>
#include <filesystem>
#include <optional>
#include <vector>

namespace travon::studies {

// Seconds of a clock that never goes back.
double monotonicSeconds();

// A case that has ended: its worker said it finished, or the worker died on it, or died before
// it took the case up (`notStarted`: the case is to be run again, in another worker).
struct EndedCase {
  std::size_t id = 0;
  bool notStarted = false;
  bool workerDied = false;  // the process ended before it said the case was done
  int status = 0;           // as waitpid gives it, when workerDied
  double wallTime = 0.0;    // s from its start to its end
  double limit = 0.0;       // s it was given
  bool timedOut = false;    // its worker was killed for outliving the limit
};

class WorkerPool {
 public:
  // At most `size` workers.
  WorkerPool(std::filesystem::path executable, std::size_t size)
      : executable_(std::move(executable)), size_(size) {}
  ~WorkerPool();  // kills the workers on a case, ends the idle ones and waits for them all
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Whether a worker can take a case now (one is idle, or fewer than `size` run, or one runs a
  // case with none held beside it).
  bool canTake() const;
  // Hands case `id` (its folder, its log file) to an idle worker, starting one when none is idle
  // and fewer than `size` run, else to the worker that holds none beside its case; it is to be
  // killed after `limit` seconds. Throws std::runtime_error when no worker can be started.
  void start(std::size_t id, const std::filesystem::path& caseDir,
             const std::filesystem::path& log, double limit);

  // Cases being run or held.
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
    double started;  // when its worker took it up
    double limit;
  };
  struct Worker {
    pid_t pid = -1;
    int channel = -1;  // socket: case folders to the worker, one byte back per case done
    std::deque<Case> cases;  // the one it runs first, then the one it holds
    bool timedOut = false;  // killed for its first case's limit
    bool dead = false;  // its channel failed: to be killed and reaped
  };

  Worker spawn() const;
  static bool send(const Worker& w, const std::filesystem::path& caseDir,
                   const std::filesystem::path& log);

  std::filesystem::path executable_;
  std::size_t size_;
  std::vector<Worker> workers_;
};

}  // namespace travon::studies
