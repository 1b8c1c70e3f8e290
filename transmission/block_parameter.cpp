#include "block_parameter.h"

#include <cstdio>

#include "machine_parameters.h"
#include "travon/mex.h"

namespace {

// The text of the last parameter error (the error status points to it).
char machineParameterMessage[320];

}  // namespace

const double* machineVector(const SimStruct* S, std::size_t* count) {
  *count = 0;
  if (ssGetSFcnParamsCount(S) != machineParameterCount || S->sfcnParams == nullptr) return nullptr;
  const mxArray* a = ssGetSFcnParam(S, 0);
  if (a == nullptr || !mxIsDouble(a) || mxIsComplex(a) || mxIsEmpty(a)) return nullptr;
  *count = mxGetNumberOfElements(a);
  return mxGetPr(a);
}

bool checkMachineParameter(SimStruct* S) {
  if (ssGetSFcnParamsCount(S) != machineParameterCount) return true;
  std::size_t count = 0;
  const double* v = machineVector(S, &count);
  if (v == nullptr) {
    ssSetErrorStatus(S, "Block parameter 0 (machine) must be a non-empty real double array");
    return false;
  }
  if (!machine::checkMachineParameters(v, count, machineParameterMessage,
                                       sizeof machineParameterMessage)) {
    ssSetErrorStatus(S, machineParameterMessage);
    return false;
  }
  return true;
}

const double* childTable(const SimStruct* S, int child, std::size_t* cells) {
  std::size_t count = 0;
  const double* v = machineVector(S, &count);
  *cells = 0;
  if (v == nullptr) return nullptr;
  std::size_t offset = 0;
  switch (child) {
    case 0:
      *cells = static_cast<std::size_t>(v[machine::motorTableCells]);
      offset = machine::motorTableOffset(v);
      break;
    case 1:
      *cells = static_cast<std::size_t>(v[machine::pumpTableCells]);
      offset = machine::pumpTableOffset(v);
      break;
    default:
      *cells = static_cast<std::size_t>(v[machine::chargePumpTableCells]);
      offset = machine::chargePumpTableOffset(v);
      break;
  }
  return *cells == 0 ? nullptr : v + offset;
}
