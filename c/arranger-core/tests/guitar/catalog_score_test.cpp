#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "arranger/guitar/admission/verifier.hpp"
#include "arranger/guitar/catalog/score/builder.hpp"
#include "arranger/guitar/style_tables.hpp"
#include "guitar_fixtures.hpp"

namespace arranger {
namespace {

using namespace guitar_fixtures;
using sequencer::InstructionLane;
using sequencer::PlaybackKind;

const std::string tempo_window =
    "guitar song: native catalog planning tempo is outside the declared style/ALT ceiling; "
    "practice generation must use its explicit reference-clock policy";

std::string outcome(const GuitarResult<GuitarPerformance>& r) {
    return r ? "ok" : r.error().message();
}

// Every part a planner hands out must pass the verifier and the re-verification of its witness.
void expect_proven(const GuitarResult<GuitarPerformance>& r) {
    if (!r)
        return;
    const auto witness = verify_guitar_performance(*r);
    EXPECT_TRUE(witness) << witness.error().message();
    const auto again = reverify_guitar_admission(*r);
    EXPECT_TRUE(again) << again.error().message();
}

GuitarResult<GuitarPerformance> build(const sequencer::Song& song, const StyleManifest& style,
                                      const GuitarOptions& options, std::uint8_t pulse_scale = 0,
                                      std::uint8_t chart_pulse = no_chart_pulse) {
    auto r = build_catalog_guitar_score(song, song.tempo_bpm, style, options, pulse_scale, nullptr,
                                        1, chart_pulse);
    expect_proven(r);
    return r;
}

// A source as the builder captures it, for the stroke planner alone: straight feel, no fills.
CapturedGuitarSource plain_source(const StyleManifest& style, std::uint8_t mode,
                                  std::uint8_t pulse_scale = 0) {
    CapturedGuitarSource source;
    source.style = style;
    source.tempo_ceiling = source.style.maximum_bpm;
    source.options = catalog_options(mode);
    source.options.groove_feel = rhythm::GrooveFeel::straight();
    source.options.fill = 0.0f;
    source.pulse_scale = pulse_scale;
    source.pattern_family = guitar_pattern_for_style(source.style)->family;
    return source;
}

CapturedGuitarSource plain_source(std::string_view style, std::uint8_t mode,
                                  std::uint8_t pulse_scale = 0) {
    return plain_source(registered_style(style), mode, pulse_scale);
}

// Each picked string's fill partner, by string argument 0..5; others keep their string.
std::uint8_t fill_partner(std::uint8_t argument) {
    constexpr std::array<std::uint8_t, 6> partners = {0, 4, 3, 5, 1, 3};
    return argument < partners.size() ? partners[argument] : argument;
}

std::vector<GuitarTick> ticks_of(const std::vector<Stroke>& strokes) {
    std::vector<GuitarTick> ticks;
    for (const Stroke& s : strokes)
        ticks.push_back(s.tick);
    return ticks;
}

// Every built-in style on the default chart at its preferred tempo, in every catalog playing
// mode and pulse scale.
std::vector<GuitarResult<GuitarPerformance>> sweep() {
    const StyleRegistry& registry = **builtin_style_registry();
    std::vector<GuitarResult<GuitarPerformance>> out;
    for (std::uint8_t k = 0; k < 54; ++k) {
        const StyleManifest& style = *find_builtin_style(registry, static_cast<BuiltinStyle>(k));
        const sequencer::Song song = default_chart(style.preferred_bpm);
        for (std::uint8_t mode = 4; mode <= 7; ++mode)
            for (std::uint8_t scale = 0; scale <= 2; ++scale)
                out.push_back(build(song, style, catalog_options(mode), scale));
    }
    return out;
}

TEST(CatalogGuitar, EveryBuiltInStyleModeAndPulseScale) {
    // The sweep runs on this thread and, at the same time, on a second one: the same parts.
    std::vector<GuitarResult<GuitarPerformance>> other;
    std::thread worker([&other] { other = sweep(); });
    const std::vector<GuitarResult<GuitarPerformance>> first = sweep();
    worker.join();
    EXPECT_TRUE(other == first);

    const StyleRegistry& registry = **builtin_style_registry();
    std::size_t k = 0;
    for (std::uint8_t kind = 0; kind < 54; ++kind) {
        const StyleManifest& style = *find_builtin_style(registry, static_cast<BuiltinStyle>(kind));
        for (std::uint8_t mode = 4; mode <= 7; ++mode) {
            for (std::uint8_t scale = 0; scale <= 2; ++scale, ++k) {
                const auto& r = first[k];
                const std::string name = style.id.value + " mode " + std::to_string(mode) +
                                         " scale " + std::to_string(scale);
                const float ceiling =
                    std::min(style.maximum_bpm, 320.0f / pulse_scale_factor(scale));
                if (ceiling < style.preferred_bpm) {
                    EXPECT_EQ(outcome(r), tempo_window) << name;
                    continue;
                }
                ASSERT_TRUE(r) << name << ": " << r.error().message();
                EXPECT_EQ(r->policy_revision, 2u) << name;
                EXPECT_EQ(r->schema_revision, 1u) << name;
                EXPECT_EQ(r->witness.tempo_ceiling, ceiling) << name;
                EXPECT_EQ(r->spans.size(), 4u) << name;
                EXPECT_TRUE(verify_guitar_performance(*r)) << name;
                EXPECT_TRUE(reverify_guitar_admission(*r)) << name;
            }
        }
    }
}

TEST(CatalogGuitar, TempoWindow) {
    StyleManifest style = registered_style("pop");
    style.minimum_bpm = 60.0f;
    style.preferred_bpm = 100.0f;
    style.maximum_bpm = 200.0f;
    struct Case {
        float tempo;
        std::uint8_t pulse_scale;
        bool accepted;
    };
    const Case cases[] = {
        {200.0f, 0, true}, {200.01f, 0, false}, {60.0f, 0, true},  {59.99f, 0, false},
        {200.0f, 3, true}, {200.01f, 3, false}, {160.0f, 2, true}, {160.01f, 2, false},
        {200.0f, 1, true}, {200.01f, 1, false},
    };
    for (const Case& c : cases) {
        const auto r = build(default_chart(c.tempo), style, catalog_options(4), c.pulse_scale);
        EXPECT_EQ(outcome(r), c.accepted ? "ok" : tempo_window)
            << c.tempo << " scale " << int{c.pulse_scale};
    }

    // Half time doubles the 320 BPM cap, double time halves it; a style without a maximum
    // plans at the cap itself.
    CapturedGuitarSource source;
    source.tempo_ceiling = std::nanf("");
    const std::pair<std::uint8_t, float> caps[] = {
        {0, 320.0f}, {1, 640.0f}, {2, 160.0f}, {3, 320.0f}};
    for (const auto& [scale, cap] : caps) {
        source.pulse_scale = scale;
        EXPECT_EQ(source_tempo_ceiling(source, 2), cap) << int{scale};
    }
    source.tempo_ceiling = 200.0f;
    source.pulse_scale = 2;
    EXPECT_EQ(source_tempo_ceiling(source, 2), 160.0f);
    source.pulse_scale = 1;
    EXPECT_EQ(source_tempo_ceiling(source, 2), 200.0f);
}

// A style whose manifest does not validate is refused with the manifest's own reason, before
// any planning reads its tempo window.
TEST(CatalogGuitar, AnInvalidStyleManifestIsRefused) {
    StyleManifest style = registered_style("pop");
    style.minimum_bpm = 100.0f;
    style.preferred_bpm = 90.0f;
    style.maximum_bpm = 120.0f;
    EXPECT_EQ(outcome(build(default_chart(), style, catalog_options(4))),
              "guitar song: invalid style manifest: tempo must satisfy minimumBpm <= "
              "preferredBpm <= maximumBpm");
}

// Outside the texture modes a phrase's variation may swap the picked strings 3 and 5 of its
// free cells; the fixed cells keep theirs. Pop in mode 3 picks 0 3 2 1 5 3 over its base cells,
// the first and fourth fixed.
TEST(CatalogGuitar, VariationSwapsPickedStringsThreeAndFiveInSomePhrases) {
    const sequencer::Song song = chart_song({"C"});
    CapturedGuitarSource source = plain_source("pop", 3);
    std::set<std::string> seen;
    for (std::uint64_t seed = 0; seed < 32; ++seed) {
        source.options.variation_seed = seed;
        const auto lists = plan_guitar_strokes(song, source);
        ASSERT_TRUE(lists) << lists.error().message();
        std::string arguments;
        for (const Stroke& s : (*lists)[0])
            arguments += (arguments.empty() ? "" : " ") + std::to_string(s.figure_argument);
        seen.insert(arguments);
    }
    EXPECT_EQ(seen, (std::set<std::string>{"0 3 2 1 5 3", "0 5 2 1 3 5"}));
}

// A filled phrase end in modes 2 and 3 turns the free cells of its last two pulses into
// optional strokes: mode 2 strums them as treble pairs, mode 3 moves each picked string to its
// fill partner (1↔4, 2→3, 3→5, 5→3). Fixed cells and the earlier pulses keep their strokes.
TEST(CatalogGuitar, FilledPhraseEndsLightenTheirLastTwoPulses) {
    const sequencer::Song song = chart_song({"C", "G", "Am", "F"});
    const GuitarTick last_two = 3 * 3840 + 1920;
    for (const std::uint8_t mode : {std::uint8_t{2}, std::uint8_t{3}}) {
        CapturedGuitarSource source = plain_source("pop-rock", mode);
        const auto plain = plan_guitar_strokes(song, source);
        source.options.fill = 1.0f;
        const auto filled = plan_guitar_strokes(song, source);
        ASSERT_TRUE(plain && filled);
        ASSERT_EQ(plain->size(), filled->size());
        std::size_t lightened = 0;
        for (std::size_t c = 0; c < plain->size(); ++c) {
            ASSERT_EQ((*plain)[c].size(), (*filled)[c].size()) << int{mode};
            for (std::size_t k = 0; k < (*plain)[c].size(); ++k) {
                const Stroke& before = (*plain)[c][k];
                const Stroke& after = (*filled)[c][k];
                EXPECT_EQ(after.tick, before.tick);
                if (before.tick < last_two || before.fixed != 0) {
                    EXPECT_EQ(after, before) << int{mode} << " at " << before.tick;
                    continue;
                }
                ++lightened;
                EXPECT_EQ(after.optional, 1) << int{mode} << " at " << before.tick;
                if (mode == 2) {
                    EXPECT_EQ(after.figure, figure_treble_pair) << before.tick;
                } else {
                    EXPECT_EQ(after.figure, figure_single_string) << before.tick;
                    EXPECT_EQ(after.figure_argument, fill_partner(before.figure_argument))
                        << before.tick;
                }
            }
        }
        EXPECT_EQ(lightened, 2u) << int{mode};
    }
}

// Across the built-in styles the lightened phrase ends of mode 3 pick every string's partner.
TEST(CatalogGuitar, FilledPhraseEndsPickEachStringsPartnerInEveryStyle) {
    const sequencer::Song song = chart_song({"C", "G", "Am", "F"});
    const StyleRegistry& registry = **builtin_style_registry();
    std::set<std::uint8_t> moved;
    for (std::uint8_t k = 0; k < 54; ++k) {
        const StyleManifest& style = *find_builtin_style(registry, static_cast<BuiltinStyle>(k));
        CapturedGuitarSource source = plain_source(style, 3);
        const auto plain = plan_guitar_strokes(song, source);
        source.options.fill = 1.0f;
        const auto filled = plan_guitar_strokes(song, source);
        ASSERT_TRUE(plain && filled) << style.id.value;
        ASSERT_EQ(plain->size(), filled->size()) << style.id.value;
        for (std::size_t c = 0; c < plain->size(); ++c) {
            ASSERT_EQ((*plain)[c].size(), (*filled)[c].size()) << style.id.value;
            for (std::size_t n = 0; n < (*plain)[c].size(); ++n) {
                const Stroke& before = (*plain)[c][n];
                const Stroke& after = (*filled)[c][n];
                if (after.figure_argument == before.figure_argument)
                    continue;
                EXPECT_EQ(after.figure, figure_single_string) << style.id.value;
                EXPECT_EQ(after.figure_argument, fill_partner(before.figure_argument))
                    << style.id.value << " at " << before.tick;
                moved.insert(before.figure_argument);
            }
        }
    }
    EXPECT_EQ(moved, (std::set<std::uint8_t>{1, 2, 3, 4, 5}));
}

// How long the one note holds that a strike over the part's first span plays on its first
// string, planned alone: the part's own notes and gestures are cleared first.
GuitarResult<GuitarTick> held_alone(GuitarPerformance p, bool up = false, bool accent = false) {
    const HarmonicSpan& span = p.spans[0];
    p.notes.clear();
    p.gestures.clear();
    GuitarStrike strike;
    strike.span_index = 0;
    strike.start = span.start;
    strike.end = span.end;
    strike.strings = {strike_strings(span).front()};
    strike.up = up ? 1 : 0;
    strike.accent = accent ? 1 : 0;
    strike.entry = true;
    if (auto planned = plan_per_string_notes(p, std::vector<GuitarStrike>{strike}); !planned)
        return std::unexpected(planned.error());
    EXPECT_EQ(p.notes.size(), 1u);
    return p.notes.empty() ? 0 : p.notes[0].end - p.notes[0].onset;
}

// In the style-option modes a style's short strokes are choked at its share of a quarter note
// (pop's up strokes at 40%, funk's accents at 24% and its other strokes at 14%, ...), never
// below the minimum gate; a stroke the style gives no share keeps the pattern's gate.
TEST(CatalogGuitar, StyleOptionModesChokeShortStrokesAtTheStyleShare) {
    const auto built = build(default_chart(), registered_style("pop"), catalog_options(6));
    ASSERT_TRUE(built) << built.error().message();
    const GuitarTick tpq = built->ticks_per_quarter;
    const GuitarTick gate = pick_timings(*built)->minimum_gate;
    const StyleRegistry& registry = **builtin_style_registry();
    struct Case {
        std::uint8_t kind; // the built-in style
        bool up, accent;
        GuitarTick percent; // 0: the pattern's gate, longer than a quarter here
    };
    const Case cases[] = {
        {0, true, false, 40},   {0, false, false, 0},   {19, false, true, 24},
        {19, false, false, 14}, {19, true, false, 14},  {20, false, false, 31},
        {21, false, true, 46},  {21, true, false, 32},  {22, false, true, 46},
        {22, false, false, 32}, {32, false, false, 34}, {39, true, false, 38},
        {39, false, true, 0},   {41, true, false, 38},  {26, false, false, 38},
        {46, false, false, 38}, {47, true, false, 38},  {43, false, false, 14},
        {44, false, true, 21},  {1, true, true, 0},
    };
    for (const Case& c : cases) {
        const StyleManifest& style =
            *find_builtin_style(registry, static_cast<BuiltinStyle>(c.kind));
        GuitarPerformance p = *built;
        p.sources.front().style = style;
        const auto held = held_alone(std::move(p), c.up, c.accent);
        ASSERT_TRUE(held) << style.id.value << ": " << held.error().message();
        if (c.percent == 0)
            EXPECT_GT(*held, tpq) << style.id.value;
        else
            EXPECT_EQ(*held, std::max(tpq * c.percent / 100, gate))
                << style.id.value << (c.up ? " up" : " down") << (c.accent ? " accent" : "");
    }
}

// Outside the style-option modes a string rings for its pattern family's share of the gap to
// the next strike.
TEST(CatalogGuitar, EachPatternFamilyRingsItsShareOfTheGap) {
    const auto built = build(default_chart(), registered_style("pop"), catalog_options(4));
    ASSERT_TRUE(built) << built.error().message();
    const HarmonicSpan& span = built->spans[0];
    const GuitarTick gate = pick_timings(*built)->minimum_gate;
    constexpr std::uint64_t from_three[] = {55, 55, 85, 55, 85, 95, 85, 55, 55, 85, 95, 40,
                                            40, 40, 40, 85, 55, 85, 85, 85, 85, 85, 95};
    for (std::uint8_t family = 0; family < 28; ++family) {
        const std::uint64_t percent = family >= 3 && family <= 25 ? from_three[family - 3] : 85;
        GuitarPerformance p = *built;
        p.sources.front().pattern_family = family;
        const auto held = held_alone(std::move(p));
        ASSERT_TRUE(held) << int{family} << ": " << held.error().message();
        EXPECT_EQ(*held, std::max((span.end - span.start) * percent / 100, gate)) << int{family};
    }
}

TEST(CatalogGuitar, PulseScalesPlaceThePatternBars) {
    // Pop's base cells at 960 ticks per quarter: 0, 720, 960, 1920, 2400 and 3360 in a bar.
    const sequencer::Song song = chart_song({"C", "G", "Am", "F"});
    struct Case {
        std::uint8_t pulse_scale;
        std::size_t chord;
        std::vector<GuitarTick> ticks;
    };
    const Case cases[] = {
        {0, 0, {0, 720, 960, 1920, 2400, 3360}},
        // Two pattern bars in one real bar.
        {2, 0, {0, 360, 480, 960, 1200, 1680, 1920, 2280, 2400, 2880, 3120, 3600}},
        // One pattern bar over two real bars: the second takes the pattern's second half.
        {1, 0, {0, 1440, 1920}},
        {1, 1, {3840, 4800, 6720}},
    };
    for (const Case& c : cases) {
        const auto lists = plan_guitar_strokes(song, plain_source("pop", 0, c.pulse_scale));
        ASSERT_TRUE(lists) << lists.error().message();
        ASSERT_EQ(lists->size(), 4u);
        EXPECT_EQ(ticks_of((*lists)[c.chord]), c.ticks)
            << "scale " << int{c.pulse_scale} << " chord " << c.chord;
    }
}

TEST(CatalogGuitar, CompoundAndOddMetersUsePhaseAwarePulses) {
    struct Case {
        sequencer::TimeSignature meter;
        sequencer::Tick bar;
        std::vector<GuitarTick> ticks;
        std::vector<std::uint8_t> beat_groups = {};
    };
    const Case cases[] = {
        // 7/8: pulses of 2, 2 and 3 eighths; the third pulse's sixteenth 2 falls on its second
        // eighth.
        {{7, 8}, 3360, {0, 720, 960, 1920, 2400}},
        // 12/8: four pulses of three eighths; sixteenths 2 and 3 fall on the second and third.
        {{12, 8}, 5760, {0, 960, 1440, 2880, 3360, 4800}},
        // 5/8: a pair, then a three; the three holds only the pattern's first beat.
        {{5, 8}, 2400, {0, 720, 960}},
        // 3/8: one pulse of three eighths; sixteenth 3 falls on its third eighth.
        {{3, 8}, 1440, {0, 960}},
        // 11/8: four pairs, then a three that starts the pattern's first beat again.
        {{11, 8}, 5280, {0, 720, 960, 1920, 2400, 3360, 3840, 4800}},
        // The chart's own grouping replaces the pairs: 3 + 2 + 2.
        {{7, 8}, 3360, {0, 960, 1440, 2400, 2880}, {3, 2, 2}},
    };
    for (const Case& c : cases) {
        sequencer::Song song = chart_song({"C", "G"}, 100.0f, c.bar);
        song.time_signature = c.meter;
        if (!c.beat_groups.empty()) {
            song.schema_version = 3;
            song.meter_points = {{0, c.meter, c.beat_groups, 0}};
        }
        const auto lists = plan_guitar_strokes(song, plain_source("pop", 0));
        ASSERT_TRUE(lists) << lists.error().message();
        EXPECT_EQ(ticks_of((*lists)[0]), c.ticks) << int{c.meter.numerator};
        const auto part = build(song, registered_style("pop"), catalog_options(4));
        EXPECT_EQ(outcome(part), "ok") << int{c.meter.numerator};
    }
}

TEST(CatalogGuitar, FillsFollowTheFillWeight) {
    sequencer::Song song = chart_song({"C", "G", "Am", "F", "C", "G", "Am", "F"});
    song.sections = {{"a", "A", 0, 15360}, {"b", "B", 15360, 23040}, {"c", "C", 23040, 30720}};
    // Rock's base cells leave the fill ending's tick free: 0, 960, 1920 and 2880.
    auto filled_bars = [&](std::uint8_t mode, float fill) {
        CapturedGuitarSource source = plain_source("rock", mode);
        source.options.fill = fill;
        std::set<GuitarTick> bars;
        const auto lists = plan_guitar_strokes(song, source);
        EXPECT_TRUE(lists);
        for (const auto& list : *lists)
            for (const Stroke& s : list)
                if (s.optional != 0) {
                    bars.insert(s.tick / 3840);
                    // Fills sit in the bar's last two pulses.
                    EXPECT_GE(s.tick % 3840, 1920u);
                }
        return bars;
    };
    EXPECT_EQ(filled_bars(0, 0.0f), (std::set<GuitarTick>{}));
    EXPECT_EQ(filled_bars(0, 1.0f), (std::set<GuitarTick>{3, 7}));
    for (std::uint8_t mode = 4; mode <= 7; ++mode) {
        EXPECT_EQ(filled_bars(mode, 0.0f), (std::set<GuitarTick>{})) << int{mode};
        EXPECT_EQ(filled_bars(mode, 1.0f), (std::set<GuitarTick>{3, 5, 7})) << int{mode};
    }
    // The fill ending of the plain modes: an optional up-stroke at seven eighths of the bar.
    CapturedGuitarSource source = plain_source("rock", 0);
    source.options.fill = 1.0f;
    const auto lists = plan_guitar_strokes(song, source);
    ASSERT_TRUE(lists);
    const Stroke& ending = (*lists)[3].back();
    EXPECT_EQ(ending.tick, 3 * 3840u + 3360);
    EXPECT_EQ(ending.up, 1);
    EXPECT_EQ(ending.optional, 1);
    EXPECT_EQ(ending.figure, figure_treble_pair);
    EXPECT_EQ(ending.figure_argument, 5);
}

TEST(CatalogGuitar, DoubledPulseFillsEndThePatternPhraseInTheBarsSecondHalf) {
    // At double pulse scale each real bar plays pattern bars 2b and 2b+1, so the pattern's phrase
    // ends (pattern bars 3 and 7) close real bars 1 and 3, in the last two pulses of their second
    // half.
    const sequencer::Song song = chart_song({"C", "G", "Am", "F"});
    CapturedGuitarSource source = plain_source("rock", 0, 2);
    source.options.fill = 1.0f;
    const auto lists = plan_guitar_strokes(song, source);
    ASSERT_TRUE(lists) << lists.error().message();
    std::set<GuitarTick> bars;
    for (const auto& list : *lists)
        for (const Stroke& s : list)
            if (s.optional != 0) {
                bars.insert(s.tick / 3840);
                EXPECT_GE(s.tick % 3840, 2880u) << s.tick;
            }
    EXPECT_EQ(bars, (std::set<GuitarTick>{1, 3}));
}

TEST(CatalogGuitar, ChordEntries) {
    // Chords 0..3000, 3000..3500 and 3500..3840 in one 4/4 bar.
    sequencer::Song song = chart_song({"C", "G", "Am"}, 100.0f, 0);
    const sequencer::Tick edges[] = {0, 3000, 3500, 3840};
    for (std::size_t i = 0; i < 3; ++i) {
        song.chords[i].start_tick = edges[i];
        song.chords[i].length_ticks = edges[i + 1] - edges[i];
    }
    song.length_ticks = 3840;
    song.sections[0].end_tick = 3840;
    const auto lists = plan_guitar_strokes(song, plain_source("pop", 0));
    ASSERT_TRUE(lists) << lists.error().message();
    // The second chord's first pattern stroke (3360) is too late to hold the entry gate: an
    // entry is put at its exact start.
    ASSERT_EQ((*lists)[1].size(), 2u);
    const Stroke& entry = (*lists)[1][0];
    EXPECT_EQ(entry.tick, 3000u);
    EXPECT_EQ(entry.figure, figure_full_strum);
    EXPECT_EQ(entry.accent, 1);
    EXPECT_EQ(entry.fixed, 1);
    EXPECT_EQ(entry.up, 0);
    // The first chord's pattern stroke at 0 becomes its entry.
    EXPECT_EQ((*lists)[0][0].tick, 0u);
    EXPECT_EQ((*lists)[0][0].fixed, 1);

    // A chord starting inside a comping silence gets no entry.
    song.schema_version = 3;
    song.playback_instructions = {{2900, 3100, PlaybackKind::silence(), InstructionLane::Comping}};
    const auto silenced = plan_guitar_strokes(song, plain_source("pop", 0));
    ASSERT_TRUE(silenced) << silenced.error().message();
    EXPECT_EQ(ticks_of((*silenced)[1]), (std::vector<GuitarTick>{3360}));
}

// Every note carries the section of its chord's start. A chord that starts exactly where a
// section starts belongs to that section, not to the one that ends there; the first chord
// belongs to the first section and the last to the last.
TEST(CatalogGuitar, AChordStartingOnASectionBoundaryIsLabelledWithTheNewSection) {
    sequencer::Song song = chart_song({"C", "G", "Am", "F"});
    song.sections = {
        {"verse", "V", 0, 3840}, {"bridge", "B", 3840, 11520}, {"coda", "C", 11520, 15360}};
    const auto part = build(song, registered_style("pop"), catalog_options(4));
    ASSERT_TRUE(part) << part.error().message();
    const std::string want[] = {"verse", "bridge", "bridge", "coda"};
    std::size_t seen[4] = {};
    for (const GuitarNote& n : part->notes) {
        const auto chord = static_cast<std::size_t>(n.onset / 3840);
        ASSERT_LT(chord, 4u);
        EXPECT_EQ(n.section_id, std::optional<std::string>(want[chord])) << "note at " << n.onset;
        ++seen[chord];
    }
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_GT(seen[i], 0u) << "chord " << i << " is strummed";
}

TEST(CatalogGuitar, VelocitiesStayInRange) {
    for (std::string_view id : {"pop", "funk", "folk", "hard-rock", "bossa-nova"}) {
        const StyleManifest& style = registered_style(id);
        for (std::uint8_t mode = 4; mode <= 7; ++mode) {
            for (std::uint8_t hand = 0; hand <= 3; ++hand) {
                for (float intensity : {0.0f, 1.0f}) {
                    GuitarOptions o = catalog_options(mode);
                    o.hand = hand;
                    o.intensity = intensity;
                    o.fill = 1.0f;
                    const auto r = build(default_chart(style.preferred_bpm), style, o);
                    ASSERT_TRUE(r) << id << " " << r.error().message();
                    for (const GuitarNote& n : r->notes) {
                        EXPECT_GE(n.velocity, 1);
                        EXPECT_LE(n.velocity, 127);
                    }
                }
            }
        }
    }
}

TEST(CatalogGuitar, CompactModeOpensEachChordWithItsLoudestStrum) {
    // Playing mode 6 strums compactly: the strum on a chord's first tick starts at velocity 102,
    // later strums at 91 (accent), 78 (down) or 69 (up), less a little per string, with a small
    // seeded spread. Judged on the first string of each non-optional strum above E3.
    // (Funk's patterns start off the chord's first tick, so it has no opening strum to judge.)
    for (std::string_view id : {"pop", "folk"}) {
        const StyleManifest& style = registered_style(id);
        GuitarOptions o = catalog_options(6);
        o.hand = 0;
        o.intensity = 1.0f;
        const auto r = build(default_chart(style.preferred_bpm), style, o);
        ASSERT_TRUE(r) << id << " " << r.error().message();
        std::size_t openings = 0, later = 0;
        for (const GuitarGesture& g : r->gestures) {
            const GuitarNote& first = r->notes[g.note_ids.front()];
            if (g.optional != 0 || first.pitch < 49)
                continue;
            if (g.tick == r->spans[g.span_index].start) {
                ++openings;
                EXPECT_GE(first.velocity, 100) << id << " at " << g.tick;
                EXPECT_LE(first.velocity, 105) << id << " at " << g.tick;
            } else {
                ++later;
                EXPECT_LE(first.velocity, 94) << id << " at " << g.tick;
                EXPECT_GE(first.velocity, 66) << id << " at " << g.tick;
            }
        }
        EXPECT_GT(openings, 0u) << id;
        EXPECT_GT(later, 0u) << id;
    }
}

TEST(CatalogGuitar, ChartPulsePlacement) {
    sequencer::Song song = default_chart();
    const auto pulsed = build(song, registered_style("pop"), catalog_options(4), 0, 0);
    ASSERT_TRUE(pulsed) << pulsed.error().message();
    EXPECT_EQ(pulsed->schema_revision, 3u);

    // A song that starts in the middle of a bar.
    song.schema_version = 3;
    song.meter_points = {{0, {4, 4}, {}, 960}};
    CapturedGuitarSource source = plain_source("pop", 4);
    source.chart_pulse = 0;
    source.chart_pulse_revision = 1;
    const auto refused = plan_guitar_strokes(song, source);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(),
              "guitar song: new chart-pulse source planning needs a downbeat start and complete "
              "internal bars; captured partial occurrences must use source composition");
    source.chart_pulse = no_chart_pulse;
    EXPECT_TRUE(plan_guitar_strokes(song, source));

    // Its last bar may end early, but a song that is only a pickup bar from beat two to its
    // end still starts off the downbeat.
    source.chart_pulse = 0;
    sequencer::Song cut = chart_song({"C", "G"}, 100.0f, 3840);
    cut.chords.back().length_ticks = 1920;
    cut.length_ticks = 5760;
    cut.sections.front().end_tick = 5760;
    EXPECT_TRUE(plan_guitar_strokes(cut, source));
    sequencer::Song pickup = chart_song({"C"}, 100.0f, 2880);
    pickup.schema_version = 3;
    pickup.meter_points = {{0, {4, 4}, {}, 960}};
    const auto lone = plan_guitar_strokes(pickup, source);
    ASSERT_FALSE(lone);
    EXPECT_EQ(lone.error().message(), refused.error().message());
}

TEST(CatalogGuitar, Refusals) {
    sequencer::Song held = default_chart();
    held.schema_version = 3;
    held.playback_instructions = {{0, 960, PlaybackKind::hold(true), InstructionLane::Comping}};
    EXPECT_EQ(outcome(build(held, registered_style("pop"), catalog_options(4))),
              "guitar control: guitar Hold/Shot/SuppressAttacks requires an explicit performed "
              "instruction adapter");
    EXPECT_EQ(outcome(build(default_chart(), registered_style("trap"), catalog_options(4))), "ok");
    StyleManifest unknown = registered_style("pop");
    unknown.engine.catalog_recipe.reset();
    unknown.id.value = "house-style";
    EXPECT_EQ(outcome(build(default_chart(), unknown, catalog_options(4))),
              "guitar style house-style: no declared catalog or phrase guitar role");

    // 4097 bars of 4/4 at 24 ticks per quarter.
    auto bars = [](std::size_t n) {
        sequencer::Song song = chart_song({"C"}, 100.0f, 96 * n);
        song.ticks_per_quarter = 24;
        return check_physical_meter_fragments(song);
    };
    EXPECT_TRUE(bars(4096));
    const auto over = bars(4097);
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error().message(), "guitar bounded preparation: physical meter fragments");
}

// E, A, D and G at 120 bpm under one comping-lane instruction, projected for the guitar.
GuitarResult<ControlledGuitarLane>
controlled_lane(const sequencer::PlaybackInstruction& instruction) {
    sequencer::Song song = *sequencer::build_default_song(120.0f, {"E", "A", "D", "G"});
    song.schema_version = 3;
    song.playback_instructions = {instruction};
    return project_controlled_guitar_lane(song);
}

// The pop catalogue score over a controlled lane, four strings, without a chart pulse.
auto controlled_score(const ControlledGuitarLane& lane) {
    return build_catalog_guitar_score(lane.song, lane.song.tempo_bpm, registered_style("pop"),
                                      catalog_options(4), 0, &lane, 1, no_chart_pulse);
}

TEST(CatalogGuitar, ControlledLaneMapsIdsBack) {
    const auto lane =
        controlled_lane({1920, 2880, PlaybackKind::hold(true), InstructionLane::Comping});
    ASSERT_TRUE(lane) << lane.error().message();
    const auto r = controlled_score(*lane);
    ASSERT_TRUE(r) << r.error().message();
    expect_proven(r);
    EXPECT_EQ(r->schema_revision, 2u);
    EXPECT_EQ(r->instructions, lane->instructions);
    ASSERT_EQ(r->spans.size(), 5u);
    EXPECT_EQ(r->spans[0].chord_id, "chord-1");
    EXPECT_EQ(r->spans[1].chord_id, "chord-1");
    EXPECT_EQ(r->spans[2].chord_id, "chord-2");
    for (const GuitarNote& n : r->notes)
        EXPECT_EQ(n.span_id, r->spans[n.span_index].chord_id);
    // The Hold strikes its whole chord at its start.
    const auto held = std::find_if(r->gestures.begin(), r->gestures.end(),
                                   [](const GuitarGesture& g) { return g.tick == 1920; });
    EXPECT_NE(held, r->gestures.end());
}

TEST(CatalogGuitar, SuppressedAttacksOverAWholeChordLeaveItUnstruck) {
    // SuppressAttacks over all of the "A" bar leaves that chord with no strum of its own; the
    // part is still planned, its A fingering placed from the chord's start.
    const auto lane =
        controlled_lane({3840, 7680, PlaybackKind::suppress_attacks(), InstructionLane::Comping});
    ASSERT_TRUE(lane) << lane.error().message();
    const auto r = controlled_score(*lane);
    ASSERT_TRUE(r) << r.error().message();
    expect_proven(r);
    for (const GuitarGesture& g : r->gestures)
        EXPECT_FALSE(g.tick >= 3840 && g.tick < 7680) << g.tick;
    EXPECT_TRUE(std::any_of(r->gestures.begin(), r->gestures.end(),
                            [](const GuitarGesture& g) { return g.tick >= 7680; }));
}

TEST(CatalogGuitar, HoldEndingBeforeTheMinimumGateIsRefused) {
    // A held strum at 1920 whose Hold ends one tick before its top string has held the minimum
    // gate; the sweep itself still ends inside the Hold.
    auto held = [&](GuitarTick end) {
        const auto lane =
            controlled_lane({1920, end, PlaybackKind::hold(true), InstructionLane::Comping});
        EXPECT_TRUE(lane) << lane.error().message();
        auto r = controlled_score(*lane);
        expect_proven(r);
        return r;
    };
    const auto whole = held(2880);
    ASSERT_TRUE(whole) << whole.error().message();
    const PickTimings t = *pick_timings(*whole);
    const std::vector<StrikeString> strings = strike_strings(whole->spans[1]);
    const GuitarTick last_attack =
        1920 + t.sweep * (strings.back().string - strings.front().string);
    const auto r = held(last_attack + t.minimum_gate - 1);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(),
              physical_witness_error(last_attack, "per-string gate cannot retain the minimum after "
                                                  "actual re-pluck/preparation"));
    EXPECT_TRUE(held(last_attack + t.minimum_gate));
}

// A strike is turned into notes only when it names one of the performance's spans and strikes
// at least one string; either fault refuses the whole set and leaves the part untouched.
TEST(CatalogGuitar, NotesRefuseStrikesOutsideTheSpans) {
    const auto built = build(default_chart(), registered_style("pop"), catalog_options(4));
    ASSERT_TRUE(built) << built.error().message();
    ASSERT_FALSE(built->spans.empty());
    const auto strike_on = [&](std::size_t span, std::vector<StrikeString> strings) {
        GuitarStrike s;
        s.span_index = span;
        const HarmonicSpan& within = built->spans[std::min(span, built->spans.size() - 1)];
        s.start = within.start;
        s.end = within.end;
        s.strings = std::move(strings);
        s.entry = true;
        return s;
    };
    const std::vector<StrikeString> chord = strike_strings(built->spans[0]);
    ASSERT_FALSE(chord.empty());
    const std::string outside =
        performance_error("strike outside the performance's spans").message();
    const auto& pitches = built->spans[0].string_pitches;
    const auto muted = std::find(pitches.begin(), pitches.end(), std::nullopt);
    ASSERT_NE(muted, pitches.end()) << "the first chord leaves a string muted";
    const StrikeString muted_string{static_cast<std::uint8_t>(muted - pitches.begin()), 0};
    const struct {
        const char* name;
        std::vector<GuitarStrike> strikes;
        std::optional<std::string> error;
    } cases[] = {
        {"the first span's chord", {strike_on(0, chord)}, std::nullopt},
        {"span index one past the spans", {strike_on(built->spans.size(), chord)}, outside},
        {"no strings struck", {strike_on(0, {})}, outside},
        {"a bad strike after a good one", {strike_on(0, chord), strike_on(0, {})}, outside},
        {"a muted string struck",
         {strike_on(0, {muted_string})},
         performance_error("strike on a muted string").message()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GuitarPerformance p = *built;
        p.notes.clear();
        p.gestures.clear();
        const auto r = plan_per_string_notes(p, c.strikes);
        if (c.error) {
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error().message(), *c.error);
            EXPECT_TRUE(p.notes.empty());
            continue;
        }
        ASSERT_TRUE(r) << r.error().message();
        // One note per struck string, each on the string it names.
        ASSERT_EQ(p.notes.size(), chord.size());
        for (std::size_t i = 0; i < chord.size(); ++i) {
            EXPECT_EQ(p.notes[i].string, chord[i].string);
            EXPECT_EQ(p.notes[i].fret, chord[i].fret);
            EXPECT_EQ(p.notes[i].span_index, 0u);
            EXPECT_LT(p.notes[i].onset, p.notes[i].end);
        }
    }
}

// How long one strike on the first chord's first string sounds, from `start` to the chord's end,
// under an optional Shot over [shot_start, shot_end).
struct ShotStrike {
    GuitarTick start = 0;
    bool entry = false;
    std::uint8_t chart_pulse = no_chart_pulse;
    std::optional<std::pair<GuitarTick, GuitarTick>> shot;
};

GuitarTick strike_held(const GuitarPerformance& built, const ShotStrike& s) {
    const HarmonicSpan& span = built.spans[0];
    GuitarPerformance p = built;
    p.notes.clear();
    p.gestures.clear();
    p.sources.front().chart_pulse = s.chart_pulse;
    if (s.shot)
        p.instructions = {{s.shot->first, s.shot->second, control_shot, 2}};
    GuitarStrike strike;
    strike.span_index = 0;
    strike.start = s.start;
    strike.end = span.end;
    strike.strings = {strike_strings(span).front()};
    strike.entry = s.entry;
    const auto r = plan_per_string_notes(p, std::vector<GuitarStrike>{strike});
    EXPECT_TRUE(r) << r.error().message();
    EXPECT_EQ(p.notes.size(), 1u);
    return p.notes.empty() ? GuitarTick{0} : p.notes[0].end - p.notes[0].onset;
}

class CatalogShot : public ::testing::Test {
protected:
    void SetUp() override {
        auto made = build(default_chart(), registered_style("pop"), catalog_options(4));
        ASSERT_TRUE(made) << made.error().message();
        built = std::move(*made);
        span = built.spans[0];
        tpq = built.ticks_per_quarter;
        ASSERT_GE(span.end - span.start, 4 * tpq) << "the first chord lasts a bar";
        gate = pick_timings(built)->minimum_gate;
    }
    GuitarPerformance built;
    HarmonicSpan span;
    GuitarTick tpq = 0;
    GuitarTick gate = 0;
};

// A Shot control pins its strikes: without a chart pulse their gate is the pattern's share of
// one quarter note, whatever the room to the next strike; with a chart pulse the strike keeps
// the gate of its room.
TEST_F(CatalogShot, AShotGatesItsStrikeByAQuarterNoteOnlyWithoutAChartPulse) {
    const auto held = [&](bool shot, std::uint8_t chart_pulse) {
        ShotStrike s{span.start, true, chart_pulse, std::nullopt};
        if (shot)
            s.shot = {span.start, span.end};
        return strike_held(built, s);
    };
    const GuitarTick pinned = held(true, no_chart_pulse);
    EXPECT_GE(pinned, gate);
    EXPECT_LE(pinned, std::max(tpq, gate));
    EXPECT_GT(held(false, no_chart_pulse), tpq);
    EXPECT_GT(held(true, 0), tpq);
    EXPECT_GT(held(false, 0), tpq);
}

// Only a Shot that has begun by the strike and not yet ended pins its gate: a Shot starting a
// tick after the strike, or one ending exactly at it, leaves the strike the gate of its room.
TEST_F(CatalogShot, AShotPinsOnlyTheStrikesItCovers) {
    const GuitarTick at = span.start + tpq;
    struct Case {
        const char* name;
        GuitarTick start, end;
        bool pinned;
    };
    const Case cases[] = {
        {"a Shot from the strike", at, at + tpq, true},
        {"a Shot begun before the strike", span.start, at + 1, true},
        {"a Shot a tick after the strike", at + 1, at + tpq, false},
        {"a Shot ending at the strike", span.start, at, false},
    };
    for (const Case& c : cases) {
        const GuitarTick held =
            strike_held(built, {at, false, no_chart_pulse, std::pair{c.start, c.end}});
        if (c.pinned)
            EXPECT_LE(held, std::max(tpq, gate)) << c.name;
        else
            EXPECT_GT(held, tpq) << c.name;
    }
}

// A picking mode lets a struck string ring on to its strike's end rather than choking it after
// the pattern's gate: modes 1 and 3 always, modes 5 and 7 by the figure code (codes 3, 4, 5 and
// 9..=11 choke every figure; codes 6 and 7 let only a bass note or the low string ring).
// Strumming modes always choke.
TEST(CatalogGuitar, PickedStringsRingWhereThePatternLetsThem) {
    const auto built = build(default_chart(), registered_style("pop"), catalog_options(4));
    ASSERT_TRUE(built) << built.error().message();
    const HarmonicSpan& span = built->spans[0];
    struct Case {
        const char* name;
        std::uint8_t mode, family, figure, argument;
        bool rings;
    };
    const Case cases[] = {
        {"mode 1", 1, 3, figure_full_strum, 0, true},
        {"mode 3", 3, 3, figure_full_strum, 0, true},
        {"mode 5, code 0", 5, 0, figure_full_strum, 0, true},
        {"mode 5, code 3", 5, 3, figure_full_strum, 0, false},
        {"mode 7, code 4", 7, 4, figure_full_strum, 0, false},
        {"mode 5, code 5", 5, 6, figure_full_strum, 0, false},
        {"mode 7, code 8", 7, 9, figure_full_strum, 0, true},
        {"mode 5, code 9", 5, 14, figure_full_strum, 0, false},
        {"mode 7, code 10", 7, 16, figure_full_strum, 0, false},
        {"mode 5, code 11", 5, 12, figure_full_strum, 0, false},
        {"mode 7, code 12", 7, 24, figure_full_strum, 0, true},
        {"code 6, bass note", 5, 7, figure_bass_note, 0, true},
        {"code 6, low string", 5, 7, figure_single_string, 0, true},
        {"code 6, upper string", 5, 7, figure_single_string, 2, false},
        {"code 7, strum", 5, 23, figure_full_strum, 0, false},
        {"mode 4 strums", 4, 0, figure_full_strum, 0, false},
    };
    for (const Case& c : cases) {
        GuitarPerformance p = *built;
        p.notes.clear();
        p.gestures.clear();
        CapturedGuitarSource& source = p.sources.front();
        source.style = catalog_style(6);
        source.pattern_family = c.family;
        source.options.playing_mode = c.mode;
        GuitarStrike strike;
        strike.span_index = 0;
        strike.start = span.start;
        strike.end = span.end;
        strike.strings = {strike_strings(span).front()};
        strike.figure = c.figure;
        strike.figure_argument = c.argument;
        strike.entry = true;
        const auto r = plan_per_string_notes(p, std::vector<GuitarStrike>{strike});
        ASSERT_TRUE(r) << c.name << ": " << r.error().message();
        ASSERT_EQ(p.notes.size(), 1u) << c.name;
        if (c.rings)
            EXPECT_EQ(p.notes[0].end, span.end) << c.name;
        else
            EXPECT_LT(p.notes[0].end, span.end) << c.name;
    }
}

} // namespace
} // namespace arranger
