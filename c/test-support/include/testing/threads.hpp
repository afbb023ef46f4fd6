#pragma once
// The process's threads, for tests and benchmarks that check what a call leaves running, and
// the OpenMP runtime's per-thread team size that the synthesizer's library reads (the same
// runtime as the compiler's, linked by the synthesizer).

#include <cstddef>
#include <filesystem>
#include <iterator>

extern "C" {
int omp_get_max_threads(void);
void omp_set_num_threads(int count);
}

namespace testing_support {

/// The threads of this process now.
inline std::size_t process_threads() {
    return static_cast<std::size_t>(
        std::distance(std::filesystem::directory_iterator("/proc/self/task"),
                      std::filesystem::directory_iterator{}));
}

} // namespace testing_support
