// The warnings a module issues inside Octave while a Travon function runs it, held back and given
// out again with their identifiers ("travon:module:QL" for the charge pump's missing leakage
// data), so that a user can silence one of them alone: the module's own call has no identifier.
//
// Octave's quiet mode keeps the text of a warning (lastwarn) without showing it; collect() reads
// that text, so a warning is held when collect() runs between it and the next one. A unit module
// warns once per run for each quantity its tables lack, at its first outputs call.
#pragma once

#include <string>
#include <vector>

namespace travon::octave {

class HeldWarnings {
 public:
  HeldWarnings();   // quiet mode on, the last warning kept and cleared
  ~HeldWarnings();  // the mode and the last warning as they were, when release() has not run
  HeldWarnings(const HeldWarnings&) = delete;
  HeldWarnings& operator=(const HeldWarnings&) = delete;

  // Holds the warning issued since the last call, if any.
  void collect();
  // The mode as it was; every warning held is given out with its identifier (the last warning as
  // it was when there is none).
  void release();

 private:
  void restore();

  std::string quiet_;  // "on" or "off"
  std::string lastText_, lastId_;
  std::vector<std::string> held_;
  bool released_ = false;
};

}  // namespace travon::octave
