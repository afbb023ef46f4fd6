/*
 * Checks when a captured guitar is accepted or refused: by plan validation, by the test for
 * ordinary captures, and by composing its sources again over a song. The tests take the fixture
 * from guitar_plan.hpp, change one thing in a copy and compare the exact error text, where "<ok>"
 * stands for success. Reasons that come back as guitar data errors are wrapped by the library's
 * own error type before they are compared.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "arranger/band/validation/guitar_capture_checks.hpp"
#include "arranger/band/validation/plan.hpp"
#include "arranger/guitar/compose/captured_checks.hpp"
#include "band_fixtures.hpp"
#include "guitar_plan.hpp"

namespace arranger {
namespace {

using testing::error_text;
using testing::GuitarFixture;
using testing::plan_with;
using testing::single_guitar;

// Lets the library add whatever it puts around a reason, so the expectations spell out the reason
// alone.
std::string data_text(const std::string& text) {
    return guitar_data_error(text).message();
}

TEST(GuitarCapture, ACapturedPlanValidates) {
    const GuitarFixture g = single_guitar();
    const AccompanimentPlan plan = plan_with(g.capture);
    EXPECT_EQ(error_text(validate_accompaniment_plan(plan)), "<ok>");
    EXPECT_EQ(error_text(validate_captured_guitar(g.capture, plan)), "<ok>");
    // A sourced plan stores its guitar at the section-source stage.
    AccompanimentPlan sourced = plan;
    // The capture that passed at schema 3 has to pass again at the section-source schema, here
    // with default seed locks stored beside it.
    sourced.schema_version = section_source_schema;
    sourced.sampled_seed_locks = SampledSeedLocks{};
    EXPECT_EQ(error_text(validate_accompaniment_plan(sourced)), "<ok>");
}

TEST(GuitarCapture, RefusedPlans) {
    const GuitarFixture g = single_guitar();
    // Shared by the four edits that touch the schema, tempo, length or meter; the next text is
    // shared by the three that touch the requested guitar options.
    const std::string clocks =
        data_text("captured guitar and accompaniment clocks/revisions disagree");
    const std::string setup =
        data_text("captured guitar source disagrees with its requested membership/renderer/setup");
    struct Case {
        const char* name;
        std::function<void(AccompanimentPlan&)> edit;
        std::string error;
    };
    // The tempo row moves by the smallest float step, so a comparison with any tolerance would
    // miss it.
    const Case cases[] = {
        {"schema 2 is no guitar stage", [](AccompanimentPlan& p) { p.schema_version = 2; }, clocks},
        {"schema 4 without section sources", [](AccompanimentPlan& p) { p.schema_version = 4; },
         "invalid song model: unsupported accompaniment schema version 4"},
        {"tempo one bit away",
         [](AccompanimentPlan& p) { p.tempo_bpm = std::nextafter(p.tempo_bpm, 1000.0f); }, clocks},
        {"plan one tick longer", [](AccompanimentPlan& p) { p.length_ticks += 1; }, clocks},
        {"other meter", [](AccompanimentPlan& p) { p.numerator = 3; }, clocks},
        {"no guitar requested", [](AccompanimentPlan& p) { p.options.guitar.reset(); }, setup},
        {"another capo", [](AccompanimentPlan& p) { p.options.guitar->capo = 2; }, setup},
        {"another hand bound",
         [](AccompanimentPlan& p) { p.options.guitar->pick_recovery_ms = 46; }, setup},
        {"every entry disabled",
         [](AccompanimentPlan& p) {
             // The fixture has a single source section, so emptying the first entry disables the
             // whole guitar. The plan still requests one, and the refusal names the disabled
             // sources.
             CanonicalSource& a = p.guitar_capture->canonical_sources.begin()->second;
             a.performance.reset();
             a.configuration.reset();
         },
         data_text("an all-disabled guitar has no captured part")},
        {"broken capture", [](AccompanimentPlan& p) { p.guitar_capture->segments.clear(); },
         data_text("invalid captured guitar source membership or revision")},
    };
    for (const Case& c : cases) {
        // A fresh plan per row keeps the edits from adding up.
        AccompanimentPlan plan = plan_with(g.capture);
        c.edit(plan);
        EXPECT_EQ(error_text(validate_accompaniment_plan(plan)), c.error) << c.name;
    }
    // Without a capture a requested guitar is refused as before.
    AccompanimentPlan bare = plan_with(g.capture);
    // The guitar request set by plan_with stays in the options, and that leftover request is what
    // gets refused.
    bare.guitar_capture.reset();
    bare.schema_version = 1;
    EXPECT_EQ(error_text(validate_accompaniment_plan(bare)),
              "invalid generation options: requested guitar has no captured performance");
}

TEST(GuitarCapture, OrdinaryCaptures) {
    EXPECT_TRUE(guitar_capture_is_valid(std::nullopt));
    // A sounding catalog guitar is not an ordinary source.
    EXPECT_FALSE(guitar_capture_is_valid(single_guitar().capture));
}

TEST(GuitarCapture, Recomposition) {
    const GuitarFixture g = single_guitar();
    EXPECT_EQ(error_text(verify_captured_guitar_recomposition(g.capture, g.song, g.song.tempo_bpm)),
              "<ok>");
    // A guitar failure comes back with its own text.
    sequencer::Song faster = g.song;
    // The song and the tempo argument move together, so the mismatch is with the 100 or other
    // tempo held in the capture.
    faster.tempo_bpm = 101.0f;
    EXPECT_EQ(error_text(verify_captured_guitar_recomposition(g.capture, faster, faster.tempo_bpm)),
              data_text("guitar source composition: canonical source clock differs from "
                        "performed song"));
    // A stored performance that still proves but is not what its sources compose to.
    CapturedGuitar edited = g.capture;
    // The sources stay as they were, so composing them again yields the old count and the
    // comparison fails on this one field.
    edited.performance.spans.front().candidate_count += 1;
    EXPECT_EQ(error_text(verify_captured_guitar_recomposition(edited, g.song, g.song.tempo_bpm)),
              data_text("captured guitar performance differs from its canonical sources"));
    // A capture that is not well formed is refused before anything is composed again.
    CapturedGuitar unplaced = g.capture;
    unplaced.segments.clear();
    EXPECT_EQ(error_text(verify_captured_guitar_recomposition(unplaced, g.song, g.song.tempo_bpm)),
              data_text("invalid captured guitar source membership or revision"));
}

} // namespace
} // namespace arranger
