#include "non_finite.h"

#include <bit>
#include <cstdint>

double plusInfinity = 0.0;
double minusInfinity = 0.0;
double notANumber = 0.0;
float plusInfinityF = 0.0F;
float minusInfinityF = 0.0F;
float notANumberF = 0.0F;

namespace {
// IEEE 754 patterns: exponent all ones; the NaN has the sign bit and the top fraction bit set.
constexpr std::uint32_t floatPlusInfinityBits = 0x7F800000U;
constexpr std::uint32_t floatMinusInfinityBits = 0xFF800000U;
constexpr std::uint32_t floatNotANumberBits = 0xFFC00000U;
constexpr std::uint64_t doublePlusInfinityBits = 0x7FF0000000000000ULL;
constexpr std::uint64_t doubleMinusInfinityBits = 0xFFF0000000000000ULL;
constexpr std::uint64_t doubleNotANumberBits = 0xFFF8000000000000ULL;
}  // namespace

// The values are built from their bit patterns as integers, so they come out the same whatever
// the host's byte order.
void initNonFiniteValues(std::size_t realSize) {
  const std::size_t bitsPerReal = 8U * realSize;
  plusInfinityF = std::bit_cast<float>(floatPlusInfinityBits);
  minusInfinityF = std::bit_cast<float>(floatMinusInfinityBits);
  notANumberF = std::bit_cast<float>(floatNotANumberBits);
  if (bitsPerReal == 32U) {
    plusInfinity = static_cast<double>(plusInfinityF);
    minusInfinity = static_cast<double>(minusInfinityF);
    notANumber = static_cast<double>(notANumberF);
  } else {
    plusInfinity = std::bit_cast<double>(doublePlusInfinityBits);
    minusInfinity = std::bit_cast<double>(doubleMinusInfinityBits);
    notANumber = std::bit_cast<double>(doubleNotANumberBits);
  }
}

bool isInfinite(double value) { return value == plusInfinity || value == minusInfinity; }
bool isInfiniteF(float value) { return value == plusInfinityF || value == minusInfinityF; }
bool isNotANumber(double value) { return value != value; }
bool isNotANumberF(float value) { return value != value; }
