#pragma once
// Controlled gestures: the notes and gestures of a guitar part whose spans were cut along a
// resolved control timeline. Every gesture placed is a captured one (one the source played
// inside the span, the span's captured entry gesture moved to an instruction strike, or a
// control entry's strike); the roles that cannot keep the instruction boundaries, the pick's
// recovery, the loop, the minimum gates or the left hand's preparation are dropped with a
// recorded reason, and a span whose entry cannot be kept refuses the part.

#include <vector>

#include "arranger/guitar/compose/controls/entries.hpp"

namespace arranger {

/// Fills `performance`'s notes, gestures and witness omissions. `origins[j]` is the assembled
/// span that controlled span j was cut from.
[[nodiscard]] GuitarResult<void> compose_controlled_gestures(
    const GuitarPerformance& assembled, const std::vector<std::uint64_t>& origins,
    GuitarPerformance& performance, ControlEntryContext& context, bool relaxed_templates);

/// The strike gate of an instruction, in percent of a quarter note, by pattern family.
[[nodiscard]] std::uint32_t strike_gate_percent(std::uint8_t pattern_family) noexcept;

} // namespace arranger
