/*
 * Exercises the catalogue composer from the bottom up: first the bar grid and the expansion of
 * slot patterns onto it, then bass positions, finished bass notes and drum hits. The tests follow
 * the composer's call order: a song gives a grid, and that grid goes together with the same song,
 * a style engine and the options into the position, bass and drum builders. Errors travel as
 * values, so a test asserts that a result exists before reading it, or compares the message of a
 * refusal. Ticks are built on 960 to the quarter note, and pattern slots are eighths of a beat,
 * 120 ticks when the beat is a quarter. Expected values are written out as ticks, so a change in
 * rounding or in a style's pattern shows up as a different number.
 */
#include <gtest/gtest.h>

#include "arranger/generate/catalog_composition/bass.hpp"
#include "arranger/generate/catalog_composition/phrasing.hpp"
#include "arranger/generate/catalog_composition/score.hpp"
#include "generate_fixtures.hpp"

namespace arranger {
namespace {

using testing::song_in;

// Sets just a meter and a length, with no chords or sections, which is enough for the grid and
// avoids building thousands of chord events. A 6/8 bar gives 960 × 6 × 4 / 8 = 2880 ticks; the
// multiplication comes before the division so that nothing is lost to integer rounding.
sequencer::Song long_song(std::uint8_t numerator, std::uint8_t denominator, base::Tick bars) {
    sequencer::Song song;
    song.time_signature = {numerator, denominator};
    const base::Tick bar = 960ull * numerator * 4 / denominator;
    song.length_ticks = bars * bar;
    return song;
}

// Fills in the recipe and leaves the rest of the engine at its defaults. The recipe is what the
// catalogue builders require: a plain default engine is refused, as NearestPitchAndRefusals shows.
StyleEngine catalog_engine(BuiltinStyle kind) {
    StyleEngine e;
    e.catalog_recipe = kind;
    return e;
}

// Covers how written bars turn into grid bars. Two 2/4 bars make one grid bar of 2 × 1920 = 3840
// ticks and four 3/8 bars make one of 4 × 1440 = 5760, while 6/8 and 5/4 keep their written
// length. In the eighth-based meters here the beat is a dotted quarter, 1440 ticks.
TEST(CatalogGrid, MetersAndTheBarLimit) {
    struct Case {
        const char* name;
        sequencer::Song song;
        base::Tick bar;
        base::Tick beat;
        std::uint64_t count;
    };
    // The 4096-bar row sits exactly on the limit and must still be accepted. Five 2/4 bars round
    // up to three grid bars, so the last one extends past the song and later steps have to cut at
    // the song's end.
    const Case cases[] = {
        {"4/4", long_song(4, 4, 4), 3840, 960, 4},
        {"2/4 pairs bars", long_song(2, 4, 4096), 3840, 960, 2048},
        {"2/4 odd count", long_song(2, 4, 5), 3840, 960, 3},
        {"3/8 groups four", long_song(3, 8, 8), 5760, 1440, 2},
        {"6/8 dotted beat", long_song(6, 8, 3), 2880, 1440, 3},
        {"5/4", long_song(5, 4, 2), 4800, 960, 2},
    };
    for (const Case& c : cases) {
        auto grid = catalog_bar_grid(c.song);
        ASSERT_TRUE(grid.has_value()) << c.name;
        EXPECT_EQ(grid->bar_ticks, c.bar) << c.name;
        EXPECT_EQ(grid->beat_ticks, c.beat) << c.name;
        EXPECT_EQ(grid->bar_count, c.count) << c.name;
        // A song in one steady meter needs no bar list: bars are worked out from the index and the
        // bar length, as BarsAndSlots does with an equally empty list.
        EXPECT_TRUE(grid->bars.empty());
    }
    // One written bar above the accepted row. Counting after pairing would see 2049 bars and let
    // it through.
    auto refused = catalog_bar_grid(long_song(2, 4, 4097));
    ASSERT_FALSE(refused.has_value()) << "counted on the written bars, not the 2049 grid bars";
    EXPECT_EQ(refused.error().message(),
              "invalid generation options: catalog composition supports at most 4096 bars");
}

// Uses hand-built grids and bars, so the arithmetic is tested without a song. Each expanded entry
// pairs an absolute tick with a slot number, and that number keeps counting through repeated
// copies instead of restarting at 0.
TEST(CatalogGrid, BarsAndSlots) {
    // Three bars of 3840 ticks. Tick 7700 divides to index 2, whose start is 7680; index 2 is also
    // the final bar, so its last flag is set while that of index 1 is not.
    const CatalogGrid grid{{}, 3840, 960, 3};
    const CatalogBar last = catalog_bar_at(grid, 7700);
    EXPECT_EQ(last.index, 2u);
    EXPECT_EQ(last.start, 7680u);
    EXPECT_TRUE(last.is_last);
    EXPECT_FALSE(catalog_bar_by_index(grid, 1).is_last);
    // 360 ticks into the bar at 120 ticks a slot is slot 3.
    EXPECT_EQ(slot_in_bar(last, 7680 + 360), 3u);
    EXPECT_TRUE(on_half_bar_pulse(last, 7680 + 1920));
    EXPECT_FALSE(on_half_bar_pulse(last, 7680 + 960));

    using Expanded = std::vector<std::pair<base::Tick, std::uint64_t>>;
    // One pattern bar spans 32 slots, so 40 lies in a second pattern bar and drops out whenever
    // the pattern is one bar long.
    const std::uint8_t slots[] = {0, 16, 24, 40};
    // A 5/4 bar lays the pattern twice and cuts the second copy at the bar end.
    const CatalogBar five{std::nullopt, 0, 4800, 960, 0, 960, false, true};
    // Slots 16 and 24 land at 16 × 120 = 1920 and 24 × 120 = 2880. The second copy starts at slot
    // 32, tick 3840; its next onset would be slot 48 at 5760, beyond the 4800-tick bar.
    EXPECT_EQ(expand_pattern_slots(five, 1, slots),
              (Expanded{{0, 0}, {1920, 16}, {2880, 24}, {3840, 32}}));
    // A 6/8 bar keeps the slots below 16.
    const CatalogBar compound{std::nullopt, 2880, 2880, 1440, 1, 1440, false, true};
    // With a 1440-tick beat a slot is 180 ticks, so slot 16 would fall at 16 × 180 = 2880, exactly
    // the bar's length, and belongs to the next bar.
    EXPECT_EQ(expand_pattern_slots(compound, 1, slots), (Expanded{{2880, 0}}));
    // The second bar of a two-bar pattern takes the bytes 32..=63.
    const CatalogBar second{std::nullopt, 3840, 3840, 960, 1, 960, false, true};
    // Slot 40 is read relative to the second half of the pattern: 40 − 32 = 8, which is 8 × 120 =
    // 960 ticks into the bar.
    EXPECT_EQ(expand_pattern_slots(second, 2, slots), (Expanded{{3840 + 960, 8}}));
    // An explicit bar continues the slot stream from its offset.
    const CatalogBar explicit_bar{8, 1000, 960, 960, 0, 960, false, true};
    // The bar holds 960 / 120 = 8 slots starting at offset 8, so it covers slots 8 to 15. Slot 12
    // sounds at 1000 + (12 − 8) × 120 = 1480; slot 0 lies before the bar and 16 after it.
    const std::uint8_t stream[] = {0, 8, 12, 16};
    EXPECT_EQ(expand_pattern_slots(explicit_bar, 1, stream), (Expanded{{1000, 8}, {1480, 12}}));
    // A pattern of no bars, or a bar without a beat, lays nothing, on either kind of bar.
    const CatalogBar beatless{std::nullopt, 0, 3840, 0, 0, 960, false, true};
    EXPECT_TRUE(expand_pattern_slots(five, 0, slots).empty());
    EXPECT_TRUE(expand_pattern_slots(explicit_bar, 0, stream).empty());
    EXPECT_TRUE(expand_pattern_slots(beatless, 1, slots).empty());
}

TEST(CatalogBass, NearestPitchAndRefusals) {
    struct Case {
        int reference;
        std::uint8_t pitch_class;
        std::uint8_t expected;
    };
    // From 42 the Cs at 36 and 48 are both 6 away, and the lower wins. From 0 the nearest E would
    // be 4, but the bass range does not reach that low, so the result is its lowest E, 28.
    for (const Case c : {Case{36, 0, 36}, Case{42, 0, 36}, Case{60, 7, 55}, Case{0, 4, 28}})
        EXPECT_EQ(nearest_bass_pitch_of_class(c.reference, c.pitch_class), c.expected);
    // Pitch classes run from 0 to 11, so 12 matches no note and must come back as an error instead
    // of some arbitrary pitch.
    const auto refused = nearest_bass_pitch_of_class(36, 12);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message(),
              "invalid generation options: two octaves contain every class");

    const auto song = testing::default_song();
    const auto grid = catalog_bar_grid(song);
    ASSERT_TRUE(grid.has_value());
    // An engine with no recipe must be turned away by all three entry points with the same
    // message, even though the song, options and grid are valid.
    const StyleEngine family;
    const auto options = default_generation_options();
    const std::string branch = "invalid generation options: catalog branch";
    const auto bass = compose_catalog_bass(song, family, options, *grid);
    const auto positions = place_catalog_bass_positions(song, family, options, *grid);
    const auto drums = build_catalog_drum_score(song, family, options, *grid);
    ASSERT_FALSE(bass.has_value());
    ASSERT_FALSE(positions.has_value());
    ASSERT_FALSE(drums.has_value());
    EXPECT_EQ(bass.error().message(), branch);
    EXPECT_EQ(positions.error().message(), branch);
    EXPECT_EQ(drums.error().message(), branch);
}

// Returns the positions before a limit, dropping the pickup flag. The limit is exclusive, so
// passing a bar length leaves out the next bar's downbeat, and the callers' expected lists rely on
// the map's ascending tick order.
std::vector<base::Tick> position_ticks(const BassPositions& positions, base::Tick below) {
    std::vector<base::Tick> ticks;
    for (const auto& [tick, pickup] : positions)
        if (tick < below)
            ticks.push_back(tick);
    return ticks;
}

// Compares the first bar's ticks exactly but counts pickups over the whole song, because a pickup
// may fall in a later bar. With a chord change on every bar, the expected ticks also show which
// styles leave a change unplayed.
TEST(CatalogBass, PositionsByDensity) {
    const auto song = song_in(4, 4, {"C", "F", "G", "C"});
    const auto grid = catalog_bar_grid(song);
    ASSERT_TRUE(grid.has_value());
    struct Case {
        const char* name;
        BuiltinStyle kind;
        std::uint8_t density;
        std::vector<base::Tick> first_bar;
        std::optional<std::size_t> pickups; // none: the pickup may fall on a pattern position
    };
    // Reggae and house have no note at tick 0 although the first chord starts there, so a chord
    // change does not force a note in every style. Jazz at density 2 adds the half beat after beat
    // four, 2880 + 480 = 3360, and counts four pickups across the four bars.
    const Case cases[] = {
        {"pop at density 0", BuiltinStyle::ModernPop, 0, {0, 1920}, 1},
        {"reggae at density 0", static_cast<BuiltinStyle>(43), 0, {480, 1920, 2400}, std::nullopt},
        {"house at density 0", static_cast<BuiltinStyle>(32), 0, {480, 2400}, std::nullopt},
        {"jazz walks without pickups", static_cast<BuiltinStyle>(21), 1, {0, 960, 1920, 2880}, 0},
        {"jazz at density 2", static_cast<BuiltinStyle>(21), 2, {0, 960, 1920, 2880, 3360}, 4},
    };
    for (const Case& c : cases) {
        auto options = default_generation_options();
        options.bass_density = c.density;
        auto positions = place_catalog_bass_positions(song, catalog_engine(c.kind), options, *grid);
        ASSERT_TRUE(positions.has_value()) << c.name;
        EXPECT_EQ(position_ticks(*positions, 3840), c.first_bar) << c.name;
        const auto pickups = std::count_if(positions->begin(), positions->end(),
                                           [](const auto& p) { return p.second; });
        if (c.pickups) {
            EXPECT_EQ(static_cast<std::size_t>(pickups), *c.pickups) << c.name;
        }
    }
}

// Sparse salsa keeps only the tumbao's fourth beat of each bar; a bar of at most three beats
// has none, so it keeps the anticipation half a beat after the second beat instead.
TEST(CatalogBass, SparseSalsaKeepsTheSecondBeatAnticipationOnlyInShortBars) {
    struct Case {
        std::uint8_t numerator;
        std::vector<base::Tick> first_two_bars;
    };
    // In 4/4 the fourth beat is at 2880, and one bar later at 3840 + 2880 = 6720. In 3/4 the
    // anticipation is at 960 + 480 = 1440, then at 2880 + 1440 = 4320.
    const Case cases[] = {
        {4, {2880, 6720}},
        {3, {1440, 4320}},
        {2, {2880}}, // two 2/4 bars make one four-beat catalogue bar
    };
    for (const Case& c : cases) {
        const auto song = song_in(c.numerator, 4, {"C", "F", "G", "C"});
        const auto grid = catalog_bar_grid(song);
        ASSERT_TRUE(grid.has_value());
        auto options = default_generation_options();
        options.bass_density = 0;
        const auto salsa = catalog_engine(static_cast<BuiltinStyle>(47));
        auto positions = place_catalog_bass_positions(song, salsa, options, *grid);
        ASSERT_TRUE(positions.has_value()) << int(c.numerator);
        // The limit is two written bars, not two grid bars; for 2/4 that is 3840 ticks, a single
        // grid bar, hence the one expected tick.
        EXPECT_EQ(position_ticks(*positions, 2 * 960ull * c.numerator), c.first_two_bars)
            << int(c.numerator) << "/4";
    }
}

// An anchoring style plays every chord change. In bars shorter than a quarter only changes on
// the catalogue beat count, except the song's first chord, which always sounds where it starts.
TEST(CatalogBass, ChordChangesAnchorTheBassOnTheGridAndTheFirstChordAlways) {
    // Density 0 keeps pop's own pattern thin, so the tested ticks are there because of the chord
    // and not the pattern. Expectations are used instead of assertions because a fatal gtest
    // assertion returns void and cannot stand in a lambda that returns a bool.
    const auto anchored = [](const sequencer::Song& song, base::Tick tick) {
        const auto grid = catalog_bar_grid(song);
        EXPECT_TRUE(grid.has_value());
        auto options = default_generation_options();
        options.bass_density = 0;
        const auto positions = place_catalog_bass_positions(
            song, catalog_engine(BuiltinStyle::ModernPop), options, *grid);
        EXPECT_TRUE(positions.has_value());
        return positions->contains(tick);
    };
    // The second chord starts 100 ticks late and is shortened by as much, so it still ends where
    // the third begins. Tick 3940 is not a multiple of 120, so no pattern slot can put a note
    // there by chance.
    auto long_bars = song_in(4, 4, {"C", "F", "G", "C"});
    long_bars.chords[1].start_tick = 3840 + 100;
    long_bars.chords[1].length_ticks = 3840 - 100;
    ASSERT_TRUE(sequencer::validate_song(long_bars).has_value());
    EXPECT_TRUE(anchored(long_bars, 3940)) << "a change anywhere in a long bar";

    // Both moved chords sit 100 ticks into their 240-tick bars and end at the bar line: 100 + 140
    // = 240 and 340 + 140 = 480. They are equally far off the grid, so the different outcomes come
    // from one being the first chord.
    auto short_bars = song_in(1, 16, {"C", "F", "G", "C", "F", "G", "C", "F"}); // 240-tick bars
    short_bars.chords[0].start_tick = 100;
    short_bars.chords[0].length_ticks = 140;
    short_bars.chords[1].start_tick = 340;
    short_bars.chords[1].length_ticks = 140;
    ASSERT_TRUE(sequencer::validate_song(short_bars).has_value());
    EXPECT_TRUE(anchored(short_bars, 100)) << "the first chord off the grid";
    EXPECT_FALSE(anchored(short_bars, 340)) << "a later change off the grid";
    EXPECT_TRUE(anchored(short_bars, 480)) << "a later change on the grid";
}

TEST(CatalogBass, PositionBudget) {
    // Trance is never phrased: twelve positions every four beats, so long 16/4 bars pass the
    // budget of bass positions within the bar limit.
    auto song = long_song(16, 4, 2048);
    sequencer::ChordEvent chord;
    chord.id = "chord-1";
    chord.length_ticks = song.length_ticks;
    ASSERT_TRUE(sequencer::set_chord_symbol(chord, "Am").has_value());
    song.chords = {chord};
    const auto grid = catalog_bar_grid(song);
    ASSERT_TRUE(grid.has_value());
    auto options = default_generation_options();
    options.bass_density = 1;
    const auto trance = catalog_engine(static_cast<BuiltinStyle>(34));
    auto positions = place_catalog_bass_positions(song, trance, options, *grid);
    ASSERT_FALSE(positions.has_value());
    EXPECT_EQ(positions.error().message(),
              "invalid generation options: catalog composition supports at most 65536 bass notes");
    // Composing the notes must pass on the refusal from placing the positions unchanged, so the
    // whole error is compared and not just its presence.
    const auto bass = compose_catalog_bass(song, trance, options, *grid);
    ASSERT_FALSE(bass.has_value());
    EXPECT_EQ(bass.error(), positions.error());

    // Half the bars give 1024 × 48 = 49152 positions, which leaves room for pickups under the
    // budget. The chord is cut along with the song, and the grid has to be built again because the
    // old one still describes 2048 bars.
    song.length_ticks = 1024 * 15360; // 1024 bars: 48 positions each, and the pickups
    song.chords[0].length_ticks = song.length_ticks;
    const auto half = catalog_bar_grid(song);
    ASSERT_TRUE(half.has_value());
    positions = place_catalog_bass_positions(song, trance, options, *half);
    ASSERT_TRUE(positions.has_value());
    EXPECT_GE(positions->size(), 1024u * 48u);
}

// Over C/E the opening note has to be E, pitch class 4, yet it is still labelled as a root. The
// remaining checks hold for the whole line: a note ends no later than the next one starts, the
// last ends within the song, and the articulation comes from the recipe.
TEST(CatalogBass, SlashBassAndTones) {
    const auto song = song_in(4, 4, {"C/E", "G"});
    const auto grid = catalog_bar_grid(song);
    ASSERT_TRUE(grid.has_value());
    auto options = default_generation_options();
    options.bass_density = 1;
    auto notes =
        compose_catalog_bass(song, catalog_engine(BuiltinStyle::ModernPop), options, *grid);
    ASSERT_TRUE(notes.has_value());
    ASSERT_FALSE(notes->empty());
    EXPECT_EQ(notes->front().tick, 0u);
    EXPECT_EQ(*notes->front().pitch % 12, 4) << "the slash bass at the chord start";
    EXPECT_EQ(notes->front().step_kind, BassStepKind::Root);
    EXPECT_TRUE(notes->front().accent);
    for (std::size_t i = 0; i + 1 < notes->size(); ++i)
        EXPECT_LE((*notes)[i].tick + (*notes)[i].duration, (*notes)[i + 1].tick);
    EXPECT_LE(notes->back().tick + notes->back().duration, song.length_ticks);
    for (const BassNote& n : *notes)
        EXPECT_EQ(n.articulation, catalog_recipe(BuiltinStyle::ModernPop).bass_articulation);
}

// The input is out of order, has two notes on tick 1000 and carries dummy durations of 1.
// Finishing sorts by tick, keeps the note that came first in the input and works out the lengths
// afresh from the gaps.
TEST(CatalogBass, FinishKeepsTheFirstNoteOfATickAndGatesTheRest) {
    const auto song = song_in(4, 4, {"C"});
    std::vector<BassNote> notes = {testing::bass_note(1000, 40, "chord-1", 1),
                                   testing::bass_note(0, 36, "chord-1", 1),
                                   testing::bass_note(1000, 43, "chord-1", 1)};
    auto options = default_generation_options();
    options.intensity = 1.0f;
    finish_catalog_bass_notes(song, catalog_recipe(BuiltinStyle::ModernPop), 0.14f, options, notes);
    ASSERT_EQ(testing::ticks_of(notes), (std::vector<base::Tick>{0, 1000}));
    EXPECT_EQ(notes[1].pitch, 40) << "the earlier position's note";
    EXPECT_EQ(notes[0].duration, 800u) << "80 % of the gap to the next note";
    // The last note has no successor, so its gap runs to the chord end: 0.8 × (3840 − 1000) =
    // 2272.
    EXPECT_EQ(notes[1].duration, 2272u) << "80 % of the gap to the chord end";
    options.intensity = 0.0f;
    finish_catalog_bass_notes(song, catalog_recipe(BuiltinStyle::ModernPop), 0.14f, options, notes);
    // At intensity 0 the full release depth applies: 800 × (1 − 0.14) = 688. At intensity 1 it had
    // no effect.
    EXPECT_EQ(notes[0].duration, 688u) << "shortened by the release depth";
}

// Looks at pairs of neighbouring notes whose second note opens a bar. The first of the pair must
// be marked as an approach and lie one or two semitones from its target, above or below.
TEST(CatalogBass, WalkingLinesApproachChordChanges) {
    const auto song = testing::default_song();
    const auto grid = catalog_bar_grid(song);
    ASSERT_TRUE(grid.has_value());
    auto notes = compose_catalog_bass(song, catalog_engine(static_cast<BuiltinStyle>(21)),
                                      default_generation_options(), *grid);
    ASSERT_TRUE(notes.has_value());
    std::size_t approaches = 0;
    for (std::size_t i = 0; i + 1 < notes->size(); ++i) {
        const BassNote& next = (*notes)[i + 1];
        if (next.tick % 3840 != 0)
            continue;
        const BassNote& before = (*notes)[i];
        EXPECT_EQ(before.step_kind, BassStepKind::Approach) << before.tick;
        const int step = std::abs(int(*before.pitch) - int(*next.pitch));
        EXPECT_TRUE(step == 1 || step == 2) << before.tick;
        ++approaches;
    }
    // Without this count the loop would also pass if no note ever fell on a bar start.
    EXPECT_EQ(approaches, 3u) << "one into each chord change";
}

// The slots depend on the seed and the phrase, so 64 phrases are sampled and checked for range
// instead of exact values. The first bass slot stays in the first half of a 32-slot bar and the
// second in the second half, both on half beats. The swapped calls must return the same two slots
// in the other order.
TEST(CatalogBass, PickupSlotsMoveWithThePhrase) {
    for (std::uint64_t phrase = 0; phrase < 64; ++phrase) {
        const auto [first, second] = catalog_pickup_slots(0, 42, phrase, 0, 1);
        EXPECT_TRUE(first == 4 || first == 8 || first == 12);
        EXPECT_TRUE(second == 20 || second == 24 || second == 28);
        const auto [s0, f0] = catalog_pickup_slots(0, 42, phrase, 0, 0);
        EXPECT_EQ(s0, second) << "swapped at density 0";
        EXPECT_EQ(f0, first);
        const auto [cool_first, cool_second] = catalog_pickup_slots(23, 42, phrase, 0, 1);
        EXPECT_EQ(cool_first, second) << "cool jazz swaps below density 2";
        EXPECT_EQ(cool_second, first);
        const auto [drum_first, drum_second] = catalog_drum_pickup_slots(42, phrase, 1);
        EXPECT_LE(drum_first, 15u);
        EXPECT_LE(drum_second, 31u);
    }
}

TEST(CatalogDrums, FunkPickupMovesOffTheSnare) {
    // Find a seed whose pickup of the third bar lands on the snare's slot 8 (7 + 2, made even).
    std::uint64_t seed = 0;
    // Searches upward from 0 instead of fixing a seed, so the test still sets up the collision if
    // the hashing behind the slots changes. It relies on some seed giving 9.
    while (catalog_drum_pickup_slots(seed, 0, 1).first != 9)
        ++seed;
    const auto song = song_in(4, 4, {"C", "C", "C", "C"});
    const auto grid = catalog_bar_grid(song);
    ASSERT_TRUE(grid.has_value());
    auto options = default_generation_options();
    options.variation_seed = seed;
    options.drum_density = 2;
    auto hits = build_catalog_drum_score(song, catalog_engine(static_cast<BuiltinStyle>(19)),
                                         options, *grid);
    ASSERT_TRUE(hits.has_value());
    // Returns the end iterator when there is no such hit, which lets the checks below assert
    // absence as well as presence.
    auto at = [&](base::Tick tick, KitPiece piece) {
        return std::find_if(hits->begin(), hits->end(), [&](const DrumHit& h) {
            return h.tick == tick && h.kit_piece == piece;
        });
    };
    // The third bar starts at 2 × 3840, and slot 8 is 8 × 120 = 960 ticks into it, the second
    // beat. The pickup moves two slots on, 240 ticks, and takes the place of the closed hat there,
    // while the hat at 480 stays.
    const base::Tick snare = 2 * 3840 + 960;
    ASSERT_NE(at(snare, KitPiece::Snare), hits->end());
    EXPECT_TRUE(at(snare, KitPiece::Snare)->accent) << "the lane's snare stays";
    const auto pickup = at(snare + 240, KitPiece::Snare);
    ASSERT_NE(pickup, hits->end()) << "a sixteenth later";
    EXPECT_FALSE(pickup->accent);
    EXPECT_EQ(pickup->variant, 0);
    EXPECT_EQ(pickup->velocity, 69) << "softened to three quarters";
    EXPECT_EQ(at(snare + 240, KitPiece::ClosedHat), hits->end()) << "the hat there gives way";
    EXPECT_NE(at(snare + 480, KitPiece::ClosedHat), hits->end());
}

TEST(CatalogDrums, DensityTouchAndLengths) {
    const auto song = song_in(4, 4, {"C", "C", "C", "C"});
    const auto grid = catalog_bar_grid(song);
    ASSERT_TRUE(grid.has_value());
    auto options = default_generation_options();
    options.drum_density = 0;
    auto pop =
        build_catalog_drum_score(song, catalog_engine(BuiltinStyle::ModernPop), options, *grid);
    ASSERT_TRUE(pop.has_value());
    std::size_t ghosts = 0;
    for (const DrumHit& h : *pop) {
        if (h.kit_piece == KitPiece::ClosedHat) {
            EXPECT_EQ(h.tick % 960, 0u) << "off-beat hats vanish at density 0";
        }
        if (h.variant == stroke::ghost) {
            ++ghosts;
            EXPECT_EQ(h.kit_piece, KitPiece::Snare);
            EXPECT_GE(h.tick, 3 * 3840u) << "only the fourth (and last) bar has a pickup";
        }
        // Half a beat for the ride and one slot for the other pieces. These are upper bounds,
        // since the release or the next hit may shorten a stroke.
        const base::Tick gate = h.kit_piece == KitPiece::Ride ? 480 : 120;
        EXPECT_LE(h.length, gate);
    }
    EXPECT_EQ(ghosts, 1u);

    auto jazz = build_catalog_drum_score(song, catalog_engine(static_cast<BuiltinStyle>(21)),
                                         options, *grid);
    ASSERT_TRUE(jazz.has_value());
    std::size_t rides = 0;
    for (const DrumHit& h : *jazz)
        if (h.kit_piece == KitPiece::Ride) {
            ++rides;
            EXPECT_EQ(h.length, 466u) << "half a beat times the release";
        }
    EXPECT_EQ(rides, 4u * 6u) << "jazz keeps its whole ride pattern at density 0";

    // Setting the hand to 1 turns on the light touch, which adds ghost snares. Bars count from 0,
    // so the first is even and the second odd: 3 × 240 = 720 in the first, 960 + 720 = 1680 in the
    // second.
    options.drum_density = 1;
    options.drum_hand = 1;
    auto touched =
        build_catalog_drum_score(song, catalog_engine(BuiltinStyle::ModernPop), options, *grid);
    ASSERT_TRUE(touched.has_value());
    auto has_ghost = [&](base::Tick tick) {
        return std::any_of(touched->begin(), touched->end(), [&](const DrumHit& h) {
            return h.tick == tick && h.kit_piece == KitPiece::Snare && h.variant == stroke::ghost;
        });
    };
    EXPECT_TRUE(has_ghost(720)) << "the last sixteenth of beat 1 in an even bar";
    EXPECT_TRUE(has_ghost(3840 + 1680)) << "the last sixteenth of beat 2 in an odd bar";
}

TEST(CatalogDrums, GhostSnareExtrasPlayFromDensityOne) {
    // The styles whose pattern adds ghost snare strokes; density 0 leaves those strokes out.
    struct Case {
        const char* name;
        BuiltinStyle kind;
        std::vector<base::Tick> slots; // eighths of a beat in a 4/4 bar
    };
    // Slots convert at 120 ticks, so funk's 12 and 28 are ticks 1440 and 3360.
    const Case cases[] = {
        {"funk", static_cast<BuiltinStyle>(19), {12, 28}},
        {"motown", static_cast<BuiltinStyle>(20), {30}},
        {"drum-and-bass", static_cast<BuiltinStyle>(35), {6, 18, 26}},
        {"country", static_cast<BuiltinStyle>(39), {4, 12, 20, 28}},
    };
    const auto song = song_in(4, 4, {"C", "C", "C", "C"});
    const auto grid = catalog_bar_grid(song);
    ASSERT_TRUE(grid.has_value());
    for (const Case& c : cases) {
        for (std::uint8_t density = 0; density <= 2; ++density) {
            auto options = default_generation_options();
            options.drum_density = density;
            auto hits = build_catalog_drum_score(song, catalog_engine(c.kind), options, *grid);
            ASSERT_TRUE(hits.has_value()) << c.name;
            // The first bar: no pickup lands there at any density.
            for (const base::Tick slot : c.slots) {
                const base::Tick tick = slot * 120;
                const bool ghost = std::any_of(hits->begin(), hits->end(), [&](const DrumHit& h) {
                    return h.tick == tick && h.kit_piece == KitPiece::Snare &&
                           h.variant == stroke::ghost;
                });
                // Checked in both directions: the strokes must be missing at density 0 and present
                // at 1 and 2. A pickup in this bar could also be a ghost snare and would blur the
                // density 0 result.
                EXPECT_EQ(ghost, density > 0)
                    << c.name << " density " << int(density) << " slot " << slot;
            }
        }
    }
}

TEST(CatalogBass, NoNoteAtOrAfterTheEndOfAnOddLengthTwoFourSong) {
    // A 2/4 bar is half a pattern bar, so the last pattern bar of an odd bar count reaches a
    // bar past the song's end.
    const auto song = song_in(2, 4, {"C", "F", "G"});
    // Three 2/4 bars last 5760 ticks, but two grid bars span 7680, so the last 1920 ticks of the
    // grid lie outside the song.
    const auto grid = catalog_bar_grid(song);
    ASSERT_TRUE(grid.has_value());
    for (const BuiltinStyle kind :
         {BuiltinStyle::ModernPop, static_cast<BuiltinStyle>(5), static_cast<BuiltinStyle>(19)}) {
        for (std::uint8_t density = 0; density <= 2; ++density) {
            auto options = default_generation_options();
            options.bass_density = density;
            auto positions =
                place_catalog_bass_positions(song, catalog_engine(kind), options, *grid);
            ASSERT_TRUE(positions.has_value());
            ASSERT_FALSE(positions->empty());
            // Positions are ordered by tick, so checking the last one covers them all; the check
            // for emptiness has to come first because an empty map has no last element.
            EXPECT_LT(positions->rbegin()->first, song.length_ticks)
                << style_id_text(kind) << " density " << int(density);
            auto notes = compose_catalog_bass(song, catalog_engine(kind), options, *grid);
            ASSERT_TRUE(notes.has_value());
            // Ending exactly at the song's end is allowed, whereas starting there is not, hence
            // the strict comparison above and the looser one here.
            for (const BassNote& n : *notes)
                EXPECT_LE(n.tick + n.duration, song.length_ticks) << style_id_text(kind);
        }
    }
}

} // namespace
} // namespace arranger
