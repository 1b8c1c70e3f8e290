// The plain vector loops the integrators put in the place of the library's give the library's
// results to the bit: every special case of the coefficients the library tells apart, with the
// result in a vector of its own or in one of the operands, on values that include signed zeros,
// equal and opposite operands and magnitudes far apart.
#include <gtest/gtest.h>
#include <nvector/nvector_serial.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "sundials_adapter.h"
#include "vector_ops.h"

namespace {

constexpr int kLength = 64;

class VectorOps : public ::testing::Test {
 protected:
  VectorOps() : ctx_(travon::engine::sundials::newContext()) {}
  ~VectorOps() override {
    for (N_Vector v : made_) N_VDestroy(v);
    SUNContext_Free(&ctx_);
  }

  // A vector with the library's operations, or with the plain loops.
  N_Vector make(const std::vector<double>& values, bool plain) {
    N_Vector v = N_VNew_Serial(kLength, ctx_);
    if (plain) travon::engine::useShortVectorOps(v);
    std::memcpy(NV_DATA_S(v), values.data(), kLength * sizeof(double));
    made_.push_back(v);
    return v;
  }

  // Operands: random values of magnitudes from 1e-12 to 1e12 and both signs, with entries where
  // the second is the first, its negative, +0 or -0, and pairs of zeros of each sign.
  static std::vector<std::vector<double>> operands() {
    std::mt19937_64 random(20260102);
    std::uniform_real_distribution<double> mantissa(-1.0, 1.0);
    std::uniform_int_distribution<int> exponent(-12, 12);
    std::vector<std::vector<double>> v(3, std::vector<double>(kLength));
    for (auto& values : v)
      for (double& x : values) x = mantissa(random) * std::pow(10.0, exponent(random));
    const double zeros[4][2] = {{0.0, 0.0}, {0.0, -0.0}, {-0.0, 0.0}, {-0.0, -0.0}};
    for (int i = 0; i < 4; ++i) {
      v[0][i] = zeros[i][0];
      v[1][i] = zeros[i][1];
    }
    for (int i = 4; i < 12; ++i) v[1][i] = v[0][i];
    for (int i = 12; i < 20; ++i) v[1][i] = -v[0][i];
    for (int i = 20; i < 24; ++i) v[1][i] = i % 2 == 0 ? 0.0 : -0.0;
    return v;
  }

  static bool sameBits(N_Vector a, N_Vector b) {
    return std::memcmp(NV_DATA_S(a), NV_DATA_S(b), kLength * sizeof(double)) == 0;
  }

  SUNContext ctx_ = nullptr;
  std::vector<N_Vector> made_;
};

// Where the result goes: a vector of its own, or the first or the second operand.
enum class Into { Own, First, Second };

const char* name(Into into) {
  return into == Into::Own ? "own" : into == Into::First ? "first operand" : "second operand";
}

TEST_F(VectorOps, LinearSumIsTheLibrarysToTheBit) {
  const auto v = operands();
  const double pairs[][2] = {{1, 1},   {1, -1},   {-1, 1},  {-1, -1},  {1, 2.5},  {2.5, 1},
                             {-1, 0.3}, {0.3, -1}, {2, 2},   {2, -2},   {-2, 2},   {0.7, -0.2},
                             {0, 1},   {1, 0},    {0, 0},   {-0.5, -0.5}};
  for (const auto& [a, b] : pairs) {
    for (Into into : {Into::Own, Into::First, Into::Second}) {
      SCOPED_TRACE(::testing::Message() << "a = " << a << ", b = " << b << ", into " << name(into));
      N_Vector x[2], y[2], z[2];
      for (int plain = 0; plain < 2; ++plain) {
        x[plain] = make(v[0], plain);
        y[plain] = make(v[1], plain);
        z[plain] = into == Into::Own ? make(v[2], plain) : into == Into::First ? x[plain] : y[plain];
      }
      N_VLinearSum_Serial(a, x[0], b, y[0], z[0]);
      N_VLinearSum(a, x[1], b, y[1], z[1]);
      EXPECT_TRUE(sameBits(z[0], z[1]));
    }
  }
}

TEST_F(VectorOps, ScaleIsTheLibrarysToTheBit) {
  const auto v = operands();
  for (const double c : {1.0, -1.0, 0.0, -0.0, 2.5, -0.3}) {
    for (Into into : {Into::Own, Into::First}) {
      SCOPED_TRACE(::testing::Message() << "c = " << c << ", into " << name(into));
      N_Vector x[2], z[2];
      for (int plain = 0; plain < 2; ++plain) {
        x[plain] = make(v[0], plain);
        z[plain] = into == Into::Own ? make(v[2], plain) : x[plain];
      }
      N_VScale_Serial(c, x[0], z[0]);
      N_VScale(c, x[1], z[1]);
      EXPECT_TRUE(sameBits(z[0], z[1]));
    }
  }
}

TEST_F(VectorOps, LinearCombinationIsTheLibrarysToTheBit) {
  const auto v = operands();
  const std::vector<std::vector<double>> coefficients = {
      {1.0}, {-0.4}, {1.0, 1.0}, {1.0, -1.0}, {-1.0, 1.0}, {0.5, 0.5}, {0.3, -2.0},
      {1.0, 0.2, -0.7}, {0.25, 1.0, -1.0, 3.0}, {-1.0, 0.1, 0.2, 0.3, 0.4}};
  for (const auto& c : coefficients) {
    for (Into into : {Into::Own, Into::First}) {
      SCOPED_TRACE(::testing::Message() << c.size() << " vectors, c0 = " << c[0] << ", into "
                                        << name(into));
      std::vector<N_Vector> x[2];
      N_Vector z[2];
      for (int plain = 0; plain < 2; ++plain) {
        for (std::size_t j = 0; j < c.size(); ++j) x[plain].push_back(make(v[j % 3], plain));
        z[plain] = into == Into::Own ? make(v[2], plain) : x[plain][0];
      }
      std::vector<double> c0 = c, c1 = c;
      const int count = static_cast<int>(c.size());
      EXPECT_EQ(N_VLinearCombination_Serial(count, c0.data(), x[0].data(), z[0]), 0);
      EXPECT_EQ(N_VLinearCombination(count, c1.data(), x[1].data(), z[1]), 0);
      EXPECT_TRUE(sameBits(z[0], z[1]));
    }
  }
}

TEST_F(VectorOps, WeightedRmsNormIsTheLibrarysToTheBit) {
  auto v = operands();
  for (double& w : v[1]) w = std::fabs(w);
  const N_Vector x0 = make(v[0], false), w0 = make(v[1], false);
  const N_Vector x1 = make(v[0], true), w1 = make(v[1], true);
  const double library = N_VWrmsNorm_Serial(x0, w0);
  const double plain = N_VWrmsNorm(x1, w1);
  EXPECT_EQ(std::memcmp(&library, &plain, sizeof library), 0) << library << " " << plain;
}

}  // namespace
