#pragma once
// The test bundles built beside the host's tests, and the call log their plug-in writes.

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace vst3_host_testing {

inline std::filesystem::path bundle(std::string_view name) {
    return std::filesystem::path(OSTINEL_VST3_TEST_BUNDLES) / (std::string(name) + ".vst3");
}

inline std::filesystem::path module_of(std::string_view name) {
    return bundle(name) / "Contents" / "x86_64-linux" / (std::string(name) + ".so");
}

/// A fresh temporary directory, removed with its contents when dropped.
class TempDir {
public:
    TempDir() {
        static std::atomic<int> counter{0};
        path_ = std::filesystem::temp_directory_path() /
                ("ostinel-vst3-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
        std::filesystem::create_directories(path_);
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    [[nodiscard]] const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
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
    std::filesystem::path file_;
};

} // namespace vst3_host_testing
