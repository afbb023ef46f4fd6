#include "testing/xvfb.hpp"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace testing_support {

std::expected<std::unique_ptr<XvfbServer>, std::string> XvfbServer::start(int width, int height) {
    int fds[2];
    if (pipe(fds) != 0)
        return std::unexpected(std::string("pipe: ") + std::strerror(errno));
    fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    const std::string displayfd = std::to_string(fds[1]);
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    const char* argv[] = {"Xvfb",     "-displayfd",   displayfd.c_str(), "-screen",
                          "0",        screen.c_str(), "-nolisten",       "tcp",
                          "-noreset", nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int spawned =
        posix_spawnp(&pid, "Xvfb", &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (spawned != 0) {
        close(fds[0]);
        return std::unexpected(std::string("Xvfb cannot be started: ") + std::strerror(spawned));
    }
    std::unique_ptr<XvfbServer> server(new XvfbServer());
    server->pid_ = pid;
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
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
    }
    if (had_display_)
        setenv("DISPLAY", previous_display_.c_str(), 1);
    else
        unsetenv("DISPLAY");
}

} // namespace testing_support
