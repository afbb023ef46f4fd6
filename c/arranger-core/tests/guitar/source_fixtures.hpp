#pragma once
// Canonical guitar sources for the assembly, boundary and control tests: section A ("C", "G",
// one bar each) planned once by the catalog score, played A, A, B with B's guitar disabled.

#include <string>
#include <vector>

#include "arranger/guitar/catalog/score/builder.hpp"
#include "arranger/guitar/sources.hpp"
#include "guitar_fixtures.hpp"

namespace arranger::source_fixtures {

struct SourceFixture {
    sequencer::Song song;
    CanonicalSourceMap sources;
    std::vector<SourceSegment> segments;
};

/// The catalog guitar of a chart under "pop" in playing mode 4.
inline GuitarPerformance catalog_part(const sequencer::Song& song) {
    auto r = build_catalog_guitar_score(
        song, song.tempo_bpm, guitar_fixtures::registered_style("pop"),
        guitar_fixtures::catalog_options(4), 0, nullptr, 1, no_chart_pulse);
    return r ? *r : GuitarPerformance{};
}

/// Section A on its own, performed once: the performed song is the source song.
inline SourceFixture single_fixture() {
    SourceFixture f;
    f.song = guitar_fixtures::chart_song({"C", "G"});
    f.sources.emplace(
        "A", CanonicalSource{0, 7680, catalog_part(f.song), guitar_fixtures::catalog_options(4)});
    f.segments = {{"a", "A", 0, 7680, 0, 7680, 0}};
    return f;
}

/// A, A, B over "C G C G Am F"; B's canonical source is disabled.
inline SourceFixture repeated_fixture() {
    SourceFixture f;
    f.song = guitar_fixtures::chart_song({"C", "G", "C", "G", "Am", "F"});
    f.song.sections = {{"A1", "A", 0, 7680}, {"A2", "A", 7680, 15360}, {"B", "B", 15360, 23040}};
    const sequencer::Song a = guitar_fixtures::chart_song({"C", "G"});
    f.sources.emplace(
        "A", CanonicalSource{0, 7680, catalog_part(a), guitar_fixtures::catalog_options(4)});
    f.sources.emplace("B", CanonicalSource{7680, 15360, std::nullopt, std::nullopt});
    f.segments = {{"a1", "A", 0, 7680, 0, 7680, 0},
                  {"a2", "A", 0, 7680, 7680, 15360, 0},
                  {"b", "B", 7680, 15360, 15360, 23040, 0}};
    return f;
}

} // namespace arranger::source_fixtures
