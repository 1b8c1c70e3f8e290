// Octave values in and out of the Travon functions for Octave.
#include "octave_values.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace travon::octave {

namespace {

std::string number(double value) {
  char cell[32];
  const auto result = std::to_chars(cell, cell + sizeof cell, value);
  return std::string(cell, result.ptr);
}

// TOML's basic string: quotes and backslashes escaped, control characters as \uXXXX.
std::string quoted(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7F) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04X", c);
      out += escape;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// Element k of a real numeric or logical array, as a double.
double elementAsDouble(const mxArray* a, std::size_t k) {
  const void* data = mxGetData(a);
  switch (mxGetClassID(a)) {
    case mxDOUBLE_CLASS: return static_cast<const double*>(data)[k];
    case mxSINGLE_CLASS: return static_cast<const float*>(data)[k];
    case mxINT8_CLASS: return static_cast<const std::int8_t*>(data)[k];
    case mxUINT8_CLASS: return static_cast<const std::uint8_t*>(data)[k];
    case mxINT16_CLASS: return static_cast<const std::int16_t*>(data)[k];
    case mxUINT16_CLASS: return static_cast<const std::uint16_t*>(data)[k];
    case mxINT32_CLASS: return static_cast<const std::int32_t*>(data)[k];
    case mxUINT32_CLASS: return static_cast<const std::uint32_t*>(data)[k];
    case mxINT64_CLASS: return static_cast<double>(static_cast<const std::int64_t*>(data)[k]);
    case mxUINT64_CLASS: return static_cast<double>(static_cast<const std::uint64_t*>(data)[k]);
    case mxLOGICAL_CLASS: return static_cast<const mxLogical*>(data)[k] ? 1.0 : 0.0;
    default: return 0.0;
  }
}

std::string elementToml(const mxArray* a, std::size_t k) {
  if (mxIsLogical(a)) return elementAsDouble(a, k) != 0.0 ? "true" : "false";
  return number(elementAsDouble(a, k));
}

}  // namespace

void fail(const char* function, const std::string& text) {
  failWithId(std::string("travon:") + function, text);
}

void failWithId(const std::string& id, const std::string& text) {
  mexErrMsgIdAndTxt(id.c_str(), "%s", text.c_str());  // Octave puts the function's name first
  std::abort();  // not reached: the error call does not return
}

std::string text(const char* function, const mxArray* a, const std::string& what) {
  if (!mxIsChar(a) || mxGetNumberOfDimensions(a) != 2 || (mxGetM(a) != 1 && !mxIsEmpty(a))) {
    fail(function, what + " must be a string");
  }
  char* chars = mxArrayToString(a);
  if (chars == nullptr) fail(function, what + " must be a string");
  std::string s(chars);
  mxFree(chars);
  return s;
}

bool isRealDouble(const mxArray* a) {
  return mxIsDouble(a) && !mxIsComplex(a) && !mxIsSparse(a);
}

std::vector<double> doubles(const char* function, const mxArray* a, const std::string& what) {
  if (!isRealDouble(a)) fail(function, what + " must be a real double array");
  const double* values = mxGetPr(a);
  return values != nullptr ? std::vector<double>(values, values + mxGetNumberOfElements(a))
                           : std::vector<double>();
}

std::vector<double> reals(const char* function, const mxArray* a, const std::string& what) {
  if ((!mxIsNumeric(a) && !mxIsLogical(a)) || mxIsComplex(a) || mxIsSparse(a)) {
    fail(function, what + " must be a real numeric or logical array, not " +
                       (mxIsComplex(a) ? std::string("complex")
                        : mxIsSparse(a) ? std::string("sparse")
                                        : std::string(mxGetClassName(a))));
  }
  std::vector<double> values(mxGetNumberOfElements(a));
  for (std::size_t k = 0; k < values.size(); ++k) values[k] = elementAsDouble(a, k);
  return values;
}

double numericScalar(const char* function, const mxArray* a, const std::string& what) {
  if (!mxIsNumeric(a) || mxIsComplex(a) || mxIsSparse(a) || mxGetNumberOfElements(a) != 1) {
    fail(function, what + " must be a real number (1 x 1), not " +
                       (!mxIsNumeric(a)  ? "a " + std::string(mxGetClassName(a))
                        : mxIsComplex(a) ? std::string("complex")
                        : mxIsSparse(a)  ? std::string("sparse")
                                         : "an array of " + sizeText(a)));
  }
  return elementAsDouble(a, 0);
}

std::string sizeText(const mxArray* a) {
  std::string text;
  for (mwSize d = 0; d < mxGetNumberOfDimensions(a); ++d) {
    if (d > 0) text += 'x';
    text += std::to_string(mxGetDimensions(a)[d]);
  }
  return text;
}

double scalar(const char* function, const mxArray* a, const std::string& what) {
  if (!isRealDouble(a) || mxGetNumberOfElements(a) != 1) {
    fail(function, what + " must be a real double scalar");
  }
  return mxGetPr(a)[0];
}

std::string tomlValue(const char* function, const mxArray* a, const std::string& what) {
  if (mxIsChar(a)) return quoted(text(function, a, what));
  if (mxGetNumberOfDimensions(a) != 2) fail(function, what + " has more than two dimensions");
  const std::size_t m = mxGetM(a);
  const std::size_t n = mxGetN(a);
  if (mxIsStruct(a)) {
    if (m * n != 1) fail(function, what + " must be a single struct, not a struct array");
    std::string table = "{ ";
    for (int f = 0; f < mxGetNumberOfFields(a); ++f) {
      const std::string key = mxGetFieldNameByNumber(a, f);
      const mxArray* value = mxGetFieldByNumber(a, 0, f);
      if (value == nullptr) fail(function, what + "." + key + " has no value");
      table += (f > 0 ? ", " : "") + key + " = " + tomlValue(function, value, what + "." + key);
    }
    return table + " }";
  }
  if (mxIsCell(a)) {
    std::string array = "[";
    for (std::size_t k = 0; k < m * n; ++k) {
      const mxArray* value = mxGetCell(a, k);
      const std::string item = what + "{" + std::to_string(k + 1) + "}";
      if (value == nullptr) fail(function, item + " has no value");
      array += (k > 0 ? ", " : "") + tomlValue(function, value, item);
    }
    return array + "]";
  }
  if ((!mxIsNumeric(a) && !mxIsLogical(a)) || mxIsComplex(a) || mxIsSparse(a)) {
    fail(function, what + " must be a string, a real number, a logical, an array of them or a struct");
  }
  if (m == 1 && n == 1) return elementToml(a, 0);
  std::string array = "[";
  if (m == 1 || n == 1) {
    for (std::size_t k = 0; k < m * n; ++k) array += (k > 0 ? ", " : "") + elementToml(a, k);
    return array + "]";
  }
  for (std::size_t i = 0; i < m; ++i) {
    array += i > 0 ? ", [" : "[";
    for (std::size_t j = 0; j < n; ++j) array += (j > 0 ? ", " : "") + elementToml(a, i + j * m);
    array += "]";
  }
  return array + "]";
}

mxArray* structOf(const std::vector<std::string>& fields) {
  std::vector<const char*> names;
  for (const std::string& f : fields) names.push_back(f.c_str());
  return mxCreateStructMatrix(1, 1, static_cast<int>(names.size()), names.data());
}

mxArray* column(const double* values, std::size_t count) {
  mxArray* a = mxCreateDoubleMatrix(count, 1, mxREAL);
  if (count > 0) std::memcpy(mxGetPr(a), values, count * sizeof(double));
  return a;
}

}  // namespace travon::octave
