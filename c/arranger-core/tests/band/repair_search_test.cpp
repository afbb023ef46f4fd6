/*
 * Exercises the search for one common way to play a bass line that holds for every source in it.
 * The tests climb from the parts to the whole: cutting technique groups into runs worth proving,
 * ordering the states still to be examined, merging the verdict on one run into the findings, and
 * finally the complete search. That search writes its repairs into the sources it is given, so the
 * tests keep an untouched copy wherever they compare before and after. Sources marked as not
 * editable are fixed: they take part as neighbours of new notes but are not repaired.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "arranger/band/section_arrangement/repair_search.hpp"
#include "band_fixtures.hpp"
#include "witness_fixtures.hpp"

namespace arranger {
namespace {

using testing::line_note;
using testing::performed;
using testing::written_source;

// Gives a run as its technique and note indices, such as "Pick:0,1,2", so that one comparison
// covers both.
std::string members(const TechniqueGroup& run) {
    std::string out = std::string(debug_name(run.technique)) + ":";
    for (std::size_t i = 0; i < run.members.size(); ++i)
        out += (i ? "," : "") + std::to_string(run.members[i]);
    return out;
}

// Expected whenever a run to be proved cuts through source "f", keeping only the note beside the
// new one.
const std::string preserved_f =
    "Bass source f: legacy/locked internal performance is preserved; the new maximum-tempo "
    "proof covers new notes and their immediate fixed seam attacks only.";

// Among the fixed notes 2, 3 and 4, only 2 and 4 touch a new note. Note 3 is dropped and the group
// splits there into 0,1,2 and 4,5,6.
TEST(WitnessSearch, RunsKeepOnlyTheSeamsOfFixedStretches) {
    // fixed, new, fixed, fixed, fixed, new, fixed: each note its own source.
    const char* keys[] = {"f1", "n1", "f2", "f3", "f4", "n2", "f5"};
    SourceBassMap sources;
    std::vector<OccurrenceNote> notes;
    TechniqueGroup group{{}, BassInstrumentFamily::Pick};
    for (std::size_t i = 0; i < 7; ++i) {
        const BassNote note = line_note(i * 480, 40);
        // A key starting with 'n' makes the source editable and one starting with 'f' makes it
        // fixed.
        sources.emplace(keys[i], written_source({note}, keys[i][0] == 'n'));
        notes.push_back({keys[i], 0, note});
        group.members.push_back(i);
    }
    // A group without any new note yields no run, and its source f1 is not listed as preserved
    // either.
    const TechniqueGroup fixed_only{{0, 2}, BassInstrumentFamily::Finger};
    auto runs = build_witness_runs({group, fixed_only}, notes, sources);
    ASSERT_TRUE(runs.has_value());
    ASSERT_EQ(runs->runs.size(), 2u);
    EXPECT_EQ(members(runs->runs[0]), "Pick:0,1,2");
    EXPECT_EQ(members(runs->runs[1]), "Pick:4,5,6");
    EXPECT_EQ(runs->preserved, (std::set<std::string>{"f2", "f3", "f4"}));

    // A lone fixed note between two new notes stays inside one run.
    const TechniqueGroup lone{{1, 2, 5}, BassInstrumentFamily::Finger};
    // No two fixed notes are neighbours here, so no internal performance is left unproved and the
    // preserved set stays empty.
    runs = build_witness_runs({lone}, notes, sources);
    ASSERT_TRUE(runs.has_value());
    ASSERT_EQ(runs->runs.size(), 1u);
    EXPECT_EQ(members(runs->runs[0]), "Finger:1,2,5");
    EXPECT_TRUE(runs->preserved.empty());
}

// The best state belongs at the back of the frontier, where it can be taken off cheaply; the front
// holds the worst.
TEST(WitnessSearch, FrontierOrder) {
    // The tag is stored as a pitch purely to recognise a state after sorting.
    const auto state = [](std::uint64_t omitted, std::uint64_t focus, std::uint64_t cost,
                          std::uint8_t tag) {
        return RepairState{{NoteChoice{NoteChoice::Form::Pitched, tag, 0}}, omitted, focus, cost};
    };
    // State 3 wins despite a cost of 90000 because it omits nothing, and state 4 comes last
    // despite focus 20 because it omits two notes. Cost counts only when omissions and focus are
    // equal.
    std::vector<RepairState> frontier = {state(1, 9, 0, 1), state(1, 4, 0, 2),
                                         state(0, 0, 90000, 3), state(2, 20, 0, 4)};
    order_repair_frontier(frontier);
    // Walks from the back to read the states in the order the search would take them.
    std::string taken;
    for (auto it = frontier.rbegin(); it != frontier.rend(); ++it)
        taken += std::to_string(it->choices[0].pitch);
    // Fewest omissions first; then focus 9 before 4.
    EXPECT_EQ(taken, "3124");

    frontier = {state(1, 4, 24000, 1), state(1, 4, 12030, 2), state(1, 4, 12030, 3)};
    order_repair_frontier(frontier);
    // Cost 12030 before 24000; of two equal entries the one recorded last.
    EXPECT_EQ(frontier.back().choices[0].pitch, 3);
    EXPECT_EQ(frontier[1].choices[0].pitch, 2);

    frontier.clear();
    // Of 40 states that differ only in focus, the 32 with the highest focus survive. Trimming
    // removes 0 to 7 from the front, the worst end.
    for (std::uint8_t i = 0; i < 40; ++i)
        frontier.push_back(state(1, i, 0, i));
    order_repair_frontier(frontier);
    ASSERT_EQ(frontier.size(), witness_frontier_limit);
    EXPECT_EQ(frontier.front().focus, 8u);
    EXPECT_EQ(frontier.back().focus, 39u);
}

// Two fixed finger notes, a new finger note, then a new pick note: one state, no repair.
TEST(WitnessSearch, AdmittedRealisationNeedsNoRepair) {
    // The ticks interleave although all parts start at 0, giving four events in order: f, f, a, p.
    // The finger run starts at the second f, the seam before the new note.
    const sequencer::Song song = testing::default_song(120.0f);
    SourceBassMap sources = {
        {"f", written_source({line_note(0, 40), line_note(960, 43)}, false)},
        {"a", written_source({line_note(1920, 45)})},
        {"p", written_source({line_note(2880, 47)}, true, BassInstrumentFamily::Pick)},
    };
    const SourceBassMap before = sources;
    const std::vector<sequencer::PerformedPart> sections = {
        performed("F", "f", 0, 3840), performed("A", "a", 0, 3840), performed("P", "p", 0, 3840)};
    // The realization already works, so the maximum clock and the song clock must give the same
    // report and positions.
    for (const bool maximum_clock : {true, false}) {
        SourceBassMap searched = before;
        // The search takes its sources by mutable reference, so each pass starts from a fresh
        // copy.
        auto witness = search_common_bass_witness(song, song.tempo_bpm, sections, true, searched,
                                                  maximum_clock);
        ASSERT_TRUE(witness.has_value()) << witness.error().message();
        EXPECT_EQ(witness->report,
                  (std::vector<std::string>{
                      preserved_f,
                      "Electric bass technique change a → p at tick 2880: attack spacing fits "
                      "the base policy; the selected fretting transition fits. Switching "
                      "between finger and pick is not yet modeled."}));
        // Positions are keyed by event: 1, 2 and 3 are fingered, while event 0 lies inside the
        // fixed stretch and is outside the proof.
        EXPECT_EQ(witness->positions.size(), 3u);
        EXPECT_FALSE(witness->positions.contains(0));
        EXPECT_EQ(searched, before);
    }
}

// With nothing new to prove there are no runs, hence no positions and no preserved line. The
// change of technique is still reported, but as unverified.
TEST(WitnessSearch, FixedSourcesOnlyNeedNoProof) {
    const sequencer::Song song = testing::default_song(120.0f);
    SourceBassMap sources = {
        {"f", written_source({line_note(0, 40), line_note(960, 43)}, false)},
        {"p", written_source({line_note(1920, 45)}, false, BassInstrumentFamily::Pick)},
    };
    auto witness = search_common_bass_witness(
        song, song.tempo_bpm, {performed("F", "f", 0, 3840), performed("P", "p", 0, 3840)}, true,
        sources, true);
    ASSERT_TRUE(witness.has_value());
    EXPECT_EQ(witness->report,
              (std::vector<std::string>{
                  "Electric bass technique change f → p at tick 1920: attack spacing remains "
                  "unverified; the fretting transition remains unverified. Switching between "
                  "finger and pick is not yet modeled."}));
    EXPECT_TRUE(witness->positions.empty());
}

// A verdict whose realization keeps `kept` as event 0 and drops event 1.
GroupVerdict verdict_dropping_event_1(const BassNote& kept) {
    // Verdicts are made by hand so that the merging step can be tested apart from the fingering
    // that normally produces them.
    GroupVerdict verdict;
    GroupRealization realization;
    realization.notes = {kept};
    // The leading zeros place the kept note as event 0. Event numbers count within the run and
    // must be mapped through its members to reach a source note.
    realization.fingering.placements = {{0, 0, 0, FretCandidate{}}};
    realization.fingering.dropped_events = {1};
    verdict.realization = realization;
    return verdict;
}

// The same verdict is legal under one clock and refused under the other. Omissions are decided at
// the maximum tempo, and the pass at the song clock may only confirm them.
TEST(WitnessSearch, SongClockMustDropNothing) {
    const sequencer::Song song = testing::default_song(120.0f);
    const SourceBassMap sources = {
        {"s", written_source({line_note(0, 40), line_note(480, 42, BassStepKind::PassingTone)})}};
    const std::vector<OccurrenceNote> notes = {{"s", 0, sources.at("s").notes[0]},
                                               {"s", 1, sources.at("s").notes[1]}};
    const TechniqueGroup run{{0, 1}, BassInstrumentFamily::Finger};
    GroupVerdict verdict = verdict_dropping_event_1(notes[0].note);
    // Marks event 1 as the first failure, which the findings must carry on as strict_failure while
    // clearing all_admitted.
    verdict.first_failure = 1;

    StateFindings ceiling;
    ASSERT_TRUE(
        absorb_group_verdict(song, song.tempo_bpm, run, verdict, notes, sources, true, ceiling));
    // Event 1 is member 1 of the run, which is note 1 of "s", so the omission is recorded under
    // the source key and applies to every play of that note.
    EXPECT_EQ(ceiling.omitted, (std::set<NoteKey>{{"s", 1}}));
    EXPECT_EQ(ceiling.strict_failure, 1u);
    EXPECT_FALSE(ceiling.all_admitted);

    StateFindings actual;
    auto refused =
        absorb_group_verdict(song, song.tempo_bpm, run, verdict, notes, sources, false, actual);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message(), "invalid generation options: native bass realization "
                                         "would remove a maximum-tempo selected note");
}

// A realization that names an event outside its run is refused whole, and none of it is taken
// into the findings.
TEST(WitnessSearch, AVerdictOutsideItsRunIsRefused) {
    // The run has one member, so the dropped event 1 maps to no note.
    const sequencer::Song song = testing::default_song(120.0f);
    const SourceBassMap sources = {{"s", written_source({line_note(0, 40)})}};
    const std::vector<OccurrenceNote> notes = {{"s", 0, sources.at("s").notes[0]}};
    const TechniqueGroup run{{0}, BassInstrumentFamily::Finger};
    const GroupVerdict verdict = verdict_dropping_event_1(notes[0].note);
    StateFindings found;
    auto refused =
        absorb_group_verdict(song, song.tempo_bpm, run, verdict, notes, sources, true, found);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message(),
              "invalid generation options: internal: fingered event outside the run");
    // Event 0 was valid, yet its projection is absent too: a verdict has to be checked in full
    // before anything is stored, or a refusal would leave half a result behind.
    EXPECT_TRUE(found.projections.empty());
    EXPECT_TRUE(found.omitted.empty());
}

// 16 root notes 60 ticks apart, each held 10 ticks: no hand keeps up, and every octave move
// is a new state, until the 128th examination.
std::vector<BassNote> hurried_line(base::Tick spacing, bool passing_tones) {
    // Eight pitches played twice, so notes 7 and 15 are both the 48.
    const std::uint8_t pitches[] = {40, 43, 45, 47, 40, 45, 43, 48};
    std::vector<BassNote> line;
    for (std::size_t i = 0; i < 16; ++i) {
        // With passing tones on, the odd notes become weak ones that a repair may omit; otherwise
        // every note is a root and only octave moves remain.
        const BassStepKind role =
            passing_tones && i % 2 == 1 ? BassStepKind::PassingTone : BassStepKind::Root;
        line.push_back(line_note(i * spacing + 5, pitches[i % 8], role, 10));
    }
    return line;
}

// The search can give up in two ways, by reaching its limit of states or by running out of states
// to try, and the message tells how many it examined.
TEST(WitnessSearch, Exhaustion) {
    const sequencer::Song song = testing::default_song(120.0f);
    // Only a fixed (locked or legacy) source in the search makes the refusal a lock's.
    const std::string unplayable = "invalid generation options: source-canonical bass admission "
                                   "has no common witness after ";
    const std::string locked = "locked accompaniment is incompatible: source-canonical bass "
                               "admission has no common witness after ";
    struct Case {
        const char* name;
        base::Tick spacing;
        bool fixed_source;
        std::string text;
    };
    // A tick lasts about 0.52 ms at 120 BPM, so attacks come roughly 31 ms apart at spacing 60 and
    // 10 ms at spacing 20. The tighter line leaves so few moves that the frontier empties after 10
    // states.
    const Case cases[] = {
        {"the 128th examination", 60, false,
         unplayable + "128 states (limit 128, frontier 32); Finger at mapped note 7: "},
        {"an empty frontier", 20, false,
         unplayable + "10 states (limit 128, frontier 32); Finger at mapped note 1: "},
        {"an empty frontier beside a locked source", 20, true,
         locked + "10 states (limit 128, frontier 32); Finger at mapped note 1: "},
    };
    for (const Case& c : cases) {
        SourceBassMap sources = {{"s", written_source(hurried_line(c.spacing, false))}};
        std::vector<sequencer::PerformedPart> parts = {performed("A", "s", 0, 3840)};
        // The fixed note starts at tick 3840, after the hurried line has ended. The search still
        // takes 10 states, and only the kind of refusal changes.
        if (c.fixed_source) {
            sources.emplace("f", written_source({line_note(0, 40)}, false));
            parts.push_back(performed("B", "f", 3840, 3840));
        }
        auto result = search_common_bass_witness(song, song.tempo_bpm, parts, true, sources, true);
        ASSERT_FALSE(result.has_value()) << c.name;
        EXPECT_EQ(result.error().kind, c.fixed_source ? AccompanimentError::Kind::IncompatibleLock
                                                      : AccompanimentError::Kind::InvalidOptions)
            << c.name;
        // Only the opening is compared; the detail after the last colon is left open.
        EXPECT_EQ(result.error().message().substr(0, c.text.size()), c.text) << c.name;
    }
}

// Octave moves alone cannot save this line, as the all-root version shows, so success depends on
// dropping passing tones.
TEST(WitnessSearch, RepairsByOmittingPassingTones) {
    const sequencer::Song song = testing::default_song(120.0f);
    SourceBassMap sources = {{"s", written_source(hurried_line(60, true))}};
    // Needed afterwards to look up the role of each omitted note and to repeat the search from the
    // same start.
    const SourceBassMap written = sources;
    auto witness = search_common_bass_witness(song, song.tempo_bpm, {performed("A", "s", 0, 3840)},
                                              true, sources, true);
    ASSERT_TRUE(witness.has_value()) << witness.error().message();
    std::string omitted;
    for (std::size_t i = 0; i < 16; ++i) {
        // An empty realized entry means the note is omitted; the written list keeps its full
        // length, so the indices still match.
        const auto& realised = sources.at("s").realized[i];
        if (!realised) {
            omitted += std::to_string(i) + " ";
            EXPECT_EQ(written.at("s").notes[i].step_kind, BassStepKind::PassingTone);
        }
    }
    EXPECT_EQ(omitted, "7 15 ");

    // The same input gives the same witness.
    SourceBassMap again = written;
    // Uses the untouched copy because the first search has already stored its omissions in
    // sources. Both the witness and the repaired sources must agree, which rules out any
    // dependence on unordered iteration or earlier calls.
    auto second = search_common_bass_witness(song, song.tempo_bpm, {performed("A", "s", 0, 3840)},
                                             true, again, true);
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(*second, *witness);
    EXPECT_EQ(again, sources);
}

} // namespace
} // namespace arranger
