#include "test_support/bound_process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace test_support {

namespace {

// Between fork and exec only async-signal-safe calls: the starter may have other threads.
[[noreturn]] void exec_child(char* const* argv, BoundProcessIo io, pid_t starter) {
    if (::prctl(PR_SET_PDEATHSIG, SIGTERM) != 0)
        ::_exit(126);
    // The starter may have died before the signal was armed: then nothing would send it.
    if (::getppid() != starter)
        ::_exit(126);
    // A starter that blocks or ignores signals must not hand that to the server: SIGTERM must
    // end it, and a server writing to a peer that left expects SIGPIPE's default.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::signal(SIGTERM, SIG_DFL);
    ::signal(SIGPIPE, SIG_DFL);
    const int null_fd = ::open("/dev/null", O_RDWR);
    if (null_fd < 0)
        ::_exit(126);
    if (::dup2(io.standard_output >= 0 ? io.standard_output : null_fd, 1) < 0 ||
        ::dup2(null_fd, 2) < 0)
        ::_exit(126);
    for (const int fd : io.inherited)
        if (fd >= 0 && ::fcntl(fd, F_SETFD, 0) != 0)
            ::_exit(126);
    ::execvp(argv[0], argv);
    ::_exit(127);
}

} // namespace

std::expected<pid_t, std::string> start_bound_process(const std::vector<std::string>& argv,
                                                      BoundProcessIo io) {
    if (argv.empty())
        return std::unexpected(std::string("no program to start"));
    // Everything the child needs is made before the fork.
    std::vector<std::string> owned = argv;
    std::vector<char*> args;
    for (std::string& a : owned)
        args.push_back(a.data());
    args.push_back(nullptr);
    const pid_t starter = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0)
        return std::unexpected(argv[0] + " cannot be started: " + std::strerror(errno));
    if (pid == 0)
        exec_child(args.data(), io, starter);
    return pid;
}

void stop_bound_process(pid_t pid) noexcept {
    if (pid <= 0)
        return;
    ::kill(pid, SIGTERM);
    // A server can sit where it does not see SIGTERM (an X server still starting, for one):
    // after five seconds it is killed, so that stopping it never hangs the test.
    for (int waited_ms = 0; waited_ms < 5000; waited_ms += 10) {
        const pid_t ended = ::waitpid(pid, nullptr, WNOHANG);
        if (ended == pid || (ended < 0 && errno != EINTR))
            return;
        ::usleep(10'000);
    }
    ::kill(pid, SIGKILL);
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
}

} // namespace test_support
