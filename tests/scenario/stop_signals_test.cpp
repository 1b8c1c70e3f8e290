// SIGINT and SIGTERM as a request to stop, in a child process of its own: a burst is one request,
// a later signal ends the process at once, an ignored signal stays ignored.
#include "travon/stop_signals.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <thread>

namespace travon::scenario {
namespace {

// Runs `body` in a child process; returns its wait status.
template <typename Body>
int inChild(Body body) {
  const pid_t pid = fork();
  if (pid == 0) {
    body();
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

// Exit codes of the child for what it found.
constexpr int noRequest = 10, wrongRequest = 11, noWake = 12, stillAlive = 13;

TEST(StopSignals, ABurstIsOneRequestAndALaterSignalEndsTheProcess) {
  struct Case {
    const char* what;
    int first, second;
    double pauseSeconds;  // between the first signal and the second
    bool ended;           // by the second signal
  };
  const Case cases[] = {
      {"a burst of two SIGINTs", SIGINT, SIGINT, 0.0, false},
      {"SIGTERM, then SIGINT within the burst", SIGTERM, SIGINT, 0.3, false},
      {"a second SIGINT after the burst", SIGINT, SIGINT, 1.2, true},
      {"SIGINT, then SIGTERM after the burst", SIGINT, SIGTERM, 1.2, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int status = inChild([&] {
      int wake[2];
      if (pipe2(wake, O_NONBLOCK) != 0) _exit(1);
      const StopSignals stop(wake[1]);
      std::raise(c.first);  // delivered before raise returns
      if (stop.requested() != c.first) _exit(stop.requested() == 0 ? noRequest : wrongRequest);
      char byte;
      if (read(wake[0], &byte, 1) != 1) _exit(noWake);
      std::this_thread::sleep_for(std::chrono::duration<double>(c.pauseSeconds));
      std::raise(c.second);
      if (stop.requested() != c.first) _exit(wrongRequest);
      _exit(stillAlive);
    });
    if (c.ended) {
      ASSERT_TRUE(WIFSIGNALED(status)) << "exit code " << WEXITSTATUS(status);
      EXPECT_EQ(WTERMSIG(status), c.second);
    } else {
      ASSERT_TRUE(WIFEXITED(status)) << "signal " << WTERMSIG(status);
      EXPECT_EQ(WEXITSTATUS(status), stillAlive);
    }
  }
}

TEST(StopSignals, AnIgnoredSignalStaysIgnoredAndTheHandlersAreRestored) {
  const int status = inChild([] {
    std::signal(SIGINT, SIG_IGN);
    {
      const StopSignals stop;
      std::raise(SIGINT);
      if (stop.requested() != 0) _exit(wrongRequest);
      std::raise(SIGTERM);
      if (stop.requested() != SIGTERM) _exit(noRequest);
    }
    struct sigaction now {};
    sigaction(SIGINT, nullptr, &now);
    if (now.sa_handler != SIG_IGN) _exit(wrongRequest);
    std::raise(SIGTERM);  // the default action again
    _exit(stillAlive);
  });
  ASSERT_TRUE(WIFSIGNALED(status)) << "exit code " << WEXITSTATUS(status);
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
}

}  // namespace
}  // namespace travon::scenario
