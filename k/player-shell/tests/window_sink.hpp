#pragma once
// The window tests' sound card: an ALSA configuration of the test's own whose default device
// writes into a pipe that a thread drains no faster than a sound card plays, so the stream
// keeps real time.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "device_testing/alsa_config.hpp"

namespace shell_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

/// This process's folder for the window tests' sink, configuration and exports.
inline fs::path scratch_folder() {
    std::error_code ignored;
    return fs::temp_directory_path(ignored) / ("ostinel-window-" + std::to_string(::getpid()));
}

/// Removes the scratch folder with all it holds. A stream still starting on a detached thread
/// after its test ended then finds no folder to create its file in, instead of filling one in
/// the temporary folder.
inline void remove_scratch_folder() noexcept {
    std::error_code ignored;
    fs::remove_all(scratch_folder(), ignored);
}

/// A path in the scratch folder, which is made when a test first asks for one and removed when
/// the test ends (ScratchRemoval) and when the process exits.
inline fs::path scratch(const std::string& name) {
    const fs::path folder = scratch_folder();
    fs::create_directories(folder);
    static const bool removed_at_exit = std::atexit(remove_scratch_folder) == 0;
    (void)removed_at_exit;
    return folder / ("window" + name);
}

/// Removes the scratch folder when it goes, pass or fail: a fixture holds one as its first
/// member, so that the folder goes after everything else the test made.
struct ScratchRemoval {
    ScratchRemoval() = default;
    ScratchRemoval(const ScratchRemoval&) = delete;
    ScratchRemoval& operator=(const ScratchRemoval&) = delete;
    ~ScratchRemoval() { remove_scratch_folder(); }
};

/// The only ALSA configuration this process reads from now on.
inline void use_alsa_config(const std::string& text) {
    device_testing::use_alsa_config("window", text);
}

/// Reads the sink's pipe no faster than a sound card plays: 48,000 stereo frames of 32-bit
/// floats a second, so the stream keeps real time.
class PipeDrain {
public:
    explicit PipeDrain(fs::path pipe) : pipe_(std::move(pipe)) {
        ::mkfifo(pipe_.c_str(), 0600);
        thread_ = std::thread([this] { run(); });
    }
    ~PipeDrain() {
        stop_ = true;
        thread_.join();
        fs::remove(pipe_);
    }
    const fs::path& path() const { return pipe_; }

private:
    void run() {
        const int fd = ::open(pipe_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            return;
        constexpr double bytes_per_second = 48000.0 * 2 * 4;
        // The drain never catches up more than 20 ms after a stall: on a loaded machine an
        // unbounded catch-up reads seconds of audio at once, and the device's clock watch rightly
        // judges such a burst as a device without a playback clock.
        constexpr double most_behind = 0.02 * bytes_per_second;
        const auto start = std::chrono::steady_clock::now();
        double total = 0.0;
        char buffer[3840];
        while (!stop_) {
            const double elapsed =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            total = std::max(total, elapsed * bytes_per_second - most_behind);
            if (total > elapsed * bytes_per_second) {
                std::this_thread::sleep_for(1ms);
                continue;
            }
            const ::ssize_t got = ::read(fd, buffer, sizeof buffer);
            if (got > 0)
                total += static_cast<double>(got);
            else
                std::this_thread::sleep_for(1ms);
        }
        ::close(fd);
    }

    fs::path pipe_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

} // namespace shell_test
