// What the platform tests and the probe modules agree on: the probe's modes (its one parameter)
// and the slots of its call log (work vector 0).
#pragma once

enum ProbeMode : int {
  kProbeNormal = 0,
  kProbeSizesErrorStatus = 1,   // registration sets an error status
  kProbeSizesErrorCall = 2,     // registration raises the error call
  kProbeStartMemory = 3,        // start keeps one persistent block and drops one scoped block
  kProbeStartChildFails = 4,    // start loads ProbeChild, whose registration raises the error call
  kProbeStartChildLoads = 5,    // start loads ProbeChild onto a child structure
  kProbeStartChildMisnamed = 6, // start loads ProbeChild onto a structure carrying another name
  kProbeStartMissingModule = 7, // start loads a module that does not exist
};

// call log, work vector 0 (doubles)
enum ProbeLog : int {
  kLogLastCode = 0,      // method code of the latest method call
  kLogLastTid = 1,       // task id of the latest outputs or update call
  kLogTerminations = 2,  // number of mdlTerminate calls
  kLogAfterLoad = 3,     // set by start once a child load returned: the child's input width
  kLogLength = 4,
};

inline constexpr const char* kProbeChildFailure = "ProbeChild: failing as asked";
inline constexpr const char* kProbeSizesRefusal = "Probe: registration refused";
inline constexpr const char* kProbeSizesFailure = "Probe: registration failed";
