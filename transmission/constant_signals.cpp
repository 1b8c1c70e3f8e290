// Constant data of the generated transmission model: the constant signal record, from the named
// constants of the line and charge-circuit equations, and the model checksum.
#include "block_signals.h"
#include "charge_circuit.h"
#include "lines.h"

const ConstantSignals constantSignals = {
    chargeCircuit::rootTransitionPressure,  // check valve A, sqrt(1000 Pa)
    chargeCircuit::rootTransitionPressure,  // check valve B
    chargeCircuit::volume,                  // charge volume, m^3
    lines::volume,                          // line A volume, m^3
    lines::inverseViscosity,                // line A 1/nu
    lines::inverseViscosityPow075,          // line A (1/nu)^0.75
    lines::volume,                          // line B
    lines::inverseViscosity,
    lines::inverseViscosityPow075,
    true,                                   // relief valve B in service
};

// Identifies this build of the model to the host ("TRVN", "SF01" and two fixed words).
const std::uint32_t modelChecksum[4] = {0x5452564EU, 0x53463031U, 0x2B1D05C3U, 0x9E3779B9U};
