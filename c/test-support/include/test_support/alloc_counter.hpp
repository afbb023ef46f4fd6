#pragma once
// Counts calls of the global operator new (every C++ allocation: containers, strings,
// make_unique) made by the calling thread while a scope is open, so tests can assert that
// process, set and reset calls never allocate; and makes one allocation fail on request.
//
//   const std::size_t n = test_support::count_allocations([&] { process(stage, frame); });
//   EXPECT_EQ(n, 0u);

#include <cstddef>
#include <utility>

namespace test_support {

/// Starts counting on this thread (nested scopes share one count).
void begin_counting_allocations();
/// Stops counting and returns the allocations seen since the matching begin.
std::size_t end_counting_allocations();

/// Makes the next allocation on this thread fail (once): the throwing forms of operator new
/// throw std::bad_alloc, the nothrow forms answer null. Reaches the out-of-memory paths of code
/// that must survive running out of memory.
void fail_next_allocation();

template <class F> std::size_t count_allocations(F&& f) {
    begin_counting_allocations();
    std::forward<F>(f)();
    return end_counting_allocations();
}

} // namespace test_support
