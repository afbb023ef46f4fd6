/*
 * Checks which guitar strokes can physically be played, given sweep time, string holds and pick
 * travel. The admission cases build a small performance, pass one stroke list per chord span to
 * admit_guitar_strikes, and compare the outcome: strikes kept, strokes omitted with a reason, or
 * one error for the whole performance. The first stroke of a span is its entry and must be
 * playable, while a later stroke that does not fit is dropped. The remaining cases call the pick
 * timing check directly, recompute a stored witness, or classify performances made only of
 * no-chord rests.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "arranger/guitar/catalog/score/physical.hpp"
#include "arranger/guitar/comping_lane.hpp"
#include "arranger/guitar/planning/recipe.hpp"
#include "arranger/guitar/style_tables.hpp"
#include "guitar_fixtures.hpp"

namespace arranger {
namespace {

using namespace guitar_fixtures;

// At a 120 BPM ceiling and 960 ticks per quarter: sweep 12, gate 116, re-pluck gap 20, pick
// recovery 87 and 6 per string.
GuitarPerformance two_bars(bool loops = false) {
    GuitarPerformance p;
    CapturedGuitarSource source;
    source.style = builtin_style(BuiltinStyle::ModernPop, 120.0f);
    source.tempo_ceiling = 120.0f;
    source.options.loops = loops ? 1 : 0;
    p.sources = {source};
    p.policy_revision = 2;
    for (int i = 0; i < 2; ++i) {
        HarmonicSpan span = e_major_span();
        // Omissions name their chord by this id, so the expected values below depend on the
        // numbering starting at 1.
        span.chord_id = "chord-" + std::to_string(i + 1);
        // The spans touch, 0 to 3840 and 3840 to 7680, so a stroke late in the first span competes
        // directly with the entry of the second.
        span.start = 3840u * static_cast<GuitarTick>(i);
        span.end = span.start + 3840;
        p.spans.push_back(span);
    }
    // Equal to the end of the second span. With loops set, it is also the distance after which the
    // first strike comes round again.
    p.length = 7680;
    return p;
}

// Builds a strum over all strings, varying only time, direction and whether it may be dropped. On
// the six-string chord used here the last string sounds 5 × 12 = 60 ticks after the given tick.
Stroke strum(GuitarTick tick, bool up = false, bool optional = false) {
    return {.tick = tick,
            .figure = figure_full_strum,
            .figure_argument = 0,
            .up = static_cast<std::uint8_t>(up),
            .accent = 0,
            .fixed = 0,
            .optional = static_cast<std::uint8_t>(optional)};
}

// Folds success and failure into one string, so a table can hold either "ok" or the exact error
// text as its expected value.
std::string outcome(const GuitarResult<AdmittedStrikes>& r) {
    return r ? "ok" : r.error().message();
}

// Builds a strike directly, without admission, so that fits_pick_recovery can be tested alone. The
// direction goes into the string lookup as well as the flag, because it decides which string is
// struck first and which last.
GuitarStrike strike_of(const HarmonicSpan& span, GuitarTick start, GuitarTick end, bool up) {
    GuitarStrike s;
    s.strings = strike_strings_for_role(span, figure_full_strum, 0, up);
    s.start = start;
    s.end = end;
    s.up = up;
    return s;
}

TEST(PhysicalAdmission, PickRecoveryGateAndRepluck) {
    const GuitarPerformance p = two_bars();
    const PickTimings t = *pick_timings(p);
    EXPECT_EQ(t.sweep, 12u);
    EXPECT_EQ(t.minimum_gate, 116u);
    EXPECT_EQ(t.repluck_gap, 20u);
    EXPECT_EQ(t.pick_recovery, 87u);
    EXPECT_EQ(t.pick_recovery_per_string, 6u);

    const HarmonicSpan& span = p.spans[0];
    GuitarStrike previous = strike_of(span, 0, 3840, false);
    StringState state{};
    // Records the attacks left by the previous down strum, 12 ticks apart: 0 for the first string
    // up to 60 for the last. An up strum begins on the string that sounded most recently, which is
    // why its re-pluck limit is later than the pick limit of 60 + 87 = 147.
    for (std::uint8_t s = 0; s < 6; ++s)
        state[s] = {true, 12u * s};
    struct Case {
        const char* name;
        GuitarTick start, end;
        bool up, fits;
    };
    // Down after down: the pick needs 60 + 87 + 5 × 6 = 177 ticks. Up after down starts on the
    // top string, whose re-pluck needs 60 + 116 + 20 = 196. The last string of a down strum at
    // 177 sounds at 237 and must hold to 353.
    const Case cases[] = {
        {"pick back in time", 177, 3840, false, true},
        {"pick one tick short", 176, 3840, false, false},
        {"re-pluck in time", 196, 3840, true, true},
        {"re-pluck one tick short", 195, 3840, true, false},
        {"gate to the end", 177, 353, false, true},
        {"gate one tick short", 177, 352, false, false},
    };
    // The cases come in pairs one tick apart, so each limit is pinned exactly and a rounding
    // change or a swapped comparison shows up.
    for (const Case& c : cases) {
        const GuitarStrike candidate = strike_of(span, c.start, c.end, c.up);
        EXPECT_EQ(fits_pick_recovery(&previous, state, candidate, t), c.fits) << c.name;
    }
    // With no previous strike and no sounding strings only the gate is left: the last string
    // sounds at 60 and must hold for 116, so an end of 176 fits and 175 does not.
    EXPECT_TRUE(fits_pick_recovery(nullptr, StringState{}, strike_of(span, 0, 116 + 60, false), t));
    EXPECT_FALSE(fits_pick_recovery(nullptr, StringState{}, strike_of(span, 0, 175, false), t));
}

TEST(PhysicalAdmission, OptionalRoleYieldsToTheNextEntry) {
    // An up strum 176 ticks before the next span ends on the low string; the next span's up
    // entry starts on the top string and needs 177.
    GuitarPerformance p = two_bars();
    // The stroke at 3664 meets its own gate exactly, since its last string sounds at 3724 and 3724
    // + 116 = 3840. What fails is the pick's way back across five strings: 87 + 30 = 117 ticks are
    // needed and 116 are left.
    const std::vector<std::vector<Stroke>> strokes = {{strum(0), strum(3664, true, true)},
                                                      {strum(3840, true)}};
    const auto r = admit_guitar_strikes(p, strokes);
    ASSERT_TRUE(r) << r.error().message();
    ASSERT_EQ(r->strikes.size(), 2u);
    EXPECT_EQ(r->strikes[1].start, 3840u);
    // The strike kept at 3840 is marked as the entry of its span, which is why the earlier
    // optional stroke gives way to it and not the reverse.
    EXPECT_TRUE(r->strikes[1].entry);
    ASSERT_EQ(r->omissions.size(), 1u);
    EXPECT_EQ(r->omissions[0],
              (GuitarOmission{"chord-1",
                              "non-harmonic role yields to the next complete harmonic entry and "
                              "physical recovery",
                              3664}));

    // When the stroke in the way is itself an entry, the new entry cannot be played.
    const std::vector<std::vector<Stroke>> entries = {{strum(3664, true)}, {strum(3840, true)}};
    EXPECT_EQ(outcome(admit_guitar_strikes(p, entries)),
              "guitar physical witness at tick 3840: complete harmonic entry cannot fit the "
              "declared sweep, minimum hold, same-string recovery or real hand-change boundary");
}

TEST(PhysicalAdmission, LaterStrokesThatDoNotFitAreOmitted) {
    GuitarPerformance p = two_bars();
    // The stroke at 3700 cannot hold its last string's gate before the next entry at 3840.
    const std::vector<std::vector<Stroke>> strokes = {{strum(0), strum(1920), strum(3700)},
                                                      {strum(3840)}};
    // The late stroke's last string sounds at 3760 and would have to hold until 3876, past the
    // span end. The stroke is not marked optional, yet it is dropped without failing the
    // performance, because it is not an entry.
    const auto r = admit_guitar_strikes(p, strokes);
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(r->strikes.size(), 3u);
    ASSERT_EQ(r->omissions.size(), 1u);
    EXPECT_EQ(r->omissions[0].reason, "authored role omitted by actual pick recovery, string gate "
                                      "or chord-change preparation");
    EXPECT_EQ(r->omissions[0].tick, 3700u);
    // A kept strike lasts to the end of its own span and is not shortened by the next strum: the
    // one at 0 ends at 3840 even though another starts at 1920.
    for (const GuitarStrike& s : r->strikes)
        EXPECT_EQ(s.end, s.span_index == 0 ? 3840u : 7680u);
}

// A strike must be silent by the start of the next rest the guitar falls silent for (an
// authored silence or a no-chord rest); a hand-preparation rest or a disabled source's rest does
// not cut it.
TEST(PhysicalAdmission, StrikesEndAtTheNextSilence) {
    struct Case {
        const char* name;
        std::uint8_t kind;
        // Expected end of the strike at 0. The strike at 1920 starts after the rest is over, so it
        // reaches 3840 in every case.
        GuitarTick first_end;
    };
    const Case cases[] = {
        {"authored silence", rest_authored, 1000},
        {"no-chord rest", rest_no_chord, 1000},
        {"hand preparation", rest_preparation, 3840},
        {"disabled source", rest_disabled_source, 3840},
    };
    for (const Case& c : cases) {
        GuitarPerformance p = two_bars();
        p.rests = {{1000, 1200, c.kind}};
        const std::vector<std::vector<Stroke>> strokes = {{strum(0), strum(1920)}, {strum(3840)}};
        const auto r = admit_guitar_strikes(p, strokes);
        ASSERT_TRUE(r) << c.name << ": " << r.error().message();
        ASSERT_EQ(r->strikes.size(), 3u) << c.name;
        EXPECT_EQ(r->strikes[0].end, c.first_end) << c.name;
        EXPECT_EQ(r->strikes[1].end, 3840u) << c.name;
        EXPECT_EQ(r->strikes[2].end, 7680u) << c.name;
    }
}

TEST(PhysicalAdmission, EmptySpansMustBeSilenced) {
    struct Case {
        const char* name;
        std::vector<GuitarRest> rests;
        std::string result;
    };
    const std::string unsounded = "guitar physical witness at tick 3840: no concrete harmonic "
                                  "attack remains after instruction and hand admission";
    // The second span has an empty stroke list. That is accepted only when an authored silence
    // covers the whole span, so a silence ending at 5000 still leaves a stretch that should have
    // sounded.
    const Case cases[] = {
        {"whole silence", {{3840, 7680, rest_authored}}, "ok"},
        {"part silence", {{3840, 5000, rest_authored}}, unsounded},
        {"a no-chord rest is no silence instruction", {{3840, 7680, rest_no_chord}}, unsounded},
        {"no rests", {}, unsounded},
    };
    for (const Case& c : cases) {
        GuitarPerformance p = two_bars();
        p.rests = c.rests;
        const std::vector<std::vector<Stroke>> strokes = {{strum(0)}, {}};
        EXPECT_EQ(outcome(admit_guitar_strikes(p, strokes)), c.result) << c.name;
    }
}

TEST(PhysicalAdmission, CyclicPartsCloseTheLoop) {
    // The last up strum at 7504 ends on the low string; the first strike, an up strum one song
    // length later at 7680, needs 177 ticks after it.
    GuitarPerformance p = two_bars(true);
    // The wrap leaves 7680 - 7504 = 176 ticks, one short of the 60 + 87 + 30 = 177 the pick needs
    // to get from the low string back to the top one. The optional stroke is given up, since the
    // first strike is an entry.
    const std::vector<std::vector<Stroke>> strokes = {{strum(0, true)},
                                                      {strum(3840), strum(7504, true, true)}};
    const auto r = admit_guitar_strikes(p, strokes);
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(r->strikes.size(), 2u);
    ASSERT_EQ(r->omissions.size(), 1u);
    EXPECT_EQ(r->omissions[0],
              (GuitarOmission{"chord-2", "optional final role yields to real cyclic pick recovery",
                              7504}));

    // Both strokes are now the only ones in their spans and so are entries. Neither can be
    // dropped, and the failure is reported at the first strike's tick, 0.
    const std::vector<std::vector<Stroke>> entries = {{strum(0, true)}, {strum(7504, true)}};
    EXPECT_EQ(outcome(admit_guitar_strikes(p, entries)),
              "guitar physical witness at tick 0: captured cyclic harmonic entries exceed physical "
              "recovery");

    // Without the loop nothing follows the last strike.
    GuitarPerformance open = two_bars(false);
    // The same strokes pass when the part does not repeat. The gate of the last strum still fits
    // exactly: 7564 + 116 = 7680.
    const auto plain = admit_guitar_strikes(open, entries);
    ASSERT_TRUE(plain);
    EXPECT_TRUE(plain->omissions.empty());
}

TEST(PhysicalAdmission, ASweepMayRunOnlyInsideTheStruckControlItStarts) {
    // A full down strum at 1920 sweeps the six strings to its last attack at 1980. A control
    // over it lets it sound only when the control strikes (Hold, Shot or the struck kind),
    // starts on the strum and outlasts the sweep; a control beginning during the sweep stops
    // it too. The entry at 0 is never under a control, so the strum at 1920 is omitted.
    const std::string omitted = "authored role omitted by actual pick recovery, string gate or "
                                "chord-change preparation";
    struct Case {
        const char* name;
        GuitarInstruction control;
        bool sounds;
    };
    // Control ends are exclusive: one ending at 1980 misses the attack at 1980, while one ending
    // at 1981 covers it. Only the attacks need covering, not the hold, as the accepted controls
    // ending at 2000 stop before the last string's gate runs out at 2096.
    const Case cases[] = {
        {"Hold from the strum", {1920, 2000, control_hold, comping_lane}, true},
        {"Shot from the strum", {1920, 2000, control_shot, comping_lane}, true},
        {"struck control from the strum", {1920, 2000, control_struck, comping_lane}, true},
        {"Hold continuation", {1920, 2000, control_hold_continuation, comping_lane}, false},
        {"SuppressAttacks", {1920, 2000, control_suppress_attacks, comping_lane}, false},
        {"Silence", {1920, 2000, control_silence, comping_lane}, false},
        {"Shot begun before the strum", {1900, 2000, control_shot, comping_lane}, false},
        {"Shot ending on the last attack", {1920, 1980, control_shot, comping_lane}, false},
        {"Shot ending one tick later", {1920, 1981, control_shot, comping_lane}, true},
        {"Shot beginning on the last attack", {1980, 2000, control_shot, comping_lane}, false},
        {"Shot beginning after the sweep", {1981, 2000, control_shot, comping_lane}, true},
    };
    for (const Case& c : cases) {
        GuitarPerformance p = two_bars();
        p.instructions = {c.control};
        const std::vector<std::vector<Stroke>> strokes = {{strum(0), strum(1920)}, {strum(3840)}};
        const auto r = admit_guitar_strikes(p, strokes);
        ASSERT_TRUE(r) << c.name << ": " << r.error().message();
        std::vector<GuitarTick> starts;
        for (const GuitarStrike& s : r->strikes)
            starts.push_back(s.start);
        EXPECT_EQ(starts, c.sounds ? (std::vector<GuitarTick>{0, 1920, 3840})
                                   : (std::vector<GuitarTick>{0, 3840}))
            << c.name;
        if (c.sounds) {
            EXPECT_TRUE(r->omissions.empty()) << c.name;
        } else {
            EXPECT_EQ(r->omissions, (std::vector<GuitarOmission>{{"chord-1", omitted, 1920}}))
                << c.name;
        }
    }

    // An entry under a control that forbids its sweep cannot be played at all.
    GuitarPerformance p = two_bars();
    // This control starts exactly on the second span's entry. Unlike the strum at 1920 above, an
    // entry cannot be omitted, so the whole performance is refused.
    p.instructions = {{3840, 3900, control_suppress_attacks, comping_lane}};
    const std::vector<std::vector<Stroke>> strokes = {{strum(0)}, {strum(3840)}};
    EXPECT_EQ(outcome(admit_guitar_strikes(p, strokes)),
              "guitar physical witness at tick 3840: complete harmonic entry cannot fit the "
              "declared sweep, minimum hold, same-string recovery or real hand-change boundary");
}

TEST(PhysicalAdmission, NoteCountLimit) {
    // At a 20 BPM ceiling and 24 ticks per quarter every timing is one tick, so one string can
    // be plucked every other tick.
    auto run = [](std::size_t strokes) {
        GuitarPerformance p = two_bars();
        p.sources[0].tempo_ceiling = 20.0f;
        p.ticks_per_quarter = 24;
        // One stroke list is passed, so only one span may remain.
        p.spans.resize(1);
        // The last pluck is at 2 × strokes - 2, which leaves 10 ticks before the end. The gate
        // therefore never decides the result, and only the note count does.
        p.spans[0].end = p.length = 2 * strokes + 8;
        std::vector<std::vector<Stroke>> lists(1);
        for (std::size_t k = 0; k < strokes; ++k)
            lists[0].push_back({.tick = 2 * k, .figure = figure_single_string});
        return admit_guitar_strikes(p, lists);
    };
    // Each single-string stroke counts as one note, so 65536 strokes reach the limit exactly and
    // one more is refused. The spacing of two ticks is just enough for a one-tick gate plus a
    // one-tick re-pluck gap.
    const auto full = run(65536);
    ASSERT_TRUE(full) << full.error().message();
    EXPECT_EQ(full->strikes.size(), 65536u);
    EXPECT_EQ(outcome(run(65537)), "guitar bounded preparation: guitar note count");
}

TEST(PhysicalAdmission, BrokenInvariantsAreRefused) {
    GuitarPerformance p = two_bars();
    const std::vector<std::vector<Stroke>> one = {{strum(0)}};
    EXPECT_EQ(outcome(admit_guitar_strikes(p, one)),
              "guitar performance: a span has no stroke list");
    p.sources.clear();
    // Both spans get a list here, so the earlier stroke list error cannot hide the one about the
    // missing source.
    const std::vector<std::vector<Stroke>> two = {{strum(0)}, {strum(3840)}};
    EXPECT_EQ(outcome(admit_guitar_strikes(p, two)),
              "guitar performance: admission without a captured source");
}

TEST(PhysicalAdmission, ReverificationComparesTheWholeWitness) {
    const sequencer::Song chart = default_chart();
    const auto planned = plan_catalog_guitar(chart, chart.tempo_bpm, registered_style("pop"), {});
    ASSERT_TRUE(planned) << planned.error().message();
    // The untouched plan has to pass first. Otherwise the failures below would not show that the
    // altered field was the cause.
    EXPECT_TRUE(reverify_guitar_admission(*planned));
    const std::string differs =
        "guitar performance: stored admission differs from recomputed actual physical witness";
    struct Case {
        const char* name;
        // A plain function pointer is enough because the lambdas capture nothing. Each one alters
        // a single part of the witness.
        void (*change)(AdmissionWitness&);
    };
    // The slack case relies on the plan holding a value, as resetting an empty one would change
    // nothing. NaN compares unequal to every number and is neither less nor greater, so a
    // comparison built only on ordering would miss it.
    const Case cases[] = {
        {"note count", [](AdmissionWitness& w) { ++w.note_count; }},
        {"gesture count", [](AdmissionWitness& w) { ++w.gesture_count; }},
        {"slack", [](AdmissionWitness& w) { w.minimum_pick_slack.reset(); }},
        {"ceiling", [](AdmissionWitness& w) { w.tempo_ceiling = std::nanf(""); }},
        {"preparation", [](AdmissionWitness& w) { w.preparations.push_back({}); }},
    };
    for (const Case& c : cases) {
        // Each case starts from a fresh copy, so changes do not add up and the plan stays intact.
        GuitarPerformance changed = *planned;
        c.change(changed.witness);
        const auto r = reverify_guitar_admission(changed);
        ASSERT_FALSE(r) << c.name;
        EXPECT_EQ(r.error().message(), differs) << c.name;
    }
}

TEST(PhysicalAdmission, OrdinarySources) {
    struct Case {
        const char* name;
        std::vector<GuitarRest> rests;
        bool with_span;
        bool ordinary;
    };
    // A performance is ordinary when it has no spans and its no-chord rests cover the length
    // without a gap. Rests may share a boundary, as at 100, but a hole from 100 to 200 or an end
    // at 3000 fails. In the span case the rest covers everything, so the span alone decides.
    const Case cases[] = {
        {"one rest over the length", {{0, 3840, rest_no_chord}}, false, true},
        {"two touching rests", {{0, 100, rest_no_chord}, {100, 3840, rest_no_chord}}, false, true},
        {"a gap", {{0, 100, rest_no_chord}, {200, 3840, rest_no_chord}}, false, false},
        {"short of the length", {{0, 3000, rest_no_chord}}, false, false},
        {"another kind", {{0, 3840, rest_authored}}, false, false},
        {"a span", {{0, 3840, rest_no_chord}}, true, false},
        {"no rests", {}, false, false},
    };
    for (const Case& c : cases) {
        GuitarPerformance p;
        p.length = 3840;
        p.rests = c.rests;
        if (c.with_span)
            p.spans.push_back(e_major_span());
        EXPECT_EQ(is_ordinary_guitar_source(p), c.ordinary) << c.name;
    }
    // With zero length there is nothing to cover, so having no rests is accepted here, although
    // the same empty list fails for a length of 3840.
    GuitarPerformance empty;
    empty.length = 0;
    EXPECT_TRUE(is_ordinary_guitar_source(empty));
}

} // namespace
} // namespace arranger
