/*
 * Tests the guitar performance verifier by building small hand-made parts, changing them and
 * comparing the returned witness or the exact error text. The builders stack: a style and two
 * fingered chord spans go into a plain two-bar part, and the catalog parts are that plain part
 * with revisions, instructions or a pulse added. Most tests take a new part, edit a field together
 * with whatever must stay consistent with it, and ask for the outcome. Notes, spans and gestures
 * are addressed by position, so the builders' order matters to the edits below. The last test asks
 * about many parts inside memo scopes and expects the same answers as outside them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "arranger/guitar/admission/verifier.hpp"
#include "arranger/guitar/comping_lane.hpp"
#include "arranger/style/registry.hpp"
#include "guitar_fixtures.hpp"

namespace arranger {
namespace {

using namespace guitar_fixtures;

// NaN compares false with any number, so a range check that merely asks whether the tempo is too
// low or too high would let it through. The tempo case in the table below covers that.
constexpr float nan = std::numeric_limits<float>::quiet_NaN();

// The manifest is returned by value, so the caller's copy outlives the local registry. The check
// is EXPECT because the fatal ASSERT macros cannot be used in a function that returns a value.
StyleManifest registered_pop() {
    const auto registry = builtin_style_registry();
    EXPECT_TRUE(registry);
    return *find_builtin_style(**registry, BuiltinStyle::ModernPop);
}

// Derives the fingering from the span's strings with the shared assignment function instead of
// writing it by hand, since the verifier refuses a stored fingering that differs from its own. A
// candidate count of 1 leaves index 0 as the sole index in range.
HarmonicSpan with_fingering(HarmonicSpan span, bool barre) {
    const auto f = fret::assign_chord_fingers(span.strings, barre);
    EXPECT_TRUE(f);
    span.fingering = f->assignments;
    span.candidate_value = f->barre;
    span.candidate_count = 1;
    return span;
}

// Starts from the E span and replaces the chord text, strings and pitches; the other fields stay
// as they were. Index 0 is the low E string, here muted, so the A chord sounds five strings and
// its lowest note is the open A, pitch 45.
HarmonicSpan a_major() {
    HarmonicSpan span = e_major_span();
    span.chord_text = "A";
    const int frets[6] = {-1, 0, 2, 2, 2, 0};
    const std::uint8_t open[6] = {40, 45, 50, 55, 59, 64};
    for (int s = 0; s < 6; ++s) {
        // In the table above, -1 stands for a muted string and 0 for an open one; other values are
        // fret numbers.
        span.strings[s] = frets[s] < 0    ? fret::StringFret::muted()
                          : frets[s] == 0 ? fret::StringFret::open()
                                          : fret::StringFret::fretted(std::uint8_t(frets[s]));
        // Pitch is open string plus fret, with no capo added: the D string at fret 2 gives 50 + 2
        // = 52. A muted string must carry no pitch, so that pitches and strings agree.
        span.string_pitches[s] =
            frets[s] < 0 ? std::nullopt : std::optional<std::uint8_t>(open[s] + frets[s]);
    }
    return span;
}

// Two bars at 120 BPM: a down strum of E at 0 (sweep 12 ticks per string) held to `e_end`,
// then a down strum of A at 3840 held to 7600.
GuitarPerformance plain_performance(GuitarTick e_end = 3700) {
    GuitarPerformance p;
    // Two 4/4 bars of 4 × 960 = 3840 ticks each.
    p.length = 7680;
    p.tempo = 120.0f;
    CapturedGuitarSource source;
    source.style = registered_pop();
    // The ceiling equals the tempo, the lowest value the verifier accepts, since 110 against a
    // tempo of 120 is refused below. Millisecond limits therefore convert to the same ticks
    // whichever of the two is used.
    source.tempo_ceiling = 120.0f;
    // This non-zero scale marks the source as legacy planning. The table below sets it to 0 under
    // policy 1 and is refused, while the catalog builders set 0 together with policy 2.
    source.pulse_scale = 3;
    source.pattern_family = 0;
    p.sources = {source};
    HarmonicSpan e = with_fingering(e_major_span(), false);
    e.chord_id = "chord-1";
    e.start = 0;
    e.end = 3840;
    HarmonicSpan a = with_fingering(a_major(), false);
    a.chord_id = "chord-2";
    a.start = 3840;
    a.end = 7680;
    p.spans = {e, a};
    // One gesture per span, so the same number serves as span index, gesture index and position in
    // both vectors.
    for (std::uint64_t si = 0; si < 2; ++si) {
        const HarmonicSpan& span = p.spans[si];
        GuitarGesture g;
        g.index = si;
        g.span_index = si;
        g.tick = span.start;
        std::uint64_t k = 0;
        for (std::uint8_t s = 0; s < 6; ++s) {
            if (!span.strings[s].sounds())
                continue;
            GuitarNote n;
            n.span_id = span.chord_id;
            // Taken before the push, so ids equal positions: E owns notes 0 to 5 and A owns notes
            // 6 to 10. The edits in the tests rely on this layout.
            n.id = n.order = p.notes.size();
            // The counter advances on sounding strings alone, so the muted low string of the A
            // costs no time: its five onsets run 3840, 3852, 3864, 3876, 3888.
            n.onset = span.start + 12 * k++;
            n.end = si == 0 ? e_end : 7600;
            n.gesture_index = si;
            n.span_index = si;
            n.string = s;
            n.fret = span.strings[s].is_fretted() ? span.strings[s].fret : 0;
            n.pitch = *span.string_pitches[s];
            n.velocity = 80;
            g.note_ids.push_back(n.id);
            // Overwritten on each pass, so it ends as the onset of the last string struck: 60 for
            // the E and 3888 for the A. The verifier compares it with the actual notes.
            g.last_onset = n.onset;
            p.notes.push_back(n);
        }
        p.gestures.push_back(g);
    }
    return p;
}

// The catalog form with a Hold over the first bar: the E must let go exactly when the hand
// leaves for the A (3840 − 112).
GuitarPerformance instruction_performance() {
    GuitarPerformance p = plain_performance(3728);
    // Schema, policy and the witness's copy of the policy move together. Instructions need schema
    // 2, and a witness whose policy differs from the performance's is refused before anything
    // musical is looked at.
    p.schema_revision = 2;
    p.policy_revision = 2;
    p.witness.policy_revision = 2;
    p.sources[0].pulse_scale = 0;
    p.instructions = {{0, 3840, control_hold, comping_lane}};
    return p;
}

// The catalog form driven by a chart pulse instead of instructions, which calls for schema 3. With
// no Hold in force the E may keep its earlier release at 3700. A pulse of 0 is a real value here;
// absence is written as no_chart_pulse.
GuitarPerformance chart_pulse_performance() {
    GuitarPerformance p = plain_performance();
    p.schema_revision = 3;
    p.policy_revision = 2;
    p.witness.policy_revision = 2;
    p.sources[0].pulse_scale = 0;
    p.sources[0].chart_pulse = 0;
    p.sources[0].chart_pulse_revision = 1;
    return p;
}

// Renames span `si` together with the notes that name it, so that only the span's own bounds
// can object.
void rename_span(GuitarPerformance& p, std::size_t si, const std::string& id) {
    // Notes carry the span's id as well as its index, and a note that disagrees with its span is
    // an error of its own.
    p.spans[si].chord_id = id;
    for (GuitarNote& n : p.notes)
        if (n.span_index == si)
            n.span_id = id;
}

// Gives span `si` and the notes that name it a section.
void place_in_section(GuitarPerformance& p, std::size_t si, const std::string& id) {
    // The plain part has no section, which is accepted, whereas a section that is present but
    // empty is refused.
    p.spans[si].section_id = id;
    for (GuitarNote& n : p.notes)
        if (n.span_index == si)
            n.section_id = id;
}

// Flattens the result to one string, so a test pins down which error is reported and not just that
// the part failed. When an edit breaks several rules, the expected text also fixes which of them
// is reported.
std::string outcome(const GuitarPerformance& p) {
    const auto r = verify_guitar_performance(p);
    return r ? "ok" : r.error().message();
}

TEST(GuitarVerifier, ValidPerformancesAndTheirWitness) {
    const auto plain = verify_guitar_performance(plain_performance());
    ASSERT_TRUE(plain) << plain.error().message();
    // The whole witness is compared at once, so fields not set here must come back with their
    // default values.
    AdmissionWitness expected;
    // E's last note at 60, A's first at 3840.
    expected.minimum_pick_slack = 3780;
    // E→A: 58 ms at 120 BPM is 112 ticks after the fretted release at 3700.
    expected.preparations = {{0, 1, 3700, 3840, 112, 1, 4}};
    // Six strings of E and five of A.
    expected.note_count = 11;
    expected.gesture_count = 2;
    expected.policy_revision = 1;
    expected.tempo_ceiling = 120.0f;
    EXPECT_EQ(*plain, expected);

    // A stored witness is reproduced exactly.
    GuitarPerformance stored = plain_performance();
    // The verifier recomputes the witness, so feeding its own answer back in must change nothing.
    stored.witness = *plain;
    EXPECT_EQ(verify_guitar_performance(stored), plain);

    const auto held = verify_guitar_performance(instruction_performance());
    ASSERT_TRUE(held) << held.error().message();
    EXPECT_EQ(held->preparations, (std::vector<HandPreparation>{{0, 1, 3728, 3840, 112, 1, 4}}));
    EXPECT_EQ(held->policy_revision, 2u);

    const auto pulse = verify_guitar_performance(chart_pulse_performance());
    ASSERT_TRUE(pulse) << pulse.error().message();
    EXPECT_EQ(pulse->note_count, 11u);
}

// Planners number notes and gestures by creation, but any distinct ids serve: the same part with
// ids far past the counts gets the same witness, and a repeated or absent id among them fails.
TEST(GuitarVerifier, IdsNeedNotBeCreationIndices) {
    // Spreads ids 7 apart and shifts them: with a start of 5, notes 0, 1 and 10 become 5, 12 and
    // 75. The ids inside the gestures and the gesture index inside the notes get the same mapping,
    // or the links between them would break. Order and positions stay as they were.
    const auto renumbered = [](std::uint64_t start) {
        GuitarPerformance p = plain_performance();
        for (GuitarNote& n : p.notes)
            n.id = start + 7 * n.id;
        for (GuitarGesture& g : p.gestures) {
            g.index += start;
            for (std::uint64_t& id : g.note_ids)
                id = start + 7 * id;
        }
        for (GuitarNote& n : p.notes)
            n.gesture_index += start;
        return p;
    };
    const auto plain = verify_guitar_performance(plain_performance());
    ASSERT_TRUE(plain) << plain.error().message();
    // The second start, 2 to the power 40, is far too large for an id to be used as a vector
    // position and does not fit in 32 bits.
    for (const std::uint64_t start : {std::uint64_t{5}, std::uint64_t{1} << 40}) {
        EXPECT_EQ(verify_guitar_performance(renumbered(start)), plain) << start;
        GuitarPerformance repeated = renumbered(start);
        repeated.notes[4].id = repeated.notes[0].id;
        EXPECT_EQ(outcome(repeated),
                  "guitar performance: note identity/span/string/voicing mismatch")
            << start;
        GuitarPerformance absent = renumbered(start);
        // Used ids are the start plus multiples of 7, so start + 1 belongs to no note.
        absent.gestures[1].note_ids.push_back(start + 1);
        EXPECT_EQ(outcome(absent), "guitar performance: gesture references absent note") << start;
        GuitarPerformance twice = renumbered(start);
        twice.gestures[1].index = twice.gestures[0].index;
        EXPECT_EQ(outcome(twice), "guitar performance: gesture identity/membership") << start;
    }
}

TEST(GuitarVerifier, EmptyPerformance) {
    // With no sources there is no captured ceiling, so the witness reports the performance's own
    // tempo, 97. With no notes there is no gap between strums to measure, and the slack stays
    // unset instead of becoming zero.
    GuitarPerformance p;
    p.length = 3840;
    p.tempo = 97.0f;
    const auto w = verify_guitar_performance(p);
    ASSERT_TRUE(w) << w.error().message();
    EXPECT_EQ(w->tempo_ceiling, 97.0f);
    EXPECT_FALSE(w->minimum_pick_slack);
    EXPECT_TRUE(w->preparations.empty());
    EXPECT_EQ(w->note_count, 0u);
}

TEST(GuitarVerifier, SingleFieldMutations) {
    // The lambdas capture nothing, which is what lets them convert to plain function pointers in
    // this table.
    struct Case {
        const char* name;
        void (*edit)(GuitarPerformance&);
        const char* error;
    };
    // Each row edits a fresh plain part and expects one exact message. Some edits touch several
    // fields so that the parts of the data still agree with each other and the intended rule is
    // the one that objects. Limits are tried just past their edge where possible, such as tempo
    // 19.99 and 320.01.
    const Case cases[] = {
        {"schema 4", [](GuitarPerformance& p) { p.schema_revision = 4; },
         "guitar performance: unsupported guitar schema/policy revision"},
        {"witness policy copy", [](GuitarPerformance& p) { p.witness.policy_revision = 2; },
         "guitar performance: unsupported guitar schema/policy revision"},
        {"schema 0", [](GuitarPerformance& p) { p.schema_revision = 0; },
         "guitar performance: unsupported guitar schema/policy revision"},
        // The witness carries the same policy revision, so only the bound refuses these.
        {"policy 0",
         [](GuitarPerformance& p) { p.policy_revision = p.witness.policy_revision = 0; },
         "guitar performance: unsupported guitar schema/policy revision"},
        {"policy 3",
         [](GuitarPerformance& p) { p.policy_revision = p.witness.policy_revision = 3; },
         "guitar performance: unsupported guitar schema/policy revision"},
        {"instruction at schema 1",
         [](GuitarPerformance& p) {
             // The plain part has schema 1, which may not carry instructions, whatever they say.
             p.instructions = {{0, 10, control_shot, comping_lane}};
         },
         "guitar performance: instruction-bearing guitar requires explicit schema 2 and catalog "
         "planning"},
        {"257 sources", [](GuitarPerformance& p) { p.sources.resize(257, p.sources[0]); },
         "guitar bounded preparation: performance vector capacity"},
        {"4097 meter points", [](GuitarPerformance& p) { p.meter_points.resize(4097); },
         "guitar bounded preparation: performance vector capacity"},
        {"schema 3 without a pulse", [](GuitarPerformance& p) { p.schema_revision = 3; },
         "guitar performance: chart-pulse guitar requires explicit schema 3 and catalog "
         "planning"},
        {"tempo 320.01", [](GuitarPerformance& p) { p.tempo = 320.01f; },
         "guitar performance: invalid physical clock"},
        {"tempo 19.99", [](GuitarPerformance& p) { p.tempo = 19.99f; },
         "guitar performance: invalid physical clock"},
        {"tempo NaN", [](GuitarPerformance& p) { p.tempo = nan; },
         "guitar performance: invalid physical clock"},
        {"tempo infinite",
         [](GuitarPerformance& p) { p.tempo = std::numeric_limits<float>::infinity(); },
         "guitar performance: invalid physical clock"},
        {"length 0", [](GuitarPerformance& p) { p.length = 0; },
         "guitar performance: invalid physical clock"},
        {"a 3/4 bar under policy 1",
         [](GuitarPerformance& p) {
             p.meter_points = {{3840, {3, 4}, {}, 0}};
         },
         "guitar currently supports phase-aware 4/4; encountered 3/4"},
        {"grouped 2+2 under policy 1",
         [](GuitarPerformance& p) {
             p.meter_points = {{0, {4, 4}, {2, 2}, 0}};
         },
         "guitar performance: unsupported nonuniform beat grouping"},
        {"options out of range", [](GuitarPerformance& p) { p.sources[0].options.fill = 2.0f; },
         "guitar options: intensity/fill must be finite in0..=1"},
        {"legacy playing mode", [](GuitarPerformance& p) { p.sources[0].options.playing_mode = 4; },
         "guitar performance: legacy guitar cannot acquire an explicit catalog playing mode"},
        {"empty source id", [](GuitarPerformance& p) { p.sources[0].source_id = ""; },
         "guitar performance: source identity bounds"},
        {"legacy metric interpretation", [](GuitarPerformance& p) { p.sources[0].pulse_scale = 0; },
         "guitar performance: legacy score cannot acquire a catalog metric interpretation"},
        {"family mismatch", [](GuitarPerformance& p) { p.sources[0].pattern_family = 1; },
         "guitar performance: captured family/pattern mismatch"},
        {"ceiling below tempo", [](GuitarPerformance& p) { p.sources[0].tempo_ceiling = 110.0f; },
         "guitar performance: tempo exceeds captured physical planning ceiling"},
        {"second source with another capo",
         [](GuitarPerformance& p) {
             // The second source is a full copy and differs in the capo alone, so it is valid by
             // itself; what fails is the change of setup between two sources of one guitar.
             p.sources.push_back(p.sources[0]);
             p.sources[1].options.capo = 2;
         },
         "guitar performance: one guitar cannot silently change captured setup/hand limits "
         "across sources"},
        {"span source index", [](GuitarPerformance& p) { p.spans[1].source_index = 1; },
         "guitar performance: voicing context index"},
        {"candidate index", [](GuitarPerformance& p) { p.spans[0].candidate_index = 1; },
         "guitar performance: voicing provenance/bounds"},
        {"span past the song's end", [](GuitarPerformance& p) { p.spans[1].end = 7681; },
         "guitar performance: voicing provenance/bounds"},
        {"span of no length",
         [](GuitarPerformance& p) {
             // The song grows by one tick so that a span at 7680 still lies inside it and after
             // the A. That leaves its zero length as the reason for refusal.
             p.length = 7681;
             p.spans.push_back(p.spans[1]);
             p.spans[2].start = p.spans[2].end = 7680;
         },
         "guitar performance: voicing provenance/bounds"},
        {"empty chord id", [](GuitarPerformance& p) { rename_span(p, 0, ""); },
         "guitar performance: voicing provenance/bounds"},
        {"chord id of 1025 bytes",
         [](GuitarPerformance& p) { rename_span(p, 1, std::string(1025, 'c')); },
         "guitar performance: voicing provenance/bounds"},
        {"chord text of 1025 bytes",
         [](GuitarPerformance& p) { p.spans[1].chord_text = std::string(1025, 'A'); },
         "guitar performance: voicing provenance/bounds"},
        {"empty section id", [](GuitarPerformance& p) { place_in_section(p, 0, ""); },
         "guitar performance: voicing provenance/bounds"},
        {"no candidates",
         [](GuitarPerformance& p) {
             // An index must be below the count, so a count of 0 leaves no valid index, not even
             // 0.
             p.spans[0].candidate_count = 0;
             p.spans[0].candidate_index = 0;
         },
         "guitar performance: voicing provenance/bounds"},
        {"25 candidates under policy 1",
         [](GuitarPerformance& p) { p.spans[0].candidate_count = 25; },
         "guitar performance: voicing provenance/bounds"},
        {"overlapping spans", [](GuitarPerformance& p) { p.spans[1].start = 3000; },
         "guitar performance: overlapping or unordered harmonic realizations"},
        {"fret outside the window", [](GuitarPerformance& p) { p.sources[0].options.fret_max = 1; },
         "guitar performance: fret outside captured neck"},
        {"pitch disagrees", [](GuitarPerformance& p) { p.spans[0].string_pitches[2] = 53; },
         "guitar performance: absolute string pitch/open/capo disagrees with fret"},
        {"inner string muted under policy 1",
         [](GuitarPerformance& p) {
             // Removes string and pitch together, since a muted string with a pitch would be a
             // different error. The A then sounds strings 1, 2, 4 and 5, with a gap a strum would
             // have to cross.
             p.spans[1].strings[3] = fret::StringFret::muted();
             p.spans[1].string_pitches[3] = std::nullopt;
         },
         "guitar performance: a sweep cannot invent missing internal strings"},
        {"too few strings", [](GuitarPerformance& p) { p.sources[0].options.minimum_strings = 6; },
         "guitar performance: voicing string count/span"},
        {"stored fingering", [](GuitarPerformance& p) { p.spans[0].fingering[0].finger = 4; },
         "guitar performance: stored fingering is not the shared witness"},
        {"missing chord tone", [](GuitarPerformance& p) { p.spans[0].chord_text = "Em"; },
         "guitar performance: authored characteristic chord tone missing"},
        {"foreign tone", [](GuitarPerformance& p) { p.spans[1].chord_text = "D/A"; },
         "guitar performance: authored characteristic chord tone missing"},
        {"velocity 0", [](GuitarPerformance& p) { p.notes[3].velocity = 0; },
         "guitar performance: note identity/span/string/voicing mismatch"},
        // MIDI velocity stops at 127; 128 fits the byte but no synthesizer can play it.
        {"velocity 128", [](GuitarPerformance& p) { p.notes[3].velocity = 128; },
         "guitar performance: note identity/span/string/voicing mismatch"},
        {"duplicate note id", [](GuitarPerformance& p) { p.notes[4].id = 0; },
         "guitar performance: note identity/span/string/voicing mismatch"},
        {"notes out of order", [](GuitarPerformance& p) { p.notes[6].onset = 50; },
         "guitar performance: notes must be in performed onset order"},
        {"gesture order", [](GuitarPerformance& p) { p.gestures[1].tick = 0; },
         "guitar performance: gestures must be in strict performed onset order"},
        {"absent note", [](GuitarPerformance& p) { p.gestures[1].note_ids.push_back(99); },
         "guitar performance: gesture references absent note"},
        {"note naming no span", [](GuitarPerformance& p) { p.notes[10].span_index = 2; },
         "guitar performance: note voicing index"},
        {"up sweep over rising strings",
         [](GuitarPerformance& p) {
             // Gesture and notes are both marked as up strokes so that they agree. The onsets
             // still run from string 0 to string 5, the order of a down stroke.
             p.gestures[0].direction = 1;
             for (std::size_t i = 0; i < 6; ++i)
                 p.notes[i].direction = 1;
         },
         "guitar performance: sweep has nonphysical string/onset order"},
        {"two strings of a sweep at one tick", [](GuitarPerformance& p) { p.notes[1].onset = 0; },
         "guitar performance: sweep has nonphysical string/onset order"},
        {"gesture boundary", [](GuitarPerformance& p) { p.gestures[0].last_onset = 59; },
         "guitar performance: gesture boundary does not match actual notes"},
        {"unowned note",
         [](GuitarPerformance& p) {
             // The last A note stays in the part but leaves its gesture. The gesture's end moves
             // back to the fourth onset, 3876, so that its boundary still matches the notes it
             // lists.
             p.gestures[1].note_ids.pop_back();
             p.gestures[1].last_onset = 3840 + 36;
         },
         "guitar performance: unowned guitar note"},
        {"N.C. rest under a ringing note",
         [](GuitarPerformance& p) {
             // The E rings until 3700, so its notes sound straight through this rest.
             p.rests = {{100, 200, rest_no_chord}};
         },
         "guitar performance: sounding note gate crosses explicit silence"},
        {"rest past the end",
         [](GuitarPerformance& p) {
             // The part ends at 7680, so the range check objects to the end of this rest.
             p.rests = {{100, 9000, rest_preparation}};
         },
         "guitar performance: rest/control range"},
        {"omission without span id",
         [](GuitarPerformance& p) {
             // Omissions are read from the incoming witness as input, so their bounds are checked
             // as well.
             p.witness.omissions = {{"", "r", 10}};
         },
         "guitar performance: optional omission bounds"},
        {"late fretted release",
         [](GuitarPerformance& p) {
             // One tick too late: 3840 − 3729 = 111. The 58 ms come to 58 × 1.92 = 111.36 ticks,
             // which rounds up to 112, so 111 ticks would be slightly short.
             for (std::size_t i = 0; i < 6; ++i)
                 p.notes[i].end = 3729;
         },
         "guitar physical witness at tick 3840: selected shared phrase needs 58ms left-hand "
         "preparation after fretted release at 3729; 111 ticks available, 112 required; other "
         "routes were not exhaustively tempo-searched"},
    };
    for (const Case& c : cases) {
        // Built anew for each case, so edits never pile up.
        GuitarPerformance p = plain_performance();
        c.edit(p);
        EXPECT_EQ(outcome(p), c.error) << c.name;
    }
    // One group of four beats is the plain 4/4 bar, not a nonuniform grouping.
    GuitarPerformance grouped = plain_performance();
    grouped.meter_points = {{0, {4, 4}, {4}, 0}};
    EXPECT_EQ(outcome(grouped), "ok");
    // The loudest MIDI velocity is still a valid note.
    GuitarPerformance loudest = plain_performance();
    loudest.notes[3].velocity = 127;
    EXPECT_EQ(outcome(loudest), "ok");
    // A preparation rest may lie under a ringing note.
    GuitarPerformance prep = plain_performance();
    prep.rests = {{3728, 3840, rest_preparation}};
    EXPECT_EQ(outcome(prep), "ok");
}

TEST(GuitarVerifier, SpanProvenanceAtItsLimits) {
    GuitarPerformance p = plain_performance();
    // Exactly 1024 bytes is accepted for chord and section ids; the table above refuses a chord id
    // of 1025. The highest index for 24 candidates is 23, so count and index both sit on their
    // limits.
    rename_span(p, 1, std::string(1024, 'c'));
    place_in_section(p, 0, std::string(1024, 's'));
    p.spans[0].candidate_count = 24;
    p.spans[0].candidate_index = 23;
    EXPECT_EQ(outcome(p), "ok");

    // Catalog planning searches up to 64 candidates.
    GuitarPerformance catalog = instruction_performance();
    catalog.spans[1].candidate_count = 64;
    catalog.spans[1].candidate_index = 63;
    EXPECT_EQ(outcome(catalog), "ok");
    // Index 63 remains in range, so the count of 65 is what gets refused.
    catalog.spans[1].candidate_count = 65;
    EXPECT_EQ(outcome(catalog), "guitar performance: voicing provenance/bounds");
}

TEST(GuitarVerifier, CatalogEntriesAndControls) {
    GuitarPerformance partial = instruction_performance();
    // Without instructions, and with schema 3 and a pulse set, the part is of the chart-pulse
    // kind, and revision 2 of the pulse is the value at fault.
    partial.instructions.clear();
    partial.schema_revision = 3;
    partial.sources[0].chart_pulse = 0;
    partial.sources[0].chart_pulse_revision = 2;
    EXPECT_EQ(outcome(partial),
              "guitar performance: unsupported chart-pulse revision or scaled chart clock");

    GuitarPerformance released = instruction_performance();
    // With a Hold over the bar the release is fixed at 3728, so letting one string go early is an
    // error. Without a Hold, 3700 is a valid release, as the plain part shows.
    released.notes[1].end = 3700;
    EXPECT_EQ(outcome(released), "guitar performance: held guitar string release differs from "
                                 "the actual hold and hand-change boundary");

    // Under catalog planning the A's first strum must strike all its strings.
    GuitarPerformance pulse = chart_pulse_performance();
    // Drops the open A string from the gesture and from the notes. Position 6 then holds the D
    // string at 3852, and the gesture's tick follows it, so that the strum is consistent in itself
    // and just incomplete.
    pulse.gestures[1].note_ids.erase(pulse.gestures[1].note_ids.begin());
    pulse.notes.erase(pulse.notes.begin() + 6);
    pulse.gestures[1].tick = pulse.notes[6].onset;
    EXPECT_EQ(outcome(pulse), "guitar performance: catalog harmonic entry omits an authorized "
                              "physical chord string");
    // Each catalog span needs a strum of its own.
    GuitarPerformance unstruck = chart_pulse_performance();
    // Both the second gesture and its five notes go, so nothing is left unowned. The A span stays
    // behind with no strum.
    unstruck.gestures.pop_back();
    unstruck.notes.resize(6);
    EXPECT_EQ(outcome(unstruck),
              "guitar performance: catalog harmony has no actual complete guitar entry");
    // Under policy 2 a bar of 3/4 is only counted.
    GuitarPerformance counted = chart_pulse_performance();
    // Taking the pulse away requires going back to schema 1, while policy 2 stays. The 2+2
    // grouping that the table refuses under policy 1 is accepted here.
    counted.sources[0].chart_pulse = no_chart_pulse;
    counted.schema_revision = 1;
    counted.meter_points = {{3840, {4, 4}, {2, 2}, 0}};
    EXPECT_EQ(outcome(counted), "ok");
}

TEST(GuitarVerifier, GateAndSweepAtTheCeiling) {
    // 60 ms at 120 BPM and 960 ticks per quarter: 116 ticks.
    GuitarPerformance gate = plain_performance();
    // 60 × 120 × 960 / 60000 = 115.2, rounded up to 116. The note starts at tick 0, so its end is
    // also its length.
    gate.notes[0].end = 116; // the open low E: its release does not move the hand
    EXPECT_EQ(outcome(gate), "ok");
    gate.notes[0].end = 115;
    EXPECT_EQ(outcome(gate),
              "guitar physical witness at tick 0: held note is shorter than declared minimum gate");

    GuitarPerformance sweep = plain_performance();
    // One string at 6 ms needs 11.52 ticks, rounded up to 12, so 11 is too fast.
    sweep.notes[1].onset = 11;
    EXPECT_EQ(outcome(sweep), "guitar physical witness at tick 11: pick crossed strings faster "
                              "than captured sweep bound");

    // Across three strings 6 ms each: ceil(18 × 120 × 960 / 60000) = 35, not 3 × 12.
    auto skip_two = [](GuitarTick third) {
        GuitarPerformance p = plain_performance();
        p.notes.erase(p.notes.begin() + 1, p.notes.begin() + 3); // strings 1 and 2
        p.gestures[0].note_ids = {0, 3, 4, 5};
        p.notes[1].onset = third;
        p.notes[2].onset = third + 12;
        p.notes[3].onset = third + 24;
        p.gestures[0].last_onset = third + 24;
        return p;
    };
    EXPECT_EQ(outcome(skip_two(35)), "ok");
    EXPECT_EQ(outcome(skip_two(34)), "guitar physical witness at tick 34: pick crossed strings "
                                     "faster than captured sweep bound");
}

TEST(GuitarVerifier, LoopingPartChecksTheWrap) {
    GuitarPerformance p = plain_performance();
    // The loop flag is input taken from the incoming witness. It makes the verifier also check the
    // move from the last chord back to the first, with the start of the E counted as tick 7680.
    // The builder's release at 7600 would leave 80 ticks, less than the 112 needed.
    p.witness.loops = true;
    for (std::size_t i = 6; i < 11; ++i)
        p.notes[i].end = 7680 - 112; // the A's fretted release leaves room for the E again
    const auto w = verify_guitar_performance(p);
    ASSERT_TRUE(w) << w.error().message();
    ASSERT_EQ(w->preparations.size(), 2u);
    EXPECT_EQ(w->preparations[1], (HandPreparation{1, 0, 7568, 7680, 112, 1, 4}));
    // A single fretted string held one tick longer is enough to fail, although the others let go
    // at 7568. The error names tick 0, where the E starts again.
    p.notes[7].end = 7569; // the A's fretted D string
    EXPECT_EQ(outcome(p), "guitar physical witness at tick 0: selected shared phrase needs 58ms "
                          "left-hand preparation after fretted release at 7569; 111 ticks "
                          "available, 112 required; other routes were not exhaustively "
                          "tempo-searched");
}

// Inside a memo scope every answer is the verifier's own: performances that differ in a note,
// in the witness the proof reads (loops, omissions) or only in the witness it recomputes, more
// of them than a scope keeps, asked twice over and from a nested scope.
TEST(GuitarVerifier, AMemoScopeAnswersAsTheVerifierAlone) {
    const GuitarPerformance plain = plain_performance();
    std::vector<GuitarPerformance> asked{plain};
    GuitarPerformance stored = plain;
    // Differs from the plain part in nothing but the witness, which the verifier recomputes, so
    // the answer must match the plain one.
    stored.witness = verify_guitar_performance(plain).value();
    asked.push_back(stored);
    GuitarPerformance looping = plain;
    looping.witness.loops = true;
    asked.push_back(looping);
    GuitarPerformance omitted = plain;
    omitted.witness.omissions.push_back({"chord-1", "optional", 7680});
    asked.push_back(omitted);
    // Adds one variant per note, eleven in all, which brings the list to fifteen. Each note lasts
    // a single tick, far below the 116-tick gate.
    for (std::size_t k = 0; k < plain.notes.size(); ++k) {
        GuitarPerformance shorter = plain;
        shorter.notes[k].end = shorter.notes[k].onset + 1;
        asked.push_back(shorter);
    }
    std::vector<GuitarResult<AdmissionWitness>> alone;
    // These reference answers must be collected before a scope is opened in this test, or they
    // could come from the memo they are meant to check.
    for (const GuitarPerformance& p : asked)
        alone.push_back(verify_guitar_performance(p));
    // Shows that loops and omissions really change the answer. If they did not, a memo that
    // ignored them when comparing performances would pass unnoticed.
    EXPECT_NE(alone[2], alone[0]);
    EXPECT_NE(alone[3], alone[0]);

    const VerifierMemoScope scope;
    for (int round = 0; round < 2; ++round) {
        // The nested scope closes at the end of each round while the outer one lives on, so the
        // second round also asks after an inner scope has ended.
        const VerifierMemoScope nested;
        for (std::size_t i = 0; i < asked.size(); ++i)
            EXPECT_EQ(verify_guitar_performance(asked[i]), alone[i]) << round << " " << i;
        // The backward pass begins with the parts asked most recently and moves towards the
        // oldest, so it meets the memo in a different state than the forward pass does.
        for (std::size_t i = asked.size(); i-- > 0;)
            EXPECT_EQ(verify_guitar_performance(asked[i]), alone[i]) << round << " " << i;
    }
}

} // namespace
} // namespace arranger
