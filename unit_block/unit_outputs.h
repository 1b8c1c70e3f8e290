// The ten outputs of a unit block, derived from the unit model's five quantities: theoretical flow
// and torque, the flows at the two ports and the effective shaft torque. Plain arithmetic, no host
// types; used by the block's mdlOutputs.
#pragma once

#include "unit_block.h"

namespace unit_block {

// Displacement that carries flow and torque: Vi, scaled down linearly below the small-displacement
// limit (Vi itself is held at its value at the limit there), so that both vanish at Bt = 0.
double flowDisplacement(double vi, double bt);
// Theoretical flow (l/min) from the speed and the flow displacement, signed by Bt.
double theoreticalFlow(double bt, double n, double vq);
// Theoretical torque (N m) from the pressure difference and the flow displacement, signed by Bt.
double theoreticalTorque(double bt, double dp, double vq);
// Flow of oil compressed or expanded at the unit (l/min), with the bulk modulus in Pa.
double compressibilityFlow(double unitFlow, double dp, double bulkModulus);
// A port flow: `upper` from +20 bar on, `lower` up to -20 bar, a straight line in between.
double blendedPortFlow(double upper, double lower, double dp);
// Loss torque, scaled down linearly below the loss-torque speed limit.
double lossTorque(double ms, double n);
// The mode sign that the loss torque is taken with in the shaft torque
// sigma * torqueSign * (|Mt| + k * loss): k itself while that makes the loss oppose the rotation
// (n), -k where it would drive the shaft. The mode sign says whether the unit pumps (+1) or motors
// (-1); the transmission's relays hold it through zero displacement and zero pressure difference,
// where the sign of Mt is a convention of its own (Bt = 0 counts as positive), so on and next to
// those axes the two can disagree. Losses always take power from the shaft; the mode sign's
// magnitude (its lag through a change of mode) is kept.
double lossTorqueModeSign(double modeSign, double sigma, double torqueSign, double n);
// The mode sign that the compressibility flow is taken with in the net loss flow (Qs - QL) - k * Qc:
// k itself while the unit compresses the oil it moves into the higher pressure (k > 0: the ports
// lose Qc) or lets expand the oil it takes out of it (k < 0), -k where a held mode sign says the
// other; `unitFlow` is the theoretical flow out at port A.
double compressionModeSign(double modeSign, double unitFlow, double dp);

// All ten outputs. `inputs` and `quantities` (Qs, Ms, Ps, Vi, QL) as the block reads and computes
// them; sigma is -1 for a pump (asPUMP) and +1 for a motor.
void deriveUnitOutputs(const double inputs[inputWidth], double sigma, const double quantities[5],
                       double outputs[outputWidth]);

}  // namespace unit_block
