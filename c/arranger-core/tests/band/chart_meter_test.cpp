/*
 * Composes accompaniment from a chart's written bars and checks the stages on the way: whether the
 * style covers the meters, how written bars become grid spans, where fills fall, and how far an
 * onset may move. The result of chart_catalog_grid is an input to the fill points, the bass and
 * the placing of onsets, so those tests build it first; compose_chart_accompaniment takes the song
 * itself and needs no grid from its caller. Songs come from chart_song and are then bent for one
 * rule at a time.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include "arranger/band/chart_meter.hpp"
#include "arranger/band/validation/plan.hpp"
#include "band_fixtures.hpp"

namespace arranger {
namespace {

using sequencer::StylePulse;
using sequencer::TimeSignature;

// `bars` bars of one meter at 960 ticks per quarter, a chord a bar, one section.
sequencer::Song chart_song(std::uint64_t bars, TimeSignature meter, float tempo = 100.0f) {
    sequencer::Song song = testing::default_song(tempo);
    // A quarter is 960 ticks, so a bar is numerator x 3840 / denominator: 3840 for 4/4, 3360 for
    // 7/8, 2400 for 5/8. With bars = 0 the song has no chords and no length, which one of the
    // refusal cases relies on.
    const base::Tick bar = base::Tick{meter.numerator} * 960 * 4 / meter.denominator;
    song.time_signature = meter;
    song.length_ticks = bars * bar;
    song.chords.clear();
    const char* labels[] = {"Am7", "D7", "Fmaj7", "E7"};
    for (std::uint64_t i = 0; i < bars; ++i) {
        sequencer::ChordEvent chord;
        chord.id = "c" + std::to_string(i + 1);
        chord.start_tick = i * bar;
        chord.length_ticks = bar;
        EXPECT_TRUE(sequencer::set_chord_symbol(chord, labels[i % 4]).has_value());
        song.chords.push_back(std::move(chord));
    }
    song.sections = {{"a", "A", 0, song.length_ticks}};
    return song;
}

// The captured style keeps its recipe and engine; only the list of meters is replaced, so a
// missing chart component comes from that list.
StyleManifest catalogue_manifest(std::vector<TimeSignature> meters) {
    StyleManifest manifest = testing::captured("modern-hip-hop").manifest;
    manifest.supported_time_signatures = std::move(meters);
    return manifest;
}

StyleRegistry one_style(const StyleManifest& manifest) {
    StyleRegistry registry;
    EXPECT_TRUE(register_style_manifest(registry, manifest).has_value());
    return registry;
}

TEST(ChartMeter, MeterSupport) {
    const std::string lacking = "invalid generation options: style `modern-hip-hop` does not "
                                "support chart component ";
    StyleManifest family = catalogue_manifest({{4, 4}});
    // Without a recipe even the listed 4/4 is refused.
    family.engine.catalog_recipe.reset();
    struct Case {
        const char* name;
        sequencer::Song song;
        StyleManifest manifest;
        std::string error;
    };
    // A 7/8 bar is played as a 2/4 and a 3/8 part, and the style must list both. It has no use for
    // 4/4 itself, as the third row shows by leaving that out. 5/8 passes with nothing but 4/4
    // listed.
    const Case cases[] = {
        {"7/8 without 3/8", chart_song(8, {7, 8}), catalogue_manifest({{4, 4}, {2, 4}}),
         lacking + "3/8"},
        {"7/8 without 2/4", chart_song(8, {7, 8}), catalogue_manifest({{4, 4}, {3, 8}}),
         lacking + "2/4"},
        {"7/8 with 2/4 and 3/8", chart_song(8, {7, 8}), catalogue_manifest({{2, 4}, {3, 8}}),
         "<ok>"},
        {"5/8 under recipe 4", chart_song(4, {5, 8}), catalogue_manifest({{4, 4}}), "<ok>"},
        {"no catalogue recipe", chart_song(4, {4, 4}), family,
         "invalid generation options: chart meter support requires a declared catalog style"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(testing::error_text(
                      check_chart_meter_support(c.song, c.manifest, 1, StylePulse::EvenEighths)),
                  c.error)
            << c.name;
}

// Writes each span as start+length/beat@slot, with p where pickups are allowed and L on the last
// span, so that a whole grid compares as one string. The slot offset has to be set on each bar,
// since it is dereferenced here.
std::string describe(const CatalogGrid& grid) {
    std::string out;
    for (const CatalogBar& bar : grid.bars)
        out += (out.empty() ? "" : " ") + std::to_string(bar.start) + "+" +
               std::to_string(bar.length) + "/" + std::to_string(bar.beat) + "@" +
               std::to_string(*bar.slot_offset) + (bar.allows_pickups ? "p" : "") +
               (bar.is_last ? "L" : "");
    return out;
}

TEST(ChartMeter, GridsOfWrittenBars) {
    const sequencer::Song song = chart_song(2, {7, 8});
    auto bass = chart_catalog_grid(song, 1, StylePulse::EvenEighths, true);
    ASSERT_TRUE(bass.has_value());
    // 7/8 plays as 2/4 then 3/8; the bass counts the 3/8 eighths in pairs.
    EXPECT_EQ(describe(*bass), "0+1920/960@0 1920+1440/960@16p 3360+1920/960@28 "
                               "5280+1440/960@44pL");
    // bar_count counts written bars, while bars holds four spans, because each 7/8 bar gives two.
    // A span's index is that of its written bar, hence 1 for the last one.
    EXPECT_EQ(bass->bar_count, 2u);
    EXPECT_EQ(bass->bar_ticks, 1920u);
    EXPECT_EQ(bass->bars[1].pulse, 480u);
    EXPECT_EQ(bass->bars[3].index, 1u);
    auto drums = chart_catalog_grid(song, 1, StylePulse::EvenEighths, false);
    ASSERT_TRUE(drums.has_value());
    // Slots run at eight per beat, which is why the two grids number them differently. For the
    // bass a 3/8 span is 1440 / 960 = 1.5 beats or 12 slots, so the next bar starts at 16 + 12 =
    // 28. For the drums it is 1440 / 480 = 3 beats or 24 slots, and the next bar starts at 40.
    EXPECT_EQ(describe(*drums), "0+1920/960@0 1920+1440/480@16p 3360+1920/960@40 "
                                "5280+1440/480@56pL");

    EXPECT_EQ(testing::error_text(
                  chart_catalog_grid(chart_song(4097, {4, 4}), 1, StylePulse::EvenEighths, true)),
              "invalid generation options: chart composition exceeds 4096 written bars");
    EXPECT_TRUE(
        chart_catalog_grid(chart_song(4096, {4, 4}), 1, StylePulse::EvenEighths, true).has_value());
    EXPECT_FALSE(chart_catalog_grid(song, 2, StylePulse::EvenEighths, true).has_value());
}

TEST(ChartMeter, ASongEndingInsideItsLastBarKeepsTheSpansStartedBeforeTheEnd) {
    // Two bars of 7/8 cut after the second bar's 2/4: the 3/8 that would follow is not played,
    // and the cut bar, though last, takes no pickups.
    sequencer::Song song = chart_song(2, {7, 8});
    // The cut falls at 5280, where the second bar's 3/8 would start. The last chord and the
    // section are shortened to match, so that neither reaches past the song's end.
    song.length_ticks = 3360 + 1920;
    song.chords.back().length_ticks = 1920;
    song.sections.back().end_tick = song.length_ticks;
    for (const bool doubling : {true, false}) {
        const auto grid = chart_catalog_grid(song, 1, StylePulse::EvenEighths, doubling);
        ASSERT_TRUE(grid.has_value()) << grid.error().message();
        EXPECT_EQ(describe(*grid), doubling ? "0+1920/960@0 1920+1440/960@16p 3360+1920/960@28L"
                                            : "0+1920/960@0 1920+1440/480@16p 3360+1920/960@40L")
            << doubling;
        // The cut bar still counts as a written bar although one of its spans is gone.
        EXPECT_EQ(grid->bar_count, 2u);
    }
}

// The grid and the support check walk the same written bars, but each refuses in its own
// words: the grid as an option of chart composition, the support check as a fault of the song.
TEST(ChartMeter, WalkRefusalsOfTheGridAndTheSupportCheck) {
    const StyleManifest manifest = catalogue_manifest({{4, 4}});
    const auto with_points = [](std::vector<sequencer::MeterPoint> points) {
        sequencer::Song song = chart_song(2, {4, 4});
        song.schema_version = 3;
        song.meter_points = std::move(points);
        return song;
    };
    const std::string options = "invalid generation options: ";
    const std::string restart = options + "chart source composition needs a downbeat start and "
                                          "complete internal measures; partial source phases "
                                          "cannot be restarted";
    // The song's own clock is refused before any bar is walked, in the song's words.
    const std::string empty = "invalid song model: timeline length must be nonzero";
    const std::string unordered =
        "invalid song model: meter points must have strictly increasing start ticks (point 1)";
    struct Case {
        const char* name;
        sequencer::Song song;
        std::uint32_t revision;
        std::string grid;
        std::string support;
    };
    // Partial bars trouble the grid alone; the support check accepts both of those rows. The 960
    // at the end of a meter point puts tick 0 one beat into its bar. Two points on tick 0 break
    // the strict order, and the message names the second, counted from zero, as point 1. In both
    // functions 4096 bars pass and 4097 do not.
    const Case cases[] = {
        {"unknown written-meter revision", chart_song(2, {4, 4}), 2,
         options + "unsupported published chart-meter revision 2",
         "invalid song model: unsupported published chart-meter revision 2"},
        {"a song of no length", chart_song(0, {4, 4}), 1, empty, empty},
        {"4096 bars", chart_song(4096, {4, 4}), 1, "<ok>", "<ok>"},
        {"4097 bars", chart_song(4097, {4, 4}), 1,
         options + "chart composition exceeds 4096 written bars",
         options + "chart meter support exceeds the bounded source bar count"},
        // A meter change half-way through the first bar leaves that bar incomplete.
        {"incomplete internal bar", with_points({{1920, {4, 4}, {}, 0}}), 1, restart, "<ok>"},
        {"first bar starts on its second beat", with_points({{0, {4, 4}, {}, 960}}), 1, restart,
         "<ok>"},
        {"a meter map the song clock refuses",
         with_points({{0, {4, 4}, {}, 0}, {0, {3, 4}, {}, 0}}), 1, unordered, unordered},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(testing::error_text(
                      chart_catalog_grid(c.song, c.revision, StylePulse::EvenEighths, true)),
                  c.grid)
            << c.name;
        EXPECT_EQ(testing::error_text(check_chart_meter_support(c.song, manifest, c.revision,
                                                                StylePulse::EvenEighths)),
                  c.support)
            << c.name;
    }
}

TEST(ChartMeter, FillPoints) {
    const sequencer::Song song = chart_song(8, {4, 4});
    const auto grid = *chart_catalog_grid(song, 1, StylePulse::EvenEighths, false);
    StyleEngine engine = catalogue_manifest({}).engine;
    engine.fill_probability = 1.0f;
    // Eight 4/4 bars are 30720 ticks, so the points are the ends of bars four and eight. The inner
    // one depends on the engine's fill probability and vanishes when that is 0, while the one at
    // the section's end stays. Passing 0.0 as the third argument removes both.
    EXPECT_EQ(chart_fill_points(song, engine, 1.0f, 7, grid),
              (std::vector<ChartFillPoint>{{0, 15360}, {0, 30720}}));
    EXPECT_TRUE(chart_fill_points(song, engine, 0.0f, 7, grid).empty());
    engine.fill_probability = 0.0f;
    EXPECT_EQ(chart_fill_points(song, engine, 1.0f, 7, grid),
              (std::vector<ChartFillPoint>{{0, 30720}}));

    sequencer::Song tiny = song;
    // The one-tick first section gets no fill point; the point that remains carries section index
    // 1.
    tiny.sections = {{"a", "A", 0, 1}, {"b", "B", 1, song.length_ticks}};
    EXPECT_EQ(chart_fill_points(tiny, engine, 1.0f, 7, grid),
              (std::vector<ChartFillPoint>{{1, 30720}}));
}

TEST(ChartMeter, NoChordCharts) {
    std::vector<sequencer::ChordEvent> chords = {testing::no_chord("c1", 0, 3840),
                                                 testing::no_chord("c2", 3840, 3840, "n.c.")};
    EXPECT_TRUE(all_chords_no_chord(chords));
    // An empty list counts as all N.C., since it holds no chord that says otherwise. Lower case is
    // accepted as well, but the leading blank in " N.C." added below makes a chord that no longer
    // matches.
    EXPECT_TRUE(all_chords_no_chord({}));
    chords.push_back(testing::no_chord("c3", 7680, 3840, " N.C."));
    EXPECT_FALSE(all_chords_no_chord(chords));
}

TEST(ChartMeter, Composition) {
    const StyleManifest manifest = catalogue_manifest({{4, 4}, {2, 4}, {3, 8}});
    const StyleRegistry registry = one_style(manifest);
    const StyleId id = manifest.id;
    const auto tempo = manifest.preferred_bpm;
    const GenerationOptions defaults = default_generation_options();

    // 4/4 is listed by the style directly, and 7/8 is covered by its 2/4 and 3/8 parts. Each song
    // is composed twice from equal arguments, and the two plans must be equal: composition has to
    // be repeatable.
    for (const TimeSignature meter : {TimeSignature{4, 4}, TimeSignature{7, 8}}) {
        const sequencer::Song song = chart_song(8, meter, tempo);
        auto first = compose_chart_accompaniment(song, song.tempo_bpm, id, defaults, 1,
                                                 StylePulse::EvenEighths, registry);
        ASSERT_TRUE(first.has_value()) << first.error().message();
        EXPECT_TRUE(validate_accompaniment_plan(first->plan).has_value());
        EXPECT_EQ(first->plan.sampled_performance, 3u);
        EXPECT_EQ(first->plan.schema_version, 1u);
        EXPECT_FALSE(first->plan.bass.empty());
        EXPECT_FALSE(first->plan.drums.empty());
        auto again = compose_chart_accompaniment(song, song.tempo_bpm, id, defaults, 1,
                                                 StylePulse::EvenEighths, registry);
        ASSERT_TRUE(again.has_value());
        EXPECT_EQ(again->plan, first->plan);
    }

    // A chart made up of explicit N.C. bars can be composed. The symbol H7 further down is
    // different: it is neither supported harmony nor N.C., so a chart with nothing else is
    // refused.
    sequencer::Song silent = chart_song(4, {4, 4}, tempo);
    for (std::size_t i = 0; i < silent.chords.size(); ++i)
        silent.chords[i] = testing::no_chord("n" + std::to_string(i), i * 3840, 3840);
    EXPECT_TRUE(compose_chart_accompaniment(silent, silent.tempo_bpm, id, defaults, 1,
                                            StylePulse::EvenEighths, registry)
                    .has_value());

    const std::string prefix = "invalid generation options: ";
    const sequencer::Song song = chart_song(4, {4, 4}, tempo);
    sequencer::Song unparsed = song;
    unparsed.chords = {testing::no_chord("c1", 0, song.length_ticks, "H7")};
    GenerationOptions pulsed = defaults;
    pulsed.chart_pulse = ChartPulse{StylePulse::EvenEighths, 1};
    GenerationOptions practice = defaults;
    practice.slow_practice = 1;
    GenerationOptions locked = defaults;
    locked.bass_locked = true;
    // The style without a recipe sits under its own id in a registry of its own, so its row passes
    // the style lookup and fails on the recipe.
    StyleManifest family = manifest;
    family.id = StyleId{"chart-family"};
    family.engine.catalog_recipe.reset();
    family.recipe_revision = 3;
    const StyleRegistry family_registry = one_style(family);
    struct Case {
        const char* name;
        sequencer::Song song;
        GenerationOptions options;
        const StyleRegistry* registry;
        StyleId style;
        std::string error;
    };
    // Each row starts from a song, options and style that compose without error and spoils one of
    // them, so the text shows which rule refused. The registries are held by pointer and must
    // outlive the table.
    const Case cases[] = {
        {"pulse in the options", song, pulsed, &registry, id,
         "prepare raw chart notes with an explicit policy argument, then capture the complete "
         "source clock"},
        {"tempo above the style", chart_song(4, {4, 4}, manifest.maximum_bpm + 1.0f), defaults,
         &registry, id, "chart composition needs an admitted style reference tempo"},
        {"slow practice", song, practice, &registry, id,
         "chart ALT and slow-practice policies require explicit source clock composition"},
        {"a locked track", song, locked, &registry, id,
         "chart guitar and track locks require the source-owned capture adapter"},
        {"no catalogue recipe", song, defaults, &family_registry, family.id,
         "chart composition needs a catalog style recipe"},
        {"no supported chord", unparsed, defaults, &registry, id,
         "chart composition needs supported harmony or explicit N.C."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(testing::error_text(
                      compose_chart_accompaniment(c.song, c.song.tempo_bpm, c.style, c.options, 1,
                                                  StylePulse::EvenEighths, *c.registry)),
                  prefix + c.error)
            << c.name;
    // An unknown style fails with the kind Style, not as an invalid option, so it is checked apart
    // from the table with its shared prefix.
    auto unknown = compose_chart_accompaniment(song, song.tempo_bpm, StyleId{"no-such-style"},
                                               defaults, 1, StylePulse::EvenEighths, registry);
    ASSERT_FALSE(unknown.has_value());
    EXPECT_EQ(unknown.error().kind, AccompanimentError::Kind::Style);
}

TEST(ChartMeter, BassRefusesHumanisingOutsideItsRange) {
    const StyleManifest manifest = catalogue_manifest({{4, 4}});
    const sequencer::Song song = chart_song(4, {4, 4}, manifest.preferred_bpm);
    auto grid = chart_catalog_grid(song, 1, StylePulse::EvenEighths, true);
    ASSERT_TRUE(grid.has_value());
    const std::string refused =
        "invalid generation options: generation options and style performance controls are "
        "validated";
    struct Case {
        const char* name;
        float humanize;
        float scale;
        std::string error;
    };
    // The option and the style's own spread are refused with the same text. NaN needs its own row
    // because comparisons such as > and < with it are false, so a check for values above 1 alone
    // would let it through.
    const Case cases[] = {
        {"defaults", 0.22f, manifest.engine.humanize_scale, "<ok>"},
        {"humanize above 1", 1.5f, manifest.engine.humanize_scale, refused},
        {"humanize NaN", std::numeric_limits<float>::quiet_NaN(), manifest.engine.humanize_scale,
         refused},
        {"style spread above 2", 0.22f, 2.5f, refused},
    };
    for (const Case& c : cases) {
        GenerationOptions options = default_generation_options();
        options.humanize = c.humanize;
        StyleEngine engine = manifest.engine;
        engine.humanize_scale = c.scale;
        EXPECT_EQ(testing::error_text(compose_chart_bass(song, song.tempo_bpm, engine, options,
                                                         *grid, manifest.maximum_bpm)),
                  c.error)
            << c.name;
    }
}

// Four bars of 4/4 whose third bar changes chord half way and whose second section starts at
// bar 3: the bounds a placed onset may not leave.
sequencer::Song split_chart_song() {
    sequencer::Song song = chart_song(4, {4, 4});
    // The chord is shortened before it is copied, so both halves get 1920 ticks: 7680 to 9600 and
    // 9600 to 11520. Inserting the copy at position 3 keeps the chords in time order.
    song.chords[2].length_ticks = 1920;
    sequencer::ChordEvent half = song.chords[2];
    half.id = "c3b";
    half.start_tick = 7680 + 1920;
    song.chords.insert(song.chords.begin() + 3, half);
    song.sections = {{"a", "A", 0, 7680}, {"b", "B", 7680, song.length_ticks}};
    return song;
}

// Without humanising every onset stays where it was written, in either section.
TEST(ChartMeter, UnhumanisedOnsetsStayPut) {
    const sequencer::Song song = split_chart_song();
    const auto grid = chart_catalog_grid(song, 1, StylePulse::EvenEighths, false);
    ASSERT_TRUE(grid.has_value());
    const rhythm::Humanize still{7, 0.0, 0.0};
    // Steps of 100 land both on eighths, such as 2400, and between them, and they cross the seam
    // at 7680 and the chord change at 9600.
    for (base::Tick tick = 0; tick < song.length_ticks; tick += 100)
        EXPECT_EQ(place_chart_tick(*grid, song, still, tick), tick) << tick;
}

// A humanised onset moves, but never out of its grid bar, its chord or its section, and an onset
// on the pulse or on a chord or section start keeps its place.
TEST(ChartMeter, HumanisedOnsetsStayInsideTheirBarChordAndSection) {
    const sequencer::Song song = split_chart_song();
    const auto grid = chart_catalog_grid(song, 1, StylePulse::EvenEighths, false);
    ASSERT_TRUE(grid.has_value());
    std::uint64_t moved = 0;
    for (std::uint64_t seed = 1; seed <= 4; ++seed) {
        const rhythm::Humanize loose{seed, 1.0, 4000.0};
        for (base::Tick tick = 0; tick < song.length_ticks; tick += 60) {
            const CatalogBar bar = catalog_bar_at(*grid, tick);
            // The bounds are worked out here apart from the code under test: the grid bar,
            // narrowed by the chord and the section that hold the tick. Starts are inclusive and
            // ends exclusive. At tick 9660 the third bar gives 7680 to 11520, and the second half
            // chord raises the low bound to 9600.
            base::Tick low = bar.start;
            base::Tick high = bar.start + bar.length;
            for (const auto& chord : song.chords)
                if (chord.start_tick <= tick && tick < chord.start_tick + chord.length_ticks) {
                    low = std::max(low, chord.start_tick);
                    high = std::min(high, chord.start_tick + chord.length_ticks);
                }
            for (const auto& section : song.sections)
                if (section.start_tick <= tick && tick < section.end_tick) {
                    low = std::max(low, section.start_tick);
                    high = std::min(high, section.end_tick);
                }
            const base::Tick placed = place_chart_tick(*grid, song, loose, tick);
            EXPECT_GE(placed, low) << tick;
            EXPECT_LT(placed, high) << tick;
            if ((tick - bar.start) % bar.pulse == 0 || tick == low) {
                EXPECT_EQ(placed, tick) << tick;
            }
            moved += placed != tick;
        }
    }
    // A placement that never moved an onset would satisfy the bounds above, so movement is
    // required too. The loops make 4 x 256 = 1024 placements, and more than 100 of them have to
    // change the tick.
    EXPECT_GT(moved, 100u);
}

// An onset whose room (bar, chord and section together) is a sixteenth note or less has
// nowhere to go and is held; one tick more room and humanising moves it again.
TEST(ChartMeter, OnsetsInASixteenthOfRoomAreHeld) {
    const sequencer::Song plain = chart_song(4, {4, 4});
    const auto grid = chart_catalog_grid(plain, 1, StylePulse::EvenEighths, false);
    ASSERT_TRUE(grid.has_value());
    const auto with_room = [&](base::Tick room) {
        sequencer::Song song = plain;
        sequencer::ChordEvent short_chord = song.chords[0];
        sequencer::ChordEvent rest = song.chords[0];
        // The first bar's chord is divided into three: 0 to 1000, the short one of the given room,
        // and the rest up to 3840. For a room of 240 the rest starts at 1240 and is 2600 ticks
        // long.
        song.chords[0].length_ticks = 1000;
        short_chord.id = "short";
        short_chord.start_tick = 1000;
        short_chord.length_ticks = room;
        rest.id = "rest";
        rest.start_tick = 1000 + room;
        rest.length_ticks = 3840 - rest.start_tick;
        song.chords.insert(song.chords.begin() + 1, {short_chord, rest});
        return song;
    };
    const auto moved_over_seeds = [&](const sequencer::Song& song) {
        std::uint64_t moved = 0;
        // Tick 1100 lies inside the short chord, off the eighths and away from the chord's start,
        // so only the room can hold it there. Several seeds are tried because a single one might
        // leave the onset in place by chance.
        for (std::uint64_t seed = 1; seed <= 16; ++seed) {
            const base::Tick placed =
                place_chart_tick(*grid, song, rhythm::Humanize{seed, 1.0, 4000.0}, 1100);
            EXPECT_GE(placed, 1000u);
            EXPECT_LT(placed, 1000u + 241u);
            moved += placed != 1100;
        }
        return moved;
    };
    // At 960 ticks per quarter a sixteenth is 240 ticks: the limit itself still holds the onset
    // for all 16 seeds, and 241 frees it for at least one.
    EXPECT_EQ(moved_over_seeds(with_room(240)), 0u);
    EXPECT_GT(moved_over_seeds(with_room(241)), 0u);
}

} // namespace
} // namespace arranger
