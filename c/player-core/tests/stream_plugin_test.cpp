/*
 * Checks how a take plays in step with a host's transport. The cursor tests call
 * render_synced_cursor chunk after chunk on one CursorState, which carries the position and tempo
 * along, so the order of the chunks within a test matters. The plugin stream tests publish an
 * instrument set and a program on the runtime side of a stream, and render_plugin_stream picks
 * them up on the consumer side. Both compare the note events a sink received and, where sound
 * matters, the left channel. Unless a test varies them, the numbers rest on 48000 Hz, 120 BPM and
 * 960 ticks per quarter: 24000 frames a quarter, 25 a tick.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "player/stream/render.hpp"
#include "stream_fixtures.hpp"

namespace {

using namespace stream_test;

// NaN makes every ordered comparison false, so a range check written as "too low or too high"
// would let it through. The rows that use it hold the tempo and position checks to rejecting it.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// Keeps the events in the order they arrive. That order is part of what the tests compare: at one
// frame a NoteOff has to come before the NoteOn that follows it.
struct Sink final : NoteSink {
    std::vector<PendingEvent> events;
    void note_event(const PendingEvent& event) noexcept override { events.push_back(event); }
};

// A playing host that reports both a position and a tempo. The fields are, in order: position
// known, position in quarters, tempo known, tempo in BPM, playing.
TransportSnapshot at(double quarters, double bpm = 120.0) {
    return {true, quarters, true, bpm, true};
}
// Playing, but with neither a position nor a tempo: the cursor runs on from where it is, at the
// take's own tempo.
constexpr TransportSnapshot free_running{false, 0.0, false, 0.0, true};
// Differs from free_running in the playing flag alone, which is what makes the cursor end its
// notes and go back to 0.
constexpr TransportSnapshot stopped{false, 0.0, false, 0.0, false};

// Renders one chunk of `frames` and returns what the sink received.
std::vector<PendingEvent> chunk(CursorState& cursor, PreparedInstrument& instrument,
                                const PreparedScore& score, const TransportSnapshot& transport,
                                std::size_t frames, std::vector<float>* out = nullptr,
                                std::uint64_t revision = 1) {
    // Filled with 1 rather than 0, so that a silent result shows the render wrote the silence
    // itself and did not just leave the buffer alone.
    std::vector<float> l(frames, 1.0f), r(frames, 1.0f);
    Sink sink;
    // The revision stays at its default of 1 from chunk to chunk, so the events a test sees come
    // from the transport and the score, not from a change of program.
    render_synced_cursor(cursor, instrument, score, revision, transport, l, r, &sink);
    if (out != nullptr)
        *out = l;
    return sink.events;
}

// A published tempo of 0 stands for "no usable tempo", which is also the state of a new level.
TEST(OutputLevel, HostTempoPlayingAndTargetGain) {
    const auto level = new_output_level();
    EXPECT_EQ(level->host_tempo_bpm(), 0.0f);
    EXPECT_FALSE(level->is_playing());
    // Tempos from 10 to 500 BPM pass, both ends included; 9.9 and 501 lie just outside and give 0,
    // as do non-finite and negative values.
    const struct {
        bool has_tempo;
        double tempo;
        float published;
    } tempos[] = {{true, 120.5, 120.5f}, {false, 120.0, 0.0f},  {true, 9.9, 0.0f},
                  {true, 10.0, 10.0f},   {true, 500.0, 500.0f}, {true, 501.0, 0.0f},
                  {true, nan, 0.0f},     {true, inf, 0.0f},     {true, -120.0, 0.0f}};
    for (const auto& c : tempos) {
        // A valid tempo is set first, so that an expected 0 proves a rejected tempo clears the old
        // one instead of leaving 99 in place.
        level->set_host_tempo(true, 99.0);
        level->set_host_tempo(c.has_tempo, c.tempo);
        EXPECT_EQ(level->host_tempo_bpm(), c.published) << c.has_tempo << " " << c.tempo;
    }
    level->set_playing(true);
    EXPECT_TRUE(level->is_playing());
    level->set_playing(false);
    EXPECT_FALSE(level->is_playing());

    // Finite gains are clamped to 0..1. The order of the rows counts: the two non-finite ones
    // expect 0 because the row before them, -0.5, left the target at 0.
    const struct {
        float value;
        float target;
    } gains[] = {{0.25f, 0.25f},
                 {1.5f, 1.0f},
                 {-0.5f, 0.0f},
                 {std::numeric_limits<float>::quiet_NaN(), 0.0f},
                 {std::numeric_limits<float>::infinity(), 0.0f}};
    for (const auto& c : gains) {
        level->set_target_gain(c.value);
        EXPECT_EQ(level->target(), c.target) << c.value; // a non-finite value leaves the last
    }
}

// The take is 16 quarters long, so host quarter 17.5 falls on 1.5, frame 36000. Note 60 ends and
// note 62 starts at quarter 2, frame 48000, which is frame 12000 of the chunk.
TEST(SyncedCursor, FollowsTheHostIntoTheTakeAndStopsWithIt) {
    // 16 quarters; at 120 BPM and 48000 Hz a quarter is 24000 frames.
    auto score = score_of(PartRole::Keys, {note(960, 1920, 60), note(1920, 2880, 62)}, 16 * 960);
    PreparedInstrument keys = silent_instrument(PartRole::Keys);
    CursorState cursor;
    // The host at 17.5 quarters plays the take from 1.5: the note sounding there is chased.
    EXPECT_EQ(chunk(cursor, keys, *score, at(17.5), 24000),
              (std::vector<PendingEvent>{{0, 7, PendingKind::NoteOn, 60, 100},
                                         {12000, 7, PendingKind::NoteOff, 60, 0},
                                         {12000, 7, PendingKind::NoteOn, 62, 100}}));
    // 36000 + 24000 frames. The next host position, 18.5, wraps to 2.5 quarters and so to the same
    // frame 60000, which is why that chunk brings no events.
    EXPECT_EQ(cursor.position, 60000u);
    // Where the host expects the cursor: it carries on.
    EXPECT_TRUE(chunk(cursor, keys, *score, at(18.5), 100).empty());
    EXPECT_EQ(cursor.position, 60100u);
    // The host stops: every held note ends, and the cursor rewinds.
    EXPECT_EQ(chunk(cursor, keys, *score, stopped, 100),
              (std::vector<PendingEvent>{{0, 7, PendingKind::NoteOff, 62, 0}}));
    EXPECT_FALSE(cursor.playing);
    EXPECT_EQ(cursor.position, 0u);
    // A host that stays stopped gets no second NoteOff: the notes were ended once, on the first
    // stopped chunk.
    EXPECT_TRUE(chunk(cursor, keys, *score, stopped, 100).empty());
    // The next start begins again from the host's position.
    EXPECT_EQ(chunk(cursor, keys, *score, at(-14.25), 10),
              (std::vector<PendingEvent>{{0, 7, PendingKind::NoteOn, 60, 100}}));
    // -14.25 wraps upwards to 1.75, frame 42000, plus the 10 frames rendered. A plain remainder
    // would stay negative and point before the take.
    EXPECT_EQ(cursor.position, 1.75 * 24000 + 10);
}

// The first chunk starts at frame 1000 and renders 10, so the cursor expects 1010 next; each row
// offers a position some frames away from that. The note covers the positions used, so a jump
// always shows as one NoteOff and one NoteOn. The rows put the limit between 51 and 52 frames, one
// frame more than the rounding step.
TEST(SyncedCursor, AHostPositionMovesTheCursorOnlyPastTheHostsRounding) {
    // At 120 BPM and 48000 Hz a host's 1/480 quarter note is 50 frames.
    auto score = score_of(PartRole::Keys, {note(0, 3840, 60)});
    PreparedInstrument keys = silent_instrument(PartRole::Keys);
    // What the host says about its sample position: nothing, a value that continues the last
    // chunk, or one that does not. Where it continues, it outweighs the position in quarters, even
    // one 5000 frames off. Where it breaks off, the position in quarters still has to be past the
    // rounding for a jump.
    enum class Samples : std::uint8_t { None, RanOn, Jumped };
    const struct {
        const char* name;
        double frames_away;
        Samples samples;
        bool jump;
    } cases[] = {{"same frame", 0, Samples::None, false},
                 {"within the rounding on", 51, Samples::None, false},
                 {"within the rounding back", -51, Samples::None, false},
                 {"past the rounding on", 52, Samples::None, true},
                 {"past the rounding back", -52, Samples::None, true},
                 {"samples ran on, position far off", 5000, Samples::RanOn, false},
                 {"samples jumped, position within the rounding", 40, Samples::Jumped, false},
                 {"samples jumped, position far off", 5000, Samples::Jumped, true},
                 {"samples jumped, position far back", -1000, Samples::Jumped, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CursorState cursor;
        // Frame 1000 written as quarters, since the snapshot carries musical time.
        TransportSnapshot first = at(1000.0 / 24000.0);
        first.has_samples = c.samples != Samples::None;
        first.samples = 1000;
        chunk(cursor, keys, *score, first, 10);
        TransportSnapshot next = at((1010.0 + c.frames_away) / 24000.0);
        next.has_samples = c.samples != Samples::None;
        // 1010 is the first chunk's 1000 plus its 10 frames; 77777 continues nothing.
        next.samples = c.samples == Samples::Jumped ? 77777 : 1010;
        const auto events = chunk(cursor, keys, *score, next, 10);
        if (c.jump) {
            // Ended hard, then the note that sounds there is struck again.
            EXPECT_EQ(events, (std::vector<PendingEvent>{{0, 7, PendingKind::NoteOff, 60, 0},
                                                         {0, 7, PendingKind::NoteOn, 60, 100}}));
            // A jump lands on 1010 + frames_away and then renders 10 frames: for -1000 that is
            // frame 10, then 20. Without a jump the cursor ends at 1020 whatever the host sent.
            EXPECT_EQ(cursor.position, static_cast<std::uint64_t>(1020 + c.frames_away));
        } else {
            EXPECT_TRUE(events.empty());
            EXPECT_EQ(cursor.position, 1020u);
        }
    }
}

TEST(SyncedCursor, RoundedHostPositionsPlayAsExactOnesAtEveryTempoRateAndBlockSize) {
    // A note every half quarter. The host starts on its grid and sends its position rounded to
    // 1/480 quarter note, to the nearest step or down to it, and no sample position: the
    // notes come on the frames that exact positions give.
    std::vector<ScoreNote> notes;
    // Eight notes with pitches 60 to 67, each ending on the tick where the next begins, so a wrong
    // frame shows up in both an end and a start.
    for (Tick t = 0; t < 3840; t += 480)
        notes.push_back(note(t, t + 480, static_cast<std::uint8_t>(60 + t / 480)));
    auto score = score_of(PartRole::Keys, notes);
    // Uneven sizes put the block borders at irregular distances from the notes and from the host's
    // rounding steps.
    const std::vector<std::size_t> varying{1, 64, 333, 4096, 1000, 17, 2048, 512};
    // One rounding step lasts 2400 frames at 10 BPM and 192000 Hz, but 4 frames at 500 BPM and
    // 16000 Hz. With blocks of 64 the rounded position therefore either stands still for dozens of
    // blocks or moves 16 steps in one.
    for (const double bpm : {10.0, 37.0, 120.0, 333.0, 500.0}) {
        for (const std::uint32_t rate : {16000u, 48000u, 192000u}) {
            for (const auto& sizes :
                 {std::vector<std::size_t>{64}, std::vector<std::size_t>{4096}, varying}) {
                // A list of sizes is named by its first entry, so "blocks of 1" means the varying
                // list.
                SCOPED_TRACE(testing::Message()
                             << bpm << " BPM, " << rate << " Hz, blocks of " << sizes.front());
                // Plays the same stretch with positions rounded to 1/steps quarter, where 0 steps
                // means exact. Each event is kept with the start of its block, so two runs are
                // equal only if events fall in the same block at the same offset.
                const auto play = [&](double steps, bool down) {
                    PreparedInstrument keys = silent_instrument(PartRole::Keys, rate);
                    CursorState cursor;
                    std::vector<std::pair<std::size_t, PendingEvent>> heard;
                    // 1.25 quarters, from 0.5 to 1.75: a start at 0.5, then an end and a start at
                    // both 1.0 and 1.5, five events in all.
                    const auto total = static_cast<std::size_t>(1.25 * 60.0 * rate / bpm);
                    for (std::size_t done = 0, b = 0; done < total; ++b) {
                        const std::size_t n = std::min(sizes[b % sizes.size()], total - done);
                        const double q = 0.5 + static_cast<double>(done) * bpm / (60.0 * rate);
                        // The 1e-6 keeps a position that lies on a step, but came out a hair below
                        // it in floating point, from being floored a whole step too low.
                        const double sent = steps == 0.0 ? q
                                                         : (down ? std::floor(q * steps + 1e-6)
                                                                 : std::round(q * steps)) /
                                                               steps;
                        for (const PendingEvent& e : chunk(cursor, keys, *score, at(sent, bpm), n))
                            heard.emplace_back(done, e);
                        done += n;
                    }
                    return heard;
                };
                const auto exact = play(0.0, false);
                // Without a minimum, two runs that both stayed silent would compare equal and
                // pass.
                ASSERT_GE(exact.size(), 5u); // the first note, then at least two ends and starts
                EXPECT_EQ(play(480.0, false), exact) << "nearest";
                EXPECT_EQ(play(480.0, true), exact) << "down";
            }
        }
    }
}

// The distance to the host's position has to be measured round the loop. Taken straight, frames
// 799 and 0 are 799 apart, far past the rounding, and the chunk would begin with a jump.
TEST(SyncedCursor, NeighboursAcrossTheLoopEndAreNoJump) {
    // 32 ticks at 25 frames per tick: the take loops every 800 frames.
    auto score = score_of(PartRole::Keys, {note(0, 32, 60)}, 32);
    PreparedInstrument keys = silent_instrument(PartRole::Keys);
    CursorState cursor;
    chunk(cursor, keys, *score, at(0.0), 799);
    ASSERT_EQ(cursor.position, 799u);
    // The host is already at the loop's start: one frame round the loop, no jump. The note
    // ends at the loop end and starts again after the wrap.
    EXPECT_EQ(chunk(cursor, keys, *score, at(0.0), 10),
              (std::vector<PendingEvent>{{1, 7, PendingKind::NoteOff, 60, 0},
                                         {1, 7, PendingKind::NoteOn, 60, 100}}));
    // 799 + 10 wraps at 800 to 9. A jump to the host's frame 0 would have ended at 10, with its
    // events at frame 0 instead of 1.
    EXPECT_EQ(cursor.position, 9u);
}

// Frames per quarter are 48000 * 60 / BPM: 48000 at 60 BPM, 288000 at 10, 5760 at 500. A tempo
// that is missing, outside 10 to 500 or not a number falls back to the take's 120 BPM, 24000
// frames.
TEST(SyncedCursor, TempoFromTheHostElseFromTheTake) {
    auto score = score_of(PartRole::Keys, {note(0, 960, 60)});
    PreparedInstrument keys = silent_instrument(PartRole::Keys);
    const struct {
        bool has_tempo;
        double bpm;
        double fpq;
    } cases[] = {{true, 60.0, 48000.0},  {false, 60.0, 24000.0}, {true, 9.9, 24000.0},
                 {true, 10.0, 288000.0}, {true, 500.0, 5760.0},  {true, 500.1, 24000.0},
                 {true, nan, 24000.0}};
    for (const auto& c : cases) {
        CursorState cursor;
        chunk(cursor, keys, *score, {false, 0.0, c.has_tempo, c.bpm, true}, 8);
        EXPECT_EQ(cursor.frames_per_quarter, c.fpq) << c.has_tempo << " " << c.bpm;
    }
    // A tempo change keeps the musical position: quarter 2.5 at 60 BPM is frame 120000.
    CursorState cursor;
    // 60000 frames at 24000 a quarter is quarter 2.5. The next chunk doubles the frames per
    // quarter, so the frame position has to be rescaled to 120000 before its 100 frames are added.
    chunk(cursor, keys, *score, free_running, 60000);
    chunk(cursor, keys, *score, {false, 0.0, true, 60.0, true}, 100);
    EXPECT_EQ(cursor.position, 120100u);
}

// Starts at quarter 2, frame 48000, and adds 100 frames per chunk. The missing tempo changes
// nothing, since the take's own is 120 BPM as well.
TEST(SyncedCursor, WithoutAHostPositionTheCursorKeepsItsOwn) {
    auto score = score_of(PartRole::Keys, {note(0, 3840, 60)});
    PreparedInstrument keys = silent_instrument(PartRole::Keys);
    CursorState cursor;
    chunk(cursor, keys, *score, at(2.0), 100);
    EXPECT_TRUE(chunk(cursor, keys, *score, free_running, 100).empty());
    EXPECT_EQ(cursor.position, 48200u);
    // A non-finite position is no position.
    EXPECT_TRUE(chunk(cursor, keys, *score, {true, nan, false, 0.0, true}, 100).empty());
    EXPECT_EQ(cursor.position, 48300u);
    // Played on its own clock, the cursor meets the host's position when one comes, even
    // where the host's sample position ran on.
    TransportSnapshot own = free_running;
    // Sample positions are sent here although no musical position is, so that the next chunk's
    // 5100 continues them exactly.
    own.has_samples = true;
    own.samples = 5000;
    chunk(cursor, keys, *score, own, 100);
    TransportSnapshot host = at(3.0);
    host.has_samples = true;
    host.samples = 5100;
    // The cursor stands at 48400 and the host at 72000. Continuing samples would normally outweigh
    // that distance, but they say nothing about the position while the cursor was not following
    // the host, so it jumps.
    EXPECT_EQ(chunk(cursor, keys, *score, host, 100),
              (std::vector<PendingEvent>{{0, 7, PendingKind::NoteOff, 60, 0},
                                         {0, 7, PendingKind::NoteOn, 60, 100}}));
    EXPECT_EQ(cursor.position, 72100u);
}

// A score for another role must not touch the cursor: it does not start playing and takes no
// revision. The output is still written, as silence.
TEST(SyncedCursor, AnotherRoleOrAnEmptyChunkIsSilentAndChangesNothing) {
    auto score = score_of(PartRole::Bass, {note(0, 960, 40)});
    PreparedInstrument keys = silent_instrument(PartRole::Keys);
    CursorState cursor;
    std::vector<float> out;
    EXPECT_TRUE(chunk(cursor, keys, *score, at(0.0), 64, &out).empty());
    EXPECT_EQ(peak_of(out), 0.0f);
    EXPECT_FALSE(cursor.playing);
    EXPECT_FALSE(cursor.last_revision);

    // The role fits now, but a chunk of 0 frames has no frame on which a note could start, so the
    // cursor must not count as started.
    auto own = score_of(PartRole::Keys, {note(0, 960, 60)});
    EXPECT_TRUE(chunk(cursor, keys, *own, at(0.0), 0).empty());
    EXPECT_FALSE(cursor.playing);
}

// Starting from a stop is not a jump: a jump ends sounding notes hard, and doing so here would cut
// off the release.
TEST(SyncedCursor, AStoppedCursorStartingAtAHostPositionKeepsTheTail) {
    auto score = score_of(PartRole::Keys, {note(0, 960, 60)});
    // An instrument that makes sound, unlike the silent one in the tests before, because the tail
    // is measured in the output.
    PreparedInstrument instrument = font_instrument(PartRole::Keys);
    CursorState cursor;
    chunk(cursor, instrument, *score, free_running, 4800);
    EXPECT_EQ(chunk(cursor, instrument, *score, stopped, 256),
              (std::vector<PendingEvent>{{0, 7, PendingKind::NoteOff, 60, 0}}));
    // Nothing sounds at quarter 3.5 and nothing was held: there is nothing to end, so the
    // release tail of the stopped note plays on.
    std::vector<float> out;
    EXPECT_TRUE(chunk(cursor, instrument, *score, at(3.5), 512, &out).empty());
    EXPECT_GT(peak_of(out), 0.001f);
    EXPECT_EQ(cursor.position, 84000u + 512u);
}

// Both ends of one stream: tests publish and queue through the runtime, and the render reads from
// the consumer.
struct PluginStream {
    AudioRuntime runtime;
    StreamConsumer consumer;
};

PluginStream open_stream(PartRole role) {
    auto [runtime, consumer] = new_stream_channels(role, 48000);
    return {std::move(runtime), std::move(consumer)};
}

// Takes the playback instrument first, while InstrumentSet holds the audition set first; swapping
// the two would make the wrong one sound. ASSERT_TRUE needs a void function and, on failure,
// leaves this helper but not the calling test.
void publish(PluginStream& s, PreparedInstrument playback, PreparedInstrument audition) {
    auto set = std::make_unique<InstrumentSet>(
        InstrumentSet{AuditionSet{{}, std::move(audition), 0, 0}, std::move(playback)});
    ASSERT_TRUE(handover::publish_mailbox_value(s.runtime.instrument_producer, std::move(set)));
}

// The program goes out with a default kit mix, and its ownership passes into the mailbox.
void publish(PluginStream& s, std::shared_ptr<const PreparedScore> score, std::uint64_t revision) {
    ASSERT_TRUE(handover::publish_mailbox_value(
        s.runtime.program_producer,
        std::make_unique<PlaybackProgram>(PlaybackProgram{{}, std::move(score), revision})));
}

// The same as chunk, but through the stream's mailboxes. With real_time false the render is
// offline, which decides whether audition notes sound.
std::vector<PendingEvent> render(PluginStream& s, const TransportSnapshot& transport,
                                 bool real_time, std::size_t frames,
                                 std::vector<float>* out = nullptr) {
    std::vector<float> l(frames, 1.0f), r(frames, 1.0f);
    Sink sink;
    render_plugin_stream(s.consumer, transport, real_time, l, r, &sink);
    if (out != nullptr)
        *out = l;
    return sink.events;
}

TEST(PluginStreamRender, SilentUntilBothAnInstrumentSetAndAProgramArrive) {
    PluginStream s = open_stream(PartRole::Bass);
    std::vector<float> out;
    EXPECT_TRUE(render(s, free_running, true, 64, &out).empty());
    EXPECT_EQ(peak_of(out), 0.0f);
    publish(s, font_instrument(PartRole::Bass), silent_instrument(PartRole::Bass));
    EXPECT_TRUE(render(s, free_running, true, 64, &out).empty());
    EXPECT_EQ(peak_of(out), 0.0f);
    publish(s, score_of(PartRole::Bass, {note(0, 960, 40, 1)}), 3);
    // The note carries 1 as its fourth value, yet comes out on channel 0; the guitar in the next
    // test spreads such values over channels.
    EXPECT_EQ(render(s, free_running, true, 64, &out),
              (std::vector<PendingEvent>{{0, 0, PendingKind::NoteOn, 40, 100}}));
    EXPECT_GT(peak_of(out), 0.0f);
}

// Events are counted from the start of the whole 30000-frame chunk, not from an inner block: the
// pedal at tick 480 is frame 12000, the change of notes at tick 960 is frame 24000.
TEST(PluginStreamRender, SendsTheTakesNotesButNeverAuditionNotes) {
    for (const bool real_time : {true, false}) {
        SCOPED_TRACE(real_time);
        PluginStream s = open_stream(PartRole::Guitar);
        publish(s, silent_instrument(PartRole::Guitar), font_instrument(PartRole::Guitar));
        // One string per channel, 1 + the string; the pedal on the base channel.
        publish(s,
                score_of(PartRole::Guitar, {note(0, 960, 52, 2), note(960, 1920, 57, 4)}, 3840,
                         {{ScoreEventKind::PedalDown, std::nullopt, 480}}),
                5);
        // Queued before the render, so the note is waiting when the chunk begins, in both modes.
        ASSERT_TRUE(queue_audition_note(s.runtime, {500, 60, 1, 100, 0}));
        std::vector<float> out;
        // A chunk longer than any device sub-block.
        EXPECT_EQ(render(s, at(0.0), real_time, 30000, &out),
                  (std::vector<PendingEvent>{{0, 3, PendingKind::NoteOn, 52, 100},
                                             {12000, 1, PendingKind::Sustain, 1, 0},
                                             {24000, 3, PendingKind::NoteOff, 52, 0},
                                             {24000, 5, PendingKind::NoteOn, 57, 100}}));
        // The playback instrument is silent: what sounds is the audition note, in real time.
        EXPECT_EQ(peak_of(out) > 0.0f, real_time);
        // The ring is emptied in both modes: an offline render takes the note out without playing
        // it, so it cannot sound later.
        EXPECT_EQ(s.runtime.status->audition_ring.size(), 0u);
        // Without the status mirror of the device render.
        EXPECT_EQ(s.consumer.status->play_position(), 0.0);
        EXPECT_EQ(s.consumer.status->playing_revision.load(), 0u);
    }
}

} // namespace
