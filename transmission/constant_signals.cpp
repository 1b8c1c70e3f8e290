// Constant data of the generated transmission model: the constant signal record, from the
// machine's constants and those of the charge-circuit equations, and the model checksum.
#include "block_signals.h"
#include "charge_circuit.h"

ConstantSignals constantSignalsOf(const MachineConstants& machine) {
  return {
      chargeCircuit::rootTransitionPressure,  // check valve A, sqrt(1000 Pa)
      chargeCircuit::rootTransitionPressure,  // check valve B
      machine.chargeVolume,                   // charge volume, m^3
      machine.lineA.volume,                   // line A volume, m^3
      machine.lineA.inverseViscosity,         // line A 1/nu
      machine.lineA.inverseViscosityPow075,   // line A (1/nu)^0.75
      machine.lineB.volume,                   // line B
      machine.lineB.inverseViscosity,
      machine.lineB.inverseViscosityPow075,
      true,                                   // relief valve B in service
  };
}

// Identifies this build of the model to the host ("TRVN", "SF01" and two fixed words).
const std::uint32_t modelChecksum[4] = {0x5452564EU, 0x53463031U, 0x2B1D05C3U, 0x9E3779B9U};
