// The modules' warnings held back inside Octave and given out with identifiers.
#include "held_warnings.h"

#include <initializer_list>

#include "travon/mex.h"
#include "travon/module_warning.h"

namespace travon::octave {

namespace {

// Calls the Octave function with string arguments; returns its outputs (the caller frees them).
void call(const char* function, std::initializer_list<const char*> args, int nlhs, mxArray** lhs) {
  std::vector<mxArray*> rhs;
  for (const char* a : args) rhs.push_back(mxCreateString(a));
  mexCallMATLAB(nlhs, lhs, static_cast<int>(rhs.size()), rhs.data(), function);
  for (mxArray* a : rhs) mxDestroyArray(a);
}

std::string textOf(const mxArray* a) {
  if (a == nullptr || !mxIsChar(a)) return "";
  char* chars = mxArrayToString(a);
  std::string s = chars != nullptr ? chars : "";
  mxFree(chars);
  return s;
}

}  // namespace

HeldWarnings::HeldWarnings() {
  mxArray* state = nullptr;
  call("warning", {"query", "quiet"}, 1, &state);
  const mxArray* field = state != nullptr && mxIsStruct(state) ? mxGetField(state, 0, "state") : nullptr;
  quiet_ = field != nullptr ? textOf(field) : "off";
  if (state != nullptr) mxDestroyArray(state);
  mxArray* last[2] = {nullptr, nullptr};
  call("lastwarn", {}, 2, last);
  lastText_ = textOf(last[0]);
  lastId_ = textOf(last[1]);
  for (mxArray* a : last) {
    if (a != nullptr) mxDestroyArray(a);
  }
  call("warning", {"on", "quiet"}, 0, nullptr);
  call("lastwarn", {""}, 0, nullptr);
}

HeldWarnings::~HeldWarnings() {
  if (!released_) restore();
}

void HeldWarnings::collect() {
  mxArray* last = nullptr;
  call("lastwarn", {}, 1, &last);
  const std::string text = textOf(last);
  if (last != nullptr) mxDestroyArray(last);
  if (text.empty()) return;
  held_.push_back(text);
  call("lastwarn", {""}, 0, nullptr);
}

void HeldWarnings::restore() {
  call("warning", {quiet_ == "on" ? "on" : "off", "quiet"}, 0, nullptr);
  call("lastwarn", {lastText_.c_str(), lastId_.c_str()}, 0, nullptr);
}

void HeldWarnings::release() {
  released_ = true;
  restore();
  for (const std::string& text : held_) {
    mexWarnMsgIdAndTxt(bindings::octaveWarningId(text).c_str(), "%s", text.c_str());
  }
}

}  // namespace travon::octave
