/*
 * Tests the passes that work on a list of drum hits: sorting and thinning per tick, reshaping
 * fills by style kind, and changing loudness and accents by touch. Each pass edits the vector it
 * is given, so a test builds hits with drum_hit, runs the pass and reads the same vector back. The
 * touch tests also need a song, since the place of a chord change decides which hits are accented.
 * Table cases start from a fresh vector and print their name when an expectation fails.
 */
#include <gtest/gtest.h>

#include "arranger/generate/drum_score.hpp"
#include "arranger/generate/touch.hpp"
#include "generate_fixtures.hpp"

namespace arranger {
namespace {

using testing::drum_hit;
using testing::song_in;

// Keeps the order and any repeats, so a single comparison covers sorting, removal and count
// together.
std::vector<KitPiece> pieces_of(const std::vector<DrumHit>& hits) {
    std::vector<KitPiece> pieces;
    for (const DrumHit& h : hits)
        pieces.push_back(h.kit_piece);
    return pieces;
}

// A plain closed hat gives way to an open hat on the same tick even when the open one is far
// quieter, 20 against 90. An accented closed hat gives way only when the open hat is accented too
// and not quieter: 90 against 90 removes it, 89 does not. Variant 6 is exempt, and an open hat one
// tick later covers nothing.
TEST(DrumScore, CoveredClosedHats) {
    struct Case {
        const char* name;
        DrumHit closed;
        DrumHit open;
        bool closed_stays;
    };
    const Case cases[] = {
        {"plain closed under any open hat", drum_hit(0, KitPiece::ClosedHat, 90),
         drum_hit(0, KitPiece::OpenHat, 20), false},
        {"accented closed, accented open of the same shape",
         drum_hit(0, KitPiece::ClosedHat, 90, 0, true), drum_hit(0, KitPiece::OpenHat, 90, 0, true),
         false},
        {"accented closed under an unaccented open", drum_hit(0, KitPiece::ClosedHat, 90, 0, true),
         drum_hit(0, KitPiece::OpenHat, 90), true},
        {"accented closed under a quieter open", drum_hit(0, KitPiece::ClosedHat, 90, 0, true),
         drum_hit(0, KitPiece::OpenHat, 89, 0, true), true},
        {"variant 6 is left alone", drum_hit(0, KitPiece::ClosedHat, 90, 6),
         drum_hit(0, KitPiece::OpenHat, 90), true},
        {"another tick", drum_hit(0, KitPiece::ClosedHat, 90), drum_hit(1, KitPiece::OpenHat, 90),
         true},
    };
    for (const Case& c : cases) {
        std::vector<DrumHit> hits = {c.closed, c.open};
        normalize_drum_score(hits);
        // Asks only whether a closed hat is left, because normalizing may reorder or remove hits
        // and an index would not identify it.
        const bool stays = std::any_of(hits.begin(), hits.end(), [](const DrumHit& h) {
            return h.kit_piece == KitPiece::ClosedHat;
        });
        EXPECT_EQ(stays, c.closed_stays) << c.name;
    }
}

TEST(DrumScore, KeyAndPlayableSetPerTick) {
    std::vector<DrumHit> hits = {
        drum_hit(0, KitPiece::Crash, 80),      drum_hit(0, KitPiece::Tom1, 80, 1),
        drum_hit(0, KitPiece::Snare, 80),      drum_hit(0, KitPiece::PedalHat, 80),
        drum_hit(0, KitPiece::Kick, 80),       drum_hit(0, KitPiece::Kick, 81),
        drum_hit(10, KitPiece::ClosedHat, 80), drum_hit(10, KitPiece::Ride, 80, 0, false, true),
        drum_hit(10, KitPiece::Tom2, 80),
    };
    // At tick 0 Snare and Crash use up the two hands, so the Tom1 ghost (variant 1) drops out,
    // while Kick and PedalHat stay as foot pieces. At tick 10 Tom2 and the Ride fill take the
    // hands and ClosedHat is dropped, which leaves 4 + 2 hits.
    normalize_drum_score(hits);
    // Per tick: strong before weak, fills first among the weak, ghosts last; two hands at
    // most, feet never counted, one hit per piece (the first).
    EXPECT_EQ(pieces_of(hits),
              (std::vector<KitPiece>{KitPiece::Kick, KitPiece::Snare, KitPiece::PedalHat,
                                     KitPiece::Crash, KitPiece::Tom2, KitPiece::Ride}));
    // The two kicks came in with 80 and 81, so 80 shows that the earlier one is kept and not the
    // louder one.
    EXPECT_EQ(hits[0].velocity, 80);
    // The result is an index into the sorted hits: four hits lie at tick 0, so a search from tick
    // 1 lands on index 4. When no hit is late enough, the size is returned.
    EXPECT_EQ(first_hit_at_or_after(hits, 1), 4u);
    EXPECT_EQ(first_hit_at_or_after(hits, 11), hits.size());
}

// Only hits flagged as fills change, and the style kind decides how. Kind 49 turns a snare fill at
// 90 into Tom1 at 67, kind 40 into PedalHat at 67, and kind 4 keeps snare and velocity but sets
// variant 4. A Tom3 fill under kind 49 keeps its piece and velocity, yet its variant 1 is cleared
// to 0.
TEST(DrumScore, CatalogFills) {
    struct Case {
        const char* name;
        std::uint8_t kind;
        DrumHit fill;
        KitPiece piece;
        std::uint8_t velocity;
        std::uint8_t variant;
    };
    const Case cases[] = {
        {"classical snare to tom", 49, drum_hit(0, KitPiece::Snare, 90, 2, true, true),
         KitPiece::Tom1, 67, 0},
        {"bluegrass pedal hat", 40, drum_hit(0, KitPiece::Snare, 90, 0, true, true),
         KitPiece::PedalHat, 67, 0},
        {"tom3 stays", 49, drum_hit(0, KitPiece::Tom3, 1, 1, false, true), KitPiece::Tom3, 1, 0},
        {"pop ballad snare stroke", 4, drum_hit(0, KitPiece::Snare, 90, 0, false, true),
         KitPiece::Snare, 90, 4},
        {"pop keeps the fill", 0, drum_hit(0, KitPiece::Snare, 90, 0, false, true), KitPiece::Snare,
         90, 0},
        {"plain hits are not fills", 49, drum_hit(0, KitPiece::Snare, 90), KitPiece::Snare, 90, 0},
    };
    for (const Case& c : cases) {
        std::vector<DrumHit> hits = {c.fill};
        adapt_catalog_fills(c.kind, hits);
        // Ends the test on any other size, since the checks below index the first hit.
        ASSERT_EQ(hits.size(), 1u);
        EXPECT_EQ(hits[0].kit_piece, c.piece) << c.name;
        EXPECT_EQ(hits[0].velocity, c.velocity) << c.name;
        EXPECT_EQ(hits[0].variant, c.variant) << c.name;
    }
}

// Results stay within 1 and 127: mode 2 takes a kick from 125 to 127, and mode 3 takes a crash
// from 10 to 1. In mode 1 a snare ghost is pulled inward from both sides, 10 up to 24 and 60 down
// to 44. A fill flag or an accent can also exempt a hit, as the soft fill snare and the soft
// accented hat show.
TEST(DrumTouch, ModesByPiece) {
    struct Case {
        const char* name;
        std::uint8_t mode;
        DrumHit hit;
        std::uint8_t velocity;
        std::uint8_t variant;
        bool accent;
    };
    const Case cases[] = {
        {"soft ghost up", 1, drum_hit(0, KitPiece::Snare, 10, 1), 24, 1, false},
        {"soft ghost down", 1, drum_hit(0, KitPiece::Snare, 60, 1), 44, 1, false},
        {"soft snare", 1, drum_hit(0, KitPiece::Snare, 100), 105, 0, false},
        {"soft fill snare", 1, drum_hit(0, KitPiece::Snare, 100, 0, false, true), 100, 0, false},
        {"soft hat", 1, drum_hit(0, KitPiece::ClosedHat, 100), 92, 0, false},
        {"soft accented hat", 1, drum_hit(0, KitPiece::OpenHat, 100, 0, true), 100, 0, true},
        {"strong backbeat", 2, drum_hit(0, KitPiece::Snare, 100), 115, 2, true},
        {"strong kick", 2, drum_hit(0, KitPiece::Kick, 125), 127, 0, false},
        {"strong ride", 2, drum_hit(0, KitPiece::Ride, 100), 90, 0, false},
        {"dark snare", 3, drum_hit(0, KitPiece::Snare, 100), 84, 4, false},
        {"dark ghost", 3, drum_hit(0, KitPiece::Snare, 30, 1), 30, 1, false},
        {"dark crash", 3, drum_hit(0, KitPiece::Crash, 10), 1, 0, false},
        {"dark kick", 4, drum_hit(0, KitPiece::Kick, 100), 93, 0, false},
        {"variant 6 untouched", 3, drum_hit(0, KitPiece::Snare, 100, 6), 100, 6, false},
        {"mode 0", 0, drum_hit(0, KitPiece::Snare, 100), 100, 0, false},
    };
    const auto song = song_in(4, 4, {"C"});
    for (const Case& c : cases) {
        auto options = default_generation_options();
        options.drum_hand = c.mode;
        std::vector<DrumHit> hits = {c.hit};
        apply_drum_touch(song, options, hits);
        EXPECT_EQ(hits[0].velocity, c.velocity) << c.name;
        EXPECT_EQ(hits[0].variant, c.variant) << c.name;
        EXPECT_EQ(hits[0].accent, c.accent) << c.name;
        // Repeats the case with only the lock added. The hits are refilled because the first pass
        // changed them, and the whole hit is compared, not just the three fields above.
        options.drums_locked = true;
        hits = {c.hit};
        apply_drum_touch(song, options, hits);
        EXPECT_EQ(hits[0], c.hit) << c.name << ": a locked track is kept";
    }
}

TEST(DrumTouch, ChordChangeAccents) {
    // A change in the middle of the bar at 1920.
    auto song = song_in(4, 4, {"C"});
    // Splits the single bar of 3840 ticks into two chords of 1920. The copy inherits the shortened
    // length, then gets its own id, start and symbol.
    song.chords[0].length_ticks = 1920;
    song.chords.push_back(song.chords[0]);
    song.chords[1].id = "chord-2";
    song.chords[1].start_tick = 1920;
    ASSERT_TRUE(sequencer::set_chord_symbol(song.chords[1], "F").has_value());
    const std::vector<DrumHit> part = {
        drum_hit(1319, KitPiece::ClosedHat, 80), // before the window (1920 − 480 − 120)
        drum_hit(1500, KitPiece::ClosedHat, 80), // in the lead-in: softer
        drum_hit(1500, KitPiece::Ride, 80, 0, true), drum_hit(1900, KitPiece::Kick, 100),
        drum_hit(1920, KitPiece::Snare, 100),        drum_hit(1920, KitPiece::Tom1, 100),
        drum_hit(1930, KitPiece::ClosedHat, 80, 1),  drum_hit(2040, KitPiece::ClosedHat, 80),
        drum_hit(2041, KitPiece::ClosedHat, 80), // past d + g
    };
    auto options = default_generation_options();
    options.drum_change_touch = true;
    auto hits = part;
    apply_drum_touch(song, options, hits);
    // One entry per hit, in the order of part. The kick at 1900 gains 10, the snare at 1920 and
    // the closed hat at 2040 gain 6, and all three are accented. The closed hat at 1500 loses 5,
    // while the accented ride, the tom and the closed hat with variant 1 keep their velocity.
    const std::vector<std::uint8_t> velocities = {80, 75, 80, 110, 106, 100, 80, 86, 80};
    const std::vector<bool> accents = {false, false, true, true, true, false, false, true, false};
    for (std::size_t i = 0; i < hits.size(); ++i) {
        EXPECT_EQ(hits[i].velocity, velocities[i]) << i;
        EXPECT_EQ(hits[i].accent, accents[i]) << i;
    }

    // Only the second symbol differs from the run above, so a chord boundary without a new chord
    // has no effect.
    auto same = song;
    ASSERT_TRUE(sequencer::set_chord_symbol(same.chords[1], "C").has_value());
    hits = part;
    apply_drum_touch(same, options, hits);
    EXPECT_EQ(hits, part) << "equal chords never accent";

    // F starts at 3840 here. Moving each hit by 1920 keeps its distance to the change, so the bar
    // line is what makes the difference.
    auto on_bar_line = song_in(4, 4, {"C", "F"});
    hits = part;
    for (DrumHit& h : hits)
        h.tick += 1920;
    const auto moved = hits;
    apply_drum_touch(on_bar_line, options, hits);
    EXPECT_EQ(hits, moved) << "a change on a bar line never accents";
}

} // namespace
} // namespace arranger
