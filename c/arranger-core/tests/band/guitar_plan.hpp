#pragma once
// A captured catalog guitar over one source section and the uniform plan that stores it: the
// smallest valid plan that carries a guitar capture.

#include <memory>

#include "../guitar/source_fixtures.hpp"
#include "arranger/guitar/compose/assembly.hpp"
#include "band_fixtures.hpp"

namespace arranger::testing {

struct GuitarFixture {
    sequencer::Song song;
    CapturedGuitar capture;
};

// Section A ("C", "G") played once, its catalog guitar captured under contract 1.
inline GuitarFixture single_guitar() {
    source_fixtures::SourceFixture f = source_fixtures::single_fixture();
    GuitarFixture g;
    g.song = f.song;
    auto performance =
        assemble_guitar_from_sources(f.song, f.song.tempo_bpm, f.sources, f.segments, true);
    EXPECT_TRUE(performance.has_value());
    g.capture.performance = performance ? *performance : GuitarPerformance{};
    g.capture.segments = f.segments;
    g.capture.canonical_sources = f.sources;
    g.capture.style = std::make_shared<StyleManifest>(guitar_fixtures::registered_style("pop"));
    g.capture.part = 1;
    return g;
}

// A uniform plan over the guitar's clock that asks for the captured guitar, at schema 3.
inline AccompanimentPlan plan_with(const CapturedGuitar& capture) {
    AccompanimentPlan plan = small_plan();
    plan.length_ticks = capture.performance.length;
    plan.tempo_bpm = capture.performance.tempo;
    plan.options.guitar = capture.canonical_sources.begin()->second.configuration;
    plan.guitar_capture = capture;
    plan.schema_version = 3;
    return plan;
}

} // namespace arranger::testing
