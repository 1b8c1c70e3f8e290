// Case workers started, handed cases, watched, killed and reaped.
#include "worker_pool.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>

extern char** environ;

namespace travon::studies {
namespace {

// The worker's end of its channel.
constexpr int workerChannelFd = 3;

std::runtime_error startError(const char* what, int error) {
  return std::runtime_error(std::string("cannot start a case worker: ") + what + ": " + std::strerror(error));
}

}  // namespace

double monotonicSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

WorkerPool::~WorkerPool() {
  for (const Worker& w : workers_) {
    if (!w.cases.empty() || w.dead) kill(-w.pid, SIGKILL);
    close(w.channel);  // an idle worker reads the end of its channel and ends
  }
  for (const Worker& w : workers_) {
    int status = 0;
    while (waitpid(w.pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
}

WorkerPool::Worker WorkerPool::spawn() const {
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) throw startError("socketpair", errno);
  posix_spawn_file_actions_t files;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&files);
  posix_spawnattr_init(&attributes);
  // Standard input and output on /dev/null until a case names its log; the channel as fd 3
  // (a dup2 leaves it open across the exec, every other descriptor of the sweep is close-on-exec).
  posix_spawn_file_actions_addopen(&files, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&files, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&files, STDOUT_FILENO, STDERR_FILENO);
  posix_spawn_file_actions_adddup2(&files, pair[1], workerChannelFd);
  // A process group of its own; no signal blocked, the stop signals at their defaults.
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  for (int s : {SIGINT, SIGTERM, SIGQUIT, SIGHUP, SIGPIPE, SIGCHLD, SIGUSR1, SIGUSR2}) sigaddset(&defaults, s);
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  const std::string exe = executable_.string();
  const std::string parent = std::to_string(getpid());
  const char* argv[] = {exe.c_str(), parent.c_str(), nullptr};
  pid_t pid = -1;
  const int error = posix_spawn(&pid, exe.c_str(), &files, &attributes, const_cast<char* const*>(argv), environ);
  posix_spawn_file_actions_destroy(&files);
  posix_spawnattr_destroy(&attributes);
  close(pair[1]);
  if (error != 0) {
    close(pair[0]);
    throw startError(exe.c_str(), error);
  }
  Worker w;
  w.pid = pid;
  w.channel = pair[0];
  return w;
}

bool WorkerPool::send(const Worker& w, const std::filesystem::path& caseDir,
                      const std::filesystem::path& log) {
  std::string message = caseDir.string();
  message += '\0';
  message += log.string();
  message += '\0';
  std::size_t sent = 0;
  while (sent < message.size()) {
    const ssize_t n = ::send(w.channel, message.data() + sent, message.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

bool WorkerPool::canTake() const {
  if (workers_.size() < size_) return true;
  return std::any_of(workers_.begin(), workers_.end(),
                     [](const Worker& w) { return !w.dead && w.cases.size() < 2; });
}

void WorkerPool::start(std::size_t id, const std::filesystem::path& caseDir,
                       const std::filesystem::path& log, double limit) {
  // An idle worker first, then a new one, then one to hold the case beside its own. A worker
  // whose channel fails has died: it is reaped, and another takes the case.
  for (std::size_t held : {0u, 1u}) {
    if (held == 1 && workers_.size() < size_) break;
    for (Worker& w : workers_) {
      if (w.dead || w.cases.size() != held) continue;
      if (send(w, caseDir, log)) {
        w.cases.push_back({id, held == 0 ? monotonicSeconds() : NAN, limit});
        return;
      }
      w.dead = true;
      kill(-w.pid, SIGKILL);
    }
  }
  Worker w = spawn();
  if (!send(w, caseDir, log)) {
    kill(-w.pid, SIGKILL);
    w.dead = true;
    workers_.push_back(w);
    throw std::runtime_error("cannot start a case worker: " + executable_.string() + " ended at once");
  }
  w.cases.push_back({id, monotonicSeconds(), limit});
  workers_.push_back(w);
}

std::size_t WorkerPool::running() const {
  std::size_t n = 0;
  for (const Worker& w : workers_) n += w.cases.size();
  return n;
}

double WorkerPool::untilNextLimit(double most) const {
  const double now = monotonicSeconds();
  for (const Worker& w : workers_) {
    if (!w.cases.empty()) {
      const Case& c = w.cases.front();
      most = std::min(most, std::max(0.0, c.started + c.limit - now));
    }
  }
  return most;
}

void WorkerPool::killAll() {
  for (const Worker& w : workers_) kill(-w.pid, SIGKILL);
}

void WorkerPool::enforceLimits() {
  const double now = monotonicSeconds();
  for (Worker& w : workers_) {
    if (!w.cases.empty() && !w.timedOut && now - w.cases.front().started > w.cases.front().limit) {
      w.timedOut = true;
      kill(-w.pid, SIGKILL);
    }
  }
}

void WorkerPool::addPollFds(std::vector<pollfd>& fds) const {
  for (const Worker& w : workers_) fds.push_back({w.channel, POLLIN, 0});
}

std::vector<EndedCase> WorkerPool::reap() {
  std::vector<EndedCase> ended;
  const auto end = [&](const Case& c, bool died, int status, bool timedOut) {
    ended.push_back({c.id, false, died, status, monotonicSeconds() - c.started, c.limit, timedOut});
  };
  for (auto it = workers_.begin(); it != workers_.end();) {
    Worker& w = *it;
    // What the worker said: a byte per case done, in the order it was handed them; the case it
    // held is taken up at once.
    const auto hear = [&] {
      char bytes[16];
      ssize_t n;
      while ((n = recv(w.channel, bytes, sizeof bytes, MSG_DONTWAIT)) < 0 && errno == EINTR) {
      }
      for (ssize_t k = 0; k < n && !w.cases.empty() && !w.timedOut; ++k) {
        end(w.cases.front(), false, 0, false);
        w.cases.pop_front();
        if (!w.cases.empty()) w.cases.front().started = monotonicSeconds();
      }
    };
    hear();
    int status = 0;
    if (waitpid(w.pid, &status, WNOHANG) != w.pid) {
      ++it;
      continue;
    }
    hear();  // what it said between the first look and its end: the case it died on is the next
    if (!w.cases.empty()) {
      end(w.cases.front(), true, status, w.timedOut);
      w.cases.pop_front();
    }
    for (const Case& c : w.cases) ended.push_back({c.id, true, 0, 0, 0.0, c.limit, false});
    close(w.channel);
    it = workers_.erase(it);
  }
  return ended;
}

}  // namespace travon::studies
