// The transmission block's 60 data work vectors: their indices by role, the registration table
// (width and data type of each), and typed access to their storage, which the host allocates.
#pragma once

#include <cstdint>

#include "travon/simstruct.h"

namespace dwork {
inline constexpr int lineAFrictionMemory = 0;  // double: friction drop stored by the update method
inline constexpr int lineBFrictionMemory = 1;
inline constexpr int motorSpeedSample = 2;  // double: block input 2 sampled at unit hits
inline constexpr int chargeSpeedOverrideTime = 3;  // doubles 3..11: first-output times of the mode overrides
inline constexpr int chargeDisplacementOverrideTime = 4;
inline constexpr int chargePressureOverrideTime = 5;
inline constexpr int pumpSpeedOverrideTime = 6;
inline constexpr int pumpDisplacementOverrideTime = 7;
inline constexpr int pumpPressureOverrideTime = 8;
inline constexpr int motorSpeedOverrideTime = 9;
inline constexpr int motorDisplacementOverrideTime = 10;
inline constexpr int motorPressureOverrideTime = 11;
inline constexpr int lineADerivativeRecord = 12;  // 4 doubles: time A, input A, time B, input B
inline constexpr int lineBDerivativeRecord = 13;
inline constexpr int firstUnusedPointer = 14;  // 14..29: pointer vectors nothing reads or writes
inline constexpr int lineALimitMode = 30;  // int32 from here to 44
inline constexpr int lineAInertiaRegion = 31;
inline constexpr int lineAPumpPressureRegion = 32;
inline constexpr int lineBLimitMode = 33;
inline constexpr int lineBInertiaRegion = 34;
inline constexpr int lineBPumpPressureRegion = 35;
inline constexpr int chargeLimitMode = 36;
inline constexpr int checkASignMode = 37;
inline constexpr int checkAFlowRegion = 38;
inline constexpr int checkBSignMode = 39;
inline constexpr int checkBFlowRegion = 40;
inline constexpr int lineAAbsFlowMode = 41;
inline constexpr int lineAFlowSignMode = 42;
inline constexpr int lineBAbsFlowMode = 43;
inline constexpr int lineBFlowSignMode = 44;
inline constexpr int chargePressureRelay = 45;  // boolean from here to 59
inline constexpr int chargeDisplacementRelay = 46;
inline constexpr int chargeSpeedRelay = 47;
inline constexpr int chargeReliefComparison = 48;
inline constexpr int pumpPressureRelay = 49;
inline constexpr int pumpDisplacementRelay = 50;
inline constexpr int pumpSpeedRelay = 51;
inline constexpr int reliefAComparison = 52;
inline constexpr int motorSpeedRelay = 53;
inline constexpr int motorDisplacementRelay = 54;
inline constexpr int motorPressureRelay = 55;
inline constexpr int lineATurbulentComparison = 56;
inline constexpr int lineALaminarComparison = 57;
inline constexpr int lineBTurbulentComparison = 58;
inline constexpr int lineBLaminarComparison = 59;
inline constexpr int count = 60;
}  // namespace dwork

struct WorkVectorLayout {
  int width;
  int dataType;  // SS_DOUBLE for the vectors registered without a type
  bool typed;    // whether registration sets the data type
};

extern const WorkVectorLayout workVectorLayout[dwork::count];

inline double* realWork(const SimStruct* S, int index) {
  return static_cast<double*>(ssGetDWork(S, index));
}
inline std::int32_t& intWork(const SimStruct* S, int index) {
  return *static_cast<std::int32_t*>(ssGetDWork(S, index));
}
inline bool& boolWork(const SimStruct* S, int index) {
  return *static_cast<bool*>(ssGetDWork(S, index));
}
