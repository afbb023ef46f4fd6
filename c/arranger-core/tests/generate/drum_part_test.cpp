/*
 * Checks how a drum part takes shape, from the request a pattern number gives to the finished list
 * of hits. drum_pattern_request supplies a preset, drum_groove_request applies the song's meter
 * and tempo and the style's settings to it, compose_drum_pattern lays steps over sections and
 * loose chords, and compose_drum_part returns sorted hits in ticks. Fill placement is tested by
 * itself on an empty list. Chord indices past the song and spans with infinite times must fail the
 * whole call, not give a shorter part.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <set>

#include "arranger/generate/drum_part.hpp"
#include "arranger/style/assembly.hpp"
#include "arranger/style/registry.hpp"
#include "generate_fixtures.hpp"

namespace arranger {
namespace {

using testing::default_song;
using testing::song_in;

// The bar (1-based) each fill leads into: fills sit in the quarter before their point.
std::set<base::Tick> fill_points(const std::vector<DrumHit>& hits, base::Tick bar) {
    // Integer division gives the bar that holds the hit: tick 14400, in the last quarter of the
    // fourth 4/4 bar, gives 14400 / 3840 + 1 = 4. The set folds the several hits of one fill into
    // a single number.
    std::set<base::Tick> points;
    for (const DrumHit& h : hits)
        if (h.fill)
            points.insert(h.tick / bar + 1);
    return points;
}

TEST(PolicyDrumPart, FillPointsEveryFourBarsAndAtTheSectionEnd) {
    // Sixteen bars give three candidates inside the section, at 4, 8 and 12, and one at its end,
    // at 16.
    const auto song = song_in(4, 4, std::vector<std::string>(16, "C"));
    struct Case {
        const char* name;
        float fill_probability;
        float fill_level;
        std::set<base::Tick> points;
    };
    // The inner points depend on both the style's probability and the fill level, and either one
    // can remove them. The point at the section end is not subject to that choice: it stays at
    // probability 0 and at level 0.25, and only a fill level of 0 takes it away.
    const Case cases[] = {
        {"every candidate kept", 1.0f, 1.0f, {4, 8, 12, 16}},
        {"0.75 keeps all", 1.0f, 0.75f, {4, 8, 12, 16}},
        {"0.25 keeps none", 1.0f, 0.25f, {16}},
        {"no fill probability", 0.0f, 1.0f, {16}},
        {"no fill level", 1.0f, 0.0f, {}},
    };
    for (const Case& c : cases) {
        StyleEngine engine;
        engine.fill_probability = c.fill_probability;
        auto options = default_generation_options();
        options.fill_level = c.fill_level;
        std::vector<DrumHit> hits;
        pick_hashed_grid_ticks(song, engine, options, hits);
        EXPECT_EQ(fill_points(hits, 3840), c.points) << c.name;
    }
}

TEST(PolicyDrumPart, GrooveRequestFromPresetStyleAndDensity) {
    struct Case {
        const char* name;
        std::uint8_t pattern;
        std::uint8_t drum_subdivision;
        std::uint8_t density;
        std::uint8_t subdivisions;
        float ghost_level;
        bool section_start_accent;
    };
    // Density 0 halves the style's subdivisions in whole numbers, so 5 gives 2, while 1 stays 1
    // instead of dropping to 0. Density 2 doubles them, so 5 would give 10 and is held at 8. The
    // pattern's ghost level is multiplied by 0.45, 1 or 1.35 for densities 0, 1 and 2, with 0.85
    // as the upper bound. Density 3 uses 1.35 for the ghosts but leaves the 3 subdivisions as they
    // are.
    const Case cases[] = {
        {"sparse level halves, at least 1", 1, 1, 0, 1, 0.08f * 0.45f, true},
        {"sparse level halves", 1, 5, 0, 2, 0.08f * 0.45f, true},
        {"medium level keeps", 2, 3, 1, 3, 0.38f, true},
        {"busy level doubles up to 8", 2, 5, 2, 8, 0.38f * 1.35f, true},
        {"a level above busy ghosts as busy, subdivides as given", 2, 3, 3, 3, 0.38f * 1.35f, true},
        {"ghost level bounded", 8, 2, 2, 4, 0.85f, true},
        {"jazz swing has no section accent", 9, 2, 1, 2, 0.46f, false},
        {"unknown pattern is neutral", 42, 1, 1, 1, 0.0f, true},
    };
    const auto song = song_in(5, 4, {"C"});
    for (const Case& c : cases) {
        StyleEngine engine;
        engine.drum_pattern = c.pattern;
        engine.drum_subdivision = c.drum_subdivision;
        // Both values are set high on purpose: in every row intensity 2.0 must come out as 1.25
        // and swing 0.9 as 0.45, whatever the pattern's preset holds.
        engine.drum_intensity = 2.0f;
        engine.swing = 0.9f;
        auto options = default_generation_options();
        options.drum_density = c.density;
        const GrooveRequest r = drum_groove_request(song, song.tempo_bpm, engine, options);
        EXPECT_EQ(r.subdivisions, c.subdivisions) << c.name;
        EXPECT_FLOAT_EQ(r.ghost_level, c.ghost_level) << c.name;
        EXPECT_EQ(r.section_start_accent, c.section_start_accent) << c.name;
        EXPECT_EQ(r.groove_type, c.pattern < 10 ? c.pattern : 0) << c.name;
        // The style's own (absent) feel replaces the preset's swing feel of pattern 9.
        EXPECT_FALSE(r.feel.has_value()) << c.name;
        EXPECT_EQ(r.numerator, 5);
        EXPECT_EQ(r.denominator, 4);
        EXPECT_FLOAT_EQ(r.tempo, song.tempo_bpm);
        EXPECT_FLOAT_EQ(r.swing_amount, 0.45f);
        EXPECT_FLOAT_EQ(r.intensity, 1.25f) << c.name;
        EXPECT_EQ(r.kit_pieces.size(), kit_piece_count);
    }
    // Requested alone, pattern 9 does carry a swing feel, so the empty feel checked above is the
    // work of drum_groove_request and not a gap in the preset.
    const GrooveRequest swing = drum_pattern_request(9);
    ASSERT_TRUE(swing.feel.has_value());
    EXPECT_EQ(*swing.feel, rhythm::GrooveFeel::swing(2.0f));
}

// A pattern's own request (its preset tempo, step bound, swing and feel) before any song or
// style is applied; a pattern with no row is the neutral one.
TEST(PolicyDrumPart, PatternRequestReadsItsPresetRow) {
    struct Case {
        std::uint8_t pattern;
        float tempo;
        std::uint64_t max_steps;
        float intensity, swing_amount, ghost_level;
        std::uint8_t subdivisions;
        bool swing_feel, section_start_accent;
        std::uint8_t groove_type;
    };
    // Pattern 10 is the first number without a row of its own. It must match pattern 0 in every
    // field, including a groove_type of 0 rather than 10.
    const Case cases[] = {
        {0, 120.0f, 32, 0.76f, 0.0f, 0.0f, 1, false, true, 0},
        {2, 104.0f, 96, 0.88f, 0.06f, 0.38f, 4, false, true, 2},
        {3, 136.0f, 96, 0.74f, 0.18f, 0.26f, 3, false, true, 3},
        {7, 168.0f, 128, 0.96f, 0.0f, 0.0f, 2, false, true, 7},
        {9, 136.0f, 96, 0.84f, 0.0f, 0.46f, 2, true, false, 9},
        {10, 120.0f, 32, 0.76f, 0.0f, 0.0f, 1, false, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.pattern));
        const GrooveRequest r = drum_pattern_request(c.pattern);
        EXPECT_EQ(r.clock_kind, 1U);
        EXPECT_FLOAT_EQ(r.tempo, c.tempo);
        EXPECT_EQ(r.max_steps, c.max_steps);
        EXPECT_FLOAT_EQ(r.intensity, c.intensity);
        EXPECT_FLOAT_EQ(r.swing_amount, c.swing_amount);
        EXPECT_FLOAT_EQ(r.ghost_level, c.ghost_level);
        EXPECT_EQ(r.subdivisions, c.subdivisions);
        EXPECT_EQ(r.feel.has_value(), c.swing_feel);
        EXPECT_EQ(r.section_start_accent, c.section_start_accent);
        EXPECT_EQ(r.groove_type, c.groove_type);
        EXPECT_EQ(r.numerator, 4);
        EXPECT_EQ(r.denominator, 4);
        ASSERT_EQ(r.kit_pieces.size(), kit_piece_count);
        // The list names each kit piece once, in index order.
        for (std::size_t i = 0; i < kit_piece_count; ++i)
            EXPECT_EQ(r.kit_pieces[i], i);
    }
}

// The request plays the song's own meter for every meter a song may have, up to 32nd notes.
TEST(PolicyDrumPart, GrooveRequestKeepsTheSongMeter) {
    struct Case {
        std::uint8_t numerator;
        std::uint8_t denominator;
    };
    // A bare pattern request is in 4/4, so each of these meters shows that the song's numerator
    // and denominator both replace the preset's. The denominators run from 1 to 32.
    for (const Case c :
         {Case{4, 32}, Case{7, 16}, Case{6, 8}, Case{3, 2}, Case{32, 4}, Case{1, 1}}) {
        const auto song = song_in(c.numerator, c.denominator, {"C"});
        const GrooveRequest r =
            drum_groove_request(song, song.tempo_bpm, StyleEngine{}, default_generation_options());
        EXPECT_EQ(r.numerator, c.numerator) << int(c.numerator) << "/" << int(c.denominator);
        EXPECT_EQ(r.denominator, c.denominator) << int(c.numerator) << "/" << int(c.denominator);
    }
}

TEST(PolicyDrumPart, EveryFamilyStyleGivesASortedPartInsideTheSong) {
    const auto song = default_song();
    const std::vector<std::size_t> chords = {0, 1, 2, 3};
    for (const FamilyEngineRow& row : family_engine_rows()) {
        const StyleManifest manifest = build_family_manifest(row);
        // The three densities change the subdivisions and the ghost strokes, so each style is
        // checked on sparse, medium and busy parts.
        for (std::uint8_t density = 0; density <= 2; ++density) {
            auto options = default_generation_options();
            options.drum_density = density;
            auto hits =
                compose_drum_part(song, song.tempo_bpm, chords, manifest.engine, options, 100.0f);
            ASSERT_TRUE(hits.has_value()) << manifest.id.value << ": " << hits.error().message();
            ASSERT_FALSE(hits->empty()) << manifest.id.value;
            for (std::size_t i = 0; i < hits->size(); ++i) {
                const DrumHit& h = (*hits)[i];
                EXPECT_GE(h.length, 1u);
                EXPECT_LE(h.tick + h.length, song.length_ticks) << manifest.id.value;
                EXPECT_GE(h.velocity, 1);
                EXPECT_LE(h.velocity, 127);
                // Hits are ordered by tick, then by kit piece. Two neighbours may be equal in
                // both, so this is not a check for duplicates.
                if (i > 0) {
                    const DrumHit& p = (*hits)[i - 1];
                    EXPECT_TRUE(p.tick < h.tick ||
                                (p.tick == h.tick && p.kit_piece <= h.kit_piece));
                }
            }
            // Composing again from the same input must give the same hits, so the seeded choices
            // may not depend on state left by an earlier call.
            EXPECT_EQ(
                compose_drum_part(song, song.tempo_bpm, chords, manifest.engine, options, 100.0f),
                hits);
        }
    }
}

// The part's intensity scales every velocity by sqrt(intensity) x 0.6 + 0.4 and tilts the
// accents against the plain hits: accents gain accent x (intensity - 0.5) (0.2 for pattern 0),
// plain hits lose half of that. At 0.5 nothing tilts; below it the accents fall back. It also
// gates the notes: below full intensity each keeps 1 - gate x (1 - intensity) of its length
// (gate 0.16 for pattern 0; at full intensity the crash lasts 156 ticks, the others 108).
TEST(PolicyDrumPart, IntensityShapesVelocitiesAndLengths) {
    const auto song = default_song();
    const std::vector<std::size_t> chords = {0, 1, 2, 3};
    StyleEngine engine;
    engine.drum_pattern = 0;
    engine.drum_intensity = 2.0f; // the groove at its strongest, 1.25
    struct Case {
        float intensity;
        int crash; // accented, at full level (127)
        int kick;  // accented downbeat, level 111
        int hat;   // plain, level 76
        base::Tick crash_length;
        base::Tick stroke_length;
    };
    // At 1.0 the scale is 1 and the tilt 0.2 x 0.5 = 0.1: the kick gets 111 x 1.1 = 122, the hat
    // 76 x 0.95 = 72, and the crash would pass 127 and is capped. At 0.25 the scale is 0.5 x 0.6 +
    // 0.4 = 0.7 and the tilt -0.05: the kick gets 111 x 0.7 x 0.95 = 74 and the hat 76 x 0.7 x
    // 1.025 = 55. The notes there keep 1 - 0.16 x 0.75 = 0.88 of their length, so 156 becomes 137
    // and 108 becomes 95.
    const Case cases[] = {
        {0.25f, 84, 74, 55, 137, 95},
        {0.5f, 105, 91, 63, 144, 99},
        {1.0f, 127, 122, 72, 156, 108},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.intensity);
        auto options = default_generation_options();
        options.intensity = c.intensity;
        // Humanizing could change the velocities and fills could add hits, so both are off to keep
        // the expected numbers exact.
        options.humanize = 0.0f;
        options.fill_level = 0.0f;
        // The part's intensity must not reach the groove request, which takes its own from the
        // style. If it did, the levels 127, 111 and 76 that the table starts from would differ
        // between rows.
        ASSERT_FLOAT_EQ(drum_groove_request(song, song.tempo_bpm, engine, options).intensity,
                        1.25f);
        const auto hits = compose_drum_part(song, song.tempo_bpm, chords, engine, options, 100.0f);
        ASSERT_TRUE(hits.has_value()) << hits.error().message();
        // Returns a pointer into hits, valid because hits is const and outlives it, or null when
        // no such stroke falls on tick 0.
        const auto at_start = [&](KitPiece piece) -> const DrumHit* {
            for (const DrumHit& h : *hits)
                if (h.tick == 0 && h.kit_piece == piece)
                    return &h;
            return nullptr;
        };
        const DrumHit* crash = at_start(KitPiece::Crash);
        const DrumHit* kick = at_start(KitPiece::Kick);
        const DrumHit* hat = at_start(KitPiece::ClosedHat);
        ASSERT_TRUE(crash && kick && hat);
        EXPECT_TRUE(crash->accent && kick->accent);
        EXPECT_FALSE(hat->accent);
        EXPECT_EQ(int{crash->velocity}, c.crash);
        EXPECT_EQ(int{kick->velocity}, c.kick);
        EXPECT_EQ(int{hat->velocity}, c.hat);
        EXPECT_EQ(crash->length, c.crash_length);
        EXPECT_EQ(kick->length, c.stroke_length);
        EXPECT_EQ(hat->length, c.stroke_length);
    }
}

TEST(PolicyDrumPart, ChordIndexPastTheSongIsRefused) {
    const auto song = default_song();
    // The song has four chords, so index 4 is the first one past the end. The valid 0 before it
    // must not rescue the call.
    const std::vector<std::size_t> chords = {0, 4};
    auto hits = compose_drum_part(song, song.tempo_bpm, chords, StyleEngine{},
                                  default_generation_options(), 100.0f);
    ASSERT_FALSE(hits.has_value());
    EXPECT_EQ(hits.error().message(),
              "invalid song model: chord indices must name chords of the song");
}

TEST(PolicyDrumPart, EmptyPatternWarnsWithoutFailing) {
    // With neither sections nor loose chords there is nothing to play over, which counts as a
    // success with a warning, so callers must look at the steps and not only at the error state.
    auto pattern = compose_drum_pattern({}, {}, drum_pattern_request(1));
    ASSERT_TRUE(pattern.has_value());
    EXPECT_TRUE(pattern->steps.empty());
    EXPECT_EQ(pattern->warnings, std::vector<std::string>{"drum part contains no hits"});
}

// Chords outside every section share one window from the earliest start to the latest end,
// whatever order they come in: a build that grows over that window plays the same strokes when
// the earlier chord is listed second.
TEST(PolicyDrumPart, LooseChordsShareOneWindowWhateverTheirOrder) {
    // The spans meet at 2.0, so the shared window runs from 0.0 to 4.0 in either order.
    const ChordSpan c{"C", 0.0f, 2.0f};
    const ChordSpan g{"G", 2.0f, 4.0f};
    // Every preset is tried, since only a pattern that builds over its window would show a wrong
    // start or end.
    for (std::uint8_t k = 0; k < drum_pattern_preset_count; ++k) {
        GrooveRequest request = drum_pattern_request(k);
        request.section_start_accent = false; // the first span alone would add a crash
        const auto in_order = compose_drum_pattern({}, {c, g}, request);
        const auto reversed = compose_drum_pattern({}, {g, c}, request);
        ASSERT_TRUE(in_order.has_value()) << int(k);
        ASSERT_TRUE(reversed.has_value()) << int(k);
        // Two empty patterns would also compare equal, so the steps must exist before the
        // comparison means anything.
        EXPECT_FALSE(in_order->steps.empty()) << int(k);
        EXPECT_EQ(in_order->steps, reversed->steps) << int(k);
    }
}

TEST(PolicyDrumPart, AnUntimeableSpanFailsTheWholePattern) {
    const float infinity = std::numeric_limits<float>::infinity();
    const ChordSpan good{"C", 0.0f, 2.0f};
    const DrumSection section{"A", {good}, 0.0f, 2.0f, 0};
    const GrooveRequest request = drum_pattern_request(1);
    // The same section and chord must succeed with finite times first, so that the failures below
    // can be put down to the infinite value alone.
    ASSERT_TRUE(compose_drum_pattern({section}, {good}, request).has_value());

    struct Case {
        const char* name;
        std::vector<DrumSection> sections;
        std::vector<ChordSpan> unplaced;
    };
    // The infinite time is placed in a section's chord, in a later loose chord and in the first
    // loose chord, once as a start and twice as an end. Both the section path and the shared
    // window of loose chords therefore have to check their times.
    const Case cases[] = {
        {"a section's span",
         {section, DrumSection{"B", {{"G", 2.0f, infinity}}, 2.0f, 4.0f, 0}},
         {}},
        {"a chord outside the sections", {section}, {good, {"G", 2.0f, infinity}}},
        {"the first chord outside the sections", {section}, {{"G", -infinity, 4.0f}, good}},
    };
    // Each case also holds a usable span, and the call must still return the error rather than the
    // steps that span alone would give.
    for (const Case& c : cases) {
        const auto pattern = compose_drum_pattern(c.sections, c.unplaced, request);
        ASSERT_FALSE(pattern.has_value()) << c.name;
        EXPECT_EQ(pattern.error(), DrumPatternError::invalid_timing()) << c.name;
        EXPECT_EQ(pattern.error().message(), "invalid drum timing") << c.name;
    }

    // A swing feel whose ratio the groove clock cannot play fails before any step is laid.
    GrooveRequest swung = request;
    // The ratio 2.0 of pattern 9 is playable, but 3.5 is not. The chord is the finite one used
    // above, so the feel alone causes the error, which is reported with the same message as a bad
    // span.
    swung.feel = rhythm::GrooveFeel::swing(3.5f);
    const auto refused = compose_drum_pattern({}, {good}, swung);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message(), "invalid drum timing");
}

} // namespace
} // namespace arranger
