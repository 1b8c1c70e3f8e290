// What a MAT file holds, as text to compare: the bytes of the file change with the time it is
// written, its contents must not.
#pragma once

#include <matio.h>

#include <memory>
#include <string>

namespace travon::report::testing {

// Every field of `var`, nested structures included: its name, class, dimensions and data bytes.
inline void describe(const matvar_t* var, std::string& out) {
  out += std::string(var->name ? var->name : "") + " class " + std::to_string(var->class_type) +
         " dims " + std::to_string(var->rank > 0 ? var->dims[0] : 0) + "x" +
         std::to_string(var->rank > 1 ? var->dims[1] : 0) + "\n";
  if (var->class_type == MAT_C_STRUCT) {
    const unsigned fields = Mat_VarGetNumberOfFields(const_cast<matvar_t*>(var));
    for (unsigned i = 0; i < fields; ++i)
      describe(Mat_VarGetStructFieldByIndex(const_cast<matvar_t*>(var), i, 0), out);
  } else if (var->data != nullptr) {
    out.append(static_cast<const char*>(var->data), var->nbytes);
    out += '\n';
  }
}

// The contents of the variable `travon` of a MAT file; empty when it cannot be read.
inline std::string matContents(const std::string& file) {
  mat_t* mat = Mat_Open(file.c_str(), MAT_ACC_RDONLY);
  if (mat == nullptr) return {};
  std::string out = "version " + std::to_string(Mat_GetVersion(mat)) + "\n";
  matvar_t* travon = Mat_VarRead(mat, "travon");
  if (travon != nullptr) describe(travon, out);
  Mat_VarFree(travon);
  Mat_Close(mat);
  return travon != nullptr ? out : std::string();
}

}  // namespace travon::report::testing
