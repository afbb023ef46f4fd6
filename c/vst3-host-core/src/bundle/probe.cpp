/*
 * Runs a plug-in inspection in a child process and returns the plug-in descriptors its reply
 * describes. launch_probe makes the bundle path absolute, resolves its module and calls run_probe,
 * which spawns the executable with one end of a socket pair as its standard input. The child
 * answers on that same descriptor, while wait_probe_reply alternates between checking for its exit
 * and draining the socket until the timeout. A reply counts only once the child has exited with
 * status 0.
 */
#include "vst3_host/bundle/probe.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "vst3_host/bundle/layout.hpp"
#include "vst3_host/bundle/reply.hpp"

extern char** environ;

namespace vst3_host {
namespace fs = std::filesystem;
namespace {

std::error_code system_code(int error) {
    return {error, std::system_category()};
}

ScanError io_error(int error) {
    return ScanError{scan_error::Io{system_code(error)}};
}

// Kills a child that has not been reaped yet and reaps it.
void make_gone(ProbeChild& child) noexcept {
    // A pid of 0 or below must not reach kill, where it would address a process group or many
    // processes instead of one child.
    if (child.pid <= 0 || child.reaped)
        return;
    int status = 0;
    // The signal is sent only while the child is unreaped; until then its pid cannot be reused, so
    // no other process can be hit.
    if (::waitpid(child.pid, &status, WNOHANG) == 0) {
        ::kill(child.pid, SIGKILL);
        while (::waitpid(child.pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    child.reaped = true;
}

} // namespace

OwnedFd& OwnedFd::operator=(OwnedFd&& other) noexcept {
    // Without the self check, reset would close the very descriptor being moved. Leaving -1 in the
    // source keeps a single owner for each descriptor.
    if (this != &other) {
        reset();
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

void OwnedFd::reset() noexcept {
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

// Stores the child's end in the command and returns the parent's end. Both are close-on-exec from
// birth, so another program started by this process does not inherit them and hold the stream
// open.
std::expected<OwnedFd, std::error_code> open_scan_channel(ProbeCommand& command) {
    int ends[2] = {-1, -1};
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        return std::unexpected(std::error_code(errno, std::system_category()));
    OwnedFd parent(ends[0]);
    OwnedFd child(ends[1]);
    // O_NONBLOCK applies to this end alone; the child still gets an ordinary blocking socket.
    const int flags = ::fcntl(parent.get(), F_GETFL);
    if (flags < 0 || ::fcntl(parent.get(), F_SETFL, flags | O_NONBLOCK) != 0)
        return std::unexpected(std::error_code(errno, std::system_category()));
    command.standard_input = std::move(child);
    return parent;
}

// Appends whatever has arrived and returns without waiting. Success does not mean the reply is
// complete: end of stream and an empty socket both return normally, and wait_probe_reply judges
// completeness by the child's exit.
std::expected<void, ScanError> read_probe_reply(int channel, std::string& reply) {
    char chunk[probe_read_chunk];
    for (;;) {
        const ssize_t n = ::read(channel, chunk, sizeof chunk);
        if (n > 0) {
            const auto count = static_cast<std::size_t>(n);
            // The reply never grows past the limit, so the subtraction cannot wrap. With 10 bytes
            // of room left, a chunk of 10 is taken and one of 11 is refused before it is appended.
            if (count > probe_reply_limit - reply.size())
                return std::unexpected(ScanError{scan_error::ReplyTooLarge{probe_reply_limit}});
            reply.append(chunk, count);
            continue;
        }
        if (n == 0)
            return {};
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return {};
        return std::unexpected(io_error(errno));
    }
}

std::expected<std::string, ScanError> wait_probe_reply(ProbeChild& child, int channel,
                                                       std::chrono::steady_clock::time_point start,
                                                       std::chrono::nanoseconds timeout) {
    std::string reply;
    for (;;) {
        bool exited = false;
        if (!child.reaped) {
            int status = 0;
            // The exit check comes before the read. Once the exit is seen, everything the child
            // wrote is already in the socket and the read below collects it; in the other order,
            // bytes written between the two calls could be missed.
            const pid_t done = ::waitpid(child.pid, &status, WNOHANG);
            if (done < 0 && errno != EINTR)
                return std::unexpected(io_error(errno));
            if (done == child.pid) {
                child.reaped = true;
                exited = true;
                // A failed exit wins over anything the child sent. Exit code 3 becomes
                // BadExit{false, 3}, death by signal 9 becomes BadExit{true, 9}.
                if (WIFSIGNALED(status))
                    return std::unexpected(ScanError{scan_error::BadExit{true, WTERMSIG(status)}});
                if (WEXITSTATUS(status) != 0)
                    return std::unexpected(
                        ScanError{scan_error::BadExit{false, WEXITSTATUS(status)}});
            }
        } else {
            exited = true;
        }
        if (auto read = read_probe_reply(channel, reply); !read)
            return std::unexpected(std::move(read.error()));
        if (exited)
            return reply;
        const auto elapsed = std::chrono::steady_clock::now() - start;
        // With a timeout of 10 s and 12 s elapsed this gives 0, and TimedOut carries the full
        // timeout in nanoseconds, 10000000000.
        const auto remaining = timeout > elapsed ? timeout - elapsed : std::chrono::nanoseconds(0);
        if (remaining <= std::chrono::nanoseconds(0))
            return std::unexpected(ScanError{scan_error::TimedOut{timeout.count()}});
        std::this_thread::sleep_for(
            std::min<std::chrono::nanoseconds>(remaining, probe_poll_interval));
    }
}

std::expected<std::string, ScanError> run_probe(const ProbeLauncher& launcher,
                                                ProbeCommand command) {
    auto channel = open_scan_channel(command);
    if (!channel)
        return std::unexpected(ScanError{scan_error::Io{channel.error()}});

    // Everything the child needs is prepared before it starts.
    const std::string executable = command.executable.string();
    // argv points into these strings, so the vector must be complete before the pointers are taken
    // and must outlive the spawn call.
    std::vector<std::string> arguments = {executable};
    arguments.insert(arguments.end(), command.arguments.begin(), command.arguments.end());
    std::vector<char*> argv;
    for (std::string& a : arguments)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    if (const int e = posix_spawn_file_actions_init(&actions); e != 0)
        return std::unexpected(io_error(e));
    // The channel becomes standard input, output and error go nowhere, and no other descriptor
    // of this process (one opened without close-on-exec included) reaches the plug-in's code.
    int e = posix_spawn_file_actions_adddup2(&actions, command.standard_input.get(), 0);
    if (e == 0)
        e = posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    if (e == 0)
        e = posix_spawn_file_actions_adddup2(&actions, 1, 2);
    if (e == 0)
        e = posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    if (e != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return std::unexpected(io_error(e));
    }

    // The clock starts before the spawn, so launch time counts against the timeout.
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = -1;
    e = ::posix_spawn(&pid, executable.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (e != 0)
        return std::unexpected(ScanError{scan_error::LaunchFailed{executable, system_code(e)}});
    // The child's end lives on only in the child, so its exit ends the stream.
    command.standard_input.reset();

    ProbeChild child{pid, false};
    auto reply = wait_probe_reply(child, channel->get(), start, launcher.timeout);
    // After a timeout or a read error the child may still be running; after an exit seen by the
    // wait this does nothing.
    make_gone(child);
    channel->reset();
    return reply;
}

std::expected<std::vector<PluginDescriptor>, ScanError> launch_probe(const ProbeLauncher& launcher,
                                                                     const fs::path& bundle_path) {
    if (bundle_path.empty())
        return std::unexpected(ScanError{scan_error::Io{"cannot make an empty path absolute"}});
    std::error_code ec;
    // This one absolute path feeds the module lookup, the child's arguments and the descriptors.
    const fs::path absolute = fs::absolute(bundle_path, ec);
    if (ec)
        return std::unexpected(ScanError{scan_error::Io{ec}});
    auto module = resolve_bundle_module(absolute);
    if (!module)
        return std::unexpected(ScanError{std::move(module.error())});
    ProbeCommand command{.executable = launcher.executable,
                         .arguments = {"--vst3-probe", absolute.string(), module->string()},
                         .standard_input = {}};
    auto reply = run_probe(launcher, std::move(command));
    if (!reply)
        return std::unexpected(std::move(reply.error()));
    return parse_probe_reply(*reply, absolute, *module);
}

} // namespace vst3_host
