// The guitar of a song with repeated sections, end to end: catalog sources planned per section,
// admitted at their source boundaries, assembled (and composed under comping-lane
// instructions) into verified parts that pass the captured-guitar checks.

#include <gtest/gtest.h>

#include <memory>
#include <set>

#include "arranger/strum/planner/admission/verifier.hpp"
#include "arranger/strum/planner/catalog/boundaries/admission.hpp"
#include "arranger/strum/planner/catalog/controls/lane.hpp"
#include "arranger/strum/planner/compose/assembly.hpp"
#include "arranger/strum/planner/compose/captured_checks.hpp"
#include "arranger/strum/planner/compose/performed.hpp"
#include "guitar_fixtures.hpp"
#include "source_fixtures.hpp"

namespace arranger {
namespace {

using namespace guitar_fixtures;
using namespace source_fixtures;
using sequencer::InstructionLane;
using sequencer::PlaybackKind;

CapturedGuitar capture(const GuitarPerformance& performance, const SourceFixture& f,
                       std::uint8_t part) {
    CapturedGuitar c;
    c.performance = performance;
    c.segments = f.segments;
    c.canonical_sources = f.sources;
    c.style = std::make_shared<StyleManifest>(registered_style("pop"));
    c.part = part;
    c.explicit_control_policy = part == 4;
    return c;
}

TEST(GuitarSources, RepeatedSectionsAssembleFromAdmittedSources) {
    // Sections A ("C G") and B ("Am F") of the chart, played A, A, B; B's guitar is disabled.
    SourceFixture f = repeated_fixture();
    ASSERT_TRUE(
        admit_guitar_source_boundaries(f.sources, f.segments, f.song.length_ticks, true, {}));
    const auto part = assemble_guitar_from_sources(f.song, f.sources, f.segments, true);
    ASSERT_TRUE(part) << part.error().message();
    EXPECT_TRUE(verify_guitar_performance(*part));
    EXPECT_TRUE(reverify_guitar_admission(*part));
    EXPECT_EQ(part->rests.back(), (GuitarRest{15360, 23040, rest_disabled_source}));
    const auto checked = validate_captured_guitar_sources(capture(*part, f, 1));
    EXPECT_TRUE(checked) << checked.error().message();

    // The same song with one instruction of each kind on its comping lane.
    f.song.schema_version = 3;
    f.song.playback_instructions = {
        {1920, 2880, PlaybackKind::hold(true), InstructionLane::Comping},
        {2880, 3840, PlaybackKind::hold(false), InstructionLane::Comping},
        {7680, 8640, PlaybackKind::shot(), InstructionLane::Comping},
        {9600, 10560, PlaybackKind::suppress_attacks(), InstructionLane::Comping},
        {11520, 12480, PlaybackKind::silence(), InstructionLane::Comping}};
    auto controlled = compose_performed_guitar_controls(f.song, f.sources, f.segments, true, false);
    if (!controlled &&
        std::holds_alternative<GuitarError::IncompleteControlledTemplate>(controlled.error().value))
        controlled = compose_performed_guitar_controls(f.song, f.sources, f.segments, true, true);
    ASSERT_TRUE(controlled) << controlled.error().message();
    EXPECT_EQ(controlled->schema_revision, 2u);
    EXPECT_TRUE(verify_guitar_performance(*controlled));
    EXPECT_TRUE(reverify_guitar_admission(*controlled));
    EXPECT_TRUE(validate_guitar_controls(*controlled));
    std::set<std::uint8_t> kinds;
    for (const GuitarInstruction& i : controlled->instructions)
        kinds.insert(i.kind);
    EXPECT_EQ(kinds,
              (std::set<std::uint8_t>{control_hold_continuation, control_hold,
                                      control_suppress_attacks, control_silence, control_shot}));
    const auto controlled_check = validate_captured_guitar_sources(capture(*controlled, f, 4));
    EXPECT_TRUE(controlled_check) << controlled_check.error().message();

    // Composition is deterministic.
    EXPECT_EQ(*compose_performed_guitar_controls(f.song, f.sources, f.segments, true, false),
              *controlled);
}

} // namespace
} // namespace arranger
