#include "testing/xvfb.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include "testing/bound_process.hpp"

namespace testing_support {

std::expected<std::unique_ptr<XvfbServer>, std::string> XvfbServer::start(int width, int height) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return std::unexpected(std::string("pipe: ") + std::strerror(errno));
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    auto started = start_bound_process({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen",
                                        "0", screen, "-nolisten", "tcp", "-noreset"},
                                       BoundProcessIo{.inherited = fds[1]});
    close(fds[1]);
    if (!started) {
        close(fds[0]);
        return std::unexpected(started.error());
    }
    std::unique_ptr<XvfbServer> server(new XvfbServer());
    server->pid_ = *started;
    // Xvfb writes the display number it took once it accepts connections.
    std::string number;
    pollfd pfd{fds[0], POLLIN, 0};
    while (number.find('\n') == std::string::npos) {
        if (poll(&pfd, 1, 15000) <= 0)
            break;
        char buffer[32];
        const ssize_t n = read(fds[0], buffer, sizeof buffer);
        if (n <= 0)
            break;
        number.append(buffer, static_cast<std::size_t>(n));
    }
    close(fds[0]);
    if (number.find('\n') == std::string::npos)
        return std::unexpected(std::string("Xvfb did not report a display"));
    number.resize(number.find('\n'));
    server->display_ = ":" + number;
    if (const char* previous = std::getenv("DISPLAY")) {
        server->had_display_ = true;
        server->previous_display_ = previous;
    }
    setenv("DISPLAY", server->display_.c_str(), 1);
    return server;
}

XvfbServer::~XvfbServer() {
    stop_bound_process(pid_);
    if (had_display_)
        setenv("DISPLAY", previous_display_.c_str(), 1);
    else
        unsetenv("DISPLAY");
}

} // namespace testing_support
