/*
 * Checks the chart meter capture, a record inside an accompaniment plan of the performed clock and
 * of the sources it was played from. The usual path is to compose a chart plan, give it section
 * styles and performed parts, attach the capture and run the checks on edited copies. Styles,
 * parts and captured sources have to name the same sections and agree on pulse and range, so the
 * helpers below belong together and are changed together. Later tests set the capture beside a
 * guitar or keyboard capture, pass it to other planning roads and probe its budgets.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "arranger/band/chart_meter.hpp"
#include "arranger/band/keys_part.hpp"
#include "arranger/band/section_arrangement/plan.hpp"
#include "arranger/band/uniform.hpp"
#include "arranger/band/validation/chart_capture.hpp"
#include "arranger/band/validation/plan.hpp"
#include "arranger/band/validation/rhythm_capture.hpp"
#include "band_fixtures.hpp"
#include "guitar_plan.hpp"

namespace arranger {
namespace {

using sequencer::StylePulse;
using sequencer::TimeSignature;

// Seven eighths of 480 ticks, at 960 ticks per quarter.
constexpr base::Tick bar_7_8 = 3360;

// Eight bars of 7/8 at 960 ticks per quarter, a chord a bar, one section.
sequencer::Song seven_eight_song() {
    sequencer::Song song = testing::default_song(100.0f);
    song.time_signature = {7, 8};
    song.length_ticks = 8 * bar_7_8;
    song.chords.clear();
    // Am7 and D7 alternate, one chord for each bar, and together they fill the 8 * 3360 = 26880
    // ticks without a gap.
    for (std::uint64_t i = 0; i < 8; ++i) {
        sequencer::ChordEvent chord;
        chord.id = "c" + std::to_string(i + 1);
        chord.start_tick = i * bar_7_8;
        chord.length_ticks = bar_7_8;
        EXPECT_TRUE(sequencer::set_chord_symbol(chord, i % 2 ? "D7" : "Am7").has_value());
        song.chords.push_back(std::move(chord));
    }
    song.sections = {{"a", "A", 0, song.length_ticks}};
    return song;
}

// The source range starts at 0 in both uses, so two parts with different performed starts are
// repeats of the same source. Source and performed range have the same length by construction.
sequencer::PerformedPart part(base::Tick performed_start, base::Tick length,
                              std::uint64_t occurrence) {
    return {"A", "a", 0, length, performed_start, performed_start + length, occurrence};
}

// A chart plan whose source "a" (four 7/8 bars) is played twice, not yet captured.
AccompanimentPlan chart_plan(const sequencer::Song& song) {
    StyleManifest manifest = testing::captured("modern-hip-hop").manifest;
    // 7/8 is not in this list, and the chart composer still has to return a plan for the 7/8 song.
    manifest.supported_time_signatures = {{4, 4}, {2, 4}, {3, 8}};
    StyleRegistry registry;
    // The composer is given the style's id and the registry, so the manifest has to be registered
    // first.
    EXPECT_TRUE(register_style_manifest(registry, manifest).has_value());
    auto composed =
        compose_chart_accompaniment(song, song.tempo_bpm, manifest.id, default_generation_options(),
                                    1, StylePulse::EvenEighths, registry);
    EXPECT_TRUE(composed.has_value()) << composed.error().message();
    AccompanimentPlan plan = composed->plan;
    // Set before the options are copied into the section style. The capture check compares a
    // source's pulse with its section's settings, and the plan's own pulse with the first source,
    // so both need the same value.
    plan.options.chart_pulse = ChartPulse{StylePulse::EvenEighths, 1};
    plan.section_styles["a"] = SectionStyle{manifest.id.value, manifest, plan.options};
    // Four bars are 13440 ticks, so the parts run 0 to 13440 and 13440 to 26880. They meet exactly
    // and end with the song, as the capture check demands.
    plan.performed_parts = {part(0, 4 * bar_7_8, 0), part(4 * bar_7_8, 4 * bar_7_8, 1)};
    return plan;
}

// Matches chart_plan: the key is the section id, the range is the four bars that both parts read,
// and the pulse and revision 1 are those of the section's options.
std::map<std::string, CapturedChartSource> source_a() {
    return {{"a", CapturedChartSource{{}, 1, StylePulse::EvenEighths, 0, 4 * bar_7_8, {7, 8}}}};
}

TEST(ChartMeterCapture, AttachesAndValidates) {
    const sequencer::Song song = seven_eight_song();
    const AccompanimentPlan plan = chart_plan(song);
    auto captured = attach_chart_capture(plan, song, song.tempo_bpm, source_a());
    ASSERT_TRUE(captured.has_value()) << captured.error().message();
    EXPECT_EQ(captured->schema_version, 6u);
    ASSERT_TRUE(captured->chart_capture.has_value());
    EXPECT_EQ(captured->chart_capture->sources, source_a());
    EXPECT_TRUE(validate_accompaniment_plan(*captured).has_value());
    // Attaching returns a new plan and leaves the one passed in without a capture.
    EXPECT_FALSE(plan.chart_capture.has_value());

    AccompanimentPlan five = *captured;
    // The capture stays in place, so it is the schema number that is refused.
    five.schema_version = 5;
    EXPECT_EQ(testing::error_text(validate_accompaniment_plan(five)),
              "invalid song model: unsupported accompaniment schema version 5");

    // Without a capture: schema 6 or any pulse needs one; a plain plan passes.
    AccompanimentPlan bare = *captured;
    // The schema is still 6 and the pulse settings are still there, but the clock they depend on
    // is gone.
    bare.chart_capture.reset();
    const std::string needs = "invalid generation options: chart pulse settings require an "
                              "explicit schema 6 clock capture";
    EXPECT_EQ(testing::error_text(validate_chart_pulse_capture(bare)), needs);
    EXPECT_TRUE(validate_chart_pulse_capture(testing::small_plan()).has_value());
}

TEST(ChartMeterCapture, Consistency) {
    const sequencer::Song song = seven_eight_song();
    // Valid as it stands, which the first row confirms. The other rows each spoil a copy of it.
    const AccompanimentPlan base =
        *attach_chart_capture(chart_plan(song), song, song.tempo_bpm, source_a());
    const std::string prefix = "invalid generation options: ";
    const std::string membership = "chart meter capture requires schema 6 and exact source "
                                   "membership";
    struct Case {
        const char* name;
        void (*edit)(AccompanimentPlan&);
        std::string error;
    };
    // The rows go from membership through coverage and ranges to meter and pulse. In "outside the
    // source" the source shrinks by one bar to 10080 ticks, while the parts still read 13440.
    const Case cases[] = {
        {"back to back", [](AccompanimentPlan&) {}, ""},
        {"empty capture", [](AccompanimentPlan& p) { p.chart_capture->sources.clear(); },
         membership},
        {"one source more",
         [](AccompanimentPlan& p) {
             // No performed part plays "b", so the captured sources no longer match the sections
             // in use.
             p.chart_capture->sources["b"] = p.chart_capture->sources["a"];
         },
         membership},
        {"a one-tick gap",
         [](AccompanimentPlan& p) {
             // Both ends move, so the part keeps its length and the only break is between 13440
             // and 13441.
             p.performed_parts[1].performance_start += 1;
             p.performed_parts[1].performance_end += 1;
         },
         "captured chart occurrences must cover one contiguous performance"},
        {"short of the end",
         [](AccompanimentPlan& p) {
             // Source and performed end shrink together, so the part still agrees with itself and
             // the performance stops at 26879 instead of 26880.
             p.performed_parts[1].source_end -= 1;
             p.performed_parts[1].performance_end -= 1;
         },
         "captured chart occurrences do not cover the whole performance"},
        {"outside the source",
         [](AccompanimentPlan& p) { p.chart_capture->sources["a"].end -= bar_7_8; },
         "chart occurrence is outside its canonical source"},
        {"an empty source range",
         [](AccompanimentPlan& p) { p.chart_capture->sources["a"].end = 0; },
         "invalid captured chart source range"},
        {"3+4 against 4+3",
         [](AccompanimentPlan& p) {
             // Signature, position and phase are equal in both maps, which leaves the grouping as
             // the one difference.
             p.chart_capture->sources["a"].meter_points = {{0, {7, 8}, {4, 3}, 0}};
             p.chart_capture->meter_points = {{0, {7, 8}, {3, 4}, 0}};
         },
         "performed chart meter, grouping or phase differs from its source"},
        {"another source pulse",
         [](AccompanimentPlan& p) { p.chart_capture->sources["a"].pulse = StylePulse::Triplet; },
         "captured chart policy differs from its source settings"},
        {"another primary pulse",
         [](AccompanimentPlan& p) { p.options.chart_pulse->mode = StylePulse::Triplet; },
         "chart plan's primary pulse differs from its first source"},
        {"song and source maps together past the point budget",
         [](AccompanimentPlan& p) {
             // The budget counts the maps together: the source map alone just reaches the limit,
             // and the single point of the song map takes the sum one over it.
             const sequencer::MeterPoint point{0, {7, 8}, {}, 0};
             p.chart_capture->meter_points.assign(1, point);
             p.chart_capture->sources["a"].meter_points.assign(max_chart_capture_points, point);
         },
         "captured chart maps exceed the point budget"},
    };
    for (const Case& c : cases) {
        AccompanimentPlan plan = base;
        c.edit(plan);
        // An empty expected text stands for success; the other rows share the prefix.
        EXPECT_EQ(testing::error_text(capture_chart_meter(*plan.chart_capture, plan)),
                  c.error.empty() ? "<ok>" : prefix + c.error)
            << c.name;
    }
}

TEST(ChartMeterCapture, AgreesWithTheCurrentSong) {
    const sequencer::Song song = seven_eight_song();
    const AccompanimentPlan plan =
        *attach_chart_capture(chart_plan(song), song, song.tempo_bpm, source_a());
    const ChartMeterCapture& capture = *plan.chart_capture;
    EXPECT_TRUE(check_chart_clock_capture(capture, plan, song, song.tempo_bpm).has_value());

    sequencer::Song held = song;
    held.schema_version = 3;
    // A hold on the bass lane changes the played rhythm, which this capture has no place for, so
    // it is refused rather than dropped.
    held.playback_instructions = {
        {0, bar_7_8, sequencer::PlaybackKind::hold(true), sequencer::InstructionLane::Bass}};
    EXPECT_EQ(testing::error_text(check_chart_clock_capture(capture, plan, held, held.tempo_bpm)),
              "invalid generation options: chart clock capture cannot discard played rhythm "
              "instructions");
    sequencer::Song comped = held;
    // The same instruction on the comping lane is accepted, so the refusal above depends on the
    // lane and not on instructions as such.
    comped.playback_instructions[0].lane = sequencer::InstructionLane::Comping;
    EXPECT_TRUE(check_chart_clock_capture(capture, plan, comped, comped.tempo_bpm).has_value());

    sequencer::Song faster = song;
    // The song agrees with the tempo argument but not with the tempo of 100 in the capture.
    // Attaching refuses the pair as well, since the plan was composed at 100.
    faster.tempo_bpm = 101.0f;
    EXPECT_EQ(
        testing::error_text(check_chart_clock_capture(capture, plan, faster, faster.tempo_bpm)),
        "invalid generation options: captured chart clock differs from the current "
        "performed song");
    EXPECT_FALSE(
        attach_chart_capture(chart_plan(song), faster, faster.tempo_bpm, source_a()).has_value());
}

// With a captured guitar the check composes the guitar again over the song, after the rhythm
// instructions and before the clocks are compared; its error passes through.
TEST(ChartMeterCapture, RecomposesACapturedGuitar) {
    const testing::GuitarFixture g = testing::single_guitar();
    const sequencer::Song& song = g.song;
    const base::Tick length = song.length_ticks;
    StyleManifest manifest = testing::captured("modern-hip-hop").manifest;
    StyleRegistry registry;
    ASSERT_TRUE(register_style_manifest(registry, manifest).has_value());
    auto composed =
        compose_chart_accompaniment(song, song.tempo_bpm, manifest.id, default_generation_options(),
                                    1, StylePulse::EvenEighths, registry);
    ASSERT_TRUE(composed.has_value()) << composed.error().message();
    AccompanimentPlan chart = composed->plan;
    chart.options.chart_pulse = ChartPulse{StylePulse::EvenEighths, 1};
    // The fixture's section has the id "A", so the style key, the second field of the performed
    // part and the captured source all use it.
    chart.section_styles["A"] = SectionStyle{manifest.id.value, manifest, chart.options};
    chart.performed_parts = {{"a", "A", 0, length, 0, length, 0}};
    auto attached = attach_chart_capture(
        chart, song, song.tempo_bpm,
        {{"A", CapturedChartSource{{}, 1, StylePulse::EvenEighths, 0, length, {4, 4}}}});
    ASSERT_TRUE(attached.has_value()) << attached.error().message();
    AccompanimentPlan plan = *attached;
    // Added after the chart capture is attached, so attaching had no guitar to deal with and the
    // checks below are the ones that compose it again.
    plan.guitar_capture = g.capture;
    // Serves all four rows, also those with `edited` as the plan, because the two plans differ
    // only in the guitar.
    const ChartMeterCapture& capture = *plan.chart_capture;

    sequencer::Song faster = song;
    faster.tempo_bpm = 101.0f;
    sequencer::Song held = song;
    held.schema_version = 3;
    held.playback_instructions = {
        {0, 1920, sequencer::PlaybackKind::hold(true), sequencer::InstructionLane::Bass}};
    AccompanimentPlan edited = plan;
    edited.guitar_capture->performance.spans.front().candidate_count += 1;
    struct Case {
        const char* name;
        const AccompanimentPlan* plan;
        const sequencer::Song* song;
        std::string message;
    };
    // The last two rows break two things at once to pin the order. With `faster` both the guitar
    // clock and the chart clock are wrong, and the guitar is reported. With `edited` and `held`
    // the instructions are reported before the guitar.
    const Case cases[] = {
        {"the guitar composes again", &plan, &song, "<ok>"},
        {"a guitar its sources no longer compose", &edited, &song,
         "invalid generation options: captured guitar performance differs from its canonical "
         "sources"},
        {"the guitar's clock before the chart clock", &plan, &faster,
         "invalid generation options: guitar source composition: canonical source clock differs "
         "from performed song"},
        {"played rhythm instructions first", &edited, &held,
         "invalid generation options: chart clock capture cannot discard played rhythm "
         "instructions"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(testing::error_text(
                      check_chart_clock_capture(capture, *c.plan, *c.song, c.song->tempo_bpm)),
                  c.message)
            << c.name;
}

// Attaching to a plan that holds a keyboard capture sets the stage saved in the capture; the
// plan stays at the keyboard schema.
TEST(ChartMeterCapture, AttachingBesideAKeyboardCapture) {
    StyleManifest manifest = testing::captured("modern-hip-hop").manifest;
    sequencer::Song song = testing::default_song(manifest.preferred_bpm);
    // Splits the default song in two halves of 7680 ticks, which the sequence plays as A, A, B.
    song.sections = {{"a", "A", 0, 7680}, {"b", "B", 7680, 15360}};
    sequencer::PerformanceSequence sequence;
    sequence.steps = {{"s1", "a", 2}, {"s2", "b", 1}};
    GenerationOptions options = default_generation_options();
    // Both sections carry the same pulse, as needed to plan them on the chart road.
    options.chart_pulse = ChartPulse{StylePulse::EvenEighths, 1};
    BandSettings settings = {{"a", SectionStyle{manifest.id.value, manifest, options}},
                             {"b", SectionStyle{manifest.id.value, manifest, options}}};
    auto chart = plan_section_arrangement(song, sequence, song.tempo_bpm, settings, nullptr,
                                          SectionRoad::Chart);
    ASSERT_TRUE(chart.has_value()) << chart.error().message();
    auto performed = sequencer::compile_performance(song, sequence);
    ASSERT_TRUE(performed.has_value());
    // The keyboard is switched on only after the chart plan exists, so the keys are composed on
    // top of a plan that already has a chart capture.
    for (auto& entry : settings)
        entry.second.options.keyboard = KeyboardSettings{};
    auto keyed = compose_keys_part(song, song.tempo_bpm, *performed, settings.at("a"), settings,
                                   nullptr, *chart);
    ASSERT_TRUE(keyed.has_value()) << keyed.error().message();
    ASSERT_EQ(keyed->keyboard_capture->saved_schema_version, chart_capture_schema);

    // Takes the performed song and not the written one, because the captured parts have to cover
    // the performance with its repeat. The sources are those already in the plan.
    auto attached = attach_chart_capture(*keyed, performed->song, performed->song.tempo_bpm,
                                         keyed->chart_capture->sources);
    ASSERT_TRUE(attached.has_value()) << attached.error().message();
    EXPECT_EQ(attached->schema_version, keyboard_capture_schema);
    EXPECT_EQ(effective_schema_version(*attached), chart_capture_schema);
    EXPECT_EQ(testing::error_text(validate_accompaniment_plan(*attached)), "<ok>");
}

TEST(ChartMeterCapture, OtherRoadsKeepTheCapture) {
    const sequencer::Song song = seven_eight_song();
    const AccompanimentPlan plan =
        *attach_chart_capture(chart_plan(song), song, song.tempo_bpm, source_a());
    // Stripping does not lower the schema, so the plan is still recognised as a chart plan when it
    // is planned again.
    EXPECT_EQ(strip_plan_for_replanning(plan).schema_version, 6u);
    const sequencer::Song other = testing::default_song();
    // The uniform generator gets the chart plan as its previous plan and refuses it, instead of
    // returning a plan that has lost the captured clock.
    EXPECT_EQ(testing::error_text(generate_uniform_accompaniment(
                  other, other.tempo_bpm, testing::captured("modern-hip-hop"),
                  default_generation_options(), &plan, false, 1.0f, other.tempo_bpm)),
              "invalid generation options: chart pulse generation requires its explicit "
              "captured source adapter");
}

TEST(ChartMeterCapture, BarBudget) {
    const auto clock = *sequencer::build_clock({4, 4}, 960, 4 * 3840, {}, 0);
    // The count is passed in and updated, so it can run on over several clocks. The clock has four
    // bars: starting at the limit less 4, the first call lands exactly on the limit and passes,
    // and the second one exceeds it.
    std::uint64_t bars = max_chart_capture_bars - 4;
    EXPECT_TRUE(capture_chart_bars(clock, 1, StylePulse::EvenEighths, bars).has_value());
    EXPECT_EQ(bars, max_chart_capture_bars);
    EXPECT_EQ(testing::error_text(capture_chart_bars(clock, 1, StylePulse::EvenEighths, bars)),
              "invalid generation options: captured chart sources exceed the bar budget");
}

// A plan without performed parts captures only the song's own clock; every bar of it must
// still be playable in the plan's primary pulse, or the capture is refused with the meter's
// own reason rather than stored.
TEST(ChartMeterCapture, SourcelessPlanWalksItsPrimaryPulse) {
    const sequencer::Song song = seven_eight_song();
    AccompanimentPlan plan = chart_plan(song);
    // Parts and styles are cleared together, so that the empty source map passed below still
    // matches the plan's membership.
    plan.performed_parts.clear();
    plan.section_styles.clear();
    auto captured = attach_chart_capture(plan, song, song.tempo_bpm, {});
    ASSERT_TRUE(captured.has_value()) << captured.error().message();
    EXPECT_TRUE(captured->chart_capture->sources.empty());

    struct Case {
        const char* name;
        ChartPulse pulse;
        std::string error;
    };
    const Case cases[] = {
        {"an unknown meter revision",
         {StylePulse::EvenEighths, 2},
         "unsupported published chart-meter revision 2"},
        {"a pulse the meter cannot play",
         {StylePulse::Triplet, 1},
         "the declared style pulse Triplet cannot play written meter TimeSignature { "
         "numerator: 7, denominator: 8 }"},
    };
    for (const Case& c : cases) {
        AccompanimentPlan edited = *captured;
        // Only the plan's pulse changes. There is no source to compare it with, so the refusal
        // comes from walking the song's bars: revision 2 is not known, and a triplet pulse does
        // not fit 7/8.
        edited.options.chart_pulse = c.pulse;
        EXPECT_EQ(testing::error_text(capture_chart_meter(*edited.chart_capture, edited)),
                  "invalid generation options: " + c.error)
            << c.name;
    }
}

} // namespace
} // namespace arranger
