/*
 * Turns the realized bass of each source into one tick-ordered list of performed notes and tests
 * runs of that list against the fretboard admission. check_note_group first asks for a run with
 * every note required; if that is refused it retries with softer demands and keeps any fingering
 * found, while still reporting the run as not admitted. project_group reads a fingering back onto
 * the source notes as positions, gates, pitches and omissions. Three kinds of index meet here: a
 * place in a source, a place in the occurrence list and a place in a run; lookup and run.members
 * convert between them.
 */
#include "arranger/band/section_arrangement/group_oracle.hpp"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <variant>

#include <fmt/format.h>

#include "arranger/band/section_sources.hpp"
#include "base/ticks.hpp"

namespace arranger {

namespace {

// The prefix tells broken bookkeeping between runs, notes and sources apart from the refusals that
// a song or its sections can cause.
AccompanimentError internal(std::string reason) {
    return section_arrangement_error("internal: " + std::move(reason));
}

// The fretting hand's shift time per hand position: the base policy's hands.
constexpr double electric_shift_ms = 18.0;
constexpr double acoustic_shift_ms = 28.0;

std::string pitch_text(const std::optional<std::uint8_t>& pitch) {
    return pitch ? fmt::format("Some({})", *pitch) : std::string("None");
}

// The run member a failed admission names: a note the solver could not finger or the
// active-tempo pass would drop; any other failure is laid at the run's first note.
std::uint64_t failure_index(const BassAdmissionError& error) {
    // The index found here counts within the run, because admission is handed the run's notes
    // alone; failed_member converts it to an occurrence index.
    if (const auto* removed = std::get_if<BassAdmissionError::NoteRemoved>(&error.value))
        return removed->index;
    const auto* unreachable = std::get_if<BassAdmissionError::Unreachable>(&error.value);
    if (!unreachable)
        return 0;
    const auto& reason = unreachable->reason.value;
    if (const auto* e = std::get_if<FretboardError::UnsupportedPitch>(&reason))
        return e->index;
    if (const auto* e = std::get_if<FretboardError::UnsupportedArticulation>(&reason))
        return e->index;
    if (const auto* e = std::get_if<FretboardError::RequiredNoteUnreachable>(&reason))
        return e->index;
    return 0;
}

// One run member seen from three sides: the performed note, its source and the note as written
// there. The pointers borrow from the caller's note list and source map, so neither may be changed
// while a Member is in use.
struct Member {
    const OccurrenceNote* note = nullptr;
    const SourceBass* source = nullptr;
    const BassNote* written = nullptr;
};

// Resolves an occurrence index to its source note. A source note whose realized slot is empty is
// an error here, because map_occurrence_notes emits nothing for such a slot and no occurrence
// should point at one.
std::expected<Member, AccompanimentError> lookup(const std::vector<OccurrenceNote>& notes,
                                                 const SourceBassMap& sources,
                                                 std::uint64_t index) {
    if (index >= notes.size())
        return std::unexpected(internal("run member outside the notes"));
    const OccurrenceNote& note = notes[index];
    const auto found = sources.find(note.source_key);
    if (found == sources.end() || note.source_index >= found->second.notes.size() ||
        note.source_index >= found->second.realized.size() ||
        !found->second.realized[note.source_index])
        return std::unexpected(internal("occurrence note without its source note"));
    return Member{&note, &found->second, &found->second.notes[note.source_index]};
}

// The member index a failure names, mapped to its occurrence note.
std::expected<std::uint64_t, AccompanimentError> failed_member(const TechniqueGroup& run,
                                                               const BassAdmissionError& error) {
    const std::uint64_t k = failure_index(error);
    // The fallback index 0 is outside an empty run, so this test is needed for that case as well
    // as for a stray index.
    if (k >= run.members.size())
        return std::unexpected(internal("admission failure outside the run"));
    return run.members[k];
}

// Every occurrence of one source note sounds the same pitch, and a preserved note its own.
std::expected<bool, AccompanimentError>
keeps_common_pitches(const TechniqueGroup& run, const GroupAdmission& admission,
                     const std::vector<OccurrenceNote>& notes, const SourceBassMap& sources) {
    // The result is dereferenced twice, once for the expected and once for the optional inside it,
    // so the caller must have checked both.
    const BassFingering& fingering = (*admission.result)->fingering;
    std::map<NoteKey, std::optional<std::uint8_t>> chosen;
    // Notes and placements are paired by position j. The event index serves only to find the run
    // member, and must not be used to index admission.notes.
    const std::size_t count = std::min(fingering.placements.size(), admission.notes.size());
    for (std::size_t j = 0; j < count; ++j) {
        const std::uint64_t e = fingering.placements[j].event_index;
        if (e >= run.members.size())
            return std::unexpected(internal("placement outside the run"));
        auto member = lookup(notes, sources, run.members[e]);
        if (!member)
            return std::unexpected(member.error());
        const auto& pitch = admission.notes[j].pitch;
        // The first occurrence seen fixes the pitch of its source note and later ones are compared
        // with it. If note 3 of a section is given pitch 40 in one pass and 28 in the next, the
        // second insertion fails, the pitches differ and the answer is false.
        const auto [slot, inserted] =
            chosen.try_emplace({member->note->source_key, member->note->source_index}, pitch);
        if (!inserted && slot->second != pitch)
            return false;
        if (!member->source->editable && member->note->note.pitch != pitch)
            return false;
    }
    return true;
}

// Consumes the admission, which must hold a fingering: an admission that succeeded with an empty
// optional has nothing to move from.
GroupRealization realization_of(GroupAdmission admission) {
    return {std::move(admission.notes), std::move((*admission.result)->fingering)};
}

} // namespace

// Works in two passes: the first finds every source and totals the notes, the second copies them.
// A missing source or a refused total therefore ends the call before any storage is reserved, and
// the at() in the second pass cannot miss.
std::expected<std::vector<OccurrenceNote>, AccompanimentError>
map_occurrence_notes(const SourceBassMap& sources,
                     const std::vector<sequencer::PerformedPart>& sections, bool label_by_source) {
    std::uint64_t total = 0;
    for (const auto& section : sections) {
        const auto found = sources.find(section.section_id);
        if (found == sources.end())
            return std::unexpected(section_arrangement_error("occurrence has no source bass"));
        const auto present = static_cast<std::uint64_t>(std::ranges::count_if(
            found->second.realized, [](const auto& r) { return r.has_value(); }));
        // The running total goes back in with each section, so the count check applies to the
        // whole performance and a section played three times is counted three times.
        auto counted = add_section_note_counts(total, 0, present, 0);
        if (!counted)
            return std::unexpected(counted.error());
        total = counted->first;
    }

    std::vector<OccurrenceNote> out;
    out.reserve(static_cast<std::size_t>(total));
    for (const auto& section : sections) {
        const SourceBass& source = sources.at(section.section_id);
        const std::string label = label_by_source
                                      ? section.section_id
                                      : performance_section_id(section.step_id, section.occurrence);
        for (std::size_t i = 0; i < source.realized.size(); ++i) {
            if (!source.realized[i])
                continue;
            // A copy is edited, since the same source note is used again at every other occurrence
            // of its section.
            BassNote note = *source.realized[i];
            // Source ticks are relative to the section: a note at tick 240 in a section that
            // starts at 1920 lands on 2160.
            const auto tick = base::checked_add(section.performance_start, note.tick);
            if (!tick)
                return std::unexpected(section_arrangement_error("source bass mapping overflows"));
            note.tick = *tick;
            note.section_id = label;
            if (!label_by_source)
                note.chord_id = performed_chord_id(section, note.chord_id);
            // The stored index i counts empty slots too, so it stays valid for both source.notes
            // and source.realized after notes have been omitted.
            out.push_back({section.section_id, i, std::move(note)});
        }
    }
    // Positions in the sorted list are the occurrence indices used by run members, fingering
    // positions and traces. A stable sort keeps notes on the same tick in section order, so
    // mapping the same input again gives the same indices.
    std::ranges::stable_sort(out, {}, [](const OccurrenceNote& n) { return n.note.tick; });
    return out;
}

// Chooses the articulation under which a note is tested. The pick family forces Pick on
// everything; in the other families a preserved note is tested as Finger, and an editable one
// keeps its own articulation except that Pick becomes Finger on an acoustic bass. The change is
// made on the returned copy, not on the occurrence.
BassNote oracle_bass_note(const OccurrenceNote& note, const SourceBass& source,
                          BassInstrumentFamily family) {
    BassNote out = note.note;
    if (family == BassInstrumentFamily::Pick)
        out.articulation = BassArticulation::Pick;
    else if (!source.editable)
        out.articulation = BassArticulation::Finger;
    else if (family == BassInstrumentFamily::Acoustic && out.articulation == BassArticulation::Pick)
        out.articulation = BassArticulation::Finger;
    return out;
}

// Runs one admission attempt. The notes come by value and go back beside the result, so the caller
// can read pitches in step with the placements. Octave substitution is set for both hands, which
// makes the flag hold whichever family is tested.
GroupAdmission admit_group_notes(const sequencer::Song& song, float tempo,
                                 BassInstrumentFamily family, std::vector<BassNote> notes,
                                 bool octave_substitution) {
    BassHandSettings policy = section_bass_hand_settings();
    policy.electric_hand.octave_substitution = octave_substitution;
    policy.acoustic_hand.octave_substitution = octave_substitution;
    // Taken before the call so that the reference is a separate copy of the input, whatever
    // happens to notes.
    const std::vector<BassNote> reference = notes;
    auto result =
        admit_catalog_bass_reachability(song, tempo, family, notes, reference, tempo, policy);
    return {std::move(notes), std::move(result)};
}

// Tries up to four admissions. The strict one settles the matter if it succeeds. Otherwise the
// realization is taken from the first that works of: strict with octave substitution, relaxed
// without it, relaxed with substitution allowed at the maximum clock. Reported failures are
// indices into notes, not into the run.
std::expected<GroupVerdict, AccompanimentError>
check_note_group(const sequencer::Song& song, float tempo, const TechniqueGroup& run,
                 const std::vector<OccurrenceNote>& notes, const SourceBassMap& sources,
                 const std::set<NoteKey>& metrical, bool maximum_clock) {
    const BassInstrumentFamily family = run.technique;
    const std::string_view family_name = debug_name(family);
    std::vector<Member> members;
    std::vector<BassNote> base;
    for (const std::uint64_t index : run.members) {
        auto member = lookup(notes, sources, index);
        if (!member)
            return std::unexpected(member.error());
        members.push_back(*member);
        base.push_back(oracle_bass_note(*member->note, *member->source, family));
    }

    std::vector<BassNote> strict = base;
    // An accent marks a note as required, so the strict attempt may not drop any member to make
    // the rest playable.
    for (BassNote& note : strict)
        note.accent = true;
    GroupAdmission r1 = admit_group_notes(song, tempo, family, strict, false);
    GroupVerdict verdict;
    if (r1.result) {
        // Admission can succeed without producing a fingering; the run is then admitted and the
        // realization stays unset.
        if (*r1.result)
            verdict.realization = realization_of(std::move(r1));
        verdict.admitted = true;
        return verdict;
    }
    std::string message;
    {
        auto k = failed_member(run, r1.result.error());
        if (!k)
            return std::unexpected(k.error());
        verdict.first_failure = *k;
        const OccurrenceNote& failed = notes[*k];
        message = fmt::format("{} source {} note {} at tick {} pitch {}: {}", family_name,
                              failed.source_key, failed.source_index, failed.note.tick,
                              pitch_text(failed.note.pitch), r1.result.error().message());
    }

    // Preserved notes stay required; editable ones may be dropped where they are weak and
    // re-gated within half their length and the 32 ms slack.
    const std::uint64_t slack = gate_slack_ticks(song, tempo);
    std::vector<BassNote> relaxed = base;
    for (std::size_t i = 0; i < relaxed.size() && i < members.size(); ++i) {
        const Member& member = members[i];
        if (!member.source->editable) {
            relaxed[i].accent = true;
            continue;
        }
        // Away from the maximum clock every editable note is made required as well. At the maximum
        // clock only metrical notes are, and the others keep the accent they came with, so just
        // the unaccented, non-metrical ones may go.
        if (!maximum_clock ||
            metrical.contains({member.note->source_key, member.note->source_index}))
            relaxed[i].accent = true;
        // The shortest allowed gate is measured from the written length, not from the occurrence's
        // current one. With a slack of 30 ticks a note of 480 may shrink to 450, while one of 40
        // stops at 20, its half, because 40 - 30 would be less. Odd lengths round the half up: 41
        // gives 21.
        const base::Tick written = member.written->duration;
        relaxed[i].duration =
            std::max(written / 2 + written % 2, base::saturating_sub(written, slack));
    }

    std::optional<GroupAdmission> r2;
    if (maximum_clock) {
        GroupAdmission candidate = admit_group_notes(song, tempo, family, strict, true);
        if (candidate.result && *candidate.result) {
            // Substitution works on single occurrences, so it could move one copy of a source note
            // and leave another. Such a result is passed over and the relaxed attempts decide.
            auto common = keeps_common_pitches(run, candidate, notes, sources);
            if (!common)
                return std::unexpected(common.error());
            if (*common)
                r2 = std::move(candidate);
        }
    }

    // Runs even when r2 already holds a realization, because its failure fills relaxed_failure and
    // replaces the message with one that carries a trace.
    GroupAdmission r3 = admit_group_notes(song, tempo, family, relaxed, false);
    if (!r3.result) {
        auto k = failed_member(run, r3.result.error());
        if (!k)
            return std::unexpected(k.error());
        verdict.relaxed_failure = *k;
        auto trace = group_trace(notes, sources, *k);
        if (!trace)
            return std::unexpected(trace.error());
        message = r3.result.error().message() + "; " + *trace;
    }

    // The strict notes with octaves moved are preferred to the relaxed ones: they keep every note
    // and their lengths, where the relaxed set may lose both.
    if (r2) {
        verdict.realization = realization_of(std::move(*r2));
    } else if (r3.result) {
        if (*r3.result)
            verdict.realization = realization_of(std::move(r3));
    } else {
        GroupAdmission r4 = admit_group_notes(song, tempo, family, relaxed, maximum_clock);
        if (r4.result) {
            if (*r4.result)
                verdict.realization = realization_of(std::move(r4));
        } else {
            auto k = failed_member(run, r4.result.error());
            if (!k)
                return std::unexpected(k.error());
            auto trace = group_trace(notes, sources, *k);
            if (!trace)
                return std::unexpected(trace.error());
            message = fmt::format("{} at mapped note {}: {}; {}", family_name, *k,
                                  r4.result.error().message(), *trace);
        }
    }
    if (!message.empty())
        verdict.message = std::move(message);
    // Stays false even if a realization was found. The flag says whether the strict notes passed,
    // and project_group takes such a flag to choose how gates are computed.
    verdict.admitted = false;
    return verdict;
}

// Translates a fingering into results per source note. Dropped events become omissions if editable
// and preserved changes if not; each placement yields a position and a projection. Two occurrences
// of one source note give two projections, each with its own occurrence index o.
std::expected<GroupProjection, AccompanimentError>
project_group(const sequencer::Song& song, float tempo, const TechniqueGroup& run,
              const GroupRealization& realization, const std::vector<OccurrenceNote>& notes,
              const SourceBassMap& sources, bool admitted) {
    GroupProjection out;
    const auto member_at = [&](std::uint64_t e) -> std::expected<Member, AccompanimentError> {
        if (e >= run.members.size())
            return std::unexpected(internal("fingered event outside the run"));
        auto member = lookup(notes, sources, run.members[e]);
        if (!member)
            return std::unexpected(member.error());
        return *member;
    };
    // Dropped events are handled apart because they have no placement, so the loop below would not
    // meet them.
    for (const std::uint64_t e : realization.fingering.dropped_events) {
        auto member = member_at(e);
        if (!member)
            return std::unexpected(member.error());
        if (member->source->editable)
            out.omitted.emplace_back(member->note->source_key, member->note->source_index);
        else
            out.preserved_changes.push_back(member->note->source_key);
    }

    const double shift_ms =
        run.technique == BassInstrumentFamily::Acoustic ? acoustic_shift_ms : electric_shift_ms;
    const auto& placements = realization.fingering.placements;
    const std::size_t count = std::min(placements.size(), realization.notes.size());
    for (std::size_t j = 0; j < count; ++j) {
        const std::uint64_t e = placements[j].event_index;
        auto member = member_at(e);
        if (!member)
            return std::unexpected(member.error());
        // Indexing run.members directly is allowed here since member_at has just checked e against
        // its size.
        const std::uint64_t o = run.members[e];
        const FretCandidate& candidate = placements[j].candidate;
        out.positions.emplace_back(o, candidate);

        // An admitted run keeps the occurrence's current length. Otherwise the gate starts from
        // the written length and is shortened only where the hand has to move in time.
        base::Tick gate = member->written->duration;
        if (admitted) {
            gate = member->note->note.duration;
        } else if (j + 1 < placements.size() && candidate.fret != 0) {
            // A fretted note holds the hand until it is released; the shift to the next hand
            // position must fit between the release and the next attack.
            const auto& next = placements[j + 1];
            const int positions =
                std::abs(int{candidate.hand_position} - int{next.candidate.hand_position});
            const base::Tick shift = ms_to_ticks(positions * shift_ms, song, tempo);
            const base::Tick released = base::saturating_add(member->note->note.tick, gate);
            // Take a note at tick 0 with gate 480, the next attack at 500 and a shift of 70 ticks.
            // The free time is 20, so 50 ticks are missing and the gate becomes 430. With 70 or
            // more free ticks nothing is cut.
            const base::Tick free = base::saturating_sub(next.tick, released);
            gate = base::saturating_sub(gate, base::saturating_sub(shift, free));
        }
        const auto& pitch = realization.notes[j].pitch;
        if (!pitch)
            return std::unexpected(internal("fingered note without a pitch"));
        out.projections.push_back(
            {member->note->source_key, member->note->source_index, {o, gate, *pitch}});
        // A preserved note must come out with the pitch and length it went in with. Any difference
        // records its source key, and a key is recorded again for each note that changed.
        const BassNote& occurrence = member->note->note;
        if (!member->source->editable &&
            (!occurrence.pitch || *occurrence.pitch != *pitch || occurrence.duration != gate))
            out.preserved_changes.push_back(member->note->source_key);
    }
    return out;
}

// Describes the notes around focus for an error message. Focus 12 shows indices 7 to 17; focus 3
// starts at 0 and shows up to index 10. A lookup error replaces the whole trace.
std::expected<std::string, AccompanimentError> group_trace(const std::vector<OccurrenceNote>& notes,
                                                           const SourceBassMap& sources,
                                                           std::uint64_t focus) {
    constexpr std::uint64_t before = 5;
    constexpr std::uint64_t shown = 11;
    const std::uint64_t first = focus >= before ? focus - before : 0;
    std::string out;
    for (std::uint64_t i = first; i < notes.size() && i - first < shown; ++i) {
        auto member = lookup(notes, sources, i);
        if (!member)
            return std::unexpected(member.error());
        const OccurrenceNote& note = notes[i];
        const BassNote& written = *member->written;
        if (!out.empty())
            out += "; ";
        // An entry begins like "*verse:4@1920 Some(40)->Some(28)/gate240(480)": the star marks the
        // focus, the arrow goes from written to current pitch, and the written gate stands in
        // brackets after the current one. Step kind and accent are those of the written note.
        out +=
            fmt::format("{}{}:{}@{} {}->{}/gate{}({})/{}/accent{}", i == focus ? "*" : "",
                        note.source_key, note.source_index, note.note.tick,
                        pitch_text(written.pitch), pitch_text(note.note.pitch), note.note.duration,
                        written.duration, debug_name(written.step_kind), written.accent ? 1 : 0);
    }
    return out;
}

std::vector<std::string> format_prefixed_lines(const std::vector<std::string>& items,
                                               std::string_view prefix) {
    std::vector<std::string> lines;
    lines.reserve(items.size());
    for (const auto& item : items)
        lines.push_back(fmt::format("{}: {}", prefix, item));
    return lines;
}

} // namespace arranger
