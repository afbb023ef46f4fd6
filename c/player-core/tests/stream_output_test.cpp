#include "player/output/instrument_output.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "device_testing/alsa_config.hpp"
#include "session_fixtures.hpp"

namespace player {
namespace {

using namespace std::chrono_literals;

using device_testing::use_alsa_config;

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

TEST(InstrumentOutput, AFileSinkPlaysATakePublishedThroughTheSession) {
    const auto file = std::filesystem::temp_directory_path() /
                      ("player-output-take-" + std::to_string(::getpid()) + ".raw");
    std::filesystem::remove(file);
    use_alsa_config("take-file-sink", "pcm.sink { type null }\n"
                                      "pcm.!default { type file; slave.pcm \"sink\"; file \"" +
                                          file.string() + "\"; format raw }\n");
    session_test::FakeSteps steps;
    engine::ListenerHandle listener;
    auto notified = std::make_shared<std::atomic<int>>(0);
    listener.install([notified] { notified->fetch_add(1); });
    auto session = start_session(bass_profile(), listener, steps.steps());
    ASSERT_TRUE(session.has_value()) << session.error().message();
    auto level = new_output_level();
    level->set_playing(true);

    // The sink takes samples as fast as they come; a clock that never moves keeps the clock
    // watch from ever deciding, which is the watch turned off.
    device::WorkerOptions options;
    options.clock = +[]() noexcept -> std::uint64_t { return 0; };
    std::uintmax_t heard_from = 0; // the file's size when the take's program was playing
    {
        auto output = start_instrument_output(PartRole::Bass, level, listener, options);
        ASSERT_TRUE(output.has_value()) << output.error();
        bool done = false;
        for (int frame = 0; frame < 15000 && !done; ++frame) {
            ASSERT_EQ(poll_output_health(*output, *session), std::nullopt);
            (void)poll_session_results(*session);
            const auto& runtime = session->runtime();
            std::error_code error;
            const auto size = std::filesystem::file_size(file, error);
            if (runtime && session->score() && !session->pending() && !error &&
                runtime->status->playing_revision.load() == session->prepared_revision()) {
                if (heard_from == 0)
                    heard_from = size;
                // A second of audio after the program reached the audio thread.
                done = size >= heard_from + 48000 * 2 * sizeof(float);
            }
            std::this_thread::sleep_for(2ms);
        }
        ASSERT_TRUE(done) << "the take never reached the sink";
        ASSERT_TRUE(session->runtime());
        EXPECT_EQ(session->runtime()->sample_rate, 48000u);
    }
    std::vector<float> samples;
    {
        std::ifstream in(file, std::ios::binary);
        float v = 0;
        while (in.read(reinterpret_cast<char*>(&v), sizeof v))
            samples.push_back(v);
    }
    std::filesystem::remove(file);
    ASSERT_GT(samples.size(), heard_from / sizeof(float));
    // The stream ran before the session had published anything: it began in silence.
    EXPECT_EQ(samples[0], 0.0f);
    EXPECT_EQ(samples[1], 0.0f);
    // Interleaved 32-bit floats, the device's format: every sample is a finite value in range,
    // and the take sounds once its program plays.
    float peak = 0.0f;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        ASSERT_TRUE(std::isfinite(samples[i]) && std::fabs(samples[i]) <= 1.0f) << i;
        if (i >= heard_from / sizeof(float))
            peak = std::max(peak, std::fabs(samples[i]));
    }
    EXPECT_GT(peak, 1e-3f);
    EXPECT_GE(notified->load(), 2) << "the output's start and the session's result";
}

} // namespace
} // namespace player
