/*
 * Tests the output worker from the choice of a buffer size to the end of its stream, and the
 * notifier that passes meter wake-ups to a callback. The handshake tests play a scripted sender on
 * a second thread against the real wait. The worker tests open ALSA devices defined by a
 * configuration set in each test, and the loop tests put a clock report straight into the slot and
 * call the loop themselves. State that a test must still see after handing an object to the worker
 * is held in shared pointers, and results from other threads are mostly awaited by polling.
 */
#include "device/worker.hpp"

#include <filesystem>
#include <fstream>
#include <future>
#include <latch>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

#include "device/meter.hpp"
#include "device_testing/alsa_config.hpp"

namespace device {
namespace {

using namespace std::chrono_literals;
using device_testing::null_sink;
using device_testing::scratch_dir;
using device_testing::use_alsa_config;

TEST(FixedBufferFrames, RequestAndDeviceRange) {
    struct Case {
        std::uint32_t requested;
        std::optional<BufferSizeRange> range;
        std::uint32_t frames;
    };
    // The results follow from three steps: 0 becomes 512, the request is clamped to 16..16384, and
    // the device's range is applied last. So 0 with 1024..2048 goes to 512 and then 1024, and 20
    // with 0..8 ends at 8, below the general minimum. A range given backwards is put in order, and
    // 0..0 sets no limit, which leaves 300 as it is.
    const Case cases[] = {
        {0, std::nullopt, 512},
        {1, std::nullopt, 16},
        {15, std::nullopt, 16},
        {16, std::nullopt, 16},
        {20000, std::nullopt, 16384},
        {256, std::nullopt, 256},
        {32, BufferSizeRange{64, 4096}, 64},
        {8192, BufferSizeRange{64, 4096}, 4096},
        {32, BufferSizeRange{4096, 64}, 64},
        {8192, BufferSizeRange{4096, 64}, 4096},
        {300, BufferSizeRange{0, 0}, 300},
        {20, BufferSizeRange{0, 8}, 8},
        {16, BufferSizeRange{0, 4096}, 16},
        {0, BufferSizeRange{1024, 2048}, 1024},
    };
    for (const Case& c : cases)
        EXPECT_EQ(fixed_buffer_frames(c.requested, c.range), c.frames)
            << c.requested << " " << (c.range ? c.range->min : 0) << ".."
            << (c.range ? c.range->max : 0);
}

TEST(DescribeOutputFault, TextPerState) {
    // 0 and 4 are not faults and have no text. The loop tests use 4 as a starting value, to see
    // whether the loop stores a state of its own.
    const std::pair<std::uint8_t, std::optional<std::string>> cases[] = {
        {0, std::nullopt},
        {1, "audio output device is no longer available"},
        {2, "audio output backend reported a stream error"},
        {3, "audio output device is consuming samples without a playback clock"},
        {4, std::nullopt},
    };
    for (const auto& [state, text] : cases) {
        OutputFault fault;
        fault.state = state;
        EXPECT_EQ(describe_output_fault(fault), text) << int(state);
    }
}

TEST(AudioOutputError, DisplayTexts) {
    EXPECT_EQ(device_error("x").message(), "audio device error: x");
    EXPECT_EQ(stream_error("y").message(), "audio stream error: y");
    EXPECT_EQ((AudioOutputError{AudioOutputError::StartTimedOut{5000}}.message()),
              "audio stream start timed out after 5000 ms");
}

// --- the handshake ------------------------------------------------------------------------------

/// Plays a script of sends and pauses on its own thread.
struct ScriptedWorker {
    // Started in the constructor's body and not in the initializer list, because the promise below
    // is constructed after this member and the thread writes to it.
    std::thread thread;
    // Holds the result of the script's final send, which tells whether the receiver was still
    // there to take the message.
    std::promise<bool> last_send;
    template <class F> explicit ScriptedWorker(F script, Sender<ReadyMessage> sender) {
        thread = std::thread(
            [this, script, s = std::move(sender)]() mutable { last_send.set_value(script(s)); });
    }
    // The thread writes to the promise through this object, so it must have ended before the
    // members go. A script therefore has to finish on its own.
    ~ScriptedWorker() { thread.join(); }
};

const StreamInfo some_info{"sink", 48000, 256, 2};

TEST(WaitForStreamReady, SuspendStopsTheDeadline) {
    struct Case {
        const char* label;
        std::function<bool(Sender<ReadyMessage>&)> script;
        // Whether Ready is expected to arrive before 1000 ms of counted time have passed.
        bool ready;
    };
    const Case cases[] = {
        {"a slow render-state construction between Suspend and Resume",
         [](Sender<ReadyMessage>& s) {
             (void)s.send({ReadyMessage::Suspend{}});
             std::this_thread::sleep_for(1500ms);
             (void)s.send({ReadyMessage::Resume{}});
             return s.send({ReadyMessage::Ready{some_info}});
         },
         true},
        {"a second Suspend changes nothing",
         [](Sender<ReadyMessage>& s) {
             (void)s.send({ReadyMessage::Suspend{}});
             (void)s.send({ReadyMessage::Suspend{}});
             // If the second Suspend set the deadline running again, these 1500 ms would use it
             // up.
             std::this_thread::sleep_for(1500ms);
             (void)s.send({ReadyMessage::Resume{}});
             return s.send({ReadyMessage::Ready{some_info}});
         },
         true},
        {"time before Suspend and after Resume counts together",
         [](Sender<ReadyMessage>& s) {
             std::this_thread::sleep_for(700ms);
             (void)s.send({ReadyMessage::Suspend{}});
             (void)s.send({ReadyMessage::Resume{}});
             // The first pause has used 700 of the 1000 ms, so the wait gives up about 300 ms into
             // this one. Neither pause alone would reach the deadline.
             std::this_thread::sleep_for(700ms);
             return s.send({ReadyMessage::Ready{some_info}});
         },
         false},
        {"no answer at all",
         [](Sender<ReadyMessage>& s) {
             std::this_thread::sleep_for(2500ms);
             return s.send({ReadyMessage::Ready{some_info}});
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        auto [sender, receiver] = make_channel<ReadyMessage>(0);
        ScriptedWorker worker(c.script, std::move(sender));
        const auto outcome = wait_for_stream_ready(receiver, 1000ms);
        // Closed before the script's result is read below: in the timed-out cases the script is
        // still sleeping, and its send must find the receiver gone.
        receiver.close();
        if (c.ready) {
            const auto* ready = std::get_if<ReadyMessage::Ready>(&outcome.kind);
            ASSERT_NE(ready, nullptr);
            EXPECT_EQ(ready->info, some_info);
            EXPECT_TRUE(worker.last_send.get_future().get());
        } else {
            EXPECT_TRUE(std::holds_alternative<HandshakeOutcome::TimedOut>(outcome.kind));
            // The late Ready finds nobody waiting.
            EXPECT_FALSE(worker.last_send.get_future().get());
        }
    }
}

TEST(WaitForStreamReady, FailedAndClosed) {
    {
        auto [sender, receiver] = make_channel<ReadyMessage>(0);
        ScriptedWorker worker(
            [](Sender<ReadyMessage>& s) {
                return s.send({ReadyMessage::Failed{device_error("gone")}});
            },
            std::move(sender));
        // The deadline is far longer than the script needs, so the outcome comes from the message
        // and not from the time.
        const auto outcome = wait_for_stream_ready(receiver, 5000ms);
        const auto* failed = std::get_if<ReadyMessage::Failed>(&outcome.kind);
        ASSERT_NE(failed, nullptr);
        EXPECT_EQ(failed->error, device_error("gone"));
    }
    auto [sender, receiver] = make_channel<ReadyMessage>(0);
    // The channel has no sender left before the wait begins. The outcome must be Closed and not
    // TimedOut, which tells a worker that ended without a word from one that is slow.
    sender.close();
    EXPECT_TRUE(std::holds_alternative<HandshakeOutcome::Closed>(
        wait_for_stream_ready(receiver, 5000ms).kind));
}

// --- the worker against ALSA configurations of our own -------------------------------------------

struct Constant final : BlockRenderer {
    float value;
    // Tells the test whether the renderer exists after the worker has taken ownership of it: the
    // constructor sets it and the destructor clears it.
    std::shared_ptr<std::atomic<bool>> alive;
    Constant(float v, std::shared_ptr<std::atomic<bool>> a) : value(v), alive(std::move(a)) {
        *alive = true;
    }
    ~Constant() override { *alive = false; }
    void render_block(std::span<float> l, std::span<float> r) noexcept override {
        std::fill(l.begin(), l.end(), value);
        std::fill(r.begin(), r.end(), value);
    }
};

/// Builds a constant renderer, with the handshake as the real construction does it, after an
/// optional pause that counts against the deadline.
struct ConstantInputs final : StreamInputs {
    float value = 0.25f;
    std::chrono::milliseconds pause{0};
    std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>>(false);
    // A copy of the stream info that build_render_state was given. Like the flag above it is
    // shared, because the test gives the inputs away and keeps just its own pointer.
    std::shared_ptr<StreamInfo> seen = std::make_shared<StreamInfo>();

    std::expected<std::unique_ptr<BlockRenderer>, AudioOutputError>
    build_render_state(StartupHandshake& handshake, const StreamInfo& info) override {
        // Sleeps before suspend, while the deadline is still running. After suspend the same pause
        // would not count.
        std::this_thread::sleep_for(pause);
        *seen = info;
        // A false result means that nobody waits for the stream any more, so no renderer is built
        // and its flag stays false.
        if (!handshake.suspend())
            return std::unexpected(stream_error(startup_not_awaited));
        auto renderer = std::make_unique<Constant>(value, alive);
        // If the wait has ended in the meantime, returning the error destroys the renderer just
        // built, which clears its flag again.
        if (!handshake.resume())
            return std::unexpected(stream_error(startup_not_awaited));
        return renderer;
    }
};

// Polls every 10 ms for about 5 s (500 times 10 ms) and then looks once more, so that a change
// during the last sleep still counts. The condition runs on the calling thread and may run many
// times.
bool eventually(const std::function<bool()>& condition) {
    for (int i = 0; i < 500; ++i) {
        if (condition())
            return true;
        std::this_thread::sleep_for(10ms);
    }
    return condition();
}

TEST(OutputWorker, NullSinkIsFoundWithoutAPlaybackClock) {
    use_alsa_config("null-default", "pcm.!default { type null }\n");
    auto inputs = std::make_unique<ConstantInputs>();
    // Taken before the move below, which leaves the inputs pointer empty.
    auto alive = inputs->alive;
    // The final true turns the clock watch on. The null device takes samples without pacing them,
    // which is what the watch has to find. The recorder test passes false and expects no fault
    // from a similar sink.
    auto worker = spawn_output_worker({std::nullopt, std::nullopt, 256, true}, std::move(inputs));
    ASSERT_TRUE(worker.has_value()) << worker.error().message();
    EXPECT_EQ(worker->info(), (StreamInfo{"default", 48000, 256, 2}));
    ASSERT_TRUE(eventually([&] { return describe_output_fault(worker->fault()).has_value(); }));
    EXPECT_EQ(describe_output_fault(worker->fault()),
              "audio output device is consuming samples without a playback clock");
    // The worker closed the stream on its own, which released the render state.
    EXPECT_TRUE(eventually([&] { return !alive->load(); }));
}

TEST(OutputWorker, FileSinkReceivesTheRenderInTheDeviceFormat) {
    const auto file = scratch_dir() / "take.raw";
    // A file left by an earlier run could pass the size check below before this run has written
    // anything.
    std::filesystem::remove(file);
    // The file plug-in hands the samples on to the null device and also writes them raw, so the
    // file shows what the device was given. The hint block puts the name into ALSA's device
    // listing.
    use_alsa_config("file-sink", "pcm.sink { type null }\n"
                                 "pcm.recorder { type file; slave.pcm \"sink\"; file \"" +
                                     file.string() +
                                     "\"; format raw; hint { show on; description \"r\" } }\n");
    auto inputs = std::make_unique<ConstantInputs>();
    auto seen = inputs->seen;
    {
        auto worker = spawn_output_worker({"recorder", std::nullopt, 64, false}, std::move(inputs));
        ASSERT_TRUE(worker.has_value()) << worker.error().message();
        EXPECT_EQ(seen->device_name, "recorder");
        EXPECT_EQ(seen->buffer_frames, 64u);
        // The sink takes samples as fast as they come: stop as soon as some have arrived.
        EXPECT_TRUE(eventually([&] {
            // For a file that does not exist yet, file_size returns the largest value of its type,
            // which would pass the comparison. The check of the error code rejects that case.
            std::error_code error;
            return std::filesystem::file_size(file, error) >= 1024 && !error;
        }));
        EXPECT_EQ(describe_output_fault(worker->fault()), std::nullopt); // no watch: running
    }
    std::vector<float> samples;
    {
        std::ifstream in(file, std::ios::binary);
        float v = 0;
        // An incomplete value at the end of the file fails the read and is left out.
        while (in.read(reinterpret_cast<char*>(&v), sizeof v))
            samples.push_back(v);
    }
    std::filesystem::remove(file);
    // The file had at least 1024 bytes, or 256 four-byte samples, so 128 is well within reach.
    // Without this check an empty file would pass the loop below.
    ASSERT_GE(samples.size(), 128u);
    // 0.25 has an exact float form, so the samples can be compared exactly.
    for (float s : samples)
        ASSERT_EQ(s, 0.25f);
}

TEST(OutputWorker, OpeningFailuresReachTheSpawnerUnchanged) {
    // The configuration offers one device and no default, so both a request for another name and a
    // request for the default must fail.
    use_alsa_config("failures", null_sink("only"));
    auto missing =
        spawn_output_worker({"other", std::nullopt, 0, true}, std::make_unique<ConstantInputs>());
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().message(), "audio device error: output device not found: other; "
                                         "available output devices: only");
    auto no_default = spawn_output_worker({std::nullopt, std::nullopt, 0, true},
                                          std::make_unique<ConstantInputs>());
    ASSERT_FALSE(no_default.has_value());
    EXPECT_EQ(no_default.error().message(),
              "audio device error: no default output device available");
}

TEST(OutputWorker, TimedOutStartClosesTheStreamWhenTheWorkerReports) {
    use_alsa_config("slow", "pcm.!default { type null }\n");
    auto inputs = std::make_unique<ConstantInputs>();
    // Three times the 100 ms deadline set below, so the spawner gives up while the worker is still
    // in this pause.
    inputs->pause = 300ms; // before Suspend: counted
    auto alive = inputs->alive;
    WorkerOptions options;
    options.start_deadline = 100ms;
    auto worker =
        spawn_output_worker({std::nullopt, std::nullopt, 256, false}, std::move(inputs), options);
    ASSERT_FALSE(worker.has_value());
    // The error carries the deadline that was set, not the time actually waited.
    EXPECT_EQ(worker.error(), (AudioOutputError{AudioOutputError::StartTimedOut{100}}));
    // The worker's Suspend finds nobody waiting: it builds nothing and ends.
    std::this_thread::sleep_for(400ms);
    // The spawner gave up after about 100 ms of the worker's 300 ms pause. The 400 ms since then
    // outlast the rest, so the worker has had time to try its suspend.
    EXPECT_FALSE(alive->load());
}

// --- the worker loop ----------------------------------------------------------------------------

struct RecordingScheduler final : RealtimeScheduler {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> promotions; // frames, rate
    int demotions = 0;
    std::optional<std::string> promote_error;
    std::optional<std::string> demote_error;

    std::expected<RealtimeHandle, std::string>
    promote(const ThreadIdentity& thread, std::uint32_t frames, std::uint32_t rate) override {
        // Recorded before the error is looked at, so a refused attempt is listed too.
        promotions.emplace_back(frames, rate);
        if (promote_error)
            return std::unexpected(*promote_error);
        return RealtimeHandle{thread};
    }
    std::expected<void, std::string> demote(const RealtimeHandle&) override {
        ++demotions;
        if (demote_error)
            return std::unexpected(*demote_error);
        return {};
    }
};

// What a run of the loop leaves behind: the fault state once it has returned, and what was written
// to standard error meanwhile.
struct LoopRun {
    std::uint8_t fault_after = 0;
    std::string printed;
};

// Runs the loop on the calling thread with the report already in its slot, while a second thread
// sends the stop command. It returns after both have ended.
LoopRun run_loop(ClockReport report, bool hardware, std::uint32_t rate,
                 RecordingScheduler& scheduler) {
    PromotionTarget target{std::make_shared<ClockReportSlot>(), 256, rate, hardware};
    target.report->report = report;
    OutputFault fault;
    // Not the state the loop is expected to leave: the promotion test wants 0 afterwards, so a
    // loop that stored nothing would be noticed.
    fault.state = 4;
    auto [commands, receiver] = make_channel<StopCommand>(unbounded);
    // Stops the loop once it has taken the report: whatever it does with the report happens
    // before it looks at its commands again, however late a loaded machine runs it.
    std::thread stopper([&commands, slot = target.report] {
        for (;;) {
            {
                // The lock is released before the sleep, so that the loop can take the report
                // between two looks. An empty slot is the sign that it has done so.
                const std::lock_guard lock(slot->mutex);
                if (!slot->report)
                    break;
            }
            std::this_thread::sleep_for(1ms);
        }
        commands.send(StopCommand{});
    });
    testing::internal::CaptureStderr();
    output_worker_loop(receiver, target, fault, scheduler);
    LoopRun run{fault.state.load(), testing::internal::GetCapturedStderr()};
    // The stopper refers to the local command sender, so it must have ended before this function
    // returns.
    stopper.join();
    return run;
}

TEST(OutputWorkerLoop, PromotesOnlyHardwareWithAThread) {
    // The identity is the test's own thread, which does no harm because the recording scheduler
    // changes no real scheduling.
    const ClockReport ready{ClockReport::ThreadReady{*capture_thread_identity()}};
    struct Case {
        const char* label;
        ClockReport report;
        bool hardware;
        std::uint32_t rate;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> promotions;
    };
    const Case cases[] = {
        {"rate raised to 8000", ready, true, 4000, {{256, 8000}}},
        {"rate unchanged", ready, true, 48000, {{256, 48000}}},
        {"not hardware-backed", ready, false, 48000, {}},
        {"thread unknown", {ClockReport::ThreadUnknown{}}, true, 48000, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        RecordingScheduler scheduler;
        const LoopRun run = run_loop(c.report, c.hardware, c.rate, scheduler);
        EXPECT_EQ(scheduler.promotions, c.promotions);
        // One promotion is undone by one demotion when the loop ends. Without a promotion there is
        // nothing to undo.
        EXPECT_EQ(scheduler.demotions, c.promotions.empty() ? 0 : 1);
        EXPECT_EQ(run.fault_after, 0);
        EXPECT_EQ(run.printed, "");
    }
}

TEST(OutputWorkerLoop, FailuresAreWrittenToStandardError) {
    const ClockReport ready{ClockReport::ThreadReady{*capture_thread_identity()}};
    RecordingScheduler refused;
    refused.promote_error = "Operation not permitted";
    EXPECT_EQ(run_loop(ready, true, 48000, refused).printed,
              "audio-core: realtime audio scheduling unavailable: Operation not permitted\n");
    // A refused promotion yields no handle, so there is nothing to release.
    EXPECT_EQ(refused.demotions, 0);

    // Here the promotion succeeds and the release fails, so the expected line comes from the end
    // of the loop.
    RecordingScheduler stuck;
    stuck.demote_error = "No such process";
    EXPECT_EQ(run_loop(ready, true, 48000, stuck).printed,
              "audio-core: could not release realtime audio scheduling: No such process\n");
}

TEST(OutputWorkerLoop, NoPlaybackClockEndsAtOnce) {
    RecordingScheduler scheduler;
    PromotionTarget target{std::make_shared<ClockReportSlot>(), 256, 48000, true};
    target.report->report = ClockReport{ClockReport::NoPlaybackClock{}};
    OutputFault fault;
    fault.state = 4;
    auto [commands, receiver] = make_channel<StopCommand>(unbounded);
    output_worker_loop(receiver, target, fault, scheduler); // returns without a stop command
    // 3 is the state whose text says that the device consumes samples without a playback clock.
    EXPECT_EQ(fault.state.load(), 3);
    EXPECT_TRUE(scheduler.promotions.empty());

    // A fault the error callback already stored stays.
    target.report->report = ClockReport{ClockReport::ThreadUnknown{}};
    fault.state = 1;
    // A closed command channel ends the loop as a stop command does, so this run needs no second
    // thread.
    commands.close();
    output_worker_loop(receiver, target, fault, scheduler);
    EXPECT_EQ(fault.state.load(), 1);
}

// --- the meter notifier -------------------------------------------------------------------------

TEST(MeterNotifier, WakeUpsBeforeTheThreadRunsCollapse) {
    std::atomic<int> calls{0};
    // The two latches fix the order: the first shows that the callback has begun, and the second
    // holds it there until the ten wake-ups have been given.
    std::latch entered(1);
    std::latch release(1);
    auto callback = std::make_shared<const std::function<void()>>([&] {
        // fetch_add returns the count before the call, so only the first call gets 0 and waits.
        if (calls.fetch_add(1) == 0) {
            entered.count_down();
            release.wait();
        }
    });
    auto notifier = spawn_meter_notifier(callback);
    ASSERT_TRUE(notifier.has_value());
    (*notifier)();
    entered.wait(); // the thread is busy in the first callback
    // These ten wake-ups must lead to one further call, which makes two in all.
    for (int i = 0; i < 10; ++i)
        (*notifier)();
    release.count_down();
    ASSERT_TRUE(eventually([&] { return calls.load() == 2; }));
    // Leaves time for a third call to show itself, as a count of 2 could otherwise be read too
    // early.
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(calls.load(), 2);
}

TEST(MeterNotifier, KeepsRunningUntilTheLastCopyIsDropped) {
    std::atomic<int> calls{0};
    auto callback = std::make_shared<const std::function<void()>>([&] { calls.fetch_add(1); });
    auto notifier = spawn_meter_notifier(callback);
    ASSERT_TRUE(notifier.has_value());
    // Wake-ups long after the start still reach the interface: the audio thread meters for as
    // long as the stream plays.
    for (int n = 1; n <= 3; ++n) {
        std::this_thread::sleep_for(50ms);
        (*notifier)();
        // Waiting for each call before the next wake-up keeps the three from collapsing into fewer
        // calls.
        ASSERT_TRUE(eventually([&] { return calls.load() == n; })) << "wake-up " << n;
    }
    // A copy keeps the thread alive after the original is gone ...
    std::optional<MeterNotifier> copy(*notifier);
    // Putting an error into the expected destroys the notifier it held, which leaves the copy as
    // the last one.
    notifier = std::unexpected(std::string("dropped"));
    // Gives the thread time to end, if dropping the original were enough to end it, before the
    // copy is used.
    std::this_thread::sleep_for(30ms);
    (*copy)();
    ASSERT_TRUE(eventually([&] { return calls.load() == 4; }));
    // ... and dropping the last one ends it, which releases the thread's hold on the callback.
    EXPECT_EQ(callback.use_count(), 2);
    copy.reset();
    // One of the two counts is the test's own pointer. The thread gives up the other when it ends,
    // which may be a little after the reset, so the count is polled.
    EXPECT_TRUE(eventually([&] { return callback.use_count() == 1; }));
}

} // namespace
} // namespace device
