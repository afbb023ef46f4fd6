#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "arranger/generate/catalog_composition/phrasing.hpp"
#include "sequencer/model/song.hpp"

namespace arranger {
namespace {

// One 4/4 bar at 960 ticks a quarter (a slot is 120 ticks), its chord changing off the beat.
sequencer::Song split_bar(base::Tick change) {
    sequencer::Song song;
    song.time_signature = {4, 4};
    song.ticks_per_quarter = 960;
    const auto add = [&](const char* id, base::Tick start, base::Tick length) {
        sequencer::ChordEvent chord;
        chord.id = id;
        chord.start_tick = start;
        chord.length_ticks = length;
        EXPECT_TRUE(sequencer::set_chord_symbol(chord, "C").has_value());
        song.chords.push_back(chord);
    };
    add("chord-1", 0, change);
    add("chord-2", change, 3840 - change);
    song.length_ticks = 3840;
    song.sections.push_back({"section-a", "A", 0, 3840, 1.0f, 10});
    return song;
}

const CatalogBar first_bar{
    .slot_offset = std::nullopt, .start = 0, .length = 3840, .beat = 960, .index = 0};
constexpr std::uint8_t phrased_kind = 1;

// The first seed whose opening phrase moves `tick` to `to`.
std::optional<std::uint64_t> seed_moving(base::Tick tick, base::Tick to) {
    for (std::uint64_t seed = 0; seed < 256; ++seed) {
        if (apply_catalog_phrasing(phrased_kind, seed, first_bar, tick) == PhrasedTick{true, to})
            return seed;
    }
    return std::nullopt;
}

// Samba under a swing or triplet feel plays a beat's last sixteenth a sixteenth early, unless a
// chord starts on it or the earlier tick would fall in the previous chord.
TEST(CatalogPhrasing, SambaAnticipatesTheLastSixteenthOfABeatUnderAFeel) {
    constexpr std::uint8_t samba = 46;
    StyleEngine swung;
    swung.groove_feel = rhythm::GrooveFeel::swing(2.0f);
    StyleEngine straight;
    straight.groove_feel = rhythm::GrooveFeel::straight();
    const StyleEngine no_feel;
    struct Case {
        const char* name;
        base::Tick change; // where the bar's second chord starts
        const StyleEngine& engine;
        std::uint8_t kind;
        base::Tick tick;
        base::Tick expected;
    };
    const Case cases[] = {
        {"last sixteenth of beat one", 1920, swung, samba, 720, 480},
        {"last sixteenth of beat three", 1920, swung, samba, 2640, 2400},
        {"on the beat", 1920, swung, samba, 960, 960},
        {"another sixteenth", 1920, swung, samba, 480, 480},
        {"a chord starts there", 2640, swung, samba, 2640, 2640},
        {"the move would leave the chord", 2500, swung, samba, 2640, 2640},
        {"the move stays in the chord", 2400, swung, samba, 2640, 2400},
        {"straight feel", 1920, straight, samba, 720, 720},
        {"no feel", 1920, no_feel, samba, 720, 720},
        {"not samba", 1920, swung, 45, 720, 720},
    };
    for (const Case& c : cases) {
        const sequencer::Song song = split_bar(c.change);
        const auto grid = catalog_bar_grid(song);
        ASSERT_TRUE(grid.has_value()) << c.name;
        EXPECT_EQ(samba_bass_tick(song, c.engine, c.kind, *grid, c.tick), c.expected) << c.name;
    }
}

// A grid with no beat length (nothing measured yet) has no sixteenths to find: every tick stays.
TEST(CatalogPhrasing, AGridWithoutBeatsLeavesEveryTick) {
    constexpr std::uint8_t samba = 46;
    StyleEngine swung;
    swung.groove_feel = rhythm::GrooveFeel::swing(2.0f);
    const sequencer::Song song = split_bar(1920);
    for (const base::Tick tick : {base::Tick{0}, base::Tick{720}, base::Tick{2640}}) {
        EXPECT_EQ(samba_bass_tick(song, swung, samba, CatalogGrid{}, tick), tick);
        EXPECT_EQ(apply_catalog_phrasing(phrased_kind, 0, CatalogBar{}, tick),
                  (PhrasedTick{true, tick}));
    }
}

// A dropped note stays dropped whether or not a chord holds its tick.
TEST(CatalogPhrasing, ADroppedNoteStaysDroppedOutsideEveryChord) {
    std::optional<std::uint64_t> seed;
    for (std::uint64_t s = 0; s < 256 && !seed; ++s) {
        if (!apply_catalog_phrasing(phrased_kind, s, first_bar, 1080).keep)
            seed = s;
    }
    ASSERT_TRUE(seed.has_value());
    sequencer::Song chordless = split_bar(1920);
    chordless.chords.clear();
    for (const sequencer::Song& song : {split_bar(1920), chordless})
        EXPECT_EQ(phrase_catalog_tick(song, phrased_kind, *seed, first_bar, 1080),
                  (PhrasedTick{false, 1080}))
            << song.chords.size();
}

TEST(CatalogPhrasing, AMoveThatWouldLeaveItsChordKeepsTheNoteWhereItWas) {
    const struct {
        const char* name;
        base::Tick tick, moved;
    } cases[] = {{"two slots later", 1800, 2040}, {"two slots earlier", 2280, 2040}};
    for (const auto& c : cases) {
        const std::optional<std::uint64_t> seed = seed_moving(c.tick, c.moved);
        ASSERT_TRUE(seed.has_value()) << c.name;
        // The chord changes between the tick and where the phrase would put it: the note stays.
        const base::Tick between = (c.tick + c.moved) / 2;
        EXPECT_EQ(phrase_catalog_tick(split_bar(between), phrased_kind, *seed, first_bar, c.tick),
                  (PhrasedTick{true, c.tick}))
            << c.name;
        // With the change beyond both, the move is taken.
        EXPECT_EQ(phrase_catalog_tick(split_bar(2640), phrased_kind, *seed, first_bar, c.tick),
                  (PhrasedTick{true, c.moved}))
            << c.name;
        // Landing exactly on the next chord's start leaves the chord too (its end is exclusive).
        if (c.moved > c.tick) {
            EXPECT_EQ(
                phrase_catalog_tick(split_bar(c.moved), phrased_kind, *seed, first_bar, c.tick),
                (PhrasedTick{true, c.tick}))
                << c.name;
        }
    }
}

TEST(CatalogPhrasing, AChordStartIsNeverMovedOrDropped) {
    // 2040 is off the beat: find a phrase that would move it, then start a chord there.
    const std::optional<std::uint64_t> seed = seed_moving(2040, 1800);
    ASSERT_TRUE(seed.has_value());
    EXPECT_EQ(phrase_catalog_tick(split_bar(2040), phrased_kind, *seed, first_bar, 2040),
              (PhrasedTick{true, 2040}));
    EXPECT_EQ(phrase_catalog_tick(split_bar(2640), phrased_kind, *seed, first_bar, 2040),
              (PhrasedTick{true, 1800}));
}

} // namespace
} // namespace arranger
