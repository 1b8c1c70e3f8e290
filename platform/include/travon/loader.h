// The module loader: finds a module by its S-function name on the module path and returns its
// entry. Part of travon_mex (mexCallMATLAB resolves names through it).
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "travon/mex.h"

namespace travon {

// A module that could not be found or loaded; the message lists the folders searched.
class LoadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// True for a plain identifier: a letter or '_' first, then letters, digits and '_'.
bool isPlainIdentifier(std::string_view name);

// The folders searched, in order: those given to setModulePath (the --module-path option), then the
// entries of TRAVON_MODULE_PATH (separated by ':'), then modules/ beside the file of this library
// (libtravon_mex.so), in the build tree as in an install.
std::vector<std::string> modulePath();
void setModulePath(std::vector<std::string> folders);

// The plug-in suffix (".so" here): a module's file is its name followed by it.
const char* moduleSuffix();

struct LoadedModule {
  std::string name;
  std::string file;
  MexFunction entry;
};

// Loads the module (once per process; later calls return the same record). Throws LoadError for a
// name that is not a plain identifier (before any path is formed), a module that is not found, a
// file that does not load, or a module without `mexFunction`.
const LoadedModule& loadModule(const std::string& name);

}  // namespace travon
