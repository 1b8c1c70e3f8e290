// The module's non-finite constants and their classification tests.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>

#include "non_finite.h"

namespace {

TEST(NonFiniteValues, PatternsForEitherRealWidth) {
  for (std::size_t width : {8U, 4U}) {
    SCOPED_TRACE(width);
    initNonFiniteValues(width);
    EXPECT_EQ(std::bit_cast<std::uint64_t>(plusInfinity), 0x7FF0000000000000ULL);
    EXPECT_EQ(std::bit_cast<std::uint64_t>(minusInfinity), 0xFFF0000000000000ULL);
    EXPECT_EQ(std::bit_cast<std::uint64_t>(notANumber), 0xFFF8000000000000ULL);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(plusInfinityF), 0x7F800000U);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(minusInfinityF), 0xFF800000U);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(notANumberF), 0xFFC00000U);
  }
  // the NaN carries the sign bit: not the positive quiet NaN
  EXPECT_NE(std::bit_cast<std::uint64_t>(notANumber),
            std::bit_cast<std::uint64_t>(std::numeric_limits<double>::quiet_NaN()));
}

TEST(NonFiniteValues, Classification) {
  initNonFiniteValues(8);
  struct Case {
    double value;
    float valueF;
    bool infinite;
    bool nan;
  };
  const Case cases[] = {
      {plusInfinity, plusInfinityF, true, false},
      {minusInfinity, minusInfinityF, true, false},
      {notANumber, notANumberF, false, true},
      {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<float>::quiet_NaN(), false,
       true},
      {std::numeric_limits<double>::max(), std::numeric_limits<float>::max(), false, false},
      {0.0, -0.0F, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(isInfinite(c.value), c.infinite);
    EXPECT_EQ(isNotANumber(c.value), c.nan);
    EXPECT_EQ(isInfiniteF(c.valueF), c.infinite);
    EXPECT_EQ(isNotANumberF(c.valueF), c.nan);
  }
}

}  // namespace
