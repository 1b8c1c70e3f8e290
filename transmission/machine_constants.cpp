#include "machine_constants.h"

#include <cmath>

#include "charge_circuit.h"
#include "lines.h"
#include "oil.h"

namespace {

LineConstants lineConstants(double length, double bore, double density, double kinematicViscosity) {
  LineConstants line{};
  line.length = length;
  line.bore = bore;
  line.boreCircumference = lines::pi * bore;
  line.boreArea = lines::pi * std::pow(bore, 2.0);
  line.volume = lines::pi * bore * bore * length / 4.0;
  line.lengthPerArea = length / (line.volume / length);
  line.borePow475 = std::pow(bore, 4.75);
  line.piBorePow4 = lines::pi * std::pow(bore, 4.0);
  line.density = density;
  line.dynamicViscosity = density * kinematicViscosity;
  line.kinematicViscosity = kinematicViscosity;
  line.inverseViscosity = 1.0 / kinematicViscosity;
  line.inverseViscosityPow075 =
      std::sqrt(line.inverseViscosity * std::sqrt(line.inverseViscosity));
  return line;
}

ReliefConstants reliefConstants(const double* scalars, int opening, int pointCount, int rises,
                                int flows) {
  ReliefConstants relief{};
  relief.threshold = scalars[opening] - chargeCircuit::referencePressure;
  const int points = static_cast<int>(scalars[pointCount]);
  relief.size = points + 2;
  relief.pressures[0] = -relief.threshold;
  relief.flows[0] = 0.0;
  relief.pressures[1] = 0.0;
  relief.flows[1] = 0.0;
  for (int i = 0; i < points; ++i) {
    relief.pressures[i + 2] = scalars[rises + i];
    relief.flows[i + 2] = scalars[flows + i];
  }
  return relief;
}

}  // namespace

MachineConstants machineConstants(const double* v) {
  MachineConstants m{};
  const double density = v[machine::oilDensity];
  const double viscosity = v[machine::oilKinematicViscosity];
  m.lineA = lineConstants(v[machine::lineALength], v[machine::lineABore], density, viscosity);
  m.lineB = lineConstants(v[machine::lineBLength], v[machine::lineBBore], density, viscosity);
  m.oil.temperature = v[machine::oilTemperature];
  m.oil.airContent = v[machine::oilAirContent];
  airFreeModulusAtTemperature(m.oil.temperature, m.oil.airFreeModulus);
  m.rootTwoOverDensity = std::sqrt(2.0 / density);
  m.crackingPressure = v[machine::checkValveCrackingPressure];
  m.chargeVolume = v[machine::chargeVolume];
  m.mainRelief = reliefConstants(v, machine::mainReliefOpening, machine::mainReliefPointCount,
                                 machine::mainReliefPressureRise, machine::mainReliefFlow);
  m.chargeRelief =
      reliefConstants(v, machine::chargeReliefOpening, machine::chargeReliefPointCount,
                      machine::chargeReliefPressureRise, machine::chargeReliefFlow);
  m.reliefToLowSide = v[machine::mainReliefDischarge] == machine::dischargeToLowSide;
  return m;
}

const MachineConstants& builtInMachineConstants() {
  static const MachineConstants constants = [] {
    double scalars[machine::scalarCount];
    machine::builtInScalars(scalars);
    return machineConstants(scalars);
  }();
  return constants;
}
