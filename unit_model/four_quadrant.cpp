// The four-quadrant calculation and the module-wide state of a unit module: the cache of
// coefficient blocks, built once per configuration, and the once-only warnings.
#include <cmath>

#include "travon/mex.h"
#include "unit_model.h"

namespace unit_model {

namespace {

// Module-wide state, zero at module load, shared by every block of the module.
// blockCache[k][slot]: the blocks of quantity k in quadrant-slot order (null = no block);
// cacheConfig[k]: the configuration + 1 the row was built for (0 = never built); cacheTable[k]:
// the table it was built from.
// preparedCache[k]: the same blocks with their loop counts and the slots that share their numbers.
CoefficientBlock* blockCache[quantityCount][quadrantSlots];
QuadrantBlocks preparedCache[quantityCount];
int cacheConfig[quantityCount];
const double* cacheTable[quantityCount];
bool warningShown[quantityCount];

const char* const missingDataWarning[quantityCount] = {
    "[Qs]:Input DATA for your parameters are empty or selected Quantity(s) are wrong. Please follow "
    "instruction of Veltra Four Quadrant Calculation and specify correctly recommended Fixed parameters",
    "[Ms]:Input DATA for your parameters are empty or selected Quantity(s) are wrong. Please follow "
    "instruction of Veltra Four Quadrant Calculation and specify correctly recommended Fixed parameters",
    "[Ps]:Input DATA for your parameters are empty or selected Quantity(s) are wrong. Please follow "
    "instruction of Veltra Four Quadrant Calculation and specify correctly recommended Fixed parameters",
    "[Vi]:Input DATA for your parameters are empty or selected Quantity(s) are wrong. Please follow "
    "instruction of Veltra Four Quadrant Calculation and specify correctly recommended Fixed parameters",
    "[QL]:Input DATA for your parameters are empty or selected Quantity(s) are wrong. Please follow "
    "instruction of Veltra Four Quadrant Calculation and specify correctly recommended Fixed parameters",
};

// The table sets (table quadrant, mode) held in quadrant slots 0..3. A motor's slots are the
// quadrants of the (n, dp) plane; a pump's are those of the (Bt, dp) plane seen along s = -Bt.
struct TableSet {
  int quadrant;
  int mode;
};
constexpr TableSet slotSets[2][quadrantSlots] = {
    /* asPUMP  */ {{1, 1}, {0, 0}, {3, 1}, {2, 0}},
    /* asMOTOR */ {{0, 1}, {1, 0}, {2, 1}, {3, 0}},
};

void freeCacheRow(int k) {
  for (CoefficientBlock*& block : blockCache[k]) {
    mxFree(block);
    block = nullptr;
  }
}

// Frees the cached blocks when the module is unloaded. Constructed when the first block is cached,
// that is after the host's memory services are set up, so it runs before they are torn down.
struct CacheRelease {
  CacheRelease() = default;
  CacheRelease(const CacheRelease&) = delete;
  CacheRelease& operator=(const CacheRelease&) = delete;
  ~CacheRelease() {
    for (int k = 0; k < quantityCount; ++k) freeCacheRow(k);
  }
};

void cacheBlock(int k, int slot, CoefficientBlock* block) {
  static const CacheRelease releaseAtUnload;
  mexMakeMemoryPersistent(block);
  blockCache[k][slot] = block;
}

// Rebuilds row k of the cache for `configuration` and `table` unless it was built for them
// already; a rebuild re-arms the quantity's warning. An unselected quantity gets no blocks.
void maintainCacheRow(int k, const double* table, int configuration, bool selected) {
  if (cacheConfig[k] == configuration + 1 && cacheTable[k] == table) return;
  cacheConfig[k] = configuration + 1;
  cacheTable[k] = table;
  warningShown[k] = false;
  freeCacheRow(k);
  if (!selected) return;
  for (int slot = 0; slot < quadrantSlots; ++slot) {
    const TableSet set = slotSets[configuration][slot];
    CoefficientBlock* block = buildCoefficientBlock(table, set.quadrant, set.mode, k);
    if (block != nullptr) cacheBlock(k, slot, block);
  }
  preparedCache[k] = prepareQuadrantBlocks(blockCache[k]);
}

bool rowComplete(int k) {
  for (const CoefficientBlock* block : blockCache[k]) {
    if (block == nullptr) return false;
  }
  return true;
}

// Operating quadrant from the direction variable s and the pressure difference p; zero of either
// sign counts as non-negative.
int operatingQuadrant(double s, double p) {
  if (s >= 0.0) return p >= 0.0 ? 0 : 3;
  return p >= 0.0 ? 1 : 2;
}

// The operating point in the variables of the calculation.
struct OperatingPoint {
  double btMagnitude;  // |Bt|, %
  double nMagnitude;   // |n|, rpm
  double s;            // direction variable: n for a motor, -Bt for a pump
  double p;            // pressure difference, bar
  double hs;           // half-width of the band around s = 0
  double hp;           // half-width of the band around p = 0
  int configuration;
  int quadrant;
};

// The regions of the operating plane: outside both bands, in the band around p = 0 only, in the
// band around s = 0 only, in both (the centre square). A point on a border belongs to the earlier
// region of the list; every border is continuous.
enum class Region { outer, pressureBand, directionBand, centre };

// The region of the operating point; false when s or p is NaN (no region holds it).
bool regionOf(const OperatingPoint& op, Region* region) {
  const bool outsideS = std::fabs(op.s) >= op.hs;
  const bool insideS = std::fabs(op.s) < op.hs;
  const bool outsideP = std::fabs(op.p) >= op.hp;
  const bool insideP = std::fabs(op.p) < op.hp;
  if (outsideS && outsideP) *region = Region::outer;
  else if (outsideS && insideP) *region = Region::pressureBand;
  else if (insideS && outsideP) *region = Region::directionBand;
  else if (insideS && insideP) *region = Region::centre;
  else return false;
  return true;
}

// Where the region evaluates the slots: in the pressure band at the band edge p = hp; in the
// s-band the speed of a motor, or the displacement of a pump, is held at the band edge.
EvaluationPoint evaluationPoint(const OperatingPoint& op, Region region) {
  const bool motor = op.configuration == asMOTOR;
  const bool inSBand = region == Region::directionBand || region == Region::centre;
  const bool inPBand = region == Region::pressureBand || region == Region::centre;
  const double bt = inSBand && !motor ? op.hs : op.btMagnitude;
  const double n = inSBand && motor ? op.hs : op.nMagnitude;
  return EvaluationPoint(bt, n, inPBand ? op.hp : std::fabs(op.p));
}

// Value of quantity k (its row of the cache complete) in the region of the operating point.
double regionValue(const QuadrantBlocks& blocks, const OperatingPoint& op, Region region,
                   EvaluationPoint& point) {
  const double s = op.s;
  const double p = op.p;
  const double hs = op.hs;
  const double hp = op.hp;
  double r[quadrantSlots] = {0.0, 0.0, 0.0, 0.0};
  switch (region) {
    case Region::outer:
      // the current quadrant's block alone
      evaluateQuadrants(blocks, point, op.quadrant + 1, r);
      return r[op.quadrant];
    case Region::pressureBand:
      // straight line in p between the quadrants on this side of s = 0
      evaluateQuadrants(blocks, point, 0, r);
      if (op.quadrant == 0 || op.quadrant == 3) return r[3] + (p + hp) * (r[0] - r[3]) / (2.0 * hp);
      return r[2] + (p + hp) * (r[1] - r[2]) / (2.0 * hp);
    case Region::directionBand:
      // straight line in s between the quadrants on this side of p = 0
      evaluateQuadrants(blocks, point, 0, r);
      if (op.quadrant == 0 || op.quadrant == 1) return r[1] + (s + hs) * (r[0] - r[1]) / (2.0 * hs);
      return r[2] + (s + hs) * (r[3] - r[2]) / (2.0 * hs);
    case Region::centre:
      // bilinear over [-hs, hs] x [-hp, hp]
      evaluateQuadrants(blocks, point, 0, r);
      return interpolateBilinear(hs, -hs, hs, -hs, -hp, -hp, hp, hp, r[3], r[2], r[0], r[1], s, p);
  }
  return mxGetNaN();
}

}  // namespace

void fourQuadrantCalculation(const double* table, double bt, double n, double dp,
                             double smallDisplacementLimit, double smallSpeedLimit,
                             double smallPressureLimit, int configuration, double selectQs,
                             double selectMs, double selectPs, double selectVi, double selectQL,
                             double results[quantityCount]) {
  if (configuration == asMOTOR) {
    if (!(bt >= 0.0)) mexErrMsgTxt("in case Unit 'asMOTOR' parameter Bt [%] has to be always POSITIVE !!");
  } else if (configuration == asPUMP) {
    n = std::fabs(n);
    bt = -bt;
    if (!(n >= 0.0)) mexErrMsgTxt("in case Unit ''asPUMP'' parameter n [rpm] has to be always POSITIVE !!");
  } else {
    mexErrMsgTxt("Wrong parameter Unit_configuration. Please specify 'asPUMP' or 'asMOTOR'");
  }

  OperatingPoint op{};
  op.btMagnitude = std::fabs(bt);
  op.nMagnitude = std::fabs(n);
  op.s = configuration == asMOTOR ? n : bt;
  op.p = dp;
  op.hs = configuration == asMOTOR ? smallSpeedLimit : smallDisplacementLimit;
  op.hp = smallPressureLimit;
  op.configuration = configuration;
  op.quadrant = operatingQuadrant(op.s, op.p);

  Region region = Region::outer;
  const bool defined = regionOf(op, &region);
  EvaluationPoint point = evaluationPoint(op, region);

  const double selectors[quantityCount] = {selectQs, selectMs, selectPs, selectVi, selectQL};
  for (int k = 0; k < quantityCount; ++k) {
    const bool selected = selectors[k] == 1.0;
    maintainCacheRow(k, table, configuration, selected);
    if (!selected) {
      results[k] = 0.0;
      continue;
    }
    if (!rowComplete(k)) {
      if (!warningShown[k]) {
        warningShown[k] = true;
        mexWarnMsgTxt(missingDataWarning[k]);
      }
      results[k] = 0.0;
      continue;
    }
    const double v = defined ? regionValue(preparedCache[k], op, region, point) : mxGetNaN();
    results[k] = v < 0.0 ? 0.0 : v;
  }
}

void fourQuadrantCalculation(double bt, double n, double dp, double smallDisplacementLimit,
                             double smallSpeedLimit, double smallPressureLimit, int configuration,
                             double selectQs, double selectMs, double selectPs, double selectVi,
                             double selectQL, double results[quantityCount]) {
  fourQuadrantCalculation(builtInTable(), bt, n, dp, smallDisplacementLimit, smallSpeedLimit,
                          smallPressureLimit, configuration, selectQs, selectMs, selectPs, selectVi,
                          selectQL, results);
}

void rearmWarnings() {
  for (bool& shown : warningShown) shown = false;
}

void forgetGivenTables() {
  for (int k = 0; k < quantityCount; ++k) {
    if (cacheTable[k] != builtInTable()) cacheConfig[k] = 0;
  }
}

}  // namespace unit_model
