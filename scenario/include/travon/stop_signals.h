// SIGINT and SIGTERM as a request to stop a run or a sweep, shared by every command that stops
// on them.
#pragma once

#include <signal.h>

#include <atomic>
#include <iterator>

namespace travon::scenario {

// For as long as it lives, SIGINT and SIGTERM ask the process to stop: the first signal is kept in
// requested() (what RunOptions::interruption takes), and the command winds down with its report.
// Signals within burstSeconds of the first are the same request: `timeout`, a shell and a terminal
// deliver one stop twice (to the process and to its group) within microseconds. A signal after
// that, a person pressing Ctrl-C again, ends the process at once, as if none were caught. A signal
// the process was started to ignore (a job started with `&` from a script ignores SIGINT) stays
// ignored. At each signal a byte is written to `wakeFd` when it is not -1, so that a loop
// waiting in poll() wakes up. One instance at a time: a second one throws std::logic_error.
class StopSignals {
 public:
  static constexpr double burstSeconds = 1.0;

  explicit StopSignals(int wakeFd = -1);
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  // The first signal that asked to stop; 0 while none has.
  const std::atomic<int>& requested() const;

 private:
  static constexpr int signals_[] = {SIGINT, SIGTERM};
  struct sigaction previous_[std::size(signals_)] = {};
};

}  // namespace travon::scenario
