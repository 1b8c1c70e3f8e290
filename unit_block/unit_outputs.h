// The ten outputs of a unit block, derived from the unit model's five quantities: theoretical flow
// and torque, the flows at the two ports and the effective shaft torque. Plain arithmetic, no host
// types; used by the block's mdlOutputs.
#pragma once

#include "unit_block.h"

namespace unit_block {

// Displacement that carries flow: Vi, scaled down linearly below the small-displacement limit.
double flowDisplacement(double vi, double bt);
// Theoretical flow (l/min) from the speed and the flow displacement, signed by Bt.
double theoreticalFlow(double bt, double n, double vq);
// Theoretical torque (N m) from the pressure difference and the unscaled displacement, signed by Bt.
double theoreticalTorque(double bt, double dp, double vi);
// Flow of oil compressed or expanded at the unit (l/min), with the bulk modulus in Pa.
double compressibilityFlow(double unitFlow, double dp, double bulkModulus);
// A port flow: `upper` from +20 bar on, `lower` up to -20 bar, a straight line in between.
double blendedPortFlow(double upper, double lower, double dp);
// Loss torque, scaled down linearly below the loss-torque speed limit.
double lossTorque(double ms, double n);

// All ten outputs. `inputs` and `quantities` (Qs, Ms, Ps, Vi, QL) as the block reads and computes
// them; sigma is -1 for a pump (asPUMP) and +1 for a motor.
void deriveUnitOutputs(const double inputs[inputWidth], double sigma, const double quantities[5],
                       double outputs[outputWidth]);

}  // namespace unit_block
