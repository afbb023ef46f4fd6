/*
 * Exercises adding a keyboard part to a band's working plan: composing the sections that ask for
 * keys, storing the result as a capture, refusing requests that cannot be met, and keeping a
 * locked comping over later runs. The tests begin with a band of two sections played A, A, B. The
 * plan of one run can be passed to the next as the previous plan, and that is what a lock is
 * compared with.
 */
#include <gtest/gtest.h>

#include <string>

#include "../guitar/guitar_fixtures.hpp"
#include "arranger/band/keys_part.hpp"
#include "arranger/band/section_arrangement/plan.hpp"
#include "arranger/band/validation/plan.hpp"
#include "band_fixtures.hpp"
#include "two_sections.hpp"

namespace arranger {
namespace {

using testing::Band;
using testing::band;

// Both sections practised; the keyboard on where `keys` says, locked where `locked` says.
BandSettings keys_settings(bool keys_a, bool keys_b, bool locked_a = false) {
    // Only "a" can be locked. Since "b" is fixed as unlocked, a test can edit either section and
    // see whether the lock reacts.
    BandSettings settings;
    for (const auto& [id, keys, locked] :
         {std::tuple{"a", keys_a, locked_a}, std::tuple{"b", keys_b, false}}) {
        GenerationOptions options = default_generation_options();
        options.slow_practice = 1;
        if (keys)
            options.keyboard = KeyboardSettings{};
        options.keys_locked = locked;
        settings.emplace(id, SectionStyle{"pop", std::nullopt, options});
    }
    return settings;
}

// Has no keyboard, so where it is used unchanged the keys are requested by the section settings
// alone.
const SectionStyle band_style{"pop", std::nullopt, default_generation_options()};

// Turns the optional into the pointer the composer takes, null when there is no earlier plan. The
// pointer refers to the caller's argument and is good for this call only.
std::expected<AccompanimentPlan, AccompanimentError>
keys(const Band& b, const BandSettings& settings,
     const std::optional<AccompanimentPlan>& previous = std::nullopt) {
    return compose_keys_part(b.song, b.song.tempo_bpm, b.performed, band_style, settings,
                             previous ? &*previous : nullptr, b.working);
}

TEST(KeysPart, ComposesEachSourceOnceAndStoresTheCapture) {
    const Band b = band();
    const auto plan = keys(b, keys_settings(true, true));
    ASSERT_TRUE(plan.has_value()) << plan.error().message();
    ASSERT_TRUE(plan->keyboard_capture.has_value());
    const KeyboardCapture& capture = *plan->keyboard_capture;
    // A is played twice and composed once.
    EXPECT_EQ(capture.compings.size(), 2u);
    // Three segments for A, A, B refer to two compings, so the repeat costs a segment and not a
    // second composition.
    EXPECT_EQ(capture.segments.size(), 3u);
    // The plan moves up to the keyboard schema, while the stage it had before is saved in the
    // capture. effective_schema_version reports that saved stage.
    EXPECT_EQ(plan->schema_version, keyboard_capture_schema);
    EXPECT_EQ(capture.saved_schema_version, section_source_schema);
    EXPECT_EQ(effective_schema_version(*plan), section_source_schema);
    // The capture covers the performance with its repeat, not the written song.
    EXPECT_EQ(capture.length, b.performed.song.length_ticks);
    EXPECT_TRUE(plan->section_styles.at("a").options.keyboard.has_value());
    EXPECT_TRUE(validate_accompaniment_plan(*plan).has_value());
    EXPECT_TRUE(project_keyboard_part(capture).has_value());
    // A second run is identical.
    EXPECT_EQ(keys(b, keys_settings(true, true)), plan);

    // Taking the keys out again gives back the working plan's schema.
    AccompanimentPlan reset = *plan;
    reset_plan_section_flags(reset);
    EXPECT_EQ(reset.schema_version, section_source_schema);
    EXPECT_TRUE(validate_accompaniment_plan(reset).has_value());
}

TEST(KeysPart, WithoutKeyboardThePlanIsUnchanged) {
    const Band b = band();
    const auto plan = keys(b, keys_settings(false, false));
    ASSERT_TRUE(plan.has_value()) << plan.error().message();
    // When no section asks for keys the result equals the working plan, with no empty capture and
    // no raised schema.
    EXPECT_EQ(*plan, b.working);
}

TEST(KeysPart, RefusalTexts) {
    Band empty = band();
    // Without performed parts there is no section to compose for. The settings passed below are
    // empty too, so the request has to come from the band style.
    empty.performed.parts.clear();
    SectionStyle keyed = band_style;
    keyed.options.keyboard = KeyboardSettings{};
    EXPECT_EQ(
        testing::error_text(compose_keys_part(empty.song, empty.song.tempo_bpm, empty.performed,
                                              keyed, {}, nullptr, empty.working)),
        "invalid generation options: Keyboard needs a source section.");

    const Band b = band();
    // A lock without a previous plan has nothing to keep, and it is refused rather than composed
    // afresh.
    EXPECT_EQ(testing::error_text(keys(b, keys_settings(true, true, true))),
              "locked accompaniment is incompatible: Keyboard lock needs the same source, chords "
              "and meter.");
}

// The played comping instructions are read again before they are captured: ones that run past
// the performance are refused with the reader's own words.
TEST(KeysPart, RefusesInstructionsOutsideThePerformance) {
    Band b = band();
    const base::Tick length = b.performed.song.length_ticks;
    // Starts 480 ticks before the end and stops 480 ticks after it, so it overlaps the performance
    // but does not fit in it.
    b.performed.song.playback_instructions = {{length - 480, length + 480,
                                               sequencer::PlaybackKind::shot(),
                                               sequencer::InstructionLane::Comping}};
    const auto reader =
        sequencer::build_playback_instructions(b.performed.song.playback_instructions, length);
    // Has to stop the test on failure, because the expected text below reads the reader's error,
    // which exists only if the reader refused.
    ASSERT_FALSE(reader.has_value());
    EXPECT_EQ(testing::error_text(keys(b, keys_settings(true, true))),
              "invalid song model: " + reader.error().message());
}

TEST(KeysPart, LockKeepsTheCompingUntilItsChordsChange) {
    const Band b = band();
    const auto first = keys(b, keys_settings(true, true));
    ASSERT_TRUE(first.has_value()) << first.error().message();
    const std::optional<AccompanimentPlan> previous = *first;

    const auto same = keys(b, keys_settings(true, true, true), previous);
    ASSERT_TRUE(same.has_value()) << same.error().message();
    // The whole capture is equal, although "b" is not locked and may be composed again, because
    // the same input gives the same comping.
    EXPECT_EQ(same->keyboard_capture, first->keyboard_capture);

    // A chord label edit in the locked section breaks the lock; one in the other section does not.
    Band edited_a = band({"C", "G", "C", "Em", "Am", "F", "Am", "F"});
    // The first four chords belong to "a", so the Em in fourth place falls in the locked section.
    // The Dm of the next band is the last chord and falls in "b".
    EXPECT_EQ(testing::error_text(keys(edited_a, keys_settings(true, true, true), previous)),
              "locked accompaniment is incompatible: Keyboard lock needs the same source, chords "
              "and meter.");
    Band edited_b = band({"C", "G", "C", "G", "Am", "F", "Am", "Dm"});
    const auto kept = keys(edited_b, keys_settings(true, true, true), previous);
    ASSERT_TRUE(kept.has_value()) << kept.error().message();
    // Compares "a" alone, since the comping of "b" has to follow its new chord.
    EXPECT_EQ(kept->keyboard_capture->compings.at("a"), first->keyboard_capture->compings.at("a"));
}

} // namespace
} // namespace arranger
