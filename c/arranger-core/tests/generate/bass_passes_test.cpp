#include <gtest/gtest.h>

#include <algorithm>

#include "arranger/generate/bass_embellish.hpp"
#include "arranger/generate/bass_vary.hpp"
#include "generate_fixtures.hpp"

namespace arranger {
namespace {

using testing::bass_note;
using testing::song_in;
using testing::ticks_of;

/// One root note per bar on the bar start, A then D.
std::vector<BassNote> roots_per_bar(base::Tick bar) {
    return {bass_note(0, 45, "chord-1", bar), bass_note(bar, 38, "chord-2", bar)};
}

StyleEngine engine_with(std::uint8_t bass_pattern) {
    StyleEngine e;
    e.bass_pattern = bass_pattern;
    return e;
}

TEST(BassEmbellish, PositionsByPatternAndMeter) {
    struct Case {
        const char* name;
        std::uint8_t numerator;
        std::uint8_t pattern;
        std::vector<base::Tick> first_bar;
    };
    const Case cases[] = {
        {"default", 4, 0, {0, 1680, 3600}},
        {"funk_octave_ghost", 4, 2, {0, 1800, 3720}},
        {"walking_jazz", 4, 3, {0, 480, 2400}},
        {"jazz_walking", 4, 7, {0, 480, 2400}},
        {"country_two_beat", 4, 6, {0, 1440, 3360}},
        {"second position past a 3/4 bar", 3, 0, {0, 1680}},
    };
    for (const Case& c : cases) {
        const auto song = song_in(c.numerator, 4, {"Am7", "D7"});
        const base::Tick bar = song.length_ticks / 2;
        auto notes = roots_per_bar(bar);
        embellish_bass(song, engine_with(c.pattern), default_generation_options(), notes);
        std::vector<base::Tick> first_bar;
        for (const BassNote& n : notes)
            if (n.tick < bar)
                first_bar.push_back(n.tick);
        EXPECT_EQ(first_bar, c.first_bar) << c.name;
    }
}

TEST(BassEmbellish, NoteShapeLengthsAndApproach) {
    const auto song = song_in(4, 4, {"Am7", "D7"});
    struct Case {
        float intensity;
        base::Tick first_duration;
    };
    // The room is 2160 ticks; four fifths are 1728, cut by 1 − 0.14 × (1 − I).
    for (const Case c : {Case{1.0f, 1728}, Case{0.0f, 1486}, Case{0.82f, 1684}}) {
        auto options = default_generation_options();
        options.intensity = c.intensity;
        auto notes = roots_per_bar(3840);
        embellish_bass(song, engine_with(0), options, notes);
        ASSERT_EQ(ticks_of(notes), (std::vector<base::Tick>{0, 1680, 3600, 3840, 5520, 7440}));
        EXPECT_EQ(notes[0].duration, 1680u) << "the source is cut at the new note";
        EXPECT_EQ(notes[1].duration, c.first_duration);
        EXPECT_EQ(notes[1].pitch, 45);
        EXPECT_EQ(notes[1].velocity, 84);
        EXPECT_FALSE(notes[1].accent);
        EXPECT_EQ(notes[1].chord_id, "chord-1");
    }
    auto notes = roots_per_bar(3840);
    embellish_bass(song, engine_with(0), default_generation_options(), notes);
    // The second note leads into the next bar's root D (38) from the nearer side.
    EXPECT_EQ(notes[2].pitch, 39);
    EXPECT_EQ(notes[2].step_kind, BassStepKind::Approach);
    EXPECT_EQ(notes[2].duration, 187u); // round(0.9748 × 192)
    // The last bar has no next root: its second note keeps the source pitch.
    EXPECT_EQ(notes.back().tick, 7440u);
    EXPECT_EQ(notes.back().pitch, 38);
    EXPECT_EQ(notes.back().step_kind, BassStepKind::Root);

    // Only a root pulls the note into an approach: before a bar that opens on its fifth, or on
    // a rest, the second note keeps the source pitch too.
    for (const bool rest : {false, true}) {
        auto into_fifth = roots_per_bar(3840);
        into_fifth[1].step_kind = BassStepKind::Fifth;
        if (rest) {
            into_fifth[1].step_kind = BassStepKind::Root;
            into_fifth[1].pitch.reset();
        }
        embellish_bass(song, engine_with(0), default_generation_options(), into_fifth);
        const auto second = std::find_if(into_fifth.begin(), into_fifth.end(),
                                         [](const BassNote& n) { return n.tick == 3600; });
        ASSERT_NE(second, into_fifth.end()) << rest;
        EXPECT_EQ(second->pitch, 45) << rest;
        EXPECT_EQ(second->step_kind, BassStepKind::Root) << rest;
    }
}

TEST(BassEmbellish, CollisionsShortBarsAndTheMetalFifth) {
    const auto song = song_in(4, 4, {"Am7"});
    {
        auto notes =
            std::vector<BassNote>{bass_note(0, 45, "chord-1"), bass_note(1681, 45, "chord-1", 100)};
        embellish_bass(song, engine_with(0), default_generation_options(), notes);
        EXPECT_EQ(ticks_of(notes), (std::vector<base::Tick>{0, 1681, 3600}));
    }
    {
        auto notes =
            std::vector<BassNote>{bass_note(0, 45, "chord-1"), bass_note(1679, 45, "chord-1", 100)};
        embellish_bass(song, engine_with(4), default_generation_options(), notes);
        // The metal pedal replaces the note it meets, with the fifth of Am7 (E) under A.
        ASSERT_EQ(ticks_of(notes), (std::vector<base::Tick>{0, 1680, 3600}));
        EXPECT_EQ(notes[1].pitch, 40);
        EXPECT_EQ(notes[1].step_kind, BassStepKind::Fifth);
    }
    {
        auto short_song = song_in(4, 4, {"Am7", "D7"});
        short_song.length_ticks = 3840 + 900; // a last bar shorter than a quarter
        short_song.chords[1].length_ticks = 900;
        short_song.sections[0].end_tick = short_song.length_ticks;
        auto notes = roots_per_bar(3840);
        embellish_bass(short_song, engine_with(0), default_generation_options(), notes);
        EXPECT_EQ(ticks_of(notes), (std::vector<base::Tick>{0, 1680, 3600, 3840}));
        // The walking pattern's first note would fit an eighth into that bar: it is left out
        // all the same.
        notes = roots_per_bar(3840);
        embellish_bass(short_song, engine_with(3), default_generation_options(), notes);
        EXPECT_EQ(ticks_of(notes), (std::vector<base::Tick>{0, 480, 2400, 3840}));
    }
}

// The funk ghost copies the latest note of its chord but sounds that chord's own root: not an
// earlier chord's root, and not the chord's first note when that is not its root.
TEST(BassEmbellish, FunkGhostTakesTheRootOfItsOwnChord) {
    const auto song = song_in(4, 4, {"Am7", "D7"});
    const base::Tick bar = 3840;
    BassNote fifth_first = bass_note(bar, 45, "chord-2", 960); // A over D, before D's root
    fifth_first.step_kind = BassStepKind::Fifth;
    BassNote fifth_last = bass_note(bar + 1200, 45, "chord-2", 480);
    fifth_last.step_kind = BassStepKind::Fifth;
    fifth_last.articulation = BassArticulation::Legato;
    std::vector<BassNote> notes = {bass_note(0, 45, "chord-1", 960), fifth_first,
                                   bass_note(bar + 960, 38, "chord-2", 240), fifth_last};
    embellish_bass(song, engine_with(2), default_generation_options(), notes);
    const auto ghost = std::find_if(notes.begin(), notes.end(),
                                    [&](const BassNote& n) { return n.tick == bar + 1800; });
    ASSERT_NE(ghost, notes.end());
    EXPECT_EQ(ghost->pitch, 38);
    EXPECT_EQ(ghost->step_kind, BassStepKind::Root);
    EXPECT_EQ(ghost->articulation, BassArticulation::Finger);
    EXPECT_EQ(ghost->chord_id, "chord-2");
}

TEST(BassEmbellish, NearestPitchInWindow) {
    struct Case {
        std::uint8_t pitch;
        std::uint8_t pitch_class;
        std::optional<std::uint8_t> expected;
    };
    const Case cases[] = {
        {60, 6, 54},           // 54 and 66 are both 6 away: the lower wins
        {2, 11, std::nullopt}, // 0..=9 holds no B
        {45, 4, 40},           {127, 0, 120}, {45, 12, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(nearest_pitch_in_window(c.pitch, c.pitch_class), c.expected)
            << int(c.pitch) << "/" << int(c.pitch_class);
}

TEST(BassVary, SeedsChooseTheVariation) {
    const auto song = song_in(4, 4, {"Am7"});
    struct Case {
        std::uint64_t above_default;
        std::vector<base::Tick> ticks;
        std::optional<std::uint8_t> new_pitch;
        BassStepKind step_kind;
    };
    const Case cases[] = {
        {0, {0}, std::nullopt, BassStepKind::Root},
        {1, {0, 1440}, 40, BassStepKind::Fifth}, // the third class of Am7 (E)
        {2, {0, 2400}, 48, BassStepKind::Third}, // the second class (C)
        {3, {0}, std::nullopt, BassStepKind::Root},
    };
    for (const Case& c : cases) {
        auto options = default_generation_options();
        options.variation_seed = default_variation_seed + c.above_default;
        auto notes = std::vector<BassNote>{bass_note(0, 45, "chord-1")};
        vary_bass(song, StyleEngine{}, options, notes);
        ASSERT_EQ(ticks_of(notes), c.ticks) << c.above_default;
        if (c.new_pitch) {
            EXPECT_EQ(notes[1].pitch, c.new_pitch);
            EXPECT_EQ(notes[1].step_kind, c.step_kind);
            EXPECT_EQ(notes[1].velocity, 84);
            EXPECT_EQ(notes[1].duration, 3 * (3840 - notes[1].tick) / 4);
            EXPECT_EQ(notes[0].duration, notes[1].tick);
        }
    }
}

TEST(BassVary, ReplacesOnlyOffBeatNotesAndSkipsWhatItCannotRead) {
    auto options = default_generation_options();
    options.variation_seed = default_variation_seed + 1;
    const auto song = song_in(4, 4, {"Am7"});
    {
        auto notes = std::vector<BassNote>{bass_note(0, 45, "chord-1", 1450),
                                           bass_note(1450, 45, "chord-1", 300, 70)};
        vary_bass(song, StyleEngine{}, options, notes);
        ASSERT_EQ(ticks_of(notes), (std::vector<base::Tick>{0, 1450}));
        EXPECT_EQ(notes[1].pitch, 40);
        EXPECT_EQ(notes[1].duration, 300u);
        EXPECT_EQ(notes[1].velocity, 70);
    }
    {
        auto ghost = bass_note(1450, 45, "chord-1", 300, 70);
        ghost.step_kind = BassStepKind::GhostNote;
        auto notes = std::vector<BassNote>{bass_note(0, 45, "chord-1", 1450), ghost};
        vary_bass(song, StyleEngine{}, options, notes);
        // A ghost note is never replaced: the variation note is added before it.
        ASSERT_EQ(ticks_of(notes), (std::vector<base::Tick>{0, 1440, 1450}));
        EXPECT_EQ(notes[1].pitch, 40);
        EXPECT_EQ(notes[1].duration, 7u); // three quarters of the 10 ticks to the ghost
        EXPECT_EQ(notes[2].step_kind, BassStepKind::GhostNote);
    }
    {
        auto label_only = song;
        label_only.chords[0].label = "N.C.";
        auto notes = std::vector<BassNote>{bass_note(0, 45, "chord-1")};
        vary_bass(label_only, StyleEngine{}, options, notes);
        EXPECT_EQ(notes.size(), 1u);
    }
    {
        auto sparse = options;
        sparse.bass_density = 0;
        auto notes = std::vector<BassNote>{bass_note(0, 45, "chord-1")};
        vary_bass(song, StyleEngine{}, sparse, notes);
        EXPECT_EQ(notes.size(), 1u);
    }
    {
        // Near the bottom of the MIDI range the window 0..=7 holds no B, the fifth of E: the
        // bar is left alone.
        auto notes = std::vector<BassNote>{bass_note(0, 0, "chord-1")};
        vary_bass(song_in(4, 4, {"E"}), StyleEngine{}, options, notes);
        EXPECT_EQ(notes.size(), 1u);
    }
}

} // namespace
} // namespace arranger
