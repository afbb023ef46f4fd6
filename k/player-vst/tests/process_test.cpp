/*
 * Drives a plug-in instance through `process` the way a host would and checks what comes back: the
 * return code, the samples, the silence flags, the output events and the values left in the shared
 * output level. A test builds an Instance, in most cases starts it, fills in a Block with
 * transport, parameter changes or a spoiled field, and reads the same Block after the call. Held
 * notes, the volume target and the transport carry over from one block to the next of an Instance,
 * so the order of calls inside a test matters. Tests that need another score hand the Instance
 * their own TakeSteps.
 */
#include <gtest/gtest.h>

#include <xmmintrin.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <thread>

#include "player_vst_testing/vst_fixtures.hpp"

namespace {

using namespace player_vst_testing;

// Keeps the order of the list, so the tests can take the front as the first event sent and the
// back as the last. The events are copied, which lets a result outlive a later clear of the
// block's list.
std::vector<vst3::Event> notes_of(const EventList& list, vst3::uint16 type) {
    std::vector<vst3::Event> out;
    for (const vst3::Event& e : list.events)
        if (e.type == type)
            out.push_back(e);
    return out;
}

// Compares exactly with zero, so the faintest sample counts as sound. `frames` must not exceed the
// channel's size, since the end iterator is computed without a check; zero frames count as silent.
bool silent(const std::vector<float>& channel, std::size_t frames) {
    return std::all_of(channel.begin(), channel.begin() + static_cast<std::ptrdiff_t>(frames),
                       [](float s) { return s == 0.0f; });
}

TEST(ProcessCall, AnEmptyBlockAppliesOnlyAPointAtZeroWhateverTheState) {
    Instance plugin;
    PointQueue at0{0, {{0, 0.5}}};
    PointQueue at3{0, {{3, 0.2}}};
    Changes changes;
    changes.queues = {&at0};
    Block block(0);
    block.data.input_parameter_changes = &changes;
    EXPECT_EQ(plugin.processor->process(block.data), vst3::kResultOk);
    EXPECT_EQ(plugin.core->shared.output_level->target(), 0.5f);
    // The block still points at the same Changes object, so swapping its queue list is enough to
    // give the second call other points.
    changes.queues = {&at3};
    EXPECT_EQ(plugin.processor->process(block.data), vst3::kResultOk);
    EXPECT_EQ(plugin.core->shared.output_level->target(), 0.5f);
    // Relies on the fixture filling its buffers with 1.0 and giving them at least one sample even
    // for zero frames. A call that cleared the output would leave 0.0 here.
    EXPECT_EQ(block.left[0], 1.0f) << "outputs untouched";
}

// Two kinds of refusal: a frame count outside what the setup agreed on, and a well-sized block
// whose output description cannot be rendered into.
TEST(ProcessCall, RefusedBlocks) {
    Instance plugin;
    Block before(16);
    EXPECT_EQ(plugin.processor->process(before.data), vst3::kInvalidArgument)
        << "no block fits before the first setup";
    // The setup allows up to 256 frames, so 257 below is the smallest size that is too large.
    plugin.start(48000.0, 256);
    Block big(257);
    EXPECT_EQ(plugin.processor->process(big.data), vst3::kInvalidArgument);
    Block negative(-1);
    EXPECT_EQ(plugin.processor->process(negative.data), vst3::kInvalidArgument);

    struct Case {
        const char* name;
        void (*spoil)(Block&);
    };
    // Each entry breaks one thing in an otherwise valid block, so a refusal has a single cause. In
    // the overlapping case the second channel starts 8 samples into the first, and with 64 frames
    // the two would share 56 samples.
    const Case cases[] = {
        {"shared buffer", [](Block& b) { b.channels[1] = b.channels[0]; }},
        {"overlapping", [](Block& b) { b.channels[1] = b.channels[0] + 8; }},
        {"one channel", [](Block& b) { b.bus.num_channels = 1; }},
        {"two buses", [](Block& b) { b.data.num_outputs = 2; }},
        {"64-bit", [](Block& b) { b.data.symbolic_sample_size = vst3::kSample64; }},
        {"null channel", [](Block& b) { b.channels[0] = nullptr; }},
        {"misaligned",
         [](Block& b) {
             // One byte past an aligned float address is no longer a multiple of the float's
             // alignment. The test only passes this pointer on and does not read through it.
             b.channels[0] = reinterpret_cast<float*>(reinterpret_cast<char*>(b.channels[0]) + 1);
         }},
        {"null buses", [](Block& b) { b.data.outputs = nullptr; }},
    };
    for (const Case& c : cases) {
        // A fresh block for each case, because `spoil` changes it in place and a second fault
        // would hide which one was refused.
        Block block(64);
        c.spoil(block);
        EXPECT_EQ(plugin.processor->process(block.data), vst3::kInvalidArgument) << c.name;
        // A refused block keeps the 1.0 it was filled with. The check reads the fixture's own
        // storage, not the channel pointers, which the case may have made null or misaligned.
        EXPECT_EQ(block.left[0], 1.0f) << c.name;
    }
}

// Only the setup is done here, without activation or the start of processing. The call still
// succeeds, and it has to overwrite the 1.0 in the buffers with zeros, because the host may play
// whatever is in them.
TEST(ProcessCall, InactiveOrNotProcessingIsSilentAndOk) {
    Instance plugin;
    ASSERT_EQ(plugin.setup(), vst3::kResultOk);
    Block block(64);
    EXPECT_EQ(plugin.processor->process(block.data), vst3::kResultOk);
    EXPECT_TRUE(silent(block.left, 64));
    // One bit for each channel: bit 0 and bit 1 together make 3, both channels silent.
    EXPECT_EQ(block.bus.silence_flags, 3u);
}

// Looks at the target left after the whole block, which is the value of the last point accepted.
// One instance serves all the cases, so each list opens with a point at offset 0 that replaces
// what the case before left behind.
TEST(ProcessCall, VolumePoints) {
    Instance plugin;
    plugin.start();
    struct Case {
        const char* name;
        std::vector<std::pair<vst3::int32, double>> points;
        float target;
    };
    // In the first case 0.2 at frame 0 and 0.6 at frame 100 are taken, then the point at 50 goes
    // back in time and is dropped, leaving 0.6. In the last one offset 512 is already one past the
    // final frame, 511.
    const Case cases[] = {
        {"0, 100, 50: the third is skipped", {{0, 0.2}, {100, 0.6}, {50, 0.9}}, 0.6f},
        {"1.5 is clamped", {{0, 1.5}}, 1.0f},
        {"NaN and infinity are skipped",
         {{0, 0.3},
          {10, std::nan("")},
          {20, std::numeric_limits<double>::infinity()},
          {30, -std::numeric_limits<double>::infinity()}},
         0.3f},
        {"past the block or negative", {{0, 0.4}, {512, 0.7}, {-1, 0.8}}, 0.4f},
    };
    for (const Case& c : cases) {
        // Two decoys surround the real queue: one for parameter 7, and a second one for parameter
        // 0. Had the second been applied as well, each case would end at 0.05, so the expected
        // targets also show that the first queue of a parameter is the one used.
        PointQueue volume{0, c.points};
        PointQueue other{7, {{0, 0.1}}};
        PointQueue second{0, {{0, 0.05}}};
        Changes changes;
        changes.queues = {&other, &volume, &second};
        Block block(512);
        block.data.input_parameter_changes = &changes;
        EXPECT_EQ(plugin.processor->process(block.data), vst3::kResultOk) << c.name;
        EXPECT_EQ(plugin.core->shared.output_level->target(), c.target) << c.name;
    }
}

TEST(ProcessCall, NotesFollowTheHostWithTheirMusicalPosition) {
    Instance plugin;
    plugin.start();
    // 120 BPM at 48000 Hz: 0.02 quarter notes before beat 16 is 480 frames before it.
    Block block(1024);
    // A quarter note is 24000 frames at this tempo and rate, so 0.02 of one gives the 480 frames.
    block.playing(15.98, 120.0);
    // The split at 240 comes before the note. Counted from its own chunk the note would sit at
    // 240, so the 480 expected below proves that offsets are given from the start of the block.
    PointQueue volume{0, {{240, 0.85}}}; // the block renders as two chunks
    Changes changes;
    changes.queues = {&volume};
    block.data.input_parameter_changes = &changes;
    ASSERT_EQ(plugin.processor->process(block.data), vst3::kResultOk);
    const auto ons = notes_of(block.events, vst3::kNoteOnEvent);
    ASSERT_EQ(ons.size(), 1u);
    EXPECT_EQ(ons[0].sample_offset, 480);
    // The position belongs to the event and not to the block: 15.98 + 480 / 24000 = 16.0.
    EXPECT_NEAR(ons[0].ppq_position, 16.0, 1e-9);
    EXPECT_EQ(ons[0].note_on.channel, 0) << "bass";
    // In VST 3 a note id of -1 means that the note has none, so the host pairs the note off with
    // it by channel and pitch.
    EXPECT_EQ(ons[0].note_on.note_id, -1);
    EXPECT_FLOAT_EQ(ons[0].note_on.velocity, 100.0f / 127.0f);
    // Untuned, and open-ended: the note off that follows ends it, not a length.
    EXPECT_EQ(ons[0].note_on.tuning, 0.0f);
    EXPECT_EQ(ons[0].note_on.length, 0);
    EXPECT_EQ(ons[0].flags, 0);
    EXPECT_EQ(ons[0].bus_index, 0);
    EXPECT_TRUE(plugin.core->shared.output_level->is_playing());
    EXPECT_EQ(plugin.core->shared.output_level->host_tempo_bpm(), 120.0f);
    EXPECT_FALSE(silent(block.left, 1024));
    EXPECT_EQ(block.bus.silence_flags, 0u);

    // The host stops: every held note ends.
    Block stop(64);
    // This block was not given a playing transport, which is what a stopped host looks like. The
    // note on from the block before is still held at this point and must be closed here.
    ASSERT_EQ(plugin.processor->process(stop.data), vst3::kResultOk);
    const auto offs = notes_of(stop.events, vst3::kNoteOffEvent);
    ASSERT_EQ(offs.size(), 1u);
    // The pitch and channel must repeat those of the note on, since without a note id nothing else
    // ties the two together.
    EXPECT_EQ(offs[0].note_off.pitch, ons[0].note_on.pitch);
    EXPECT_EQ(offs[0].note_off.channel, 0);
    EXPECT_EQ(offs[0].note_off.velocity, 0.0f);
    EXPECT_EQ(offs[0].note_off.note_id, -1);
    EXPECT_EQ(offs[0].note_off.tuning, 0.0f);
    EXPECT_FALSE(plugin.core->shared.output_level->is_playing());
}

// Steps whose score holds the sustain pedal down from beat 1.5 to beat 3.5.
TakeSteps pedal_steps() {
    TakeSteps steps = small_steps();
    // Wraps the small score instead of building one from nothing, so the role and take number
    // still shape it and only the events change.
    steps.prepare_score = [](const Settings&, const InstrumentProfile& profile,
                             std::uint32_t number) -> std::expected<PreparedScore, SessionError> {
        PreparedScore score = small_score(profile.role, number);
        // Removes the events that carry a note, so no note on or off mixes with the pedal events.
        // The two added ticks follow from 960 ticks to the beat: 1.5 * 960 = 1440 and 3.5 * 960 =
        // 3360.
        std::erase_if(score.events, [](const ScoreEvent& e) { return e.note.has_value(); });
        score.events.push_back({ScoreEventKind::PedalDown, std::nullopt, 1440});
        score.events.push_back({ScoreEventKind::PedalUp, std::nullopt, 3360});
        // The score was edited by hand, so it has to be finalized again before it is handed out.
        // EXPECT is used because ASSERT returns without a value and would not compile in a
        // function that returns one.
        EXPECT_TRUE(finalize_score(score));
        return score;
    };
    return steps;
}

// The take's sustain pedal reaches the host as controller 64 on the part's channel, 127 when
// pressed and 0 when lifted, at its place in the block.
TEST(ProcessCall, TheSustainPedalGoesToTheHostAsController64) {
    Instance plugin([] { return pedal_steps(); });
    plugin.start();
    // 120 BPM at 48000 Hz: a quarter note is 24000 frames; play from 240 frames before beat 1.5
    // to past beat 3.5 in blocks that follow on.
    constexpr double quarters_per_frame = 120.0 / (48000.0 * 60.0);
    // Pairs of the frame counted from the start of the whole run and the controller value, so
    // events from different blocks can be compared on one time line.
    std::vector<std::pair<std::int64_t, int>> presses;
    // 48 blocks of 1024 frames make 49152 frames, or 2.048 quarter notes, which carries the run
    // from 1.49 to just past 3.53 and so over both pedal events.
    for (std::int64_t start = 0; start < 49152; start += 1024) {
        Block block(1024);
        block.playing(1.49 + static_cast<double>(start) * quarters_per_frame, 120.0);
        ASSERT_EQ(plugin.processor->process(block.data), vst3::kResultOk);
        for (const vst3::Event& e : notes_of(block.events, vst3::kLegacyMIDICCOutEvent)) {
            EXPECT_EQ(e.midi_cc_out.control_number, 64);
            EXPECT_EQ(e.midi_cc_out.channel, 0);
            EXPECT_EQ(e.midi_cc_out.value2, 0);
            EXPECT_NEAR(e.ppq_position,
                        1.49 + static_cast<double>(start + e.sample_offset) * quarters_per_frame,
                        1e-9);
            presses.emplace_back(start + e.sample_offset, e.midi_cc_out.value);
        }
    }
    // The press is 0.01 quarter notes in, 0.01 * 24000 = 240, and the lift 2.01 in, which is
    // 48240. Comparing the whole list also catches a pedal event that is repeated at a block
    // border, as that would add an entry.
    EXPECT_EQ(presses, (std::vector<std::pair<std::int64_t, int>>{{240, 127}, {48240, 0}}));
}

// Without a tempo the host's position holds for the start of the block only: the block starts
// where the host says, and a block split by a volume point plays its second part on from the
// first instead of jumping back to the start. With or without a tempo, a split before or after
// a note sends that note once, where the whole block sends it.
TEST(ProcessCall, AVolumePointSplitsTheBlockWithoutMovingOrRepeatingNotes) {
    struct Rendered {
        std::vector<std::pair<vst3::int32, vst3::int16>> ons;
        std::vector<float> left;
    };
    // Builds a new instance for each run, so the runs start from the same state and can be
    // compared sample for sample. Without a split the block gets no parameter changes at all.
    const auto render = [](double tempo, std::optional<vst3::int32> split) {
        Instance plugin;
        plugin.start();
        Block block(1024);
        block.playing(15.98, tempo);
        // The Volume it already has: the split alone must change nothing.
        const double level = plugin.core->shared.output_level->target();
        // The 0 used when there is no split has no effect, because the queue is not attached to
        // the block in that case.
        PointQueue volume{0, {{split.value_or(0), level}}};
        Changes changes;
        changes.queues = {&volume};
        if (split)
            block.data.input_parameter_changes = &changes;
        EXPECT_EQ(plugin.processor->process(block.data), vst3::kResultOk);
        Rendered out;
        for (const vst3::Event& e : notes_of(block.events, vst3::kNoteOnEvent))
            out.ons.emplace_back(e.sample_offset, e.note_on.pitch);
        out.left.assign(block.left.begin(), block.left.begin() + 1024);
        return out;
    };
    for (const double tempo : {0.0, 120.0}) {
        SCOPED_TRACE(tempo);
        // 0.02 quarter notes before beat 16 at 120 BPM (the host's or the take's own): 480 frames
        // in.
        const Rendered whole = render(tempo, std::nullopt);
        ASSERT_EQ(whole.ons.size(), 1u);
        EXPECT_EQ(whole.ons[0].first, 480);
        ASSERT_TRUE(std::any_of(whole.left.begin(), whole.left.end(), [](float sample) {
            return sample != 0.0f;
        })) << "the note sounds";
        // 240 lies before the note at 480 and 600 after it. If the second part began again at
        // 15.98, a split at 240 would move the note to 240 + 480 = 720.
        for (const vst3::int32 split : {240, 600}) {
            const Rendered parts = render(tempo, split);
            EXPECT_EQ(parts.ons, whole.ons) << "split at " << split;
            // Exact equality of the samples: cutting the block while the note sounds must leave no
            // trace in the audio.
            EXPECT_EQ(parts.left, whole.left) << "split at " << split;
        }
    }
}

// The accepted range is 10 to 500 BPM with both ends included. Each end is tried together with a
// value just outside it, and a refused tempo is reported as 0 while the block itself still
// succeeds.
TEST(ProcessCall, TemposOutsideTheRangeCountAsNone) {
    struct Case {
        double tempo;
        float heard; // 0: none
    };
    for (const Case c :
         {Case{9.9, 0.0f}, Case{10.0, 10.0f}, Case{500.0, 500.0f}, Case{501.0, 0.0f}}) {
        // A new instance for each tempo, so that a value heard in an earlier case cannot pass for
        // the result of this one.
        Instance plugin;
        plugin.start();
        Block block(64);
        block.playing(0.0, c.tempo);
        ASSERT_EQ(plugin.processor->process(block.data), vst3::kResultOk);
        EXPECT_EQ(plugin.core->shared.output_level->host_tempo_bpm(), c.heard) << c.tempo;
    }
}

// A musical position the host does not flag valid, or a NaN one, is no position: the player
// starts from its own, as with a host that sends none.
TEST(ProcessCall, AnUnflaggedOrNonFiniteMusicalPositionIsNotFollowed) {
    const auto onsets = [](vst3::uint32 state, double position) {
        Instance plugin;
        plugin.start();
        Block block(1024);
        block.playing(position, 120.0);
        // Set after `playing`, so that the flags of the case are the ones the plug-in sees.
        block.context.state = state;
        EXPECT_EQ(plugin.processor->process(block.data), vst3::kResultOk);
        std::vector<std::pair<vst3::int32, double>> out;
        for (const vst3::Event& e : notes_of(block.events, vst3::kNoteOnEvent))
            out.emplace_back(e.sample_offset, e.ppq_position);
        return out;
    };
    const vst3::uint32 flagged = vst3::kPlaying | vst3::kProjectTimeMusicValid | vst3::kTempoValid;
    const vst3::uint32 unflagged = vst3::kPlaying | vst3::kTempoValid;
    // The baseline: without the position flag the 0.0 passed here does not count, and the onsets
    // are those of the player's own position.
    const auto own = onsets(unflagged, 0.0);
    // Guards the two checks below. If a followed position gave the same onsets as the baseline,
    // their equality would prove nothing.
    EXPECT_NE(onsets(flagged, 15.98), own) << "a flagged position is followed";
    EXPECT_EQ(onsets(unflagged, 15.98), own) << "a stale position without its flag";
    EXPECT_EQ(onsets(flagged, std::nan("")), own) << "a NaN position";
}

TEST(ProcessCall, WithoutFollowingTheHostItsTransportIsIgnored) {
    Instance plugin;
    plugin.start();
    // From here on the host says it is playing, but the block must send no events and must leave
    // the player's own playing flag off.
    plugin.core->shared.follow_host->store(0);
    Block block(1024);
    block.playing(0.0, 120.0);
    ASSERT_EQ(plugin.processor->process(block.data), vst3::kResultOk);
    EXPECT_TRUE(block.events.events.empty());
    EXPECT_FALSE(plugin.core->shared.output_level->is_playing());
    // The player's own transport plays, in real time only.
    plugin.core->shared.output_level->set_playing(true);
    Block own(1024);
    ASSERT_EQ(plugin.processor->process(own.data), vst3::kResultOk);
    EXPECT_EQ(notes_of(own.events, vst3::kNoteOnEvent).size(), 1u);
    Block offline(1024);
    // The player's own transport is still switched on, so the missing note on comes from the
    // offline mode alone.
    offline.data.process_mode = vst3::kOffline;
    ASSERT_EQ(plugin.processor->process(offline.data), vst3::kResultOk);
    EXPECT_EQ(notes_of(offline.events, vst3::kNoteOnEvent).size(), 0u);
}

TEST(ProcessCall, BusesOffNoBusesAndScratchRendering) {
    Instance plugin;
    // A limit of 4096 frames lets the blocks below be much longer than one 512-frame chunk; the
    // first, at 2048 frames, takes four of them.
    plugin.start(48000.0, 4096);
    // Without output buses the block is rendered in 512-frame chunks and its notes still go.
    Block none(2048);
    none.playing(0.0, 120.0);
    none.data.num_outputs = 0;
    none.data.outputs = nullptr;
    ASSERT_EQ(plugin.processor->process(none.data), vst3::kResultOk);
    EXPECT_EQ(notes_of(none.events, vst3::kNoteOnEvent).size(), 1u);

    // The last argument, 0, switches the audio output bus off. The buffers are still passed in, so
    // they have to be cleared and flagged silent, while the notes go on reaching the host.
    ASSERT_EQ(plugin.component->activateBus(vst3::kAudio, vst3::kOutput, 0, 0), vst3::kResultOk);
    Block muted(4096);
    muted.playing(0.96, 120.0); // beat 1 falls 960 frames in
    ASSERT_EQ(plugin.processor->process(muted.data), vst3::kResultOk);
    EXPECT_TRUE(silent(muted.left, 4096));
    EXPECT_TRUE(silent(muted.right, 4096));
    EXPECT_EQ(muted.bus.silence_flags, 3u);
    EXPECT_EQ(notes_of(muted.events, vst3::kNoteOnEvent).size(), 1u);

    // With the event bus off too, a block that starts right on beat 1 reports nothing, neither a
    // note on nor a note off.
    ASSERT_EQ(plugin.component->activateBus(vst3::kEvent, vst3::kOutput, 0, 0), vst3::kResultOk);
    Block quiet(4096);
    quiet.playing(1.0, 120.0);
    ASSERT_EQ(plugin.processor->process(quiet.data), vst3::kResultOk);
    EXPECT_TRUE(quiet.events.events.empty());
}

TEST(ProcessCall, RestartingProcessingEndsHeldNotesFirst) {
    Instance plugin;
    plugin.start();
    Block play(1024);
    play.playing(0.0, 120.0);
    ASSERT_EQ(plugin.processor->process(play.data), vst3::kResultOk);
    const auto ons = notes_of(play.events, vst3::kNoteOnEvent);
    ASSERT_EQ(ons.size(), 1u);
    // Off and on again with no block in between, so there is no earlier chance to send the note
    // off than the next call of `process`.
    ASSERT_EQ(plugin.processor->setProcessing(0), vst3::kResultOk);
    ASSERT_EQ(plugin.processor->setProcessing(1), vst3::kResultOk);
    Block next(1024);
    // Goes on exactly where the first block ended, 1024 / 24000 quarter notes later. With no jump
    // in the position, the note off can only come from the restart.
    next.playing(play.context.project_time_music + 1024.0 * 120.0 / (48000.0 * 60.0), 120.0);
    ASSERT_EQ(plugin.processor->process(next.data), vst3::kResultOk);
    ASSERT_FALSE(next.events.events.empty());
    // The note off must be the very first event, ahead of a new note on, so that the host does not
    // hear the old note run into the restarted part.
    EXPECT_EQ(next.events.events[0].type, vst3::kNoteOffEvent);
    EXPECT_EQ(next.events.events[0].sample_offset, 0);
    EXPECT_EQ(next.events.events[0].note_off.pitch, ons[0].note_on.pitch);
}

TEST(ProcessCall, AHeldEngineLockSilencesTheBlockAtOnce) {
    Instance plugin;
    plugin.start();
    // The lock is taken on this thread and the block is processed on another, because a thread
    // must not try to lock an ordinary mutex that it already holds.
    std::unique_lock lock(plugin.core->engine.mutex);
    std::thread audio([&] {
        Block block(64);
        EXPECT_EQ(plugin.processor->process(block.data), vst3::kResultFalse);
        EXPECT_TRUE(silent(block.left, 64));
        EXPECT_EQ(block.bus.silence_flags, 3u);
    });
    // Joined while the lock is still held. A `process` that waited for the mutex would hang the
    // test here, so getting past this line shows that it gave up at once.
    audio.join();
}

TEST(ProcessCall, EveryRateAndBlockSizeAndOddContexts) {
    const double rates[] = {16000.0, 44100.0, 48000.0, 96000.0, 192000.0};
    // Sizes around the 512-frame chunk, 513 among them, plus tiny blocks straight after a large
    // one, so that leftovers of the long render would show.
    const vst3::int32 sizes[] = {1, 7, 64, 512, 513, 4096, 3, 1000};
    // The two 1e-310 values are subnormal doubles. They count as ordinary tiny numbers or as zero
    // depending on the processor mode chosen below.
    const double odd[] = {std::nan(""),
                          std::numeric_limits<double>::infinity(),
                          -std::numeric_limits<double>::infinity(),
                          1e-310,
                          -1e-310,
                          120.0};
    const unsigned int csr = _mm_getcsr();
    for (const double rate : rates) {
        Instance plugin;
        plugin.start(rate, 4096);
        for (const bool flush_to_zero : {false, true}) {
            // 0x8040 joins the two bits of the SSE control register that flush subnormal results
            // to zero (0x8000) and read subnormal inputs as zero (0x0040). The host may have them
            // either way, so both settings are run.
            _mm_setcsr(flush_to_zero ? (csr | 0x8040) : (csr & ~0x8040u));
            std::size_t i = 0;
            for (const vst3::int32 size : sizes) {
                Block block(size);
                // Position, volume and tempo are taken one step apart in the table, so they seldom
                // fail together in the same way. For the size 512, `i` is 3: position 1e-310,
                // volume -1e-310 and tempo 120, the one block of each round with a usable tempo.
                block.playing(odd[i % std::size(odd)], odd[(i + 2) % std::size(odd)]);
                PointQueue volume{0, {{0, odd[(i + 1) % std::size(odd)]}}};
                Changes changes;
                changes.queues = {&volume};
                block.data.input_parameter_changes = &changes;
                // The context's sample rate is as odd as the rest. The block must still succeed
                // and give finite samples at the rate that was set up.
                block.context.sample_rate = odd[i % std::size(odd)];
                ++i;
                EXPECT_EQ(plugin.processor->process(block.data), vst3::kResultOk)
                    << rate << " Hz, " << size << " frames";
                for (vst3::int32 f = 0; f < size; ++f)
                    ASSERT_TRUE(std::isfinite(block.left[static_cast<std::size_t>(f)]));
            }
            Block flush(0);
            EXPECT_EQ(plugin.processor->process(flush.data), vst3::kResultOk);
        }
        // The register belongs to the thread, so the tests that run after this one would inherit
        // the changed mode.
        _mm_setcsr(csr);
    }
}

// 1e-37 is itself a normal float, but a sample below about 0.118 in size, multiplied by it, falls
// under the smallest normal one, about 1.18e-38. The test wants such products gone from the
// output, and the host's register unchanged after the call.
TEST(ProcessCall, RendersWithoutSubnormalsAndGivesTheHostItsModeBack) {
    Instance plugin;
    plugin.start();
    // A Volume so low that the sounding take scaled by it falls below the smallest normal
    // float: only a render that flushes subnormals to zero keeps them out of the output.
    ASSERT_EQ(plugin.controller->setParamNormalized(0, 1e-37), vst3::kResultOk);
    const unsigned int csr = _mm_getcsr();
    for (const bool host_flushes : {false, true}) {
        const unsigned int host = host_flushes ? (csr | 0x8040) : (csr & ~0x8040u);
        std::size_t sounding = 0;
        for (int i = 0; i < 40; ++i) {
            Block block(1024);
            // Each block starts 1024 / 24000 quarter notes after the one before, so the take plays
            // through without jumps.
            block.playing(static_cast<double>(i) * 1024.0 / 24000.0, 120.0);
            _mm_setcsr(host);
            ASSERT_EQ(plugin.processor->process(block.data), vst3::kResultOk);
            const unsigned int after = _mm_getcsr();
            // Back to the test's own mode before the samples are examined. If subnormal inputs
            // still read as zero, the comparison with 0.0f below would miss them in the count.
            _mm_setcsr(csr);
            // Compares the whole register, which also holds the exception flags that arithmetic
            // leaves set, so restoring the two flush bits alone would not be enough.
            EXPECT_EQ(after, host) << "the host's own mode, flushing " << host_flushes;
            for (std::size_t f = 0; f < 1024; ++f) {
                ASSERT_NE(std::fpclassify(block.left[f]), FP_SUBNORMAL) << i << " " << f;
                sounding += block.left[f] != 0.0f ? 1 : 0;
            }
        }
        // Without this, an output of nothing but zeros would pass the check for subnormals.
        EXPECT_GT(sounding, 0u) << "the take reaches the output, scaled far down";
    }
}

TEST(ProcessCall, TwoInstancesRenderSeparately) {
    Instance a;
    Instance b;
    a.start();
    b.start();
    ASSERT_EQ(b.controller->setParamNormalized(0, 0.0), vst3::kResultOk);
    // The parameter sets where the volume is heading. The gain in use is zeroed as well, so that
    // the block is silent from its first frame and not only once the gain has come down.
    b.core->engine.stream->current_gain = 0.0f;
    Block ba(1024), bb(1024);
    ba.playing(0.0, 120.0);
    bb.playing(0.0, 120.0);
    ASSERT_EQ(a.processor->process(ba.data), vst3::kResultOk);
    ASSERT_EQ(b.processor->process(bb.data), vst3::kResultOk);
    EXPECT_FALSE(silent(ba.left, 1024));
    EXPECT_TRUE(silent(bb.left, 1024));
    // Volume acts on the audio alone: the silent instance still sends its note, and the other one
    // keeps its sound.
    EXPECT_EQ(notes_of(bb.events, vst3::kNoteOnEvent).size(), 1u);
}

TEST(ProcessCall, OfflineWaitsForTheTakeTheSessionIsPreparing) {
    // Here a new take number takes 300 ms to prepare. An offline block rendered meanwhile
    // waits for it and plays the new take from its first frame, never the old one.
    auto slow = std::make_shared<std::atomic<bool>>(false);
    Instance plugin([slow] {
        TakeSteps steps = small_steps();
        // `inner` copies the old step before the assignment replaces it, so the wrapper calls the
        // original and not itself.
        steps.prepare_score = [slow, inner = steps.prepare_score](const Settings& take,
                                                                  const InstrumentProfile& profile,
                                                                  std::uint32_t number) {
            if (slow->load())
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
            return inner(take, profile, number);
        };
        return steps;
    });
    // Set up for offline rendering, then activated, then set processing, in the order a host uses.
    // `slow` is still false, so this first take is prepared without the delay.
    ASSERT_EQ(plugin.setup(48000.0, 512, vst3::kOffline), vst3::kResultOk);
    ASSERT_EQ(plugin.component->setActive(1), vst3::kResultOk);
    ASSERT_EQ(plugin.processor->setProcessing(1), vst3::kResultOk);
    Block block(512);
    block.data.process_mode = vst3::kOffline;
    block.playing(0.0, 120.0);
    ASSERT_EQ(plugin.processor->process(block.data), vst3::kResultOk);
    const auto before = notes_of(block.events, vst3::kNoteOnEvent);
    ASSERT_FALSE(before.empty()) << "the setup waited for the instruments";
    EXPECT_EQ(before.front().sample_offset, 0);
    EXPECT_FALSE(silent(block.left, 512));

    slow->store(true);
    {
        // The session is changed under the holder's mutex, and the inner scope releases it before
        // the next block is processed.
        std::lock_guard lock(plugin.holder->mutex);
        ASSERT_TRUE(apply_session_command(plugin.holder->controller.session,
                                          SessionCommand{SessionCommand::NewTake{}}));
    }
    // The same block is used again, and its old events would otherwise be counted as notes of the
    // new take.
    block.events.events.clear();
    block.playing(0.0, 120.0);
    ASSERT_EQ(plugin.processor->process(block.data), vst3::kResultOk);
    const auto after = notes_of(block.events, vst3::kNoteOnEvent);
    ASSERT_FALSE(after.empty());
    EXPECT_EQ(after.back().sample_offset, 0);
    // The score depends on the take number, so a different pitch at offset 0 tells the new take
    // from the old one.
    EXPECT_NE(after.back().note_on.pitch, before.front().note_on.pitch) << "the new take plays";
    EXPECT_FALSE(silent(block.left, 512));
}

} // namespace
