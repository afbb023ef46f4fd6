#pragma once
// Shared helpers of the host tests: the test bundles, their hosted instances and the call log
// their plug-in writes (the host's test support, which the libraries above share, named here as
// these tests name them), and running a step that may crash or hang in a child process.

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <signal.h>
#include <thread>

#include "vst3_host_testing/hosted.hpp"
#include "vst3_host_testing/test_bundles.hpp"

namespace vst3_test {

using vst3_host_testing::bundle;
using vst3_host_testing::CallLog;
using vst3_host_testing::descriptor_of;
using vst3_host_testing::instantiate;
using vst3_host_testing::module_of;
using vst3_host_testing::share;
using vst3_host_testing::TempDir;
using vst3_host_testing::test_class_uid;

struct ChildOutcome {
    bool timed_out = false;
    bool signaled = false;
    int value = 0; // exit status or signal number
};

/// Runs `body` in a forked child (its return value is the exit status) and waits at most
/// `limit`; a child still running then is killed.
inline ChildOutcome run_in_child(const std::function<int()>& body,
                                 std::chrono::milliseconds limit) {
    const pid_t pid = ::fork();
    if (pid == 0)
        ::_exit(body());
    ChildOutcome outcome;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() >= deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            outcome.timed_out = true;
            return outcome;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    outcome.signaled = WIFSIGNALED(status);
    outcome.value = outcome.signaled ? WTERMSIG(status) : WEXITSTATUS(status);
    return outcome;
}

} // namespace vst3_test
