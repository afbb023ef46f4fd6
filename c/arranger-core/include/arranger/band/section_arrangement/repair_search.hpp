#pragma once
// The common bass witness: one realisation of every repeated source section that a player can
// play wherever the performance sounds it. When the present realisation fails, a bounded
// best-first search tries octave moves and omissions of weak ornaments.

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "arranger/band/section_arrangement/group_oracle.hpp"
#include "arranger/band/section_arrangement/repair_states.hpp"

namespace arranger {

/// Most states one search examines (repeats included) and most states left waiting after an
/// expansion.
inline constexpr std::uint64_t witness_state_limit = 128;
inline constexpr std::size_t witness_frontier_limit = 32;

struct BassWitness {
    /// One line per preserved source, then one per technique change.
    std::vector<std::string> report;
    /// The fretboard place of every fingered occurrence note.
    std::map<std::size_t, FretCandidate> positions;

    friend bool operator==(const BassWitness&, const BassWitness&) = default;
};

/// The runs the oracle judges: new notes with the fixed notes that touch them.
struct WitnessRuns {
    std::vector<TechniqueGroup> runs;
    /// Sources of stretches of fixed notes left out of the proof but for their seams.
    std::set<std::string> preserved;
};

/// What the oracle's verdicts on the runs of one state leave for its repairs.
struct StateFindings {
    /// The smallest strict and relaxed failure over the runs.
    std::optional<std::uint64_t> strict_failure;
    std::optional<std::uint64_t> relaxed_failure;
    OccurrenceProjections projections;
    /// Editable notes a fingering dropped.
    std::set<NoteKey> omitted;
    /// Preserved sources a fingering dropped or changed.
    std::set<std::string> changed_preserved;
    std::map<std::size_t, FretCandidate> positions;
    bool all_admitted = true;
};

/// Adds one run's verdict: its failures, and the projection of its realisation. At the
/// song's own clock a realisation that drops a note is an error.
[[nodiscard]] std::expected<void, AccompanimentError>
absorb_group_verdict(const sequencer::Song& song, float tempo, const TechniqueGroup& run,
                     const GroupVerdict& verdict, const std::vector<OccurrenceNote>& notes,
                     const SourceBassMap& sources, bool maximum_clock, StateFindings& found);

/// Cuts every technique group that holds a new note into runs: a lone fixed note between two
/// new notes stays inside a run; a longer stretch of fixed notes gives only its first and last
/// notes.
[[nodiscard]] std::expected<WitnessRuns, AccompanimentError>
build_witness_runs(const std::vector<TechniqueGroup>& groups,
                   const std::vector<OccurrenceNote>& notes, const SourceBassMap& sources);

/// Orders the frontier so the entry to take next is last (fewer omissions, then a larger
/// focus, then a smaller cost; the later of equal entries last), then keeps the last 32.
void order_repair_frontier(std::vector<RepairState>& frontier);

/// Searches a common realisation. On success `sources` holds it; on an error, whatever
/// realisation was current. At the actual clock (`maximum_clock` false) nothing may be
/// dropped and registers stay where the maximum clock put them.
[[nodiscard]] std::expected<BassWitness, AccompanimentError>
search_common_bass_witness(const sequencer::Song& song, float tempo,
                           const std::vector<sequencer::PerformedPart>& sections,
                           bool identity_performance, SourceBassMap& sources, bool maximum_clock);

} // namespace arranger
