// travon-case-worker PARENT: a sweep's case worker (studies::runCaseWorker), started by travon
// sweep and travon.sweep with its channel as descriptor 3. An executable of its own beside the
// commands library, so that it starts with the libraries a case's run needs; a case that keeps its
// full results loads the commands library (and with it the report files' libraries) for them.
#include <charconv>
#include <cstdio>
#include <exception>
#include <string_view>

#include "commands.h"
#include "commands_library.h"
#include "travon/sweep.h"

int main(int argc, char** argv) {
  int parent = 0;
  const std::string_view text = argc == 2 ? argv[1] : "";
  const auto read = std::from_chars(text.data(), text.data() + text.size(), parent);
  if (text.empty() || read.ec != std::errc() || read.ptr != text.data() + text.size()) {
    std::fprintf(stderr, "usage: travon-case-worker PARENT (started by travon sweep, the channel on "
                         "descriptor 3)\n");
    return 2;
  }
  try {
    return travon::studies::runCaseWorker(3, parent, [] {
      return travon::app::commandsLibraryIn(travon::app::ownExecutable().parent_path()).writeRunReport;
    });
  } catch (const std::exception& e) {
    std::fprintf(stderr, "travon: %s\n", e.what());
    return 1;
  }
}
