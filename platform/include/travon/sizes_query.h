// The sizes query of a module: its entry called the way a command line calls it, with the
// registration flag 0 and the block parameters, answering the sizes vector
// (travon/sfunction_abi.h). Part of travon_block; used by `travon sizes` and the Python binding.
#pragma once

#include <string>
#include <vector>

namespace travon {

// The SIZES_LENGTH entries the module answers for the parameters (each a 1 x 1 value). Throws
// LoadError for a module that cannot be loaded, std::runtime_error "<module>: <text>" for an error
// the entry raises or a missing sizes vector.
std::vector<double> querySizes(const std::string& module, const std::vector<double>& parameters);

// The name of entry `index` of the sizes vector ("cont_states", "input_width_0", ...), nullptr for
// a reserved entry or an index out of range.
const char* sizeName(int index);

}  // namespace travon
