// The unit model: the Veltra four-quadrant calculation of one hydraulic unit.
//
// Owns: the coefficient blocks assembled from the unit's constant table (coefficient_table.h), the
// polynomial and interpolation kernels, quadrant selection with blending near the axes, and the
// module-wide state of a unit module (the coefficient-block cache and the once-only warnings).
//
// May call: the C++ standard library and the host's array, memory and message services
// (travon/mex.h). Compiled once into every unit module, with that module's table.
//
// Quantities, in result order: 0 Qs loss flow between the ports (l/min), 1 Ms loss torque (N m),
// 2 Ps third characteristic of the tables, 3 Vi displacement (cm^3/rev), 4 QL leakage flow (l/min).
#pragma once

namespace unit_model {

inline constexpr int quantityCount = 5;
inline constexpr int quadrantSlots = 4;

enum Quantity : int { quantityQs = 0, quantityMs = 1, quantityPs = 2, quantityVi = 3, quantityQL = 4 };

// Unit_configuration.
enum UnitConfiguration : int { asPUMP = 0, asMOTOR = 1 };

// A coefficient block: one coefficient set assembled for evaluation, count + 8 doubles in host
// memory. A block is handled through a pointer to its first double.
using CoefficientBlock = double;

// Positions within a coefficient block.
enum CoefficientBlockPosition : int {
  blockNormBt = 0,      // normalising value of Bt (%)
  blockNormN = 1,       // normalising value of n (rpm)
  blockNormDp = 2,      // normalising value of dp (bar)
  blockPowers = 3,      // 3, 4, 5: highest powers ex, ey, ez
  blockFactor = 6,      // output factor
  blockCountedList = 7, // the count, then the coefficients from position 8 on
};

// A coefficient table in the flat layout of coefficient_table.h: tableCellCount() doubles, the
// cell (j, m, k, r, c) at (100*j + 50*m + 10*k + r) * TABLE_WIDTH + c.
int tableCellCount();
// The unit's own table, compiled into the module.
const double* builtInTable();

// Assembles the set (table quadrant j, mode m, quantity k) of `table` (of the unit's own table
// without it) into a new block allocated with mxCalloc (not made persistent); null when the set
// has no coefficients.
CoefficientBlock* buildCoefficientBlock(const double* table, int j, int m, int k);
CoefficientBlock* buildCoefficientBlock(int j, int m, int k);

// Loop counts of a coefficient list for its powers: terms per variable, floor(e) + 1 for a power
// e >= 0, none for e < 0 or NaN (no terms at all when a variable has none), and whether the list
// holds fewer coefficients than the terms need. `count` is the list's count.
struct TermCounts {
  int x, y, z;
  bool tooShort;
};
TermCounts termCounts(double count, const double* powers);

// The sum over c_i * x^px * y^py * z^pz for px < counts.x, py < counts.y, pz < counts.z (the power
// of z changing fastest), never below 0; the powers are formed by repeated multiplication.
// `coefficients` holds the terms' coefficients in that order; counts.tooShort is not looked at.
double polynomialValue(double x, double y, double z, const double* coefficients,
                       const TermCounts& counts);

// The polynomial sum over c_i * x^px * y^py * z^pz for px <= ex, py <= ey, pz <= ez (the power of z
// changing fastest), never below 0. `list` is a counted list (list[0] the count, then the
// coefficients); `powers` holds ex, ey, ez. Ends the host call with an error when the list holds
// fewer coefficients than the powers need.
double Polyout(double x, double y, double z, const double* list, const double* powers);

// A coefficient block with its loop counts worked out once; a null block is a set without data.
struct PreparedBlock {
  const CoefficientBlock* block;
  TermCounts counts;
};

// The blocks of one quantity in quadrant-slot order. sameAs[slot] is the first slot whose block
// holds the same numbers (the slot itself when there is none): evaluated at one point, both give
// the same value, which is then computed once.
struct QuadrantBlocks {
  PreparedBlock slots[quadrantSlots];
  int sameAs[quadrantSlots];
};

// Prepares the blocks of one quantity (quadrant-slot order, any of them null).
QuadrantBlocks prepareQuadrantBlocks(const CoefficientBlock* const blocks[quadrantSlots]);

// One evaluation point (bt %, n rpm, dp bar) and its normalised variables x = bt / normBt,
// y = n / normN, z = dp / normDp for the blocks of each slot: divided out once for as long as the
// blocks evaluated in a slot share their normalising values (the quantities of one table set do).
class EvaluationPoint {
 public:
  EvaluationPoint(double bt, double n, double dp);
  // x, y, z of `block`, evaluated in `slot`.
  const double* variables(int slot, const CoefficientBlock* block);

 private:
  struct SlotVariables {
    bool known;
    double norms[3];
    double xyz[3];
  };
  double point_[3];
  SlotVariables slots_[quadrantSlots];
};

// Evaluates the blocks of one quantity (each non-null) at `point`, in the quantity's unit:
// which = 0 evaluates all four into out[0..3], which = 1..4 only slot which - 1 into
// out[which - 1]; the other positions of out are left as they are. Ends the host call with an error
// at the first evaluated block whose list is too short.
void evaluateQuadrants(const QuadrantBlocks& blocks, EvaluationPoint& point, int which,
                       double out[quadrantSlots]);

// Bilinear interpolation over a rectangle: points 1, 2 on the lower edge (y1 = y2), points 3, 4 on
// the upper edge (y3 = y4) with values f1..f4, taken at (x, y). y4 is not used; no clamping.
double interpolateBilinear(double x1, double x2, double x3, double x4, double y1, double y2,
                           double y3, double y4, double f1, double f2, double f3, double f4, double x,
                           double y);

// The four-quadrant calculation on the coefficient table `table` (tableCellCount() doubles, the
// unit's own table without it). Computes quantity k when its selector equals 1 and writes the five
// results (each >= 0, 0 when not selected or without data, NaN for a NaN operating point) into
// `results`. The three limits (%, rpm, bar) are the half-widths of the blending bands. Errors
// (configuration, sign rules, short coefficient lists) end the host call. The cache holds the
// blocks of one table and configuration per quantity: another table or configuration rebuilds it.
void fourQuadrantCalculation(const double* table, double bt, double n, double dp,
                             double smallDisplacementLimit, double smallSpeedLimit,
                             double smallPressureLimit, int configuration, double selectQs,
                             double selectMs, double selectPs, double selectVi, double selectQL,
                             double results[quantityCount]);
void fourQuadrantCalculation(double bt, double n, double dp, double smallDisplacementLimit,
                             double smallSpeedLimit, double smallPressureLimit, int configuration,
                             double selectQs, double selectMs, double selectPs, double selectVi,
                             double selectQL, double results[quantityCount]);

// Re-arms the once-only warnings of the five quantities (the end of a run); the cache is kept.
void rearmWarnings();

// The end of a run that gave its own table: the table's memory may be reused by the next run, so
// cache rows built from a table other than the unit's own are built again at their next use.
void forgetGivenTables();

}  // namespace unit_model
