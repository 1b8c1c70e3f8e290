// Host memory (mxCalloc and friends) and the allocation registry that scopes it to entry calls.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "registry.h"
#include "travon/mex.h"

namespace travon::detail {

namespace {

constexpr std::uint32_t kMemoryMagic = 0x6d656d31u;
// The header is padded so that the caller's block keeps the strictest fundamental alignment.
constexpr std::size_t kHeaderSize =
    (sizeof(AllocationHeader) + alignof(std::max_align_t) - 1) / alignof(std::max_align_t) *
    alignof(std::max_align_t);

AllocationHeader* headerOf(void* p) {
  auto* header = reinterpret_cast<AllocationHeader*>(static_cast<unsigned char*>(p) - kHeaderSize);
  if (header->magic != kMemoryMagic || header->kind != AllocationKind::memory) {
    std::fprintf(stderr, "travon_mex: mxFree or mexMakeMemoryPersistent on a block it did not allocate\n");
    std::abort();
  }
  return header;
}

void* allocate(std::size_t bytes, bool zeroed) {
  if (bytes > std::numeric_limits<std::size_t>::max() - kHeaderSize) return nullptr;
  void* raw = zeroed ? std::calloc(1, kHeaderSize + bytes) : std::malloc(kHeaderSize + bytes);
  if (raw == nullptr) return nullptr;
  auto* header = static_cast<AllocationHeader*>(raw);
  header->magic = kMemoryMagic;
  header->kind = AllocationKind::memory;
  header->slot = registry().enroll(header);
  return static_cast<unsigned char*>(raw) + kHeaderSize;
}

}  // namespace

Registry& registry() {
  static Registry instance;
  return instance;
}

std::size_t Registry::enroll(AllocationHeader* header) {
  ++live_;
  if (depth_ == 0) return kUnscoped;
  slots_.push_back(header);
  return slots_.size() - 1;
}

void Registry::release(AllocationHeader* header) {
  if (header->slot != kUnscoped) slots_[header->slot] = nullptr;
  header->slot = kUnscoped;
}

void Registry::forget(AllocationHeader* header) {
  release(header);
  --live_;
}

void Registry::adopt(AllocationHeader* header) {
  if (depth_ == 0) return;
  slots_.push_back(header);
  header->slot = slots_.size() - 1;
}

std::size_t Registry::openScope() {
  ++depth_;
  return slots_.size();
}

void Registry::closeScope(std::size_t mark) {
  // Freed from the top down, so that later allocations go before the ones they may refer to.
  while (slots_.size() > mark) {
    AllocationHeader* header = slots_.back();
    slots_.pop_back();
    if (header != nullptr) {
      header->slot = kUnscoped;
      --live_;
      freeAllocation(header);
    }
  }
  --depth_;
}

void freeMemoryBlock(AllocationHeader* header) {
  header->magic = 0;
  std::free(header);
}

void freeAllocation(AllocationHeader* header) {
  if (header->kind == AllocationKind::memory) {
    freeMemoryBlock(header);
  } else {
    freeArray(header);
  }
}

}  // namespace travon::detail

using travon::detail::registry;

void* mxCalloc(std::size_t n, std::size_t size) {
  if (size != 0 && n > std::numeric_limits<std::size_t>::max() / size) return nullptr;
  return travon::detail::allocate(n * size, true);
}

void* mxMalloc(std::size_t size) { return travon::detail::allocate(size, false); }

void mxFree(void* p) {
  if (p == nullptr) return;
  auto* header = travon::detail::headerOf(p);
  registry().forget(header);
  travon::detail::freeMemoryBlock(header);
}

void mexMakeMemoryPersistent(void* p) {
  if (p == nullptr) return;
  registry().release(travon::detail::headerOf(p));
}
