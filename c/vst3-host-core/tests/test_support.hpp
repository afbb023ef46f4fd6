#pragma once
// Shared helpers of the host tests: the test bundles built beside the tests, the call log the
// test plug-in writes, and running a step that may crash or hang in a child process.

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <signal.h>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace vst3_test {

namespace fs = std::filesystem;

inline fs::path bundle(std::string_view name) {
    return fs::path(OSTINEL_VST3_TEST_BUNDLES) / (std::string(name) + ".vst3");
}

inline fs::path module_of(std::string_view name) {
    return bundle(name) / "Contents" / "x86_64-linux" / (std::string(name) + ".so");
}

/// A fresh temporary directory, removed with its contents when dropped.
class TempDir {
public:
    TempDir() {
        static std::atomic<int> counter{0};
        path_ = fs::temp_directory_path() /
                ("ostinel-vst3-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
        fs::create_directories(path_);
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    [[nodiscard]] const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

/// Points the test plug-in's call log at a file of this test for its lifetime.
class CallLog {
public:
    CallLog() : file_(dir_.path() / "calls.log") {
        ::setenv("OSTINEL_VST3_TEST_LOG", file_.c_str(), 1);
    }
    ~CallLog() { ::unsetenv("OSTINEL_VST3_TEST_LOG"); }
    [[nodiscard]] std::vector<std::string> lines() const {
        std::vector<std::string> out;
        std::ifstream in(file_);
        for (std::string line; std::getline(in, line);)
            out.push_back(line);
        return out;
    }
    [[nodiscard]] std::size_t count(std::string_view line) const {
        std::size_t n = 0;
        for (const auto& l : lines())
            n += l == line ? 1 : 0;
        return n;
    }
    /// Index of the first occurrence, or -1.
    [[nodiscard]] long index_of(std::string_view line) const {
        const auto all = lines();
        for (std::size_t i = 0; i < all.size(); ++i)
            if (all[i] == line)
                return static_cast<long>(i);
        return -1;
    }

private:
    TempDir dir_;
    fs::path file_;
};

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
