/*
 * Pins down how section plans are composed, cut and validated, comparing whole error texts so that
 * both the reason for a refusal and the order of the checks are fixed. The first tests compose
 * plans at practice tempos and under a chart pulse policy, often passing an earlier result back as
 * the previous plan to exercise the track locks. The later ones capture chart sources, cut one
 * performed part out of a plan and check the section mapping. Some table rows combine several
 * errors to show which is reported first.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "arranger/band/section_arrangement/plan.hpp"
#include "arranger/band/validation/mapping.hpp"
#include "band_fixtures.hpp"
#include "two_sections.hpp"

namespace arranger {
namespace {

using sequencer::StylePulse;

// Fixes the minimum at 80 whatever the captured style says, so the tempos used with it fall on
// known sides: 60 below, 80 on it, 90 and 100 above.
StyleManifest practice_manifest() {
    StyleManifest manifest = testing::captured("pop").manifest;
    manifest.minimum_bpm = 80.0f;
    return manifest;
}

TEST(PracticeSection, Tempos) {
    const StyleManifest manifest = practice_manifest();
    GenerationOptions practice = default_generation_options();
    practice.slow_practice = 1;
    const GenerationOptions plain = default_generation_options();

    // 60 BPM under a minimum of 80 with the revision: made at 80, recorded at 60, schema 4.
    auto slow =
        generate_practice_section(testing::default_song(60.0f), 60.0f, manifest, practice, nullptr);
    ASSERT_TRUE(slow.has_value()) << slow.error().message();
    EXPECT_EQ(slow->tempo_bpm, 60.0f);
    EXPECT_EQ(slow->options.slow_practice, 1u);
    EXPECT_EQ(slow->schema_version, 4u);
    // The reference is the same chart composed at 80 BPM without the revision. Equal bass notes
    // show that the 60 BPM plan records a slower tempo without composing for it.
    auto at_80 = generate_section_with_style(testing::default_song(80.0f), 80.0f, manifest, plain,
                                             nullptr, 80.0f);
    ASSERT_TRUE(at_80.has_value());
    EXPECT_EQ(slow->bass, at_80->bass);

    // Both tracks of an old source locked against a 60 BPM section plan: also made at 80.
    GenerationOptions both = plain;
    // With both tracks locked neither has to be composed below the minimum, so 60 BPM passes
    // without the revision. The schema is not inherited: it is 1 here although the previous plan
    // is at 4.
    both.bass_locked = true;
    both.drums_locked = true;
    auto kept =
        generate_practice_section(testing::default_song(60.0f), 60.0f, manifest, both, &*slow);
    ASSERT_TRUE(kept.has_value()) << kept.error().message();
    EXPECT_EQ(kept->tempo_bpm, 60.0f);
    EXPECT_EQ(kept->bass, slow->bass);
    EXPECT_EQ(kept->schema_version, 1u);

    // 100 BPM with the revision stays at 100.
    auto fast = generate_practice_section(testing::default_song(100.0f), 100.0f, manifest, practice,
                                          nullptr);
    ASSERT_TRUE(fast.has_value());
    EXPECT_EQ(fast->tempo_bpm, 100.0f);
    EXPECT_EQ(fast->schema_version, 4u);
    // Exactly 80 BPM needs no revision, so the minimum itself counts as allowed.
    EXPECT_TRUE(
        generate_practice_section(testing::default_song(80.0f), 80.0f, manifest, plain, nullptr)
            .has_value());

    GenerationOptions bass_only = plain;
    bass_only.bass_locked = true;
    GenerationOptions drums_only = plain;
    drums_only.drums_locked = true;
    auto at_90 =
        *generate_practice_section(testing::default_song(90.0f), 90.0f, manifest, plain, nullptr);
    struct Case {
        const char* name;
        float tempo;
        GenerationOptions options;
        const AccompanimentPlan* previous;
        std::string error;
    };
    // One lock is not enough below the minimum: the previous plan is also at 60 BPM, yet the drums
    // would still have to be composed too slowly. The last row is above the minimum, so it is
    // refused for the mismatch between 100 and 90, not for being slow.
    const Case cases[] = {
        {"60 with only the bass locked", 60.0f, bass_only, &*slow,
         "invalid generation options: below-style-minimum generation requires an explicit "
         "source slow-practice revision; old sources can only preserve both locked tracks"},
        {"60 without a revision", 60.0f, plain, nullptr,
         "invalid generation options: below-style-minimum generation requires an explicit "
         "source slow-practice revision; old sources can only preserve both locked tracks"},
        {"100 against a 90 BPM plan", 100.0f, drums_only, &at_90,
         "locked accompaniment is incompatible: locked sources must already match the actual "
         "practice tempo before reference planning"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(testing::error_text(generate_practice_section(
                      testing::default_song(c.tempo), c.tempo, manifest, c.options, c.previous)),
                  c.error)
            << c.name;
}

// Default options plus the explicit pulse that the chart source policy insists on. Each call
// returns a new value, so a test can add a lock or a revision to its own copy.
GenerationOptions pulsed() {
    GenerationOptions options = default_generation_options();
    options.chart_pulse = ChartPulse{StylePulse::EvenEighths, 1};
    return options;
}

TEST(ChartSourcePolicy, ComposesAndLocks) {
    const StyleManifest manifest = testing::captured("modern-hip-hop").manifest;
    const sequencer::Song source = testing::default_song(manifest.preferred_bpm);
    auto plan =
        apply_chart_source_pulse_policy(source, source.tempo_bpm, manifest, pulsed(), nullptr);
    ASSERT_TRUE(plan.has_value()) << plan.error().message();
    EXPECT_EQ(plan->schema_version, 6u);
    // The capture is present but has no entries in this single-source plan. Entries keyed by
    // section id appear with capture_chart_clock further down.
    ASSERT_TRUE(plan->chart_capture.has_value());
    EXPECT_TRUE(plan->chart_capture->sources.empty());
    EXPECT_EQ(plan->options.chart_pulse, pulsed().chart_pulse);

    // A drum lock takes the previous drums; without a previous revision the plan records 1.
    AccompanimentPlan previous = *plan;
    previous.sampled_performance.reset();
    // Cut to a single hit, the previous drums can be told from a newly composed track, so the
    // equality below points to the lock having copied them.
    previous.drums.resize(1);
    GenerationOptions drums_locked = pulsed();
    drums_locked.drums_locked = true;
    auto locked = apply_chart_source_pulse_policy(source, source.tempo_bpm, manifest, drums_locked,
                                                  &previous);
    ASSERT_TRUE(locked.has_value()) << locked.error().message();
    EXPECT_EQ(locked->drums, previous.drums);
    EXPECT_EQ(locked->sampled_performance, 1u);

    sequencer::Song broken = source;
    broken.tempo_bpm = -1.0f;
    GenerationOptions guitar_locked = pulsed();
    guitar_locked.guitar_locked = true;
    AccompanimentPlan longer = *plan;
    // Adds one 4/4 bar of 3840 ticks. This copy and the two after it each change one property of a
    // matching plan (length, meter or pulse), so each row isolates one reason for refusal.
    longer.length_ticks += 3840;
    AccompanimentPlan six_eight = *plan;
    six_eight.numerator = 6;
    six_eight.denominator = 8;
    AccompanimentPlan triplet = *plan;
    triplet.options.chart_pulse->mode = StylePulse::Triplet;
    const std::string differs = "locked accompaniment is incompatible: locked chart source "
                                "differs in native tempo, meter, phase or pulse policy";
    struct Case {
        const char* name;
        sequencer::Song song;
        GenerationOptions options;
        const AccompanimentPlan* previous;
        std::string error;
    };
    // The first two rows fix an order of checks. The first has a broken song as well, yet the
    // missing pulse policy is reported, so that check precedes the song's. The second has a policy
    // and a guitar lock, and the tempo is reported, so the song precedes the lock.
    const Case cases[] = {
        {"no pulse policy", broken, default_generation_options(), nullptr,
         "invalid generation options: every performed chart source needs its explicit pulse "
         "policy; legacy sources are not silently reinterpreted"},
        // The song itself is judged before any of the source's settings.
        {"a song with a negative tempo", broken, guitar_locked, nullptr,
         "invalid song model: tempo -1 must be finite and in 20..=320 BPM"},
        {"a guitar lock", source, guitar_locked, nullptr,
         "invalid generation options: chart source rhythm requires normal ALT and an "
         "independent guitar capture"},
        {"a lock without its capture", source, drums_locked, nullptr,
         "invalid generation options: locked chart source requires its previous canonical "
         "capture"},
        {"another length", source, drums_locked, &longer, differs},
        {"6/8 instead of 4/4", source, drums_locked, &six_eight, differs},
        {"another pulse", source, drums_locked, &triplet, differs},
    };
    for (const Case& c : cases)
        EXPECT_EQ(testing::error_text(apply_chart_source_pulse_policy(
                      c.song, c.song.tempo_bpm, manifest, c.options, c.previous)),
                  c.error)
            << c.name;
}

// Slow practice composes a chart source slower than its style allows at the style's minimum
// tempo and records the source's own; without it the slow source is refused.
TEST(ChartSourcePolicy, SlowPracticeComposesAtTheStyleMinimum) {
    const StyleManifest manifest = testing::captured("modern-hip-hop").manifest;
    const float slow = manifest.minimum_bpm - 10.0f;
    GenerationOptions practice = pulsed();
    practice.slow_practice = 1;
    auto practised = apply_chart_source_pulse_policy(testing::default_song(slow), slow, manifest,
                                                     practice, nullptr);
    ASSERT_TRUE(practised.has_value()) << practised.error().message();
    EXPECT_EQ(practised->tempo_bpm, slow);
    auto at_minimum =
        apply_chart_source_pulse_policy(testing::default_song(manifest.minimum_bpm),
                                        manifest.minimum_bpm, manifest, pulsed(), nullptr);
    ASSERT_TRUE(at_minimum.has_value()) << at_minimum.error().message();
    EXPECT_EQ(practised->bass, at_minimum->bass);
    EXPECT_EQ(practised->drums, at_minimum->drums);

    EXPECT_EQ(testing::error_text(apply_chart_source_pulse_policy(testing::default_song(slow), slow,
                                                                  manifest, pulsed(), nullptr)),
              "invalid generation options: chart composition needs an admitted style reference "
              "tempo");
}

TEST(ChartSourcePolicy, Captures) {
    const sequencer::Song song = testing::default_song(100.0f);
    // The start is an address on a longer timeline, so the end is 7680 plus the song's length and
    // not the song's own end.
    auto capture = capture_chart_source(song, 7680, 1, StylePulse::Triplet);
    ASSERT_TRUE(capture.has_value());
    EXPECT_EQ(capture->start, 7680u);
    EXPECT_EQ(capture->end, 7680u + song.length_ticks);
    EXPECT_EQ(capture->pulse, StylePulse::Triplet);
    // Starting ten ticks below the largest Tick, the end would not fit the type. The call reports
    // this where a plain sum could land before the start.
    EXPECT_EQ(testing::error_text(capture_chart_source(
                  song, std::numeric_limits<base::Tick>::max() - 10, 1, StylePulse::EvenEighths)),
              "invalid generation options: chart source address overflow");

    sequencer::Song two = song;
    // Section "b" is listed before "a", so the checks below show that the sources are ordered by
    // id and that "b" takes its start, 7680, from its own section and not from its place in the
    // list.
    two.sections = {{"b", "B", 7680, 15360}, {"a", "A", 0, 7680}};
    AccompanimentPlan plan;
    plan.section_styles["b"] = SectionStyle{"pop", std::nullopt, pulsed()};
    plan.section_styles["a"] = SectionStyle{"pop", std::nullopt, pulsed()};
    auto clock = capture_chart_clock(two, two, plan);
    ASSERT_TRUE(clock.has_value()) << clock.error().message();
    ASSERT_EQ(clock->sources.size(), 2u);
    EXPECT_EQ(clock->sources.begin()->first, "a");
    EXPECT_EQ(clock->sources.at("b").start, 7680u);
    EXPECT_EQ(clock->revision, 1u);
    // One section without a pulse refuses the whole clock, even though "b" still has its own.
    plan.section_styles["a"].options.chart_pulse.reset();
    EXPECT_EQ(testing::error_text(capture_chart_clock(two, two, plan)),
              "invalid generation options: performed chart source is missing its explicit pulse "
              "policy");
}

TEST(SegmentExtraction, CutsOnePerformedSection) {
    AccompanimentPlan plan = testing::small_plan();
    plan.bass.clear();
    plan.drums.clear();
    BassNote note;
    // Starts at 1900 and would end at 2000. In the segment it moves to 1900 - 960 = 940 and is
    // clipped at the part's end, leaving 1920 - 1900 = 20 ticks.
    note.tick = 1900;
    note.duration = 100;
    note.pitch = 40;
    note.velocity = 90;
    // A performance id carries a prefix in front of the source chord's id. Extraction strips it
    // down to "chord-3", while a plain id such as "chord-9" passes unchanged.
    note.chord_id = "performance-chord:verse:2:chord-3";
    plan.bass.push_back(note);
    // Wholly inside the part, ending at 1100. The notes are added from late to early and the
    // segment keeps that order, so this one comes out second.
    note.tick = 1000;
    note.chord_id = "chord-9";
    plan.bass.push_back(note);
    // Ends at 200, before the part begins at 960, so it is dropped and two notes remain.
    note.tick = 100;
    plan.bass.push_back(note);
    // The source range is 0 to 960 and the performed range 960 to 1920. Notes are selected by the
    // performed range: the one at tick 100 lies inside the source range and is still left out.
    const sequencer::PerformedPart verse{"verse", "a", 0, 960, 960, 1920, 1};
    auto segment = extract_guitar_segments(plan, verse);
    ASSERT_TRUE(segment.has_value()) << segment.error().message();
    EXPECT_EQ(segment->length_ticks, 960u);
    ASSERT_EQ(segment->bass.size(), 2u);
    EXPECT_EQ(segment->bass[0].tick, 940u);
    EXPECT_EQ(segment->bass[0].duration, 20u);
    EXPECT_EQ(segment->bass[0].chord_id, "chord-3");
    EXPECT_EQ(segment->bass[0].section_id, "a");
    EXPECT_EQ(segment->bass[1].chord_id, "chord-9");
    EXPECT_EQ(segment->schema_version, 1u);

    const sequencer::PerformedPart beyond{"verse", "a", 0, 960, 15000, 15960, 1};
    EXPECT_EQ(testing::error_text(extract_guitar_segments(plan, beyond)),
              "invalid song model: invalid arrangement segment bounds");
}

// Keys, guitar and played controls do not cut: each capture is refused, in this order, before
// the segment's bounds are looked at. The captures are never read, so empty ones do.
TEST(SegmentExtraction, RefusesCapturedPartsInOrder) {
    const sequencer::PerformedPart beyond{"verse", "a", 0, 960, 15000, 15960, 1};
    const auto with = [](bool keyboard, bool guitar, bool controls) {
        AccompanimentPlan plan = testing::small_plan();
        if (keyboard)
            plan.keyboard_capture = KeyboardCapture{};
        if (guitar)
            plan.guitar_capture = CapturedGuitar{};
        if (controls)
            plan.rhythm_controls = RhythmControls{};
        return plan;
    };
    struct Case {
        const char* name;
        AccompanimentPlan plan;
        const char* message;
    };
    // Each row drops the capture that the row before was refused for, and the error moves on to
    // the next. The part is out of range in all of them, but that is reported only once no capture
    // is left.
    const Case cases[] = {
        {"keyboard first", with(true, true, true),
         "invalid generation options: keyboard segment extraction requires its source "
         "projection"},
        {"then guitar", with(false, true, true),
         "invalid generation options: guitar segment extraction requires its captured canonical "
         "source and shared performer projection"},
        {"then controls", with(false, false, true),
         "invalid generation options: controlled rhythm extraction needs its performed "
         "source/envelope projection"},
        {"then the bounds", with(false, false, false),
         "invalid song model: invalid arrangement segment bounds"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(testing::error_text(extract_guitar_segments(c.plan, beyond)), c.message)
            << c.name;
}

// The mapping is judged by the effective revision: a keyboard capture's saved one, not the
// keyboard schema the plan carries meanwhile.
TEST(SectionMapping, UsesTheEffectiveRevision) {
    const testing::Band b = testing::band();
    const AccompanimentPlan keyed = testing::keyed_plan(b);
    ASSERT_TRUE(keyed.keyboard_capture.has_value());
    EXPECT_EQ(testing::error_text(validate_section_arrangement_mapping(keyed)), "<ok>");
    AccompanimentPlan saved_one = keyed;
    // The capture had saved the practice road's schema 4. Lowering it to 1 leaves the plan's own
    // schema_version alone, yet the mapping is now refused, so the saved value decides.
    saved_one.keyboard_capture->saved_schema_version = 1;
    EXPECT_EQ(testing::error_text(validate_section_arrangement_mapping(saved_one)),
              "invalid song model: invalid section arrangement mapping");
}

} // namespace
} // namespace arranger
