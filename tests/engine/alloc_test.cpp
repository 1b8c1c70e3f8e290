// The loop's steady state allocates nothing: every operator new between an early output instant
// and the end of the run is counted (events, resets, held ports and discrete hits included).
#include <ostream>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "counting_new.h"
#include "recorder.h"

namespace {

using travon::HostedBlock;
using travon::engine::Method;
using namespace enginetest;

// Notes the allocation count at the first output instant from `from` on and at the last one.
class AllocationWatch : public travon::engine::Observer {
 public:
  explicit AllocationWatch(double from) : from_(from) {}
  void sample(double t, HostedBlock&, const double*) override {
    if (t < from_) return;
    if (atFrom < 0) atFrom = travon::test_support::newCalls();
    atEnd = travon::test_support::newCalls();
  }
  long atFrom = -1, atEnd = -1;

 private:
  double from_;
};

struct AllocCase {
  const char* module;
  std::vector<std::vector<double>> parameters;
  Method method;
};

void PrintTo(const AllocCase& c, std::ostream* os) {
  *os << c.module << " with " << travon::engine::methodName(c.method);
}

class SteadyLoop : public ::testing::TestWithParam<AllocCase> {};

TEST_P(SteadyLoop, AllocatesNothing) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer owns the allocation functions";
#endif
  const AllocCase& c = GetParam();
  HostedBlock block(c.module, c.parameters);
  Inputs input([](int, double t) { return t < 2.0 ? 1.0 : -2.0; });
  AllocationWatch watch(0.25);
  auto s = settings(3.0);
  s.solver.method = c.method;
  const auto stats = travon::engine::simulate(block, input, watch, s);
  ASSERT_GE(watch.atFrom, 0);
  EXPECT_EQ(watch.atEnd - watch.atFrom, 0) << "allocations in the loop";
  EXPECT_GT(stats.steps, 100);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SteadyLoop,
    ::testing::Values(AllocCase{"EngLimit", {}, Method::DormandPrince},
                      AllocCase{"EngLimit", {}, Method::TrBdf2},
                      AllocCase{"EngLimit", {}, Method::Bdf},
                      AllocCase{"EngLimit", {}, Method::Rosenbrock},
                      AllocCase{"EngSampled", {{0.002}, {0.0}}, Method::Rosenbrock},
                      AllocCase{"EngSampled", {{0.002}, {0.0}}, Method::DormandPrince}),
    [](const auto& info) {
      return std::string(info.param.module) + "_" + std::to_string(info.index);
    });

}  // namespace
