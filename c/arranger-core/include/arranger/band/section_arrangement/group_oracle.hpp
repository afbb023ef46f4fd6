#pragma once
// The physical judge of the common bass witness search: places the current realisation of
// every source on the performed timeline, decides whether one run of notes played with one
// technique can be fingered at the song's tempo (and where it breaks when not), and turns an
// accepted fingering into a pitch and a gate per performed note.

#include <cstdint>
#include <expected>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "arranger/band/section_arrangement/register_graph.hpp"
#include "arranger/generate/catalog_reachability/admission.hpp"
#include "sequencer/model/sequence.hpp"
#include "sequencer/model/song.hpp"

namespace arranger {

/// One successful admission of a run.
struct GroupRealization {
    /// One per fingered run member, as the admission returned them (pitches may be moved by
    /// octaves, lengths shortened).
    std::vector<BassNote> notes;
    /// Event indices count run members.
    BassFingering fingering;

    friend bool operator==(const GroupRealization&, const GroupRealization&) = default;
};

struct GroupVerdict {
    /// Occurrence-note index where the strict pass failed.
    std::optional<std::uint64_t> first_failure;
    /// Occurrence-note index where the relaxed pass failed.
    std::optional<std::uint64_t> relaxed_failure;
    /// What the search should project; none when no pass produced one.
    std::optional<GroupRealization> realization;
    /// Never empty when present.
    std::optional<std::string> message;
    /// The strict pass held.
    bool admitted = false;

    friend bool operator==(const GroupVerdict&, const GroupVerdict&) = default;
};

/// A projected occurrence of one source note.
struct NoteProjection {
    std::string source_key;
    std::uint64_t source_index = 0;
    OccurrenceProjection projection;

    friend bool operator==(const NoteProjection&, const NoteProjection&) = default;
};

struct GroupProjection {
    std::vector<NoteProjection> projections;
    /// Editable notes the fingering dropped.
    std::vector<NoteKey> omitted;
    /// Sources of preserved notes the fingering dropped or changed (a key may repeat).
    std::vector<std::string> preserved_changes;
    /// Occurrence-note index and the fretboard place chosen for it.
    std::vector<std::pair<std::uint64_t, FretCandidate>> positions;

    friend bool operator==(const GroupProjection&, const GroupProjection&) = default;
};

/// What one admission pass answered, with the notes it left.
struct GroupAdmission {
    std::vector<BassNote> notes;
    std::expected<std::optional<BassReachabilityWitness>, BassAdmissionError> result;
};

/// The realised notes of every performed section on the performed timeline, ordered by
/// performed tick (equal ticks keep section order). Sections are labelled by their source id
/// when `label_by_source` (an identity performance), else by their performance section id, and
/// then also carry performed chord ids.
[[nodiscard]] std::expected<std::vector<OccurrenceNote>, AccompanimentError>
map_occurrence_notes(const SourceBassMap& sources,
                     const std::vector<sequencer::PerformedPart>& sections, bool label_by_source);

/// The note handed to the admission: its articulation follows the run's technique (preserved
/// sources play plain finger attacks; an acoustic run has no pick).
[[nodiscard]] BassNote oracle_bass_note(const OccurrenceNote& note, const SourceBass& source,
                                        BassInstrumentFamily family);

/// Admits the notes at `tempo` under the fixed base hand policy.
[[nodiscard]] GroupAdmission admit_group_notes(const sequencer::Song& song, float tempo,
                                               BassInstrumentFamily family,
                                               std::vector<BassNote> notes,
                                               bool octave_substitution);

/// Judges one run: a strict pass where every note is required, then the relaxed and
/// octave-substituting passes that locate a repair. Problems of the run are reported inside
/// the verdict; only broken preconditions of the caller are errors.
[[nodiscard]] std::expected<GroupVerdict, AccompanimentError>
check_note_group(const sequencer::Song& song, float tempo, const TechniqueGroup& run,
                 const std::vector<OccurrenceNote>& notes, const SourceBassMap& sources,
                 const std::set<NoteKey>& metrical, bool maximum_clock);

/// Pitches, gates and fretboard places per performed note of an accepted fingering.
[[nodiscard]] std::expected<GroupProjection, AccompanimentError>
project_group(const sequencer::Song& song, float tempo, const TechniqueGroup& run,
              const GroupRealization& realization, const std::vector<OccurrenceNote>& notes,
              const SourceBassMap& sources, bool admitted);

/// Up to 11 notes from five before the focus, one line each, joined by "; ".
[[nodiscard]] std::expected<std::string, AccompanimentError>
group_trace(const std::vector<OccurrenceNote>& notes, const SourceBassMap& sources,
            std::uint64_t focus);

/// "{prefix}: {item}" per item, in order.
[[nodiscard]] std::vector<std::string> format_prefixed_lines(const std::vector<std::string>& items,
                                                             std::string_view prefix);

} // namespace arranger
