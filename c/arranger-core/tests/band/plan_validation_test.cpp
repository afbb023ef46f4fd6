/*
 * Checks which accompaniment plans the validator accepts, which it refuses and with what error,
 * plus the helpers around it for seed lookup, instruction errors, guitar and keyboard agreement,
 * and undoing a keyboard capture. The tests start from a small valid plan, or from that plan with
 * a keyboard capture laid over it. The tables then change a fresh copy in one respect per row, so
 * the expected message identifies the check that refused it. Message texts are compared whole,
 * which makes both the wording and the order of the checks part of the contract. The later tests
 * cover values that pass through the helpers, such as wrapped seeds and the schema version a reset
 * brings back.
 */
#include <gtest/gtest.h>

#include <functional>
#include <limits>

#include "arranger/band/plan.hpp"
#include "arranger/band/validation/plan.hpp"
#include "band_fixtures.hpp"

namespace arranger {
namespace {

using testing::small_plan;

// The captured manifest's range ends below the plan's 100 BPM.
void lower_ceiling(AccompanimentPlan& plan, float maximum) {
    // Requires a captured manifest, since the optional is dereferenced unchecked. All three tempos
    // move together so the range stays ordered: a maximum of 90 gives 60, 80 and 90, leaving the
    // ceiling as the only thing that can be exceeded.
    plan.manifest->minimum_bpm = maximum - 30.0f;
    plan.manifest->preferred_bpm = maximum - 10.0f;
    plan.manifest->maximum_bpm = maximum;
}

// Pins the inclusive ends of two ranges. The tempo row further down refuses 320.5, so together
// they place the limit at exactly 320. A bass note may likewise end on the plan's last tick, but
// not after it.
TEST(PlanValidation, SmallPlanPasses) {
    const AccompanimentPlan plan = small_plan();
    EXPECT_TRUE(validate_accompaniment_plan(plan).has_value());
    AccompanimentPlan edge = plan;
    edge.tempo_bpm = 320.0f;
    edge.bass[0].duration = edge.length_ticks; // ends exactly at the plan's end
    EXPECT_TRUE(validate_accompaniment_plan(edge).has_value());
}

TEST(PlanValidation, OneFieldMutationsFailAtTheirStep) {
    // Turns the plan into one with a slow-practice section of its own. The flag goes on the
    // section's copy of the options, not on the plan's, and schema 4 is set along with the section
    // style.
    const auto sourced = [](AccompanimentPlan& p) {
        SectionStyle style{"pop", p.manifest, p.options};
        style.options.slow_practice = 1;
        p.section_styles.emplace("section-a", style);
        p.schema_version = 4;
    };
    // std::function lets rows that capture the helper above sit beside rows that capture nothing.
    // Those captures are by reference, so the table must not outlive this test.
    struct Case {
        const char* name;
        std::function<void(AccompanimentPlan&)> mutate;
        const char* message;
    };
    // Several rows depend on which check speaks first. Schema 7 with no capture gets the keyboard
    // message, while 3 and 0 are called unsupported. Seed locks left on the small plan's schema 1
    // are refused for the version, before anything in the locks is judged. A row that trips two
    // checks would report just one of them, so keep a new row to one fault.
    const Case cases[] = {
        {"keyboard without capture",
         [](AccompanimentPlan& p) { p.options.keyboard = KeyboardSettings{}; },
         "invalid song model: Keyboard configuration, capture and plan revision disagree."},
        {"keyboard revision without capture", [](AccompanimentPlan& p) { p.schema_version = 7; },
         "invalid song model: Keyboard configuration, capture and plan revision disagree."},
        {"schema 3 needs a guitar capture", [](AccompanimentPlan& p) { p.schema_version = 3; },
         "invalid song model: unsupported accompaniment schema version 3"},
        {"schema 0", [](AccompanimentPlan& p) { p.schema_version = 0; },
         "invalid song model: unsupported accompaniment schema version 0"},
        {"seed locks need schema 4",
         [](AccompanimentPlan& p) { p.sampled_seed_locks = SampledSeedLocks{}; },
         "invalid song model: unsupported accompaniment schema version 1"},
        {"tempo past 320", [](AccompanimentPlan& p) { p.tempo_bpm = 320.5f; },
         "invalid song model: accompaniment tempo must be finite and in 20..=320 BPM"},
        {"tempo NaN",
         [](AccompanimentPlan& p) { p.tempo_bpm = std::numeric_limits<float>::quiet_NaN(); },
         "invalid song model: accompaniment tempo must be finite and in 20..=320 BPM"},
        {"practice plan without manifest",
         [&](AccompanimentPlan& p) {
             // Order matters: the section style takes its copy of the manifest first, and only
             // then does the plan lose its own. The section therefore still has a manifest, and
             // the refusal is about the plan's.
             sourced(p);
             p.manifest.reset();
         },
         "invalid generation options: slow-practice plans require a captured style manifest"},
        {"practice tempo above the ceiling",
         [&](AccompanimentPlan& p) {
             // The manifest is lowered after the section has copied it, so only the plan's range
             // drops to 60..90. The plan's tempo of 100 is then above 90.
             sourced(p);
             lower_ceiling(p, 90.0f);
         },
         "invalid generation options: practice tempo exceeds a captured physical planning "
         "ceiling"},
        {"guitar without capture", [](AccompanimentPlan& p) { p.options.guitar = GuitarOptions{}; },
         "invalid generation options: requested guitar has no captured performance"},
        {"time signature", [](AccompanimentPlan& p) { p.denominator = 3; },
         "invalid song model: time-signature denominator 3 must be a power of two in 1..=32"},
        {"resolution", [](AccompanimentPlan& p) { p.ticks_per_quarter = 23; },
         "invalid song model: accompaniment timeline has invalid resolution or length"},
        {"length", [](AccompanimentPlan& p) { p.length_ticks = 0; },
         "invalid song model: accompaniment timeline has invalid resolution or length"},
        {"options", [](AccompanimentPlan& p) { p.options.intensity = 2.0f; },
         "invalid generation options: intensity must be finite and in 0..=1"},
        {"chart pulse without capture",
         [](AccompanimentPlan& p) { p.options.chart_pulse = ChartPulse{}; },
         "invalid generation options: chart pulse settings require an explicit schema 6 clock "
         "capture"},
        {"seed locks revision",
         [&](AccompanimentPlan& p) {
             // Without this the row would stop at the unsupported version, as the schema 1 seed
             // lock row does. At schema 4 default locks pass, so revision 2 is the one fault left.
             p.schema_version = 4;
             p.sampled_seed_locks = SampledSeedLocks{};
             p.sampled_seed_locks->revision = 2;
         },
         "invalid generation options: captured sampled seeds require schema 4, revision 1, and "
         "exactly the captured canonical sources"},
        {"sampled performance revision", [](AccompanimentPlan& p) { p.sampled_performance = 4; },
         "invalid generation options: unsupported sampled performance revision"},
        {"performance law without source",
         [](AccompanimentPlan& p) { p.section_performance_laws.emplace("section-a", 1); },
         "invalid generation options: section sampled performance laws require a captured "
         "source and revision 0, 1, 2 or 3"},
        {"style id", [](AccompanimentPlan& p) { p.style_id = StyleId{"Not An Id"}; },
         "invalid style id `Not An Id`; use 1..=64 UTF-8 bytes of lowercase ASCII letters, digits, "
         "'.', '_' or '-'"},
        {"timbre", [](AccompanimentPlan& p) { p.timbre->drums.body = 2.0f; },
         "invalid style manifest: timbre.drums.body must be finite and in 0..=1"},
        {"style id differs from the manifest",
         [](AccompanimentPlan& p) { p.style_id = StyleId{"pop-rock"}; },
         "invalid style manifest: accompaniment styleId must match the captured style manifest "
         "id"},
        {"timbre missing", [](AccompanimentPlan& p) { p.timbre.reset(); },
         "invalid style manifest: accompaniment timbre must match the captured style manifest "
         "timbre"},
        {"bass of length 0", [](AccompanimentPlan& p) { p.bass[0].duration = 0; },
         "invalid song model: bass event falls outside the accompaniment timeline"},
        {"bass past the end", [](AccompanimentPlan& p) { p.bass[0].tick = 15000; },
         "invalid song model: bass event falls outside the accompaniment timeline"},
        {"drum past the end", [](AccompanimentPlan& p) { p.drums[0].tick = 15300; },
         "invalid song model: drum event falls outside the accompaniment timeline"},
        {"performed parts on a schema-1 plan",
         [](AccompanimentPlan& p) {
             p.performed_parts.push_back({"s", "section-a", 0, 960, 0, 960, 0});
         },
         "invalid song model: invalid section arrangement mapping"},
    };
    for (const Case& c : cases) {
        // Built anew for each row, so one mutation can't leak into the next and hide its error.
        AccompanimentPlan plan = small_plan();
        c.mutate(plan);
        auto result = validate_accompaniment_plan(plan);
        // Must be fatal, because error() may only be read on a failed result. It also ends the
        // whole table at the first plan that wrongly passes; the name tells which one.
        ASSERT_FALSE(result.has_value()) << c.name;
        // A null message asks only that the plan be refused, whatever the text.
        if (c.message != nullptr) {
            EXPECT_EQ(result.error().message(), c.message) << c.name;
        }
    }
}

// The same four mutations appear in the table above, which compares their text. Here the kind is
// compared, so a validator that relabelled a timbre failure as an invalid song would be caught
// even if the wording survived.
TEST(PlanValidation, InnerErrorsComeBackUnchanged) {
    struct Case {
        std::function<void(AccompanimentPlan&)> mutate;
        AccompanimentError::Kind kind;
    };
    const Case cases[] = {
        {[](AccompanimentPlan& p) { p.denominator = 3; }, AccompanimentError::Kind::InvalidSong},
        {[](AccompanimentPlan& p) { p.options.intensity = 2.0f; },
         AccompanimentError::Kind::InvalidOptions},
        {[](AccompanimentPlan& p) { p.style_id = StyleId{"Not An Id"}; },
         AccompanimentError::Kind::Style},
        {[](AccompanimentPlan& p) { p.timbre->drums.body = 2.0f; },
         AccompanimentError::Kind::Style},
    };
    for (const Case& c : cases) {
        AccompanimentPlan plan = small_plan();
        c.mutate(plan);
        auto result = validate_accompaniment_plan(plan);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().kind, c.kind) << result.error().message();
    }
}

// Default seed locks at schema 4 are valid here and are enough for the plan to count as having
// section sources, with no section style added by the test. The plan gets its faulty seed entry
// last, after the silent copy has been taken from it.
TEST(PlanValidation, SectionSourcedPlans) {
    AccompanimentPlan plan = small_plan();
    plan.schema_version = 4;
    plan.sampled_seed_locks = SampledSeedLocks{};
    EXPECT_TRUE(validate_accompaniment_plan(plan).has_value());
    EXPECT_TRUE(plan_has_section_sources(plan));

    // Empty parts leave the practice ceiling alone.
    AccompanimentPlan silent = plan;
    // Both note lists must go. The tempo of 100 then passes under a ceiling of 90, whereas the
    // first table refuses that same pair for a slow-practice plan that keeps its notes.
    silent.bass.clear();
    silent.drums.clear();
    lower_ceiling(silent, 90.0f);
    EXPECT_TRUE(validate_accompaniment_plan(silent).has_value());

    // Schema and revision stay valid, so the extra key alone causes the refusal: locks may not
    // name a section that isn't a captured source.
    plan.sampled_seed_locks->section_seeds.emplace("unknown", SectionSeeds{1, 2});
    EXPECT_EQ(testing::error_text(validate_accompaniment_plan(plan)),
              "invalid generation options: captured sampled seeds require schema 4, revision 1, "
              "and exactly the captured canonical sources");
}

TEST(PlanValidation, InstructionErrorsBecomeInvalidSong) {
    const std::vector<sequencer::PlaybackInstruction> none;
    // A true result means no error, despite the function's name. An empty instruction list is
    // valid input.
    EXPECT_TRUE(instruction_error_text(sequencer::build_playback_instructions(none, 960)));
    // Starts at 2000, well past the 960 given to the builder, so the build must fail.
    const sequencer::PlaybackInstruction late{
        2000, 2100, {sequencer::PlaybackKind::Silence{}}, sequencer::InstructionLane::Bass};
    const std::vector<sequencer::PlaybackInstruction> outside = {late};
    const auto built = sequencer::build_playback_instructions(outside, 960);
    ASSERT_FALSE(built.has_value());
    const auto reported = instruction_error_text(built);
    ASSERT_FALSE(reported.has_value());
    // The whole error is compared first, then its text, which shows that the builder's message is
    // kept word for word behind the usual prefix.
    EXPECT_EQ(reported.error(), AccompanimentError::invalid_song(built.error()));
    EXPECT_EQ(reported.error().message(), "invalid song model: " + built.error().message());
}

TEST(PlanValidation, SeedLookupAndKeyboardReset) {
    AccompanimentPlan plan = small_plan();
    plan.options.variation_seed = 100;
    plan.options.bass_seed_offset = 1;
    plan.options.drum_seed_offset = 2;
    // A section with neither a style nor a lock falls back to the plan's options: 100 + 1 for bass
    // and 100 + 2 for drums. The extra parentheses keep the macro from splitting the braces at the
    // comma.
    EXPECT_EQ(lookup_section_seeds(plan, "unknown"), (SectionSeeds{101, 102}));

    // Copies the plan's options after the offsets are set, so the section inherits 1 and 2. The
    // style is in turn copied into the map, so later edits to this local would not reach the plan.
    SectionStyle style{"pop", std::nullopt, plan.options};
    style.options.variation_seed = std::numeric_limits<std::uint64_t>::max();
    style.options.keyboard = KeyboardSettings{};
    style.options.keys_locked = true;
    plan.section_styles.emplace("verse", style);
    // The largest 64-bit seed plus 1 wraps to 0, and plus 2 wraps to 1. Unsigned overflow is well
    // defined, and the lookup must not clamp or reject it.
    EXPECT_EQ(lookup_section_seeds(plan, "verse"), (SectionSeeds{0, 1})); // wrapping

    // A locked seed wins over the computed one: the section's style still yields 0 and 1, yet the
    // lookup returns 7 and 8 as stored, with no offset added.
    plan.sampled_seed_locks = SampledSeedLocks{};
    plan.sampled_seed_locks->section_seeds.emplace("verse", SectionSeeds{7, 8});
    EXPECT_EQ(lookup_section_seeds(plan, "verse"), (SectionSeeds{7, 8}));

    // The reset reaches into the section styles too, not just the plan's own options, and it works
    // on a plan that has no keyboard capture.
    reset_plan_section_flags(plan);
    EXPECT_FALSE(plan.section_styles.at("verse").options.keyboard.has_value());
    EXPECT_FALSE(plan.section_styles.at("verse").options.keys_locked);
    // True when the map holds a key that the list doesn't name. Here "verse" is in the map and
    // only "chorus" is listed.
    EXPECT_TRUE(has_unreferenced_key(plan.section_styles, {"chorus"}));
    EXPECT_FALSE(has_unreferenced_key(plan.section_styles, {"verse"}));
}

} // namespace
} // namespace arranger

namespace arranger {
namespace {

// The second tick is an end position, not a length: key(1920, 3500, 64) sounds for 1580 ticks.
KeyboardEvent key(base::Tick start, base::Tick end, std::uint8_t note, std::uint8_t hand = 1) {
    return KeyboardEvent{start, end, note, 80, hand};
}

// One bar of C and one of N.C.
KeyboardComping two_bar_comping() {
    KeyboardComping c;
    c.length = 7680;
    // The two chords meet at 3840 and together fill the 7680 ticks without gap or overlap. The
    // second has no notes, so nothing in the phrasing may sound under it: the last key ends at
    // 3500, the pedal lifts at 3760, and the rest spans the whole bar.
    c.harmony = {{"C", {60, 64, 67}, 0, 3840}, {"N.C.", {}, 3840, 7680}};
    c.phrasing.events = {key(0, 1900, 60, 0), key(0, 1900, 64), key(0, 1900, 67),
                         key(1920, 3500, 64)};
    c.phrasing.pedals = {{60, 3760}};
    c.phrasing.rests = {{3840, 7680}};
    return c;
}

// A two-bar plan with the keyboard on and its capture stored over schema 1.
AccompanimentPlan keyboard_plan() {
    AccompanimentPlan plan = testing::small_plan();
    // Plan, capture, source segment and comping all have to agree on 7680. Changing the length in
    // one place alone makes the plan invalid, which several rows below rely on.
    plan.length_ticks = 7680;
    plan.options.keyboard = KeyboardSettings{};
    // The keyboard settings, this schema and the capture belong together; removing any one of them
    // yields the disagreement error.
    plan.schema_version = keyboard_capture_schema;
    plan.keyboard_capture = KeyboardCapture{{SourceSegment{"a", "verse", 0, 7680, 0, 7680, 0}},
                                            {},
                                            {{"verse", two_bar_comping()}},
                                            7680,
                                            960,
                                            1};
    return plan;
}

TEST(PlanValidation, KeyboardCaptureChecks) {
    // Fatal, since a base plan that was already invalid would make the rows below fail for reasons
    // other than their own mutation.
    ASSERT_EQ(testing::error_text(validate_accompaniment_plan(keyboard_plan())), "<ok>");
    const std::string disagree =
        "invalid song model: Keyboard configuration, capture and plan revision disagree.";
    const std::string source = "invalid song model: Keyboard source map, controls or clock "
                               "disagree with the band.";
    const std::string occurrence = "invalid song model: Invalid keyboard section occurrence.";
    const std::string membership =
        "invalid song model: Keyboard section membership or length differs from its source.";
    using sequencer::InstructionLane;
    using sequencer::PlaybackKind;
    struct Case {
        const char* name;
        std::function<void(AccompanimentPlan&)> mutate;
        std::string message;
    };
    // In the first row the plan's own schema is untouched, yet the error names version 6: apart
    // from the keyboard, a plan is judged by the version saved in its capture. The capture must
    // also sit on the keyboard schema itself, so a plan schema of 6 is refused as a disagreement.
    const Case cases[] = {
        {"capture kept at 6 is judged as 6",
         [](AccompanimentPlan& p) { p.keyboard_capture->saved_schema_version = 6; },
         "invalid song model: unsupported accompaniment schema version 6"},
        {"capture at schema 6", [](AccompanimentPlan& p) { p.schema_version = 6; }, disagree},
        {"capture without a keyboard", [](AccompanimentPlan& p) { p.options.keyboard.reset(); },
         disagree},
        {"keyboard without capture", [](AccompanimentPlan& p) { p.keyboard_capture.reset(); },
         disagree},
        {"capture length", [](AccompanimentPlan& p) { p.keyboard_capture->length = 3840; }, source},
        {"capture resolution",
         [](AccompanimentPlan& p) { p.keyboard_capture->ticks_per_quarter = 480; }, source},
        {"no comping", [](AccompanimentPlan& p) { p.keyboard_capture->compings.clear(); }, source},
        {"no parts", [](AccompanimentPlan& p) { p.keyboard_capture->segments.clear(); }, source},
        {"performed parts differ",
         [](AccompanimentPlan& p) {
             // Same id and same windows as the captured segment; only the section name differs,
             // and that is enough.
             p.performed_parts = {{"a", "chorus", 0, 7680, 0, 7680, 0}};
         },
         source},
        {"guitar parts differ", [](AccompanimentPlan& p) { p.guitar_capture = CapturedGuitar{}; },
         source},
        {"bass-lane instruction",
         [](AccompanimentPlan& p) {
             p.keyboard_capture->instructions = {
                 {0, 960, PlaybackKind::shot(), InstructionLane::Bass}};
         },
         source},
        {"instructions out of order",
         [](AccompanimentPlan& p) {
             // Both shots lie inside the plan and in the comping lane, but the one at 3840
             // precedes the one at 0.
             p.keyboard_capture->instructions = {
                 {3840, 4800, PlaybackKind::shot(), InstructionLane::Comping},
                 {0, 960, PlaybackKind::shot(), InstructionLane::Comping}};
         },
         source},
        {"occurrence 32", [](AccompanimentPlan& p) { p.keyboard_capture->segments[0].value = 32; },
         occurrence},
        {"empty step id", [](AccompanimentPlan& p) { p.keyboard_capture->segments[0].id.clear(); },
         occurrence},
        {"spans of unequal length",
         [](AccompanimentPlan& p) { p.keyboard_capture->segments[0].source_end = 3840; },
         occurrence},
        {"comping length",
         [](AccompanimentPlan& p) { p.keyboard_capture->compings["verse"].length = 3840; },
         membership},
        {"section without a keyboard",
         [](AccompanimentPlan& p) {
             // The copied options still have the keyboard on, so it is switched off for this
             // section alone. The capture then holds a comping for a section that claims to have
             // no keyboard.
             SectionStyle style{"pop", p.manifest, p.options};
             style.options.keyboard.reset();
             p.section_styles.emplace("verse", style);
         },
         membership},
        {"unreferenced source",
         [](AccompanimentPlan& p) {
             // The plan and capture lengths grow together, and a second pass over "verse" fills
             // the new half as occurrence 1. That keeps the source map consistent, so the "chorus"
             // comping, which no segment uses, is the only thing left to object to.
             p.length_ticks = 15360;
             p.keyboard_capture->length = 15360;
             p.keyboard_capture->segments.push_back({"b", "verse", 0, 7680, 7680, 15360, 1});
             p.keyboard_capture->compings.emplace("chorus", two_bar_comping());
         },
         "invalid song model: Unreferenced keyboard source."},
    };
    for (const Case& c : cases) {
        AccompanimentPlan plan = keyboard_plan();
        c.mutate(plan);
        // A plan that wrongly passes shows up as "<ok>" against the expected text. The check is
        // not fatal, so the remaining rows still run.
        EXPECT_EQ(testing::error_text(validate_accompaniment_plan(plan)), c.message) << c.name;
    }
}

// A guitar captured beside the keyboard must lay out the very same steps: every id and window
// counts, while the occurrence value is the keyboard's own business; no guitar, no conflict.
TEST(PlanValidation, GuitarAndKeyboardStepsAgreeInIdsAndWindows) {
    KeyboardCapture keyboard;
    keyboard.segments = {{"a", "verse", 0, 7680, 0, 7680, 0},
                         {"b", "verse", 0, 7680, 7680, 15360, 1}};
    EXPECT_FALSE(guitar_capture_differs(std::nullopt, keyboard));
    struct Case {
        const char* name;
        std::function<void(std::vector<SourceSegment>&)> edit;
        bool differs;
    };
    // Windows are compared exactly: one tick, such as 7679 for 7680, counts as a difference. The
    // last row repeats the final step, so all the shared positions match and only the number of
    // steps gives it away.
    const Case cases[] = {
        {"the same steps", [](std::vector<SourceSegment>&) {}, false},
        {"another occurrence value", [](std::vector<SourceSegment>& s) { s[1].value = 5; }, false},
        {"another id", [](std::vector<SourceSegment>& s) { s[1].id = "c"; }, true},
        {"another source", [](std::vector<SourceSegment>& s) { s[1].source_key = "chorus"; }, true},
        {"another source start", [](std::vector<SourceSegment>& s) { s[1].source_start = 1; },
         true},
        {"another source end", [](std::vector<SourceSegment>& s) { s[1].source_end = 7679; }, true},
        {"another output start", [](std::vector<SourceSegment>& s) { s[1].output_start = 7681; },
         true},
        {"another output end", [](std::vector<SourceSegment>& s) { s[1].output_end = 15359; },
         true},
        {"a step fewer", [](std::vector<SourceSegment>& s) { s.pop_back(); }, true},
        {"a step more", [](std::vector<SourceSegment>& s) { s.push_back(s.back()); }, true},
    };
    for (const Case& c : cases) {
        CapturedGuitar guitar;
        // Starts from an identical list, so the row's edit is the sole difference between the two
        // captures.
        guitar.segments = keyboard.segments;
        c.edit(guitar.segments);
        EXPECT_EQ(guitar_capture_differs(guitar, keyboard), c.differs) << c.name;
    }
}

TEST(PlanValidation, KeyboardResetRestoresTheSavedSchema) {
    AccompanimentPlan plan = keyboard_plan();
    // Set to 2 rather than the fixture's 1, so the version seen after the reset can only have come
    // from the capture.
    plan.keyboard_capture->saved_schema_version = 2;
    EXPECT_EQ(effective_schema_version(plan), 2u);
    // Drops the capture and the keyboard settings and puts the saved version back in one call.
    // Doing only part of this would leave the three in disagreement; the final check shows that
    // the result is valid as an ordinary plan.
    reset_plan_section_flags(plan);
    EXPECT_FALSE(plan.keyboard_capture.has_value());
    EXPECT_FALSE(plan.options.keyboard.has_value());
    EXPECT_EQ(plan.schema_version, 2u);
    EXPECT_EQ(testing::error_text(validate_accompaniment_plan(plan)), "<ok>");
}

} // namespace
} // namespace arranger
