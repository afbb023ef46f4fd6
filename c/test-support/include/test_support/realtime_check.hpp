#pragma once
// Counts, on threads that ask for it, every call into the allocator, every blocking lock wait
// and every sleep. The definitions replace the C library's for the whole program and forward
// to the real functions, so the program behaves as before.

#include <cstdint>

namespace test_support {

struct Counts {
    std::uint64_t allocations = 0;     // malloc family and operator new/delete
    std::uint64_t lock_waits = 0;      // mutex, rwlock, condition, semaphore and join waits
    std::uint64_t sleeps = 0;          // nanosleep, clock_nanosleep, usleep, sleep
    std::uint64_t contended_locks = 0; // mutex locks that found the mutex taken and waited
};

/// Starts or stops counting on the calling thread.
void watch_this_thread(bool on) noexcept;

[[nodiscard]] Counts counts() noexcept;

} // namespace test_support
