// tools/tablegen: the plans of the three units' coefficient tables and their generation.
//
// A plan says, per unit, which table sets hold data, their header values (highest powers,
// normalising values, output factor), and where each list comes from: fitted to the unit's loss
// model (tools/fit/loss_models.h) or kept verbatim from the unit's original table. Generation fits
// every planned set and places it in its table quadrants. Uses travon_fit only.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "coefficient_fit.h"
#include "loss_models.h"
#include "table_source.h"

namespace travon::tablegen {

struct SetPlan {
  fit::Quantity quantity;
  fit::SetHeader header;
  std::optional<std::vector<double>> keptList;  // a list kept verbatim; otherwise fitted
};

// Where one set of lists goes: table quadrant and mode.
struct Placement {
  int quadrant;
  int mode;
};

struct ModePlan {
  fit::UnitMode modelMode;           // which loss model the lists are fitted to
  std::vector<Placement> placements;  // the table sets that hold these lists
  std::vector<SetPlan> sets;
};

struct UnitPlan {
  fit::Unit unit;
  std::string fileName;  // e.g. "kesmar_table.cpp"
  int width;             // TABLE_WIDTH
  std::vector<ModePlan> modes;
};

const std::vector<UnitPlan>& unitPlans();

// Samples per axis of the normalised box the lists are fitted on.
inline constexpr int fitPointsPerAxis = 11;

struct GeneratedSet {
  fit::CoefficientSet set;
  bool kept;
  fit::Residuals residuals;  // against the loss model on the fit grid
};

struct GeneratedMode {
  const ModePlan* plan;
  std::vector<GeneratedSet> sets;  // in the plan's order
};

struct GeneratedTable {
  const UnitPlan* plan;
  std::vector<GeneratedMode> modes;
  fit::TableSource source;
};

GeneratedTable generateTable(const UnitPlan& plan);

}  // namespace travon::tablegen
