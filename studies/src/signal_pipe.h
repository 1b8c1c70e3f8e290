// The signals a sweep waits for, delivered through a pipe: the loop that supervises the case
// processes waits for a child's end, a request to stop or a deadline in one poll.
#pragma once

namespace travon::studies {

// Installs handlers of SIGCHLD, SIGINT and SIGTERM for as long as it lives and puts the earlier
// ones back when it goes. SIGINT and SIGTERM are taken as scenario::StopSignals takes them (a
// burst is one request to stop, a later signal ends the process at once); with `stopSignals`
// false they are left to the handlers the process has (SIGCHLD alone is taken). One at a time in
// a process.
class SignalPipe {
 public:
  // Throws std::runtime_error when the pipe cannot be made.
  explicit SignalPipe(bool stopSignals = true);
  ~SignalPipe();
  SignalPipe(const SignalPipe&) = delete;
  SignalPipe& operator=(const SignalPipe&) = delete;

  // Readable once a signal has come; drain() empties it.
  int fd() const;
  void drain() const;
  // The signal that asked the sweep to stop (SIGINT or SIGTERM), 0 while none has (always 0
  // without stopSignals).
  int stopSignal() const;
};

}  // namespace travon::studies
