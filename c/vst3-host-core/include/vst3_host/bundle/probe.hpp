#pragma once
// The parent side of a bundle probe: the program starts its own executable in a probe mode,
// hands it one end of a socket pair as standard input, and reads the child's reply with a
// time-out and a size limit. A plug-in that crashes or hangs while it is inspected costs one
// failed probe, never the program.

#include <chrono>
#include <expected>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "vst3_host/error.hpp"
#include "vst3_host/model/descriptor.hpp"

namespace vst3_host {

/// The time a discovery gives each probe.
inline constexpr std::chrono::nanoseconds default_probe_timeout = std::chrono::seconds(8);
/// The longest the parent sleeps between two looks at the child and the channel.
inline constexpr std::chrono::milliseconds probe_poll_interval{4};
/// The most bytes one read of the channel takes.
inline constexpr std::size_t probe_read_chunk = 16384;

struct ProbeLauncher {
    std::filesystem::path executable;                         // the program's own executable
    std::chrono::nanoseconds timeout = default_probe_timeout; // per bundle
};

/// An owned file descriptor, closed when dropped.
class OwnedFd {
public:
    OwnedFd() = default;
    explicit OwnedFd(int fd) noexcept : fd_(fd) {}
    OwnedFd(OwnedFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    OwnedFd& operator=(OwnedFd&& other) noexcept;
    OwnedFd(const OwnedFd&) = delete;
    OwnedFd& operator=(const OwnedFd&) = delete;
    ~OwnedFd() { reset(); }
    [[nodiscard]] int get() const noexcept { return fd_; }
    [[nodiscard]] int release() noexcept { return std::exchange(fd_, -1); }
    void reset() noexcept;

private:
    int fd_ = -1;
};

/// A child command that has not been started: the executable, its arguments after the program
/// name, and the descriptor that becomes its standard input (its standard output and error go
/// to the null device, and no other descriptor of this process reaches it).
struct ProbeCommand {
    std::filesystem::path executable;
    std::vector<std::string> arguments;
    OwnedFd standard_input;
};

/// A connected pair of local stream sockets, both closed on exec: the first end, non-blocking,
/// is returned; the second replaces the command's standard input.
[[nodiscard]] std::expected<OwnedFd, std::error_code> open_scan_channel(ProbeCommand& command);

/// A started child process.
struct ProbeChild {
    int pid = -1;
    bool reaped = false;
};

/// Moves the bytes available now into `reply`: done at the end of the stream or when a read
/// would block; "VST3 scanner reply exceeded {} bytes" past probe_reply_limit.
[[nodiscard]] std::expected<void, ScanError> read_probe_reply(int channel, std::string& reply);

/// Polls the child and the channel until the child has exited (its reply is then complete) or
/// the time-out since `start` has passed. Reaps the child when it exits.
[[nodiscard]] std::expected<std::string, ScanError>
wait_probe_reply(ProbeChild& child, int channel, std::chrono::steady_clock::time_point start,
                 std::chrono::nanoseconds timeout);

/// Starts `command` and collects its reply within the launcher's time-out; no child outlives
/// the call.
[[nodiscard]] std::expected<std::string, ScanError> run_probe(const ProbeLauncher& launcher,
                                                              ProbeCommand command);

/// Probes one bundle: "--vst3-probe", the absolute bundle path and its module path.
[[nodiscard]] std::expected<std::vector<PluginDescriptor>, ScanError>
launch_probe(const ProbeLauncher& launcher, const std::filesystem::path& bundle_path);

} // namespace vst3_host
