/*
 * Exercises the block renderer against test plug-ins picked by name, checking both the samples
 * that come back and the calls the plug-in logged. Many tests share an instance, fill a Block with
 * a known ramp, call render() and compare the result with the ramp times a factor: "hosted" halves
 * its input, so 0.5 means processed at full wet and 1.0 means untouched. The expected log lines
 * pin how a block is cut into chunks and where edits, notes and controllers land inside them. The
 * later tests call render_chunks on an unshared plug-in, covering controller mapping, event
 * storage and sidechain lengths.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "test_support.hpp"
#include "test_support/alloc_counter.hpp"
#include "vst3_host/runtime/render.hpp"

namespace {

using namespace vst3_host;
using vst3_test::CallLog;
using vst3_test::share;

// Turns success into "ok", so a table of cases can hold expected successes and expected failures
// in one string column and compare both the same way.
template <class T> std::string error_text(const std::expected<T, HostError>& r) {
    return r ? std::string("ok") : r.error().message();
}

/// A stereo block whose samples are 1, 2, 3, ... on the left and their negatives on the right.
struct Block {
    std::vector<float> left, right;
    // A right_frames of 0 means "as long as the left side", so Block(40, 24) gives unequal sides
    // while Block(0) is the way to get two empty ones.
    explicit Block(std::size_t frames, std::size_t right_frames = 0) {
        for (std::size_t i = 0; i < frames; ++i)
            left.push_back(static_cast<float>(i + 1));
        for (std::size_t i = 0; i < (right_frames != 0 ? right_frames : frames); ++i)
            right.push_back(-static_cast<float>(i + 1));
    }
    /// Whether sample i of both sides is the input times `factor`.
    [[nodiscard]] bool scaled(std::size_t i, float factor) const {
        // Exact comparison is fine here: the ramp holds small whole numbers and the factors in use
        // are 0.5, 0.75 and 1, so every product is representable in a float.
        const float in = static_cast<float>(i + 1);
        return left[i] == in * factor && right[i] == -in * factor;
    }
};

// Renders in place: the block's two sides are both input and output. Leaving the dry spans empty
// means the renderer has nowhere to keep the unprocessed signal, so a partial wet amount is not
// mixed on this path.
std::expected<RenderOutcome, HostError> render(const SharedPlugin& shared, Block& block,
                                               const InsertRenderContext& context = {},
                                               std::span<float> dry_left = {},
                                               std::span<float> dry_right = {}) {
    return render_plugin_block(shared, block.left, block.right, dry_left, dry_right, context);
}

// Searching backwards from position 0 can match only at the very start of a line, which makes this
// a prefix test. Log order is kept, so callers can compare whole sequences.
std::vector<std::string> lines_starting(const CallLog& log, std::string_view prefix) {
    std::vector<std::string> out;
    for (const auto& l : log.lines())
        if (l.rfind(prefix, 0) == 0)
            out.push_back(l);
    return out;
}

TEST(RenderLoop, ZeroFramesCallsNothing) {
    CallLog log;
    auto shared = share("hosted");
    auto& handler = shared.locked().plugin.component_handler();
    // The edit is queued before the empty block to show that such a block does not use it up: it
    // still counts as processed, yet the edit has to wait for a block that reaches the plug-in.
    ASSERT_EQ(handler.performEdit(5, 0.25), vst3::kResultOk);
    Block block(0);
    const auto outcome = render(shared, block);
    ASSERT_TRUE(outcome) << error_text(outcome);
    EXPECT_EQ(outcome->status, RenderStatus::processed);
    EXPECT_EQ(log.count("process"), 0u);
    EXPECT_EQ(handler.queued_edits(), 1u);
}

TEST(RenderLoop, LongBlockIsCutAtThePreparedMaximum) {
    CallLog log;
    auto shared = share("hosted", {48000, 64, false});
    // 150 frames over a maximum of 64 gives chunks of 64, 64 and 22. Sample time moves on by 64
    // per chunk, and the musical position by 64 / 24000 = 0.002667 quarter notes.
    Block block(150);
    InsertRenderContext context;
    context.transport = {48000, 120, 1000, 2.0, 3, 4, true};
    const auto outcome = render(shared, block, context);
    ASSERT_TRUE(outcome) << error_text(outcome);
    // 120 BPM at 48000 Hz: a quarter note every 24000 frames.
    EXPECT_EQ(lines_starting(log, "process samples"),
              (std::vector<std::string>{
                  "process samples 64 time 1000 music 2.000000 tempo 120.000000 sig 3/4 state 9730",
                  "process samples 64 time 1064 music 2.002667 tempo 120.000000 sig 3/4 state 9730",
                  "process samples 22 time 1128 music 2.005333 tempo 120.000000 sig 3/4 state "
                  "9730"}));
    // Running over all 150 frames also covers the joins at 64 and 128, where a wrong buffer offset
    // would halve a sample twice or leave it out.
    for (std::size_t i = 0; i < 150; ++i)
        ASSERT_TRUE(block.scaled(i, 0.5f)) << i;
}

// Tempo is held to 20 through 400 BPM and a 0/0 time signature becomes 1/1 before the plug-in sees
// them. The state value is 9730 where the last transport field is true and 9728 where it is false,
// a difference of 2, which is the VST3 playing flag.
TEST(RenderLoop, TransportClamps) {
    struct Case {
        const char* name;
        TransportSettings transport;
        std::string line;
    };
    const Case cases[] = {
        {"10 BPM",
         {48000, 10, 0, 0, 4, 4, false},
         "process samples 16 time 0 music 0.000000 tempo 20.000000 sig 4/4 state 9728"},
        {"500 BPM",
         {48000, 500, 0, 0, 4, 4, false},
         "process samples 16 time 0 music 0.000000 tempo 400.000000 sig 4/4 state 9728"},
        {"0/0",
         {48000, 90, 0, 0, 0, 0, true},
         "process samples 16 time 0 music 0.000000 tempo 90.000000 sig 1/1 state 9730"},
    };
    auto shared = share("hosted");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A log per case keeps the lines of the cases before it out of the comparison, although
        // the plug-in instance is shared by all of them.
        CallLog log;
        Block block(16);
        ASSERT_TRUE(render(shared, block, {{}, {}, c.transport}));
        EXPECT_EQ(lines_starting(log, "process samples"), std::vector<std::string>{c.line});
    }
}

// With a plug-in that halves, wet 0.5 yields 0.5 * 1 + 0.5 * 0.5 = 0.75 of the input. Without dry
// buffers the same setting leaves the plain plug-in output, 0.5. At zero or below the plug-in is
// skipped and the input stays as it was.
TEST(RenderLoop, WetAmounts) {
    struct Case {
        const char* name;
        float wet;
        bool dry_buffers;
        RenderStatus status;
        float factor; // output over input
    };
    const Case cases[] = {
        {"0.5 mixes", 0.5f, true, RenderStatus::processed, 0.75f},
        {"0.5 without dry buffers stands unmixed", 0.5f, false, RenderStatus::processed, 0.5f},
        {"0.9999 does not mix", 0.9999f, true, RenderStatus::processed, 0.5f},
        {"1", 1.0f, true, RenderStatus::processed, 0.5f},
        {"0 skips", 0.0f, true, RenderStatus::skipped, 1.0f},
        {"negative skips", -1.0f, true, RenderStatus::skipped, 1.0f},
    };
    auto shared = share("hosted");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        shared.wet().store(c.wet);
        Block block(32);
        // Zero-length vectors stand for "no dry buffers"; otherwise each one covers the whole
        // block of 32 frames.
        std::vector<float> dry_left(c.dry_buffers ? 32 : 0), dry_right(c.dry_buffers ? 32 : 0);
        const auto outcome = render(shared, block, {}, dry_left, dry_right);
        ASSERT_TRUE(outcome) << error_text(outcome);
        EXPECT_EQ(outcome->status, c.status);
        for (std::size_t i = 0; i < 32; ++i)
            ASSERT_TRUE(block.scaled(i, c.factor)) << i;

        // The blocking entry takes no dry buffers from the caller and still mixes, so wet 0.5
        // gives 0.75 here even in the case where the real-time entry returned 0.5.
        Block offline(32);
        ASSERT_TRUE(render_plugin_block_blocking(shared, offline.left, offline.right, {}));
        // The wet amount 0.9999 has to fall in the last branch, since the renderer treats it as
        // fully wet; only amounts above zero and below full_wet are mixed.
        const float blocking_factor = c.status == RenderStatus::skipped ? 1.0f
                                      : c.wet < full_wet                ? 0.75f
                                                                        : 0.5f;
        for (std::size_t i = 0; i < 32; ++i)
            ASSERT_TRUE(offline.scaled(i, blocking_factor)) << i;
    }
    // The last case left the wet amount at -1, which skips by itself. Going back to 1 makes the
    // suspended flag the only reason for the skip checked next.
    shared.wet().store(1.0f);
    shared.suspended().store(true);
    Block block(8);
    EXPECT_EQ(render(shared, block)->status, RenderStatus::skipped);
    EXPECT_TRUE(block.scaled(0, 1.0f));
}

TEST(RenderLoop, AnInstanceWithAPlanarLayoutRefusesTheStereoEntries) {
    // Made for the plug-in's own buses, not as a stereo insert: the stereo entries would hand
    // it buffers of the wrong shape, so they refuse before the plug-in is called.
    CallLog log;
    InstanceSelections selections;
    selections.planar_layout = AudioLayoutRequest{{{std::nullopt, 0}}, {{std::nullopt, 0}}};
    auto hosted = vst3_test::instantiate("hosted", {48000, 64, false}, selections);
    ASSERT_TRUE(hosted) << error_text(hosted);
    auto shared = share_hosted_plugin(std::move(*hosted));
    ASSERT_TRUE(shared) << error_text(shared);
    const std::string error = "use the planar audio bus entry point for this VST3 instance";
    // Wet 1 needs no mixing and wet 0.5 does, so the refusal is checked for both, through the
    // real-time and the blocking entry alike.
    for (const float wet : {1.0f, 0.5f}) {
        SCOPED_TRACE(wet);
        shared->wet().store(wet);
        Block block(32);
        std::vector<float> dry_left(32), dry_right(32);
        EXPECT_EQ(error_text(render(*shared, block, {}, dry_left, dry_right)), error);
        Block offline(32);
        EXPECT_EQ(
            error_text(render_plugin_block_blocking(*shared, offline.left, offline.right, {})),
            error);
        // A refusal must also leave the caller's audio alone: both blocks still hold their
        // original ramps.
        for (std::size_t i = 0; i < 32; ++i) {
            ASSERT_TRUE(block.scaled(i, 1.0f)) << i;
            ASSERT_TRUE(offline.scaled(i, 1.0f)) << i;
        }
    }
    EXPECT_TRUE(lines_starting(log, "process").empty());
}

TEST(RenderLoop, UnequalSidesRenderTheShorterLength) {
    CallLog log;
    auto shared = share("hosted");
    Block block(40, 24);
    ASSERT_TRUE(render(shared, block));
    EXPECT_EQ(log.count("process samples 24 time 0 music 0.000000 tempo 120.000000 sig 4/4 "
                        "state 9728"),
              1u);
    // Left sample 23 started as 24 and is the last one both sides have, so it comes out halved as
    // 12.
    EXPECT_EQ(block.left[23], 12.0f);
    EXPECT_EQ(block.left[24], 25.0f); // beyond the shorter side: untouched
}

// A failure part way through does not roll back. The first chunk of 64 is already written to the
// caller's buffers, while the chunk that failed and the one after it keep their input, so an error
// result can come with a partly processed block.
TEST(RenderLoop, RefusedProcessKeepsEarlierChunks) {
    auto shared = share("hosted_process_fails", {48000, 64, false});
    Block block(150);
    EXPECT_EQ(error_text(render(shared, block)),
              "VST3 ABI call `IAudioProcessor::process` failed with status 1");
    for (std::size_t i = 0; i < 64; ++i)
        ASSERT_TRUE(block.scaled(i, 0.5f)) << i;
    for (std::size_t i = 64; i < 150; ++i)
        ASSERT_TRUE(block.scaled(i, 1.0f)) << i;
}

// Once the layout has changed, the instance stays unusable for rendering: the later block gets the
// same error without another process call. The first block stops after its first chunk for the
// same reason, which is why the count stays at 1.
TEST(RenderLoop, IoChangeInsideProcessFailsThisAndLaterBlocks) {
    CallLog log;
    auto shared = share("hosted_io_process", {48000, 64, false});
    const std::string error = "the VST3 audio layout needs preparation after an I/O change";
    Block block(150);
    EXPECT_EQ(error_text(render(shared, block)), error);
    for (std::size_t i = 0; i < 150; ++i)
        ASSERT_TRUE(block.scaled(i, 1.0f)) << i; // the changing chunk is not copied back
    EXPECT_EQ(log.count("process"), 1u);
    Block later(16);
    EXPECT_EQ(error_text(render(shared, later)), error);
    EXPECT_EQ(log.count("process"), 1u);
    // Preparing again is the way out of this state, and it has to succeed on an instance that has
    // just refused two blocks.
    ASSERT_TRUE(reprepare_plugin(shared, 64, 48000));
}

TEST(RenderLoop, EditorEditArrivesAtOffsetZeroOfTheNextBlock) {
    CallLog log;
    auto shared = share("hosted", {48000, 64, false});
    auto& handler = shared.locked().plugin.component_handler();
    ASSERT_EQ(handler.performEdit(5, 0.25), vst3::kResultOk);
    // 100 frames make chunks of 64 and 36, so an edit repeated in the second chunk would show up
    // as a second "param" line.
    Block block(100);
    ASSERT_TRUE(render(shared, block));
    EXPECT_EQ(lines_starting(log, "param"),
              std::vector<std::string>{"param 5 at 0 value 0.250000"});
    // Only the first chunk carries it, and the next block carries nothing.
    const auto lines = log.lines();
    // The plug-in logs a process line and then the parameters that came with it, so the line just
    // before the edit tells which chunk carried it: the one with 64 samples.
    EXPECT_EQ(
        lines[static_cast<std::size_t>(log.index_of("param 5 at 0 value 0.250000")) - 1].rfind(
            "process samples 64", 0),
        0u);
    Block next(100);
    ASSERT_TRUE(render(shared, next));
    EXPECT_EQ(lines_starting(log, "param").size(), 1u);
    EXPECT_EQ(handler.queued_edits(), 0u);
}

TEST(RenderLoop, NotesReachTheirChunks) {
    CallLog log;
    auto shared = share("hosted", {48000, 128, false});
    // Positions outside the block are moved to its nearest end: -5 becomes 0 and 600 becomes 511.
    // With chunks of 128, frame 300 is 2 * 128 + 44, so chunk 2 at offset 44, and 511 is 3 * 128 +
    // 127, so chunk 3 at offset 127.
    const NoteInput notes[] = {
        {-5, 0.5f, 1, 0, 60, 0}, {300, 0.5f, 2, 0, 62, 0}, {600, 1.4f, 3, 0, 64, 1}};
    Block block(512);
    ASSERT_TRUE(render(shared, block, {notes, {}, {}}));
    const auto lines = log.lines();
    std::vector<std::string> events;
    // Starts at -1 because each process line comes before its events; the first one moves it to
    // chunk 0.
    int chunk = -1;
    for (const auto& l : lines) {
        if (l.rfind("process samples", 0) == 0)
            ++chunk;
        else if (l.rfind("event", 0) == 0)
            events.push_back(std::to_string(chunk) + ": " + l);
    }
    // Note-on is type 0, note-off type 1; 600 lands on the block's last sample.
    EXPECT_EQ(events, (std::vector<std::string>{"0: event 0 at 0", "2: event 0 at 44",
                                                "3: event 1 at 127"}));
}

// The plug-in sees offsets within a chunk, but the capture records positions within the whole
// block. The note at 200 reaches the second chunk at offset 72 and is recorded as 128 + 72 = 200
// again.
TEST(RenderLoop, CapturedOutputStaysInsideEachChunk) {
    InstanceSelections selections;
    selections.event_inputs = std::vector<std::uint32_t>{0};
    selections.capture = {{0}, 8, 0, 0, 2, 8};
    const SharedPlugin shared =
        share_hosted_plugin(
            vst3_test::instantiate("hosted_echo", {48000, 128, false}, selections).value())
            .value();
    const NoteInput notes[] = {{10, 0.5f, 1, 0, 60, 0}, {200, 0.5f, 2, 0, 62, 0}};
    Block block(256);
    ASSERT_TRUE(render(shared, block, {notes, {}, {}}));

    // The capture belongs to the plug-in instance, so it is reached through the shared handle once
    // the render has returned.
    const auto& capture = shared.locked().plugin.output_capture();
    ASSERT_TRUE(capture && capture->events && capture->parameters);
    EXPECT_EQ(capture->state, CaptureState::completed);
    EXPECT_EQ(capture->frames, 256u);
    // Each chunk's copy one sample past its end is refused, also in the second chunk.
    std::vector<std::pair<std::uint64_t, std::int16_t>> events;
    for (const auto& r : capture->events->records())
        events.emplace_back(r.position, r.event.note_on.pitch);
    EXPECT_EQ(events, (std::vector<std::pair<std::uint64_t, std::int16_t>>{{10, 60}, {200, 62}}));
    // Two chunks with one out-of-range copy each make two refusals. A range check against the
    // whole block would let the first chunk's copy through, because frame 128 lies inside 256.
    EXPECT_EQ(capture->events->refusals().invalid_arguments, 2u);
    std::vector<std::pair<std::uint64_t, double>> points;
    for (const auto& p : capture->parameters->recorded_points())
        points.emplace_back(p.position, p.value);
    // The parameter point sits at offset 0 of each chunk, which gives block positions 0 and 128.
    EXPECT_EQ(points, (std::vector<std::pair<std::uint64_t, double>>{{0, 0.25}, {128, 0.25}}));
    EXPECT_EQ(capture->parameters->refusals().invalid_arguments, 2u);
}

// Texts a plug-in sends are copied one after another into the capture's own storage: each
// captured event reads its own characters, in every chunk.
TEST(RenderLoop, CapturedTextsKeepTheirOwnCharacters) {
    InstanceSelections selections;
    // Each chunk sends "Am7" and "Dorian", nine characters, so both chunks together need room for
    // 18 and nothing may be refused as full.
    selections.capture = {{0}, 8, 0, 32, 0, 0};
    const SharedPlugin shared =
        share_hosted_plugin(
            vst3_test::instantiate("hosted_texts", {48000, 128, false}, selections).value())
            .value();
    Block block(256);
    ASSERT_TRUE(render(shared, block));

    const auto& capture = shared.locked().plugin.output_capture();
    ASSERT_TRUE(capture && capture->events);
    EXPECT_EQ(capture->state, CaptureState::completed);
    std::vector<std::pair<std::uint64_t, std::u16string>> texts;
    // The strings are built from the stored pointer and length, so an event that pointed at
    // another one's characters, or at a text overwritten by the second chunk, would show up as a
    // mismatch.
    for (const auto& r : capture->events->records()) {
        if (r.event.type == vst3::kChordEvent)
            texts.emplace_back(r.position,
                               std::u16string(r.event.chord.text, r.event.chord.text_len));
        else if (r.event.type == vst3::kScaleEvent)
            texts.emplace_back(r.position,
                               std::u16string(r.event.scale.text, r.event.scale.text_len));
    }
    EXPECT_EQ(texts, (std::vector<std::pair<std::uint64_t, std::u16string>>{
                         {0, u"Am7"}, {1, u"Dorian"}, {128, u"Am7"}, {129, u"Dorian"}}));
    EXPECT_EQ(capture->events->refusals().full, 0u);
}

TEST(RenderLoop, ReportsReplacedNonFiniteSamples) {
    auto shared = share("hosted_nan");
    Block block(48);
    const auto outcome = render(shared, block);
    ASSERT_TRUE(outcome);
    // Samples are counted over both sides: 48 frames times 2 channels is 96. Each one that is not
    // finite is replaced by silence, hence the 0 below.
    EXPECT_EQ(outcome->replaced_samples, 96u);
    EXPECT_EQ(block.left[0], 0.0f);
}

// The real-time entry must not wait for the lock. If it did, this test would hang, because the
// holder lets go only after render() has returned.
TEST(RenderLoop, LockHeldElsewhereIsBusyAtOnce) {
    auto shared = share("hosted");
    std::atomic<bool> held{false}, release{false};
    std::thread holder([&] {
        const std::lock_guard guard(shared.locked().lock);
        held = true;
        while (!release)
            std::this_thread::yield();
    });
    // Waiting for the flag makes sure the other thread really owns the lock before rendering
    // starts; otherwise the render could get in first and report processed.
    while (!held)
        std::this_thread::yield();
    Block block(16);
    const auto outcome = render(shared, block);
    // Release and join come before the first ASSERT: a failed ASSERT returns from the test, and
    // destroying a thread that is still joinable ends the whole program.
    release = true;
    holder.join();
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->status, RenderStatus::busy);
    EXPECT_TRUE(block.scaled(0, 1.0f));
}

// The blocking render is judged as a whole. A latency report during setup is settled by the
// preparation itself, while a layout change in the middle turns the result into an error.
TEST(RenderLoop, OfflineRender) {
    struct Case {
        const char* bundle;
        std::string error;
    };
    const Case cases[] = {
        // Latency reported while processing is set up: answered by that preparation.
        {"hosted_latency", "ok"},
        // A change during the render makes the bounce unusable.
        {"hosted_io_process", "the VST3 processor changed its latency or audio layout during the "
                              "bounce"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bundle);
        auto shared = share(c.bundle, {48000, 512, true});
        Block block(64);
        EXPECT_EQ(error_text(render_plugin_block_blocking(shared, block.left, block.right, {})),
                  c.error);
    }
}

TEST(RenderLoop, ThirtySecondsWithoutAllocating) {
    // Everything that may allocate, such as the instance, the buffers and the context, is set up
    // before counting starts, so the count covers the render path and the edit queue alone.
    auto shared = share("hosted", {48000, 512, false});
    auto& handler = shared.locked().plugin.component_handler();
    std::vector<float> left(512, 0.25f), right(512, -0.25f);
    const NoteInput notes[] = {{0, 0.8f, 1, 0, 60, 0}, {300, 0.0f, 1, 0, 60, 1}};
    InsertRenderContext context{notes, {}, {48000, 120, 0, 0, 4, 4, true}};
    std::size_t failures = 0;
    // 1440000 / 512 is 2812.5, and integer division drops the half block, leaving 2812 full ones.
    const std::size_t blocks = 48000 * 30 / 512;
    const std::size_t n = test_support::count_allocations([&] {
        // Failures are only tallied in here and checked afterwards, because a test assertion that
        // builds a message could allocate and spoil the count. An edit every 100 blocks, starting
        // with the first, brings the parameter path into the measurement.
        for (std::size_t b = 0; b < blocks; ++b) {
            if (b % 100 == 0)
                (void)handler.performEdit(5, 0.5);
            context.transport.position_samples = static_cast<std::int64_t>(b * 512);
            const auto outcome = render_plugin_block(shared, left, right, {}, {}, context);
            failures += outcome && outcome->status == RenderStatus::processed ? 0 : 1;
        }
    });
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(failures, 0u);
}

} // namespace

namespace {

// Controllers reach the plug-in as parameter changes, so they need a mapping read from it first.
// Rendering without one is refused, and the three process lines expected further down show that
// the refused call never reached the plug-in.
TEST(RenderLoop, MappedControllersReachTheirQueues) {
    CallLog log;
    InstanceSelections selections;
    selections.event_inputs = std::vector<std::uint32_t>{0};
    auto plugin = vst3_test::instantiate("hosted_midi", {48000, 512, false}, selections).value();
    ASSERT_EQ(plugin.event_inputs()->size(), 1u);

    Block block(512);
    // Controller 1 maps to parameter 5 and controller 7 to parameter 9. The first value arrives at
    // frame 10 and the other two share frame 40, so the block splits at 10 and 40 into 10 + 30 +
    // 472 = 512 frames.
    const ControllerInput controllers[] = {
        {10, 0.25, {0, 0, 1, 0}, 0}, {40, 0.75, {0, 0, 1, 0}, 0}, {40, 0.5, {0, 0, 7, 0}, 0}};
    ProcessRequest request;
    request.controllers = controllers;
    EXPECT_EQ(error_text(render_chunks(plugin, 512, request, block.left, block.right)),
              "prepare the VST3 MIDI controller mapping before delivering controllers");

    ASSERT_TRUE(prepare_midi_mapping(plugin, {{0}, 16}));
    EXPECT_EQ(plugin.midi_mapping()->assignments().size(), 2u);
    ASSERT_TRUE(render_chunks(plugin, 512, request, block.left, block.right));
    // Parameter 5 first changes at 10 and parameter 9 at 40: each opens a chunk.
    EXPECT_EQ(lines_starting(log, "process samples"),
              (std::vector<std::string>{
                  "process samples 10 time 0 music 0.000000 tempo 120.000000 sig 4/4 state 9728",
                  "process samples 30 time 10 music 0.000417 tempo 120.000000 sig 4/4 state 9728",
                  "process samples 472 time 40 music 0.001667 tempo 120.000000 sig 4/4 state "
                  "9728"}));
    // Each value is at offset 0 because its chunk starts exactly at the controller's frame. The
    // two values at frame 40 go to different parameters, so both are delivered.
    EXPECT_EQ(
        lines_starting(log, "param"),
        (std::vector<std::string>{"param 5 at 0 value 0.250000", "param 5 at 0 value 0.750000",
                                  "param 9 at 0 value 0.500000"}));

    // A new preparation makes the mapping stale until it is read again.
    ASSERT_TRUE(prepare_processing(plugin, 256, 44100));
    EXPECT_EQ(error_text(render_chunks(plugin, 512, request, block.left, block.right)),
              "the VST3 MIDI controller mapping changed and needs preparation");
    ASSERT_TRUE(prepare_midi_mapping(plugin, {{0}, 16}));
    EXPECT_TRUE(render_chunks(plugin, 512, request, block.left, block.right));

    // Notes on a channel the selected bus has are accepted; the check runs per block.
    const NoteInput notes[] = {{0, 0.5f, 1, 15, 60, 0}};
    ProcessRequest with_notes;
    with_notes.notes = notes;
    EXPECT_TRUE(render_chunks(plugin, 64, with_notes, block.left, block.right));
}

// Both values target parameter 5 at frame 10. One is kept, the first in the list, so 0.25 arrives
// and 0.75 is dropped, and the render still succeeds.
TEST(RenderLoop, TwoControllerValuesAtOneFrameKeepTheEarlierEvent) {
    CallLog log;
    InstanceSelections selections;
    selections.event_inputs = std::vector<std::uint32_t>{0};
    auto plugin = vst3_test::instantiate("hosted_midi", {48000, 512, false}, selections).value();
    ASSERT_TRUE(prepare_midi_mapping(plugin, {{0}, 16}));

    Block block(512);
    const ControllerInput controllers[] = {{10, 0.25, {0, 0, 1, 0}, 0},
                                           {10, 0.75, {0, 0, 1, 0}, 0}};
    ProcessRequest request;
    request.controllers = controllers;
    ASSERT_TRUE(render_chunks(plugin, 512, request, block.left, block.right));
    EXPECT_EQ(lines_starting(log, "param"),
              (std::vector<std::string>{"param 5 at 0 value 0.250000"}));
}

// The input list holds as many events as the note gates can queue in one block; a block
// bringing one more is refused before the plug-in sees any of it.
TEST(RenderLoop, EventsBeyondThePreparedStorageAreRefusedBeforeProcessing) {
    CallLog log;
    InstanceSelections selections;
    selections.event_inputs = std::vector<std::uint32_t>{0};
    auto plugin = vst3_test::instantiate("hosted_midi", {48000, 512, false}, selections).value();

    // Notes fill all but six places. Seven routed events then make one too many, and six fill the
    // list exactly, so both sides of the limit are tested whatever its size.
    const std::vector<NoteInput> notes(instance_input_events - 6, NoteInput{0, 0.5f, 1, 0, 60, 0});
    std::vector<PendingEvent> routed(7);
    for (std::size_t i = 0; i < routed.size(); ++i) {
        routed[i].position = static_cast<std::int64_t>(i);
        routed[i].event.type = vst3::kDataEvent;
    }
    Block block(512);
    ProcessRequest request;
    request.notes = notes;
    request.routed = routed;
    // Notes and routed events count against the same storage, and the total is checked up front,
    // so the plug-in is not called with a part of the events.
    EXPECT_EQ(error_text(render_chunks(plugin, 512, request, block.left, block.right)),
              "VST3 event input exceeds its prepared storage");
    EXPECT_TRUE(lines_starting(log, "process samples").empty());

    // The request only views the arrays, so shortening the span is enough to retry with an exact
    // fit. All events must arrive, in a single process call, since 512 frames is the prepared
    // maximum.
    request.routed = std::span(routed).first(6);
    ASSERT_TRUE(render_chunks(plugin, 512, request, block.left, block.right));
    EXPECT_EQ(lines_starting(log, "process samples").size(), 1u);
    EXPECT_EQ(lines_starting(log, "event").size(), instance_input_events);
}

} // namespace

namespace {

// Each sidechain channel must match the block length exactly; one missing frame is enough for a
// refusal, as reading 512 frames from 511 would run past the end.
TEST(RenderLoop, ASidechainShorterThanTheBlockIsRefusedBeforeProcessing) {
    CallLog log;
    auto plugin = vst3_test::instantiate("hosted", {48000, 512, false}, {}).value();
    Block block(512);
    const std::vector<float> full(512, 0.5f), short_by_one(511, 0.5f);
    struct Case {
        SidechainInput sidechain;
        const char* text;
    };
    // The message names the channel at fault, so the short buffer is tried on either side. An
    // empty right channel counts as 0 frames and is not taken as a mono sidechain.
    const Case cases[] = {
        {MonoSidechain{short_by_one}, "sidechain channel 0 has 511 frames, expected 512"},
        {StereoSidechain{short_by_one, full}, "sidechain channel 0 has 511 frames, expected 512"},
        {StereoSidechain{full, short_by_one}, "sidechain channel 1 has 511 frames, expected 512"},
        {StereoSidechain{full, {}}, "sidechain channel 1 has 0 frames, expected 512"},
    };
    for (const Case& c : cases) {
        ProcessRequest request;
        request.sidechain = c.sidechain;
        EXPECT_EQ(error_text(render_chunks(plugin, 512, request, block.left, block.right)), c.text);
    }
    // One log spans all four refused cases, so a process call made by any of them would appear
    // here.
    EXPECT_TRUE(lines_starting(log, "process samples").empty());

    // The same instance then accepts full-length mono and stereo sidechains, which shows that the
    // refusals left nothing behind. Each render is one chunk, hence two process lines in total.
    for (const SidechainInput& whole :
         {SidechainInput{MonoSidechain{full}}, SidechainInput{StereoSidechain{full, full}}}) {
        ProcessRequest request;
        request.sidechain = whole;
        EXPECT_EQ(error_text(render_chunks(plugin, 512, request, block.left, block.right)), "ok");
    }
    EXPECT_EQ(lines_starting(log, "process samples").size(), 2u);
}

} // namespace
