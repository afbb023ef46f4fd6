/*
 * Drives render_cursor_block with small scores and checks where the cursor ends up, which events
 * it posts and at which offsets. Each call takes the score with its revision and a control holding
 * an optional seek, an optional tempo and the play flag; the cursor carries its position and held
 * notes on to the next call. The run helper splits a longer stretch into blocks and turns block
 * offsets into frames counted from its own start. Unless a test changes the tempo, a quarter is
 * 24000 frames and a tick 25, which the expected numbers build on.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "player/stream/cursor.hpp"
#include "stream_fixtures.hpp"

namespace {

using namespace stream_test;

// The fields are seek position in quarters, tempo in BPM, and whether to play; an empty optional
// leaves that matter to the cursor and the score.
constexpr CursorControl play{std::nullopt, std::nullopt, true};
constexpr CursorControl stop{std::nullopt, std::nullopt, false};

// Renders `frames` in blocks of `block`; returns the note-on frames the queue announced.
std::vector<std::uint64_t> run(CursorState& cursor, PreparedInstrument& instrument,
                               const PreparedScore& score, std::uint64_t frames,
                               std::size_t block = 512, std::vector<float>* out = nullptr,
                               std::uint64_t revision = 1, CursorControl control = play) {
    // Frames are counted from the start of this call and not from the cursor's position, so they
    // keep growing when the take loops.
    std::vector<std::uint64_t> onsets;
    std::vector<float> l(block), r(block);
    for (std::uint64_t done = 0; done < frames;) {
        // The last block is shortened to what is left, so exactly the requested number of frames
        // is rendered.
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(block, frames - done));
        // A new context for each block keeps the events of earlier blocks from being counted
        // again.
        InsertBlockContext q;
        // The same control goes into each block, so a seek passed to run would be asked for again
        // at each block.
        render_cursor_block(cursor, instrument, score, revision, control, std::span(l).first(n),
                            std::span(r).first(n), &q);
        for (const auto& e : events_of(q))
            if (e.kind == PendingKind::NoteOn)
                onsets.push_back(done + e.time);
        // Only the left channel is collected.
        if (out != nullptr)
            out->insert(out->end(), l.begin(), l.begin() + static_cast<std::ptrdiff_t>(n));
        done += n;
    }
    return onsets;
}

TEST(Cursor, FramesOfTicksAndEventSearch) {
    // 961 * 25 = 24025.
    EXPECT_EQ(frame_of_tick(961, 25.0), 24025u);
    EXPECT_EQ(frame_of_tick(3840, 25.0), 96000u);
    EXPECT_EQ(frame_of_tick(1, 0.5), 1u) << "halves away from zero";
    // A product too large for 64 bits gives the largest value instead of overflowing.
    EXPECT_EQ(frame_of_tick(std::numeric_limits<Tick>::max(), 1e300),
              std::numeric_limits<std::uint64_t>::max());
    const std::vector<ScoreEvent> events = {{ScoreEventKind::NoteOn, 0, 0},
                                            {ScoreEventKind::NoteOn, 1, 10},
                                            {ScoreEventKind::NoteOff, 0, 10},
                                            {ScoreEventKind::NoteOn, 2, 20}};
    // The search gives the first event whose frame is not before the position. With 25 frames per
    // tick the events lie at frames 0, 250, 250 and 500, so position 1 gives index 1 and 251 skips
    // both events at 250. Past the last event the result is the list's size, 4.
    EXPECT_EQ(find_event_index(events, 25.0, 0), 0u);
    EXPECT_EQ(find_event_index(events, 25.0, 1), 1u);
    EXPECT_EQ(find_event_index(events, 25.0, 250), 1u) << "an event at the position is kept";
    EXPECT_EQ(find_event_index(events, 25.0, 251), 3u);
    EXPECT_EQ(find_event_index(events, 25.0, 501), 4u);
}

TEST(Cursor, EventsOnTheirFramesAcrossTheLoop) {
    // 32 ticks at 25 frames per tick: the take loops every 800 frames.
    auto score =
        score_of(PartRole::Keys, {note(0, 10, 60), note(10, 20, 62), note(10, 30, 64)}, 32);
    PreparedInstrument keys = silent_instrument(PartRole::Keys);
    CursorState cursor;
    // The block covers frames 0 to 499, so the note-off at tick 20, frame 500, just misses it and
    // must come first in the next block.
    std::vector<float> l(500), r(500);
    InsertBlockContext first;
    render_cursor_block(cursor, keys, *score, 1, play, l, r, &first);
    // Same-frame events in list order: the note-off before the note-ons.
    EXPECT_EQ(events_of(first), (std::vector<PendingEvent>{
                                    {0, 7, PendingKind::NoteOn, 60, 100},
                                    {250, 7, PendingKind::NoteOff, 60, 0},
                                    {250, 7, PendingKind::NoteOn, 62, 100},
                                    {250, 7, PendingKind::NoteOn, 64, 100},
                                }));
    std::vector<float> l2(512), r2(512);
    InsertBlockContext second;
    render_cursor_block(cursor, keys, *score, 1, play, l2, r2, &second);
    // Tick 20 at offset 0, tick 30 at 250, the loop end at offset 300 with tick 0 after it.
    EXPECT_EQ(events_of(second), (std::vector<PendingEvent>{
                                     {0, 7, PendingKind::NoteOff, 62, 0},
                                     {250, 7, PendingKind::NoteOff, 64, 0},
                                     {300, 7, PendingKind::NoteOn, 60, 100},
                                 }));
    // 500 + 512 = 1012 frames were played; less one loop of 800 that leaves 212.
    EXPECT_EQ(cursor.position, 212u);
}

TEST(Cursor, TempoChangeKeepsTheMusicalPosition) {
    auto score = score_of(PartRole::Keys, {note(0, 3840, 60)});
    PreparedInstrument keys = silent_instrument(PartRole::Keys);
    CursorState cursor;
    run(cursor, keys, *score, 60000);
    ASSERT_EQ(cursor.position, 60000u); // quarter 2.5 at 24000 frames per quarter
    std::vector<float> l(100), r(100);
    InsertBlockContext q;
    // Halving the tempo to 60 BPM doubles the quarter to 48000 frames. The position is kept in
    // quarters, so 60000 / 24000 = 2.5 becomes 2.5 * 48000 = 120000 before the 100 frames of this
    // block are added.
    render_cursor_block(cursor, keys, *score, 1, {std::nullopt, 60.0, true}, l, r, &q);
    EXPECT_EQ(cursor.position, 120000u + 100u);
    EXPECT_EQ(cursor.frames_per_quarter, 48000.0);
    // The held note is resynchronised: it was held and is wanted, so nothing is posted.
    EXPECT_EQ(q.count, 0u);
}

TEST(Cursor, AShortenedTakeFoldsThePosition) {
    auto long_take = score_of(PartRole::Keys, {note(0, 3840, 60)});
    auto short_take = score_of(PartRole::Keys, {note(0, 1920, 60), note(960, 1920, 64)}, 1920);
    PreparedInstrument keys = silent_instrument(PartRole::Keys);
    CursorState cursor;
    run(cursor, keys, *long_take, 90000); // quarter 3.75
    std::vector<float> l(10), r(10);
    InsertBlockContext q;
    // Revision 2 tells the cursor that the score has changed. At the folded position, tick 1.75 *
    // 960 = 1680, the new take wants 60 and 64; 60 is already held, so only 64 is struck.
    render_cursor_block(cursor, keys, *short_take, 2, play, l, r, &q);
    EXPECT_EQ(cursor.position, 42000u + 10u); // 3.75 folded into 2 quarters: 1.75
    EXPECT_EQ(events_of(q), (std::vector<PendingEvent>{{0, 7, PendingKind::NoteOn, 64, 100}}));
}

TEST(Cursor, SeeksJumpOnlyTwoFramesAway) {
    auto score = score_of(PartRole::Keys, {note(0, 3840, 60)});
    PreparedInstrument keys = silent_instrument(PartRole::Keys);
    const struct {
        const char* name;
        // The distance between the requested position and the 1000 frames already played.
        double frames_away;
        bool jump;
    } cases[] = {{"same frame", 0, false},
                 {"one frame on", 1, false},
                 {"one frame back", -1, false},
                 {"two frames on", 2, true},
                 {"two frames back", -2, true}};
    for (const auto& c : cases) {
        CursorState cursor;
        run(cursor, keys, *score, 1000);
        std::vector<float> l(10), r(10);
        InsertBlockContext q;
        // Seeks are given in quarters, so the frame is divided by 24000. A difference of one frame
        // either way is taken as the position the cursor already has.
        const double seek = (1000.0 + c.frames_away) / 24000.0;
        render_cursor_block(cursor, keys, *score, 1, {seek, std::nullopt, true}, l, r, &q);
        if (c.jump) {
            // Released hard, then the note that sounds there is struck again.
            EXPECT_EQ(events_of(q),
                      (std::vector<PendingEvent>{{0, 7, PendingKind::NoteOff, 60, 0},
                                                 {0, 7, PendingKind::NoteOn, 60, 100}}))
                << c.name;
            // A jump lands on the requested frame and then plays the block: two frames on gives
            // 1002 + 10 = 1012, two back gives 998 + 10 = 1008.
            EXPECT_EQ(cursor.position,
                      static_cast<std::uint64_t>(1000 + static_cast<int>(c.frames_away) + 10))
                << c.name;
        } else {
            EXPECT_EQ(q.count, 0u) << c.name;
            // The small seek moves nothing: even for a request of 1001 or 999 the block runs from
            // 1000 to 1010.
            EXPECT_EQ(cursor.position, 1010u) << c.name;
        }
    }
}

TEST(Cursor, TempoOverridesOutsideTheRangeAreIgnored) {
    auto score = score_of(PartRole::Keys, {note(0, 960, 60)});
    PreparedInstrument keys = silent_instrument(PartRole::Keys);
    // Both ends of the range, 10 and 500 BPM, are accepted: a quarter is 48000 * 60 / bpm frames,
    // so 288000 and 5760. Outside it, and for NaN or infinity, the score's own 120 BPM stays in
    // force with 24000.
    const struct {
        double bpm;
        double fpq;
    } cases[] = {{9.9, 24000.0},
                 {10.0, 288000.0},
                 {500.0, 5760.0},
                 {500.1, 24000.0},
                 {std::numeric_limits<double>::quiet_NaN(), 24000.0},
                 {std::numeric_limits<double>::infinity(), 24000.0}};
    for (const auto& c : cases) {
        CursorState cursor;
        std::vector<float> l(8), r(8);
        render_cursor_block(cursor, keys, *score, 1, {std::nullopt, c.bpm, true}, l, r, nullptr);
        EXPECT_EQ(cursor.frames_per_quarter, c.fpq) << c.bpm;
    }
}

TEST(Cursor, StoppingReleasesSoftlyAndRewinds) {
    auto score = score_of(PartRole::Keys, {note(0, 3840, 60)});
    // A sounding instrument is needed here, since the release tail is measured in the output.
    PreparedInstrument piano = piano_instrument();
    CursorState cursor;
    run(cursor, piano, *score, 4800);
    std::vector<float> l(4800), r(4800);
    InsertBlockContext q;
    // The stopping block still renders audio: the key is released at offset 0 and its tail fills
    // the buffer, while the position already goes back to 0.
    render_cursor_block(cursor, piano, *score, 1, stop, l, r, &q);
    EXPECT_EQ(events_of(q), (std::vector<PendingEvent>{{0, 7, PendingKind::NoteOff, 60, 0}}));
    EXPECT_GT(peak_of(l), 0.001f) << "the release tail keeps sounding";
    EXPECT_FALSE(cursor.playing);
    EXPECT_EQ(cursor.position, 0u);
    EXPECT_EQ(run(cursor, piano, *score, 512), (std::vector<std::uint64_t>{0}))
        << "the next start plays from the beginning";
}

TEST(Cursor, AScoreOfAnotherRoleIsSilentAndChangesNothing) {
    auto score = score_of(PartRole::Bass, {note(0, 960, 40)});
    PreparedInstrument piano = piano_instrument();
    CursorState cursor;
    // The buffers start at 1.0 so that silence has to be written and not merely left alone. The
    // right one is shorter, yet the whole left one must come out as zeros.
    std::vector<float> l(64, 1.0f), r(32, 1.0f);
    render_cursor_block(cursor, piano, *score, 1, play, l, r, nullptr);
    EXPECT_EQ(peak_of(l), 0.0f);
    EXPECT_FALSE(cursor.playing);
    // The revision is not recorded either, so the cursor does not count this score as one it has
    // taken up.
    EXPECT_FALSE(cursor.last_revision);
}

// The frames where the output starts to differ from a render without note k: each note's
// first sound.
std::vector<std::size_t> onsets_of(PreparedInstrument (*make)(), PartRole role,
                                   const std::vector<ScoreNote>& notes, std::uint64_t frames) {
    // Step k renders the first k notes on a new instrument and cursor and compares the result with
    // step k - 1. Step 0, without notes, only gives the first reference. This relies on equal
    // input giving bit-equal output. If a note changes nothing, its entry is the length of the
    // render.
    std::vector<std::size_t> result;
    std::vector<float> before;
    for (std::size_t k = 0; k <= notes.size(); ++k) {
        auto score = score_of(role, std::vector<ScoreNote>(notes.begin(), notes.begin() + k));
        PreparedInstrument instrument = make();
        CursorState cursor;
        std::vector<float> out;
        run(cursor, instrument, *score, frames, 512, &out);
        if (k > 0) {
            std::size_t i = 0;
            while (i < out.size() && out[i] == before[i])
                ++i;
            result.push_back(i);
        }
        before = std::move(out);
    }
    return result;
}

// The function pointer onsets_of takes has no parameters, while piano_instrument has one with a
// default, so it needs this wrapper.
PreparedInstrument make_piano() {
    return piano_instrument();
}
// Uses the bass that prepare_instrument builds and not the sine font, so the onset limits below
// apply to its real attack.
PreparedInstrument make_bass() {
    auto bass = prepare_instrument(PartRole::Bass, 48000, {});
    EXPECT_TRUE(bass);
    return std::move(*bass);
}

TEST(Cursor, OnsetsFallOnTheirFrames) {
    // Each note starts a loop later than the one before, so that each first sound is its own.
    const std::vector<ScoreNote> piano_notes = {note(0, 100, 60), note(961, 1100, 64),
                                                note(3839, 3840, 67)};
    // Ticks 961 and 3839 fall on frames 24025 and 95975. The extra 512 frames leave room after the
    // last onset, which lies only 25 frames before the loop end.
    EXPECT_EQ(onsets_of(make_piano, PartRole::Keys, piano_notes, 96000 + 512),
              (std::vector<std::size_t>{0, 24025, 95975}));

    const auto bass =
        onsets_of(make_bass, PartRole::Bass,
                  {note(0, 100, 40), note(961, 1100, 43), note(3839, 3840, 47)}, 96000 + 512);
    const std::size_t expected[] = {0, 24025, 95975};
    for (std::size_t i = 0; i < 3; ++i) {
        // The bass may be up to 64 frames late in becoming audible but never early; the piano
        // above has to sound on the very frame.
        EXPECT_GE(bass[i], expected[i]) << i;
        EXPECT_LE(bass[i], expected[i] + 64) << i;
    }

    // Announced on the exact frames, and again after the 96000-frame loop.
    auto score = score_of(PartRole::Keys, piano_notes);
    PreparedInstrument piano = piano_instrument();
    CursorState cursor;
    // The second pass repeats the frames 96000 later, for example 24025 + 96000 = 120025. Blocks
    // of 1300 do not divide the loop, so it wraps inside a block.
    EXPECT_EQ(run(cursor, piano, *score, 2 * 96000, 1300),
              (std::vector<std::uint64_t>{0, 24025, 95975, 96000, 120025, 191975}));
}

TEST(Cursor, RendersAreBitIdentical) {
    auto score =
        score_of(PartRole::Keys,
                 {note(0, 500, 60), note(100, 900, 64), note(700, 2000, 67), note(1900, 3800, 72)},
                 3840, {{ScoreEventKind::PedalDown, std::nullopt, 600}});
    std::vector<std::vector<float>> outs;
    // The repeated 512 shows that two equal runs agree; 256 and 1300 show that the block size does
    // not affect the samples. 120000 frames go past the loop end at 96000, so the wrap is compared
    // too.
    for (const std::size_t block : {512, 512, 256, 1300}) {
        PreparedInstrument piano = piano_instrument();
        CursorState cursor;
        std::vector<float> out;
        run(cursor, piano, *score, 120000, block, &out);
        outs.push_back(std::move(out));
    }
    for (std::size_t i = 1; i < outs.size(); ++i)
        EXPECT_TRUE(outs[i] == outs[0]) << i;
    // Silent renders would also be equal, so this makes sure there was something to compare.
    EXPECT_GT(peak_of(outs[0]), 0.01f);
}

} // namespace
