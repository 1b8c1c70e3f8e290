// A small coefficient table for the unit-model tests (TABLE_WIDTH 8), with values that a test can
// recompute by hand. Every filled set has powers 1, 1, 1, normalising values 100 %, 1000 rpm,
// 100 bar, and a linear polynomial, so that the set (j, m) evaluates to
//     factor * (c0 + cx * Bt/100 + cy * n/1000 + cz * dp/100)
// (see fixture_table.h for the values of each quantity and the sets left empty or short).
#include "coefficient_table.h"

// clang-format off
#define E EMPTY_CELL
#define EMPTY_ROW {E, E, E, E, E, E, E, E}
#define HEAD(v) {v, E, E, E, E, E, E, E}
#define EMPTY_SET {EMPTY_ROW, EMPTY_ROW, EMPTY_ROW, EMPTY_ROW, EMPTY_ROW, EMPTY_ROW, EMPTY_ROW, EMPTY_ROW, EMPTY_ROW, EMPTY_ROW}
#define SET_HEAD(factor) HEAD(1), HEAD(1), HEAD(1), HEAD(100), HEAD(1000), HEAD(100), HEAD(factor)
// Coefficient order (x slowest, z fastest): 1, z, y, yz, x, xz, xy, xyz. The zero coefficients are
// ordinary values: every list fills its row.
#define LINEAR_SET(c0, cx, cy, cz, factor) {SET_HEAD(factor), {c0, cz, cy, 0, cx, 0, 0, 0}, EMPTY_ROW, EMPTY_ROW}
// Seven coefficients for the eight terms of powers 1, 1, 1.
#define SHORT_SET {SET_HEAD(1), {1, 0, 0, 0, 0, 0, 0, E}, EMPTY_ROW, EMPTY_ROW}

// Set id of (j, m): 2 j + m + 1.
#define QS(id) LINEAR_SET(id, 0.5, 0.25, 0.125, 1)
#define MS(id, factor) LINEAR_SET(20 + id, 1, 2, 3, factor)
#define VI(id) LINEAR_SET(id, 100, 0, 1, 10)
#define QL(id) LINEAR_SET(id, 0, 0, 1, 0.5)

const double coefTable[4][2][5][10][TABLE_WIDTH] = {
  { /* quadrant 0 */
    { /* mode 0 */ QS(1), MS(1, 2), EMPTY_SET, VI(1), QL(1) },
    { /* mode 1 */ QS(2), MS(2, 2), EMPTY_SET, VI(2), SHORT_SET },
  },
  { /* quadrant 1 */
    { /* mode 0 */ QS(3), MS(3, 2), EMPTY_SET, VI(3), QL(3) },
    { /* mode 1 */ QS(4), MS(4, 2), EMPTY_SET, VI(4), QL(4) },
  },
  { /* quadrant 2 */
    { /* mode 0 */ QS(5), MS(5, 2), EMPTY_SET, EMPTY_SET, QL(5) },
    { /* mode 1 */ QS(6), MS(6, 2), EMPTY_SET, VI(6), QL(6) },
  },
  { /* quadrant 3 */
    { /* mode 0 */ QS(7), MS(7, -1), EMPTY_SET, VI(7), QL(7) },
    { /* mode 1 */ QS(8), MS(8, 2), EMPTY_SET, VI(8), QL(8) },
  },
};
// clang-format on
