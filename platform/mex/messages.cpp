// Warnings, the error call that never returns, and formatted printing.
#include <cstdarg>
#include <cstdio>
#include <string>
#include <utility>

#include "travon/entry.h"
#include "travon/mex.h"

namespace travon {

namespace {

void printWarning(const std::string& text) { std::fprintf(stderr, "Warning: %s\n", text.c_str()); }

WarningSink& currentSink() {
  static WarningSink sink = printWarning;
  return sink;
}

std::string formatText(const char* format, std::va_list args) {
  std::va_list copy;
  va_copy(copy, args);
  const int length = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (length <= 0) return {};
  std::string text(static_cast<std::size_t>(length), '\0');
  std::vsnprintf(text.data(), text.size() + 1, format, args);
  return text;
}

}  // namespace

WarningSink setWarningSink(WarningSink sink) {
  WarningSink previous = std::move(currentSink());
  currentSink() = sink ? std::move(sink) : WarningSink(printWarning);
  return previous;
}

}  // namespace travon

void mexWarnMsgTxt(const char* text) { travon::currentSink()(text != nullptr ? text : ""); }

void mexErrMsgTxt(const char* text) { throw travon::EntryError(text != nullptr ? text : ""); }

void mexErrMsgIdAndTxt(const char* /*id*/, const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  std::string text = travon::formatText(format != nullptr ? format : "", args);
  va_end(args);
  throw travon::EntryError(text);
}

void mexPrintf(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  std::vprintf(format, args);
  va_end(args);
}
