// The transmission block's own data: the block-signal vector with a name for every position, the
// constant signal record, the previous-value record of the signals that change only at sample
// hits, and `TransmissionLocalData`, which holds them for one block instance.
//
// Plain data, no host types: the unit children read and write slices of the signal vector
// directly, and the tests read it back through the block's user data.
#pragma once

#include <cstddef>
#include <cstdint>

#include "machine_constants.h"
#include "oil.h"

// Positions in the block-signal vector (97 doubles). Units: Pa, m^3/s, rpm, bar, % as named in
// the comments; flags are 0.0/1.0 and held signs -1/0/+1.
namespace sig {
inline constexpr int pumpSpeedHeld = 0;  // rpm, block input 1 held at hold 1-from-0 hits
inline constexpr int lineAFrictionHeld = 1;  // Pa, line A friction drop of the previous major step
inline constexpr int lineAInertiaPressure = 2;  // Pa, before limiting
inline constexpr int lineAPumpPressureRaw = 3;  // Pa, before limiting
inline constexpr int lineAPumpPressure = 4;  // Pa
inline constexpr int lineBFrictionHeld = 5;  // Pa
inline constexpr int motorSpeedHeld = 6;  // rpm, block input 2 sampled one unit period earlier
inline constexpr int motorPressureDiff = 7;  // bar, line A minus line B at the motor
inline constexpr int motorMode = 8;  // lagged motor mode sign
inline constexpr int motorIn = 9;  // 9..13: motor unit inputs
inline constexpr int motorOut = 14;  // 14..23: motor unit outputs
inline constexpr int motorFlowB = 24;  // m^3/s, motor flow into line B
inline constexpr int lineBInertiaPressure = 25;  // Pa
inline constexpr int lineBPumpPressureRaw = 26;  // Pa
inline constexpr int pumpPressureDiff = 27;  // bar, between the pump ends of the lines
inline constexpr int pumpMode = 28;  // lagged pump mode sign
inline constexpr int pumpIn = 29;  // 29..33: pump unit inputs
inline constexpr int pumpOut = 34;  // 34..43: pump unit outputs
inline constexpr int chargeSpeedHeld = 44;  // rpm
inline constexpr int chargePressure = 45;  // Pa
inline constexpr int chargePressureBar = 46;  // bar
inline constexpr int chargeMode = 47;  // lagged charge-pump mode sign
inline constexpr int chargeIn = 48;  // 48..52: charge-pump unit inputs
inline constexpr int chargeOut = 53;  // 53..62: charge-pump unit outputs
inline constexpr int pumpFlowA = 63;  // m^3/s
inline constexpr int pumpFlowB = 64;  // m^3/s
inline constexpr int checkADiff = 65;  // Pa, charge pressure minus line A pump-end pressure
inline constexpr int checkASign = 66;
inline constexpr int checkAFlowRaw = 67;  // m^3/s
inline constexpr int checkBDiff = 68;  // Pa
inline constexpr int checkBSign = 69;
inline constexpr int checkBFlowRaw = 70;  // m^3/s
inline constexpr int chargeFlow = 71;  // m^3/s, charge pump flow into the charge volume
inline constexpr int chargeModeCmd = 72;  // +-1.0
inline constexpr int chargeReliefRate = 73;  // m^3/s^2
inline constexpr int chargeReliefRate2 = 74;  // m^3/s^2
inline constexpr int chargePressureRate = 75;  // Pa/s
inline constexpr int pumpModeCmd = 76;  // +-1.0
inline constexpr int reliefARate = 77;  // m^3/s^2
inline constexpr int reliefARate2 = 78;
inline constexpr int reliefBRate = 79;
inline constexpr int reliefBRate2 = 80;
inline constexpr int lineAFlow = 81;  // m^3/s entering line A at the pump end
inline constexpr int lineBFlow = 82;  // m^3/s
inline constexpr int motorModeCmd = 83;  // +-1.0
inline constexpr int motorFlowA = 84;  // m^3/s
inline constexpr int lineAReynolds = 85;
inline constexpr int lineATurbulent = 86;
inline constexpr int lineALaminar = 87;
inline constexpr int lineAFlowSign = 88;
inline constexpr int lineAPressureRate = 89;  // Pa/s
inline constexpr int lineAFriction = 90;  // Pa
inline constexpr int lineBReynolds = 91;
inline constexpr int lineBTurbulent = 92;
inline constexpr int lineBLaminar = 93;
inline constexpr int lineBFlowSign = 94;
inline constexpr int lineBPressureRate = 95;  // Pa/s
inline constexpr int lineBFriction = 96;  // Pa
inline constexpr int count = 97;
}  // namespace sig

// The twelve continuous states. Units: Pa for the pressures, - for the mode lags (the lagged mode
// sign is 100 times the state), m^3/s for the relief-flow lags; each relief flow is integrated
// twice, once as the flow that leaves the line and once as a copy.
namespace state {
inline constexpr int lineAPressure = 0;
inline constexpr int lineBPressure = 1;
inline constexpr int motorModeLag = 2;
inline constexpr int pumpModeLag = 3;
inline constexpr int chargePressure = 4;
inline constexpr int chargeModeLag = 5;
inline constexpr int reliefAFlowLag = 6;
inline constexpr int reliefAFlowLagCopy = 7;
inline constexpr int reliefBFlowLag = 8;
inline constexpr int reliefBFlowLagCopy = 9;
inline constexpr int chargeReliefFlowLag = 10;
inline constexpr int chargeReliefFlowLagCopy = 11;
inline constexpr int count = 12;

// Name and unit of each state, as the results name its column (UTF-8).
struct Description {
  const char* name;
  const char* unit;
};
inline constexpr Description descriptions[count] = {
    {"lineAPressureState", "Pa"},         {"lineBPressureState", "Pa"},
    {"motorModeLagState", "-"},           {"pumpModeLagState", "-"},
    {"chargePressureState", "Pa"},        {"chargeModeLagState", "-"},
    {"reliefAFlowLagState", "m³/s"},      {"reliefAFlowLagCopyState", "m³/s"},
    {"reliefBFlowLagState", "m³/s"},      {"reliefBFlowLagCopyState", "m³/s"},
    {"chargeReliefFlowLagState", "m³/s"}, {"chargeReliefFlowLagCopyState", "m³/s"}};
}  // namespace state

// The 33 zero-crossing signals, each with the unit of the difference it watches. A held
// integrator has three: reaching its upper limit, its lower limit, and its input changing sign
// while held (Pa, Pa, Pa/s).
namespace zc {
inline constexpr int lineALimits = 0;              // 0..2: line A pressure state
inline constexpr int lineAInertiaUpper = 3;        // Pa, inertia pressure to its upper limit
inline constexpr int lineAInertiaLower = 4;        // Pa
inline constexpr int lineAPumpPressureUpper = 5;   // Pa, pump-end pressure to its upper limit
inline constexpr int lineAPumpPressureLower = 6;   // Pa, to 0
inline constexpr int lineBLimits = 7;              // 7..9: line B pressure state
inline constexpr int lineBInertiaUpper = 10;       // Pa
inline constexpr int lineBInertiaLower = 11;       // Pa
inline constexpr int lineBPumpPressureUpper = 12;  // Pa
inline constexpr int lineBPumpPressureLower = 13;  // Pa
inline constexpr int chargeLimits = 14;            // 14..16: charge pressure state
inline constexpr int checkADiff = 17;              // Pa, charge minus line A pump-end pressure
inline constexpr int checkAFlowUpper = 18;         // m^3/s, an upper limit of +inf: never crossed
inline constexpr int checkAFlowLower = 19;         // m^3/s, to 0
inline constexpr int checkBDiff = 20;              // Pa
inline constexpr int checkBFlowUpper = 21;         // m^3/s
inline constexpr int checkBFlowLower = 22;         // m^3/s
inline constexpr int chargeRelief = 23;            // Pa, charge pressure to the relief threshold
inline constexpr int reliefA = 24;                 // Pa, line A pump-end pressure to the threshold
inline constexpr int lineAAbsFlow = 25;            // m^3/s, line A flow (its absolute value)
inline constexpr int lineATurbulent = 26;          // -, Reynolds number to the critical one
inline constexpr int lineALaminar = 27;            // -
inline constexpr int lineAFlowSign = 28;           // m^3/s, line A flow (its sign)
inline constexpr int lineBAbsFlow = 29;            // m^3/s
inline constexpr int lineBTurbulent = 30;          // -
inline constexpr int lineBLaminar = 31;            // -
inline constexpr int lineBFlowSign = 32;           // m^3/s
inline constexpr int count = 33;
}  // namespace zc

// Elements of a unit's input slice (5) and the outputs the transmission reads back (of 10).
namespace unitPort {
inline constexpr int displacementSetting = 0;  // %
inline constexpr int speed = 1;  // rpm
inline constexpr int pressureDiff = 2;  // bar
inline constexpr int modeSign = 3;
inline constexpr int bulkModulus = 4;  // Pa
inline constexpr int inputWidth = 5;
inline constexpr int flowA = 7;  // l/min into line A (charge pump: into the charge volume)
inline constexpr int flowB = 8;  // l/min into line B
inline constexpr int shaftTorque = 9;  // N*m
inline constexpr int outputWidth = 10;
}  // namespace unitPort

struct BlockSignals {
  double value[sig::count];
  bool chargeReliefOpen;
  bool reliefAOpen;
};

// Constant signals of the model, fixed when the block starts from its machine
// (constantSignalsOf, constant_signals.cpp).
struct ConstantSignals {
  double checkARootOffset;        // sqrt(1000 Pa), check valve A
  double checkBRootOffset;        // sqrt(1000 Pa), check valve B
  double chargeVolume;            // m^3
  double lineAVolume;             // m^3
  double lineAInverseViscosity;   // 1/nu, s/m^2
  double lineATurbulentScale;     // (1/nu)^0.75
  double lineBVolume;             // m^3
  double lineBInverseViscosity;
  double lineBTurbulentScale;
  bool reliefBEnabled;            // relief valve of line B in service
};

ConstantSignals constantSignalsOf(const MachineConstants& machine);

// The four words that identify this generated model to the host.
extern const std::uint32_t modelChecksum[4];

// Last seen bytes of the fourteen signals that change only at sample hits or major steps and
// feed the continuous part of the model, packed end to end.
inline constexpr std::size_t previousValuesSize = 98;

struct PreviousValueEntry {
  std::size_t recordOffset;   // byte offset in the previous-value record
  std::size_t signalOffset;   // byte offset in BlockSignals
  std::size_t size;           // bytes
};

inline constexpr std::size_t realSignalOffset(int position) {
  return offsetof(BlockSignals, value) + sizeof(double) * static_cast<std::size_t>(position);
}

inline constexpr PreviousValueEntry previousValueEntries[14] = {
    {0, realSignalOffset(sig::motorFlowA), 8},
    {8, realSignalOffset(sig::motorModeCmd), 8},
    {16, offsetof(BlockSignals, reliefAOpen), 1},
    {17, realSignalOffset(sig::pumpModeCmd), 8},
    {25, offsetof(BlockSignals, chargeReliefOpen), 1},
    {26, realSignalOffset(sig::chargeModeCmd), 8},
    {34, realSignalOffset(sig::chargeFlow), 8},
    {42, realSignalOffset(sig::checkBSign), 8},
    {50, realSignalOffset(sig::checkASign), 8},
    {58, realSignalOffset(sig::pumpFlowB), 8},
    {66, realSignalOffset(sig::pumpFlowA), 8},
    {74, realSignalOffset(sig::motorFlowB), 8},
    {82, realSignalOffset(sig::lineBFrictionHeld), 8},
    {90, realSignalOffset(sig::lineAFrictionHeld), 8},
};

// The fourteen entries lie end to end and fill the record.
inline constexpr bool previousValueEntriesPacked() {
  std::size_t end = 0;
  for (const PreviousValueEntry& entry : previousValueEntries) {
    if (entry.recordOffset != end) return false;
    end += entry.size;
  }
  return end == previousValuesSize;
}
static_assert(previousValueEntriesPacked());
static_assert(sizeof(bool) == 1, "the signal vector's booleans are one byte");

// One block instance's data, kept in the host structure's user data from start to terminate.
struct TransmissionLocalData {
  BlockSignals* signals;
  unsigned char* previousValues;  // previousValuesSize bytes
  const ConstantSignals* constants;  // constantRecord
  ConstantSignals constantRecord;
  MachineConstants machine;  // the machine of the block's parameter, or the built-in one
  // The stiffness of each volume at its last pressure: lines A and B, and the charge volume's
  // effective bulk modulus.
  KeptStiffness lineAStiffness;
  KeptStiffness lineBStiffness;
  KeptStiffness chargeModulus;
};
