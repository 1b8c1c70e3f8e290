// The transmission block hosted as the top block of a model, with the step conditions set by hand,
// so that each rule can be shown at the kind of step it concerns. Reads the block's signal vector
// and work vectors back through its structure.
#pragma once

#include <cstring>
#include <vector>

#include "block_signals.h"
#include "travon/hosted_block.h"
#include "work_vectors.h"

class HostedTransmission {
 public:
  explicit HostedTransmission(travon::HostedBlockOptions options = {})
      : block("Travon_sf", {}, options) {}

  void startRun() {
    block.start();
    block.initializeConditions();
  }

  SimStruct* S() { return block.simstruct(); }
  TransmissionLocalData& localData() {
    return *static_cast<TransmissionLocalData*>(ssGetUserData(S()));
  }
  BlockSignals& signals() { return *localData().signals; }
  double& signal(int position) { return signals().value[position]; }
  double* x() { return block.contStates(); }
  double output(int port) { return block.output(port)[0]; }

  // Block inputs: pump displacement setting (%), pump shaft speed (rpm), motor shaft speed (rpm),
  // motor displacement setting (%).
  void setInputs(double pumpDisplacement, double pumpSpeed, double motorSpeed,
                 double motorDisplacement) {
    block.input(0)[0] = pumpDisplacement;
    block.input(1)[0] = pumpSpeed;
    block.input(2)[0] = motorSpeed;
    block.input(3)[0] = motorDisplacement;
  }

  // Step conditions: at a major step every continuous task hits and the unit rate hits when
  // `unitHit`; at a minor step nothing hits.
  void setMajorStep(double t, bool unitHit) {
    block.setTime(t);
    block.setMajorStep(true);
    std::vector<bool> hits;
    for (const travon::ModelTask& task : block.tasks()) hits.push_back(task.discrete() ? unitHit : true);
    block.setHits(hits);
  }
  void setMinorStep(double t) {
    block.setTime(t);
    block.setMajorStep(false);
    block.setHits(std::vector<bool>(block.tasks().size(), false));
  }

  void majorOutputs(double t, bool unitHit) {
    setMajorStep(t, unitHit);
    block.outputs();
  }
  void minorOutputs(double t) {
    setMinorStep(t);
    block.outputs();
  }
  // outputs and update of one major step
  void majorStepWithUpdate(double t, bool unitHit) {
    majorOutputs(t, unitHit);
    block.update();
  }

  std::vector<unsigned char> previousValues() {
    const unsigned char* p = localData().previousValues;
    return {p, p + previousValuesSize};
  }

  travon::HostedBlock block;
};
