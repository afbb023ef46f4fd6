/*
 * Checks the device side of a stream, from what is published to the finished block. Instrument
 * sets, programs and insert processors are handed over through mailboxes, and render_output_block
 * picks them up, works in sub-blocks of at most 512 frames, runs the insert on the sound and then
 * applies the output gain and the meter. Whether the take advances is decided by the playing flag
 * of the output level, not by a host. The gain tests call apply_output_gain_and_meter directly,
 * without a stream. One quarter is 24000 frames, at 120 BPM and 48000 Hz.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "player/stream/render.hpp"
#include "stream_fixtures.hpp"

namespace {

using namespace stream_test;

// Remembers what each sub-block brought it.
struct Recorder final : InsertProcessor {
    std::uint32_t latency() noexcept override { return 0; }
    std::expected<void, std::string_view> process(const InsertBlockContext& context,
                                                  std::span<float> left,
                                                  std::span<float> right) noexcept override {
        lengths.push_back(left.size());
        EXPECT_EQ(left.size(), right.size());
        transports.push_back(context.transport);
        // The events are copied out because the render state owns a single context, whose contents
        // do not have to outlive the call.
        events.push_back(events_of(context));
        return {};
    }
    std::vector<std::size_t> lengths;
    std::vector<InsertTransport> transports;
    std::vector<std::vector<PendingEvent>> events;
};

// Writes one level into every sample it is given.
struct Constant final : InsertProcessor {
    // The input is overwritten, so the level that reaches the gain and the meter is known exactly
    // and needs no instrument or program.
    explicit Constant(float v) : value(v) {}
    std::uint32_t latency() noexcept override { return 0; }
    std::expected<void, std::string_view> process(const InsertBlockContext&, std::span<float> left,
                                                  std::span<float> right) noexcept override {
        std::fill(left.begin(), left.end(), value);
        std::fill(right.begin(), right.end(), value);
        return {};
    }
    float value;
};

// Holds both ends of the stream, the producer for inserts, and a count of the meter's wake-ups,
// which the callback set in open_stream raises.
struct Stream {
    AudioRuntime runtime;
    RenderState state;
    handover::MailboxProducer<InsertSlot> insert_producer;
    int wakeups = 0;
};

// Returns the stream on the heap because the meter callback keeps a pointer to it; a Stream moved
// to another address would leave that pointer dangling.
std::unique_ptr<Stream> open_stream(PartRole role, std::uint32_t rate = 48000) {
    auto [runtime, consumer] = new_stream_channels(role, rate);
    auto [insert_producer, insert_consumer] = handover::new_owned_mailbox<InsertSlot>(4);
    auto level = new_output_level();
    // Read before the level is moved into the state: the initializers run from left to right, so
    // by the time the gain is filled in, the level pointer would be empty. Starting at the target
    // means no ramp at the first block.
    const float gain = level->target();
    auto stream =
        std::unique_ptr<Stream>(new Stream{std::move(runtime),
                                           RenderState{std::move(consumer),
                                                       std::move(insert_consumer),
                                                       std::make_unique<InsertBlockContext>(),
                                                       std::move(level),
                                                       nullptr,
                                                       {},
                                                       0,
                                                       rate,
                                                       gain},
                                           std::move(insert_producer), 0});
    Stream* raw = stream.get();
    stream->state.meter = std::make_shared<const std::function<void()>>([raw] { ++raw->wakeups; });
    return stream;
}

// Playback comes first here but second in InstrumentSet, as the audition set leads there.
void publish_set(Stream& s, PreparedInstrument playback, PreparedInstrument audition) {
    auto set = std::make_unique<InstrumentSet>(
        InstrumentSet{AuditionSet{{}, std::move(audition), 0, 0}, std::move(playback)});
    ASSERT_TRUE(handover::publish_mailbox_value(s.runtime.instrument_producer, std::move(set)));
}

void publish_program(Stream& s, std::shared_ptr<const PreparedScore> score, std::uint64_t revision,
                     KitMix kit = {}) {
    // Programs the render side has finished with come back to the producer, and are collected here
    // before the next one is sent.
    handover::collect_retired_values(s.runtime.program_producer);
    ASSERT_TRUE(handover::publish_mailbox_value(
        s.runtime.program_producer,
        std::make_unique<PlaybackProgram>(PlaybackProgram{kit, std::move(score), revision})));
}

// The mailbox takes ownership, so the returned pointer is borrowed: it may be read while the
// insert is in use or waiting to be collected, not after that. The check is an EXPECT because
// ASSERT cannot be used in a function that returns a value.
Recorder* attach_recorder(Stream& s) {
    auto recorder = std::make_unique<Recorder>();
    Recorder* raw = recorder.get();
    EXPECT_TRUE(publish_insert_processor(s.insert_producer, std::move(recorder)));
    return raw;
}

// Hands back the left channel only; the right one is rendered and dropped.
std::vector<float> render(Stream& s, std::size_t frames) {
    std::vector<float> l(frames), r(frames);
    render_output_block(s.state, l, r);
    return l;
}

// An instrument set alone is not enough, even for an audition note. The program that ends the wait
// has no notes and the transport is stopped, so the sound that follows can only be the audition
// note.
TEST(StreamRender, SilentUntilAProgramArrives) {
    auto s = open_stream(PartRole::Keys);
    publish_set(*s, piano_instrument(), piano_instrument());
    const AuditionNote note{100, 60, 0, 100, 0};
    ASSERT_TRUE(queue_audition_note(s->runtime, note));
    EXPECT_EQ(peak_of(render(*s, 512)), 0.0f);
    EXPECT_EQ(s->runtime.status->audition_ring.size(), 1u) << "audition notes wait";
    publish_program(*s, score_of(PartRole::Keys, {}), 7);
    EXPECT_GT(peak_of(render(*s, 512)), 0.0f) << "the waiting audition note sounds";
    EXPECT_EQ(s->runtime.status->playing_revision.load(), 7u);
}

// A refused note takes no place in the ring: after the invalid pitch 20 there is still room for
// the full capacity.
TEST(StreamRender, QueueingAuditionNotes) {
    auto s = open_stream(PartRole::Bass);
    EXPECT_FALSE(queue_audition_note(s->runtime, {100, 20, 0, 100, 0})) << "invalid for bass";
    for (std::size_t i = 0; i < audition_ring_capacity; ++i)
        EXPECT_TRUE(queue_audition_note(s->runtime, {100, 40, 0, 100, 0}));
    EXPECT_FALSE(queue_audition_note(s->runtime, {100, 40, 0, 100, 0})) << "ring full";
    { RenderState gone = std::move(s->state); }
    EXPECT_FALSE(queue_audition_note(s->runtime, {100, 40, 0, 100, 0})) << "stream closed";
}

// 1300 = 512 + 512 + 276. The transport an insert sees belongs to the start of its sub-block, so
// the second one reads frame 512 as 512 / 24000 quarters.
TEST(StreamRender, A1300FrameBlockIsThreeSubBlocks) {
    auto s = open_stream(PartRole::Keys);
    Recorder* recorder = attach_recorder(*s);
    publish_set(*s, piano_instrument(), piano_instrument());
    publish_program(*s, score_of(PartRole::Keys, {note(0, 960, 60)}), 1);
    s->state.level->set_playing(true);
    render(*s, 1300);
    EXPECT_EQ(recorder->lengths, (std::vector<std::size_t>{512, 512, 276}));
    ASSERT_EQ(recorder->transports.size(), 3u);
    EXPECT_EQ(recorder->transports[0].position, 0.0);
    EXPECT_EQ(recorder->transports[1].position, 512.0 / 24000.0);
    EXPECT_EQ(recorder->transports[2].tempo, 120.0);
    EXPECT_EQ(recorder->transports[2].tempo_present, 1u);
    EXPECT_EQ(recorder->transports[2].playing, 1u);
    EXPECT_EQ(recorder->events[0],
              (std::vector<PendingEvent>{{0, 7, PendingKind::NoteOn, 60, 100}}));
    // After the block the status stands at the end of the 1300 frames, whereas the last sub-block
    // was told its start, frame 1024.
    EXPECT_NEAR(s->runtime.status->play_position(), 1300.0 / 24000.0, 1e-12);
}

// Channels of unequal length are rendered only as far as both reach: the cursor, the insert and
// the gain stop at the shorter one and the rest of the longer channel is left as it was.
TEST(StreamRender, ABlockEndsWhereTheShorterChannelEnds) {
    const struct {
        std::size_t left;
        std::size_t right;
        std::vector<std::size_t> sub_blocks;
    } cases[] = {
        {1024, 512, {512}},
        {512, 1024, {512}},
        {2048, 1024, {512, 512}},
    };
    for (const auto& c : cases) {
        auto s = open_stream(PartRole::Keys);
        Recorder* recorder = attach_recorder(*s);
        publish_set(*s, piano_instrument(), piano_instrument());
        publish_program(*s, score_of(PartRole::Keys, {note(0, 3840, 60)}), 1);
        s->state.level->set_playing(true);
        // The value 0.25 marks frames the render did not touch.
        std::vector<float> l(c.left, 0.25f), r(c.right, 0.25f);
        render_output_block(s->state, l, r);
        const std::size_t both = std::min(c.left, c.right);
        EXPECT_EQ(recorder->lengths, c.sub_blocks) << c.left << "/" << c.right;
        // The position counts the frames both channels have: for 2048 and 1024 it ends at 1024 /
        // 24000 quarters, not 2048 / 24000.
        EXPECT_NEAR(s->runtime.status->play_position(), static_cast<double>(both) / 24000.0, 1e-12)
            << c.left << "/" << c.right;
        // Beyond the shorter channel even the gain must leave the samples alone, so they are
        // compared for equality.
        auto& longer = c.left > c.right ? l : r;
        for (std::size_t i = both; i < longer.size(); ++i)
            ASSERT_EQ(longer[i], 0.25f) << c.left << "/" << c.right << " frame " << i;
    }
}

TEST(StreamRender, NewInsertHearsWhatIsHeldAndWithdrawingItEndsTheContext) {
    auto s = open_stream(PartRole::Keys);
    publish_set(*s, piano_instrument(), piano_instrument());
    publish_program(*s,
                    score_of(PartRole::Keys,
                             {note(0, 3840, 60), note(0, 3840, 64), note(0, 3840, 67)}, 3840,
                             {{ScoreEventKind::PedalDown, std::nullopt, 0}}),
                    1);
    s->state.level->set_playing(true);
    // The pedal and the three notes start in this stretch, at frame 0, before there is an insert
    // to hear them.
    render(*s, 1024);
    Recorder* recorder = attach_recorder(*s);
    render(*s, 1024);
    ASSERT_EQ(recorder->events.size(), 2u);
    // An insert that joins late would otherwise miss notes that started before it came. The held
    // state is sent at frame 0 of its first sub-block, the pedal ahead of the notes.
    EXPECT_EQ(recorder->events[0], (std::vector<PendingEvent>{
                                       {0, 7, PendingKind::Sustain, 1, 0},
                                       {0, 7, PendingKind::NoteOn, 60, 100},
                                       {0, 7, PendingKind::NoteOn, 64, 100},
                                       {0, 7, PendingKind::NoteOn, 67, 100},
                                   }));
    EXPECT_TRUE(recorder->events[1].empty()) << "announced once";
    ASSERT_TRUE(publish_insert_processor(s->insert_producer, nullptr));
    // A marker value: a sub-block with an insert would reset the count, so finding 99 afterwards
    // shows the context was left alone.
    s->state.insert_context->count = 99; // a context in use would be emptied
    render(*s, 512);
    // The recorder went back through its lease slot, not yet freed: it was not called again.
    EXPECT_EQ(recorder->lengths.size(), 2u);
    EXPECT_EQ(s->state.insert_context->count, 99u) << "the sub-block ran without a context";
    // The recorder must not be read from here on, as another publish may free the insert that came
    // back.
    ASSERT_TRUE(publish_insert_processor(s->insert_producer, nullptr));
}

// The second set arrives 2048 frames into notes that last 96000, so the score itself starts
// nothing at that point. The new instrument has no voices of its own yet and has to be given the
// held notes.
TEST(StreamRender, ANewInstrumentStrikesTheHeldNotesAgain) {
    auto s = open_stream(PartRole::Keys);
    publish_set(*s, piano_instrument(), piano_instrument());
    publish_program(
        *s, score_of(PartRole::Keys, {note(0, 3840, 60), note(0, 3840, 64), note(0, 3840, 67)}), 1);
    s->state.level->set_playing(true);
    render(*s, 2048);
    publish_set(*s, piano_instrument(), piano_instrument());
    publish_program(
        *s, score_of(PartRole::Keys, {note(0, 3840, 60), note(0, 3840, 64), note(0, 3840, 67)}), 1);
    render(*s, 512);
    const auto& piano =
        std::get<PianoInstrument>(s->state.consumer.instrument_lease->instrument.voice);
    // Three active voices, one for each held key: fewer would mean a note was lost in the change,
    // more that one was struck twice.
    std::size_t sounding = 0;
    for (const auto& voice : piano.synth.voices)
        sounding += synth::piano_voice_active(voice) ? 1 : 0;
    EXPECT_EQ(sounding, 3u);
}

// A chord held for one quarter (24,000 frames) and let go: the peak while it is held after
// frame 4,096 and the peak from a quarter second after the release (frame 36,000) to frame
// 48,000, with or without the sustain pedal down from the start, and with or without a new
// instrument set published while the chord is held (at frame 4,096).
struct HeldChordLevels {
    float held = 0.0f;
    float after_release = 0.0f;
};

// Plays the chord through a fresh stream, so that runs with and without the new set share no state
// and can be compared.
HeldChordLevels held_chord_levels(PartRole role, bool pedal, bool new_set) {
    // Makes a new instrument at each call, because a published set owns its instruments and the
    // next one needs its own.
    const auto instrument = [role] {
        return role == PartRole::Keys ? piano_instrument() : font_instrument(role);
    };
    const std::vector<std::uint8_t> pitches = role == PartRole::Keys
                                                  ? std::vector<std::uint8_t>{60, 64, 67}
                                                  : std::vector<std::uint8_t>{40};
    std::vector<ScoreNote> chord;
    for (const std::uint8_t pitch : pitches)
        chord.push_back(note(0, 960, pitch));
    std::vector<ScoreEvent> events;
    if (pedal)
        events.push_back({ScoreEventKind::PedalDown, std::nullopt, 0});
    const auto score = score_of(role, chord, 3840, events);
    auto s = open_stream(role);
    publish_set(*s, instrument(), instrument());
    publish_program(*s, score, 1);
    s->state.level->set_playing(true);
    render(*s, 4096);
    if (new_set) {
        // The same score is sent again with the same revision, so the instrument set is what
        // differs between the two runs.
        publish_set(*s, instrument(), instrument());
        publish_program(*s, score, 1);
    }
    HeldChordLevels levels;
    // A block counts as held only if it ends by frame 24000. The one from 23552 to 24064 holds the
    // release and counts for neither peak; the first block counted after the release starts at
    // 36352.
    for (std::size_t frame = 4096; frame < 48000; frame += 512) {
        const float peak = peak_of(render(*s, 512));
        if (frame + 512 <= 24000)
            levels.held = std::max(levels.held, peak);
        else if (frame >= 36000)
            levels.after_release = std::max(levels.after_release, peak);
    }
    return levels;
}

// The new set takes over the held keys as they are: a pedal that is up lets them stop when
// they are let go, a pedal that is down keeps them ringing, exactly as without the new set.
TEST(StreamRender, AKeysInstrumentSetPublishedWhileAChordIsHeldKeepsTheSustainPedalAsItIs) {
    // Each row is played with and without a new set in the middle of the chord, and the two
    // results are compared.
    const struct {
        const char* name;
        PartRole role;
        bool pedal;
    } cases[] = {
        {"keys, pedal up", PartRole::Keys, false},
        {"keys, pedal down", PartRole::Keys, true},
        {"bass", PartRole::Bass, false},
    };
    for (const auto& c : cases) {
        const HeldChordLevels kept = held_chord_levels(c.role, c.pedal, false);
        const HeldChordLevels swapped = held_chord_levels(c.role, c.pedal, true);
        EXPECT_GT(swapped.held, 0.5f * kept.held) << c.name << ": the held chord sounds on";
        // The tail may differ by a factor of 3 either way, plus 0.001 for tails so quiet that a
        // ratio means little. A kept peak of 0.03 allows about 0.009 to 0.091; one of 0.0001
        // allows up to 0.0013.
        EXPECT_LE(swapped.after_release, 3.0f * kept.after_release + 1e-3f) << c.name;
        EXPECT_GE(swapped.after_release, kept.after_release / 3.0f - 1e-3f) << c.name;
    }
    // What the pedal changes is heard: it keeps the released chord ringing.
    const HeldChordLevels up = held_chord_levels(PartRole::Keys, false, true);
    const HeldChordLevels down = held_chord_levels(PartRole::Keys, true, true);
    EXPECT_GT(down.after_release, 10.0f * up.after_release);
    // The ratio alone would pass on next to nothing if the tail without the pedal were 0, so the
    // ringing chord also needs a level of its own.
    EXPECT_GT(down.after_release, 0.01f);
}

// The note is still held when the new kit arrives, just as in the tests with keys, but a drum hit
// is over once struck. Striking it again would add a hit that is not in the score.
TEST(StreamRender, DrumsAreNotStruckAgainOnANewKit) {
    auto s = open_stream(PartRole::Drums);
    publish_set(*s, kit_instrument(), silent_instrument(PartRole::Drums));
    publish_program(*s, score_of(PartRole::Drums, {note(0, 3840, 38, 38)}), 1);
    s->state.level->set_playing(true);
    EXPECT_GT(peak_of(render(*s, 2048)), 0.0f);
    publish_set(*s, kit_instrument(), silent_instrument(PartRole::Drums));
    publish_program(*s, score_of(PartRole::Drums, {note(0, 3840, 38, 38)}), 1);
    // Sets both the target and the current gain to 1, so that the silence expected next comes from
    // the kit and not from an output gain that is still low.
    s->state.level->set_target(1.0f);
    s->state.current_gain = 1.0f;
    EXPECT_EQ(peak_of(render(*s, 2048)), 0.0f);
}

// A new program brings a kit mix for both the playback and the audition kit. Each layer keeps its
// own gain ramp, and a layer whose gain stays the same must not start one.
TEST(StreamRender, KitMixChangesRampOnlyTheChangedLayer) {
    auto s = open_stream(PartRole::Drums);
    publish_set(*s, kit_instrument(), kit_instrument());
    auto score = score_of(PartRole::Drums, {});
    publish_program(*s, score, 1);
    render(*s, 64);
    // Refers into the set the render state holds, so it stays good only while that same set is
    // leased; the pointer check further down confirms it.
    auto& set = *s->state.consumer.instrument_lease;
    auto layers = [](PreparedInstrument& i) -> std::vector<KitLayer>& {
        return std::get<DrumKitInstrument>(i.voice).layers;
    };
    publish_program(*s, score, 2); // the same mix
    render(*s, 64);
    for (auto* instrument : {&set.instrument, &set.audition.instrument})
        for (const KitLayer& layer : layers(*instrument))
            EXPECT_EQ(layer.ramp_left, 0u);

    KitMix quieter{};
    quieter.channels[2].db = -6;
    publish_program(*s, score, 3, quieter);
    render(*s, 64);
    EXPECT_EQ(s->state.consumer.program_lease->revision, 3u);
    EXPECT_EQ(s->state.consumer.instrument_lease.get(), &set) << "the same set is held";
    // -6 dB as a factor is 10^(-6/20), about 0.501.
    const float target = std::pow(10.0f, -6.0f / 20.0f);
    for (auto* instrument : {&set.instrument, &set.audition.instrument}) {
        for (std::size_t i = 0; i < kit_layer_count; ++i) {
            const KitLayer& layer = layers(*instrument)[i];
            if (i == 2) {
                // The idle audition instrument is not rendered, so its ramp waits.
                EXPECT_EQ(layer.ramp_left, instrument == &set.instrument ? 240u - 64u : 240u);
                EXPECT_EQ(layer.target_l, target);
            } else {
                EXPECT_EQ(layer.ramp_left, 0u) << i;
            }
        }
    }
    // 240 - 64 = 176 frames of the ramp are left, so 240 more finish it. The gain then has to
    // equal the target exactly, with no rounding left over from the steps.
    render(*s, 240);
    EXPECT_EQ(layers(set.instrument)[2].gain_l, target);
}

// The input is 1 throughout, so each output sample is the gain of its frame.
TEST(OutputGain, FallsAtMostOneStepPerFrame) {
    OutputLevel level;
    level.set_target(0.0f);
    std::vector<float> l(300, 1.0f), r(300, 1.0f);
    float gain = 0.85f;
    apply_output_gain_and_meter(level, l, r, gain, 48000);
    // One step is 1/240 per frame, so a fall from 1 to 0 takes 240 frames, 5 ms. The first frame
    // is already one step down.
    const float step = 200.0f / 48000.0f;
    EXPECT_EQ(l[0], 0.85f - step);
    // 0.85 is 204 steps, so on paper the 204th frame, l[203], would reach 0. The rounding of the
    // repeated subtraction leaves a small rest there, which the next frame clamps to 0.
    EXPECT_GT(l[203], 0.0f);
    EXPECT_EQ(l[204], 0.0f) << "exactly 0 on the 205th frame";
    EXPECT_EQ(gain, 0.0f);
    // The gain falls throughout, so the loudest sample is the first one.
    EXPECT_EQ(level.peak_level(), 0.85f - step);
}

// Dividing by a rate of 0 would spoil both the step and the fall of the peak. With a rate of 1 the
// step is 200, more than the whole way from 0 to 0.5, so the first frame is already at the target.
TEST(OutputGain, RateZeroIsTreatedAsOne) {
    OutputLevel level;
    level.set_target(0.5f);
    std::vector<float> l(4, 1.0f), r(4, 1.0f);
    float gain = 0.0f;
    apply_output_gain_and_meter(level, l, r, gain, 0);
    EXPECT_EQ(l[0], 0.5f);
    EXPECT_TRUE(std::isfinite(level.peak_level()));
}

// One frame at full level sets the peak to 1, and silence then lets it fall.
TEST(OutputGain, PeakFallsByEIn018Seconds) {
    OutputLevel level;
    level.set_target(1.0f);
    float gain = 1.0f;
    std::vector<float> l(1, 1.0f), r(1, 1.0f);
    apply_output_gain_and_meter(level, l, r, gain, 48000);
    EXPECT_EQ(level.peak_level(), 1.0f);
    std::vector<float> quiet(480), quiet_r(480);
    // 18 blocks of 480 frames are 8640 frames, 0.18 seconds, after which 1/e of the peak is left,
    // about 0.368.
    for (int i = 0; i < 18; ++i)
        apply_output_gain_and_meter(level, quiet, quiet_r, gain, 48000);
    EXPECT_NEAR(level.peak_level(), 0.37f, 0.005f);
    // Only the left channel is NaN. Had it entered the peak, later blocks would have had a value
    // to decay that is no longer a number.
    std::vector<float> nan(2, std::nanf("")), nan_r(2, 0.5f);
    apply_output_gain_and_meter(level, nan, nan_r, gain, 48000);
    EXPECT_TRUE(std::isfinite(level.peak_level())) << "a NaN sample is not a peak";
}

// The first block that plays wakes the meter at once; after that it waits out a countdown in
// frames, about 45 times a second.
TEST(StreamRender, MeterWakesOnlyWhilePlayingOrSounding) {
    auto s = open_stream(PartRole::Keys);
    render(*s, 512);
    render(*s, 512);
    EXPECT_EQ(s->wakeups, 0) << "stopped and silent";
    s->state.level->set_playing(true);
    render(*s, 512);
    EXPECT_EQ(s->wakeups, 1);
    // Integer division gives 1066. The countdown is still full after the block that woke the
    // meter.
    EXPECT_EQ(s->state.meter_countdown, 48000u / 45u);
    // Two blocks take 1024 of the 1066 frames and leave 42, so the third block is the one that
    // wakes it again.
    for (int i = 0; i < 2; ++i)
        render(*s, 512); // 1066 frames to go: no wake-up yet
    EXPECT_EQ(s->wakeups, 1);
    render(*s, 512);
    EXPECT_EQ(s->wakeups, 2);
}

TEST(StreamRender, StoppedMeterWakesOnlyAboveTheSilenceBound) {
    struct Case {
        float level;
        int wakeups;
    };
    // The bound itself still counts as silence. nextafter gives the smallest float above 0.0005,
    // so the two cases lie directly on either side of the comparison.
    for (const Case c : {Case{0.0005f, 0}, Case{std::nextafter(0.0005f, 1.0f), 1}}) {
        auto s = open_stream(PartRole::Keys);
        // With the gain at exactly 1 the insert's level reaches the meter unchanged; a ramp or a
        // smaller gain would move it off the bound.
        s->state.level->set_target(1.0f);
        s->state.current_gain = 1.0f;
        ASSERT_TRUE(
            publish_insert_processor(s->insert_producer, std::make_unique<Constant>(c.level)));
        render(*s, 512);
        EXPECT_EQ(s->state.level->peak_level(), c.level);
        EXPECT_EQ(s->wakeups, c.wakeups) << c.level;
    }
}

} // namespace
