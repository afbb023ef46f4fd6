/*
 * Joins planned guitar parts into one part for a whole song and checks the joined part or the
 * exact refusal. Sources sit in a map under a key and own a span of ticks; a segment lays a window
 * of one source over an equally long window of the song. Notes, spans and gestures are copied per
 * segment, while a disabled source leaves a rest. The last argument of
 * `assemble_guitar_from_sources` turns verification on, and some tests pass false to look at the
 * copying alone.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "arranger/guitar/admission/verifier.hpp"
#include "arranger/guitar/catalog/score/builder.hpp"
#include "arranger/guitar/catalog/score/physical.hpp"
#include "arranger/guitar/compose/assembly.hpp"
#include "arranger/guitar/planning/recipe.hpp"
#include "guitar_fixtures.hpp"
#include "source_fixtures.hpp"

namespace arranger {
namespace {

using namespace guitar_fixtures;
using namespace source_fixtures;
using sequencer::InstructionLane;
using sequencer::PlaybackKind;

// Reports assembly errors only and runs no check of its own, so whether "ok" also means verified
// depends on the flag that the caller gave to the assembly.
std::string outcome(const GuitarResult<GuitarPerformance>& r) {
    return r ? "ok" : r.error().message();
}

// A is played twice up to tick 15360 and the disabled B fills 15360 to 23040. The spans, notes and
// gestures of A must therefore appear exactly twice, but its captured sources once.
TEST(GuitarAssembly, RepeatedAndDisabledSectionsAssembleIntoOneVerifiedPart) {
    const SourceFixture f = repeated_fixture();
    const auto r =
        assemble_guitar_from_sources(f.song, f.song.tempo_bpm, f.sources, f.segments, true);
    ASSERT_TRUE(r) << r.error().message();
    const GuitarPerformance& a = *f.sources.at("A").performance;
    // The shared captured sources of A are copied once, named by their key.
    ASSERT_EQ(r->sources.size(), a.sources.size());
    for (const CapturedGuitarSource& s : r->sources)
        EXPECT_EQ(s.source_id, std::optional<std::string>("A"));
    EXPECT_EQ(r->spans.size(), 2 * a.spans.size());
    EXPECT_EQ(r->notes.size(), 2 * a.notes.size());
    EXPECT_EQ(r->gestures.size(), 2 * a.gestures.size());
    // The disabled B yields exactly one kind-2 rest over its window and nothing else.
    std::size_t disabled = 0;
    for (const GuitarRest& rest : r->rests) {
        // Rests of other kinds may come along with A, so only the disabled kind is counted.
        if (rest.kind == rest_disabled_source) {
            ++disabled;
            EXPECT_EQ(rest, (GuitarRest{15360, 23040, rest_disabled_source}));
        }
    }
    EXPECT_EQ(disabled, 1u);
    for (const GuitarNote& n : r->notes)
        EXPECT_LT(n.onset, 15360u);
    // The second A is bound to the performed chords and section of its occurrence.
    EXPECT_EQ(r->spans[a.spans.size()].chord_id, "chord-3");
    EXPECT_EQ(r->spans[a.spans.size()].section_id, std::optional<std::string>("A2"));
    // Copying the ids of A twice would give duplicates, so the joined part is renumbered and each
    // id must equal the note's position.
    for (std::size_t i = 0; i < r->notes.size(); ++i)
        EXPECT_EQ(r->notes[i].id, i);
    EXPECT_EQ(r->schema_revision, 1u);
    // An assembled part carries policy revision 2, while a part straight from
    // `plan_catalog_guitar` carries 1, as the tempo ceiling test below asserts.
    EXPECT_EQ(r->policy_revision, 2u);
    EXPECT_TRUE(verify_guitar_performance(*r));
    EXPECT_TRUE(reverify_guitar_admission(*r));
}

// With the flag off the part is filled but its witness is not computed: the note count stays 0 and
// the ceiling is simply the song tempo. Such a witness says nothing about the notes that were
// copied.
TEST(GuitarAssembly, WithoutVerificationTheWitnessKeepsItsInitialValues) {
    const SourceFixture f = repeated_fixture();
    const auto r =
        assemble_guitar_from_sources(f.song, f.song.tempo_bpm, f.sources, f.segments, false);
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(r->witness.note_count, 0u);
    EXPECT_EQ(r->witness.policy_revision, 2u);
    EXPECT_EQ(r->witness.tempo_ceiling, f.song.tempo_bpm);
    EXPECT_FALSE(r->witness.loops);
}

TEST(GuitarAssembly, SegmentShapeAndCoverage) {
    const SourceFixture base = repeated_fixture();
    // One message covers gaps, unequal lengths and windows outside their bounds, so the text alone
    // does not tell which of these rules was broken.
    const std::string contiguous =
        "guitar source composition: segments must be contiguous equal-length bounded "
        "source/output spans";
    struct Case {
        const char* name;
        // A plain function pointer is enough because the edits capture nothing; a lambda with
        // captures would not convert to it.
        void (*edit)(SourceFixture&);
        std::string text;
    };
    // In the downbeat row, source tick 960 is the second beat of a bar and output tick 0 is the
    // first. The length 7680 - 960 = 6720 matches on both sides, so what remains to refuse is the
    // changed bar phase.
    const Case cases[] = {
        {"one tick short",
         [](SourceFixture& f) {
             // Both ends move together, so the segment keeps equal lengths and still joins its
             // neighbour. Only the last tick of the song is left uncovered.
             f.segments.back().source_end -= 1;
             f.segments.back().output_end -= 1;
         },
         "guitar source composition: segments do not cover the performed song; disabled "
         "sources must be explicit"},
        {"empty list", [](SourceFixture& f) { f.segments.clear(); },
         "guitar source composition: segments do not cover the performed song; disabled "
         "sources must be explicit"},
        {"gap",
         [](SourceFixture& f) {
             // Moving both starts keeps the two lengths equal, so what is broken is the join: one
             // output tick after the first segment belongs to nobody.
             f.segments[1].output_start += 1;
             f.segments[1].source_start += 1;
         },
         contiguous},
        {"unequal lengths", [](SourceFixture& f) { f.segments[0].source_end -= 1; }, contiguous},
        {"output past the song's end",
         [](SourceFixture& f) {
             // The span of B grows along with the segment, so the source window stays inside its
             // source and only the output end passes the end of the song.
             f.sources.at("B").span_end += 1;
             f.segments.back().source_end += 1;
             f.segments.back().output_end += 1;
         },
         contiguous},
        {"window past the source span",
         [](SourceFixture& f) {
             // The window keeps its length and slides by one tick, so its end passes the span of A
             // while the output side is unchanged.
             f.segments[0].source_start += 1;
             f.segments[0].source_end += 1;
         },
         contiguous},
        {"a bar's second beat played as a downbeat",
         [](SourceFixture& f) { f.segments[0] = {"a1", "A", 960, 7680, 0, 6720, 0}; },
         "guitar source composition: source/output meter phase differs; canonical guitar "
         "attacks cannot be relabeled to a new bar phase"},
        {"unknown key", [](SourceFixture& f) { f.segments[1].source_key = "Z"; },
         "guitar source composition: source Z has no captured guitar decision"},
        {"empty key", [](SourceFixture& f) { f.segments[1].source_key.clear(); },
         "guitar source composition: segment source identity bounds"},
        {"source tempo", [](SourceFixture& f) { f.sources.at("A").performance->tempo = 101.0f; },
         "guitar source composition: canonical source clock differs from performed song"},
        {"source length", [](SourceFixture& f) { f.sources.at("A").span_end += 1; },
         "guitar source composition: canonical source clock differs from performed song"},
        {"empty source span",
         [](SourceFixture& f) { f.sources.at("B").span_end = f.sources.at("B").span_start; },
         "guitar source composition: canonical source identity/span"},
        {"chart differs", [](SourceFixture& f) { f.song.chords[2].label = "Dm"; },
         "guitar source composition: canonical source harmony differs from performed chart"},
        {"comping hold",
         [](SourceFixture& f) {
             // A comping silence can be assembled, as a later test shows, but a hold cannot be
             // expressed as a rest and is refused. It is refused even though it covers just the
             // first beat.
             f.song.schema_version = 3;
             f.song.playback_instructions = {
                 {0, 960, PlaybackKind::hold(true), InstructionLane::Comping}};
         },
         "guitar control: instruction-bearing guitar needs an explicit source/held-envelope "
         "composition adapter; legacy source assembly cannot turn Hold/Shot/SuppressAttacks "
         "into silence"},
        {"instruction-bearing source",
         [](SourceFixture& f) { f.sources.at("A").performance->schema_revision = 2; },
         "guitar control: instruction-bearing guitar needs an explicit source/held-envelope "
         "composition adapter; legacy source assembly cannot turn Hold/Shot/SuppressAttacks "
         "into silence"},
    };
    for (const Case& c : cases) {
        // Each row edits its own copy, so the rows cannot affect one another and `base` stays
        // valid.
        SourceFixture f = base;
        c.edit(f);
        EXPECT_EQ(outcome(assemble_guitar_from_sources(f.song, f.song.tempo_bpm, f.sources,
                                                       f.segments, true)),
                  c.text)
            << c.name;
    }
}

TEST(GuitarAssembly, CapacityOfSourcesAndSegments) {
    SourceFixture f = repeated_fixture();
    // These 4097 copies all claim the same window and would fail contiguity too. Getting the
    // capacity text shows that the count is checked before the segments are compared with each
    // other.
    std::vector<SourceSegment> segments(4097, f.segments[0]);
    EXPECT_EQ(
        outcome(assemble_guitar_from_sources(f.song, f.song.tempo_bpm, f.sources, segments, true)),
        "guitar bounded preparation: source/occurrence capacity");
    // The fixture's two sources and 255 fillers make 257. No segment names a filler, so merely
    // being in the map counts towards the capacity.
    for (int i = 0; i < 255; ++i)
        f.sources.emplace("X" + std::to_string(i), CanonicalSource{0, 1, {}, {}});
    EXPECT_EQ(f.sources.size(), 257u);
    EXPECT_EQ(outcome(assemble_guitar_from_sources(f.song, f.song.tempo_bpm, f.sources, f.segments,
                                                   true)),
              "guitar bounded preparation: source/occurrence capacity");
}

// A window edge exactly at a note's end is fine; one tick inside a note is refused. (The split
// is checked by assembly alone: a span cut in two is the verifier's business.)
TEST(GuitarAssembly, WindowEdgesAtAndInsideANote) {
    const SourceFixture f = single_fixture();
    const GuitarPerformance& a = *f.sources.at("A").performance;
    // Cuts the part at `e` into [0, e) and [e, length). Each half keeps its own ticks in the
    // output, so the bar phase matches for any cut and only the cut itself can be refused.
    const auto split = [&](GuitarTick e) {
        const std::vector<SourceSegment> segments = {{"s1", "A", 0, e, 0, e, 0},
                                                     {"s2", "A", e, a.length, e, a.length, 0}};
        return outcome(
            assemble_guitar_from_sources(f.song, f.song.tempo_bpm, f.sources, segments, false));
    };
    // Tells whether a cut at `e` would divide something. A note is divided when `e` lies strictly
    // between its onset and end. A gesture is also divided when its last onset is exactly `e`,
    // because windows are half-open and that onset would fall into the second one.
    const auto straddles = [&](GuitarTick e) {
        for (const GuitarNote& n : a.notes)
            if (n.onset < e && e < n.end)
                return true;
        for (const GuitarGesture& g : a.gestures)
            if (g.tick < e && e <= g.last_onset)
                return true;
        return false;
    };
    bool at_end = false;
    // Other strings may still sound where one note ends, so the loop searches for an end at which
    // nothing else is held or being strummed. The end of the part is skipped, since a cut there
    // would leave an empty second window.
    for (const GuitarNote& n : a.notes) {
        if (n.end < a.length && !straddles(n.end)) {
            EXPECT_EQ(split(n.end), "ok") << n.end;
            at_end = true;
            break;
        }
    }
    // Fails if the fixture offers no such cut, so the successful case cannot be passed over
    // silently.
    EXPECT_TRUE(at_end);
    const GuitarNote& held = a.notes.front();
    // With a length of one tick, `end - 1` would be the onset, and the cut would no longer lie
    // inside the note.
    ASSERT_GT(held.end - held.onset, 1u);
    EXPECT_EQ(split(held.end - 1),
              "guitar source composition: partial source cuts a held note; no manufactured "
              "attack/envelope is emitted");
}

TEST(GuitarAssembly, CompingSilencesBecomeAuthoredRestsAtTheEnd) {
    SourceFixture f = repeated_fixture();
    f.song.schema_version = 3;
    // Both silences lie within the disabled B window, 15360 to 23040, where no note sounds. They
    // still get rests of their own, although the rest for the disabled window already covers those
    // ticks.
    f.song.playback_instructions = {
        {16000, 17000, PlaybackKind::silence(), InstructionLane::Comping},
        {18000, 19000, PlaybackKind::silence(), InstructionLane::Comping}};
    const auto r =
        assemble_guitar_from_sources(f.song, f.song.tempo_bpm, f.sources, f.segments, true);
    ASSERT_TRUE(r) << r.error().message();
    ASSERT_GE(r->rests.size(), 2u);
    EXPECT_EQ(r->rests[r->rests.size() - 2], (GuitarRest{16000, 17000, rest_authored}));
    EXPECT_EQ(r->rests.back(), (GuitarRest{18000, 19000, rest_authored}));
}

// A legacy part may carry a captured source whose ceiling is not a number, as long as another
// source gives its timings a real ceiling. A window that copies only the spans of the NaN source
// has no real ceiling left: its recomputed proof never equals the stored one, and the part is
// refused rather than handed on with a proof nothing can check.
TEST(GuitarAssembly, AWindowLeftWithoutARealTempoCeilingIsRefused) {
    const sequencer::Song song = chart_song({"C", "G"});
    auto part = plan_catalog_guitar(song, song.tempo_bpm, registered_style("pop"), GuitarOptions{});
    ASSERT_TRUE(part) << part.error().message();
    ASSERT_EQ(part->policy_revision, 1u);
    ASSERT_EQ(part->sources.size(), 1u);
    // The copy differs from source 0 only in its ceiling. Once the spans are moved to it, source 0
    // stays in the list without any span pointing at it.
    CapturedGuitarSource unbounded = part->sources[0];
    unbounded.tempo_ceiling = std::numeric_limits<float>::quiet_NaN();
    part->sources.push_back(unbounded);
    for (HarmonicSpan& span : part->spans)
        span.source_index = 1;
    // Sealing brings the stored witness in line with the edited part. The ceiling still comes from
    // source 0, the only one of the two with a real number.
    ASSERT_TRUE(seal_guitar_performance(*part));
    EXPECT_EQ(part->witness.tempo_ceiling, part->sources[0].tempo_ceiling);

    CanonicalSourceMap sources;
    sources.emplace("A", CanonicalSource{0, song.length_ticks, *part, GuitarOptions{}});
    const std::vector<SourceSegment> segments = {
        {"a", "A", 0, song.length_ticks, 0, song.length_ticks, 0}};
    // Only sources that the copied spans refer to are taken over, which drops source 0 and with it
    // the real ceiling. NaN compares unequal even to itself, so the stored and the recomputed
    // witness cannot match.
    EXPECT_EQ(outcome(assemble_guitar_from_sources(song, song.tempo_bpm, sources, segments, true)),
              "guitar performance: stored admission differs from recomputed actual physical "
              "witness");
    // Unverified, the same window is only copied.
    EXPECT_EQ(outcome(assemble_guitar_from_sources(song, song.tempo_bpm, sources, segments, false)),
              "ok");
}

// Comparing the maps covers the keys as well as the sources stored under them.
TEST(GuitarAssembly, CollectCopiesTheCanonicalMap) {
    const SourceFixture f = repeated_fixture();
    CapturedGuitar captured;
    captured.canonical_sources = f.sources;
    EXPECT_EQ(collect_canonical_guitar_sources(captured), f.sources);
}

// A chart-pulse captured source is carried even into a window none of its spans reaches, and
// makes the result a chart-pulse part.
TEST(GuitarAssembly, ChartPulseSourceIsCopiedWithoutASpanInTheWindow) {
    // The first bar has no chord, so the part's only span lies in the second bar, from 3840 on.
    const sequencer::Song a = chart_song({"N.C.", "C"});
    // The last argument is the chart pulse, where the boundary tests pass `no_chart_pulse`. Giving
    // 0 makes this a chart-pulse part, which the schema revision 3 below confirms.
    auto part = build_catalog_guitar_score(a, a.tempo_bpm, registered_style("pop"),
                                           catalog_options(4), 0, nullptr, 1, 0);
    ASSERT_TRUE(part) << part.error().message();
    ASSERT_EQ(part->schema_revision, 3u);
    CanonicalSourceMap sources;
    sources.emplace("A", CanonicalSource{0, 7680, *part, catalog_options(4)});
    const sequencer::Song song = chart_song({"N.C."});
    // The window 0 to 3840 stops exactly where the chord begins, so there is no span through which
    // the source could be reached.
    const std::vector<SourceSegment> segments = {{"a", "A", 0, 3840, 0, 3840, 0}};
    const auto r = assemble_guitar_from_sources(song, song.tempo_bpm, sources, segments, true);
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_TRUE(r->spans.empty());
    ASSERT_EQ(r->sources.size(), 1u);
    EXPECT_EQ(r->sources[0].source_id, std::optional<std::string>("A"));
    EXPECT_EQ(r->schema_revision, 3u);
}

} // namespace
} // namespace arranger
