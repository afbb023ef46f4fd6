/*
 * Pins down how the bass and drum limit functions turn a written part into one a player could
 * perform. Most tests build a small part, pass it with a song, tempo and ceiling, then inspect the
 * part edited in place and the report of what was changed. Failed calls return an error instead of
 * a report, and the tests fix which error wins when several inputs are bad: bounds first, then the
 * song, then the ceiling, then, for bass, the pitches. Recovery times are given in milliseconds
 * but act in ticks, so the expected numbers depend on the tempo and ticks per quarter.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "arranger/playability/entry/limits.hpp"
#include "playability_fixtures.hpp"

namespace {

using arranger::AccompanimentError;
using arranger::BassNote;
using arranger::DrumHit;
using arranger::KitPiece;
using playability_test::bass;
using playability_test::song_with;
using playability_test::ticks_of;

// The full messages are compared word for word, so a change of wording or of a quoted range in the
// library must be repeated here.
constexpr const char* ceiling_text = "invalid generation options: playability tempo ceiling must "
                                     "cover the song tempo and be at most 320 BPM";
constexpr const char* bass_bounds_text = "invalid generation options: bass recovery must be "
                                         "1..=1000 ms and maximum leap 12..=24 semitones";
constexpr const char* drum_bounds_text =
    "invalid generation options: drummer recovery must be between 1 and 1000 milliseconds";
constexpr const char* pitch_text =
    "invalid generation options: bass playability requires pitched notes in MIDI range 28..=55";

// 120 BPM at 480 ticks per quarter: one millisecond is 0.96 ticks, so 100 ms is 96 ticks.
const sequencer::Song song_120 = song_with(120.0f, 480, 480 * 64);

// The defaults give an unaccented main stroke of the groove. The tests below use variant 1 for a
// ghost stroke, and fill marks a hit that belongs to a fill; both lower a hit's claim on a limb.
DrumHit hit(base::Tick tick, KitPiece piece, bool accent = false, std::uint8_t variant = 0,
            bool fill = false) {
    DrumHit h;
    h.tick = tick;
    h.kit_piece = piece;
    h.accent = accent;
    h.variant = variant;
    h.fill = fill;
    h.velocity = 90;
    return h;
}

// The ceiling must lie between the song tempo, here 100, and 320, both ends included. The
// nextafter rows use the closest float outside each end, so even a tiny tolerance would fail. NaN
// compares false with everything, so a check that only rejects values below or above the range
// would let it through.
TEST(PlayabilityLimits, TempoCeilingBounds) {
    const sequencer::Song song = song_with(100.0f, 480, 4800);
    const struct {
        float ceiling;
        bool passes;
    } cases[] = {
        {100.0f, true},
        {320.0f, true},
        {99.99f, false},
        {std::nextafter(100.0f, 0.0f), false},
        {std::nextafter(320.0f, 400.0f), false},
        {320.5f, false},
        {std::numeric_limits<float>::quiet_NaN(), false},
        {std::numeric_limits<float>::infinity(), false},
    };
    for (const auto& c : cases) {
        const auto result = arranger::check_playability_tempo_ceiling(song.tempo_bpm, c.ceiling);
        EXPECT_EQ(result.has_value(), c.passes) << c.ceiling;
        // EXPECT_EQ lets the loop go on after a mismatch, so the error is read only when there is
        // one.
        if (!result) {
            EXPECT_EQ(result.error().kind, AccompanimentError::Kind::InvalidOptions);
            EXPECT_EQ(result.error().message(), ceiling_text);
        }
    }
}

// Each limit is tried at both ends and one step outside: 1 and 1000 ms against 0 and 1001, 12 and
// 24 semitones against 11 and 25.
TEST(PlayabilityLimits, BassBoundsAreCheckedBeforeTheSong) {
    const struct {
        std::uint16_t recovery_ms;
        std::uint8_t max_leap;
        bool passes;
    } cases[] = {
        {1, 12, true},     {1000, 24, true}, {0, 12, false},
        {1001, 12, false}, {100, 11, false}, {100, 25, false},
    };
    for (const auto& c : cases) {
        std::vector<BassNote> part{bass(0, 240, 40)};
        const auto valid = arranger::enforce_bass_playability_limits(
            c.recovery_ms, c.max_leap, song_120, song_120.tempo_bpm, part, 120.0f);
        // ASSERT stops here on a mismatch, because the code below reads the error, which a
        // successful result does not have. The leap is converted to int since a uint8_t would
        // print as a character.
        ASSERT_EQ(valid.has_value(), c.passes) << c.recovery_ms << " " << int{c.max_leap};
        if (c.passes)
            continue;
        EXPECT_EQ(valid.error().message(), bass_bounds_text);
        // Bad bounds win over a bad song.
        const auto invalid = arranger::enforce_bass_playability_limits(
            c.recovery_ms, c.max_leap, playability_test::invalid_song(), 500.0f, part, 120.0f);
        ASSERT_FALSE(invalid.has_value());
        EXPECT_EQ(invalid.error().message(), bass_bounds_text);
    }
}

// The part holds work for the limiter as well as a fault: the note at tick 10 is inside the
// 96-tick window after tick 0, and the first note overlaps it. The bad pitch, 56, comes last, so a
// version that edited while it checked would already have changed the earlier notes.
TEST(PlayabilityLimits, BassErrorsLeaveThePartUnchanged) {
    const std::vector<BassNote> original{bass(0, 960, 28), bass(10, 100, 40), bass(500, 10, 56)};
    std::vector<BassNote> part = original;

    // The song check's own error passes through unchanged.
    const sequencer::Song bad = playability_test::invalid_song();
    // The ceiling of 120 is also below this song's 500 BPM, and the part has a bad pitch, yet the
    // song's error is the one expected.
    const auto song_error =
        arranger::enforce_bass_playability_limits(100, 12, bad, bad.tempo_bpm, part, 120.0f);
    ASSERT_FALSE(song_error.has_value());
    const auto song_refusal = sequencer::validate_song(bad);
    ASSERT_FALSE(song_refusal);
    EXPECT_EQ(song_error.error(), AccompanimentError::from_song_error(song_refusal.error()));

    // 119 is just under the song's 120 BPM. The pitch of 56 is still in the part, so this also
    // shows that the ceiling is checked before the pitches.
    const auto ceiling = arranger::enforce_bass_playability_limits(
        100, 12, song_120, song_120.tempo_bpm, part, 119.0f);
    ASSERT_FALSE(ceiling.has_value());
    EXPECT_EQ(ceiling.error().message(), ceiling_text);

    // With the song and ceiling now valid, the pitch check is reached; 56 is one above the highest
    // allowed note. The comparison that follows covers all three failed calls, as they shared this
    // part.
    const auto high = arranger::enforce_bass_playability_limits(100, 12, song_120,
                                                                song_120.tempo_bpm, part, 120.0f);
    ASSERT_FALSE(high.has_value());
    EXPECT_EQ(high.error().message(), pitch_text);
    EXPECT_EQ(part, original);

    // 27 is one below the lowest allowed pitch.
    std::vector<BassNote> low{bass(0, 10, 27)};
    EXPECT_FALSE(arranger::enforce_bass_playability_limits(100, 12, song_120, song_120.tempo_bpm,
                                                           low, 120.0f));
}

// A note is dropped when it starts less than the recovery time from a note already kept; a
// distance equal to the window is enough. Accented notes are placed before unaccented ones, so a
// later accent at tick 10 removes the plain note at tick 0.
TEST(PlayabilityLimits, BassRecoveryDropsNotesInsideTheWindow) {
    const struct {
        const char* name;
        std::uint16_t recovery_ms;
        float ceiling;
        std::uint16_t ticks_per_quarter;
        std::vector<BassNote> part;
        std::vector<base::Tick> kept;
        std::uint64_t dropped;
    } cases[] = {
        {"95 ticks after a kept note is inside 96",
         100,
         120.0f,
         480,
         {bass(0, 10, 40), bass(95, 10, 40)},
         {0},
         1},
        {"96 ticks after it is outside",
         100,
         120.0f,
         480,
         {bass(0, 10, 40), bass(96, 10, 40)},
         {0, 96},
         0},
        {"the window runs from the kept note, not from a dropped one",
         100,
         120.0f,
         480,
         {bass(0, 10, 40), bass(50, 10, 40), bass(100, 10, 40)},
         {0, 100},
         1},
        // 1 ms at 20 BPM and 24 ticks per quarter is 0.008 ticks, still one tick.
        {"at least one tick: only equal ticks conflict",
         1,
         20.0f,
         24,
         {bass(0, 1, 40), bass(0, 1, 43), bass(1, 1, 45)},
         {0, 1},
         1},
        {"an accented note claims its time first",
         100,
         120.0f,
         480,
         {bass(0, 10, 40), bass(10, 10, 43, arranger::BassStepKind::Root, true)},
         {10},
         1},
        {"unpitched notes take part",
         100,
         120.0f,
         480,
         {bass(0, 10, std::nullopt), bass(50, 10, 40)},
         {0},
         1},
    };
    for (const auto& c : cases) {
        // The limiter edits its argument, so it gets a copy of the const table row.
        std::vector<BassNote> part = c.part;
        // The song tempo equals the ceiling, the lowest ceiling allowed. The widest leap limit,
        // 24, keeps folding out of these cases.
        const auto song = song_with(c.ceiling, c.ticks_per_quarter, 100000);
        const auto report = arranger::enforce_bass_playability_limits(
            c.recovery_ms, 24, song, song.tempo_bpm, part, c.ceiling);
        ASSERT_TRUE(report.has_value()) << c.name;
        EXPECT_EQ(ticks_of(part), c.kept) << c.name;
        EXPECT_EQ(report->dropped_notes, c.dropped) << c.name;
    }
}

// Neither note is accented, so the order in the input decides. The pitch is checked because the
// ticks alone could not tell which of the two survived.
TEST(PlayabilityLimits, OfTwoNotesOnOneTickTheFirstStays) {
    std::vector<BassNote> part{bass(0, 10, 40), bass(0, 10, 43), bass(480, 10, 45)};
    const auto report = arranger::enforce_bass_playability_limits(100, 12, song_120,
                                                                  song_120.tempo_bpm, part, 120.0f);
    ASSERT_TRUE(report.has_value());
    ASSERT_EQ(part.size(), 2u);
    EXPECT_EQ(part[0].pitch, 40);
}

// A leap over the limit is moved by whole octaves to a pitch within the limit of the previous
// played pitch, choosing the one nearest to what was written. In the last row with a limit of 12,
// 28 after 55 could become 40 or 52; 40 is still 15 away, so 52 is played.
TEST(PlayabilityLimits, LeapsFoldByOctavesFromTheFoldedPitch) {
    const struct {
        const char* name;
        std::uint8_t max_leap;
        std::vector<std::optional<std::uint8_t>> written;
        std::vector<std::optional<std::uint8_t>> played;
        std::uint64_t repitched;
    } cases[] = {
        {"28 to 52 folds to 40, nearer to 52 than 28", 12, {28, 52}, {28, 40}, 1},
        {"55 to 29 becomes 53, the only F within 12", 12, {55, 29}, {55, 53}, 1},
        // Measured from the folded 40, 55 (15 away) folds to 43; from 52 it would stay.
        {"the next note is measured from the folded pitch", 12, {28, 52, 55}, {28, 40, 43}, 2},
        {"a leap of exactly the limit stays", 12, {28, 40}, {28, 40}, 0},
        {"unpitched notes are skipped and keep the remembered pitch",
         12,
         {28, std::nullopt, 52},
         {28, std::nullopt, 40},
         1},
        {"the first pitched note never changes",
         12,
         {std::nullopt, 55, 28},
         {std::nullopt, 55, 52},
         1},
        {"a wider limit keeps the leap", 24, {28, 52}, {28, 52}, 0},
    };
    for (const auto& c : cases) {
        std::vector<BassNote> part;
        for (std::size_t i = 0; i < c.written.size(); ++i) {
            // Notes start 480 ticks apart and last 240, so none overlap and none fall inside the
            // recovery window.
            part.push_back(bass(i * 480, 240, c.written[i]));
        }
        // 30 ms is 28.8 ticks here, far less than the spacing of the notes, so only the leap rule
        // can act.
        const auto report = arranger::enforce_bass_playability_limits(
            30, c.max_leap, song_120, song_120.tempo_bpm, part, 120.0f);
        ASSERT_TRUE(report.has_value()) << c.name;
        std::vector<std::optional<std::uint8_t>> played;
        for (const auto& n : part)
            played.push_back(n.pitch);
        EXPECT_EQ(played, c.played) << c.name;
        EXPECT_EQ(report->repitched_notes, c.repitched) << c.name;
    }
}

// The part is given out of order, and each length must be measured against the next note in time,
// not the next in the input. After sorting, the note at 0 shrinks from 1000 to 480, the one at 480
// ends at 580 and is untouched, and the one at 960 shrinks from 2000 to 960.
TEST(PlayabilityLimits, LinesStayMonophonicAndEndInTickOrder) {
    std::vector<BassNote> part{bass(960, 2000, 40), bass(0, 1000, 40), bass(480, 100, 43),
                               bass(1920, 5000, 45)};
    const auto report = arranger::enforce_bass_playability_limits(30, 12, song_120,
                                                                  song_120.tempo_bpm, part, 120.0f);
    ASSERT_TRUE(report.has_value());
    EXPECT_EQ(ticks_of(part), (std::vector<base::Tick>{0, 480, 960, 1920}));
    std::vector<base::Tick> durations;
    for (const auto& n : part)
        durations.push_back(n.duration);
    // Cut to end exactly at the next tick; a note ending earlier keeps its length; the last
    // note is never cut.
    EXPECT_EQ(durations, (std::vector<base::Tick>{480, 100, 960, 5000}));
    // Sorting and shortening are not counted: the report covers dropped and repitched notes only.
    EXPECT_EQ(*report, (arranger::BassLimitReport{0, 0}));
}

// An empty part is a success and not an error, so callers may pass a song section without bass.
TEST(PlayabilityLimits, EmptyBassPartIsFine) {
    std::vector<BassNote> part;
    const auto report = arranger::enforce_bass_playability_limits(30, 12, song_120,
                                                                  song_120.tempo_bpm, part, 120.0f);
    ASSERT_TRUE(report.has_value());
    EXPECT_TRUE(part.empty());
}

// Hand and foot recovery are checked separately, each from 1 to 1000 ms. Every row uses the
// invalid song, so no call succeeds and the kind of error shows how far the checks got.
TEST(PlayabilityLimits, DrumBoundsSongAndCeiling) {
    const struct {
        std::uint16_t hand;
        std::uint16_t foot;
        bool passes;
    } cases[] = {{1, 1000, true},   {1000, 1, true}, {0, 70, false},
                 {1001, 70, false}, {55, 0, false},  {55, 1001, false}};
    for (const auto& c : cases) {
        std::vector<DrumHit> part{hit(0, KitPiece::Snare)};
        const auto result = arranger::enforce_drum_playability_limits(
            c.hand, c.foot, playability_test::invalid_song(), 500.0f, part, 120.0f);
        ASSERT_FALSE(result.has_value());
        if (c.passes) {
            // Past the bounds the song check is the next to speak.
            EXPECT_EQ(result.error().kind, AccompanimentError::Kind::InvalidSong);
        } else {
            EXPECT_EQ(result.error().message(), drum_bounds_text);
        }
    }
    // Two equal hits on one tick must both survive the failed call, since a refused ceiling leaves
    // the part as it was.
    std::vector<DrumHit> part{hit(0, KitPiece::Snare), hit(0, KitPiece::Snare)};
    const auto original = part;
    const auto ceiling = arranger::enforce_drum_playability_limits(
        55, 70, song_120, song_120.tempo_bpm, part, 320.5f);
    ASSERT_FALSE(ceiling.has_value());
    EXPECT_EQ(ceiling.error().message(), ceiling_text);
    EXPECT_EQ(part, original);
}

// One row of the limb test. The kept ticks are listed in time order, with a tick repeated for each
// hit that stays on it. The report counts dropped hand hits first and dropped foot hits second.
struct DrumCase {
    const char* name;
    std::vector<DrumHit> part;
    std::vector<base::Tick> kept_ticks;
    arranger::DrumLimitReport report;
};

// Each hit needs a hand or foot whose kept hits are all at least the recovery time away, earlier
// or later; with neither limb free it is dropped. In the foot case, 0 and 100 take one foot each,
// and 200 is within 288 of both. In the fill case the fill hit is accented and still loses, so
// being in a fill weighs more than an accent.
TEST(PlayabilityLimits, DrumLimbsTakeHitsWithinRecovery) {
    // Hands 100 ms = 96 ticks, feet 300 ms = 288 ticks at 120 BPM and 480 per quarter.
    const DrumCase cases[] = {
        {"three hand hits on one tick: two hands, the third dropped; the foot is apart",
         {hit(0, KitPiece::Snare), hit(0, KitPiece::ClosedHat), hit(0, KitPiece::Crash),
          hit(0, KitPiece::Kick)},
         {0, 0, 0},
         {1, 0}},
        // The third is a ghost stroke so that it is offered last although it lies between.
        {"95 ticks later goes to the other hand; a third within reach of both is dropped",
         {hit(0, KitPiece::Snare), hit(95, KitPiece::Snare), hit(50, KitPiece::Tom1, false, 1)},
         {0, 95},
         {1, 0}},
        {"kick and pedal hat are both feet",
         {hit(0, KitPiece::Kick), hit(100, KitPiece::PedalHat), hit(200, KitPiece::Kick)},
         {0, 100},
         {0, 1}},
        {"ghost strokes give way to later main strokes",
         {hit(0, KitPiece::Snare, false, 1), hit(0, KitPiece::Ride), hit(10, KitPiece::Snare)},
         {0, 10},
         {1, 0}},
        {"fill hits give way to groove hits",
         {hit(0, KitPiece::Tom1, true, 0, true), hit(0, KitPiece::Ride), hit(10, KitPiece::Snare)},
         {0, 10},
         {1, 0}},
    };
    for (const auto& c : cases) {
        std::vector<DrumHit> part = c.part;
        const auto report = arranger::enforce_drum_playability_limits(
            100, 300, song_120, song_120.tempo_bpm, part, 120.0f);
        ASSERT_TRUE(report.has_value()) << c.name;
        std::vector<base::Tick> ticks;
        for (const auto& h : part)
            ticks.push_back(h.tick);
        EXPECT_EQ(ticks, c.kept_ticks) << c.name;
        EXPECT_EQ(*report, c.report) << c.name;
    }
}

// Shows that the choice between two free hands matters for later hits. Both hands are free at 500
// and at 1000, as their earlier hits are 500 or more ticks away, so only the tie and workload
// rules decide.
TEST(PlayabilityLimits, DrumHitGoesToTheLessBusyFreeHand) {
    // Hands 300 ms = 288 ticks. Accented hits are placed first: 0 and 0 take both hands, 500
    // goes to hand 0 (tie), 1000 to hand 1 (fewer ticks). The unaccented 750 then lies within
    // 288 of 500 on hand 0 and of 1000 on hand 1 and is dropped; had 1000 gone to the first
    // free hand, hand 1 would have been free for it.
    std::vector<DrumHit> part{hit(0, KitPiece::Snare, true), hit(0, KitPiece::Ride, true),
                              hit(500, KitPiece::Snare, true), hit(1000, KitPiece::Snare, true),
                              hit(750, KitPiece::Tom2)};
    const auto report = arranger::enforce_drum_playability_limits(300, 70, song_120,
                                                                  song_120.tempo_bpm, part, 120.0f);
    ASSERT_TRUE(report.has_value());
    // The single drop is a hand hit, the one at 750, which is 250 ticks from a hit on either side.
    EXPECT_EQ(*report, (arranger::DrumLimitReport{1, 0}));
    ASSERT_EQ(part.size(), 4u);
    // Time order restored: tick, then kit piece.
    EXPECT_EQ(part[0].kit_piece, KitPiece::Snare);
    EXPECT_EQ(part[1].kit_piece, KitPiece::Ride);
    EXPECT_EQ(part[2].tick, 500u);
    EXPECT_EQ(part[3].tick, 1000u);
}

} // namespace
