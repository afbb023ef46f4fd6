/*
 * Tests whether a hand can play a written bass part at a given tempo, and what may happen to its
 * notes on the way. The admission tests build a part with walk or note, pass it in as the active
 * part beside a reference part and a planning tempo, then look at both the returned value and the
 * active vector, because the call may rewrite that vector. Later tests run the motion check on
 * fingerings made by hand, and compare error texts directly. The shared settings are const and
 * each test builds its own notes, so the tests do not depend on their order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "arranger/generate/catalog_reachability/admission.hpp"

namespace {

using arranger::BassAdmissionError;
using arranger::BassArticulation;
using arranger::BassFingering;
using arranger::BassInstrumentFamily;
using arranger::BassNote;
using arranger::BassStepKind;
using arranger::BassTechnique;

// The tempo set here is the song's own; admission also takes a separate tempo the part is composed
// at, and the two can differ. At 480 ticks a quarter the song lasts a little over 208 quarters, so
// the longest walk used, 12 quarters, fits well inside it.
sequencer::Song song_at(float tempo_bpm) {
    sequencer::Song song;
    song.tempo_bpm = tempo_bpm;
    song.ticks_per_quarter = 480;
    song.length_ticks = 100000;
    return song;
}

// Two notes made with the same arguments compare equal, which the whole-vector comparisons rely
// on. The default Root step keeps a note clear of the approach, octave and passing rules tested
// further down.
BassNote note(base::Tick tick, std::uint8_t pitch,
              BassArticulation articulation = BassArticulation::Finger,
              BassStepKind step = BassStepKind::Root) {
    BassNote n;
    n.tick = tick;
    n.duration = 240;
    n.pitch = pitch;
    n.velocity = 100;
    n.articulation = articulation;
    n.step_kind = step;
    return n;
}

/// Quarter notes walking A1 D2 F2 E2 over and over: easy for every hand at moderate tempi.
std::vector<BassNote> walk(std::size_t count,
                           BassArticulation articulation = BassArticulation::Finger) {
    // The steps are 5, 3 and 1 semitones, then 7 back down to the start. Each note sounds for 240
    // ticks of its 480, so neighbours never overlap.
    static constexpr std::uint8_t pitches[] = {33, 38, 41, 40};
    std::vector<BassNote> notes;
    for (std::size_t i = 0; i < count; ++i)
        notes.push_back(note(i * 480, pitches[i % 4], articulation));
    return notes;
}

// Success gets a text of its own, so comparing with an expected error message fails readably when
// the call unexpectedly succeeds; error() may not be read from a result that holds a value.
template <class T> std::string error_text(const std::expected<T, BassAdmissionError>& result) {
    return result ? std::string("<success>") : result.error().message();
}

const arranger::BassHandSettings settings = arranger::catalog_bass_hand_settings();

// The inputs would be refused for a Finger part: the reference has two notes against four, and the
// tempi include NaN and 1000. Success here shows that the synth family is settled before either
// check.
TEST(CatalogReachability, SynthHasNoHandModelWhateverTheTempo) {
    for (const float tempo : {std::nanf(""), 1000.0f, 100.0f}) {
        std::vector<BassNote> active = walk(4);
        const auto before = active;
        const auto result = arranger::admit_catalog_bass_reachability(
            song_at(100.0f), 100.0f, BassInstrumentFamily::Synth, active, walk(2), tempo, settings);
        // The result has two layers: the outer one says there was no error, the inner one is empty
        // because there is no hand and so no fingering to report.
        ASSERT_TRUE(result.has_value()) << tempo;
        EXPECT_FALSE(result->has_value());
        EXPECT_EQ(active, before);
        const auto planned = arranger::solve_planning_tempo_fingering(
            song_at(100.0f), 100.0f, BassInstrumentFamily::Synth, active, settings, tempo);
        ASSERT_TRUE(planned.has_value()) << tempo;
        EXPECT_FALSE(planned->has_value());
        EXPECT_EQ(active, before);
    }
}

// Both bounds are inclusive: 100 equals the active tempo and 320 is the ceiling, while 99.5 and
// 320.5 fall just outside. NaN has its own case because every ordered comparison with it is false,
// so a plain check for too low or too high would let it through.
TEST(CatalogReachability, PlanningTempoMustCoverTheSongAndStayAtMost320) {
    const std::string refused = "catalog Finger bass (Fingerstyle) is not reachable: invalid "
                                "fretboard policy: maximum planning tempo must cover the active "
                                "clock and be at most 320 BPM";
    const struct {
        float tempo;
        bool admitted;
    } cases[] = {
        {320.0f, true},
        {100.0f, true},
        {320.5f, false},
        {99.5f, false},
        {std::numeric_limits<float>::infinity(), false},
        {std::nanf(""), false},
    };
    for (const auto& c : cases) {
        std::vector<BassNote> active = walk(8);
        // This copy serves twice, as the reference part and as the snapshot that shows whether the
        // call changed the active notes.
        const auto before = active;
        const auto result = arranger::admit_catalog_bass_reachability(
            song_at(100.0f), 100.0f, BassInstrumentFamily::Finger, active, before, c.tempo,
            settings);
        if (c.admitted) {
            ASSERT_TRUE(result.has_value()) << c.tempo << ": " << error_text(result);
            ASSERT_TRUE(result->has_value());
            EXPECT_EQ(active, before) << c.tempo;
            EXPECT_FALSE((*result)->hand.octave_substitution);
            EXPECT_EQ((*result)->fingering.placements.size(), 8u);
        } else {
            // A refusal must leave the active part as it was, so a caller can go on using it after
            // the error.
            EXPECT_EQ(error_text(result), refused) << c.tempo;
            EXPECT_EQ(active, before) << c.tempo;
        }
    }
}

// The planning tempo of 200 lies below the song's 250 but above the composed 100. Admission
// therefore shows that the lower bound comes from the composed tempo passed as the second
// argument.
TEST(CatalogReachability, PlanningTempoCoversTheTempoTheSongIsComposedAt) {
    // A chart at 250 BPM composed at 100 is admitted as the same chart at 100.
    const std::vector<BassNote> written = walk(8);
    std::vector<BassNote> chart_active = written;
    const auto chart = arranger::admit_catalog_bass_reachability(
        song_at(250.0f), 100.0f, BassInstrumentFamily::Finger, chart_active, written, 200.0f,
        settings);
    ASSERT_TRUE(chart.has_value()) << error_text(chart);
    std::vector<BassNote> active = written;
    // The entire results are compared, fingering included, so the song's own tempo may not
    // influence the solution any more than it does the verdict.
    EXPECT_EQ(chart, arranger::admit_catalog_bass_reachability(song_at(100.0f), 100.0f,
                                                               BassInstrumentFamily::Finger, active,
                                                               written, 200.0f, settings));
    EXPECT_EQ(chart_active, active);

    // Composed at 210, a planning tempo of 200 is too slow, whatever the song's own tempo.
    active = written;
    EXPECT_EQ(error_text(arranger::admit_catalog_bass_reachability(
                  song_at(100.0f), 210.0f, BassInstrumentFamily::Finger, active, written, 200.0f,
                  settings)),
              "catalog Finger bass (Fingerstyle) is not reachable: invalid fretboard policy: "
              "maximum planning tempo must cover the active clock and be at most 320 BPM");
    EXPECT_EQ(active, written);
}

TEST(CatalogReachability, ReferenceMayDifferOnlyInDuration) {
    // Builds a new active part for each call, since admission can rewrite the one it is given and
    // a second call must not start from the first one's output.
    const auto admit = [](const std::vector<BassNote>& reference) {
        std::vector<BassNote> active = walk(12);
        return arranger::admit_catalog_bass_reachability(song_at(100.0f), 100.0f,
                                                         BassInstrumentFamily::Finger, active,
                                                         reference, 200.0f, settings);
    };
    std::vector<BassNote> longer = walk(12);
    for (BassNote& n : longer)
        n.duration = 400;
    EXPECT_TRUE(admit(longer).has_value()) << error_text(admit(longer));

    // The ten notes present match the first ten of twelve, so the mismatch is reported at index
    // 10, the first active note without a partner.
    EXPECT_EQ(error_text(admit(walk(10))),
              "maximum-tempo bass reference changes the written score at input event 10");
    std::vector<BassNote> louder = walk(12);
    louder[4].velocity = 90;
    const auto changed = admit(louder);
    ASSERT_FALSE(changed.has_value());
    // Compares the error by value, so the zero-based index is checked apart from the wording of
    // either text form.
    EXPECT_EQ(changed.error(), (BassAdmissionError{BassAdmissionError::ReferenceChanged{4}}));
    EXPECT_EQ(changed.error().debug_text(), "ReferenceChanged { index: 4 }");
}

// In these cases only the Finger family lets the articulations decide: all pick gives alternate
// strokes and a mixture is an error. The empty part matters because "all notes are picked" is
// trivially true of no notes, yet it must still give Fingerstyle.
TEST(CatalogReachability, TechniqueFollowsFamilyAndArticulations) {
    std::vector<BassNote> mixed = walk(4);
    mixed[2].articulation = BassArticulation::Pick;
    const struct {
        const char* name;
        BassInstrumentFamily family;
        std::vector<BassNote> notes;
        std::string outcome; // the technique, or the error text
    } cases[] = {
        {"finger, no pick", BassInstrumentFamily::Finger, walk(4), "Fingerstyle"},
        {"finger, empty", BassInstrumentFamily::Finger, {}, "Fingerstyle"},
        {"finger, all pick", BassInstrumentFamily::Finger, walk(4, BassArticulation::Pick),
         "AlternatePick"},
        {"finger, some pick", BassInstrumentFamily::Finger, mixed,
         "finger bass mixes sampled finger and pick attacks; an explicit technique-change "
         "policy is required"},
        {"pick family of finger notes", BassInstrumentFamily::Pick, walk(4), "AlternatePick"},
        {"acoustic with pick notes", BassInstrumentFamily::Acoustic, mixed, "Fingerstyle"},
    };
    for (const auto& c : cases) {
        const auto hand = arranger::select_bass_hand_model(c.family, c.notes, settings);
        // Reading the technique goes through an expected and then an optional. The optional must
        // hold a hand, so a Synth case, which has none, cannot be added to this table as it
        // stands.
        const std::string got =
            hand ? std::string(arranger::debug_name((*hand)->technique)) : hand.error().message();
        EXPECT_EQ(got, c.outcome) << c.name;
    }

    // The whole admission plays the all-pick part with alternate strokes.
    std::vector<BassNote> picked = walk(4, BassArticulation::Pick);
    const auto reference = picked;
    const auto admitted = arranger::admit_catalog_bass_reachability(
        song_at(100.0f), 100.0f, BassInstrumentFamily::Finger, picked, reference, 200.0f, settings);
    ASSERT_TRUE(admitted.has_value()) << error_text(admitted);
    EXPECT_EQ((*admitted)->hand.technique, BassTechnique::AlternatePick);
    EXPECT_EQ(picked, reference);
}

// One picked note among finger notes would be refused for the Finger family. Here the part is
// solved as Fingerstyle, and the notes keep their written articulations because the technique is
// reported in the result, not written back.
TEST(CatalogReachability, AcousticSolvesPickAsFingerAndKeepsPick) {
    std::vector<BassNote> active = walk(4);
    active[1].articulation = BassArticulation::Pick;
    const auto written = active;
    const auto admitted = arranger::admit_catalog_bass_reachability(
        song_at(100.0f), 100.0f, BassInstrumentFamily::Acoustic, active, written, 200.0f, settings);
    ASSERT_TRUE(admitted.has_value()) << error_text(admitted);
    EXPECT_EQ((*admitted)->hand.technique, BassTechnique::Fingerstyle);
    EXPECT_EQ(active, written);
    EXPECT_EQ(active[1].articulation, BassArticulation::Pick);
}

TEST(CatalogReachability, InvalidHandNamesFamilyAndTechnique) {
    // Works on a copy because the shared settings are const. The Pick family is solved with the
    // electric hand, so widening that one is enough to make the admission fail.
    arranger::BassHandSettings wide = settings;
    wide.electric_hand.hand_width = 5;
    std::vector<BassNote> active = walk(4);
    const auto result = arranger::admit_catalog_bass_reachability(
        song_at(100.0f), 100.0f, BassInstrumentFamily::Pick, active, active, 200.0f, wide);
    ASSERT_FALSE(result.has_value());
    // get_if gives null when the error holds another alternative, so the pointer is asserted
    // before its fields are read.
    const auto* unreachable = std::get_if<BassAdmissionError::Unreachable>(&result.error().value);
    ASSERT_NE(unreachable, nullptr);
    EXPECT_EQ(unreachable->family, BassInstrumentFamily::Pick);
    EXPECT_EQ(unreachable->technique, BassTechnique::AlternatePick);
    // The inner text is taken from the validator itself, so this test fixes only the wrapping
    // around it. It needs a width of 5 to stay invalid, since error() may be read only from a
    // failed result.
    EXPECT_EQ(result.error().message(),
              "catalog Pick bass (AlternatePick) is not reachable: " +
                  arranger::validate_hand_options(wide.electric_hand).error().message());
}

TEST(CatalogReachability, PlanningOctaveMoveIsCarriedIntoTheActivePart) {
    // 28 to 55 is out of any reach as written; the planning fingering plays 55 two octaves
    // down, and the active part follows it.
    std::vector<BassNote> active{note(0, 28), note(960, 55)};
    const auto written = active;
    const auto admitted = arranger::admit_catalog_bass_reachability(
        song_at(100.0f), 100.0f, BassInstrumentFamily::Finger, active, written, 120.0f, settings);
    ASSERT_TRUE(admitted.has_value()) << error_text(admitted);
    ASSERT_EQ(active.size(), 2u);
    // 55 less two octaves of 12 is 31, which turns a leap of 27 semitones from 28 into one of 3.
    // The move is listed under the note's index, 1, and does not count as a drop.
    EXPECT_EQ(active[1].pitch, 31);
    EXPECT_EQ((*admitted)->fingering.repitched_events, (std::vector<std::uint64_t>{1}));
    EXPECT_TRUE((*admitted)->fingering.dropped_events.empty());
}

// A placement's first number is the note's index in the written part and its second the index in
// the performed part. Equal numbers mean that nothing was dropped.
BassFingering in_order(std::size_t count) {
    BassFingering fingering;
    for (std::size_t i = 0; i < count; ++i)
        fingering.placements.push_back({i, i, 0, {}});
    return fingering;
}

TEST(CatalogReachability, WrittenMotionRules) {
    // The performed part starts as a copy of the written one and only the pitches listed in played
    // are replaced, so an empty list plays it as written. The outcome reads as rule, from->to,
    // played interval.
    const auto check = [](std::vector<BassNote> written, std::vector<std::uint8_t> played) {
        std::vector<BassNote> performed = written;
        for (std::size_t i = 0; i < played.size(); ++i)
            performed[i].pitch = played[i];
        const auto v =
            arranger::check_written_bass_motion(written, performed, in_order(written.size()));
        return v ? std::string(v->retained_motion) + " " + std::to_string(v->from) + "->" +
                       std::to_string(v->to) + " " + std::to_string(v->proposed_interval)
                 : std::string("ok");
    };
    const auto approach = [](std::uint8_t a, std::uint8_t b) {
        return std::vector<BassNote>{note(0, a, BassArticulation::Finger, BassStepKind::Approach),
                                     note(480, b)};
    };
    const std::vector<BassNote> octave{
        note(0, 33), note(480, 45, BassArticulation::Finger, BassStepKind::Octave)};
    const std::vector<BassNote> passing{
        note(0, 33), note(480, 35, BassArticulation::Finger, BassStepKind::PassingTone)};
    // From 40 to 43 is 3 semitones and is refused even though it was written that way; 40 to 42 is
    // exactly 2 and passes.
    EXPECT_EQ(check(approach(40, 43), {40, 43}),
              "an approach resolving within two semitones 0->1 3");
    EXPECT_EQ(check(approach(40, 42), {40, 42}), "ok");
    EXPECT_EQ(check(octave, {33, 33}), "the written octave interval 0->1 0");
    // The distance is still 12 but the written octave rises while the played one falls, so
    // direction counts too. The reported interval has no sign and does not show it.
    EXPECT_EQ(check(octave, {45, 33}), "the written octave interval 0->1 12");
    EXPECT_EQ(check(octave, {33, 45}), "ok");
    // The written step is 2 semitones; moving the second note up an octave makes it 14. Below, 8
    // is already refused and 7 is the widest allowed.
    EXPECT_EQ(check(passing, {33, 47}), "the bounded written passing motion 0->1 14");
    EXPECT_EQ(check(passing, {33, 35}), "ok");
    // A passing motion is bounded at eight semitones played, for written steps up to a fifth.
    EXPECT_EQ(check(passing, {33, 41}), "the bounded written passing motion 0->1 8");
    EXPECT_EQ(check(passing, {33, 40}), "ok");
    std::vector<BassNote> wide_passing = passing;
    wide_passing[1].pitch = 40; // a written fifth
    // The limit depends on the written step: 33 to 40 is 7 and still bound, 33 to 41 is 8 and
    // free, though both are played as the same 12.
    EXPECT_EQ(check(wide_passing, {33, 45}), "the bounded written passing motion 0->1 12");
    wide_passing[1].pitch = 41; // a written minor sixth may be played wide
    EXPECT_EQ(check(wide_passing, {33, 45}), "ok");
    // Either note of the pair carries the rule.
    const std::vector<BassNote> from_passing{
        note(0, 35, BassArticulation::Finger, BassStepKind::PassingTone), note(480, 33)};
    EXPECT_EQ(check(from_passing, {47, 33}), "the bounded written passing motion 0->1 14");
    const std::vector<BassNote> from_octave{
        note(0, 45, BassArticulation::Finger, BassStepKind::Octave), note(480, 33)};
    EXPECT_EQ(check(from_octave, {45, 45}), "the written octave interval 0->1 0");
    EXPECT_EQ(check(from_octave, {45, 33}), "ok");
    // A rest ends the walk.
    std::vector<BassNote> rest = approach(40, 43);
    rest[1].pitch.reset();
    EXPECT_EQ(check(rest, {}), "ok");
    // The octave is kept only between written neighbours: across a dropped note it may close.
    const std::vector<BassNote> octave_after_drop{
        note(0, 33), note(240, 38), note(480, 45, BassArticulation::Finger, BassStepKind::Octave)};
    BassFingering skipping;
    // Written note 1 has no placement, so written notes 0 and 2 become played notes 0 and 1 and
    // are judged as a pair.
    skipping.placements = {{0, 0, 0, {}}, {2, 1, 480, {}}};
    std::vector<BassNote> played{note(0, 33), note(480, 33)};
    EXPECT_FALSE(arranger::check_written_bass_motion(octave_after_drop, played, skipping));
    played[1].pitch = 38; // but the passing and approach rules still hold across it
    // The approach mark goes on the played note while the written one stays a Root, so the refusal
    // follows the performed part's step kind. 33 to 38 is 5 semitones, and the violation names the
    // written indices 0 and 2.
    played[0].step_kind = BassStepKind::Approach;
    const auto approach_across =
        arranger::check_written_bass_motion(octave_after_drop, played, skipping);
    ASSERT_TRUE(approach_across);
    EXPECT_EQ(*approach_across, (arranger::BassMotionViolation{
                                    "an approach resolving within two semitones", 0, 2, 5}));
}

// A pair of notes is judged only where both the written and the played notes have a pitch to
// compare: a leap of three from an approach note, refused as written, passes whenever one of the
// four pitches is missing or a placement names no written note.
TEST(CatalogReachability, WrittenMotionNeedsBothPitchesOfBothNotes) {
    struct Case {
        const char* name;
        // A plain function pointer suffices because the lambdas in the table capture nothing; one
        // with a capture would not convert.
        void (*edit)(std::vector<BassNote>& written, std::vector<BassNote>& performed,
                     BassFingering& fingering);
        const char* outcome;
    };
    // The first case edits nothing and is refused, which proves that each later "ok" comes from
    // its single edit. With two written notes, event index 2 is one past the end and must be
    // skipped, not read.
    const Case cases[] = {
        {"all four pitches", [](auto&, auto&, auto&) {},
         "an approach resolving within two semitones 0->1 3"},
        {"first note not played", [](auto&, auto& p, auto&) { p[0].pitch.reset(); }, "ok"},
        {"second note not played", [](auto&, auto& p, auto&) { p[1].pitch.reset(); }, "ok"},
        {"first written note a rest", [](auto& w, auto&, auto&) { w[0].pitch.reset(); }, "ok"},
        {"second written note a rest", [](auto& w, auto&, auto&) { w[1].pitch.reset(); }, "ok"},
        {"first placement past the written part",
         [](auto&, auto&, auto& f) { f.placements[0].event_index = 2; }, "ok"},
        {"second placement past the written part",
         [](auto&, auto&, auto& f) { f.placements[1].event_index = 2; }, "ok"},
        {"one placement has no pair", [](auto&, auto&, auto& f) { f.placements.pop_back(); }, "ok"},
    };
    for (const Case& c : cases) {
        std::vector<BassNote> written{note(0, 40, BassArticulation::Finger, BassStepKind::Approach),
                                      note(480, 43)};
        // Copied before the edit, so a case can remove a pitch from one part and leave it in the
        // other.
        std::vector<BassNote> performed = written;
        BassFingering fingering = in_order(2);
        c.edit(written, performed, fingering);
        const auto v = arranger::check_written_bass_motion(written, performed, fingering);
        EXPECT_EQ(v ? std::string(v->retained_motion) + " " + std::to_string(v->from) + "->" +
                          std::to_string(v->to) + " " + std::to_string(v->proposed_interval)
                    : std::string("ok"),
                  c.outcome)
            << c.name;
    }
}

// The fields are the two note indices, the rule, the proposed interval and the retry result; an
// empty retry is printed as None.
TEST(CatalogReachability, ContourErrorTextShowsNoRetry) {
    const BassAdmissionError error{BassAdmissionError::Contour{
        3, 4, "an approach resolving within two semitones", 5, std::nullopt}};
    EXPECT_EQ(error.message(), "catalog bass contour 3->4 must retain an approach resolving "
                               "within two semitones, proposed interval is 5; exact-register "
                               "retry: None");
    EXPECT_EQ(BassAdmissionError{BassAdmissionError::NoteRemoved{}}.message(),
              "active-tempo realization would remove an already selected maximum-tempo note");
}

} // namespace
