// Host arrays: m x n elements of one class, stored column by column (complex ones with their
// imaginary parts apart; sparse ones as stored elements with row indices and column starts),
// scoped like host memory.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include "registry.h"
#include "travon/mex.h"

// Every creator here ends in create, which checks the sizes, allocates zero-filled parts, marks
// the header with a magic number and enrolls it in the registry. The accessors pass their pointer
// through checked, which aborts the process when the pointer is null or the magic number is
// absent. Destruction runs in a fixed order: mxDestroyArray takes the header out of the registry,
// then freeArray clears the magic number and frees the parts. A creator answers null when its
// sizes or class are refused or memory runs out, so callers must test the result.
struct mxArray {
  travon::detail::AllocationHeader header;  // first, so that the registry can reach the array
  mxClassID classId;
  bool complex;
  bool sparse;
  std::size_t m;
  std::size_t n;
  std::size_t elementSize;
  void* real;       // m * n elements (sparse: nzmax), null when there are none
  void* imag;       // as many, for a complex array; else null
  mwIndex* ir;      // sparse: nzmax row indices
  // Column j owns the stored elements jc[j] up to but not including jc[j + 1], so jc[n] is the
  // total stored. With jc = {0, 2, 2, 3}, column 0 has two elements, column 1 none and column 2
  // one.
  mwIndex* jc;      // sparse: n + 1 column starts
  // Stays 0 for a full array; mxGetNzmax computes m * n for those instead of reading it.
  std::size_t nzmax;
};

namespace travon::detail {

namespace {

constexpr std::uint32_t kArrayMagic = 0x61727231u;

// Drops const because the getters hand out writable pointers from a const array.
mxArray* checked(const mxArray* a) {
  if (a == nullptr || a->header.magic != kArrayMagic) {
    std::fprintf(stderr, "travon_mex: not a host array\n");
    std::abort();
  }
  return const_cast<mxArray*>(a);
}

// A result of 0 means the class has no storable element, which create takes as a refusal.
std::size_t elementSizeOf(mxClassID classId) {
  switch (classId) {
    case mxDOUBLE_CLASS: return sizeof(double);
    case mxSINGLE_CLASS: return sizeof(float);
    case mxINT8_CLASS:
    case mxUINT8_CLASS: return 1;
    case mxINT16_CLASS:
    case mxUINT16_CLASS: return 2;
    case mxINT32_CLASS:
    case mxUINT32_CLASS: return 4;
    case mxINT64_CLASS:
    case mxUINT64_CLASS: return 8;
    case mxLOGICAL_CLASS: return sizeof(mxLogical);
    case mxCHAR_CLASS: return sizeof(mxChar);
    case mxUNKNOWN_CLASS: break;
  }
  return 0;
}

// Zero-filled room for `count` items of `size` bytes; null for none, or when it cannot be had
// (`failed` then set).
void* zeroed(std::size_t count, std::size_t size, bool& failed) {
  // An empty request returns null without touching `failed`, so an array with no elements is not
  // mistaken for an allocation failure. `failed` is only ever raised here, which lets create make
  // several requests and test once.
  if (count == 0) return nullptr;
  void* p = std::calloc(count, size);
  failed = failed || p == nullptr;
  return p;
}

// Works on a partly built array too, since free ignores null.
void freeParts(mxArray* a) {
  std::free(a->real);
  std::free(a->imag);
  std::free(a->ir);
  std::free(a->jc);
}

// A registered array of `count` stored elements, or null.
mxArray* create(std::size_t m, std::size_t n, mxClassID classId, bool complex, bool sparse,
                std::size_t count) {
  constexpr std::size_t most = std::numeric_limits<std::size_t>::max();
  const std::size_t size = elementSizeOf(classId);
  // Each test keeps a size computation from wrapping: m * n, count * size, and the n + 1 column
  // starts. With a 64-bit size_t, m = 2^33 and n = 2^31 would wrap to 0 elements; most / n is 2^33
  // - 1, less than m, so the request is refused. The size and n tests come first because they
  // guard the divisions.
  if (size == 0 || (n != 0 && m > most / n) || count > most / size || (sparse && n == most)) {
    return nullptr;
  }
  // The braces null every pointer, which freeParts relies on if a later allocation fails.
  auto* a = new (std::nothrow) mxArray{};
  if (a == nullptr) return nullptr;
  bool failed = false;
  a->real = zeroed(count, size, failed);
  if (complex) a->imag = zeroed(count, size, failed);
  if (sparse) {
    a->ir = static_cast<mwIndex*>(zeroed(count, sizeof(mwIndex), failed));
    a->jc = static_cast<mwIndex*>(zeroed(n + 1, sizeof(mwIndex), failed));
  }
  if (failed) {
    freeParts(a);
    delete a;
    return nullptr;
  }
  a->classId = classId;
  a->complex = complex;
  a->sparse = sparse;
  a->m = m;
  a->n = n;
  a->elementSize = size;
  a->nzmax = sparse ? count : 0;
  // The header is filled and enrolled only after all allocations have succeeded, so the registry
  // never receives a half-built array.
  a->header.magic = kArrayMagic;
  a->header.kind = AllocationKind::array;
  a->header.slot = registry().enroll(&a->header);
  return a;
}

mxArray* createFull(std::size_t m, std::size_t n, mxClassID classId, bool complex) {
  return create(m, n, classId, complex, false, m * n);  // an m * n that wraps is refused by create
}

// 64-bit integers beyond 2^53 can lose their low digits in the conversion to double.
template <typename T>
double firstAs(const void* data) {
  T value;
  std::memcpy(&value, data, sizeof value);
  return static_cast<double>(value);
}

}  // namespace

AllocationHeader* arrayHeader(const mxArray* a) { return &checked(a)->header; }

// The cast from header to array holds only while `header` is the first member of mxArray. The
// registry is not updated here, so mxDestroyArray must call forget beforehand.
void freeArray(AllocationHeader* header) {
  auto* a = reinterpret_cast<mxArray*>(header);
  a->header.magic = 0;
  freeParts(a);
  delete a;
}

}  // namespace travon::detail

using travon::detail::checked;
using travon::detail::registry;

mxArray* mxCreateDoubleMatrix(std::size_t m, std::size_t n, mxComplexity complexity) {
  return travon::detail::createFull(m, n, mxDOUBLE_CLASS, complexity == mxCOMPLEX);
}

mxArray* mxCreateDoubleScalar(double value) {
  mxArray* a = mxCreateDoubleMatrix(1, 1, mxREAL);
  if (a != nullptr) static_cast<double*>(a->real)[0] = value;
  return a;
}

mxArray* mxCreateNumericMatrix(std::size_t m, std::size_t n, mxClassID classId,
                               mxComplexity complexity) {
  // Logical and character arrays have their own creators; an unknown class is refused later, by
  // its element size of 0.
  if (classId == mxLOGICAL_CLASS || classId == mxCHAR_CLASS) return nullptr;
  return travon::detail::createFull(m, n, classId, complexity == mxCOMPLEX);
}

mxArray* mxCreateLogicalMatrix(std::size_t m, std::size_t n) {
  return travon::detail::createFull(m, n, mxLOGICAL_CLASS, false);
}

mxArray* mxCreateLogicalScalar(bool value) {
  mxArray* a = mxCreateLogicalMatrix(1, 1);
  if (a != nullptr) static_cast<mxLogical*>(a->real)[0] = value;
  return a;
}

// Makes a 1 x length row without a terminating zero; null text gives a 1 x 0 array.
mxArray* mxCreateString(const char* text) {
  const std::size_t length = text != nullptr ? std::strlen(text) : 0;
  mxArray* a = travon::detail::createFull(1, length, mxCHAR_CLASS, false);
  if (a == nullptr) return nullptr;
  auto* chars = static_cast<mxChar*>(a->real);
  // Going through unsigned char prevents sign extension: byte 0xE9 is stored as 233 even where
  // char is signed.
  for (std::size_t i = 0; i < length; ++i) chars[i] = static_cast<unsigned char>(text[i]);
  return a;
}

// A request for 0 elements still gets room for one, so the data and row-index pointers are not
// null. The zeroed column starts mean that nothing is stored yet.
mxArray* mxCreateSparse(std::size_t m, std::size_t n, std::size_t nzmax, mxComplexity complexity) {
  return travon::detail::create(m, n, mxDOUBLE_CLASS, complexity == mxCOMPLEX, true,
                                nzmax > 0 ? nzmax : 1);
}

void mxDestroyArray(mxArray* a) {
  if (a == nullptr) return;
  registry().forget(&checked(a)->header);
  travon::detail::freeArray(&a->header);
}

void mexMakeArrayPersistent(mxArray* a) {
  if (a == nullptr) return;
  registry().release(&checked(a)->header);
}

// Null means either another class or an array without elements; mxGetData serves the other
// classes.
double* mxGetPr(const mxArray* a) {
  mxArray* array = checked(a);
  return array->classId == mxDOUBLE_CLASS ? static_cast<double*>(array->real) : nullptr;
}

double* mxGetPi(const mxArray* a) {
  mxArray* array = checked(a);
  return array->classId == mxDOUBLE_CLASS ? static_cast<double*>(array->imag) : nullptr;
}

void* mxGetData(const mxArray* a) { return checked(a)->real; }
void* mxGetImagData(const mxArray* a) { return checked(a)->imag; }
mwIndex* mxGetIr(const mxArray* a) { return checked(a)->ir; }
mwIndex* mxGetJc(const mxArray* a) { return checked(a)->jc; }
std::size_t mxGetNzmax(const mxArray* a) {
  const mxArray* array = checked(a);
  return array->sparse ? array->nzmax : array->m * array->n;
}

std::size_t mxGetM(const mxArray* a) { return checked(a)->m; }
std::size_t mxGetN(const mxArray* a) { return checked(a)->n; }
// Counts the full m * n for sparse arrays as well: a 5 x 4 sparse array with room for 3 elements
// gives 20 here and 3 from mxGetNzmax. A sparse array with nothing stored is therefore not empty
// to mxIsEmpty.
std::size_t mxGetNumberOfElements(const mxArray* a) { return checked(a)->m * checked(a)->n; }
std::size_t mxGetElementSize(const mxArray* a) { return checked(a)->elementSize; }
mxClassID mxGetClassID(const mxArray* a) { return checked(a)->classId; }

bool mxIsNumeric(const mxArray* a) {
  const mxClassID c = checked(a)->classId;
  return c != mxLOGICAL_CLASS && c != mxCHAR_CLASS && c != mxUNKNOWN_CLASS;
}

bool mxIsDouble(const mxArray* a) { return checked(a)->classId == mxDOUBLE_CLASS; }
bool mxIsLogical(const mxArray* a) { return checked(a)->classId == mxLOGICAL_CLASS; }
bool mxIsChar(const mxArray* a) { return checked(a)->classId == mxCHAR_CLASS; }
bool mxIsComplex(const mxArray* a) { return checked(a)->complex; }
bool mxIsSparse(const mxArray* a) { return checked(a)->sparse; }
bool mxIsEmpty(const mxArray* a) { return mxGetNumberOfElements(a) == 0; }

double mxGetScalar(const mxArray* a) {
  const mxArray* array = checked(a);
  // A sparse array has room for at least one element even when none is stored, so the last column
  // start decides, not the data pointer. For a sparse array the result is the first stored
  // element, wherever it lies: a 3 x 3 array storing only 7 in its second row gives 7.
  const bool none = array->sparse ? array->jc[array->n] == 0 : array->m * array->n == 0;
  if (none) return 0.0;
  const void* first = array->real;
  switch (array->classId) {
    case mxDOUBLE_CLASS: return travon::detail::firstAs<double>(first);
    case mxSINGLE_CLASS: return travon::detail::firstAs<float>(first);
    case mxINT8_CLASS: return travon::detail::firstAs<std::int8_t>(first);
    case mxUINT8_CLASS: return travon::detail::firstAs<std::uint8_t>(first);
    case mxINT16_CLASS: return travon::detail::firstAs<std::int16_t>(first);
    case mxUINT16_CLASS: return travon::detail::firstAs<std::uint16_t>(first);
    case mxINT32_CLASS: return travon::detail::firstAs<std::int32_t>(first);
    case mxUINT32_CLASS: return travon::detail::firstAs<std::uint32_t>(first);
    case mxINT64_CLASS: return travon::detail::firstAs<std::int64_t>(first);
    case mxUINT64_CLASS: return travon::detail::firstAs<std::uint64_t>(first);
    case mxLOGICAL_CLASS: return travon::detail::firstAs<mxLogical>(first);
    case mxCHAR_CLASS: return travon::detail::firstAs<mxChar>(first);
    case mxUNKNOWN_CLASS: break;
  }
  return 0.0;
}

double mxGetNaN() { return std::numeric_limits<double>::quiet_NaN(); }
double mxGetInf() { return std::numeric_limits<double>::infinity(); }
