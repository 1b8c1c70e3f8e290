// The module loader: module path, name check, dlopen and the lookup of the entry.
#include <dlfcn.h>
#include <sys/stat.h>

#include <cstdlib>
#include <map>
#include <string>
#include <utility>

#include "travon/loader.h"
#include "travon/mex.h"

namespace travon {

namespace {

// The entry has C linkage (travon/mex.h), as on a real MEX runtime: its symbol is its plain name.
constexpr const char* kEntrySymbol = "mexFunction";

std::vector<std::string>& givenFolders() {
  static std::vector<std::string> folders;
  return folders;
}

std::map<std::string, LoadedModule>& loadedModules() {
  static std::map<std::string, LoadedModule> modules;
  return modules;
}

// How a module is opened. Inside a process whose MEX services come from another runtime (GNU
// Octave, when one of its MEX files loaded this library), a module would bind its service calls to
// that runtime's functions of the same names; it is then opened with its own dependencies, this
// library among them, ahead of the process's symbols.
int openFlags() {
  static const int flags = [] {
    // The program and what it loaded for everyone: where a module's unbound names would go first.
    void* program = ::dlopen(nullptr, RTLD_NOW);
    const void* first = program != nullptr ? ::dlsym(program, "mxGetPr") : nullptr;
    const bool foreign = first != nullptr && first != reinterpret_cast<const void*>(&mxGetPr);
    return RTLD_NOW | RTLD_LOCAL | (foreign ? RTLD_DEEPBIND : 0);
  }();
  return flags;
}

bool isRegularFile(const std::string& file) {
  struct stat info {};
  return ::stat(file.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// The modules' folder of this library's tree: modules/ beside the library's own file, in the build
// tree as in an install, wherever that was moved.
std::string ownModuleFolder() {
  static const std::string folder = [] {
    Dl_info self{};
    if (::dladdr(reinterpret_cast<void*>(&ownModuleFolder), &self) == 0 || self.dli_fname == nullptr) {
      return std::string("modules");
    }
    char* real = ::realpath(self.dli_fname, nullptr);
    std::string file = real != nullptr ? real : self.dli_fname;
    std::free(real);
    const auto slash = file.rfind('/');
    return (slash == std::string::npos ? std::string(".") : file.substr(0, slash)) + "/modules";
  }();
  return folder;
}

std::string listOf(const std::vector<std::string>& folders) {
  std::string text;
  for (const auto& folder : folders) {
    if (!text.empty()) text += ", ";
    text += folder;
  }
  return text.empty() ? "(no folders)" : text;
}

}  // namespace

bool isPlainIdentifier(std::string_view name) {
  if (name.empty()) return false;
  auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  if (!letter(name.front())) return false;
  for (char c : name) {
    if (!letter(c) && !digit(c)) return false;
  }
  return true;
}

std::vector<std::string> modulePath() {
  std::vector<std::string> folders = givenFolders();
  if (const char* env = std::getenv("TRAVON_MODULE_PATH"); env != nullptr) {
    std::string_view rest = env;
    while (!rest.empty()) {
      const auto colon = rest.find(':');
      const std::string_view entry = rest.substr(0, colon);
      if (!entry.empty()) folders.emplace_back(entry);
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
  }
  folders.emplace_back(ownModuleFolder());
  return folders;
}

void setModulePath(std::vector<std::string> folders) { givenFolders() = std::move(folders); }

const char* moduleSuffix() { return ".so"; }

const LoadedModule& loadModule(const std::string& name) {
  if (!isPlainIdentifier(name)) {
    throw LoadError("invalid module name \"" + name +
                    "\": a module name is a letter or '_' followed by letters, digits and '_'");
  }
  auto& modules = loadedModules();
  if (auto found = modules.find(name); found != modules.end()) return found->second;

  const std::vector<std::string> folders = modulePath();
  for (const auto& folder : folders) {
    const std::string file = folder + "/" + name + moduleSuffix();
    if (!isRegularFile(file)) continue;
    // Never unloaded: a module keeps its module-wide state for the life of the process.
    void* handle = ::dlopen(file.c_str(), openFlags());
    if (handle == nullptr) {
      const char* reason = ::dlerror();
      throw LoadError("module " + name + " (" + file + ") could not be loaded: " +
                      (reason != nullptr ? reason : "unknown reason"));
    }
    void* symbol = ::dlsym(handle, kEntrySymbol);
    if (symbol == nullptr) {
      throw LoadError("module " + name + " (" + file +
                      ") does not export mexFunction; folders searched: " + listOf(folders));
    }
    LoadedModule record{name, file, reinterpret_cast<MexFunction>(symbol)};
    return modules.emplace(name, std::move(record)).first->second;
  }
  throw LoadError("module " + name + " not found: no " + name + moduleSuffix() +
                  " in the folders searched: " + listOf(folders));
}

}  // namespace travon
