#include "player/stream/output.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

namespace player {
namespace {

using namespace std::chrono_literals;

/// The only ALSA configuration libasound reads in this process: no sound card is involved.
void use_alsa_config(const std::string& name, const std::string& text) {
    static const std::filesystem::path dir = [] {
        auto path = std::filesystem::temp_directory_path() /
                    ("player-output-test-" + std::to_string(::getpid()));
        std::filesystem::create_directories(path);
        return path;
    }();
    // Registered after the path exists, so it runs before the path is destroyed.
    static const bool removed_at_exit = std::atexit([] {
                                            std::error_code ignored;
                                            std::filesystem::remove_all(dir, ignored);
                                        }) == 0;
    (void)removed_at_exit;
    const auto path = dir / (name + ".conf");
    std::ofstream(path) << text;
    ::setenv("ALSA_CONFIG_PATH", path.c_str(), 1);
}

struct Interface {
    std::shared_ptr<std::atomic<int>> notified = std::make_shared<std::atomic<int>>(0);
    ListenerNotify listener =
        std::make_shared<const std::function<void()>>([n = notified] { n->fetch_add(1); });
    std::vector<AudioRuntime> installed;
    RuntimeInstaller install = [this](AudioRuntime runtime) {
        installed.push_back(std::move(runtime));
    };

    /// Polls once per "frame" until a text comes back or the time is up.
    std::optional<std::string> poll_until_text(InstrumentOutput& output) {
        for (int frame = 0; frame < 1000; ++frame) {
            if (auto text = poll_output_health(output, install))
                return text;
            std::this_thread::sleep_for(5ms);
        }
        return std::nullopt;
    }
};

TEST(InstrumentOutput, NullSinkWithoutPlaybackClockReachesThePoll) {
    use_alsa_config("null-default", "pcm.!default { type null }\n");
    Interface ui;
    auto level = new_output_level();
    auto output = start_instrument_output(PartRole::Bass, level, ui.listener);
    ASSERT_TRUE(output.has_value()) << output.error();
    // Polling right after the start never blocks and reports nothing while starting.
    EXPECT_EQ(poll_output_health(*output, ui.install), std::nullopt);

    EXPECT_EQ(ui.poll_until_text(*output),
              "audio output device is consuming samples without a playback clock");
    ASSERT_EQ(ui.installed.size(), 1u);
    EXPECT_EQ(ui.installed[0].sample_rate, 48000u);
    EXPECT_EQ(ui.installed[0].role, PartRole::Bass);
    EXPECT_TRUE(ui.installed[0].insert_capable);
    EXPECT_GE(ui.notified->load(), 1); // told to poll once the start-up result was sent
    // The worker was stopped with the text: nothing is left to poll.
    EXPECT_EQ(poll_output_health(*output, ui.install), std::nullopt);
}

TEST(InstrumentOutput, DrumsTakeNoInsertAndRunningOutputsTakeProcessors) {
    use_alsa_config("null-default", "pcm.!default { type null }\n");
    Interface ui;
    // A long start deadline is not needed: the clock watch is what ends this stream, so poll
    // only until the runtime is installed.
    auto output = start_instrument_output(PartRole::Drums, new_output_level(), ui.listener);
    ASSERT_TRUE(output.has_value());
    for (int frame = 0; frame < 1000 && ui.installed.empty(); ++frame) {
        (void)poll_output_health(*output, ui.install);
        std::this_thread::sleep_for(1ms);
    }
    ASSERT_EQ(ui.installed.size(), 1u);
    EXPECT_FALSE(ui.installed[0].insert_capable);
}

TEST(InstrumentOutput, DeviceThatCannotBeOpened) {
    use_alsa_config("nothing", "pcm.sink { type null }\n");
    Interface ui;
    auto output = start_instrument_output(PartRole::Keys, new_output_level(), ui.listener);
    ASSERT_TRUE(output.has_value());
    EXPECT_EQ(ui.poll_until_text(*output),
              "audio device error: no default output device available");
    EXPECT_TRUE(ui.installed.empty());
    EXPECT_EQ(poll_output_health(*output, ui.install), std::nullopt);
}

TEST(InstrumentOutput, StartThatTimesOutIsReportedOnce) {
    // A recording sink whose file is a pipe nobody reads: opening it never finishes.
    const auto pipe = std::filesystem::temp_directory_path() /
                      ("player-output-test-pipe-" + std::to_string(::getpid()));
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    use_alsa_config("stuck", "pcm.sink { type null }\n"
                             "pcm.!default { type file; slave.pcm \"sink\"; file \"" +
                                 pipe.string() + "\"; format raw }\n");
    Interface ui;
    device::WorkerOptions options;
    options.start_deadline = 100ms;
    auto output = start_instrument_output(PartRole::Bass, new_output_level(), ui.listener, options);
    ASSERT_TRUE(output.has_value());
    EXPECT_EQ(ui.poll_until_text(*output), "audio stream start timed out after 100 ms");
    EXPECT_EQ(poll_output_health(*output, ui.install), std::nullopt);
    EXPECT_TRUE(ui.installed.empty());
    std::filesystem::remove(pipe); // the stuck worker is left to end with the process
}

TEST(InstrumentOutput, DroppingWhileStartingClosesTheStream) {
    use_alsa_config("null-default", "pcm.!default { type null }\n");
    Interface ui;
    auto level = new_output_level();
    {
        auto output = start_instrument_output(PartRole::Bass, level, ui.listener);
        ASSERT_TRUE(output.has_value());
    }
    // The render state holds the level while the stream is open; once the start-up thread
    // finds the handle gone, the worker is dropped and the stream closed.
    bool released = false;
    for (int i = 0; i < 500 && !released; ++i) {
        released = level.use_count() == 1;
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(released);
    EXPECT_TRUE(ui.installed.empty());
}

TEST(InstrumentOutput, InsertMailboxOpenWhileRunningAndOfflineAfter) {
    use_alsa_config("recorder-default", "pcm.!default { type null }\n");
    Interface ui;
    auto output = start_instrument_output(PartRole::Keys, new_output_level(), ui.listener);
    ASSERT_TRUE(output.has_value());
    for (int frame = 0; frame < 1000 && ui.installed.empty(); ++frame) {
        (void)poll_output_health(*output, ui.install);
        std::this_thread::sleep_for(1ms);
    }
    ASSERT_EQ(ui.installed.size(), 1u);
    EXPECT_TRUE(publish_insert_processor(output->insert_producer(), nullptr).has_value());
    EXPECT_EQ(ui.poll_until_text(*output),
              "audio output device is consuming samples without a playback clock");
    // The stream is closed with its worker: the insert consumer went with the render state.
    const auto offline = publish_insert_processor(output->insert_producer(), nullptr);
    ASSERT_FALSE(offline.has_value());
    EXPECT_EQ(offline.error(), "Device offline");
}

} // namespace
} // namespace player
