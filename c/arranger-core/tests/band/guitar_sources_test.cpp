// The guitar of a song with repeated sections, end to end: band composition plans the catalog
// source of each section once, and the canonical sources and segments it captured are admitted
// at their source boundaries and assembled (and composed under comping-lane instructions) into
// verified parts that pass the captured-guitar checks.

#include <gtest/gtest.h>

#include <set>

#include "../guitar/guitar_fixtures.hpp"
#include "arranger/band/compose.hpp"
#include "arranger/guitar/admission/verifier.hpp"
#include "arranger/guitar/catalog/boundaries/admission.hpp"
#include "arranger/guitar/catalog/score/physical.hpp"
#include "arranger/guitar/comping_lane.hpp"
#include "arranger/guitar/compose/assembly.hpp"
#include "arranger/guitar/compose/captured_checks.hpp"
#include "arranger/guitar/compose/performed.hpp"
#include "two_sections.hpp"

namespace arranger {
namespace {

using sequencer::InstructionLane;
using sequencer::PlaybackKind;

// Section "a" plays the catalog guitar of "pop" in mode 4; section "b"'s guitar is disabled.
BandSettings guitar_on_a() {
    BandSettings settings;
    for (const char* id : {"a", "b"}) {
        GenerationOptions options = default_generation_options();
        options.slow_practice = 1;
        if (std::string(id) == "a")
            options.guitar = guitar_fixtures::catalog_options(4);
        settings.emplace(id,
                         SectionStyle{"pop", std::nullopt, normalize_generation_options(options)});
    }
    return settings;
}

// The guitar band composition captured for the fixture's song.
CapturedGuitar band_guitar(const testing::Band& b, const sequencer::Song& song) {
    sequencer::PerformanceSequence sequence;
    sequence.steps = {{"s1", "a", 2}, {"s2", "b", 1}};
    const SectionStyle band_style{"pop", std::nullopt, default_generation_options()};
    const BandArrangement result = finish_band_parts(song, sequence, song.tempo_bpm, band_style,
                                                     guitar_on_a(), nullptr, b.working);
    EXPECT_NE(result.plan(), nullptr) << result.refusal()->message();
    if (!result.plan() || !result.plan()->guitar_capture)
        return {};
    return *result.plan()->guitar_capture;
}

TEST(GuitarSources, RepeatedSectionsAssembleFromAdmittedSources) {
    // "C G C G" as "a" and "Am F Am F" as "b", played A, A, B.
    const testing::Band b = testing::band();
    const CapturedGuitar plain = band_guitar(b, b.song);
    ASSERT_EQ(plain.segments.size(), 3u);
    ASSERT_TRUE(plain.canonical_sources.at("a").performance.has_value());
    EXPECT_FALSE(plain.canonical_sources.at("b").configuration.has_value());
    EXPECT_EQ(plain.part, 1);

    CanonicalSourceMap sources = plain.canonical_sources;
    ASSERT_TRUE(admit_guitar_source_boundaries(sources, plain.segments,
                                               b.performed.song.length_ticks, true, {}));
    const auto part = assemble_guitar_from_sources(b.performed.song, b.performed.song.tempo_bpm,
                                                   sources, plain.segments, true);
    ASSERT_TRUE(part) << part.error().message();
    EXPECT_EQ(*part, plain.performance);
    EXPECT_TRUE(verify_guitar_performance(*part));
    EXPECT_TRUE(reverify_guitar_admission(*part));
    EXPECT_EQ(part->rests.back(), (GuitarRest{15360, 23040, rest_disabled_source}));
    const auto checked = validate_captured_guitar_sources(plain);
    EXPECT_TRUE(checked) << checked.error().message();

    // The same song with one instruction of each kind on the comping lane of section "a".
    sequencer::Song song = b.song;
    song.schema_version = 3;
    song.playback_instructions = {
        {1920, 2880, PlaybackKind::hold(true), InstructionLane::Comping},
        {2880, 3840, PlaybackKind::hold(false), InstructionLane::Comping},
        {4800, 5280, PlaybackKind::shot(), InstructionLane::Comping},
        {5760, 6240, PlaybackKind::suppress_attacks(), InstructionLane::Comping},
        {6720, 7200, PlaybackKind::silence(), InstructionLane::Comping}};
    const CapturedGuitar controlled = band_guitar(b, song);
    EXPECT_EQ(controlled.canonical_sources, plain.canonical_sources);
    EXPECT_EQ(controlled.performance.schema_revision, 2u);
    EXPECT_TRUE(verify_guitar_performance(controlled.performance));
    EXPECT_TRUE(reverify_guitar_admission(controlled.performance));
    EXPECT_TRUE(validate_guitar_controls(controlled.performance));
    std::set<std::uint8_t> kinds;
    for (const GuitarInstruction& i : controlled.performance.instructions)
        kinds.insert(i.kind);
    EXPECT_EQ(kinds,
              (std::set<std::uint8_t>{control_hold_continuation, control_hold,
                                      control_suppress_attacks, control_silence, control_shot}));
    const auto controlled_check = validate_captured_guitar_sources(controlled);
    EXPECT_TRUE(controlled_check) << controlled_check.error().message();

    // Composition is deterministic.
    EXPECT_EQ(band_guitar(b, song), controlled);
}

} // namespace
} // namespace arranger
