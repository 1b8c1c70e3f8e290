// Host arrays, scoped host memory, entry calls and warnings of travon_mex, without modules.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "travon/entry.h"
#include "travon/mex.h"

namespace travon {
namespace {

bool allZero(const void* p, std::size_t bytes) {
  const auto* b = static_cast<const unsigned char*>(p);
  for (std::size_t i = 0; i < bytes; ++i) {
    if (b[i] != 0) return false;
  }
  return true;
}

TEST(HostMemory, ScopeFreesWhatWasNotMadePersistent) {
  const std::size_t before = liveAllocationCount();
  void* kept = nullptr;
  mxArray* keptArray = nullptr;
  {
    EntryScope scope;
    void* block = mxCalloc(64, 3);
    ASSERT_NE(block, nullptr);
    EXPECT_TRUE(allZero(block, 192));
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % alignof(std::max_align_t), 0u);
    mxCreateDoubleMatrix(3, 2, mxREAL);
    kept = mxCalloc(8, sizeof(double));
    mexMakeMemoryPersistent(kept);
    keptArray = mxCreateDoubleScalar(2.5);
    mexMakeArrayPersistent(keptArray);
    mxFree(mxMalloc(10));
    EXPECT_EQ(liveAllocationCount(), before + 4);
  }
  EXPECT_EQ(liveAllocationCount(), before + 2);
  EXPECT_EQ(mxGetScalar(keptArray), 2.5);
  mxFree(kept);
  mxDestroyArray(keptArray);
  EXPECT_EQ(liveAllocationCount(), before);
}

TEST(HostMemory, NestedScopesFreeOnlyTheirOwnAllocations) {
  const std::size_t before = liveAllocationCount();
  {
    EntryScope outer;
    void* outerBlock = mxCalloc(1, 8);
    mxArray* outerArray = mxCreateDoubleScalar(1.0);
    {
      EntryScope inner;
      mxCalloc(1, 8);
      mxFree(outerBlock);  // an outer block may be freed early from within an inner call
      EXPECT_EQ(liveAllocationCount(), before + 2);
    }
    EXPECT_EQ(liveAllocationCount(), before + 1);
    EXPECT_EQ(mxGetScalar(outerArray), 1.0);
  }
  EXPECT_EQ(liveAllocationCount(), before);
}

TEST(HostMemory, AllocationsOutsideAnyScopeLiveUntilFreed) {
  const std::size_t before = liveAllocationCount();
  void* block = mxCalloc(4, 4);
  mxArray* array = mxCreateDoubleMatrix(2, 2, mxREAL);
  { EntryScope scope; }
  EXPECT_EQ(liveAllocationCount(), before + 2);
  mxFree(block);
  mxDestroyArray(array);
  mxFree(nullptr);
  mxDestroyArray(nullptr);
  EXPECT_EQ(liveAllocationCount(), before);
}

TEST(HostMemory, OverflowingRequestsFailInsteadOfWrapping) {
  EXPECT_EQ(mxCalloc(SIZE_MAX / 2, 4), nullptr);
  EXPECT_EQ(mxMalloc(SIZE_MAX), nullptr);
  EXPECT_EQ(mxCreateDoubleMatrix(SIZE_MAX / 4, 4, mxREAL), nullptr);
}

TEST(HostArrays, RealDoubleMatricesColumnByColumn) {
  EntryScope scope;
  mxArray* a = mxCreateDoubleMatrix(2, 3, mxREAL);
  EXPECT_EQ(mxGetM(a), 2u);
  EXPECT_EQ(mxGetN(a), 3u);
  EXPECT_EQ(mxGetNumberOfElements(a), 6u);
  EXPECT_TRUE(allZero(mxGetPr(a), 6 * sizeof(double)));
  EXPECT_TRUE(mxIsNumeric(a) && mxIsDouble(a) && !mxIsComplex(a) && !mxIsEmpty(a));
  mxGetPr(a)[0] = -4.0;
  EXPECT_EQ(mxGetScalar(a), -4.0);

  mxArray* empty = mxCreateDoubleMatrix(0, 0, mxREAL);
  EXPECT_TRUE(mxIsEmpty(empty));
  EXPECT_EQ(mxGetScalar(empty), 0.0);
  EXPECT_TRUE(std::isnan(mxGetNaN()));
  EXPECT_TRUE(std::isinf(mxGetInf()) && mxGetInf() > 0.0);
}

// entries used as modules below
void allocateThenFail(int, mxArray*[], int, const mxArray*[]) {
  mxCalloc(100, 1);
  mxCreateDoubleMatrix(4, 4, mxREAL);
  mexErrMsgTxt("the call failed");
}

void formatThenFail(int, mxArray*[], int nrhs, const mxArray*[]) {
  mexErrMsgIdAndTxt("travon:test", "%d arguments, %s", nrhs, "too few");
}

void returnScalar(int, mxArray* plhs[], int, const mxArray* prhs[]) {
  mxCalloc(1, 1);
  plhs[0] = mxCreateDoubleScalar(mxGetScalar(prhs[0]) * 2.0);
}

TEST(EntryCall, ErrorCallEndsTheCallAndFreesItsMemory) {
  const std::size_t before = liveAllocationCount();
  struct Case {
    MexFunction fn;
    const char* text;
  };
  for (const Case& c : {Case{allocateThenFail, "the call failed"},
                        Case{formatThenFail, "0 arguments, too few"}}) {
    try {
      callEntry(c.fn, 0, nullptr, 0, nullptr);
      ADD_FAILURE() << "no error for " << c.text;
    } catch (const EntryError& e) {
      EXPECT_STREQ(e.what(), c.text);
    }
    EXPECT_EQ(liveAllocationCount(), before);
  }
}

TEST(EntryCall, LeftArraysBelongToTheCaller) {
  const std::size_t before = liveAllocationCount();
  mxArray* argument = mxCreateDoubleScalar(21.0);
  const mxArray* prhs[1] = {argument};
  {
    EntryScope caller;  // a module calling another one
    mxArray* plhs[1] = {nullptr};
    callEntry(returnScalar, 1, plhs, 1, prhs);
    EXPECT_EQ(mxGetScalar(plhs[0]), 42.0);
    EXPECT_EQ(liveAllocationCount(), before + 2);
  }
  EXPECT_EQ(liveAllocationCount(), before + 1);  // the result went with the caller's scope

  mxArray* plhs[1] = {nullptr};
  callEntry(returnScalar, 1, plhs, 1, prhs);  // the host calling: the result is its own
  EXPECT_EQ(mxGetScalar(plhs[0]), 42.0);
  mxDestroyArray(plhs[0]);
  mxDestroyArray(argument);
  EXPECT_EQ(liveAllocationCount(), before);
}

TEST(Warnings, GoToTheSinkOrToStandardError) {
  std::vector<std::string> seen;
  WarningSink previous = setWarningSink([&](const std::string& text) { seen.push_back(text); });
  mexWarnMsgTxt("data missing for Qs");
  EXPECT_EQ(seen, std::vector<std::string>{"data missing for Qs"});

  setWarningSink(nullptr);  // back to the default sink
  testing::internal::CaptureStderr();
  mexWarnMsgTxt("data missing for Ms");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Warning: data missing for Ms\n");
  setWarningSink(previous);
}

}  // namespace
}  // namespace travon
