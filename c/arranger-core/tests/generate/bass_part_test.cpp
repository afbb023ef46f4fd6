/*
 * Checks the steps that turn chords and style settings into a bass part, first one at a time on
 * hand-made notes and then together through compose_bass_part. The small tests cover gate
 * trimming, placement, the catalogue grid, approach notes, line options and the change from
 * seconds to ticks, mostly with exact results. The later ones look at whole parts: extra notes by
 * seed and density, order, range, repeatability and refusals. Drums join in where they follow the
 * same rule as the bass. A quarter is 960 ticks throughout, so a 4/4 bar has 3840, and at 120 BPM
 * a millisecond is 1.92 ticks.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "arranger/generate/bass_part.hpp"
#include "arranger/generate/catalog_composition/bass_meter.hpp"
#include "arranger/generate/drum_part.hpp"
#include "arranger/generate/placement.hpp"
#include "arranger/style/assembly.hpp"
#include "generate_fixtures.hpp"

namespace arranger {
namespace {

using testing::bass_note;
using testing::default_song;
using testing::song_in;

TEST(PolicyBassPart, LegatoGateReachesTheNextAttack) {
    // Two chords of one bar at 120 BPM; the first note ends 100 ticks before the next attack.
    auto song = song_in(4, 4, {"Am7", "D7"});
    song.tempo_bpm = 120.0f;
    struct Case {
        const char* name;
        BassArticulation articulation;
        float intensity;
        base::Tick duration;
        base::Tick next_tick;
        BassStepKind next_kind;
        base::Tick expected;
    };
    // The gap before the next attack is rounded to whole ticks: 960 - 15 = 945, 960 - 23 = 937 and
    // 960 - 8 = 952. The first note starts at 0, so its duration is also its end. A note that
    // already reaches into the gap is not shortened to it: 955 stays, and 1200 is cut at 960 and
    // not at 945.
    const Case cases[] = {
        {"legato, 8 ms = 15.36 ticks", BassArticulation::Legato, 1.0f, 860, 960, BassStepKind::Root,
         945},
        {"legato at intensity 0, 12 ms = 23.04", BassArticulation::Legato, 0.0f, 860, 960,
         BassStepKind::Root, 937},
        {"sustain, 4 ms = 7.68", BassArticulation::Sustain, 1.0f, 860, 960, BassStepKind::Root,
         952},
        {"already inside the gap keeps its end", BassArticulation::Legato, 1.0f, 955, 960,
         BassStepKind::Root, 955},
        {"longer note cut at the next attack", BassArticulation::Legato, 1.0f, 1200, 960,
         BassStepKind::Root, 960},
        {"finger notes are left alone", BassArticulation::Finger, 1.0f, 860, 960,
         BassStepKind::Root, 860},
        {"next note a ghost", BassArticulation::Legato, 1.0f, 860, 960, BassStepKind::GhostNote,
         860},
        {"next attack at the chord end still connects", BassArticulation::Legato, 1.0f, 3000, 3840,
         BassStepKind::Root, 3825},
        {"next note in another chord", BassArticulation::Legato, 1.0f, 860, 4000,
         BassStepKind::Root, 860},
    };
    for (const Case& c : cases) {
        // Both notes carry the label chord-1 in every case, so the label can't decide the "another
        // chord" case. What differs there is the tick: 4000 lies beyond the first chord's end at
        // 3840, while 3840 itself still connects.
        std::vector<BassNote> notes = {bass_note(0, 45, "chord-1", c.duration),
                                       bass_note(c.next_tick, 47, "chord-1", 100)};
        notes[0].articulation = c.articulation;
        notes[1].step_kind = c.next_kind;
        auto options = default_generation_options();
        // The gap depends on intensity: a softer performance leaves more air, 12 ms at 0 against 8
        // ms at 1 for legato.
        options.intensity = c.intensity;
        trim_bass_gates_before_next_note(song, song.tempo_bpm, options, notes);
        EXPECT_EQ(notes[0].duration, c.expected) << c.name;
    }
}

TEST(PolicyBassPart, PhraseLinesCutOverlapsAtTheNextAttack) {
    // With the ticks placed as written, a phrase-recipe line cuts a note that overlaps the next
    // one at its attack, and to a single tick when both start together; ghost notes and lines
    // without a recipe keep their overlaps.
    const auto song = song_in(4, 4, {"Am7"});
    struct Case {
        const char* name;
        bool recipe;
        base::Tick second_tick;
        BassStepKind second_kind;
        base::Tick first_duration;
    };
    // The first note lasts 1200 ticks, 240 past an attack at 960, and is cut back to 960. If both
    // start at 0 the cut would leave nothing, so one tick remains, because a note must not have
    // length 0.
    const Case cases[] = {
        {"overlap cut at the attack", true, 960, BassStepKind::Root, 960},
        {"the same tick leaves one tick", true, 0, BassStepKind::Root, 1},
        {"a ghost note after it", true, 960, BassStepKind::GhostNote, 1200},
        {"no overlap", true, 1200, BassStepKind::Root, 1200},
        {"no recipe", false, 960, BassStepKind::Root, 1200},
    };
    for (const Case& c : cases) {
        StyleEngine engine;
        // The recipe stays unset in the last case, and this alone decides whether the overlap is
        // cut.
        if (c.recipe)
            engine.phrase_recipe = 6;
        std::vector<BassNote> notes = {bass_note(0, 45, "chord-1", 1200),
                                       bass_note(c.second_tick, 52, "chord-1", 480)};
        notes[1].step_kind = c.second_kind;
        // The callback returns each tick unchanged, so humanising can't shift a note and the
        // durations below come from the overlap rule alone.
        ASSERT_TRUE(place_bass_notes_with(song, song.tempo_bpm, engine,
                                          default_generation_options(), notes,
                                          [](const rhythm::Humanize&, base::Tick t) { return t; }));
        // Cutting must not drop a note, not even the one reduced to a single tick.
        ASSERT_EQ(notes.size(), 2u) << c.name;
        EXPECT_EQ(notes[0].duration, c.first_duration) << c.name;
    }
}

TEST(PolicyBassPart, GhostBassNotesAndGhostDrumStrokesSwayHalfAsFarInVelocity) {
    // Humanised velocity moves a plain note or stroke by up to a quarter of its level and a
    // ghost (a bass note by step or by articulation, a drum stroke by its variant) by up to an
    // eighth: 12 of 100 here.
    const auto song = song_in(4, 4, {"Am7"});
    StyleEngine engine;
    engine.bass_velocity_variation = 40;
    engine.drum_velocity_variation = 40;
    auto options = default_generation_options();
    // Full humanising, so the velocity variation set on the engine isn't scaled down and a plain
    // note can move past the limit of 12.
    options.humanize = 1.0f;
    const auto in_place = [](const rhythm::Humanize&, base::Tick t) { return t; };
    // Plain notes must go beyond 12 and ghosts must stay within it. Checking just the ghosts would
    // let through a change that halves the sway of every note.
    const auto expect_sway = [](int widest, bool gentle, const char* name) {
        if (gentle)
            EXPECT_LE(widest, 12) << name;
        else
            EXPECT_GT(widest, 12) << name;
    };
    struct Case {
        const char* name;
        BassStepKind step;
        BassArticulation articulation;
        bool gentle;
    };
    const Case cases[] = {
        {"plain", BassStepKind::Root, BassArticulation::Sustain, false},
        {"ghost step", BassStepKind::GhostNote, BassArticulation::Sustain, true},
        {"ghost articulation", BassStepKind::Root, BassArticulation::Ghost, true},
    };
    for (const Case& c : cases) {
        std::vector<BassNote> notes;
        // A bar of 3840 ticks at steps of 120 gives 32 notes, enough for the widest swing to show.
        // Each lasts 60 ticks, so none overlaps the next.
        for (base::Tick t = 0; t < 3840; t += 120) {
            notes.push_back(bass_note(t, 45, "chord-1", 60));
            notes.back().step_kind = c.step;
            notes.back().articulation = c.articulation;
        }
        ASSERT_TRUE(place_bass_notes_with(song, song.tempo_bpm, engine, options, notes, in_place));
        expect_sway(testing::widest_velocity_swing(notes, 100), c.gentle, c.name);
    }
    // Drums have their own placement function and mark a ghost by the stroke's variant, so the
    // halving is tested there separately.
    for (const std::uint8_t variant : {stroke::plain, stroke::ghost}) {
        std::vector<DrumHit> hits;
        for (base::Tick t = 0; t < 3840; t += 120)
            hits.push_back(testing::drum_hit(t, KitPiece::Snare, 100, variant));
        ASSERT_TRUE(place_drum_hits_with(song, engine, options, hits, in_place));
        expect_sway(testing::widest_velocity_swing(hits, 100), variant == stroke::ghost,
                    variant == stroke::ghost ? "ghost stroke" : "plain stroke");
    }
}

TEST(PolicyBassPart, CatalogueBassGridCellsSmallMeters) {
    struct Case {
        std::uint8_t numerator;
        std::uint8_t denominator;
        base::Tick bar;
        base::Tick beat;
        std::uint64_t bars;
    };
    // In 6/8 an eighth is 480 ticks, so the bar is 2880 and the beat is a dotted quarter of 1440.
    // In 1/16 a bar is 240 ticks and the four of them make 960, a quarter of one 3840-tick cell;
    // that still counts as one bar and not as zero.
    const Case cases[] = {
        {4, 4, 3840, 960, 4},
        {1, 8, 3840, 960, 1}, // lcm(4 × 960, 480): four written bars per cell
        {6, 8, 2880, 1440, 4},
        {1, 16, 3840, 960, 1},
    };
    for (const Case& c : cases) {
        const auto song = song_in(c.numerator, c.denominator, {"Am7", "D7", "Fmaj7", "E7"});
        auto grid = catalog_bass_grid(song);
        ASSERT_TRUE(grid.has_value()) << int(c.numerator) << "/" << int(c.denominator);
        EXPECT_EQ(grid->bar_ticks, c.bar) << int(c.numerator) << "/" << int(c.denominator);
        EXPECT_EQ(grid->beat_ticks, c.beat) << int(c.numerator) << "/" << int(c.denominator);
        EXPECT_EQ(grid->bar_count, c.bars) << int(c.numerator) << "/" << int(c.denominator);
    }
    // A song longer than the catalogue's bars gets no bass grid.
    auto endless = song_in(4, 4, {"Am7"});
    // One bar over the limit of 4096. Just the length is stretched and the song keeps its single
    // chord, so the limit is judged by ticks and not by the number of chords.
    endless.length_ticks = 4097 * 3840;
    const auto refused = catalog_bass_grid(endless);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message(),
              "invalid generation options: catalog composition supports at most 4096 bars");
}

TEST(PolicyBassPart, ApproachMovesNextToTheRoot) {
    struct Case {
        const char* name;
        std::uint8_t approach;
        std::uint8_t root;
        base::Tick gap;
        std::uint8_t expected;
    };
    // The choice is between root - 1 and root + 1, whichever is nearer to the approach note. From
    // 40 to root 45 that is 44, from 50 it is 46, and from 45 both are one away, so the lower
    // wins. For roots 0 and 127 one neighbour falls outside 0..127 and drops out.
    const Case cases[] = {
        {"below is nearer", 40, 45, 0, 44},
        {"above is nearer", 50, 45, 0, 46},
        {"tie takes the lower", 45, 45, 0, 44},
        {"root 0 leaves only 1", 10, 0, 0, 1},
        // Both neighbours of root 0 are as near to an approach on 0; only 1 is a MIDI pitch.
        {"root 0 from 0 still takes 1", 0, 0, 0, 1},
        {"root 127 leaves only 126", 100, 127, 0, 126},
        {"gap of half the length + 2 still connects", 40, 45, 242, 44},
        {"a wider gap leaves the note", 40, 45, 243, 40},
    };
    for (const Case& c : cases) {
        // The approach lasts 480 ticks, so half of it plus 2 is 242. The root may start that long
        // after the approach ends; at 243 the two no longer count as joined and the pitch stays
        // 40.
        std::vector<BassNote> notes = {bass_note(0, c.approach, "chord-1", 480),
                                       bass_note(480 + c.gap, c.root, "chord-1", 480)};
        notes[0].step_kind = BassStepKind::Approach;
        connect_bass_approaches(notes);
        EXPECT_EQ(notes[0].pitch, c.expected) << c.name;
    }
}

TEST(PolicyBassPart, LineOptionsFollowPatternDensityAndRecipe) {
    struct Case {
        const char* name;
        std::uint8_t pattern;
        std::uint8_t bass_subdivision;
        std::uint8_t density;
        std::optional<std::uint8_t> recipe;
        std::uint8_t subdivision;
    };
    // The engine asks for 4 per beat, which the walking pattern 7 ignores: it gives 1, or 0 at the
    // sparse level or under recipe 12. Pattern 1 takes the 4 but halves it to 2 when sparse, and a
    // 1 stays 1, since halving it would give 0.
    const Case cases[] = {
        {"walking walks every beat", 7, 4, 1, std::nullopt, 1},
        {"walking at the sparse level", 7, 4, 0, std::nullopt, 0},
        {"walking under a two-feel recipe", 7, 4, 2, 12, 0},
        {"walking jazz always 1", 3, 4, 0, std::nullopt, 1},
        {"sparse level halves", 1, 4, 0, std::nullopt, 2},
        {"sparse level at least 1", 1, 1, 0, std::nullopt, 1},
        {"medium keeps", 1, 4, 1, std::nullopt, 4},
    };
    const auto song = song_in(3, 4, {"C"});
    for (const Case& c : cases) {
        StyleEngine engine;
        engine.bass_pattern = c.pattern;
        engine.bass_subdivision = c.bass_subdivision;
        engine.phrase_recipe = c.recipe;
        // Unusable values on purpose, the same for all cases: an intensity of 2.0 comes out as
        // 1.25 and a NaN swing as 0, so neither reaches the line builder as given.
        engine.bass_intensity = 2.0f;
        engine.swing = std::numeric_limits<float>::quiet_NaN();
        auto options = default_generation_options();
        options.bass_density = c.density;
        const BassLineOptions line =
            bass_line_options_for_song(song, song.tempo_bpm, engine, options);
        EXPECT_EQ(line.subdivision, c.subdivision) << c.name;
        EXPECT_EQ(line.numerator, 3);
        EXPECT_EQ(line.tempo_bpm, song.tempo_bpm);
        EXPECT_FLOAT_EQ(line.intensity, 1.25f);
        EXPECT_FLOAT_EQ(line.swing, 0.0f);
    }
}

TEST(PolicyBassPart, LineNotesBecomeNotesInsideSongAndChord) {
    auto song = song_in(4, 4, {"Am7", "D7"}); // 120 BPM: a bar is 2 s
    song.sections[0].end_tick = 3840;         // the second bar lies in no section
    // Start and end are in seconds, as the line builder works in time and not in ticks. At 120 BPM
    // a second is 1920 ticks, so 1.5 s becomes tick 2880.
    const auto note_at = [](float start, float end, float level) {
        LineNote n;
        n.position.pitch.pitch_class = 9;
        n.position.pitch.midi = 45;
        n.start = start;
        n.end = end;
        n.velocity = level;
        return n;
    };
    struct Case {
        const char* name;
        LineNote line;
        base::Tick tick;
        base::Tick max_end;
        std::uint8_t section_kind;
        bool in_section;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // A start at 9 s would be tick 17280 in a song of 7680 ticks; it lands on 7679 with room for
    // one tick. The note from 1.5 s to 2.5 s would end at 4800 but stops at its chord's end, 3840.
    // The last case has level 0 and must still get a velocity of at least 1.
    const Case cases[] = {
        {"NaN start lands on 0", note_at(nan, 0.5f, 0.5f), 0, 3840, 10, true},
        {"start past the end lands on the last tick", note_at(9.0f, 10.0f, 0.5f), 7679, 7680, 10,
         false},
        {"a note never reaches past its chord", note_at(1.5f, 2.5f, 0.5f), 2880, 3840, 10, true},
        {"outside every section", note_at(2.0f, 3.0f, 0.0f), 3840, 7680, 10, false},
    };
    for (const Case& c : cases) {
        const auto notes = bass_notes_from_line(song, song.tempo_bpm, StyleEngine{},
                                                default_generation_options(), {c.line});
        ASSERT_EQ(notes.size(), 1u) << c.name;
        const BassNote& n = notes[0];
        EXPECT_EQ(n.tick, c.tick) << c.name;
        EXPECT_GE(n.duration, 1u) << c.name;
        EXPECT_LE(n.tick + n.duration, c.max_end) << c.name;
        EXPECT_EQ(n.section_kind, c.section_kind) << c.name;
        EXPECT_EQ(n.section_id.has_value(), c.in_section) << c.name;
        EXPECT_GE(n.velocity, 1) << c.name;
        EXPECT_EQ(n.pitch, 45) << c.name;
    }
    // Pitch class 12 lies outside 0..11, so the note must come out without a pitch although its
    // midi field still holds 45.
    LineNote unpitched = note_at(0.0f, 1.0f, 2.0f);
    unpitched.position.pitch.pitch_class = 12;
    const auto notes = bass_notes_from_line(song, song.tempo_bpm, StyleEngine{},
                                            default_generation_options(), {unpitched});
    EXPECT_FALSE(notes[0].pitch.has_value());
}

TEST(PolicyBassPart, SeedVariationAddsOffBeatChordTonesToPatternLinesOnly) {
    // Two bars, Am7 then D7. The seed one above the default adds each bar's fifth on the "and"
    // of two (E at 1440, A at 5280); a walking line and a phrase recipe shape their own lines
    // and take no such note, nor does the default seed.
    const auto song = song_in(4, 4, {"Am7", "D7"});
    const std::vector<std::size_t> chords = {0, 1};
    struct Case {
        const char* name;
        std::uint8_t pattern;
        std::optional<std::uint8_t> recipe;
        std::uint64_t above_default;
        bool varied;
    };
    const Case cases[] = {
        {"root pattern", 0, std::nullopt, 1, true},
        {"root and fifth pattern", 1, std::nullopt, 1, true},
        {"default seed", 1, std::nullopt, 0, false},
        {"walking line", 7, std::nullopt, 1, false},
        {"phrase recipe", 1, 1, 1, false},
    };
    for (const Case& c : cases) {
        StyleEngine engine;
        engine.bass_pattern = c.pattern;
        engine.phrase_recipe = c.recipe;
        auto options = default_generation_options();
        options.variation_seed = default_variation_seed + c.above_default;
        const auto notes = compose_bass_part(song, song.tempo_bpm, chords, engine, options, 100.0f);
        ASSERT_TRUE(notes.has_value()) << c.name << ": " << notes.error().message();
        std::vector<std::pair<base::Tick, std::optional<std::uint8_t>>> fifths;
        for (const BassNote& n : *notes) {
            // The two ticks are the same place in each bar: 1440 is one and a half beats in, and
            // 3840 + 1440 = 5280. Other notes of the line are ignored, so the test doesn't depend
            // on the rest of the pattern.
            if (n.tick == 1440 || n.tick == 5280) {
                EXPECT_EQ(n.step_kind, BassStepKind::Fifth) << c.name;
                fifths.emplace_back(n.tick, n.pitch);
            }
        }
        using Fifths = decltype(fifths);
        // Pitch 28 is E, the fifth of Am7, and 33 is A, the fifth of D7. The unvaried cases expect
        // an empty list, so any note at all on these two ticks fails them.
        const Fifths expected = c.varied ? Fifths{{1440, 28}, {5280, 33}} : Fifths{};
        EXPECT_EQ(fifths, expected) << c.name;
    }
}

TEST(PolicyBassPart, OnlyTheBusiestDensityEmbellishesTheLine) {
    // Roots on the beats of Am7 and D7 at the sparse and medium levels; the busiest level adds
    // pickups before beat three and the chromatic approach into each next bar (C# into D).
    const auto song = song_in(4, 4, {"Am7", "D7"});
    const std::vector<std::size_t> chords = {0, 1};
    const std::vector<base::Tick> beats = {0, 960, 1920, 2880, 3840, 4800, 5760, 6720};
    // In the busiest line the second bar repeats the first one 3840 ticks later: 1679 returns as
    // 5519 and 3600 as 7440. The approaches at 3600 and 7440 come 240 ticks before the bar ends at
    // 3840 and 7680.
    const struct {
        std::uint8_t density;
        std::vector<base::Tick> ticks;
    } cases[] = {
        {0, beats},
        {1, beats},
        {2, {0, 960, 1679, 1920, 2880, 3600, 3840, 4800, 5519, 5760, 6720, 7440}},
    };
    for (const auto& c : cases) {
        auto options = default_generation_options();
        options.bass_density = c.density;
        const auto notes =
            compose_bass_part(song, song.tempo_bpm, chords, StyleEngine{}, options, 100.0f);
        ASSERT_TRUE(notes.has_value()) << notes.error().message();
        std::vector<base::Tick> ticks;
        for (const BassNote& n : *notes) {
            ticks.push_back(n.tick);
            // Of the three expected lists just the busiest has a note at 3600, so these two checks
            // run for density 2. Pitch 37 is the C# a semitone below the D at 38.
            if (n.tick == 3600) {
                EXPECT_EQ(n.step_kind, BassStepKind::Approach);
                EXPECT_EQ(n.pitch, 37);
            }
        }
        EXPECT_EQ(ticks, c.ticks) << "density " << int{c.density};
    }
}

TEST(PolicyBassPart, FamilyAndCatalogueStylesOnTheDefaultSong) {
    const auto song = default_song();
    const std::vector<std::size_t> chords = {0, 1, 2, 3};
    // Takes each family engine and the first catalogue manifest, so both ways of composing a bass
    // go through the same checks.
    std::vector<StyleManifest> manifests;
    for (const FamilyEngineRow& row : family_engine_rows())
        manifests.push_back(build_family_manifest(row));
    manifests.push_back(builtin_manifests().front());
    for (const StyleManifest& m : manifests) {
        for (std::uint8_t density = 0; density <= 2; ++density) {
            auto options = default_generation_options();
            options.bass_density = density;
            auto notes = compose_bass_part(song, song.tempo_bpm, chords, m.engine, options, 100.0f);
            ASSERT_TRUE(notes.has_value()) << m.id.value << ": " << notes.error().message();
            ASSERT_FALSE(notes->empty()) << m.id.value;
            for (std::size_t i = 0; i < notes->size(); ++i) {
                const BassNote& n = (*notes)[i];
                EXPECT_GE(n.duration, 1u);
                EXPECT_LE(n.tick + n.duration, song.length_ticks) << m.id.value;
                // Notes must come out in order of their ticks. Two on the same tick are allowed,
                // hence LE and not LT.
                if (i > 0) {
                    EXPECT_LE((*notes)[i - 1].tick, n.tick) << m.id.value;
                }
                // A catalogue bass must give each note a pitch, and one between 28 and 55. Family
                // styles may hold notes without a pitch, so they are not tested for this.
                if (m.engine.catalog_recipe) {
                    ASSERT_TRUE(n.pitch.has_value());
                    EXPECT_GE(*n.pitch, 28);
                    EXPECT_LE(*n.pitch, 55);
                }
            }
            // Composing again with the same input must give the same part, since a part kept or
            // rebuilt later is compared note by note.
            EXPECT_EQ(compose_bass_part(song, song.tempo_bpm, chords, m.engine, options, 100.0f),
                      notes);
        }
    }
    // A phrase recipe's pass cannot shape a song without a bar length: its refusal is the
    // part's, not an empty part.
    sequencer::Song timeless;
    timeless.time_signature = {4, 4};
    // With no ticks per quarter a bar has no length, so the phrase recipe has nothing to lay its
    // line on. The empty chord list passes and the refusal comes from the recipe's step.
    timeless.ticks_per_quarter = 0;
    StyleEngine phrased;
    phrased.phrase_recipe = 1;
    auto unshaped = compose_bass_part(timeless, timeless.tempo_bpm, {}, phrased,
                                      default_generation_options(), 100.0f);
    ASSERT_FALSE(unshaped.has_value());
    EXPECT_EQ(unshaped.error().message(), "invalid generation options: song is validated");
    // The song has four chords, 0 to 3. Index 7 must be refused before it is used, as it would
    // read past the end of the chord list.
    const std::vector<std::size_t> bad = {7};
    auto refused = compose_bass_part(song, song.tempo_bpm, bad, StyleEngine{},
                                     default_generation_options(), 100.0f);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message(),
              "invalid song model: chord indices must name chords of the song");
}

// Humanising outside its range is the part's refusal, for the bass and the drums of a family
// style and of a catalogue style.
TEST(PolicyBassPart, BassAndDrumsRefuseHumanisingOutsideItsRange) {
    const auto song = default_song();
    const std::vector<std::size_t> chords = {0, 1, 2, 3};
    auto options = default_generation_options();
    // The sway test above composes with 1.0, so 1.5 is over the top of the range and must be
    // refused, not clamped.
    options.humanize = 1.5f;
    // A generic lambda because the bass and drum parts are different types. A success becomes
    // "<ok>", so a missing refusal shows up as a text mismatch and error() isn't read from a part
    // that holds a value.
    const auto refusal = [](const auto& part) {
        return part ? std::string("<ok>") : part.error().message();
    };
    const std::string refused =
        "invalid generation options: generation options and style performance controls are "
        "validated";
    // The default engine stands for a family style and the first built-in manifest for a catalogue
    // one. All four results must carry the same text, so the range check can't differ between bass
    // and drums.
    for (const StyleEngine& engine : {StyleEngine{}, builtin_manifests().front().engine}) {
        EXPECT_EQ(refusal(compose_bass_part(song, song.tempo_bpm, chords, engine, options, 100.0f)),
                  refused);
        EXPECT_EQ(refusal(compose_drum_part(song, song.tempo_bpm, chords, engine, options, 100.0f)),
                  refused);
    }
}

} // namespace
} // namespace arranger
