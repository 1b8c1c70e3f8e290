// Registration table of the 60 data work vectors, in index order.
#include "work_vectors.h"

namespace {
constexpr WorkVectorLayout untypedDouble(int width) { return {width, SS_DOUBLE, false}; }
constexpr WorkVectorLayout pointer() { return {1, SS_POINTER, true}; }
constexpr WorkVectorLayout integer() { return {1, SS_INTEGER, true}; }
constexpr WorkVectorLayout boolean() { return {1, SS_BOOLEAN, true}; }
}  // namespace

const WorkVectorLayout workVectorLayout[dwork::count] = {
    // 0..2: friction memories of lines A and B, motor speed sample
    untypedDouble(1), untypedDouble(1), untypedDouble(1),
    // 3..11: first-output times of the nine mode overrides
    untypedDouble(1), untypedDouble(1), untypedDouble(1), untypedDouble(1), untypedDouble(1),
    untypedDouble(1), untypedDouble(1), untypedDouble(1), untypedDouble(1),
    // 12, 13: derivative records of the lines' inertia terms
    untypedDouble(4), untypedDouble(4),
    // 14..29: unused pointers
    pointer(), pointer(), pointer(), pointer(), pointer(), pointer(), pointer(), pointer(),
    pointer(), pointer(), pointer(), pointer(), pointer(), pointer(), pointer(), pointer(),
    // 30..44: limit modes, saturation regions, held signs
    integer(), integer(), integer(), integer(), integer(), integer(), integer(), integer(),
    integer(), integer(), integer(), integer(), integer(), integer(), integer(),
    // 45..59: relay states and held comparisons
    boolean(), boolean(), boolean(), boolean(), boolean(), boolean(), boolean(), boolean(),
    boolean(), boolean(), boolean(), boolean(), boolean(), boolean(), boolean(),
};
