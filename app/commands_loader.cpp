// Loading libtravon_commands.so.
#include <dlfcn.h>

#include <mutex>
#include <stdexcept>
#include <string>

#include "commands_library.h"

namespace travon::app {

const CommandsLibrary& commandsLibraryIn(const std::filesystem::path& folder) {
  static std::mutex mutex;
  static const CommandsLibrary* library = nullptr;
  std::lock_guard lock(mutex);
  if (library != nullptr) return *library;
  const std::filesystem::path file = folder / "libtravon_commands.so";
  void* handle = dlopen(file.c_str(), RTLD_LAZY | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* reason = dlerror();
    throw std::runtime_error("cannot load " + file.string() + ": " +
                             (reason != nullptr ? reason : "unknown reason"));
  }
  using Entry = const CommandsLibrary* (*)();
  const auto entry = reinterpret_cast<Entry>(dlsym(handle, "travon_commands_library"));
  if (entry == nullptr) throw std::runtime_error(file.string() + " has no travon_commands_library");
  library = entry();
  return *library;
}

const CommandsLibrary& commandsLibrary() { return commandsLibraryIn(libraryFolder()); }

}  // namespace travon::app
