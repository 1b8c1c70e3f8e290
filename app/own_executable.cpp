// The path of the running executable and of the programs and libraries beside it.
#include <limits.h>
#include <unistd.h>

#include <stdexcept>
#include <string>

#include "commands.h"

namespace travon::app {

std::filesystem::path ownExecutable() {
  char path[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) throw std::runtime_error("cannot find the travon executable (/proc/self/exe)");
  return std::string(path, static_cast<std::size_t>(n));
}

std::filesystem::path libraryFolder() {
  return ownExecutable().parent_path().parent_path() / "lib" / "travon";
}

std::filesystem::path caseWorker() { return libraryFolder() / TRAVON_CASE_WORKER_NAME; }

}  // namespace travon::app
