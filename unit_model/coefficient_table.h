// The coefficient table of one hydraulic unit: the constant data that a unit module carries.
//
// Every unit module is built with its own table source (unit_model/tables/<unit>_table.cpp) and
// with the compile definition TABLE_WIDTH, the number of doubles in one table row (Kesmar 27,
// Lundor 64, Pirsel 12). A table source includes this header as "coefficient_table.h" and defines
//
//     const double coefTable[4][2][5][10][TABLE_WIDTH] = { ... };
//
// so that the definition takes the external linkage of the declaration below.
//
// Layout, the last index running fastest:
//   coefTable[j][m][k][r][c]
//     j  table quadrant 0..3, counted counter-clockwise in the operating plane from (+, +):
//        0 = (+, +), 1 = (-, +), 2 = (-, -), 3 = (+, -); the plane is (n, dp) for a motor
//        and (Bt, dp) for a pump
//     m  mode 0..1: 0 = the unit works as a pump, 1 = the unit works as a motor
//     k  quantity 0..4: Qs, Ms, Ps, Vi, QL
//     r  row of the coefficient set 0..9 (below)
//     c  cell within the row, 0..TABLE_WIDTH-1
// Flat, the set (j, m, k) starts at row 100*j + 50*m + 10*k, and the cell (j, m, k, r, c) is the
// double at (100*j + 50*m + 10*k + r) * TABLE_WIDTH + c; 400 rows in all.
//
// Rows of one set (cell 0 only, unless stated):
//   0, 1, 2  highest powers ex, ey, ez of the displacement, speed and pressure variables
//            (whole numbers stored as doubles)
//   3, 4, 5  normalising values of Bt (%), n (rpm) and dp (bar)
//   6        output factor: the polynomial's value times it gives the quantity in its unit
//   7        the coefficient list, cells 0..count-1; coefficient i belongs to the term
//            x^px * y^py * z^pz with i = px*(ey+1)*(ez+1) + py*(ez+1) + pz
//   8, 9     unused
// Every cell without a value holds EMPTY_CELL, recognised by exact equality: cells 1 and up of
// rows 0 to 6, row 7 behind the list, rows 8 and 9, and every cell of a set without data. The
// count of a set is the number of cells of row 7 before the first EMPTY_CELL (a full row has
// TABLE_WIDTH); a count of 0 marks a set without data.
#pragma once

#ifndef TABLE_WIDTH
#error "TABLE_WIDTH (doubles per coefficient-table row) must be defined by the module's build"
#endif

// The empty-cell mark.
inline constexpr double EMPTY_CELL = 9999999.98765432;

inline constexpr int tableQuadrants = 4;
inline constexpr int tableModes = 2;
inline constexpr int tableQuantities = 5;
inline constexpr int tableSetRows = 10;

// Rows within one coefficient set.
enum CoefficientSetRow : int {
  rowPowerBt = 0,
  rowPowerN = 1,
  rowPowerDp = 2,
  rowNormBt = 3,
  rowNormN = 4,
  rowNormDp = 5,
  rowFactor = 6,
  rowCoefficients = 7,
};

extern const double coefTable[tableQuadrants][tableModes][tableQuantities][tableSetRows][TABLE_WIDTH];
