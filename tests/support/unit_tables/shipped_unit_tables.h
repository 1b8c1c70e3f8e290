// The three shipped coefficient tables as flat vectors (the layout of
// unit_model/coefficient_table.h), compiled from the same sources as the unit modules: the tables a
// test hands a module as its parameter to show that a given table equal to the built-in one changes
// nothing.
#pragma once

#include <vector>

namespace travon::test_support {

std::vector<double> shippedKesmarTable();  // 400 x 27
std::vector<double> shippedLundorTable();  // 400 x 64
std::vector<double> shippedPirselTable();  // 400 x 12

}  // namespace travon::test_support
