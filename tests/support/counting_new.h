// The global allocation functions replaced to count the calls of operator new, for the checks and
// benchmarks that a path allocates nothing. Every form is replaced, so that none pairs with another
// allocator. Include it in one source file of an executable, which then counts for all of them.
#pragma once

#include <atomic>
#include <cstdlib>
#include <new>

namespace travon::test_support {

inline std::atomic<long> newCallCount{0};

// The calls of operator new so far, in every thread.
inline long newCalls() { return newCallCount.load(std::memory_order_relaxed); }

}  // namespace travon::test_support

// The replaced functions pair malloc with free, which the compiler cannot see through.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size) {
  travon::test_support::newCallCount.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  travon::test_support::newCallCount.fetch_add(1, std::memory_order_relaxed);
  return std::malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
  return operator new(size, tag);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
