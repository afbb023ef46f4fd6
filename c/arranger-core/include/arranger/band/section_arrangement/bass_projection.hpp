#pragma once
// One repair step of the common bass realisation: drop weak ornaments, move linked written
// notes by whole registers and re-gate them to what every occurrence can keep, then ask whether
// the written contour survives.

#include <cstdint>
#include <expected>
#include <optional>
#include <set>
#include <vector>

#include "arranger/band/section_arrangement/register_graph.hpp"
#include "sequencer/timing/entry/clock.hpp"

namespace arranger {

struct BassProjectionStep {
    const OccurrenceProjections* projections = nullptr;
    std::set<NoteKey> omitted;
    std::uint64_t focus = 0;
    bool allow_register_change = true;
    std::optional<NoteKey> forced_note;
    RegisterShift forced_shift = 0;
};

/// Applies the step to the realisations in `sources`. True when something changed and the
/// contour is admitted; false when there is no witness, no change or a rejected contour.
[[nodiscard]] std::expected<bool, AccompanimentError>
project_source_bass(const sequencer::Song& song, float tempo, SourceBassMap& sources,
                    const std::vector<OccurrenceNote>& notes,
                    const std::vector<TechniqueGroup>& runs, const BassProjectionStep& step);

/// An unaccented passing, approach or ghost note of an editable source that never falls on a
/// beat.
[[nodiscard]] std::expected<bool, AccompanimentError>
is_omittable_ornament(const SourceBassMap& sources, const std::set<NoteKey>& metrical,
                      const NoteKey& key);

/// Keys of the notes with an occurrence on a beat of its bar.
[[nodiscard]] std::expected<std::set<NoteKey>, sequencer::TimingError>
metrical_note_keys(const sequencer::TickClock& clock, const std::vector<OccurrenceNote>& notes);

} // namespace arranger
