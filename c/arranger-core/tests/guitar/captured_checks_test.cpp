/*
 * Checks the validation of a captured guitar: a performance stored with the canonical sources and
 * segments it was put together from. Most tests start from a capture that validates, change one
 * thing in a copy and compare the exact error text, so the wording and the order of the checks are
 * both pinned. Silent performances from check_guitar_harmonic_silence are tested on their own
 * first, then serve as cheap note-free captures for the segment bound and the chart silence rules.
 * Where several faults share one message, the test keeps the rest of the capture consistent so
 * that only the intended check can refuse it.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "arranger/guitar/compose/assembly.hpp"
#include "arranger/guitar/compose/captured_checks.hpp"
#include "guitar_fixtures.hpp"
#include "source_fixtures.hpp"

namespace arranger {
namespace {

using namespace guitar_fixtures;
using namespace source_fixtures;

// Success becomes "ok", so a single EXPECT_EQ covers accepted and refused cases, and an unexpected
// refusal prints its reason.
std::string outcome(const std::expected<void, AccompanimentError>& r) {
    return r ? "ok" : r.error().message();
}

// Building the expected text through guitar_data_error adds the "invalid generation options: "
// prefix, so the cases below spell out only their own part of the message.
std::string data_text(const std::string& text) {
    return guitar_data_error(text).message();
}

/// The A, A, B guitar as band composition captures it under contract 1.
CapturedGuitar captured_fixture() {
    // The performance is assembled from the same sources and segments that are stored beside it.
    // That agreement is what the validator checks, so a test that changes the segments in a way
    // that should still pass must assemble again.
    SourceFixture f = repeated_fixture();
    CapturedGuitar c;
    c.performance =
        *assemble_guitar_from_sources(f.song, f.song.tempo_bpm, f.sources, f.segments, true);
    c.segments = f.segments;
    c.canonical_sources = f.sources;
    c.style = std::make_shared<StyleManifest>(registered_style("pop"));
    c.part = 1;
    return c;
}

TEST(HarmonicSilence, AllNoChordSongs) {
    // One chord is spelled in lower case with its kind set by hand, the other in the usual
    // spelling; both must give the same kind of rest.
    sequencer::Song lower = chart_song({"n.c.", "N.C."});
    lower.chords[0].kind = sequencer::SongChordKind::NoChord;
    const auto r = check_guitar_harmonic_silence(lower, lower.tempo_bpm, 2, true);
    ASSERT_TRUE(r) << r.error().message();
    // Each chord keeps its own rest: two bars of 3840 ticks give 0 to 3840 and 3840 to 7680, not
    // one merged rest.
    EXPECT_EQ(r->rests,
              (std::vector<GuitarRest>{{0, 3840, rest_no_chord}, {3840, 7680, rest_no_chord}}));
    EXPECT_EQ(r->policy_revision, 2u);
    EXPECT_TRUE(r->witness.loops);
    EXPECT_TRUE(r->notes.empty() && r->spans.empty() && r->sources.empty());

    struct Case {
        const char* name;
        sequencer::Song song;
        std::string text;
    };
    // Starting at 10 with length 3830, the chord still ends at 3840, so the gap at the front is
    // the only fault.
    sequencer::Song late = chart_song({"N.C."});
    late.chords[0].start_tick = 10;
    late.chords[0].length_ticks = 3830;
    // The chord now ends at 3839 while the song's own length is unchanged, so only the end of the
    // coverage is missing.
    sequencer::Song short_cover = chart_song({"N.C."});
    short_cover.chords[0].length_ticks -= 1;
    const Case cases[] = {
        {"first chord at tick 10", late,
         "guitar performance: harmonic silence requires contiguous explicit N.C. coverage"},
        {"covers length - 1", short_cover,
         "guitar performance: harmonic silence must cover the complete source"},
        {"a sounding chord", chart_song({"N.C.", "C"}),
         "guitar performance: harmonic silence requires contiguous explicit N.C. coverage"},
    };
    for (const Case& c : cases) {
        const auto failed = check_guitar_harmonic_silence(c.song, c.song.tempo_bpm, 1, false);
        EXPECT_EQ(failed ? "ok" : failed.error().message(), c.text) << c.name;
    }
}

TEST(CapturedGuitarSources, AnAssembledCaptureValidates) {
    // The baseline for the refusals below: it shows that the unedited fixture passes, so each
    // error there comes from its edit.
    EXPECT_EQ(outcome(validate_captured_guitar_sources(captured_fixture())), "ok");
}

TEST(CapturedGuitarSources, RefusedCaptures) {
    const CapturedGuitar base = captured_fixture();
    const std::string membership =
        data_text("invalid captured guitar source membership or revision");
    const std::string contract =
        data_text("instruction-bearing guitar requires an explicit new captured-source composition "
                  "contract");
    const std::string disagree = data_text("captured guitar source clock/options disagree");
    const std::string mapping = data_text("invalid captured guitar source/output mapping");
    struct Case {
        const char* name;
        // A plain function pointer is enough because the edits capture nothing; everything they
        // change is reached through the argument.
        void (*edit)(CapturedGuitar&);
        // Left empty when only the start of the message is checked.
        std::string text;
    };
    const Case cases[] = {
        {"part 0", [](CapturedGuitar& c) { c.part = 0; }, membership},
        {"part 5", [](CapturedGuitar& c) { c.part = 5; }, membership},
        {"no style", [](CapturedGuitar& c) { c.style.reset(); }, membership},
        {"no segments", [](CapturedGuitar& c) { c.segments.clear(); }, membership},
        {"explicit policy without part 4",
         [](CapturedGuitar& c) { c.explicit_control_policy = true; },
         data_text("captured control entries require part4 and their explicit policy")},
        {"part 4 without instructions",
         [](CapturedGuitar& c) {
             // Part and policy agree here, so what is lacking is the control entries themselves,
             // which the fixture's sources do not carry.
             c.part = 4;
             c.explicit_control_policy = true;
         },
         data_text("captured control entries require part4 and their explicit policy")},
        {"part 2 over a plain part", [](CapturedGuitar& c) { c.part = 2; }, contract},
        {"instruction-bearing source",
         [](CapturedGuitar& c) {
             // A single instruction is enough to need a newer contract than part 1, even one of
             // the kind that HelpersAndChartSilence calls a rest.
             c.canonical_sources.at("A").performance->instructions = {{0, 10, 3, 2}};
         },
         contract},
        {"enabled without configuration",
         [](CapturedGuitar& c) { c.canonical_sources.at("A").configuration.reset(); },
         data_text("invalid captured guitar source identity/configuration")},
        {"disabled with configuration",
         [](CapturedGuitar& c) { c.canonical_sources.at("B").configuration = catalog_options(4); },
         data_text("invalid captured guitar source identity/configuration")},
        {"legacy source lock under a controlled contract",
         [](CapturedGuitar& c) {
             // Part and schema revision move together. With the part alone set to 2 the capture
             // stops at the contract message, as in the case above, and never reaches the check of
             // the source's configuration.
             c.part = 2;
             c.performance.schema_revision = 2;
             GuitarOptions& legacy = *c.canonical_sources.at("A").configuration;
             legacy.revision = 1;
             legacy.playing_mode = 8;
         },
         data_text("controlled guitar composition requires captured catalog sources; a legacy "
                   "source lock is not reinterpreted")},
        {"invalid configuration",
         [](CapturedGuitar& c) { c.canonical_sources.at("A").configuration->revision = 3; },
         data_text("unsupported guitar configuration revision")},
        {"source seed differs",
         [](CapturedGuitar& c) { c.canonical_sources.at("A").configuration->variation_seed += 1; },
         disagree},
        {"source length differs",
         [](CapturedGuitar& c) { c.canonical_sources.at("A").span_end += 1; }, disagree},
        {"stale source witness",
         [](CapturedGuitar& c) {
             c.canonical_sources.at("A").performance->witness.note_count += 1;
         },
         ""},
        {"unknown segment source", [](CapturedGuitar& c) { c.segments[1].source_key = "Z"; },
         data_text("uncaptured guitar segment source")},
        {"segment outside its source",
         [](CapturedGuitar& c) {
             // Both ends move by one tick, so the source and output lengths still match and only
             // the position within the source is wrong.
             c.segments[0].source_start += 1;
             c.segments[0].source_end += 1;
         },
         mapping},
        {"gap between segments", [](CapturedGuitar& c) { c.segments[1].output_start += 1; },
         mapping},
        {"segments end short",
         [](CapturedGuitar& c) {
             // Source and output shrink together, so the segment itself stays consistent and only
             // the total falls one tick short of the performance.
             c.segments.back().source_end -= 1;
             c.segments.back().output_end -= 1;
         },
         data_text("captured guitar mapping length mismatch")},
    };
    for (const Case& c : cases) {
        // Each case edits a fresh copy, so no edit leaks into the next. The style is held by a
        // shared pointer, and resetting it drops only the copy's reference.
        CapturedGuitar captured = base;
        c.edit(captured);
        const std::string got = outcome(validate_captured_guitar_sources(captured));
        // Searching backwards from position 0 is a prefix test: the message must begin with
        // "invalid generation options: guitar ".
        if (c.text.empty()) {
            // The re-verification's own text, through the guitar error display.
            EXPECT_EQ(got.rfind(data_text("guitar "), 0), 0u) << c.name << ": " << got;
        } else {
            EXPECT_EQ(got, c.text) << c.name;
        }
    }
}

TEST(CapturedGuitarSources, SegmentCountBound) {
    // A silent 512-tick capture cut into one-tick segments of a disabled source.
    sequencer::Song song = chart_song({"N.C."}, 100.0f, 512);
    auto silent = check_guitar_harmonic_silence(song, song.tempo_bpm, 1, false);
    ASSERT_TRUE(silent) << silent.error().message();
    CapturedGuitar c;
    c.performance = *silent;
    // With neither performance nor configuration the source is disabled, and its one-tick span can
    // be reused by every segment.
    c.canonical_sources.emplace("S", CanonicalSource{0, 1, std::nullopt, std::nullopt});
    c.style = std::make_shared<StyleManifest>(registered_style("pop"));
    for (GuitarTick i = 0; i < 512; ++i)
        c.segments.push_back({"s", "S", 0, 1, i, i + 1, 0});
    EXPECT_EQ(outcome(validate_captured_guitar_sources(c)), "ok");
    // The 513th segment also runs past the 512-tick performance, yet the expected text is the
    // membership one: the count is refused before the lengths are compared.
    c.segments.push_back({"s", "S", 0, 1, 512, 513, 0});
    EXPECT_EQ(outcome(validate_captured_guitar_sources(c)),
              data_text("invalid captured guitar source membership or revision"));
}

TEST(CapturedGuitarSources, NoteBudgetCountsEveryCapturedSource) {
    // 1086 four-bar sources of 60 notes and 8 three-bar ones of 47 hold exactly the 65,536 notes
    // a capture may carry; one more one-bar source of 15 notes is too many.
    CapturedGuitar c = captured_fixture();
    const GuitarPerformance four = catalog_part(chart_song({"C", "G", "Am", "F"}));
    const GuitarPerformance three = catalog_part(chart_song({"C", "G", "Am"}));
    const GuitarPerformance one = catalog_part(chart_song({"C"}));
    // The budget sum depends on these counts: 1086 * 60 + 8 * 47 = 65160 + 376 = 65536. If the
    // planner's output changes, the test stops here instead of failing at the bound.
    ASSERT_EQ(four.notes.size(), 60u);
    ASSERT_EQ(three.notes.size(), 47u);
    ASSERT_EQ(one.notes.size(), 15u);
    // Source A would add its own notes to the sum. B is disabled and adds none, so the output is
    // rebuilt from three passes of B, 3 * 7680 = 23040 ticks.
    c.canonical_sources.erase("A");
    c.segments = {{"b", "B", 7680, 15360, 0, 7680, 0},
                  {"b", "B", 7680, 15360, 7680, 15360, 0},
                  {"b", "B", 7680, 15360, 15360, 23040, 0}};
    const sequencer::Song repeated = repeated_fixture().song;
    c.performance = *assemble_guitar_from_sources(repeated, repeated.tempo_bpm, c.canonical_sources,
                                                  c.segments, true);
    // No segment plays any of these sources; they count towards the budget just by being in the
    // map.
    for (int i = 0; i < 1086; ++i)
        c.canonical_sources.emplace("four" + std::to_string(i),
                                    CanonicalSource{0, 15360, four, catalog_options(4)});
    for (int i = 0; i < 8; ++i)
        c.canonical_sources.emplace("three" + std::to_string(i),
                                    CanonicalSource{0, 11520, three, catalog_options(4)});
    EXPECT_EQ(outcome(validate_captured_guitar_sources(c)), "ok");
    // Brings the total to 65536 + 15 = 65551.
    c.canonical_sources.emplace("one", CanonicalSource{0, 3840, one, catalog_options(4)});
    EXPECT_EQ(outcome(validate_captured_guitar_sources(c)),
              data_text("captured guitar sources exceed the note budget"));
}

TEST(CapturedGuitarSources, HelpersAndChartSilence) {
    const CapturedGuitar c = captured_fixture();
    EXPECT_FALSE(guitar_entries_valid(c.canonical_sources));
    EXPECT_FALSE(guitar_has_chart_pulse_bars(c.canonical_sources));
    CanonicalSourceMap pulsed = c.canonical_sources;
    // Zero is a real pulse value, not a missing one, so the helper must not treat it as unset. One
    // pulsed source is enough.
    pulsed.at("A").performance->sources.front().chart_pulse = 0;
    EXPECT_TRUE(guitar_has_chart_pulse_bars(pulsed));
    EXPECT_EQ(guitar_error_text(performance_error("x")),
              AccompanimentError::invalid_options(base::HeldError(performance_error("x"))));
    EXPECT_EQ(guitar_error_text(performance_error("x")).message(),
              "invalid generation options: guitar performance: x");
    EXPECT_EQ(guitar_data_error("y").message(), "invalid generation options: y");

    // A chart capture: every source silent; the rests must map exactly.
    sequencer::Song song = chart_song({"N.C.", "N.C."});
    auto silent = check_guitar_harmonic_silence(song, song.tempo_bpm, 2, false);
    ASSERT_TRUE(silent);
    CapturedGuitar chart;
    chart.canonical_sources.emplace("S", CanonicalSource{0, 7680, *silent, catalog_options(4)});
    chart.segments = {{"s", "S", 0, 7680, 0, 7680, 0}};
    chart.performance = *silent;
    EXPECT_EQ(outcome(validate_chart_guitar_silence(chart)), "ok");
    // This rest has no counterpart in the source, which gives a different message from a rest that
    // is merely misplaced.
    chart.performance.rests.push_back({0, 1, rest_authored});
    EXPECT_EQ(outcome(validate_chart_guitar_silence(chart)),
              data_text("chart guitar silence contains an uncaptured rest"));
    // With the extra rest gone the count is right again, and the second rest starts at 3841
    // instead of 3840.
    chart.performance.rests.pop_back();
    chart.performance.rests[1].start += 1;
    EXPECT_EQ(outcome(validate_chart_guitar_silence(chart)),
              data_text("chart guitar silence differs from its exact canonical rest mapping"));

    // Under contract 3 a bare part is a chart capture: a schema-1 part, or a schema-2 part
    // whose instructions are all rests.
    const std::string contract =
        data_text("instruction-bearing guitar requires an explicit new captured-source composition "
                  "contract");
    const GuitarInstruction rest{0, 10, 3, 2};
    const GuitarInstruction strum{0, 10, 2, 2};
    struct Bare {
        const char* name;
        std::uint32_t schema;
        std::vector<GuitarInstruction> instructions;
        std::string text;
    };
    // The strum comes after a rest, so looking at the first instruction alone would wrongly accept
    // it. Schema 4 is refused although its only instruction is a rest.
    const Bare bare_cases[] = {
        {"schema 1", 1, {}, "ok"},
        {"schema 2, rests only", 2, {rest}, "ok"},
        {"schema 2, a strum", 2, {rest, strum}, contract},
        {"schema 4", 4, {rest}, contract},
    };
    for (const Bare& b : bare_cases) {
        CapturedGuitar bare = chart;
        bare.part = 3;
        // The chart capture was never given a style, and the full validator refuses a capture
        // without one.
        bare.style = c.style;
        // Undoes the shifted rest left in the chart's performance by the check above.
        bare.performance = *silent;
        bare.performance.schema_revision = b.schema;
        bare.performance.instructions = b.instructions;
        EXPECT_EQ(outcome(validate_captured_guitar_sources(bare)), b.text) << b.name;
    }

    // A source that starts in the song's second bar, its rests counted from its own start:
    // playing only its second bar puts that bar's rest at the output's start.
    CapturedGuitar later;
    later.canonical_sources.emplace("S", CanonicalSource{3840, 11520, *silent, catalog_options(4)});
    // The segment starts at 7680 - 3840 = 3840 ticks into the source, where the second rest
    // begins, so that rest lands at 0 to 3840 in the output.
    later.segments = {{"s", "S", 7680, 11520, 0, 3840, 0}};
    later.performance = *silent;
    later.performance.rests = {{0, 3840, silent->rests[1].kind}};
    EXPECT_EQ(outcome(validate_chart_guitar_silence(later)), "ok");
    // The position is the expected one and only the kind differs, so this shows that kinds are
    // compared as well as ticks.
    later.performance.rests = {silent->rests[0]};
    later.performance.rests[0].kind = rest_authored;
    EXPECT_EQ(outcome(validate_chart_guitar_silence(later)),
              data_text("chart guitar silence differs from its exact canonical rest mapping"));
}

} // namespace
} // namespace arranger
