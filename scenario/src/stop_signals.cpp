// The handlers of SIGINT and SIGTERM: only what is safe in a signal handler (atomics,
// clock_gettime, write, signal, raise).
#include "travon/stop_signals.h"

#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <stdexcept>

namespace travon::scenario {
namespace {

std::atomic<int> requestedSignal{0};
// When the first signal came (ns of CLOCK_MONOTONIC, never 0), or 0 before it. The first handler
// to claim it decides which signals belong to the burst, also when two threads take signals at
// once.
std::atomic<long long> firstAt{0};
std::atomic<int> wake{-1};
std::atomic<bool> installed{false};

static_assert(std::atomic<long long>::is_always_lock_free && std::atomic<int>::is_always_lock_free,
              "the signal handler needs lock-free atomics");

long long monotonicNanoseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec + 1;
}

extern "C" void onStopSignal(int signal) {
  const int saved = errno;
  const long long now = monotonicNanoseconds();
  long long first = 0;
  if (firstAt.compare_exchange_strong(first, now)) {
    requestedSignal = signal;
  } else if (now - first >= static_cast<long long>(StopSignals::burstSeconds * 1e9)) {
    // A second request: the default action, once this handler returns (the signal is blocked
    // until then).
    std::signal(signal, SIG_DFL);
    std::raise(signal);
  }
  if (const int fd = wake.load(); fd >= 0) {
    const char byte = 0;
    [[maybe_unused]] const auto written = ::write(fd, &byte, 1);
  }
  errno = saved;
}

}  // namespace

StopSignals::StopSignals(int wakeFd) {
  if (installed.exchange(true)) throw std::logic_error("StopSignals: one instance at a time");
  requestedSignal = 0;
  firstAt = 0;
  wake = wakeFd;
  struct sigaction action = {};
  action.sa_handler = onStopSignal;
  sigemptyset(&action.sa_mask);
  for (const int s : signals_) sigaddset(&action.sa_mask, s);
  action.sa_flags = SA_RESTART;
  for (std::size_t i = 0; i < std::size(signals_); ++i) {
    sigaction(signals_[i], nullptr, &previous_[i]);
    if (previous_[i].sa_handler != SIG_IGN) sigaction(signals_[i], &action, nullptr);
  }
}

StopSignals::~StopSignals() {
  for (std::size_t i = 0; i < std::size(signals_); ++i) sigaction(signals_[i], &previous_[i], nullptr);
  wake = -1;
  installed = false;
}

const std::atomic<int>& StopSignals::requested() const { return requestedSignal; }

}  // namespace travon::scenario
