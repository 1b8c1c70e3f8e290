// The signal pipe of a sweep.
#include "signal_pipe.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>

#include "travon/stop_signals.h"

namespace travon::studies {
namespace {

int wakePipe[2] = {-1, -1};
struct sigaction oldChild {};
// SIGINT and SIGTERM, as every command that stops on them takes them; they wake the loop too.
std::optional<scenario::StopSignals> stopSignals;

void onChild(int) {
  const int saved = errno;
  const char byte = 0;
  [[maybe_unused]] const auto written = write(wakePipe[1], &byte, 1);
  errno = saved;
}

}  // namespace

SignalPipe::SignalPipe(bool takeStopSignals) {
  if (pipe2(wakePipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    throw std::runtime_error(std::string("cannot create a pipe: ") + std::strerror(errno));
  }
  struct sigaction action {};
  action.sa_handler = onChild;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGCHLD, &action, &oldChild);
  if (takeStopSignals) stopSignals.emplace(wakePipe[1]);
}

SignalPipe::~SignalPipe() {
  stopSignals.reset();
  sigaction(SIGCHLD, &oldChild, nullptr);
  close(wakePipe[0]);
  close(wakePipe[1]);
  wakePipe[0] = wakePipe[1] = -1;
}

int SignalPipe::fd() const { return wakePipe[0]; }

void SignalPipe::drain() const {
  char bytes[64];
  while (read(wakePipe[0], bytes, sizeof bytes) > 0) {
  }
}

int SignalPipe::stopSignal() const { return stopSignals ? stopSignals->requested().load() : 0; }

}  // namespace travon::studies
