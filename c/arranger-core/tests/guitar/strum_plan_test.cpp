#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "arranger/guitar/strum_plan.hpp"
#include "guitar_fixtures.hpp"

namespace arranger {
namespace {

using namespace guitar_fixtures;
using sequencer::InstructionLane;
using sequencer::PlaybackKind;

// A plain 4/4 song of `bars` bars at 960 ticks per quarter, one chord per bar.
sequencer::Song four_four_song(std::size_t bars) {
    sequencer::Song song;
    song.length_ticks = 3840 * bars;
    song.sections = {{"section-a", "A", 0, song.length_ticks}};
    for (std::size_t b = 0; b < bars; ++b) {
        sequencer::ChordEvent chord;
        chord.id = "chord-" + std::to_string(b + 1);
        chord.label = "E";
        chord.start_tick = 3840 * b;
        chord.length_ticks = 3840;
        song.chords.push_back(chord);
    }
    return song;
}

// An open A major shape: x 0 2 2 2 0.
HarmonicSpan a_major_span() {
    HarmonicSpan span = e_major_span();
    span.chord_text = "A";
    const std::uint8_t open[6] = {40, 45, 50, 55, 59, 64};
    const int frets[6] = {-1, 0, 2, 2, 2, 0};
    for (int s = 0; s < 6; ++s) {
        if (frets[s] < 0) {
            span.strings[s] = fret::StringFret::muted();
            span.string_pitches[s] = std::nullopt;
        } else {
            span.strings[s] = frets[s] == 0 ? fret::StringFret::open()
                                            : fret::StringFret::fretted(std::uint8_t(frets[s]));
            span.string_pitches[s] = std::uint8_t(open[s] + frets[s]);
        }
    }
    return span;
}

// One span per bar with the given shapes, planned at a 120 BPM ceiling with recipe `recipe`.
struct Plan {
    sequencer::Song song;
    GuitarPerformance performance;
    StrumParameters parameters;
};

Plan plan_of(std::vector<HarmonicSpan> shapes, std::uint8_t recipe = 0, float fill = 0.0f) {
    Plan p;
    p.song = four_four_song(shapes.size());
    CapturedGuitarSource source;
    source.style = builtin_style(BuiltinStyle::ModernPop, 120.0f);
    source.tempo_ceiling = 120.0f;
    source.pattern_family = recipe;
    source.options.fill = fill;
    source.options.variation_seed = 7;
    p.performance.sources = {source};
    for (std::size_t i = 0; i < shapes.size(); ++i) {
        HarmonicSpan span = shapes[i];
        span.chord_id = "chord-" + std::to_string(i + 1);
        span.start = 3840 * i;
        span.end = span.start + 3840;
        p.performance.spans.push_back(span);
    }
    p.performance.length = p.song.length_ticks;
    p.parameters.options = source.options;
    p.parameters.tempo_ceiling = 120.0f;
    p.parameters.gate_ticks = guitar_ms_to_ticks(60, 120.0f, 960); // 116
    p.parameters.ten_ms_ticks = guitar_ms_to_ticks(10, 120.0f, 960);
    p.parameters.recipe = recipe;
    return p;
}

std::string outcome(Plan& p) {
    const auto r = build_strum_plan(p.performance, p.song, p.parameters);
    return r ? "ok" : r.error().message();
}

TEST(StrumPlan, MetricGridRefusals) {
    struct Case {
        const char* name;
        void (*edit)(sequencer::Song&);
        const char* error;
    };
    const Case cases[] = {
        {"a 3/4 bar",
         [](sequencer::Song& s) {
             s.meter_points = {{3840, {3, 4}, {}, 0}};
         },
         "guitar currently supports phase-aware 4/4; encountered 3/4"},
        {"a comping Hold",
         [](sequencer::Song& s) {
             s.playback_instructions = {
                 {0, 960, PlaybackKind::hold(true), InstructionLane::Comping}};
         },
         "guitar control: comping Hold/Shot/SuppressAttacks need their explicit guitar gesture "
         "adapter; not discarded"},
        {"grouped 3+3+2 eighths",
         [](sequencer::Song& s) {
             s.meter_points = {{0, {4, 4}, {2, 2}, 0}};
         },
         "guitar control: authored nonuniform beat grouping not yet supported"},
        {"scan budget one past its limit",
         [](sequencer::Song& s) { s.chords.resize(7809 - 0); }, // 16 × 7813 × 64 > 8,000,000
         "guitar bounded preparation: metric/control preparation scan budget"},
        {"a meter point at the song's end",
         [](sequencer::Song& s) {
             s.meter_points = {{s.length_ticks, {4, 4}, {}, 0}};
         },
         "guitar song: invalid song model: meter point 0 must start before timeline end 15360"},
        {"4097 bars",
         [](sequencer::Song& s) {
             s.ticks_per_quarter = 24;
             s.length_ticks = 96 * 4097;
             s.chords.clear();
         },
         "guitar bounded preparation: at most4096 physical bar fragments"},
    };
    for (const Case& c : cases) {
        sequencer::Song song = four_four_song(4);
        c.edit(song);
        const auto grid = prepare_guitar_metric_grid(song);
        ASSERT_FALSE(grid) << c.name;
        EXPECT_EQ(grid.error().message(), c.error) << c.name;
    }
    sequencer::Song at_budget = four_four_song(4);
    at_budget.chords.resize(7808); // 16 × 7812 × 64 = 7,999,488
    EXPECT_TRUE(prepare_guitar_metric_grid(at_budget));
    // No-chord events count into the scan too: 16 × 6250 × (64 + 16) is exactly the budget.
    sequencer::Song exact = four_four_song(4);
    exact.chords.resize(6246);
    for (std::size_t i = 0; i < 16; ++i) {
        exact.chords[i].label = "N.C.";
        exact.chords[i].kind = sequencer::SongChordKind::NoChord;
    }
    EXPECT_TRUE(prepare_guitar_metric_grid(exact));
    exact.chords[16].label = "N.C.";
    exact.chords[16].kind = sequencer::SongChordKind::NoChord;
    EXPECT_FALSE(prepare_guitar_metric_grid(exact));
    sequencer::Song silenced = four_four_song(4);
    silenced.playback_instructions = {{0, 960, PlaybackKind::silence(), InstructionLane::Comping}};
    EXPECT_TRUE(prepare_guitar_metric_grid(silenced));
    sequencer::Song many = four_four_song(0);
    many.ticks_per_quarter = 24;
    many.length_ticks = 96 * 4096;
    ASSERT_TRUE(prepare_guitar_metric_grid(many));
    EXPECT_EQ(prepare_guitar_metric_grid(many)->fragments.size(), 4096u);
}

TEST(StrumPlan, RecipeCellsAnchorsAndPartials) {
    for (std::uint64_t seed = 0; seed < 16; ++seed) {
        for (std::uint64_t bar = 0; bar < 8; ++bar) {
            const auto cells = recipe_strum_cells(5, seed, bar);
            ASSERT_TRUE(cells);
            for (const StrumCell& c : *cells) {
                EXPECT_LT(c.position, 8);
                EXPECT_EQ(c.anchored, c.position == 0 || c.position == 4);
                if (c.anchored) {
                    EXPECT_TRUE(c.accent);
                    EXPECT_FALSE(c.partial);
                } else {
                    EXPECT_FALSE(c.accent);
                }
            }
        }
    }
    // Recipe 4 anchors an unaccented up-stroke on the second eighth.
    bool seen = false;
    for (std::uint64_t seed = 0; seed < 16 && !seen; ++seed) {
        const auto cells = recipe_strum_cells(4, seed, 0);
        for (const StrumCell& c : *cells)
            if (c.position == 1) {
                EXPECT_TRUE(c.anchored);
                EXPECT_FALSE(c.accent);
                seen = true;
            }
    }
    EXPECT_TRUE(seen);
    const auto refused = recipe_strum_cells(9, 0, 0);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(),
              "guitar performance: catalog-v2 pattern in legacy vocabulary");
}

// One bar's strums as "position direction [anchor] [accent] [partial]" cells: "0D>! 2D 3U~" is
// an anchored, accented down-stroke on the downbeat, a down-stroke on the second beat and a
// partial up-stroke after it.
std::string strums(const std::vector<StrumCell>& cells) {
    std::string out;
    for (const StrumCell& c : cells) {
        if (!out.empty())
            out += ' ';
        out += std::to_string(c.position);
        out += c.direction == 1 ? 'U' : c.direction == 0 ? 'D' : '?';
        if (c.anchored)
            out += '>';
        if (c.accent)
            out += '!';
        if (c.partial)
            out += '~';
    }
    return out;
}

// The four bars of a phrase, " | " between bars.
std::string phrase_strums(std::uint8_t recipe, std::uint64_t seed, std::uint64_t first_bar = 0) {
    std::string out;
    for (std::uint64_t bar = first_bar; bar < first_bar + 4; ++bar) {
        const auto cells = recipe_strum_cells(recipe, seed, bar);
        if (!cells)
            return cells.error().message();
        out += (bar == first_bar ? "" : " | ") + strums(*cells);
    }
    return out;
}

// Seed 6 draws the first phrase variant for bars 0..3, whose bars play every one of a recipe's
// four half-bar lists: (0, 0), (0, 0), (0, 2), (3, 1).
TEST(StrumPlan, EveryRecipePlaysItsHalfBarListsThroughAPhrase) {
    struct Row {
        std::uint8_t recipe;
        const char* strums;
    };
    const Row rows[] = {
        {0, "0D>! 2D 4D>! 6D | 0D>! 2D 4D>! 6D | 0D>! 2D 4D>! 5U~ 7U | 0D>! 1U 2D 3U~ 4D>! 6D 7U"},
        {1, "0D>! 2D 4D>! 6D | 0D>! 2D 4D>! 6D | 0D>! 2D 4D>! 5U~ 6D | 0D>! 1U 3U 4D>! 6D 7U~"},
        {2, "0D>! 1U 2D 4D>! 5U 6D | 0D>! 1U 2D 4D>! 5U 6D | 0D>! 1U 2D 4D>! 5U~ 7U | 0D>! 2D~ "
            "4D>! 6D 7U"},
        {3, "1U>! 3D~ 5U>! 7D~ | 1U>! 3D~ 5U>! 7D~ | 1U>! 3D~ 5U>! 6D~ 7U~ | 1U>! 3U 5U>!"},
        {4, "1U> 5U>! | 1U> 5U>! | 1U> 5U>! 7D~ | 1D> 5D>! 7U~"},
        {5, "0D>! 2D~ 4D>! 6D~ | 0D>! 2D~ 4D>! 6D~ | 0D>! 2D~ 4D>! 5U~ 6D | 0D>! 3U~ 4D>! 6D 7U"},
        {6, "1U>! 3U 5U>! 7U | 1U>! 3U 5U>! 7U | 1U>! 3U 5U>! 7U~ | 1U>! 3D~ 5U>!"},
        {7, "0D>! 3U 4D> 7U | 0D>! 3U 4D> 7U | 0D>! 3U 4D> 5U~ 7U | 0D>! 2U~ 4D> 6D~ 7U"},
        {8, "0D>! 4D | 0D>! 4D | 0D>! 4D 6D~ | 0D>! 1U~ 4D 7U~"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(phrase_strums(row.recipe, 6), row.strums) << "recipe " << int(row.recipe);
}

// Each phrase variant picks its own pair of half-bar lists for each bar of the phrase; recipe
// 0's four lists differ in their slots, so the positions show which were picked.
TEST(StrumPlan, EachPhraseVariantPicksItsHalfBarListsPerBar) {
    struct Row {
        std::uint64_t seed; // draws the variant for bars 0..3
        int variant;
        const char* strums;
    };
    const Row rows[] = {
        {6, 0,
         "0D>! 2D 4D>! 6D | 0D>! 2D 4D>! 6D | 0D>! 2D 4D>! 5U~ 7U | 0D>! 1U 2D 3U~ 4D>! 6D 7U"},
        {1, 1,
         "0D>! 2D 4D>! 6D 7U | 0D>! 2D 4D>! 6D 7U | 0D>! 1U~ 3U 4D>! 6D 7U | 0D>! 1U 2D 3U~ 4D>! "
         "6D"},
        {0, 2,
         "0D>! 2D 4D>! 5U~ 7U | 0D>! 2D 4D>! 5U~ 7U | 0D>! 2D 3U 4D>! 5U~ 7U | 0D>! 1U 2D 3U~ 4D>! "
         "6D 7U"},
        {7, 3,
         "0D>! 2D 3U 4D>! 6D | 0D>! 2D 3U 4D>! 6D | 0D>! 2D 3U 4D>! 5U 6D 7U~ | 0D>! 1U~ 3U 4D>! "
         "6D"},
        {17, 4,
         "0D>! 2D 3U 4D>! 5U~ 7U | 0D>! 2D 3U 4D>! 5U~ 7U | 0D>! 2D 4D>! 5U 6D 7U~ | 0D>! 1U~ 3U "
         "4D>! 5U~ 7U"},
        {10, 5,
         "0D>! 1U~ 3U 4D>! 6D | 0D>! 1U~ 3U 4D>! 6D | 0D>! 1U 2D 3U~ 4D>! 6D 7U | 0D>! 2D 4D>! 5U~ "
         "7U"},
        {3, 6,
         "0D>! 1U~ 3U 4D>! 6D 7U | 0D>! 1U~ 3U 4D>! 6D 7U | 0D>! 1U 2D 3U~ 4D>! 5U~ 7U | 0D>! 2D "
         "3U 4D>! 5U 6D 7U~"},
        {12, 7,
         "0D>! 1U 2D 3U~ 4D>! 6D | 0D>! 1U 2D 3U~ 4D>! 6D | 0D>! 2D 4D>! 5U~ 7U | 0D>! 2D 3U 4D>! "
         "6D 7U"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(phrase_strums(0, row.seed), row.strums) << "variant " << row.variant;
    // The variant is drawn per phrase of four bars: seed 6 plays variant 6 in bars 4..7.
    EXPECT_EQ(phrase_strums(0, 6, 4), "0D>! 1U~ 3U 4D>! 6D 7U | 0D>! 1U~ 3U 4D>! 6D 7U | 0D>! 1U "
                                      "2D 3U~ 4D>! 5U~ 7U | 0D>! 2D 3U 4D>! 5U 6D 7U~");
}

TEST(StrumPlan, MaterialPreparation) {
    GuitarOptions timings; // 18 ms per fret, 8 per string unit, 8 base
    const auto e = span_shape(e_major_span());
    const auto a = span_shape(a_major_span());
    EXPECT_EQ(material_preparation_ms(e, e, timings), (MaterialPreparation{0, 0, 0}));
    // Strings: B 2→open (1), G 1→2 (2), B 0→2 (1); lowest fret 1 → 2.
    EXPECT_EQ(material_preparation_ms(e, a, timings), (MaterialPreparation{58, 1, 4}));
    // Different pitches without any fretted change: open to muted strings need no hand move.
    auto muted = e;
    muted.frets[5] = fret::StringFret::muted();
    muted.pitches[5] = std::nullopt;
    EXPECT_EQ(material_preparation_ms(e, muted, timings), (MaterialPreparation{0, 0, 0}));
    // From open strings only, the three fretted strings of E are one unit each and, with no
    // fretted string to come from, the hand shifts nowhere: 3 x 8 + 8.
    auto open = e;
    for (fret::StringFret& f : open.frets)
        if (f.is_fretted())
            f = fret::StringFret::open();
    EXPECT_EQ(material_preparation_ms(open, e, timings), (MaterialPreparation{32, 0, 3}));
    EXPECT_EQ(material_preparation_ms(e, open, timings), (MaterialPreparation{32, 0, 3}));
}

TEST(StrumPlan, TransitionTiming) {
    TransitionTimingContext context;
    context.tempo_ceiling = 120.0f;
    context.song_length = 7680;
    context.span_starts = {0, 3840};
    context.span_ends = {3840, 7680};
    const auto e = span_shape(e_major_span());
    const auto a = span_shape(a_major_span());
    EXPECT_TRUE(check_material_transition_timing(context, 0, 1, e, a));
    EXPECT_TRUE(check_material_transition_timing(context, 1, 0, a, e)); // wraps
    // Sweep 60 + gate 116 + prep 112 = 288 ticks: a span of 287 is too short, 288 fits.
    context.span_starts = {0, 288};
    context.span_ends = {288, 7680};
    EXPECT_TRUE(check_material_transition_timing(context, 0, 1, e, a));
    context.span_starts = {0, 287};
    context.span_ends = {287, 7680};
    EXPECT_FALSE(check_material_transition_timing(context, 0, 1, e, a));
}

// Each of the three limits on a shape change, at its tick and one tick short of it, at 120 BPM
// and 960 ticks per quarter (1 ms = 1.92 ticks, rounded up). From the E shape, whose six strings
// sweep 5 x 12 ticks, the last onset is at 60; its gate of 116 ticks ends at 176.
TEST(StrumPlan, TransitionTimingHoldsEachLimitToTheTick) {
    const auto e = span_shape(e_major_span());
    const auto a = span_shape(a_major_span());
    const auto e_top = span_shape(with_strings(e_major_span(), {3, 4, 5}));  // x x x 1 0 0
    const auto e_open = span_shape(with_strings(e_major_span(), {0, 4, 5})); // 0 x x x 0 0
    struct Case {
        const char* name;
        fret::FrettedVoicing from, to;
        std::uint16_t pick_recovery_ms, preparation_base_ms;
        GuitarTick song_length;
        std::vector<GuitarTick> starts, ends;
        std::size_t i, j;
        bool admitted;
    };
    const Case cases[] = {
        // The pick returns over five strings in 100 + 5 x 3 ms = 221 ticks: 60 + 221 = 281.
        {"pick return reaches the next start",
         e,
         e,
         100,
         8,
         7680,
         {0, 281},
         {281, 7680},
         0,
         1,
         true},
        {"pick return one tick late", e, e, 100, 8, 7680, {0, 280}, {280, 7680}, 0, 1, false},
        // From the top string back to the next shape's lowest (string 3): 106 ms = 204 ticks,
        // later than the hand's 176 + 47.
        {"pick return to a higher lowest string",
         e,
         e_top,
         100,
         8,
         7680,
         {0, 264},
         {264, 7680},
         0,
         1,
         true},
        {"pick return to a higher lowest string one tick late",
         e,
         e_top,
         100,
         8,
         7680,
         {0, 263},
         {263, 7680},
         0,
         1,
         false},
        // The default pick return of 60 ms ends at 176 too: the span's own end decides.
        {"gate ends with the span", e, e, 45, 8, 7680, {0, 3840}, {176, 7680}, 0, 1, true},
        {"gate one tick past the span", e, e, 45, 8, 7680, {0, 3840}, {175, 7680}, 0, 1, false},
        // An open shape frees the fretting hand at once: 224 ms = 431 ticks from the span's
        // start, not from the end of its gate.
        {"open shape prepares from the span start",
         e_open,
         a,
         45,
         200,
         7680,
         {0, 431},
         {431, 7680},
         0,
         1,
         true},
        {"open shape one tick short", e_open, a, 45, 200, 7680, {0, 430}, {430, 7680}, 0, 1, false},
        // Back to the first span of a loop: the next start is the song's length later.
        {"loop back at the pick return", e, e, 100, 8, 4121, {0, 3840}, {3840, 4121}, 1, 0, true},
        {"loop back one tick short", e, e, 100, 8, 4120, {0, 3840}, {3840, 4120}, 1, 0, false},
        {"span past the list", e, e, 45, 8, 7680, {0, 3840}, {3840, 7680}, 2, 1, false},
        {"next span past the list", e, e, 45, 8, 7680, {0, 3840}, {3840, 7680}, 0, 2, false},
        {"span without an end", e, e, 45, 8, 7680, {0, 3840}, {}, 0, 1, false},
    };
    for (const Case& c : cases) {
        TransitionTimingContext context;
        context.tempo_ceiling = 120.0f;
        context.timings.pick_recovery_ms = c.pick_recovery_ms;
        context.timings.preparation_base_ms = c.preparation_base_ms;
        context.song_length = c.song_length;
        context.span_starts = c.starts;
        context.span_ends = c.ends;
        EXPECT_EQ(check_material_transition_timing(context, c.i, c.j, c.from, c.to), c.admitted)
            << c.name;
    }
}

TEST(StrumPlan, PreparationRestsAndLoops) {
    Plan same = plan_of({e_major_span(), e_major_span()});
    ASSERT_EQ(outcome(same), "ok");
    EXPECT_TRUE(same.performance.rests.empty()); // identical shapes need no preparation

    Plan change = plan_of({e_major_span(), a_major_span()});
    ASSERT_EQ(outcome(change), "ok");
    // 58 ms at 120 BPM: ceil(111.36) = 112 ticks before the A.
    EXPECT_EQ(change.performance.rests,
              (std::vector<GuitarRest>{{3840 - 112, 3840, rest_preparation}}));

    Plan looped = plan_of({e_major_span(), a_major_span()});
    looped.parameters.options.loops = 1;
    ASSERT_EQ(outcome(looped), "ok");
    // The A leads back into the E at 7680 + 0.
    EXPECT_EQ(looped.performance.rests,
              (std::vector<GuitarRest>{{3840 - 112, 3840, rest_preparation},
                                       {7680 - 112, 7680, rest_preparation}}));
    for (const GuitarNote& n : looped.performance.notes)
        EXPECT_LE(n.end, n.span_index == 0 ? 3840u - 112 : 7680u - 112);
}

TEST(StrumPlan, NotesFollowTheirGestures) {
    Plan p = plan_of({e_major_span(), a_major_span(), e_major_span(), a_major_span()});
    ASSERT_EQ(outcome(p), "ok");
    const GuitarPerformance& perf = p.performance;
    ASSERT_FALSE(perf.gestures.empty());
    EXPECT_EQ(perf.gestures[0].tick, 0u); // every recipe-0 bar opens on an anchored downbeat
    for (std::size_t g = 0; g < perf.gestures.size(); ++g) {
        const GuitarGesture& gesture = perf.gestures[g];
        EXPECT_EQ(gesture.index, g);
        if (g > 0) {
            EXPECT_LT(perf.gestures[g - 1].tick, gesture.tick);
        }
        ASSERT_FALSE(gesture.note_ids.empty());
        const GuitarNote& first = perf.notes[gesture.note_ids.front()];
        EXPECT_EQ(first.onset, gesture.tick);
        EXPECT_EQ(perf.notes[gesture.note_ids.back()].onset, gesture.last_onset);
        for (std::size_t k = 0; k < gesture.note_ids.size(); ++k) {
            const GuitarNote& n = perf.notes[gesture.note_ids[k]];
            EXPECT_EQ(n.onset - gesture.tick,
                      12u * static_cast<unsigned>(std::abs(n.string - first.string)));
            EXPECT_EQ(n.direction, gesture.direction);
            EXPECT_GE(n.end, n.onset + 116);
            // Each later string of a strum is a little softer.
            if (k > 0) {
                EXPECT_LE(n.velocity, perf.notes[gesture.note_ids[k - 1]].velocity);
            }
        }
        if (gesture.direction == 1) { // an up-stroke starts on the highest string
            EXPECT_GT(first.string, perf.notes[gesture.note_ids.back()].string);
        }
    }
    for (std::size_t i = 0; i < perf.notes.size(); ++i)
        EXPECT_EQ(perf.notes[i].id, i);
}

TEST(StrumPlan, PartialStrokeOnThreeStringsPlaysTheTopTwo) {
    const HarmonicSpan three = with_strings(e_major_span(), {2, 3, 4});
    Plan p = plan_of({three, three, three, three, three, three, three, three});
    ASSERT_EQ(outcome(p), "ok");
    bool partial_seen = false;
    for (const GuitarGesture& g : p.performance.gestures) {
        if (g.note_ids.size() == 2) {
            partial_seen = true;
            for (std::uint64_t id : g.note_ids)
                EXPECT_NE(p.performance.notes[id].string, 2);
        } else {
            EXPECT_EQ(g.note_ids.size(), 3u);
        }
    }
    EXPECT_TRUE(partial_seen);
}

TEST(StrumPlan, GatePercentageByRecipe) {
    // Funk, jazz and the reggae family (recipes 3, 4 and 6) choke their strums; the rest ring.
    for (const auto& [recipe, pct] : {std::pair{0, 85u}, std::pair{1, 85u}, std::pair{2, 85u},
                                      std::pair{3, 55u}, std::pair{4, 55u}, std::pair{5, 85u},
                                      std::pair{6, 55u}, std::pair{7, 85u}, std::pair{8, 85u}}) {
        Plan p = plan_of({e_major_span(), e_major_span()}, std::uint8_t(recipe));
        ASSERT_EQ(outcome(p), "ok");
        const auto& gestures = p.performance.gestures;
        bool checked = false;
        for (std::size_t g = 0; g + 1 < gestures.size(); ++g) {
            if (gestures[g].span_index != gestures[g + 1].span_index)
                continue; // the last strum of a span rings up to the span's end
            const std::uint64_t gap = gestures[g + 1].tick - gestures[g].tick;
            const std::uint64_t held = pct * gap / 100;
            const std::uint64_t sweep = gestures[g].last_onset - gestures[g].tick;
            if (held <= 116 + sweep || gap - held < 20)
                continue; // the minimum gate or the 10 ms gap decides instead
            EXPECT_EQ(p.performance.notes[gestures[g].note_ids[0]].end, gestures[g].tick + held);
            checked = true;
        }
        EXPECT_TRUE(checked) << recipe;
    }
}

TEST(StrumPlan, Refusals) {
    Plan meter = plan_of({e_major_span(), e_major_span()});
    meter.song.meter_points = {{3840, {3, 4}, {}, 0}};
    meter.song.length_ticks = 3840 + 2880;
    meter.performance.spans[1].end = 3840 + 2880;
    EXPECT_EQ(outcome(meter), "guitar currently supports phase-aware 4/4; encountered 3/4");
    EXPECT_TRUE(meter.performance.notes.empty());

    // An authored silence starting on beat three's strum, ending before its top string.
    Plan silence = plan_of({e_major_span()});
    silence.performance.rests = {{1920, 1925, rest_authored}};
    EXPECT_EQ(outcome(silence),
              "guitar control: a silence boundary cuts through an in-flight strum; no partial "
              "substitute emitted");

    // A span too short for a gate: the anchored downbeat cannot ring 60 ms.
    Plan tight = plan_of({e_major_span(), a_major_span()});
    tight.performance.spans[0].end = 150;
    tight.performance.spans[1].start = 150;
    EXPECT_EQ(outcome(tight), "guitar physical witness at tick 0: required/style gesture has "
                              "no60ms gate plus sweep before hand/control boundary");

    Plan unsourced = plan_of({e_major_span()});
    unsourced.performance.sources.clear();
    EXPECT_EQ(outcome(unsourced), "guitar performance: strum plan without a captured source");

    Plan overflow = plan_of({e_major_span()});
    overflow.parameters.options.loops = 1;
    overflow.performance.spans[0].start = std::numeric_limits<std::uint64_t>::max() - 10;
    EXPECT_EQ(outcome(overflow), "guitar bounded preparation: loop tick overflow");
}

TEST(StrumPlan, SpanWithoutAttackIsRefusedUnlessSilenced) {
    Plan p = plan_of({e_major_span(), e_major_span()});
    const HarmonicSpan& span = p.performance.spans[0];
    std::vector<GuitarOmission> omissions;
    // A span between eighth slots has no cell.
    HarmonicSpan narrow = span;
    narrow.start = 10;
    narrow.end = 400;
    const auto none =
        place_span_gestures(p.song, narrow, p.performance.sources[0], 400, 0, omissions);
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().message(),
              "guitar chord chord-1 (E): harmonic span contains no admitted metric guitar attack; "
              "unsupported short/phase placement");
    p.song.playback_instructions = {{0, 480, PlaybackKind::silence(), InstructionLane::Comping}};
    const auto silent =
        place_span_gestures(p.song, narrow, p.performance.sources[0], 400, 0, omissions);
    ASSERT_TRUE(silent);
    EXPECT_TRUE(silent->empty());
    HarmonicSpan outside = span;
    outside.end = 9000;
    const auto out =
        place_span_gestures(p.song, outside, p.performance.sources[0], 9000, 0, omissions);
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error().message(), "guitar song: range 0..9000 is outside timeline 0..7680");
}

TEST(StrumPlan, AMeterRestatedInsideABarKeepsTheStrumsOnTheBarsBeats) {
    // Restating 4/4 halfway through the first bar cuts it in two pieces, the second starting
    // 1920 ticks into the bar. Every span, whole bar or starting at the cut, keeps the strums
    // of the uncut bar.
    const sequencer::Song plain = four_four_song(2);
    sequencer::Song restated = plain;
    restated.schema_version = 3;
    restated.meter_points = {{1920, {4, 4}, {}, 1920}};
    const auto grid = prepare_guitar_metric_grid(restated);
    ASSERT_TRUE(grid) << grid.error().message();
    ASSERT_GE(grid->fragments.size(), 2u);
    EXPECT_EQ(grid->fragments[1].start_tick, 1920u);
    EXPECT_EQ(grid->fragments[1].position.offset_ticks, 1920u);

    const Plan p = plan_of({e_major_span(), e_major_span()});
    const CapturedGuitarSource& source = p.performance.sources[0];
    auto ticks = [&](const sequencer::Song& song, GuitarTick start, GuitarTick end) {
        HarmonicSpan span = p.performance.spans[0];
        span.start = start;
        span.end = end;
        std::vector<GuitarOmission> omissions;
        const auto cells = place_span_gestures(song, span, source, end, 0, omissions);
        std::vector<GuitarTick> out;
        EXPECT_TRUE(cells) << (cells ? "" : cells.error().message());
        if (cells)
            for (const GestureCell& c : *cells)
                out.push_back(c.tick);
        return out;
    };
    for (const GuitarTick start : {GuitarTick{0}, GuitarTick{1920}}) {
        const std::vector<GuitarTick> want = ticks(plain, start, 3840);
        ASSERT_FALSE(want.empty()) << start;
        EXPECT_GE(want.front(), start);
        EXPECT_TRUE(std::any_of(want.begin(), want.end(), [](GuitarTick t) { return t >= 1920; }));
        EXPECT_EQ(ticks(restated, start, 3840), want) << "span from " << start;
    }
}

TEST(StrumPlan, TurnaroundsPlayAnUpStrokeOnTheLastOffBeatOfEachPhrase) {
    // Six bars of E, nothing to prepare between them: at fill 1 the turnaround is drawn on the
    // last bar of each four-bar phrase (bar 3) and on the song's last bar (bar 5), an up-stroke
    // on the "and" of four; without fill there is none.
    const auto turnarounds = [](float fill) {
        Plan p = plan_of(std::vector<HarmonicSpan>(6, e_major_span()), 0, fill);
        EXPECT_EQ(outcome(p), "ok");
        std::vector<std::pair<GuitarTick, std::uint8_t>> out;
        for (const GuitarGesture& g : p.performance.gestures) {
            if (g.optional == 1)
                out.emplace_back(g.tick, g.direction);
        }
        return out;
    };
    using Turnarounds = std::vector<std::pair<GuitarTick, std::uint8_t>>;
    EXPECT_EQ(turnarounds(1.0f), (Turnarounds{{3 * 3840 + 3360, 1}, {5 * 3840 + 3360, 1}}));
    EXPECT_EQ(turnarounds(0.0f), Turnarounds{});
}

TEST(StrumPlan, TurnaroundsThatDoNotFitAreOmitted) {
    // Fill 1 always draws the turnaround on bar 3 at 3.5 beats; with a preparation rest before
    // the next shape it cannot be played and is recorded as omitted.
    Plan p = plan_of(
        {e_major_span(), e_major_span(), e_major_span(), e_major_span(), a_major_span()}, 0, 1.0f);
    ASSERT_EQ(outcome(p), "ok");
    bool turnaround = false;
    for (const GuitarGesture& g : p.performance.gestures)
        turnaround = turnaround || g.optional == 1;
    EXPECT_TRUE(turnaround);
    for (const GuitarOmission& o : p.performance.witness.omissions) {
        EXPECT_EQ(o.span_id, "chord-4");
        EXPECT_EQ(o.tick, 3 * 3840u + 3360);
    }
    // An authored rest from tick 15000 leaves the turnaround at 14880 no room for its gate.
    Plan rested = plan_of(
        {e_major_span(), e_major_span(), e_major_span(), e_major_span(), a_major_span()}, 0, 1.0f);
    rested.performance.rests = {{15000, 15360, rest_authored}};
    ASSERT_EQ(outcome(rested), "ok");
    EXPECT_EQ(
        rested.performance.witness.omissions,
        (std::vector<GuitarOmission>{
            {"chord-4", "optional turnaround has no minimum gate before next gesture/preparation",
             3 * 3840u + 3360}}));
}

} // namespace
} // namespace arranger
