#pragma once
// A private X server for tests and benchmarks that draw real windows: Xvfb on a free display
// number, with DISPLAY pointing at it while it runs. It ends with the object, or with the thread
// that started it when the process dies first (testing/bound_process.hpp).

#include <expected>
#include <memory>
#include <string>

namespace testing_support {

class XvfbServer {
public:
    /// Starts Xvfb with one 24-bit screen; the error says why it could not.
    static std::expected<std::unique_ptr<XvfbServer>, std::string> start(int width = 1280,
                                                                         int height = 1024);
    ~XvfbServer();
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    const std::string& display() const noexcept { return display_; }
    int pid() const noexcept { return pid_; }

private:
    XvfbServer() = default;
    int pid_ = -1;
    std::string display_;
    std::string previous_display_;
    bool had_display_ = false;
};

} // namespace testing_support
