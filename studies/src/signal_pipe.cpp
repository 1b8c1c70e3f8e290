// The signal pipe of a sweep.
#include "signal_pipe.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <stdexcept>
#include <string>

namespace travon::studies {
namespace {

int wakePipe[2] = {-1, -1};
volatile std::sig_atomic_t stopSignalSeen = 0;
struct sigaction oldChild {}, oldInt {}, oldTerm {};

void onSignal(int signal) {
  if ((signal == SIGINT || signal == SIGTERM) && stopSignalSeen == 0) stopSignalSeen = signal;
  const int saved = errno;
  const char byte = 0;
  [[maybe_unused]] const auto written = write(wakePipe[1], &byte, 1);
  errno = saved;
}

}  // namespace

SignalPipe::SignalPipe() {
  if (pipe2(wakePipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    throw std::runtime_error(std::string("cannot create a pipe: ") + std::strerror(errno));
  }
  stopSignalSeen = 0;
  struct sigaction action {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGCHLD, &action, &oldChild);
  sigaction(SIGINT, &action, &oldInt);
  sigaction(SIGTERM, &action, &oldTerm);
}

SignalPipe::~SignalPipe() {
  sigaction(SIGCHLD, &oldChild, nullptr);
  sigaction(SIGINT, &oldInt, nullptr);
  sigaction(SIGTERM, &oldTerm, nullptr);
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

int SignalPipe::stopSignal() const { return stopSignalSeen; }

}  // namespace travon::studies
