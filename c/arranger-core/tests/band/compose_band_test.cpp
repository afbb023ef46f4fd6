/*
 * Tests the step that turns a chart and a style into a band plan, and the helpers around that
 * step. A song and its playing sequence are compiled into a performed song, and all three go to
 * compose_band with a tempo, a style and options. What comes back holds either a plan or a
 * refusal, so tests establish which one it is before they dereference plan() or refusal(). Some
 * tests enter later through finish_band_parts with a ready plan, which lets them vary per-section
 * settings directly. The rest cover reopening or adopting an earlier plan, cutting a plan into
 * sections and mapping ticks from source to performance.
 */
#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "../guitar/guitar_fixtures.hpp"
#include "arranger/band/compose.hpp"
#include "arranger/band/validation/plan.hpp"
#include "band_fixtures.hpp"
#include "harmony/note/pitch.hpp"
#include "two_sections.hpp"

namespace arranger {
namespace {

// The three inputs that must agree with each other: performed is the result of compiling song
// under sequence. Building one by hand instead of through take_of skips that compilation, which
// the unreadable chord case relies on.
struct Take {
    sequencer::Song song;
    sequencer::PerformanceSequence sequence;
    sequencer::Song performed;
};

// Moves both arguments into the result first and compiles from there, because the parameters are
// empty shells after the move. The default sequence is empty. A failed compilation is recorded as
// a test failure but does not stop the test; performed then stays a default song. The streamed
// error() is evaluated only when the expectation fails, so it is not touched on success.
Take take_of(sequencer::Song song, sequencer::PerformanceSequence sequence = {}) {
    Take take{std::move(song), std::move(sequence), {}};
    auto performed = sequencer::compile_performance(take.song, take.sequence);
    EXPECT_TRUE(performed.has_value()) << performed.error().message();
    if (performed)
        take.performed = performed->song;
    return take;
}

// Uses the written song's own tempo as the composition tempo. Tests in which the two must differ
// call compose_band or finish_band_parts directly.
BandArrangement compose(const Take& take, const StyleManifest& manifest,
                        const GenerationOptions& options,
                        const AccompanimentPlan* previous = nullptr) {
    return compose_band(take.song, take.sequence, take.performed, take.song.tempo_bpm, manifest,
                        options, previous);
}

// Folds both results into one string, so a failed comparison prints the refusal's own text instead
// of just "not equal". Comparing with "arranged" under ASSERT also guards the plan() dereferences
// that follow.
std::string outcome(const BandArrangement& result) {
    return result.refusal() ? result.refusal()->message() : std::string("arranged");
}

// Returns a reference to the registered style, so a test that wants a variant copies it into a
// local StyleManifest before changing it.
const StyleManifest& pop() {
    return guitar_fixtures::registered_style("pop");
}

// Takes the song by value, so the caller's chart keeps its old schema version and instruction
// list. The lane is the only thing that varies between uses, which keeps their results comparable.
sequencer::Song with_instruction(sequencer::Song song, sequencer::InstructionLane lane) {
    song.schema_version = 3;
    song.playback_instructions.push_back({960, 1920, sequencer::PlaybackKind::shot(), lane});
    return song;
}

TEST(ComposeBand, DefaultChartArrangesDeterministically) {
    const Take take = take_of(guitar_fixtures::default_chart());
    // The same inputs are composed again at the end and the whole arrangements compared, so state
    // carried from one call into the next, or an unseeded random choice, would show up here.
    const BandArrangement first = compose(take, pop(), default_generation_options());
    ASSERT_EQ(outcome(first), "arranged");
    const AccompanimentPlan& plan = *first.plan();
    EXPECT_FALSE(plan.bass.empty());
    EXPECT_FALSE(plan.drums.empty());
    EXPECT_TRUE(validate_accompaniment_plan(plan).has_value());
    EXPECT_EQ(compose(take, pop(), default_generation_options()), first);
}

TEST(ComposeBand, MeterTheStyleLacks) {
    StyleManifest four_only = pop();
    // Narrowing a copy of the style to 4/4 makes the 5/4 chart unsupported whatever meters the
    // registered style lists.
    four_only.supported_time_signatures = {{4, 4}};
    const Take take = take_of(guitar_fixtures::default_chart_in(5, 4));
    EXPECT_EQ(outcome(compose(take, four_only, default_generation_options())),
              "Style '" + four_only.metadata.display_name +
                  "' does not support 5/4. Your source and chart are retained. Choose a "
                  "compatible style or edit the chart meter before generating.");

    // With a chart pulse the chart road checks the meter itself, bar component by component.
    GenerationOptions pulsed = default_generation_options();
    // The same chart and style now fail with another text: the message names 3/4, one component of
    // the 5/4 bar, instead of the whole meter, and carries the options prefix.
    pulsed.chart_pulse = ChartPulse{};
    EXPECT_EQ(outcome(compose(take, four_only, pulsed)),
              "invalid generation options: style `pop` does not support chart component 3/4");
}

TEST(ComposeBand, RefusalsBeforeAndAfterTheRoads) {
    const Take take = take_of(guitar_fixtures::default_chart());

    StyleManifest invalid = pop();
    invalid.id.value = "Not A Style";
    // The expected text is taken from the parser itself, so the test demands the same message
    // without repeating its wording. The ASSERT comes first because error() may be read only when
    // parsing failed.
    auto id_error = parse_style_id(invalid.id.value);
    ASSERT_FALSE(id_error.has_value());
    EXPECT_EQ(outcome(compose(take, invalid, default_generation_options())),
              id_error.error().message());

    GenerationOptions locked = default_generation_options();
    // No previous plan is passed, so the lock has no earlier bass to keep and the options are
    // refused.
    locked.bass_locked = true;
    EXPECT_EQ(outcome(compose(take, pop(), locked)),
              "invalid generation options: track locks require "
              "regenerate_accompaniment_for_style and a previous plan");

    // Without sections the performance has no parts for the guitar to reuse.
    sequencer::Song unsectioned = guitar_fixtures::default_chart();
    // Only the sections are removed; the chords and the style stay usable, so the refusal comes
    // from asking for a guitar.
    unsectioned.sections.clear();
    GenerationOptions guitar = default_generation_options();
    guitar.guitar = guitar_fixtures::catalog_options(4);
    EXPECT_EQ(outcome(compose(take_of(unsectioned), pop(), guitar)),
              "Guitar requires an explicit reusable source section; add a section before "
              "enabling it.");
}

// A refusal keeps the error of the step that refused whole, down to the lower errors it holds,
// and shows that step's own text.
TEST(ComposeBand, RefusalsKeepTheStepsError) {
    const Take take = take_of(guitar_fixtures::default_chart());
    StyleManifest four_only = pop();
    four_only.supported_time_signatures = {{4, 4}};
    StyleManifest invalid = pop();
    invalid.id.value = "Not A Style";
    const auto id_error = parse_style_id(invalid.id.value);
    ASSERT_FALSE(id_error.has_value());
    GenerationOptions locked = default_generation_options();
    locked.bass_locked = true;
    // A chord the harmony reader refuses, handed to the road as performed.
    sequencer::Song unreadable = guitar_fixtures::default_chart();
    // Only the second chord's label changes. Its id stays, because the expected text quotes that
    // id in front of the harmony reader's message.
    unreadable.chords[1].label = "H7";
    const auto unread = harmony::parse_chord_symbol("H7");
    ASSERT_FALSE(unread.has_value());
    // A sequence that plays a section the song lacks.
    sequencer::PerformanceSequence nowhere;
    // The step refers to a section called "nowhere". Compiling it here yields the sequencer's
    // message, which finish_band_parts must later pass on unchanged.
    nowhere.steps = {{"s1", "nowhere", 1}};
    const auto unsequenced = sequencer::compile_performance(take.song, nowhere);
    ASSERT_FALSE(unsequenced.has_value());
    const SectionStyle band{"pop", std::nullopt, default_generation_options()};

    // Each case pairs a refusal with a test of the error type it holds and the exact text it
    // shows. Checking both matters: the right text could be copied into a generic error, and the
    // right type could be wrapped in extra words. The holds member is a plain function pointer, so
    // its lambdas cannot capture anything.
    struct Case {
        const char* name;
        BandArrangement result;
        bool (*holds)(const BandError&);
        std::string text;
    };
    // The results are composed while this array is being built, before the loop runs its first
    // check. The unreadable chord case passes the song itself as performed, bypassing take_of, so
    // that the chord reaches compose_band. The sequence case hands finish_band_parts a ready plan,
    // so the refusal can only come from that second half.
    const Case cases[] = {
        {"a meter the style lacks",
         compose(take_of(guitar_fixtures::default_chart_in(5, 4)), four_only,
                 default_generation_options()),
         [](const BandError& e) { return e.get<BandError::Refused>() != nullptr; },
         "Style '" + four_only.metadata.display_name +
             "' does not support 5/4. Your source and chart are retained. Choose a compatible "
             "style or edit the chart meter before generating."},
        {"a style the registry refuses", compose(take, invalid, default_generation_options()),
         [](const BandError& e) { return e.get<StyleError>() != nullptr; },
         id_error.error().message()},
        {"a road that refuses its options", compose(take, pop(), locked),
         [](const BandError& e) {
             // The error type alone would also match other failures of the road, so the kind is
             // checked too.
             const auto* road = e.get<AccompanimentError>();
             return road != nullptr && road->kind == AccompanimentError::Kind::InvalidOptions;
         },
         "invalid generation options: track locks require regenerate_accompaniment_for_style "
         "and a previous plan"},
        {"an unreadable chord",
         compose(Take{unreadable, {}, unreadable}, pop(), default_generation_options()),
         [](const BandError& e) {
             // Follows the nesting down: the band error holds an accompaniment error, that holds a
             // song error, and its detail holds the harmony error. Each step may yield null, so
             // each is tested before the next is read.
             const auto* road = e.get<AccompanimentError>();
             const auto* song = road ? road->song_error() : nullptr;
             return song != nullptr && song->detail.get<harmony::HarmonyError>() != nullptr;
         },
         "invalid chord: " + unreadable.chords[1].id + ": " + unread.error().message()},
        {"an unplayable sequence",
         finish_band_parts(take.song, nowhere, take.song.tempo_bpm, band, {}, nullptr,
                           testing::small_plan()),
         [](const BandError& e) { return e.get<sequencer::SequenceError>() != nullptr; },
         unsequenced.error().message()},
    };
    for (const Case& c : cases) {
        // ASSERT rather than EXPECT, because the next two checks dereference the refusal. A case
        // that arranges therefore ends the test, and the cases after it are not checked.
        ASSERT_NE(c.result.refusal(), nullptr) << c.name;
        EXPECT_TRUE(c.holds(*c.result.refusal())) << c.name;
        EXPECT_EQ(c.result.refusal()->message(), c.text) << c.name;
    }
}

// The two takes differ only in the comping instruction, so any difference in bass or drums would
// come from it. Such an instruction must also leave rhythm_controls unset, unlike the bass and
// drums lanes in the next test.
TEST(ComposeBand, ComppingInstructionsLeaveBassAndDrumsAlone) {
    const Take plain = take_of(guitar_fixtures::default_chart());
    const Take comping = take_of(
        with_instruction(guitar_fixtures::default_chart(), sequencer::InstructionLane::Comping));
    const BandArrangement before = compose(plain, pop(), default_generation_options());
    const BandArrangement after = compose(comping, pop(), default_generation_options());
    ASSERT_EQ(outcome(after), "arranged");
    ASSERT_EQ(outcome(before), "arranged");
    EXPECT_FALSE(after.plan()->rhythm_controls.has_value());
    EXPECT_EQ(after.plan()->bass, before.plan()->bass);
    EXPECT_EQ(after.plan()->drums, before.plan()->drums);
}

TEST(ComposeBand, PlayedBassAndDrumsAreCaptured) {
    for (const auto lane : {sequencer::InstructionLane::Bass, sequencer::InstructionLane::Drums}) {
        const Take take = take_of(with_instruction(guitar_fixtures::default_chart(), lane));
        const BandArrangement result = compose(take, pop(), default_generation_options());
        ASSERT_EQ(outcome(result), "arranged") << sequencer::lane_name(lane);
        const AccompanimentPlan& plan = *result.plan();
        ASSERT_TRUE(plan.rhythm_controls.has_value());
        ASSERT_TRUE(plan.rhythm_controls->capture.has_value());
        const ControlAdmission& admission = plan.rhythm_controls->capture->admission;
        // The ceiling is compared with the performed song's tempo, not with a constant, so it
        // follows the chart.
        EXPECT_EQ(admission.tempo_ceiling, take.performed.tempo_bpm);
        EXPECT_EQ(admission.preparation_ms, 32);
        // Only the lanes that are played are admitted physically.
        const bool bass = lane == sequencer::InstructionLane::Bass;
        // A hand is admitted only when the bass lane is played and the bass family is not 3. With
        // the bass lane and family 1 this expects a hand and no drum kit; with the drums lane it
        // expects no hand whatever the family.
        EXPECT_EQ(admission.hand.has_value(), bass && pop().timbre.bass.family != 3);
        // The mirror rule for drums: a kit is admitted only for the drums lane, and not when the
        // style's kit is 4.
        EXPECT_EQ(admission.drum_kit.has_value(), !bass && pop().timbre.drums.kit != 4);
        // The bass pass has no kit to look at, so the optional is tested before it is read.
        if (admission.drum_kit) {
            EXPECT_TRUE(admission.drum_kit->double_kick);
        }
    }
}

// The practice plan of sections "a" and "b" with each section's bass played by its own family.
AccompanimentPlan with_bass_families(const testing::Band& b, std::uint8_t a, std::uint8_t second) {
    // Works on a copy of the fixture's plan. Each section gets its own manifest, filled from the
    // registered style and then changed in the bass family alone, so the sections differ in
    // nothing else that this helper sets.
    AccompanimentPlan plan = b.working;
    for (auto& [id, style] : plan.section_styles) {
        style.manifest = guitar_fixtures::registered_style(style.style_id);
        style.manifest->timbre.bass.family = id == "a" ? a : second;
    }
    return plan;
}

TEST(ComposeBand, BassHandsMustAgreeAcrossSections) {
    testing::Band b = testing::band();
    b.song = with_instruction(b.song, sequencer::InstructionLane::Bass);
    sequencer::PerformanceSequence sequence;
    // Both sections are performed, so their bass families meet within one arrangement.
    sequence.steps = {{"s1", "a", 2}, {"s2", "b", 1}};
    const SectionStyle band_style{"pop", std::nullopt, default_generation_options()};
    // Runs only the second half on a plan with the two families set, and reduces the result to
    // text. The plan's existing bass notes are the same for each pair.
    const auto finish = [&](std::uint8_t a, std::uint8_t second) {
        return outcome(finish_band_parts(b.song, sequence, b.song.tempo_bpm, band_style, {},
                                         nullptr, with_bass_families(b, a, second)));
    };
    // Finger with pick is refused, while synth is accepted beside either one, whether it is on the
    // first section or the second. This matches the capture test above, where family 3 is admitted
    // without a hand: there is then no second hand to disagree.
    constexpr std::uint8_t finger = 1, pick = 2, synth = 3;
    EXPECT_EQ(finish(finger, pick),
              "Played bass instructions across finger/pick source changes need an admitted "
              "technique transition; the existing arrangement is retained.");
    EXPECT_EQ(finish(finger, synth), "arranged");
    EXPECT_EQ(finish(synth, pick), "arranged");
}

TEST(ComposeBand, SecondHalfComposesAtTheGivenTempoNotTheSongs) {
    // Played bass controls, a slow-practice guitar on "a" and keys on both sections, composed at
    // the plan's tempo: a song whose own tempo is faster (a chart faster than its style allows)
    // must give the very band that a song at the composition tempo gives.
    testing::Band b = testing::band();
    b.song = with_instruction(b.song, sequencer::InstructionLane::Bass);
    sequencer::PerformanceSequence sequence;
    sequence.steps = {{"s1", "a", 2}, {"s2", "b", 1}};
    BandSettings settings;
    // Both sections get slow practice and a keyboard, but only "a" gets a guitar, so the plan
    // mixes sections with and without one.
    for (const char* id : {"a", "b"}) {
        GenerationOptions options = default_generation_options();
        options.slow_practice = 1;
        options.keyboard = KeyboardSettings{};
        // The id is a character pointer, so it is turned into a string first; comparing it
        // directly with the literal would compare addresses.
        if (std::string(id) == "a")
            options.guitar = guitar_fixtures::catalog_options(4);
        settings.emplace(id,
                         SectionStyle{"pop", std::nullopt, normalize_generation_options(options)});
    }
    const SectionStyle band_style{"pop", std::nullopt, default_generation_options()};
    // In the reference run the song's tempo and the composition tempo are the same value, so it
    // makes no difference there which of them a step reads.
    const float tempo = b.song.tempo_bpm;
    const BandArrangement at_tempo =
        finish_band_parts(b.song, sequence, tempo, band_style, settings, nullptr, b.working);
    ASSERT_NE(at_tempo.plan(), nullptr) << at_tempo.refusal()->message();
    // These three captures must exist in the reference, or the final equality would hold without
    // having tested the controls, the guitar or the keyboard.
    ASSERT_TRUE(at_tempo.plan()->rhythm_controls.has_value());
    ASSERT_TRUE(at_tempo.plan()->guitar_capture.has_value());
    ASSERT_TRUE(at_tempo.plan()->keyboard_capture.has_value());

    sequencer::Song faster = b.song;
    // Only the song's tempo is raised; the tempo argument and the working plan stay as they were.
    // A step that read the song's tempo would produce a different band.
    faster.tempo_bpm = tempo * 1.5f;
    EXPECT_EQ(finish_band_parts(faster, sequence, tempo, band_style, settings, nullptr, b.working),
              at_tempo);
}

// A chart faster than its style is composed at another tempo than it plays at: every road must
// give the very band that the same chart written at the composition tempo gives, so no step may
// read the tempo off the songs.
TEST(ComposeBand, EveryRoadComposesAtTheGivenTempoNotTheSongs) {
    GenerationOptions plain = default_generation_options();
    GenerationOptions practice = plain;
    practice.slow_practice = 1;
    GenerationOptions pulsed = plain;
    pulsed.chart_pulse = ChartPulse{};
    GenerationOptions full = plain;
    full.guitar = guitar_fixtures::catalog_options(4);
    full.keyboard = KeyboardSettings{};
    // Each row selects one kind of composition through its options, or through an instruction on
    // the played lane. An empty played means the chart carries no added instruction.
    const struct {
        const char* name;
        GenerationOptions options;
        std::optional<sequencer::InstructionLane> played;
    } cases[] = {
        {"uniform", plain, std::nullopt},
        {"slow practice", practice, std::nullopt},
        {"chart pulse", pulsed, std::nullopt},
        {"played bass", plain, sequencer::InstructionLane::Bass},
        {"played drums", plain, sequencer::InstructionLane::Drums},
        {"guitar and keys", full, std::nullopt},
    };
    constexpr float tempo = 100.0f;
    for (const auto& c : cases) {
        // The same chart is built for either tempo, so the written tempo is the only difference
        // between takes. The move happens only in the branch that adds an instruction; the other
        // branch copies the song.
        const auto take_at = [&](float written) {
            sequencer::Song song = guitar_fixtures::default_chart(written);
            return take_of(c.played ? with_instruction(std::move(song), *c.played) : song);
        };
        const Take written = take_at(tempo);
        const BandArrangement expected = compose(written, pop(), c.options);
        // Without this check two identical refusals would compare equal and the case would pass
        // without any band.
        ASSERT_EQ(outcome(expected), "arranged") << c.name;
        const Take faster = take_at(tempo * 1.5f);
        // The chart is written at 150 but composed at 100, so the call passes the tempo itself
        // instead of going through compose, which would hand over 150.
        EXPECT_EQ(compose_band(faster.song, faster.sequence, faster.performed, tempo, pop(),
                               c.options, nullptr),
                  expected)
            << c.name;
    }
}

TEST(ComposeBand, ReopenedPlanDropsGuitarAndKeyboard) {
    testing::Band b = testing::band();
    AccompanimentPlan plan = b.working;
    // Keyboard, guitar and both their locks are set in the plan's own options, and the keyboard in
    // each section's options as well, because reopening has to clear both levels.
    plan.options.keyboard = KeyboardSettings{};
    plan.options.keys_locked = true;
    plan.options.guitar = guitar_fixtures::catalog_options(4);
    plan.options.guitar_locked = true;
    for (auto& entry : plan.section_styles)
        entry.second.options.keyboard = KeyboardSettings{};
    const AccompanimentPlan reopened = reopen_ordinary_plan(plan);
    EXPECT_EQ(reopened.schema_version, section_source_schema);
    // Comparing with band_generation_options covers the locks and the remaining options in one
    // step; the two checks after it state the outcome for guitar and keyboard outright.
    EXPECT_EQ(reopened.options, band_generation_options(plan.options));
    EXPECT_FALSE(reopened.options.guitar.has_value());
    EXPECT_FALSE(reopened.options.keyboard.has_value());
    for (const auto& entry : reopened.section_styles)
        EXPECT_FALSE(entry.second.options.keyboard.has_value());
    // Dropping the two instruments must not disturb the bass notes already in the plan.
    EXPECT_EQ(reopened.bass, plan.bass);

    // An ordinary marker 3 falls back to what the plan lists.
    AccompanimentPlan ordinary = testing::small_plan();
    // This plan has no sections added, so marker 3 drops to 1. A marker that is already 2 is left
    // at 2, which shows that only the 3 is rewritten here.
    ordinary.schema_version = 3;
    EXPECT_EQ(reopen_ordinary_plan(ordinary).schema_version, 1u);
    ordinary.schema_version = 2;
    EXPECT_EQ(reopen_ordinary_plan(ordinary).schema_version, 2u);
    // A marker 3 over performed sections falls back to the section revision 2.
    AccompanimentPlan sectioned = testing::small_plan();
    sectioned.schema_version = 3;
    // Both a section style and a performed part that refers to "a" are added, which is what raises
    // the fallback from 1 to 2.
    sectioned.section_styles.emplace("a", SectionStyle{"pop", std::nullopt, sectioned.options});
    sectioned.performed_parts = {{"verse", "a", 0, 960, 0, 960, 0}};
    EXPECT_EQ(reopen_ordinary_plan(sectioned).schema_version, 2u);
}

// A reused plan carrying an ordinary marker 3 is brought to the section-source revision when
// either sampled seed locks or a slow-practice section (in the plan's own options or in one
// section's style) remains, so that it validates again; without either it falls back to what
// the plan lists.
TEST(ComposeBand, AdoptedPlanKeepsTheSectionSourceRevision) {
    // Each row builds its own plan, so changes made for one case cannot leak into another. The
    // first three rows leave just one reason for the section-source revision; the last has none
    // and falls back to 1.
    const struct {
        const char* name;
        AccompanimentPlan (*plan)();
        std::uint32_t schema;
    } cases[] = {
        {"seed locks alone",
         [] {
             AccompanimentPlan p = testing::small_plan();
             // The lock values only need to be recognisable: the loop checks that adoption returns
             // them unchanged.
             p.sampled_seed_locks = SampledSeedLocks{11, 12, {}, 1};
             return p;
         },
         section_source_schema},
        {"slow practice in the plan's options alone",
         [] {
             AccompanimentPlan p = testing::small_plan();
             p.options.slow_practice = 1;
             return p;
         },
         section_source_schema},
        {"slow practice in the section styles alone",
         [] {
             AccompanimentPlan p = testing::band().working;
             // The band fixture's seed locks and the plan-level slow practice are cleared, so only
             // the section styles are left to justify the revision.
             p.sampled_seed_locks.reset();
             p.options.slow_practice.reset();
             return p;
         },
         section_source_schema},
        {"neither", [] { return testing::small_plan(); }, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AccompanimentPlan plan = c.plan();
        // Marker 3 is set here for all rows, whatever schema the fixture came with, so the adopted
        // revision depends on the plan's contents alone.
        plan.schema_version = 3;
        const auto adopted = adopt_previous_plan(plan);
        ASSERT_TRUE(adopted.has_value()) << adopted.error().message();
        EXPECT_EQ(adopted->schema_version, c.schema);
        EXPECT_EQ(adopted->sampled_seed_locks, plan.sampled_seed_locks);
        // The right number is not enough: the adopted plan has to pass full validation under its
        // new revision.
        const auto valid = validate_accompaniment_plan(*adopted);
        EXPECT_TRUE(valid.has_value()) << valid.error().message();
    }
}

TEST(ComposeBand, LockedDrumsKeepThePreviousDrums) {
    const Take take = take_of(guitar_fixtures::default_chart());
    const BandArrangement first = compose(take, pop(), default_generation_options());
    ASSERT_EQ(outcome(first), "arranged");
    GenerationOptions locked = default_generation_options();
    locked.drums_locked = true;
    // The seed changes so that the lock is what keeps the drums. With the old seed, deterministic
    // composition could give the same drums even if the lock were ignored.
    locked.variation_seed += 1;
    const BandArrangement second = compose(take, pop(), locked, first.plan());
    ASSERT_EQ(outcome(second), "arranged");
    EXPECT_EQ(second.plan()->drums, first.plan()->drums);
}

TEST(ComposeBand, SlowPracticeRoadAndItsLocks) {
    const Take take = take_of(guitar_fixtures::default_chart());
    GenerationOptions practice = default_generation_options();
    practice.slow_practice = 1;
    const BandArrangement first = compose(take, pop(), practice);
    ASSERT_EQ(outcome(first), "arranged");
    EXPECT_TRUE(plan_has_section_sources(*first.plan()));
    EXPECT_EQ(first.plan()->schema_version, section_source_schema);
    ASSERT_EQ(first.plan()->performed_parts.size(), 1u);

    // A locked track against a previous plan with section sources takes the practice road again.
    GenerationOptions locked = practice;
    // Slow practice is switched off in the new options, so only the previous plan's section
    // sources can lead back to that road.
    locked.slow_practice.reset();
    locked.bass_locked = true;
    // As in the drums test, a new seed keeps the equal bass below from being a mere result of
    // determinism.
    locked.variation_seed += 1;
    const BandArrangement second = compose(take, pop(), locked, first.plan());
    ASSERT_EQ(outcome(second), "arranged");
    // Section plans list the parts they perform; the uniform generator's plans do not.
    EXPECT_EQ(second.plan()->performed_parts, first.plan()->performed_parts);
    EXPECT_EQ(second.plan()->bass, first.plan()->bass);
}

TEST(ComposeBand, PlayedControlsOfThePreviousPlanAreReplayed) {
    const Take take = take_of(
        with_instruction(guitar_fixtures::default_chart(), sequencer::InstructionLane::Drums));
    const BandArrangement first = compose(take, pop(), default_generation_options());
    ASSERT_EQ(outcome(first), "arranged");
    ASSERT_TRUE(first.plan()->rhythm_controls.has_value());
    GenerationOptions locked = default_generation_options();
    // The take still carries its drums instruction. The locked drums must match the earlier
    // captured ones, and the controls must be present in the new plan too, not just the notes.
    locked.drums_locked = true;
    locked.variation_seed += 1;
    const BandArrangement second = compose(take, pop(), locked, first.plan());
    ASSERT_EQ(outcome(second), "arranged");
    EXPECT_EQ(second.plan()->drums, first.plan()->drums);
    EXPECT_TRUE(second.plan()->rhythm_controls.has_value());
}

TEST(ComposeBand, CollectsEachSectionOnce) {
    const testing::Band b = testing::band();
    auto sections = collect_section_plans(b.working);
    ASSERT_TRUE(sections.has_value()) << sections.error().message();
    // One plan per distinct section. The size is asserted before the first element is indexed.
    ASSERT_EQ(sections->size(), 2u);
    EXPECT_EQ((*sections)[0].length_ticks, 7680u);
    auto whole = collect_section_plans(testing::small_plan());
    ASSERT_TRUE(whole.has_value()) << whole.error().message();
    ASSERT_EQ(whole->size(), 1u);
    // A plan without section styles comes back as a single entry equal to itself, so callers can
    // treat both kinds of plan as a list.
    EXPECT_EQ(whole->front(), testing::small_plan());
}

// A section that cannot be cut out of the plan stops the whole collection with the cut's own
// reason: the section-wise controls must never run on a partial or empty list of sections.
TEST(ComposeBand, CollectingStopsAtASectionThatCannotBeCut) {
    testing::Band b = testing::band();
    // An empty capture is enough: the plan now claims a keyboard without the source projection
    // that cutting a section needs.
    b.working.keyboard_capture = KeyboardCapture{};
    auto sections = collect_section_plans(b.working);
    ASSERT_FALSE(sections.has_value());
    EXPECT_EQ(sections.error().message(), "invalid generation options: keyboard segment "
                                          "extraction requires its source projection");
}

TEST(ComposeBand, MapSpanThroughSegments) {
    using Mapped = std::optional<std::pair<std::uint64_t, std::uint64_t>>;
    // Source 0..100 plays at 1000, source 100..300 at 5000; 400..500 at 9000.
    const std::vector<sequencer::TimelineSpan> spans = {
        {0, 100, 1000, 1100}, {100, 300, 5000, 5200}, {400, 500, 9000, 9100}};
    // Added to tick 10 this wraps an unsigned 64-bit sum round to 9, an end before the start. The
    // case expects no mapping instead of a span built from the wrapped value.
    constexpr std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
    const struct {
        const char* name;
        std::uint64_t tick;
        std::uint64_t length;
        Mapped expected;
    } cases[] = {
        {"inside the first span", 10, 20, Mapped{{1010, 20}}},
        {"at a source end: the next span", 100, 10, Mapped{{5000, 10}}},
        {"clipped at the span's end", 250, 100, Mapped{{5150, 50}}},
        {"in a gap between spans", 350, 10, std::nullopt},
        {"past every span", 500, 1, std::nullopt},
        {"empty length", 10, 0, std::nullopt},
        {"end overflows", 10, max, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(map_span_through_segments(spans, c.tick, c.length), c.expected) << c.name;
    // With no spans at all there is nothing to map to, even for tick 0.
    EXPECT_EQ(map_span_through_segments({}, 0, 1), std::nullopt);
}

} // namespace
} // namespace arranger
