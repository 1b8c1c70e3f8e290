// Opening libtravon_octave.so from a MEX file beside it.
#include <dlfcn.h>

#include <filesystem>
#include <string>

#include "octave_values.h"
#include "stand_in_library.h"

const TravonOctaveLibrary& openStandInLibrary(const char* function) {
  static const TravonOctaveLibrary* library = nullptr;
  if (library != nullptr) return *library;
  Dl_info self{};
  if (::dladdr(reinterpret_cast<void*>(&mexFunction), &self) == 0 || self.dli_fname == nullptr) {
    travon::octave::fail(function, "cannot tell which folder this MEX file was loaded from");
  }
  const std::string file =
      (std::filesystem::path(self.dli_fname).parent_path() / "libtravon_octave.so").string();
  // Its own dependencies first: the stand-in's services, not Octave's of the same names.
  void* handle = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_DEEPBIND);
  if (handle == nullptr) {
    const char* reason = ::dlerror();
    travon::octave::fail(function, "cannot load " + file + ": " +
                                       (reason != nullptr ? reason : "unknown reason"));
  }
  auto entry = reinterpret_cast<const TravonOctaveLibrary* (*)()>(::dlsym(handle, "travonOctaveLibrary"));
  if (entry == nullptr) travon::octave::fail(function, file + " does not export travonOctaveLibrary");
  library = entry();
  return *library;
}
