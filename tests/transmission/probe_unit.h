// What a probe unit module saw of the transmission block: its load call and the calls of its
// methods. The probe stores this record in its child structure's user data, where the tests read
// it. Shared by probe_unit.cpp (built three times, as Kesmar, Lundor and Pirsel) and the tests.
#pragma once

#include <cstdint>

struct ProbeRecord {
  // the load call
  int nlhs;
  int nrhs;
  std::uint64_t rows[4];
  std::uint64_t columns[4];
  double addressVector[4];  // right array 1, up to 4 elements
  double registrationFlag;
  const void* decodedAddress;
  bool portDimensionHooksCleared;
  bool portCountHooksInstalled;
  double parameters[2];
  int versionAtLoad;

  // method calls
  int starts;
  int initialConditions;
  int outputs;
  int terminates;
};
