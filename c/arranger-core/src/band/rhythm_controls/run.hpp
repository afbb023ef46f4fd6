#pragma once
// One run of the controls over a captured source, for the two callers that start from one: the
// replay of a capture, and the preparation of a plan's controls, which keeps a capture only
// when the song had a bass or drum instruction.

#include <expected>

#include "arranger/band/rhythm_controls/types.hpp"

namespace arranger {

/// The controls performed on the source and admitted; `had_instructions` tells whether the
/// song's bass or drum lane held an instruction.
[[nodiscard]] std::expected<RhythmControls, RhythmControlError>
run_controls(const CapturedSource& source, const ControlAdmission& admission,
             bool& had_instructions);

} // namespace arranger
