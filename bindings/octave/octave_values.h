// Octave values in and out of the Travon functions for Octave: the argument checks and conversions
// that travon_run, travon_unit and travon_sizes share. Compiled into each of their MEX files
// against Octave's mex.h; errors are Octave errors (mexErrMsgIdAndTxt), raised with the calling
// function's name.
#pragma once

#include <string>
#include <vector>

#include "travon/mex.h"

namespace travon::octave {

// Raises an Octave error with the identifier "travon:<function>" (Octave shows "<function>:
// <text>").
[[noreturn]] void fail(const char* function, const std::string& text);

// Raises an Octave error with the identifier `id`, e.g. a module's "travon:module:Kesmar".
[[noreturn]] void failWithId(const std::string& id, const std::string& text);

// The text of a char row vector (or of an empty char array); `what` names the argument in the
// error for anything else.
std::string text(const char* function, const mxArray* a, const std::string& what);

// Whether `a` is a real, full double array (of any size), whose elements mxGetPr reads.
bool isRealDouble(const mxArray* a);

// The elements of a real, full double array, column by column.
std::vector<double> doubles(const char* function, const mxArray* a, const std::string& what);

// The elements of a real, full numeric or logical array of any class (double, single, the
// integers, logical), column by column, as doubles.
std::vector<double> reals(const char* function, const mxArray* a, const std::string& what);

// A real, full numeric scalar of any class but logical, as a double (a block parameter).
double numericScalar(const char* function, const mxArray* a, const std::string& what);

// An array's size as Octave writes it: "2x3".
std::string sizeText(const mxArray* a);

// A real, full double scalar.
double scalar(const char* function, const mxArray* a, const std::string& what);

// `a` as one TOML value: a char row as a string, a logical or numeric scalar as a boolean or
// number, a numeric vector as an array, a matrix as an array of its rows, a cell array as an array
// of its elements, a scalar struct as an inline table of its fields. `what` names the value in the
// error for anything else (complex, sparse, more than two dimensions, a struct array...).
std::string tomlValue(const char* function, const mxArray* a, const std::string& what);

// A 1 x 1 struct with the given field names (all set later).
mxArray* structOf(const std::vector<std::string>& fields);

// A real double column of the values.
mxArray* column(const double* values, std::size_t count);

}  // namespace travon::octave
