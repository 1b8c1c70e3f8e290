// The progress line that a run or a sweep shows on a terminal: a bar and durations as a person
// reads them.
//
// May call: the C++ standard library only.
#pragma once

#include <string>

namespace travon::output {

// "42 s", "1 min 59 s", "2 h 00 min": rounded to the last unit shown, so that a value just under
// a minute or an hour reads as the next one ("1 min 00 s", "2 h 00 min"), never as "60". "?" for
// a negative or not finite duration, or one too long to count in hours.
std::string formatDuration(double seconds);

// A bar of `width` cells with the done fraction (clamped to 0..1) filled: "[#####.....]".
std::string progressBar(double fraction, int width = 30);

}  // namespace travon::output
