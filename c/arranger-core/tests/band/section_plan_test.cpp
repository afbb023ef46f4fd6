/*
 * Runs the planner that composes a song's sections separately and joins them into one plan in
 * performed order. Most tests take a song split into "a" and "b", a sequence of steps and settings
 * for both sections, then check the finished plan or the exact text of a refusal. A plan made
 * earlier can be passed back in, which is how locked drums are carried over, so some tests plan
 * twice and feed in the first result. The rest check the order of the refusals, the tempo ceiling
 * and the time a drummer's foot needs between strikes.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "arranger/band/section_arrangement/plan.hpp"
#include "arranger/band/validation/chart_capture.hpp"
#include "arranger/band/validation/plan.hpp"
#include "band_fixtures.hpp"

namespace arranger {
namespace {

using sequencer::StylePulse;

// The chart reader's four bars split into sections "a" (bars 1-2) and "b" (bars 3-4).
sequencer::Song two_sections(float tempo = 100.0f) {
    // The two sections cover the four bars without a gap, 7680 ticks each, which the expected
    // lengths and shifts below depend on.
    sequencer::Song song = testing::default_song(tempo);
    song.sections = {{"a", "A", 0, 7680}, {"b", "B", 7680, 15360}};
    return song;
}

// A played twice by step s1, then B once.
sequencer::PerformanceSequence a_a_b() {
    // A step holds its id, the section it plays and how many times. The sequence lasts 3 * 7680 =
    // 23040 ticks on the two-section song.
    sequencer::PerformanceSequence sequence;
    sequence.steps = {{"s1", "a", 2}, {"s2", "b", 1}};
    return sequence;
}

// The keys must match the section ids of the song, since a performed section without settings is
// refused. With no manifest given, the style is found by its id.
BandSettings practice_settings(const std::string& style) {
    GenerationOptions options = default_generation_options();
    options.slow_practice = 1;
    return {{"a", SectionStyle{style, std::nullopt, options}},
            {"b", SectionStyle{style, std::nullopt, options}}};
}

TEST(SectionPlan, PracticeRoadPlaysAThenAThenB) {
    const sequencer::Song song = two_sections();
    for (const char* style : {"pop", "modern-hip-hop"}) {
        auto plan =
            plan_section_arrangement(song, a_a_b(), song.tempo_bpm, practice_settings(style),
                                     nullptr, SectionRoad::Practice);
        ASSERT_TRUE(plan.has_value()) << style << ": " << plan.error().message();
        EXPECT_TRUE(validate_accompaniment_plan(*plan).has_value());
        // A plan from the practice road carries schema 4, while one from the chart road carries 6.
        EXPECT_EQ(plan->schema_version, 4u);
        EXPECT_EQ(plan->length_ticks, 23040u);
        ASSERT_EQ(plan->performed_parts.size(), 3u);
        // Settings are kept per source section and not per performance, so three performed parts
        // share two entries.
        EXPECT_EQ(plan->section_styles.size(), 2u);

        // The drums of A appear twice, the second copy shifted by 7680 ticks.
        std::vector<const DrumHit*> first;
        // The pointers refer to hits stored inside `plan`, so it must stay alive and unchanged
        // while they are used.
        std::vector<const DrumHit*> second;
        for (const DrumHit& hit : plan->drums) {
            if (hit.section_id == "performance-section:s1:1")
                first.push_back(&hit);
            if (hit.section_id == "performance-section:s1:2")
                second.push_back(&hit);
        }
        // The size check and the `front()` calls below would prove nothing, or be undefined, if
        // section A had no drums.
        ASSERT_FALSE(first.empty()) << style;
        ASSERT_EQ(first.size(), second.size()) << style;
        EXPECT_EQ(second.front()->tick, first.front()->tick + 7680) << style;
        ASSERT_TRUE(second.front()->chord_id.has_value());
        // The compared prefix is exactly 24 characters long and stops after the "c" that begins
        // the source chord's id, so the test does not depend on which chord the hit falls on.
        EXPECT_EQ(second.front()->chord_id->substr(0, 24), "performance-chord:s1:2:c") << style;
        // The hits are joined section by section, but the plan as a whole must still be in tick
        // order. Equal ticks are allowed.
        EXPECT_TRUE(std::ranges::is_sorted(plan->drums, {}, &DrumHit::tick));

        // The same input must give an equal plan, down to each compared field, so nothing random
        // or left over from the first call may enter it.
        auto again =
            plan_section_arrangement(song, a_a_b(), song.tempo_bpm, practice_settings(style),
                                     nullptr, SectionRoad::Practice);
        ASSERT_TRUE(again.has_value());
        EXPECT_EQ(*again, *plan) << style;

        // Practising again with A's drums locked keeps the drums A played.
        BandSettings locked = practice_settings(style);
        // Just "a" is locked. The earlier plan goes in as the previous one, because a lock without
        // a previous plan is refused.
        locked.at("a").options.drums_locked = true;
        auto kept = plan_section_arrangement(song, a_a_b(), song.tempo_bpm, locked, &*plan,
                                             SectionRoad::Practice);
        ASSERT_TRUE(kept.has_value()) << style << ": " << kept.error().message();
        // Only tick and kit piece are compared, so a change in another field of a hit would not be
        // noticed here.
        const auto drums_of = [](const AccompanimentPlan& p, const std::string& section) {
            std::vector<std::pair<base::Tick, KitPiece>> out;
            for (const DrumHit& hit : p.drums)
                if (hit.section_id == section)
                    out.emplace_back(hit.tick, hit.kit_piece);
            return out;
        };
        EXPECT_EQ(drums_of(*kept, "performance-section:s1:1"),
                  drums_of(*plan, "performance-section:s1:1"))
            << style;
    }
}

// The combined plan starts from the plan of the first performed source: its style, options and
// clock, and no guitar or keyboard capture (the sections' plans carry none).
TEST(SectionPlan, TheCombinedPlanKeepsTheFirstSourcesPlan) {
    const sequencer::Song song = two_sections();
    BandSettings settings = practice_settings("pop");
    // The two sections share a style, so their different seeds are what shows which section's
    // options reached the combined plan.
    settings.at("a").options.variation_seed = 11;
    settings.at("b").options.variation_seed = 22;
    for (const auto& [first, seed] : {std::pair{"a", 11u}, std::pair{"b", 22u}}) {
        sequencer::PerformanceSequence sequence;
        // `first` is a pointer to characters, so one side is made a string to compare the text and
        // not the addresses. The second step then plays the other section.
        sequence.steps = {{"s1", first, 1}, {"s2", first == std::string("a") ? "b" : "a", 1}};
        auto plan = plan_section_arrangement(song, sequence, song.tempo_bpm, settings, nullptr,
                                             SectionRoad::Practice);
        ASSERT_TRUE(plan.has_value()) << first << ": " << plan.error().message();
        EXPECT_EQ(plan->options.variation_seed, seed) << first;
        EXPECT_EQ(plan->style_id, StyleId{"pop"}) << first;
        EXPECT_EQ(plan->tempo_bpm, song.tempo_bpm) << first;
        EXPECT_FALSE(plan->guitar_capture.has_value()) << first;
        EXPECT_FALSE(plan->keyboard_capture.has_value()) << first;
    }
}

// When the sections are played once each in song order, events keep their source ids. The
// "performance-" ids in the A, A, B test come with its repeated section.
TEST(SectionPlan, IdentityPerformanceKeepsSourceIds) {
    const sequencer::Song song = two_sections();
    sequencer::PerformanceSequence linear;
    linear.steps = {{"s1", "a", 1}, {"s2", "b", 1}};
    auto plan = plan_section_arrangement(song, linear, song.tempo_bpm, practice_settings("pop"),
                                         nullptr, SectionRoad::Practice);
    ASSERT_TRUE(plan.has_value()) << plan.error().message();
    for (const DrumHit& hit : plan->drums) {
        EXPECT_TRUE(hit.section_id == "a" || hit.section_id == "b");
        // A hit without a chord id counts as an empty string here and so passes the check.
        EXPECT_FALSE(hit.chord_id.value_or("").starts_with("performance-chord:"));
    }
}

TEST(SectionPlan, Refusals) {
    const sequencer::Song song = two_sections();
    BandSettings locked = practice_settings("pop");
    locked.at("a").options.drums_locked = true;
    BandSettings guitar = practice_settings("pop");
    guitar.at("b").options.guitar_locked = true;
    BandSettings missing = practice_settings("pop");
    missing.erase("b");
    // Adding 511 copies to the entries for "a" and "b" gives 513, one above the bound. Removing x0
    // afterwards gives 512.
    BandSettings many = practice_settings("pop");
    for (int i = 0; i < 511; ++i)
        many.emplace("x" + std::to_string(i), many.at("a"));
    // One entry fewer is exactly the bound and still arranges.
    BandSettings at_bound = many;
    at_bound.erase("x0");
    // This song is paired with guitar refusals. The expected error names the guitar and not the
    // tempo, which fixes the order: the guitar check runs before the song is validated.
    sequencer::Song invalid = song;
    invalid.tempo_bpm = -5.0f;
    // Section "b" names a style that resolves to no manifest, carries a captured manifest of
    // another style, or asks for options out of range; "a" composes first and is fine.
    BandSettings unknown_style = practice_settings("pop");
    unknown_style.at("b").style_id = "no-such-style";
    BandSettings other_manifest = practice_settings("pop");
    StyleManifest pop_rock = testing::captured("pop").manifest;
    pop_rock.id = StyleId{"pop-rock"};
    other_manifest.at("b").manifest = pop_rock;
    BandSettings bad_options = practice_settings("pop");
    bad_options.at("b").options.intensity = 2.0f;

    // A previous plan that never played source "a".
    sequencer::PerformanceSequence only_b;
    // The resulting plan maps source "b" alone, so a lock on "a" finds nothing in it to reuse.
    only_b.steps = {{"s2", "b", 1}};
    const AccompanimentPlan previous = *plan_section_arrangement(
        song, only_b, song.tempo_bpm, practice_settings("pop"), nullptr, SectionRoad::Practice);
    // A previous plan with a captured guitar is refused before it is validated.
    AccompanimentPlan guitar_previous = previous;
    // A default-constructed capture is enough, since its presence is what leads to the refusal.
    guitar_previous.guitar_capture = CapturedGuitar{};
    // A previous plan is validated even when no section locks a part.
    AccompanimentPlan too_fast_previous = previous;
    // 500 BPM lies above the accepted 20..=320. The case using this plan has no locks, so the
    // error must come from validating the previous plan itself.
    too_fast_previous.tempo_bpm = 500.0f;

    // `previous` points to plans declared above, which must outlive the cases, while songs and
    // settings are copied in. The error text "<ok>" stands for a plan that was made.
    struct Case {
        const char* name;
        sequencer::Song song;
        BandSettings settings;
        const AccompanimentPlan* previous;
        std::string error;
    };
    const Case cases[] = {
        {"a lock without a previous plan", song, locked, nullptr,
         "locked accompaniment is incompatible: locked section tracks require a previous "
         "accompaniment"},
        {"a lock the previous plan never played", song, locked, &previous,
         "locked accompaniment is incompatible: the previous plan has no verifiable mapping for "
         "this locked section"},
        {"a guitar lock on an invalid song", invalid, guitar, nullptr,
         "invalid generation options: guitar source composition requires the shared guitar "
         "planner adapter"},
        {"a previous plan with a captured guitar on an invalid song", invalid,
         practice_settings("pop"), &guitar_previous,
         "invalid generation options: guitar source composition requires the shared guitar "
         "planner adapter"},
        {"512 entries", song, at_bound, nullptr, "<ok>"},
        {"513 entries", song, many, nullptr,
         "invalid generation options: section arrangements require a bounded, nonempty "
         "performance"},
        {"no settings for b", song, missing, nullptr,
         "invalid generation options: missing band settings for section 'b'"},
        {"an unknown style for b", song, unknown_style, nullptr,
         "unknown style id `no-such-style`"},
        {"b captured under another style's id", song, other_manifest, nullptr,
         "invalid generation options: section style identity must match its captured "
         "manifest"},
        {"options out of range for b", song, bad_options, nullptr,
         "invalid generation options: intensity must be finite and in 0..=1"},
        {"an invalid previous plan", song, practice_settings("pop"), &too_fast_previous,
         "invalid song model: accompaniment tempo must be finite and in 20..=320 BPM"},
    };
    // The song's own tempo is passed along, so the cases with the invalid song also hand over -5
    // as the performance tempo.
    for (const Case& c : cases)
        EXPECT_EQ(testing::error_text(plan_section_arrangement(c.song, a_a_b(), c.song.tempo_bpm,
                                                               c.settings, c.previous,
                                                               SectionRoad::Practice)),
                  c.error)
            << c.name;
}

// A performance that plays a section the song does not have cannot be compiled; on either road
// it is refused as an invalid song before any section is composed.
TEST(SectionPlan, APerformanceOfAnUnknownSectionIsAnInvalidSong) {
    // The settings have no entry for "z" either. The expected text is about the sequence, so
    // compiling the performance has to come before the lookup of settings.
    const sequencer::Song song = two_sections();
    sequencer::PerformanceSequence sequence;
    sequence.steps = {{"s1", "a", 1}, {"s2", "z", 1}};
    for (const SectionRoad road : {SectionRoad::Practice, SectionRoad::Chart})
        EXPECT_EQ(testing::error_text(plan_section_arrangement(
                      song, sequence, song.tempo_bpm, practice_settings("pop"), nullptr, road)),
                  "invalid song model: sequence references unknown section id `z`")
            << static_cast<int>(road);
}

// The practice road composes each section on a uniform clock and the chart road from ordinary
// captured notes: a song they cannot carry is refused before anything is composed.
TEST(SectionPlan, EachRoadRefusesTheSongsItCannotCarry) {
    // The added point sits one bar in and names 4/4, the meter the song already has. The practice
    // road refuses it all the same, so having a meter point matters, not a change of meter.
    sequencer::Song metered = two_sections();
    metered.schema_version = 3;
    metered.meter_points.push_back({3840, {4, 4}, {}, 0});
    // One drum shot is enough for both roads to refuse the song, but with different texts, so each
    // road must be tested with it.
    sequencer::Song controlled = two_sections();
    controlled.schema_version = 3;
    controlled.playback_instructions.push_back(
        {960, 1920, sequencer::PlaybackKind::shot(), sequencer::InstructionLane::Drums});
    struct Case {
        const char* name;
        sequencer::Song song;
        SectionRoad road;
        std::string error;
    };
    const Case cases[] = {
        {"a meter map on the practice road", metered, SectionRoad::Practice,
         "invalid song model: slow-practice section generation does not yet admit meter maps or "
         "played controls; they cannot be discarded"},
        {"played controls on the practice road", controlled, SectionRoad::Practice,
         "invalid song model: slow-practice section generation does not yet admit meter maps or "
         "played controls; they cannot be discarded"},
        {"played controls on the chart road", controlled, SectionRoad::Chart,
         "invalid song model: chart source generation requires ordinary captured notes; apply "
         "played controls independently on the performed clock"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(testing::error_text(plan_section_arrangement(c.song, a_a_b(), c.song.tempo_bpm,
                                                               practice_settings("pop"), nullptr,
                                                               c.road)),
                  c.error)
            << c.name;
}

// The ceiling depends on the styles' maximum, the `alt_time` option and the song's tempo. With no
// sections it falls back to 320.
TEST(SectionPlan, TempoCeiling) {
    EXPECT_EQ(section_tempo_ceiling({}, 100.0f), 320.0f);
    AccompanimentPlan half = testing::small_plan();
    half.manifest->maximum_bpm = 180.0f;
    half.options.alt_time = 1;
    // With `alt_time` 1 the style's own maximum of 180 is below 320 and is used as it is.
    EXPECT_EQ(section_tempo_ceiling({{"a", half}}, 100.0f), 180.0f);
    half.manifest->maximum_bpm = 400.0f;
    half.options.alt_time = 2;
    // The maximum of 400 is first held to 320 and then halved for `alt_time` 2, which gives 160.
    // Without the cap it would be 200.
    EXPECT_EQ(section_tempo_ceiling({{"a", half}}, 100.0f), 160.0f);
    // A song already faster than the computed 160 raises the ceiling to its own tempo, so the
    // result does not fall below the tempo that is passed in.
    EXPECT_EQ(section_tempo_ceiling({{"a", half}}, 200.0f), 200.0f);
}

// Eight bars of 7/8, sections "a" and "b" of four bars each, under a built-in style that plays
// 2/4 and 3/8.
TEST(SectionPlan, ChartRoadSevenEight) {
    StyleManifest manifest = testing::captured("modern-hip-hop").manifest;
    // 7/8 itself is not in the list. One 2/4 bar of 1920 ticks and one 3/8 bar of 1440 together
    // make the 3360 ticks of a 7/8 bar.
    manifest.supported_time_signatures = {{4, 4}, {2, 4}, {3, 8}};
    sequencer::Song song = testing::default_song(manifest.preferred_bpm);
    song.time_signature = {7, 8};
    // An eighth note is 480 ticks, so a 7/8 bar has 7 * 480 = 3360.
    song.length_ticks = 8 * 3360;
    // The fixture's chords are replaced by one chord per 7/8 bar, so that chords and sections
    // change on bar lines of the new meter.
    song.chords.clear();
    for (std::uint64_t i = 0; i < 8; ++i) {
        sequencer::ChordEvent chord;
        chord.id = "c" + std::to_string(i + 1);
        chord.start_tick = i * 3360;
        chord.length_ticks = 3360;
        ASSERT_TRUE(sequencer::set_chord_symbol(chord, i % 2 ? "D7" : "Am7").has_value());
        song.chords.push_back(std::move(chord));
    }
    song.sections = {{"a", "A", 0, 4 * 3360}, {"b", "B", 4 * 3360, 8 * 3360}};
    GenerationOptions options = default_generation_options();
    // The pulse is stated outright because a later lock on this source is refused without it.
    options.chart_pulse = ChartPulse{StylePulse::EvenEighths, 1};
    const BandSettings settings = {{"a", SectionStyle{manifest.id.value, manifest, options}},
                                   {"b", SectionStyle{manifest.id.value, manifest, options}}};

    auto plan = plan_section_arrangement(song, a_a_b(), song.tempo_bpm, settings, nullptr,
                                         SectionRoad::Chart);
    ASSERT_TRUE(plan.has_value()) << plan.error().message();
    EXPECT_EQ(plan->schema_version, 6u);
    EXPECT_EQ(plan->numerator, 7);
    ASSERT_TRUE(plan->chart_capture.has_value());
    EXPECT_EQ(plan->chart_capture->sources.size(), 2u);
    // The capture records where "b" lies in the source song, bar 5 at tick 13440. In the
    // performance A, A, B it starts later, at 8 * 3360 = 26880.
    EXPECT_EQ(plan->chart_capture->sources.at("b").start, 4u * 3360);
    EXPECT_TRUE(validate_accompaniment_plan(*plan).has_value());

    // The performance is compiled again on its own, so the plan's captured clock is checked
    // against a song the planner did not hand out.
    auto performed = sequencer::compile_performance(song, a_a_b());
    ASSERT_TRUE(performed.has_value());
    EXPECT_TRUE(check_chart_clock_capture(*plan->chart_capture, *plan, performed->song,
                                          performed->song.tempo_bpm)
                    .has_value());

    auto again = plan_section_arrangement(song, a_a_b(), song.tempo_bpm, settings, nullptr,
                                          SectionRoad::Chart);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(*again, *plan);

    // Locking the drums of "a" against this plan reuses them; a moved source is refused.
    BandSettings locked = settings;
    locked.at("a").options.drums_locked = true;
    auto kept =
        plan_section_arrangement(song, a_a_b(), song.tempo_bpm, locked, &*plan, SectionRoad::Chart);
    ASSERT_TRUE(kept.has_value()) << kept.error().message();
    sequencer::Song moved = song;
    // The sections swap places but keep their ids and lengths. "a" now starts at 13440 and not at
    // 0, so the drums stored for it no longer belong to the same source bars.
    moved.sections = {{"b", "B", 0, 4 * 3360}, {"a", "A", 4 * 3360, 8 * 3360}};
    EXPECT_EQ(testing::error_text(plan_section_arrangement(moved, a_a_b(), moved.tempo_bpm, locked,
                                                           &*plan, SectionRoad::Chart)),
              "locked accompaniment is incompatible: locked source changed its canonical "
              "address, meter map, grouping, phase or player pulse");

    // A lock is proven on the source as it is captured now: a lock without a pulse policy, or
    // with a pulse that cannot play the source's meter, is refused before anything is composed.
    BandSettings unpulsed = locked;
    // The previous plan was made with a pulse and still holds it, but the lock is judged by the
    // current settings, so clearing it here is enough for a refusal.
    unpulsed.at("a").options.chart_pulse.reset();
    BandSettings triplets = locked;
    triplets.at("a").options.chart_pulse = ChartPulse{StylePulse::Triplet, 1};
    // The table points at the settings above and does not copy them, so both must live until the
    // loop is done.
    const std::pair<const BandSettings*, std::string> refusals[] = {
        {&unpulsed, "invalid generation options: a chart source lock needs its explicit pulse "
                    "policy"},
        {&triplets, "invalid generation options: the declared style pulse Triplet cannot play "
                    "written meter TimeSignature { numerator: 7, denominator: 8 }"},
    };
    for (const auto& [refused, text] : refusals)
        EXPECT_EQ(testing::error_text(plan_section_arrangement(
                      song, a_a_b(), song.tempo_bpm, *refused, &*plan, SectionRoad::Chart)),
                  text);
}

// A drummer's foot needs 70 ms before it strikes again, so with two feet a third foot hit may
// follow the first by exactly 70 ms (rounded up to whole ticks at the witnessed tempo) but
// not a tick sooner. Practice plans are witnessed at the song's tempo, chart plans at the
// tempo ceiling.
TEST(SectionPlan, DrumWitnessLetsAFootStrikeAgainAfterSeventyMilliseconds) {
    const sequencer::Song song = testing::default_song(120.0f);
    const struct {
        const char* name;
        bool chart;
        float tempo;
    } cases[] = {{"practice at the song's tempo", false, 120.0f},
                 {"chart at its tempo ceiling", true, 140.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // With 960 ticks to a quarter, 120 BPM gives 70 * 120 * 960 / 60000 = 134.4, rounded up to
        // 135, and 140 BPM gives 156.8, rounded up to 157. Rounding down would allow a strike
        // slightly before the 70 ms are over.
        const auto foot_ticks = static_cast<base::Tick>(
            std::ceil(70.0 * static_cast<double>(c.tempo) * song.ticks_per_quarter / 60000.0));
        // The kicks at 0 and 1 occupy both feet. The third can then be played only by the foot
        // that struck at 0, since the other one is free a tick later.
        const auto witness = [&](base::Tick third) {
            AccompanimentPlan plan;
            plan.options.slow_practice = 1;
            for (const base::Tick tick : {base::Tick{0}, base::Tick{1}, third}) {
                DrumHit hit;
                hit.tick = tick;
                hit.kit_piece = KitPiece::Kick;
                plan.drums.push_back(hit);
            }
            // The practice check takes its tempo from the song, which is why that case must repeat
            // the song's 120. The chart check gets the ceiling as an extra argument.
            return c.chart ? witness_chart_drum_recovery(song, song.tempo_bpm, plan, c.tempo)
                           : witness_section_drum_recovery(song, song.tempo_bpm, plan);
        };
        EXPECT_TRUE(witness(foot_ticks));
        const auto refused = witness(foot_ticks - 1);
        ASSERT_FALSE(refused);
        // The event number is the zero-based place of the third kick. The refused ticks are 134
        // for practice and 156 for the chart, one below the accepted values.
        EXPECT_EQ(refused.error().message(), AccompanimentError::invalid_options(
                                                 "drum recovery needs more than two feet at tick " +
                                                 std::to_string(foot_ticks - 1) + " (event 2)")
                                                 .message());
    }
}

} // namespace
} // namespace arranger
