// What a module's entry and its host agree on beyond the plug-in structure: the method codes of a
// method call, the layout of the sizes vector that a registration call returns, and the packing of
// a child structure's address into the load call.
//
// May call: the standard library only (modules include it).
#pragma once

#include <cstdint>
#include <cstring>

#include "travon/simstruct.h"

// Method codes of a method call (left count below 0; code: the integer part of the first element of
// the fourth right array; task id of outputs and update: its second element when it has one, else
// 0; the structure in the second left slot). A code outside the table sets the error status.
enum SFunctionMethodCode : int {
  SFCN_INITIALIZE_SIZES = 0,
  SFCN_INITIALIZE_SAMPLE_TIMES = 1,
  SFCN_START = 2,
  SFCN_INITIALIZE_CONDITIONS = 3,
  SFCN_OUTPUTS = 4,
  SFCN_UPDATE = 5,
  SFCN_DERIVATIVES = 6,
  SFCN_ZERO_CROSSINGS = 7,
  SFCN_GET_TIME_OF_NEXT_VAR_HIT = 8,
  SFCN_TERMINATE = 9,
  SFCN_METHOD_CODE_COUNT = 10,
};

// Layout of the 38 x 1 sizes vector returned by a registration call. Port entries describe the
// first four input and the first four output ports (0 where a port does not exist).
enum SFunctionSizesIndex : int {
  SIZES_NUM_CONT_STATES = 0,
  SIZES_NUM_DISC_STATES = 1,
  SIZES_NUM_OUTPUT_PORTS = 2,
  SIZES_NUM_INPUT_PORTS = 3,
  SIZES_DIRECT_FEEDTHROUGH = 4,     // 1 when any input port has direct feed-through
  SIZES_NUM_SAMPLE_TIMES = 5,
  SIZES_NUM_SFCN_PARAMS = 6,        // declared by the block
  SIZES_SFCN_PARAMS_COUNT = 7,      // supplied by the caller
  SIZES_NUM_RWORK = 8,
  SIZES_NUM_IWORK = 9,
  SIZES_NUM_PWORK = 10,
  SIZES_NUM_MODES = 11,
  SIZES_NUM_NONSAMPLED_ZCS = 12,
  SIZES_OPTIONS = 13,
  SIZES_NUM_DWORK = 14,
  SIZES_VERSION = 15,
  SIZES_RTW_GENERATED = 16,
  SIZES_NUM_SFUNCTIONS = 17,
  SIZES_INPUT_WIDTH_0 = 18,         // 18..21: widths of input ports 0..3
  SIZES_OUTPUT_WIDTH_0 = 22,        // 22..25: widths of output ports 0..3
  SIZES_INPUT_FEEDTHROUGH_0 = 26,   // 26..29: direct feed-through of input ports 0..3
  SIZES_DWORK_ELEMENTS = 30,        // total elements over all work vectors
  SIZES_ERROR = 31,                 // 1 when the registration left an error status on a child
                                    // (the command-line query raises it as the call's error)
  // 32..37 reserved, 0
  SIZES_LENGTH = 38,
};

// Names of the sizes vector's entries, in its order, as `travon sizes --json` and the bindings
// give them; reserved entries have none (nullptr).
inline constexpr const char* kSizeNames[SIZES_LENGTH] = {
    "cont_states",         "disc_states",         "output_ports",        "input_ports",
    "direct_feedthrough",  "sample_times",        "params",              "params_given",
    "rwork",               "iwork",               "pwork",               "modes",
    "nonsampled_zcs",      "options",             "dwork",               "version",
    "rtw_generated",       "sfunctions",          "input_width_0",       "input_width_1",
    "input_width_2",       "input_width_3",       "output_width_0",      "output_width_1",
    "output_width_2",      "output_width_3",      "input_feedthrough_0", "input_feedthrough_1",
    "input_feedthrough_2", "input_feedthrough_3", "dwork_elements",      "error",
    nullptr,               nullptr,               nullptr,               nullptr,
    nullptr,               nullptr,
};

// Number of doubles of a packed structure address: the address as 32-bit words, then the version.
inline constexpr int kPackedAddressLength = static_cast<int>(sizeof(void*) / 4) + 1;

// Packs `S` into `out` (kPackedAddressLength doubles): its address split into 32-bit words in
// memory order, each converted as a signed 32-bit integer, followed by the structure version.
inline void packSimStructAddress(const SimStruct* S, double* out) {
  std::int32_t words[sizeof(void*) / 4];
  std::memcpy(words, &S, sizeof S);
  for (int i = 0; i < kPackedAddressLength - 1; ++i) out[i] = static_cast<double>(words[i]);
  out[kPackedAddressLength - 1] = static_cast<double>(SIMSTRUCT_VERSION_LEVEL2);
}

// Reverses packSimStructAddress; the version element is not read.
inline SimStruct* unpackSimStructAddress(const double* in) {
  std::int32_t words[sizeof(void*) / 4];
  for (int i = 0; i < kPackedAddressLength - 1; ++i) words[i] = static_cast<std::int32_t>(in[i]);
  SimStruct* S = nullptr;
  std::memcpy(&S, words, sizeof S);
  return S;
}
