#pragma once
// Servers that a test, benchmark or fuzz target starts for itself (an X server, a message bus)
// end with their starter: the kernel sends such a child SIGTERM as soon as the thread that
// started it ends, so a starter that is killed, aborts or exits without running its destructors
// leaves no server behind. Start them from a thread that lives as long as the server is needed
// (the main thread, or a fixture's set-up on it).

#include <sys/types.h>

#include <array>
#include <expected>
#include <string>
#include <vector>

namespace test_support {

struct BoundProcessIo {
    int standard_output = -1; // the child's standard output; /dev/null when -1
    // Further descriptors the child keeps at their own numbers; -1 for none.
    std::array<int, 2> inherited{-1, -1};
};

/// Starts `argv[0]` (searched in PATH) with the other arguments and standard error on
/// /dev/null; the error says why it could not.
std::expected<pid_t, std::string> start_bound_process(const std::vector<std::string>& argv,
                                                      BoundProcessIo io = {});

/// Asks a child started above to end (SIGTERM) and waits until it has.
void stop_bound_process(pid_t pid) noexcept;

} // namespace test_support
