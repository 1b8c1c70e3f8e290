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

TEST(HostArrays, ClassesAnswerTheClassTestsTruthfully) {
  EntryScope scope;
  struct Case {
    const char* what;
    mxArray* array;
    mxClassID classId;
    std::size_t elementSize;
    bool numeric, isDouble, complex, sparse;
  };
  const Case cases[] = {
      {"double", mxCreateDoubleMatrix(2, 3, mxREAL), mxDOUBLE_CLASS, 8, true, true, false, false},
      {"complex double", mxCreateDoubleMatrix(2, 3, mxCOMPLEX), mxDOUBLE_CLASS, 8, true, true, true, false},
      {"single", mxCreateNumericMatrix(2, 3, mxSINGLE_CLASS, mxREAL), mxSINGLE_CLASS, 4, true, false, false, false},
      {"int8", mxCreateNumericMatrix(2, 3, mxINT8_CLASS, mxREAL), mxINT8_CLASS, 1, true, false, false, false},
      {"uint16", mxCreateNumericMatrix(2, 3, mxUINT16_CLASS, mxREAL), mxUINT16_CLASS, 2, true, false, false, false},
      {"int32", mxCreateNumericMatrix(2, 3, mxINT32_CLASS, mxREAL), mxINT32_CLASS, 4, true, false, false, false},
      {"uint64", mxCreateNumericMatrix(2, 3, mxUINT64_CLASS, mxREAL), mxUINT64_CLASS, 8, true, false, false, false},
      {"complex int16", mxCreateNumericMatrix(2, 3, mxINT16_CLASS, mxCOMPLEX), mxINT16_CLASS, 2, true, false, true, false},
      {"logical", mxCreateLogicalMatrix(2, 3), mxLOGICAL_CLASS, sizeof(mxLogical), false, false, false, false},
      {"char", mxCreateString("abcdef"), mxCHAR_CLASS, 2, false, false, false, false},
      {"sparse", mxCreateSparse(2, 3, 4, mxREAL), mxDOUBLE_CLASS, 8, true, true, false, true},
  };
  for (const Case& c : cases) {
    ASSERT_NE(c.array, nullptr) << c.what;
    EXPECT_EQ(mxGetClassID(c.array), c.classId) << c.what;
    EXPECT_EQ(mxGetElementSize(c.array), c.elementSize) << c.what;
    EXPECT_EQ(mxIsNumeric(c.array), c.numeric) << c.what;
    EXPECT_EQ(mxIsDouble(c.array), c.isDouble) << c.what;
    EXPECT_EQ(mxIsComplex(c.array), c.complex) << c.what;
    EXPECT_EQ(mxIsSparse(c.array), c.sparse) << c.what;
    EXPECT_EQ(mxGetNumberOfElements(c.array), 6u) << c.what;
    EXPECT_NE(mxGetData(c.array), nullptr) << c.what;
    EXPECT_EQ(mxGetImagData(c.array) != nullptr, c.complex) << c.what;
    // Only the elements of a double array are doubles.
    EXPECT_EQ(mxGetPr(c.array) != nullptr, c.isDouble) << c.what;
    EXPECT_EQ(mxGetIr(c.array) != nullptr, c.sparse) << c.what;
  }
  EXPECT_EQ(mxCreateNumericMatrix(1, 1, mxCHAR_CLASS, mxREAL), nullptr);
  EXPECT_EQ(mxCreateNumericMatrix(1, 1, mxLOGICAL_CLASS, mxREAL), nullptr);
  EXPECT_EQ(mxCreateNumericMatrix(SIZE_MAX / 2, 4, mxINT8_CLASS, mxREAL), nullptr);
  EXPECT_EQ(mxCreateSparse(SIZE_MAX / 2, SIZE_MAX, 1, mxREAL), nullptr);
}

TEST(HostArrays, ScalarOfEveryClassIsItsFirstElementAsADouble) {
  EntryScope scope;
  mxArray* i32 = mxCreateNumericMatrix(1, 2, mxINT32_CLASS, mxREAL);
  static_cast<std::int32_t*>(mxGetData(i32))[0] = -7;
  EXPECT_EQ(mxGetScalar(i32), -7.0);
  mxArray* u64 = mxCreateNumericMatrix(1, 1, mxUINT64_CLASS, mxREAL);
  static_cast<std::uint64_t*>(mxGetData(u64))[0] = 1ull << 40;
  EXPECT_EQ(mxGetScalar(u64), 1099511627776.0);
  mxArray* f = mxCreateNumericMatrix(1, 1, mxSINGLE_CLASS, mxREAL);
  static_cast<float*>(mxGetData(f))[0] = 0.5f;
  EXPECT_EQ(mxGetScalar(f), 0.5);
  EXPECT_EQ(mxGetScalar(mxCreateLogicalScalar(true)), 1.0);
  EXPECT_EQ(mxGetScalar(mxCreateString("0")), 48.0);
  EXPECT_EQ(mxGetScalar(mxCreateString("")), 0.0);

  mxArray* sparse = mxCreateSparse(3, 2, 2, mxREAL);
  EXPECT_EQ(mxGetScalar(sparse), 0.0);  // nothing stored
  mxGetPr(sparse)[0] = 9.0;
  mxGetIr(sparse)[0] = 2;
  mxGetJc(sparse)[1] = 1;  // the one stored element is in column 0
  mxGetJc(sparse)[2] = 1;
  EXPECT_EQ(mxGetScalar(sparse), 9.0);
  EXPECT_EQ(mxGetNzmax(sparse), 2u);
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
