// Host arrays: real double matrices, stored column by column, scoped like host memory.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <new>

#include "registry.h"
#include "travon/mex.h"

struct mxArray {
  travon::detail::AllocationHeader header;  // first, so that the registry can reach the array
  std::size_t m;
  std::size_t n;
  double* data;  // m * n values, null when empty
};

namespace travon::detail {

namespace {

constexpr std::uint32_t kArrayMagic = 0x61727231u;

mxArray* checked(const mxArray* a) {
  if (a == nullptr || a->header.magic != kArrayMagic) {
    std::fprintf(stderr, "travon_mex: not a host array\n");
    std::abort();
  }
  return const_cast<mxArray*>(a);
}

}  // namespace

AllocationHeader* arrayHeader(const mxArray* a) { return &checked(a)->header; }

void freeArray(AllocationHeader* header) {
  auto* a = reinterpret_cast<mxArray*>(header);
  a->header.magic = 0;
  delete[] a->data;
  delete a;
}

}  // namespace travon::detail

using travon::detail::checked;
using travon::detail::registry;

mxArray* mxCreateDoubleMatrix(std::size_t m, std::size_t n, mxComplexity /*complexity*/) {
  if (n != 0 && m > std::numeric_limits<std::size_t>::max() / sizeof(double) / n) return nullptr;
  auto* a = new (std::nothrow) mxArray{};
  if (a == nullptr) return nullptr;
  if (m * n != 0) {
    a->data = new (std::nothrow) double[m * n]();
    if (a->data == nullptr) {
      delete a;
      return nullptr;
    }
  }
  a->m = m;
  a->n = n;
  a->header.magic = travon::detail::kArrayMagic;
  a->header.kind = travon::detail::AllocationKind::array;
  a->header.slot = registry().enroll(&a->header);
  return a;
}

mxArray* mxCreateDoubleScalar(double value) {
  mxArray* a = mxCreateDoubleMatrix(1, 1, mxREAL);
  if (a != nullptr) a->data[0] = value;
  return a;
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

double* mxGetPr(const mxArray* a) { return checked(a)->data; }
std::size_t mxGetM(const mxArray* a) { return checked(a)->m; }
std::size_t mxGetN(const mxArray* a) { return checked(a)->n; }
std::size_t mxGetNumberOfElements(const mxArray* a) { return checked(a)->m * checked(a)->n; }
bool mxIsNumeric(const mxArray* a) { return checked(a) != nullptr; }
bool mxIsDouble(const mxArray* a) { return checked(a) != nullptr; }
bool mxIsComplex(const mxArray* a) { return checked(a) == nullptr; }
bool mxIsEmpty(const mxArray* a) { return mxGetNumberOfElements(a) == 0; }

double mxGetScalar(const mxArray* a) {
  const mxArray* checkedArray = checked(a);
  return checkedArray->data != nullptr ? checkedArray->data[0] : 0.0;
}

double mxGetNaN() { return std::numeric_limits<double>::quiet_NaN(); }
double mxGetInf() { return std::numeric_limits<double>::infinity(); }
