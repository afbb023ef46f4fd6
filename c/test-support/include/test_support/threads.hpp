#pragma once
// The process's threads, for tests and benchmarks that check what a call leaves running, and
// the OpenMP runtime's per-thread team size that the synthesizer's library reads (the same
// runtime as the compiler's, linked by the synthesizer).

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <iterator>
#include <thread>

extern "C" {
int omp_get_max_threads(void);
void omp_set_num_threads(int count);
}

namespace test_support {

/// The threads of this process now.
inline std::size_t process_threads() {
    return static_cast<std::size_t>(
        std::distance(std::filesystem::directory_iterator("/proc/self/task"),
                      std::filesystem::directory_iterator{}));
}

/// The threads of this process once they number `expected`, or after five seconds however many
/// there are then: a thread just joined can stay listed for a moment while the kernel ends it.
inline std::size_t process_threads_settling_at(std::size_t expected) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    std::size_t now = process_threads();
    while (now != expected && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        now = process_threads();
    }
    return now;
}

} // namespace test_support
