// What the parser of the command line does not say well on its own: a command or an option that
// does not exist is named, with the known one it most likely misspells.
#pragma once

#include <optional>
#include <string>

namespace CLI {
class App;
}

namespace travon::app {

// The message for the first command or option of argv that `app` does not know ("unknown option
// '--stoptime' of travon run (did you mean '--stop-time'?)"), or nullopt when all are known. Run
// before the parser, which would otherwise take the value of a misspelt option for an argument
// and report that instead.
std::optional<std::string> unknownArgument(CLI::App& app, int argc, const char* const* argv);

}  // namespace travon::app
