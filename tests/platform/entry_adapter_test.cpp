// The entry adapter compiled into every module, exercised through the probe modules' entries:
// argument checks and their texts, the command-line sizes query, registration of a child
// structure, and the dispatch of method calls.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "probe_module.h"
#include "travon/entry.h"
#include "travon/loader.h"
#include "travon/sfunction_abi.h"

namespace travon {
namespace {

MexFunction probeEntry() { return loadModule("Probe").entry; }

// Right arrays of an entry call, owned by the test.
struct Arguments {
  std::vector<mxArray*> arrays;
  // Takes over the arrays and destroys them with itself. Pass it by reference: a copy would
  // destroy the same arrays again.
  explicit Arguments(std::vector<mxArray*> a) : arrays(std::move(a)) {}
  ~Arguments() {
    for (mxArray* a : arrays) mxDestroyArray(a);
  }
  // C++ does not convert mxArray** to const mxArray** by itself, hence the cast; the entry gets
  // the arrays themselves, not copies.
  const mxArray** data() { return const_cast<const mxArray**>(arrays.data()); }
  int count() const { return static_cast<int>(arrays.size()); }
};

mxArray* scalar(double v) { return mxCreateDoubleScalar(v); }
mxArray* empty() { return mxCreateDoubleMatrix(0, 0, mxREAL); }

// The error text of an entry call, "" when it succeeded.
std::string entryError(MexFunction entry, int nlhs, Arguments& args) {
  // Two slots, because one case passes a left count of 2.
  mxArray* plhs[2] = {nullptr, nullptr};
  try {
    callEntry(entry, nlhs, plhs, args.count(), args.data());
  } catch (const EntryError& e) {
    return e.what();
  }
  // A successful call hands its result to the caller. It is destroyed here so that tests comparing
  // the live allocation count see no remainder.
  mxDestroyArray(plhs[0]);
  return "";
}

TEST(EntryAdapter, ArgumentErrorsUseTheHostTexts) {
  const std::string own = "MEX level2 S-function \"Probe\"";
  struct Case {
    const char* what;
    int nlhs;
    // A function and not a list of arrays: each case builds its arrays inside the loop, after the
    // count was taken, and Arguments frees them in the same round.
    std::vector<mxArray*> (*args)();
    std::string text;
  };
  const Case cases[] = {
      {"three right arrays", 1, [] { return std::vector<mxArray*>{empty(), empty(), empty()}; },
       own + " must be called with at least 4 right hand arguments"},
      {"two left slots", 2, [] { return std::vector<mxArray*>{empty(), empty(), empty(), scalar(0)}; },
       own + " called with too many left hand arguments"},
      {"fractional flag", 1, [] { return std::vector<mxArray*>{empty(), empty(), empty(), scalar(0.5)}; },
       "The 4th right hand argument, FLAG, passed to " + own + " must be an integer"},
      {"flag of two elements", 1,
       [] { return std::vector<mxArray*>{empty(), empty(), empty(), mxCreateDoubleMatrix(1, 2, mxREAL)}; },
       "The 4th right hand argument, FLAG, passed to " + own + " must be an integer"},
      {"empty flag", 1, [] { return std::vector<mxArray*>{empty(), empty(), empty(), empty()}; },
       "The 4th right hand argument, FLAG, passed to " + own + " must be an integer"},
      {"NaN flag", 1, [] { return std::vector<mxArray*>{empty(), empty(), empty(), scalar(mxGetNaN())}; },
       "The 4th right hand argument, FLAG, passed to " + own + " must be an integer"},
      {"flag 3", 1, [] { return std::vector<mxArray*>{empty(), empty(), empty(), scalar(3)}; },
       "Invalid flag passed to " + own},
  };
  // The table holds only functions and text, so the count starts without any of the cases' arrays.
  const std::size_t before = liveAllocationCount();
  for (const Case& c : cases) {
    Arguments args(c.args());
    EXPECT_EQ(entryError(probeEntry(), c.nlhs, args), c.text) << c.what;
  }
  EXPECT_EQ(liveAllocationCount(), before);
}

// A 1 x 1 array of the class holding 0 (a char array: the character '0').
mxArray* zeroOfClass(mxClassID classId) {
  // mxCreateNumericMatrix makes numeric classes only, so logical and char arrays come from their
  // own calls. The numeric array starts out filled with zeros.
  if (classId == mxLOGICAL_CLASS) return mxCreateLogicalScalar(false);
  if (classId == mxCHAR_CLASS) return mxCreateString("0");
  return mxCreateNumericMatrix(1, 1, classId, mxREAL);
}

// Most of the flags in classes other than double hold the valid value 0, so it is the class alone
// that must get them refused.
TEST(EntryAdapter, FlagMustBeARealFullDoubleScalarWithAnIntegerValue) {
  const std::string text = "The 4th right hand argument, FLAG, passed to MEX level2 S-function "
                           "\"Probe\" must be an integer";
  struct Case {
    const char* what;
    // Owned by the table only until the loop hands it to an Arguments; it must not be used after
    // that round.
    mxArray* flag;
  };
  std::vector<Case> cases;
  // The first element names std::pair so that the list's type can be deduced; the rest convert to
  // it.
  for (auto [name, classId] : {std::pair{"single", mxSINGLE_CLASS}, {"int8", mxINT8_CLASS},
                               {"uint8", mxUINT8_CLASS}, {"int16", mxINT16_CLASS},
                               {"uint16", mxUINT16_CLASS}, {"int32", mxINT32_CLASS},
                               {"uint32", mxUINT32_CLASS}, {"int64", mxINT64_CLASS},
                               {"uint64", mxUINT64_CLASS}, {"logical", mxLOGICAL_CLASS},
                               {"char", mxCHAR_CLASS}}) {
    cases.push_back({name, zeroOfClass(classId)});
  }
  cases.push_back({"complex", mxCreateDoubleMatrix(1, 1, mxCOMPLEX)});
  cases.push_back({"sparse", mxCreateSparse(1, 1, 1, mxREAL)});
  cases.push_back({"1 x 2", mxCreateDoubleMatrix(1, 2, mxREAL)});
  cases.push_back({"2 x 1", mxCreateDoubleMatrix(2, 1, mxREAL)});
  cases.push_back({"empty", empty()});
  cases.push_back({"NaN", scalar(mxGetNaN())});
  cases.push_back({"Inf", scalar(mxGetInf())});
  cases.push_back({"-Inf", scalar(-mxGetInf())});
  cases.push_back({"0.5", scalar(0.5)});
  // Taken while all 20 flags are alive (11 classes and 9 other shapes or values). The loop
  // destroys them, so the count must end 20 lower.
  const std::size_t before = liveAllocationCount();
  for (const Case& c : cases) {
    Arguments args({empty(), empty(), empty(), c.flag});
    // The same arguments serve both calls, so a refused call must leave them intact. A left count
    // of 0 is checked too, as it is also a legal way to ask for the sizes.
    for (int nlhs : {0, 1}) {
      EXPECT_EQ(entryError(probeEntry(), nlhs, args), text) << c.what << ", nlhs " << nlhs;
    }
  }
  EXPECT_EQ(liveAllocationCount(), before - cases.size());  // the flags went with their arguments
}

TEST(EntryAdapter, SizesQueryWithNoLeftCountFillsTheOneSlot) {
  const std::size_t before = liveAllocationCount();
  {
    EntryScope caller;  // as a module calling another one: the result must outlive the call
    Arguments args({empty(), empty(), empty(), scalar(0), scalar(kProbeNormal)});
    // A left count of 0 still leaves room for one result, as when a call's value goes unassigned.
    mxArray* plhs[1] = {nullptr};
    callEntry(probeEntry(), 0, plhs, args.count(), args.data());
    // The checks below read through this pointer, so the test stops here if it is null.
    ASSERT_NE(plhs[0], nullptr);
    EXPECT_EQ(mxGetM(plhs[0]), static_cast<std::size_t>(SIZES_LENGTH));
    EXPECT_EQ(mxGetPr(plhs[0])[SIZES_NUM_CONT_STATES], 2.0);
    callEntry(probeEntry(), 0, nullptr, args.count(), args.data());  // no slot: nothing is kept
  }
  EXPECT_EQ(liveAllocationCount(), before);
}

// The command-line query: the module builds its own structure from host memory of the call.
std::vector<double> commandLineSizes(std::vector<double> parameters) {
  // Three empty arrays and flag 0 make the query; block parameters start at the fifth argument.
  std::vector<mxArray*> a = {empty(), empty(), empty(), scalar(0)};
  for (double p : parameters) a.push_back(scalar(p));
  // Copies the pointers, not the arrays: args becomes the owner and a must not free them.
  Arguments args(a);
  mxArray* plhs[1] = {nullptr};
  callEntry(probeEntry(), 1, plhs, args.count(), args.data());
  EXPECT_EQ(mxGetM(plhs[0]), static_cast<std::size_t>(SIZES_LENGTH));
  EXPECT_EQ(mxGetN(plhs[0]), 1u);
  // Copied out before the array is destroyed, since the pointers would dangle afterwards.
  std::vector<double> sizes(mxGetPr(plhs[0]), mxGetPr(plhs[0]) + SIZES_LENGTH);
  mxDestroyArray(plhs[0]);
  return sizes;
}

TEST(EntryAdapter, CommandLineQueryReturnsTheRegisteredSizes) {
  const std::size_t before = liveAllocationCount();
  const std::vector<double> sizes = commandLineSizes({kProbeNormal});
  EXPECT_EQ(liveAllocationCount(), before);  // the structure and its records went with the call
  // Starts at zero so that the comparison also proves that every entry not set below is 0.
  std::vector<double> expected(SIZES_LENGTH, 0.0);
  expected[SIZES_NUM_CONT_STATES] = 2;
  expected[SIZES_NUM_OUTPUT_PORTS] = 2;
  expected[SIZES_NUM_INPUT_PORTS] = 1;
  expected[SIZES_DIRECT_FEEDTHROUGH] = 1;
  expected[SIZES_NUM_SAMPLE_TIMES] = 3;
  expected[SIZES_NUM_SFCN_PARAMS] = 1;
  expected[SIZES_SFCN_PARAMS_COUNT] = 1;
  expected[SIZES_NUM_NONSAMPLED_ZCS] = 1;
  expected[SIZES_OPTIONS] = SS_OPTION_DISALLOW_CONSTANT_SAMPLE_TIME;
  expected[SIZES_NUM_DWORK] = 2;
  expected[SIZES_VERSION] = SIMSTRUCT_VERSION_LEVEL2;
  expected[SIZES_INPUT_WIDTH_0] = 3;
  expected[SIZES_OUTPUT_WIDTH_0] = 2;
  expected[SIZES_OUTPUT_WIDTH_0 + 1] = 2;
  expected[SIZES_INPUT_FEEDTHROUGH_0] = 1;
  // The two work records together: kLogLength elements for the log and one for the kept pointer.
  expected[SIZES_DWORK_ELEMENTS] = kLogLength + 1;
  EXPECT_EQ(sizes, expected);
}

TEST(EntryAdapter, CommandLineQueryShowsAParameterCountMismatch) {
  // One parameter is expected, so no parameters and two parameters cover both sides of the count.
  for (const std::vector<double>& parameters : {std::vector<double>{}, std::vector<double>{0, 0}}) {
    const std::vector<double> sizes = commandLineSizes(parameters);
    EXPECT_EQ(sizes[SIZES_NUM_SFCN_PARAMS], 1);
    // The mismatch is not an error: the caller sees 1 expected beside 0 or 2 given and can judge
    // from that.
    EXPECT_EQ(sizes[SIZES_SFCN_PARAMS_COUNT], static_cast<double>(parameters.size()));
    EXPECT_EQ(sizes[SIZES_NUM_CONT_STATES], 0);  // registration stopped at the count
    EXPECT_EQ(sizes[SIZES_NUM_INPUT_PORTS], 0);
  }
}

TEST(EntryAdapter, CommandLineQueryReportsTheBlockError) {
  const std::size_t before = liveAllocationCount();
  // The block can refuse by setting its error status or by raising an error in a call. Both must
  // reach the caller as an EntryError with the bare text, and both must free what the query had
  // built.
  for (auto [mode, text] : {std::pair{kProbeSizesErrorStatus, kProbeSizesRefusal},
                            std::pair{kProbeSizesErrorCall, kProbeSizesFailure}}) {
    Arguments args({empty(), empty(), empty(), scalar(0), scalar(mode)});
    EXPECT_EQ(entryError(probeEntry(), 1, args), text);
  }
  EXPECT_EQ(liveAllocationCount(), before);
}

// A child structure as a loading block prepares it: records in place, no count hooks.
struct ChildStructure {
  // S and info point at the members below, so a ChildStructure must not be copied or moved: the
  // copy's pointers would still lead to the first one.
  SimStruct S{};
  SimStructModelInfo info{};
  SimStructInputPort inputs[1]{};
  SimStructOutputPort outputs[2]{};
  SimStructDWork dwork[2]{};
  double log[kLogLength]{};
  void* kept = nullptr;
  double x[2]{}, dx[2]{}, zcs[1]{}, u[3]{}, y0[2]{}, y1[2]{};
  double sampleTimes[3]{}, offsets[3]{};
  int tasks[3] = {0, 1, 2};
  int hits[3]{};
  double taskTimes[3]{};
  // Must be declared before slots, which is initialised from it; the other way round slots would
  // take an indeterminate pointer.
  mxArray* parameter = scalar(kProbeNormal);
  const mxArray* slots[1] = {parameter};

  // Keeps the pointer and not the text, so name must outlive the structure; the tests pass
  // literals.
  explicit ChildStructure(const char* name) {
    S.modelName = name;
    S.root = &S;
    S.mdlInfo = &info;
    info.simTimeStep = MAJOR_TIME_STEP;
    info.numSampleTimes = 3;
    info.sampleHits = hits;
    info.taskTimes = taskTimes;
    S.inputPorts = inputs;
    S.outputPorts = outputs;
    S.dwork = dwork;
    dwork[0].array = log;
    // This record's data is one pointer, so its array is the address of kept.
    dwork[1].array = &kept;
    inputs[0].signal = u;
    outputs[0].signal = y0;
    outputs[1].signal = y1;
    S.contStates = x;
    S.dX = dx;
    S.nonsampledZCs = zcs;
    S.sampleTimes = sampleTimes;
    S.offsetTimes = offsets;
    S.sampleTimeTaskIDs = tasks;
    S.sfcnParams = slots;
    S.sfcnParamsCount = 1;
  }
  ~ChildStructure() { mxDestroyArray(parameter); }

  // The load call: the packed address in the second right array. "" or the error text.
  std::string load(MexFunction entry, double version = SIMSTRUCT_VERSION_LEVEL2) {
    // The shape of a sizes query, except that the second array is a column holding the packed
    // address.
    Arguments args({empty(), mxCreateDoubleMatrix(kPackedAddressLength, 1, mxREAL), empty(), scalar(0)});
    packSimStructAddress(&S, mxGetPr(args.arrays[1]));
    // Written after packing so that the version asked for stands last. Passing 0.0 makes an array
    // that has the address but not the mark.
    mxGetPr(args.arrays[1])[kPackedAddressLength - 1] = version;
    return entryError(entry, 1, args);
  }

  // A method call: left count below 0, the structure in the second left slot.
  void call(MexFunction entry, double code, int tid = 0) {
    // The flag here is a 1 x 2 array of method code and task id, a shape that is refused when the
    // left count is 0 or more.
    Arguments args({empty(), empty(), empty(), mxCreateDoubleMatrix(1, 2, mxREAL)});
    mxGetPr(args.arrays[3])[0] = code;
    mxGetPr(args.arrays[3])[1] = tid;
    // The structure travels disguised as an array. It stays owned by this object and must not be
    // given to mxDestroyArray.
    mxArray* plhs[2] = {nullptr, reinterpret_cast<mxArray*>(&S)};
    // The left count of -1 tells the adapter that this is a method call. Errors the method sets
    // are left in S.errorStatus for the test to read.
    callEntry(entry, -1, plhs, args.count(), args.data());
  }
};

TEST(EntryAdapter, ChildRegistrationInstallsMethodsAndRunsTheSizes) {
  ChildStructure child("Probe");
  ASSERT_EQ(child.load(probeEntry()), "");
  // The structure begins zeroed, so this value and the sizes below can only have come from the
  // load.
  EXPECT_EQ(child.S.version, SIMSTRUCT_VERSION_LEVEL2);
  EXPECT_EQ(child.S.numContStates, 2);
  EXPECT_EQ(child.inputs[0].width, 3);
  EXPECT_EQ(child.outputs[1].width, 2);
  EXPECT_NE(child.S.methods.mdlOutputs, nullptr);
  EXPECT_NE(child.S.methods.mdlGetTimeOfNextVarHit, nullptr);  // the stub
  EXPECT_EQ(child.S.errorStatus, nullptr);
}

TEST(EntryAdapter, ChildOfAnotherNameIsRejected) {
  ChildStructure child("Kesmar");
  EXPECT_EQ(child.load(probeEntry()),
            "S-function name mismatch. Name in source is \"#define S_FUNCTION_NAME Probe\", whereas "
            "name of the S-function MEX file is \"Kesmar\". The source needs to be updated");
  // The name is checked before anything is installed, so a rejected child has no methods to call.
  EXPECT_EQ(child.S.methods.mdlOutputs, nullptr);
}

TEST(EntryAdapter, AddressWithoutTheVersionIsNoChild) {
  // Without the version mark the second array is not an address: the module answers the query
  // on its own structure, and the child is left untouched.
  ChildStructure child("Probe");
  // No block parameter is passed, yet the query succeeds, since a wrong parameter count is
  // reported in the sizes and not as an error.
  EXPECT_EQ(child.load(probeEntry(), 0.0), "");
  EXPECT_EQ(child.S.methods.mdlOutputs, nullptr);
  EXPECT_EQ(child.S.numContStates, 0);
}

TEST(EntryAdapter, OnlyRealDoublesWithIntegerWordsCarryAnAddress) {
  // The words of the child's address, and the version, in arrays that are no packed address: each
  // is answered on the module's own structure, and the child is left untouched.
  ChildStructure child("Probe");
  std::vector<double> words(kPackedAddressLength);
  packSimStructAddress(&child.S, words.data());
  const auto copyInto = [&](mxArray* a) {
    // mxGetData and not mxGetPr, because one of the arrays is int64. Its elements are 8 bytes wide
    // like a double, so the bytes fit, though they no longer read as the same numbers.
    for (int i = 0; i < kPackedAddressLength; ++i) static_cast<double*>(mxGetData(a))[i] = words[i];
    return a;
  };
  struct Case {
    const char* what;
    mxArray* x;
  };
  std::vector<Case> cases = {
      {"complex", copyInto(mxCreateDoubleMatrix(kPackedAddressLength, 1, mxCOMPLEX))},
      {"sparse", copyInto(mxCreateSparse(kPackedAddressLength, 1, kPackedAddressLength, mxREAL))},
      {"int64 of the same bytes", copyInto(mxCreateNumericMatrix(kPackedAddressLength, 1, mxINT64_CLASS, mxREAL))},
      {"row", copyInto(mxCreateDoubleMatrix(1, kPackedAddressLength, mxREAL))},
  };
  // The words must fit 32 bits: 4294967296 is 2^32, one past the largest unsigned value, and
  // -2147483649 is one below the smallest signed value.
  for (double bad : {0.5, 4294967296.0, -2147483649.0, mxGetNaN(), mxGetInf()}) {
    mxArray* x = copyInto(mxCreateDoubleMatrix(kPackedAddressLength, 1, mxREAL));
    // One bad word is enough to make the whole array no address.
    mxGetPr(x)[0] = bad;
    cases.push_back({"word out of the 32-bit integers", x});
  }
  for (const Case& c : cases) {
    // The parameter lets the module's own structure register in full, so an empty error text means
    // that the query was answered.
    Arguments args({empty(), c.x, empty(), scalar(0), scalar(kProbeNormal)});
    EXPECT_EQ(entryError(probeEntry(), 1, args), "") << c.what;
    EXPECT_EQ(child.S.methods.mdlOutputs, nullptr) << c.what;
    EXPECT_EQ(child.S.numContStates, 0) << c.what;
  }
}

TEST(EntryAdapter, MethodCallsReachEveryMethod) {
  ChildStructure child("Probe");
  ASSERT_EQ(child.load(probeEntry()), "");
  const MexFunction entry = probeEntry();
  for (int code : {SFCN_INITIALIZE_SAMPLE_TIMES, SFCN_START, SFCN_INITIALIZE_CONDITIONS, SFCN_OUTPUTS,
                   SFCN_UPDATE, SFCN_DERIVATIVES, SFCN_ZERO_CROSSINGS, SFCN_TERMINATE}) {
    // Reset before each call so that a code left by the previous method cannot pass for this one.
    child.log[kLogLastCode] = -1;
    child.call(entry, code + 0.75, 3);  // the integer part is the code
    // The sample times method leaves no entry in the log; its effect is checked through the
    // offsets below.
    if (code != SFCN_INITIALIZE_SAMPLE_TIMES) {
      EXPECT_EQ(child.log[kLogLastCode], code) << code;
    }
    EXPECT_EQ(child.S.errorStatus, nullptr) << code;
  }
  EXPECT_EQ(child.offsets[2], FIXED_IN_MINOR_STEP_OFFSET);  // sample times ran
  // The loop passed task 3 and terminate came last, so the 0 shows that the task id is not handed
  // to terminate.
  EXPECT_EQ(child.log[kLogLastTid], 0);                       // terminate logs task 0
  EXPECT_EQ(child.x[0], 0.5);                                 // initial conditions ran
  EXPECT_EQ(child.dx[0], 1.0);                                // derivatives ran
  // The value is x[0] - 1 with x[0] = 0.5, so it needs the initial conditions to have run earlier
  // in the loop.
  EXPECT_EQ(child.zcs[0], 0.5 - 1.0);                         // zero crossings ran
  EXPECT_EQ(child.log[kLogTerminations], 1);

  // Outputs does get the task id, so the 2 must arrive unchanged.
  child.call(entry, SFCN_OUTPUTS, 2);
  EXPECT_EQ(child.log[kLogLastTid], 2);

  // Cleared after the load had set it to 2, so that the 2 below can only come from this call.
  child.S.numContStates = 0;
  child.call(entry, SFCN_INITIALIZE_SIZES);
  EXPECT_EQ(child.S.numContStates, 2);
}

TEST(EntryAdapter, StubsAndUnknownCodesSetTheErrorStatus) {
  ChildStructure probe("Probe");
  ASSERT_EQ(probe.load(probeEntry()), "");
  // Two modules are needed because each lacks a different method: Probe has no next hit routine
  // and ProbeChild has no zero crossings.
  ChildStructure child("ProbeChild");
  ASSERT_EQ(child.load(loadModule("ProbeChild").entry), "");
  struct Case {
    ChildStructure* block;
    MexFunction entry;
    double code;
    std::string status;
  };
  const std::string invalid = "Invalid flag encountered in simulink";
  // The invalid codes lie one past the last method, below the first, beyond the range of an int,
  // and at NaN. Converting the last two to an int is undefined in C++, so the range has to be
  // tested on the double.
  const Case cases[] = {
      {&probe, probeEntry(), SFCN_GET_TIME_OF_NEXT_VAR_HIT,
       "To have a variable sample time, you must define MDL_GET_TIME_OF_NEXT_VAR_HIT and add a "
       "mdlGetTimeOfNextVarHit routine"},
      {&child, loadModule("ProbeChild").entry, SFCN_ZERO_CROSSINGS,
       "To have nonsampled zero crossings, you must define MDL_ZERO_CROSSINGS and have a "
       "mdlZeroCrossings routine"},
      {&probe, probeEntry(), SFCN_METHOD_CODE_COUNT, invalid},
      {&probe, probeEntry(), -1, invalid},
      {&probe, probeEntry(), 1e12, invalid},
      {&probe, probeEntry(), std::numeric_limits<double>::quiet_NaN(), invalid},
  };
  for (const Case& c : cases) {
    // Several cases share one block, so a status left by the case before would hide a call that
    // set none.
    c.block->S.errorStatus = nullptr;
    c.block->call(c.entry, c.code);
    // Building a std::string from a null pointer is undefined, so the test stops here if no status
    // was set.
    ASSERT_NE(c.block->S.errorStatus, nullptr) << c.code;
    EXPECT_EQ(std::string(c.block->S.errorStatus), c.status) << c.code;
  }
}

}  // namespace
}  // namespace travon
