// Case processes started, watched, killed and reaped.
#include "worker_pool.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>

namespace travon::studies {

double monotonicSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

WorkerPool::~WorkerPool() {
  killAll();
  for (const Worker& w : workers_) {
    int status = 0;
    waitpid(w.pid, &status, 0);
  }
}

void WorkerPool::start(std::size_t id, const std::filesystem::path& caseDir,
                       const std::filesystem::path& log, double limit) {
  const std::string exe = executable_.string();
  const std::string dirText = caseDir.string();
  const std::string logText = log.string();
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error(std::string("cannot start a case: ") + std::strerror(errno));
  if (pid == 0) {
    setpgid(0, 0);
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(127);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    const int in = open("/dev/null", O_RDONLY);
    const int out = open(logText.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, 0644);
    if (in >= 0) dup2(in, STDIN_FILENO);
    if (out >= 0) dup2(out, STDOUT_FILENO), dup2(out, STDERR_FILENO);
    const char* argv[] = {exe.c_str(), "sweep-case", dirText.c_str(), nullptr};
    execv(exe.c_str(), const_cast<char* const*>(argv));
    std::fprintf(stderr, "cannot run %s: %s\n", exe.c_str(), std::strerror(errno));
    _exit(127);
  }
  setpgid(pid, pid);
  workers_.push_back({id, pid, monotonicSeconds(), limit});
}

double WorkerPool::untilNextLimit(double most) const {
  const double now = monotonicSeconds();
  for (const Worker& w : workers_) most = std::min(most, std::max(0.0, w.started + w.limit - now));
  return most;
}

void WorkerPool::killAll() {
  for (const Worker& w : workers_) kill(-w.pid, SIGKILL);
}

void WorkerPool::enforceLimits() {
  const double now = monotonicSeconds();
  for (Worker& w : workers_) {
    if (!w.timedOut && now - w.started > w.limit) {
      w.timedOut = true;
      kill(-w.pid, SIGKILL);
    }
  }
}

std::vector<EndedWorker> WorkerPool::reap() {
  std::vector<EndedWorker> ended;
  for (auto it = workers_.begin(); it != workers_.end();) {
    int status = 0;
    if (waitpid(it->pid, &status, WNOHANG) != it->pid) {
      ++it;
      continue;
    }
    ended.push_back({it->id, status, monotonicSeconds() - it->started, it->limit, it->timedOut});
    it = workers_.erase(it);
  }
  return ended;
}

}  // namespace travon::studies
