#include "test_support/xvfb.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <unistd.h>
#include <utility>

#include "test_support/bound_process.hpp"

namespace test_support {

namespace {

// Started without a display number, Xvfb takes the lowest free one, and a server that is still
// shutting down on that number then removes the newcomer's socket: the new server's clients find
// no server. With -displayfd Xvfb writes no lock file of its own, so nothing else keeps two
// servers apart. A number is therefore drawn from a wide range and reserved first
// (DisplayReservation); a reserved number is skipped, and one that a server from elsewhere
// listens on makes Xvfb exit at once, and the next number is tried.
constexpr unsigned first_display = 1000;
constexpr unsigned display_range = 30000;
constexpr int display_candidates = 64;
constexpr int display_attempts = 16;

unsigned display_number(int candidate) {
    static unsigned started = 0;
    const auto pid = static_cast<unsigned>(getpid());
    return first_display +
           (pid * 2654435761u + ++started * 40503u + static_cast<unsigned>(candidate) * 7919u) %
               display_range;
}

// Reads the display number Xvfb reports once it accepts connections; empty when it exits or
// stays silent.
std::string reported_display(int fd) {
    std::string number;
    pollfd pfd{fd, POLLIN, 0};
    while (number.find('\n') == std::string::npos) {
        if (poll(&pfd, 1, 15000) <= 0)
            return {};
        char buffer[32];
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0)
            return {};
        number.append(buffer, static_cast<std::size_t>(n));
    }
    number.resize(number.find('\n'));
    return number;
}

} // namespace

std::optional<DisplayReservation> DisplayReservation::take(unsigned number) {
    const std::string path = "/tmp/.ostinel-x-" + std::to_string(number) + ".lock";
    // Read-only is enough for a lock, and lets a file another user left in /tmp be locked too.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0)
        return std::nullopt;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return std::nullopt;
    }
    return DisplayReservation(number, fd);
}

DisplayReservation::DisplayReservation(DisplayReservation&& other) noexcept
    : number_(other.number_), fd_(std::exchange(other.fd_, -1)) {}

DisplayReservation::~DisplayReservation() {
    if (fd_ >= 0)
        ::close(fd_);
}

std::expected<std::unique_ptr<XvfbServer>, std::string> XvfbServer::start(int width, int height) {
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    int attempts = 0;
    for (int candidate = 0; candidate < display_candidates && attempts < display_attempts;
         ++candidate) {
        auto reservation = DisplayReservation::take(display_number(candidate));
        if (!reservation)
            continue; // another private server holds it, or is still ending there
        ++attempts;
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0)
            return std::unexpected(std::string("pipe: ") + std::strerror(errno));
        auto started = start_bound_process(
            {"Xvfb", ":" + std::to_string(reservation->number()), "-displayfd",
             std::to_string(fds[1]), "-screen", "0", screen, "-nolisten", "tcp", "-noreset"},
            BoundProcessIo{.inherited = {fds[1], reservation->descriptor()}});
        close(fds[1]);
        if (!started) {
            close(fds[0]);
            return std::unexpected(started.error());
        }
        const std::string number = reported_display(fds[0]);
        close(fds[0]);
        if (number.empty()) {
            stop_bound_process(*started); // a server from elsewhere has it: try the next one
            continue;
        }
        std::unique_ptr<XvfbServer> server(new XvfbServer(std::move(*reservation)));
        server->pid_ = *started;
        server->display_ = ":" + number;
        if (const char* previous = std::getenv("DISPLAY")) {
            server->had_display_ = true;
            server->previous_display_ = previous;
        }
        setenv("DISPLAY", server->display_.c_str(), 1);
        return server;
    }
    return std::unexpected(std::string("Xvfb did not report a display"));
}

XvfbServer::~XvfbServer() {
    stop_bound_process(pid_); // the reservation is let go only once the server has ended
    if (had_display_)
        setenv("DISPLAY", previous_display_.c_str(), 1);
    else
        unsetenv("DISPLAY");
}

} // namespace test_support
