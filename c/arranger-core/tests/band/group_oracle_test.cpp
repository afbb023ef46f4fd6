/*
 * Follows bass notes through the steps that decide whether a hand can play them. Sources hold
 * written notes and their optional realisations; map_occurrence_notes places those on the song's
 * timeline, check_note_group judges a run of them, and project_group turns a fingering back into
 * gates, pitches and omissions. A run's members are indices into the mapped notes, so the mapping
 * has to come first and its order matters. Musical failures come back inside a verdict, while
 * inconsistent input comes back as an error. The tests build their own sources and share only
 * small formatting helpers.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "arranger/band/section_arrangement/bass_projection.hpp"
#include "arranger/band/section_arrangement/group_oracle.hpp"
#include "band_fixtures.hpp"
#include "witness_fixtures.hpp"

namespace arranger {
namespace {

using testing::line_note;
using testing::performed;
using testing::written_source;

// Writes notes as source:index@tick joined by spaces, so one string comparison covers origin,
// position and order together. For example, the third note of source a at tick 960 reads a:2@960.
std::string ticks_of(const std::vector<OccurrenceNote>& notes) {
    std::string out;
    for (const auto& n : notes)
        out += (out.empty() ? "" : " ") + n.source_key + ":" + std::to_string(n.source_index) +
               "@" + std::to_string(n.note.tick);
    return out;
}

TEST(GroupOracle, MapsOccurrences) {
    BassNote chorded = line_note(120, 40);
    chorded.chord_id = "c1";
    SourceBassMap sources = {
        {"a", written_source({line_note(0, 40), line_note(480, 43), line_note(960, 45)})},
        {"b", written_source({chorded})},
    };
    // The slot is emptied, not erased, because realisations are matched to written notes by index.
    // Erasing it would shift the note at 960 down to index 1.
    sources.at("a").realized[1].reset();

    // An omitted realisation leaves a gap in the source indices.
    auto once = map_occurrence_notes(sources, {performed("A", "a", 0, 1920)}, true);
    ASSERT_TRUE(once.has_value());
    EXPECT_EQ(ticks_of(*once), "a:0@0 a:2@960");
    EXPECT_EQ((*once)[0].note.section_id, "a");

    // Two plays of a one-note source, labelled by their performance section ids.
    auto twice = map_occurrence_notes(
        sources, {performed("B", "b", 0, 1920), performed("B", "b", 3840, 1920, 1)}, false);
    ASSERT_TRUE(twice.has_value());
    // The source note sits at tick 120, so the plays land at 0 + 120 and 3840 + 120 = 3960. Both
    // keep source index 0, since they come from the same written note.
    EXPECT_EQ(ticks_of(*twice), "b:0@120 b:0@3960");
    // With the last argument false, ids are made distinct for each play. The number counts plays
    // from one, so the second section, built with a final argument of 1, is labelled 2, and its
    // chord id carries the same number.
    EXPECT_EQ((*twice)[0].note.section_id, "performance-section:B:1");
    EXPECT_EQ((*twice)[1].note.section_id, "performance-section:B:2");
    EXPECT_EQ((*twice)[1].note.chord_id, "performance-chord:B:2:c1");

    // By source the chord ids stay; equal ticks keep the order of the sections.
    auto tied = map_occurrence_notes(
        sources, {performed("B", "b", 840, 1920), performed("A", "a", 0, 1920)}, true);
    ASSERT_TRUE(tied.has_value());
    // The note from b lands at 840 + 120 = 960, level with a:2. It comes first there because its
    // section was listed first, while a:0 still leads the list, so ordering is by tick and then by
    // section order.
    EXPECT_EQ(ticks_of(*tied), "a:0@0 b:0@960 a:2@960");
    EXPECT_EQ((*tied)[1].note.chord_id, "c1");

    // The section starts 100 ticks below the largest tick and the note lies 120 into it, so the
    // sum would pass the limit by 20. The mapping has to report this instead of wrapping round.
    const base::Tick top = std::numeric_limits<base::Tick>::max() - 100;
    EXPECT_EQ(
        testing::error_text(map_occurrence_notes(sources, {performed("B", "b", top, 0)}, true)),
        "invalid generation options: source bass mapping overflows");
    EXPECT_EQ(
        testing::error_text(map_occurrence_notes(sources, {performed("C", "c", 0, 1920)}, true)),
        "invalid generation options: occurrence has no source bass");
}

TEST(GroupOracle, OracleNotesFollowTheRunTechnique) {
    const OccurrenceNote picked{"s", 0, [] {
                                    BassNote n = line_note(0, 40);
                                    n.articulation = BassArticulation::Pick;
                                    return n;
                                }()};
    const OccurrenceNote slapped{"s", 0, [] {
                                     BassNote n = line_note(0, 40);
                                     n.articulation = BassArticulation::Slap;
                                     return n;
                                 }()};
    // The two sources have no notes and differ only in the flag that makes one editable and the
    // other fixed, so a different result for the same note comes from that flag or from the run's
    // family.
    const SourceBass editable = written_source({});
    const SourceBass fixed = written_source({}, false);
    using A = BassArticulation;
    using F = BassInstrumentFamily;
    struct Case {
        const OccurrenceNote* note;
        const SourceBass* source;
        F family;
        A expected;
    };
    // A pick run turns a slapped note into a picked one, and a fixed source takes the run's finger
    // technique. An editable source keeps its slap or pick in a finger run. In an acoustic run the
    // slap survives but the pick becomes fingered.
    const Case cases[] = {
        {&slapped, &editable, F::Pick, A::Pick},   {&slapped, &fixed, F::Finger, A::Finger},
        {&slapped, &editable, F::Finger, A::Slap}, {&picked, &editable, F::Acoustic, A::Finger},
        {&picked, &editable, F::Finger, A::Pick},  {&slapped, &editable, F::Acoustic, A::Slap},
    };
    for (const Case& c : cases)
        EXPECT_EQ(oracle_bass_note(*c.note, *c.source, c.family).articulation, c.expected)
            << debug_name(c.family) << " " << debug_name(c.note->note.articulation);
}

TEST(GroupOracle, Trace) {
    SourceBassMap sources = {{"s", written_source({})}};
    std::vector<OccurrenceNote> notes;
    // Written and realised notes differ in pitch (40 and 52) and in gate (960 and 899), so the
    // trace text shows which value came from which side. The notes are 480 ticks apart, so note i
    // sits at tick i * 480.
    for (std::uint64_t i = 0; i < 30; ++i) {
        sources.at("s").notes.push_back(line_note(i * 480, 40, BassStepKind::Root, 960));
        BassNote realised = line_note(i * 480, 52, BassStepKind::Root, 899);
        sources.at("s").realized.emplace_back(realised);
        notes.push_back({"s", i, realised});
    }
    auto near_start = group_trace(notes, sources, 2);
    ASSERT_TRUE(near_start.has_value());
    // Entries are separated by semicolons, so the text up to the first one is the whole first
    // entry. The arrow runs from written to realised pitch, and the written gate stands in
    // brackets after the realised one. Note 2 has fewer than five notes before it, so the window
    // starts at 0.
    EXPECT_EQ(near_start->substr(0, near_start->find(';')),
              "s:0@0 Some(40)->Some(52)/gate899(960)/Root/accent0");
    // The star marks the note the trace was asked about, here index 2 at 2 * 480 = 960.
    EXPECT_NE(near_start->find("; *s:2@960 "), std::string::npos);

    auto later = group_trace(notes, sources, 20);
    ASSERT_TRUE(later.has_value());
    // The window reaches five notes to either side: 20 - 5 = 15, whose tick is 15 * 480 = 7200.
    EXPECT_EQ(later->substr(0, 6), "s:15@7");
    // Ten separators mean eleven entries, notes 15 to 25, although the list runs on to 29.
    EXPECT_EQ(std::count(later->begin(), later->end(), ';'), 10);
    EXPECT_NE(later->find("; s:25@"), std::string::npos);

    EXPECT_EQ(format_prefixed_lines({"one", "two"}, "Bass"),
              (std::vector<std::string>{"Bass: one", "Bass: two"}));
}

// A run whose every note is in reach at 120 BPM.
TEST(GroupOracle, StrictPassAdmits) {
    const sequencer::Song song = testing::default_song(120.0f);
    SourceBassMap sources = {{"s", written_source({line_note(0, 40), line_note(960, 43),
                                                   line_note(1920, 45), line_note(2880, 47)})}};
    auto notes = map_occurrence_notes(sources, {performed("A", "s", 0, 3840)}, true);
    ASSERT_TRUE(notes.has_value());
    const TechniqueGroup run{{0, 1, 2, 3}, BassInstrumentFamily::Finger};
    // Both clock settings must admit the run, since nothing in it needs a repair. An admitted
    // verdict carries a realization but no message and no failing index.
    for (const bool maximum_clock : {true, false}) {
        auto verdict =
            check_note_group(song, song.tempo_bpm, run, *notes, sources, {}, maximum_clock);
        ASSERT_TRUE(verdict.has_value());
        EXPECT_TRUE(verdict->admitted);
        EXPECT_FALSE(verdict->message.has_value());
        EXPECT_FALSE(verdict->first_failure.has_value());
        ASSERT_TRUE(verdict->realization.has_value());
        EXPECT_EQ(verdict->realization->notes.size(), 4u);
    }
}

// A run member must name an occurrence note whose source still holds both its written note
// and a realisation of it; anything else is the search's own fault, refused before any
// admission reads past a source's notes.
TEST(GroupOracle, RunMembersWithoutTheirSourceNoteAreRefused) {
    const sequencer::Song song = testing::default_song(120.0f);
    const std::string orphan =
        "invalid generation options: internal: occurrence note without its source note";
    // Builds a new two-note source map for each case and lets the case damage it, so no damage
    // carries over into another row.
    const auto with = [](auto change) {
        SourceBassMap sources = {{"s", written_source({line_note(0, 40), line_note(960, 43)})}};
        change(sources.at("s"));
        return sources;
    };
    const auto as_written = [](SourceBass&) {};
    // Each row pairs one occurrence note with a run of one member. Since the note list has a
    // single entry, member 0 is valid and member 1 is already outside it. The text is the expected
    // error, or <ok> when a verdict must come back.
    const struct {
        const char* name;
        SourceBassMap sources;
        OccurrenceNote note;
        std::size_t member;
        std::string text;
    } cases[] = {
        {"a member past the notes",
         with(as_written),
         {"s", 0, line_note(0, 40)},
         1,
         "invalid generation options: internal: run member outside the notes"},
        {"an unknown source", with(as_written), {"t", 0, line_note(0, 40)}, 0, orphan},
        {"one past the written notes",
         with([](SourceBass& s) { s.realized.push_back(line_note(1920, 45)); }),
         {"s", 2, line_note(1920, 45)},
         0,
         orphan},
        {"one past the realisations",
         with([](SourceBass& s) { s.realized.pop_back(); }),
         {"s", 1, line_note(960, 43)},
         0,
         orphan},
        {"an omitted realisation",
         with([](SourceBass& s) { s.realized[1].reset(); }),
         {"s", 1, line_note(960, 43)},
         0,
         orphan},
        {"the last written note", with(as_written), {"s", 1, line_note(960, 43)}, 0, "<ok>"},
    };
    for (const auto& c : cases) {
        const TechniqueGroup run{{c.member}, BassInstrumentFamily::Finger};
        const auto verdict =
            check_note_group(song, song.tempo_bpm, run, {c.note}, c.sources, {}, true);
        // <ok> says only that a verdict was returned, not that the run was admitted.
        EXPECT_EQ(verdict ? std::string("<ok>") : verdict.error().message(), c.text) << c.name;
    }
}

// Writes notes as pitch/gate joined by spaces, so a repaired pitch and a shortened gate show up in
// one comparison. A note without a pitch prints as 0.
std::string pitches_and_gates(const std::vector<BassNote>& notes) {
    std::string out;
    for (const auto& n : notes)
        out += (out.empty() ? "" : " ") + std::to_string(n.pitch.value_or(0)) + "/" +
               std::to_string(n.duration);
    return out;
}

// A passing tone at G 12 between two low notes is out of the hand's reach; at the ceiling an
// octave lower is, while the song's clock may not move it.
TEST(GroupOracle, FailuresAndTheOctaveRepair) {
    const sequencer::Song song = testing::default_song(120.0f);
    SourceBassMap sources = {
        {"s", written_source({line_note(0, 40, BassStepKind::Root, 960),
                              line_note(980, 55, BassStepKind::PassingTone, 100),
                              line_note(1920, 45), line_note(2880, 47)})}};
    auto notes = map_occurrence_notes(sources, {performed("A", "s", 0, 3840)}, true);
    ASSERT_TRUE(notes.has_value());
    const TechniqueGroup run{{0, 1, 2, 3}, BassInstrumentFamily::Finger};
    const std::string unreachable = "catalog Finger bass (Fingerstyle) is not reachable: required "
                                    "bass event 1 at tick 980 has no reachable fingering under "
                                    "this policy";

    // The last argument selects the ceiling clock, the mode in which the octave repair is allowed.
    // The run still counts as not admitted, because the strict pass failed at note 1 before the
    // repair produced a realization.
    auto ceiling = check_note_group(song, song.tempo_bpm, run, *notes, sources, {}, true);
    ASSERT_TRUE(ceiling.has_value());
    EXPECT_FALSE(ceiling->admitted);
    EXPECT_EQ(ceiling->first_failure, 1u);
    EXPECT_FALSE(ceiling->relaxed_failure.has_value());
    EXPECT_EQ(ceiling->message,
              "Finger source s note 1 at tick 980 pitch Some(55): " + unreachable);
    ASSERT_TRUE(ceiling->realization.has_value());
    // Only the failing note changes: 55 - 12 = 43. Its gate of 100 and the other three notes stay
    // as written.
    EXPECT_EQ(pitches_and_gates(ceiling->realization->notes), "40/960 43/100 45/480 47/480");

    auto actual = check_note_group(song, song.tempo_bpm, run, *notes, sources, {}, false);
    ASSERT_TRUE(actual.has_value());
    EXPECT_FALSE(actual->admitted);
    EXPECT_EQ(actual->first_failure, 1u);
    // At the song's own clock the same note fails the relaxed pass too, so there is no realization
    // to offer. The message then adds the trace, with the star on note 1, where the ceiling
    // message named the source note instead.
    EXPECT_EQ(actual->relaxed_failure, 1u);
    EXPECT_FALSE(actual->realization.has_value());
    EXPECT_EQ(actual->message, "Finger at mapped note 1: " + unreachable +
                                   "; s:0@0 Some(40)->Some(40)/gate960(960)/Root/accent0; *s:1@980 "
                                   "Some(55)->Some(55)/gate100(100)/PassingTone/accent0; s:2@1920 "
                                   "Some(45)->Some(45)/gate480(480)/Root/accent0; s:3@2880 "
                                   "Some(47)->Some(47)/gate480(480)/Root/accent0");
}

// A note the hand cannot play at all (out of the bass's range, or an articulation the run's
// technique has no stroke for) is the failure, named by its occurrence note: here the run's
// second member, a run that starts at the song's second note.
TEST(GroupOracle, UnplayableNotesAreNamedByTheirOccurrence) {
    const sequencer::Song song = testing::default_song(120.0f);
    // The pitch of 45 is playable in the other tests, so the articulation alone makes this note
    // fail in a finger run.
    BassNote slapped = line_note(1920, 45);
    slapped.articulation = BassArticulation::Slap;
    const struct {
        const char* name;
        std::vector<BassNote> written;
        std::uint64_t failing;
    } cases[] = {
        {"above the range", {line_note(0, 40), line_note(960, 43), line_note(1920, 56)}, 2},
        {"no pitch", {line_note(0, 40), line_note(960, 43), line_note(1920, std::nullopt)}, 2},
        {"slapped in a fingered run", {line_note(0, 40), line_note(960, 43), slapped}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SourceBassMap sources = {{"s", written_source(c.written)}};
        auto notes = map_occurrence_notes(sources, {performed("A", "s", 0, 3840)}, true);
        ASSERT_TRUE(notes.has_value());
        // The run leaves out note 0, so the failing note is member 1 of the run but index 2 in the
        // mapped notes. The expected value of 2 therefore catches a verdict that reports the
        // position within the run.
        const TechniqueGroup run{{1, 2}, BassInstrumentFamily::Finger};
        auto verdict = check_note_group(song, song.tempo_bpm, run, *notes, sources, {}, false);
        ASSERT_TRUE(verdict.has_value()) << verdict.error().message();
        EXPECT_FALSE(verdict->admitted);
        EXPECT_EQ(verdict->first_failure, c.failing);
        EXPECT_EQ(verdict->relaxed_failure, c.failing);
        EXPECT_FALSE(verdict->realization.has_value());
        ASSERT_TRUE(verdict->message.has_value());
        // Searching backwards from position 0 can only match at the very start, so this is a
        // prefix test. The reason after the prefix differs between the rows and is left unchecked.
        EXPECT_EQ(verdict->message->rfind("Finger at mapped note " + std::to_string(c.failing) +
                                              ": catalog Finger bass (Fingerstyle) is not "
                                              "reachable: ",
                                          0),
                  0u)
            << *verdict->message;
    }
}

// A failure that names no note of the run (here the song's tempo above the planning ceiling)
// is laid at the run's first member; a run with no member has none to blame, which is the
// search's own fault.
TEST(GroupOracle, FailuresNamingNoNoteFallOnTheRunsFirstMember) {
    sequencer::Song song = testing::default_song(120.0f);
    // Raised after the song is built, to a tempo above the 320 BPM that the policy accepts. The
    // notes themselves are playable, so the failure cannot be tied to one of them.
    song.tempo_bpm = 400.0f;
    SourceBassMap sources = {{"s", written_source({line_note(0, 40), line_note(960, 43)})}};
    auto notes = map_occurrence_notes(sources, {performed("A", "s", 0, 1920)}, true);
    ASSERT_TRUE(notes.has_value());

    // Starting the run at index 1 separates the run's first member from the first mapped note; a
    // fallback to index 0 would otherwise look correct.
    const TechniqueGroup second_only{{1}, BassInstrumentFamily::Finger};
    auto verdict = check_note_group(song, song.tempo_bpm, second_only, *notes, sources, {}, false);
    ASSERT_TRUE(verdict.has_value()) << verdict.error().message();
    EXPECT_FALSE(verdict->admitted);
    EXPECT_EQ(verdict->first_failure, 1u);
    EXPECT_EQ(verdict->relaxed_failure, 1u);
    EXPECT_EQ(verdict->message,
              "Finger at mapped note 1: catalog Finger bass (Fingerstyle) is not reachable: "
              "invalid fretboard policy: maximum planning tempo must cover the active clock and "
              "be at most 320 BPM; s:0@0 Some(40)->Some(40)/gate480(480)/Root/accent0; *s:1@960 "
              "Some(43)->Some(43)/gate480(480)/Root/accent0");
    EXPECT_FALSE(verdict->realization.has_value());

    const TechniqueGroup empty{{}, BassInstrumentFamily::Finger};
    // The same tempo failure with no member to carry it becomes an error, not a verdict with an
    // invented index.
    EXPECT_EQ(testing::error_text(
                  check_note_group(song, song.tempo_bpm, empty, *notes, sources, {}, false)),
              "invalid generation options: internal: admission failure outside the run");
}

// A passing tone 10 ticks before the next attack: the strict pass fails at that attack, no
// octave helps, and the relaxed pass drops the passing tone and offers every editable note its
// shortest gate (120 BPM: 61 ticks of slack, at least half).
TEST(GroupOracle, RelaxedPassDropsAndShortens) {
    const sequencer::Song song = testing::default_song(120.0f);
    SourceBassMap sources = {
        {"s", written_source({line_note(0, 40, BassStepKind::Root, 480),
                              line_note(480, 42, BassStepKind::PassingTone, 10),
                              line_note(490, 45, BassStepKind::Root, 960),
                              line_note(2880, 47, BassStepKind::Root, 100)})}};
    auto notes = map_occurrence_notes(sources, {performed("A", "s", 0, 3840)}, true);
    ASSERT_TRUE(notes.has_value());
    const TechniqueGroup run{{0, 1, 2, 3}, BassInstrumentFamily::Finger};
    auto verdict = check_note_group(song, song.tempo_bpm, run, *notes, sources, {}, true);
    ASSERT_TRUE(verdict.has_value());
    // The failure is reported at the attack on tick 490, not at the passing tone on 480 that
    // leaves only 10 ticks before it.
    EXPECT_EQ(verdict->first_failure, 2u);
    EXPECT_FALSE(verdict->relaxed_failure.has_value());
    ASSERT_TRUE(verdict->realization.has_value());
    // Dropped events are named by their place in the run. The realization's notes leave them out,
    // so three notes remain, and their positions no longer match the run's members after the gap.
    EXPECT_EQ(verdict->realization->fingering.dropped_events, (std::vector<std::uint64_t>{1}));
    // The gates are 480 - 61 = 419 and 960 - 61 = 899. For the last note 100 - 61 = 39 is less
    // than half, so 50 is used.
    EXPECT_EQ(pitches_and_gates(verdict->realization->notes), "40/419 45/899 47/50");

    // A metrical note stays required: the same passing tone on the beat cannot be dropped.
    auto required = check_note_group(song, song.tempo_bpm, run, *notes, sources, {{"s", 1}}, true);
    ASSERT_TRUE(required.has_value());
    EXPECT_EQ(required->relaxed_failure, 2u);
    EXPECT_FALSE(required->realization.has_value());
}

TEST(GroupOracle, RelaxedGateIsAtLeastHalfRoundedUp) {
    // The same failing passing tone; the last note's written length decides its relaxed gate:
    // the larger of half its length (rounded up) and its length less the 61-tick slack.
    const sequencer::Song song = testing::default_song(120.0f);
    struct Case {
        base::Tick written;
        const char* gates;
    };
    // For 101, half rounds up to 51 against 40 after the slack; for 121, 61 against 60. At 123
    // both rules give 62, which is where the slack rule catches up. The first two gates stay
    // fixed, as only the last note varies.
    const Case cases[] = {{100, "40/419 45/899 47/50"},
                          {101, "40/419 45/899 47/51"},
                          {121, "40/419 45/899 47/61"},
                          {123, "40/419 45/899 47/62"}};
    for (const Case& c : cases) {
        SourceBassMap sources = {
            {"s", written_source({line_note(0, 40, BassStepKind::Root, 480),
                                  line_note(480, 42, BassStepKind::PassingTone, 10),
                                  line_note(490, 45, BassStepKind::Root, 960),
                                  line_note(2880, 47, BassStepKind::Root, c.written)})}};
        auto notes = map_occurrence_notes(sources, {performed("A", "s", 0, 3840)}, true);
        ASSERT_TRUE(notes.has_value());
        const TechniqueGroup run{{0, 1, 2, 3}, BassInstrumentFamily::Finger};
        auto verdict = check_note_group(song, song.tempo_bpm, run, *notes, sources, {}, true);
        ASSERT_TRUE(verdict.has_value());
        ASSERT_TRUE(verdict->realization.has_value()) << c.written;
        EXPECT_EQ(pitches_and_gates(verdict->realization->notes), c.gates) << c.written;
    }
}

TEST(GroupOracle, ProjectionGatesAndPreservedChanges) {
    const sequencer::Song song = testing::default_song(120.0f);
    SourceBassMap sources = {
        {"n", written_source({line_note(0, 40), line_note(500, 43)}, true,
                             BassInstrumentFamily::Acoustic)},
        {"f", written_source({line_note(1000, 45), line_note(1500, 47)}, false,
                             BassInstrumentFamily::Acoustic)},
    };
    // Both sections start at 0 and the ticks inside the sources keep them apart, so the mapped
    // order is n at 0 and 500, then f at 1000 and 1500. Members 0 and 1 are thus editable, and 2
    // and 3 belong to the fixed source.
    auto notes = map_occurrence_notes(
        sources, {performed("A", "n", 0, 1000), performed("B", "f", 0, 2000)}, true);
    ASSERT_TRUE(notes.has_value());
    const TechniqueGroup run{{0, 1, 2, 3}, BassInstrumentFamily::Acoustic};
    FretCandidate low;
    low.fret = 3;
    low.hand_position = 1;
    FretCandidate high = low;
    high.hand_position = 3;
    GroupRealization realization;
    // Member 0 fretted and shifting two hand positions: 56 ms, 108 ticks, with 20 ticks free.
    // Member 3 is dropped; member 2, preserved, moves an octave.
    realization.fingering.placements = {{0, 0, 0, low}, {1, 1, 500, high}, {2, 2, 1000, high}};
    realization.fingering.dropped_events = {3};
    realization.notes = {line_note(0, 40), line_note(500, 43), line_note(1000, 57)};

    auto projected = project_group(song, song.tempo_bpm, run, realization, *notes, sources, false);
    ASSERT_TRUE(projected.has_value());
    ASSERT_EQ(projected->projections.size(), 3u);
    // The fields are the mapped index, the gate and the pitch. The shift must fit before the next
    // attack at 500, so the gate is cut from 480 to 500 - 108 = 392.
    EXPECT_EQ(projected->projections[0].projection, (OccurrenceProjection{0, 392, 40}));
    // Members 1 and 2 share hand position 3, so no shift time is taken and the gate stays at 480.
    EXPECT_EQ(projected->projections[1].projection, (OccurrenceProjection{1, 480, 43}));
    EXPECT_EQ(projected->projections[2].projection, (OccurrenceProjection{2, 480, 57}));
    EXPECT_TRUE(projected->omitted.empty());
    // The fixed source is listed once for the pitch moved from 45 to 57 and once for the dropped
    // member 3. That drop is reported here and not among the omissions, which hold editable notes.
    EXPECT_EQ(projected->preserved_changes, (std::vector<std::string>{"f", "f"}));
    EXPECT_EQ(projected->positions.size(), 3u);

    // Admitted runs keep each occurrence's own length; a dropped editable note is omitted.
    realization.fingering.dropped_events = {1};
    auto admitted = project_group(song, song.tempo_bpm, run, realization, *notes, sources, true);
    ASSERT_TRUE(admitted.has_value());
    // The placements still contain the two-position shift that cut this gate to 392 above. Passing
    // true for an admitted run is what leaves it at 480.
    EXPECT_EQ(admitted->projections[0].projection.gate, 480u);
    EXPECT_EQ(admitted->omitted, (std::vector<NoteKey>{{"n", 1}}));
}

// A realization that does not fit its run is refused whole, with the reason, rather than
// projecting part of it.
TEST(GroupOracle, ProjectionRefusesARealizationThatDoesNotFitItsRun) {
    const sequencer::Song song = testing::default_song(120.0f);
    SourceBassMap sources = {
        {"n", written_source({line_note(0, 40), line_note(500, 43)}, true,
                             BassInstrumentFamily::Acoustic)},
    };
    auto notes = map_occurrence_notes(sources, {performed("A", "n", 0, 1000)}, true);
    ASSERT_TRUE(notes.has_value());
    const TechniqueGroup run{{0, 1}, BassInstrumentFamily::Acoustic};
    FretCandidate open;
    GroupRealization fitting;
    fitting.fingering.placements = {{0, 0, 0, open}, {1, 1, 500, open}};
    fitting.notes = {line_note(0, 40), line_note(500, 43)};
    // Proves that the unchanged realization is accepted, so each refusal below is due to the one
    // field altered in its copy.
    ASSERT_TRUE(
        project_group(song, song.tempo_bpm, run, fitting, *notes, sources, true).has_value());

    // Reduces a projection to one string, ok or the error text, with the run, notes and sources
    // held the same for each variant.
    const auto refusal = [&](const GroupRealization& realization) {
        const auto r = project_group(song, song.tempo_bpm, run, realization, *notes, sources, true);
        return r ? std::string("ok") : r.error().message();
    };
    GroupRealization pitchless = fitting;
    pitchless.notes[1].pitch = std::nullopt;
    EXPECT_EQ(refusal(pitchless),
              "invalid generation options: internal: fingered note without a pitch");
    // The run has members 0 and 1, so event 2 is the first index outside it. Placements and
    // dropped events are tested separately because either list can name an event the run does not
    // have.
    GroupRealization past_the_run = fitting;
    past_the_run.fingering.placements[1].event_index = 2;
    EXPECT_EQ(refusal(past_the_run),
              "invalid generation options: internal: fingered event outside the run");
    GroupRealization dropped_past_the_run = fitting;
    dropped_past_the_run.fingering.dropped_events = {2};
    EXPECT_EQ(refusal(dropped_past_the_run),
              "invalid generation options: internal: fingered event outside the run");
}

} // namespace
} // namespace arranger
