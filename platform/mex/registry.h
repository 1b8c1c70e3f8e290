// The allocation registry of travon_mex: which host memory blocks and arrays belong to which entry
// scope. Private to the library.
//
// Every block and array carries a small header (its slot in the registry, or kUnscoped). Scopes
// are marks on one stack of slots: opening a scope remembers the stack height, closing it frees
// whatever is still registered above that mark and lowers the stack again. Making an allocation
// persistent, or freeing it early, empties its slot. The stack keeps its capacity, so a run
// reaches a steady state in which opening and closing scopes allocates nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct mxArray;

namespace travon::detail {

inline constexpr std::size_t kUnscoped = static_cast<std::size_t>(-1);

enum class AllocationKind : std::uint8_t { memory, array };

// Header in front of every host memory block and inside every array.
struct AllocationHeader {
  std::size_t slot;  // registry slot, or kUnscoped (persistent, or made outside any scope)
  std::uint32_t magic;
  AllocationKind kind;
};

class Registry {
 public:
  // The slot a new allocation gets: in the innermost open scope, or kUnscoped when none is open.
  std::size_t enroll(AllocationHeader* header);
  // Takes the allocation out of its scope (it then lives until freed explicitly).
  void release(AllocationHeader* header);
  // Takes an allocation out of the registry before it is freed explicitly.
  void forget(AllocationHeader* header);
  // Puts a released allocation into the innermost open scope (none open: it stays unscoped).
  void adopt(AllocationHeader* header);

  std::size_t openScope();
  void closeScope(std::size_t mark);
  std::size_t depth() const { return depth_; }

  std::size_t live() const { return live_; }

 private:
  std::vector<AllocationHeader*> slots_;
  std::size_t depth_ = 0;
  std::size_t live_ = 0;
};

Registry& registry();

// Free one allocation that is no longer registered: a memory block, an array, either kind.
void freeMemoryBlock(AllocationHeader* header);
void freeArray(AllocationHeader* header);
void freeAllocation(AllocationHeader* header);

// The header of a host array (aborts on anything else).
AllocationHeader* arrayHeader(const mxArray* a);

}  // namespace travon::detail
