#pragma once
// A private X server for tests and benchmarks that draw real windows: Xvfb on a free display
// number, with DISPLAY pointing at it while it runs. It ends with the object, or with the thread
// that started it when the process dies first (testing/bound_process.hpp).

#include <expected>
#include <memory>
#include <optional>
#include <string>

namespace test_support {

/// A display number held for one private X server: an exclusive lock on
/// "/tmp/.ostinel-x-<number>.lock". The server inherits the locked descriptor, so the number
/// stays held until the server has exited and removed its socket, also when its starter dies
/// first. Every private server of the tests takes its number this way (the window scripts too),
/// so no two of them ever start on one number, or on one whose last server is still ending.
class DisplayReservation {
public:
    /// Empty when another server holds the number, or its lock file cannot be opened.
    static std::optional<DisplayReservation> take(unsigned number);
    DisplayReservation(DisplayReservation&& other) noexcept;
    ~DisplayReservation();

    unsigned number() const noexcept { return number_; }
    /// The locked descriptor, to be inherited by the server.
    int descriptor() const noexcept { return fd_; }

private:
    DisplayReservation(unsigned number, int fd) noexcept : number_(number), fd_(fd) {}
    unsigned number_ = 0;
    int fd_ = -1;
};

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
    explicit XvfbServer(DisplayReservation reservation) : reservation_(std::move(reservation)) {}
    DisplayReservation reservation_;
    int pid_ = -1;
    std::string display_;
    std::string previous_display_;
    bool had_display_ = false;
};

} // namespace test_support
