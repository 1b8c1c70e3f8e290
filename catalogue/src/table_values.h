// The normalising values of each unit's coefficient table, read from its generated source: one
// file per unit compiles that source (with the row width its unit model is built with) inside a
// namespace of its own, so that the three tables do not meet. Only the few values read here are
// kept in an optimised build.
#pragma once

#include "travon/catalogue.h"

namespace travon::catalogue {

// Table modes (unit_model/coefficient_table.h).
inline constexpr int pumpMode = 0;
inline constexpr int motorMode = 1;

// The values of table quadrant 0, by table mode (a set without data gives the empty-cell mark).
struct TableNormalisations {
  Normalisation modes[2];
};

TableNormalisations kesmarTableNormalisations();
TableNormalisations lundorTableNormalisations();
TableNormalisations pirselTableNormalisations();

}  // namespace travon::catalogue
