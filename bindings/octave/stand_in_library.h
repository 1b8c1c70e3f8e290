// libtravon_octave.so, the stand-in side of the Travon functions for Octave: a scenario run with
// the stand-in platform inside an Octave process (for travon_run), and the unit facts that
// `travon unit` uses (for travon_unit).
//
// The MEX files and this library bind to different MEX services of the same names (Octave's, and
// the stand-in's that host the modules' .so files), so the library is opened with its own
// dependencies ahead of the process's symbols (openStandInLibrary) and its calls pass plain C data
// only.
#pragma once

#include <cstddef>

extern "C" {

// The results of one run, or why there are none. Owned by the library; freed by `release`.
struct TravonOctaveRun;

// Called on the simulating thread after each output row of a run, with the simulated and the stop
// time and the progress line of `travon run` when one is due (else null; always null without
// progress). A non-zero return ends the run at its next step, as Ctrl-C ends `travon run`: its
// rows are kept and its status is "interrupted".
typedef int (*TravonOctaveWatch)(void* context, double t, double stopTime, const char* progressLine);

struct TravonOctaveLibrary {
  // Runs a scenario: the file `file` when not null, else the TOML text `text` (named `sourceName`
  // in messages, CSV paths taken from `baseDir`), else the built-in scenario; the overrides
  // (keys "section.key", values TOML value texts) applied before the checks. `watch` (when not
  // null) is called with `context` as the run goes, with progress lines when `progress` is not 0.
  // Never null.
  TravonOctaveRun* (*run)(const char* file, const char* text, const char* sourceName,
                          const char* baseDir, int overrideCount, const char* const* keys,
                          const char* const* values, int progress, TravonOctaveWatch watch,
                          void* context);
  void (*release)(TravonOctaveRun* run);
  // Null when the run reached its stop time or was interrupted (by `watch`); else why the
  // scenario could not be read or the run stopped (the module's or the engine's text).
  const char* (*error)(const TravonOctaveRun* run);
  int (*columnCount)(const TravonOctaveRun* run);
  const char* (*columnName)(const TravonOctaveRun* run, int column);
  const char* (*columnUnit)(const TravonOctaveRun* run, int column);
  const char* (*columnDescription)(const TravonOctaveRun* run, int column);
  std::size_t (*rowCount)(const TravonOctaveRun* run);
  const double* (*columnValues)(const TravonOctaveRun* run, int column);
  int (*warningCount)(const TravonOctaveRun* run);
  const char* (*warning)(const TravonOctaveRun* run, int index);
  const char* (*summaryJson)(const TravonOctaveRun* run);  // the text summary.json would hold

  // The name `travon unit` gives output `index` (0 to 9) of a unit module.
  const char* (*unitOutputName)(int index);
  // The Unit_configuration the transmission gives the unit module (asMOTOR 1 to Kesmar, else
  // asPUMP 0).
  double (*transmissionConfiguration)(const char* module);
  // The mode sign the transmission hands a unit in the configuration (+1 asPUMP, -1 asMOTOR).
  double (*ownModeSign)(double configuration);
  // The scenario's module when the run started and stopped with an error; null when it reached
  // its stop time or the scenario could not be read.
  const char* (*failedModule)(const TravonOctaveRun* run);
  // Reads the table data file `file` for the unit module `module`: its cells (count of them in
  // `count`), held by the library until the next call; or null with the reason in `error` (the
  // file, the line and the key; a table of another unit).
  const double* (*unitTableCells)(const char* file, const char* module, std::size_t* count,
                                  const char** error);
};

// The library's one export.
const TravonOctaveLibrary* travonOctaveLibrary();

}  // extern "C"

// Opens the library beside the calling MEX file (once per session) and returns its calls; errors
// are Octave errors raised by `function`. Compiled into the MEX files that use it.
const TravonOctaveLibrary& openStandInLibrary(const char* function);
