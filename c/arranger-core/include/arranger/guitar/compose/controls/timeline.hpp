#pragma once
// The comping lane's instructions resolved against an assembled guitar part: a complete,
// non-overlapping control timeline (a Hold carried across a silence no longer strikes, a Shot
// past its start suppresses attacks), and the assembled harmonic spans cut and re-joined along
// it, with the rests that silences, disabled sources and N.C. leave.

#include <vector>

#include "arranger/guitar/compose/controls/entries.hpp"
#include "sequencer/model/song.hpp"

namespace arranger {

inline constexpr std::size_t max_resolved_controls = 65536;

[[nodiscard]] GuitarResult<std::vector<GuitarInstruction>>
resolve_guitar_control_timeline(const sequencer::Song& song, const GuitarPerformance& assembled);

[[nodiscard]] GuitarResult<ControlledSpans>
build_controlled_spans(const GuitarPerformance& assembled,
                       const std::vector<GuitarInstruction>& controls);

/// Sorted by start and merged where they overlap or touch.
[[nodiscard]] std::vector<GuitarRest> merged_intervals(std::vector<GuitarRest> intervals);

/// The control that contains the tick (start <= tick < end), by bisection on the sorted starts.
[[nodiscard]] const GuitarInstruction*
control_containing(const std::vector<GuitarInstruction>& controls, GuitarTick tick);

} // namespace arranger
