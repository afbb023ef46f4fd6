#pragma once
// Source reachability: one realisation of every source section's bass that stays playable in
// every occurrence of the performance, from the tempo ceiling down to the tempo it is composed
// at. Octave moves and omissions are chosen at the ceiling, where the hand is fastest, and then
// proven at the composition tempo; the result is written back into the section plans.

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "arranger/band/plan.hpp"
#include "arranger/band/section_arrangement/repair_search.hpp"

namespace arranger {

/// Section plans by source section id.
using PlannedSections = std::map<std::string, AccompanimentPlan>;
/// The longest hand shift a note's occurrences need before the next note of its source.
using HandShiftMap = std::map<NoteKey, base::Tick>;

struct SourceReachability {
    /// One note per occurrence note, in performed order.
    std::vector<BassNote> bass;
    std::vector<std::string> report;

    friend bool operator==(const SourceReachability&, const SourceReachability&) = default;
};

/// Proves the performed bass at `tempo_ceiling` and at `tempo`, and replaces each plan's bass
/// part with its source's realisation. `ceiling_bass` holds each source's bass composed at the
/// tempo ceiling. On an error no plan
/// is changed.
[[nodiscard]] std::expected<SourceReachability, AccompanimentError>
check_source_reachability(const sequencer::Song& song, float tempo,
                          const std::vector<sequencer::PerformedPart>& sections,
                          bool identity_performance, PlannedSections& planned, float tempo_ceiling,
                          const std::map<std::string, std::vector<BassNote>>& ceiling_bass);

/// The ticks the fretting hand needs to move from the earlier note's hand position to the
/// later one's at `tempo`; none after an open string.
[[nodiscard]] base::Tick hand_shift_ticks(const sequencer::Song& song, float tempo,
                                          std::uint16_t ms_per_step, const FretCandidate& earlier,
                                          const FretCandidate& later);

/// Shapes the realisations of every section whose plan has its bass unlocked and a touch.
[[nodiscard]] std::expected<void, AccompanimentError> apply_source_bass_touch(
    const sequencer::Song& song, float tempo, const std::vector<sequencer::PerformedPart>& sections,
    const PlannedSections& planned, SourceBassMap& sources, const HandShiftMap& shifts);

/// The report line of a source that lost weak ornaments (listing at most the first 16 indices),
/// or none when nothing was omitted.
[[nodiscard]] std::optional<std::string>
omitted_ornaments_line(const std::string& key, const std::vector<std::uint64_t>& omitted);

/// The source record a plan's bass gives: editable when the bass is unlocked and the plan
/// captured a built-in catalogue style of recipe revision 4.
[[nodiscard]] SourceBass source_bass_of_plan(const AccompanimentPlan& plan,
                                             std::vector<BassNote> notes);

} // namespace arranger
