// The values of the unit-model test table (fixture_table.cpp), recomputed in closed form.
//
// Quantities of the set (j, m), id = 2 j + m + 1, with x = Bt/100, y = n/1000, z = dp/100:
//   Qs  id + 0.5 x + 0.25 y + 0.125 z
//   Ms  factor * (20 + id + x + 2 y + 3 z), factor 2, except -1 in (3, 0)
//   Ps  no data in any set
//   Vi  10 * (id + 100 x + z); no data in (2, 0)
//   QL  0.5 * (id + z); the set (0, 1) holds seven coefficients for eight terms
#pragma once

namespace fixture {

inline int setId(int j, int m) { return 2 * j + m + 1; }

// Value of the set (j, m) of quantity k at (bt %, n rpm, dp bar), before clamping at 0.
inline double setValue(int k, int j, int m, double bt, double n, double dp) {
  const double x = bt / 100.0, y = n / 1000.0, z = dp / 100.0;
  const double id = setId(j, m);
  switch (k) {
    case 0: return id + 0.5 * x + 0.25 * y + 0.125 * z;
    case 1: return (j == 3 && m == 0 ? -1.0 : 2.0) * (20.0 + id + x + 2.0 * y + 3.0 * z);
    case 3: return 10.0 * (id + 100.0 * x + z);
    case 4: return 0.5 * (id + z);
    default: return 0.0;
  }
}

}  // namespace fixture
