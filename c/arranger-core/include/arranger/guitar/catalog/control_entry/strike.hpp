#pragma once
// The physical template of one complete chord-entry strike of a captured span: the span's shape
// struck once, the way its source strikes it, admitted and proven on its own. Instruction
// strikes that find no usable captured entry gesture re-use it.

#include <cstdint>
#include <vector>

#include "arranger/guitar/performance.hpp"

namespace arranger {

/// One gesture of a performance with its notes.
struct ChordEntryTemplate {
    GuitarGesture gesture;
    std::vector<GuitarNote> notes;
    friend bool operator==(const ChordEntryTemplate&, const ChordEntryTemplate&) = default;
};

/// The entry strike of span `span_index` attacked at `tick` (inside the span).
[[nodiscard]] GuitarResult<ChordEntryTemplate>
compose_control_entry_strike(const GuitarPerformance& performance, std::uint64_t span_index,
                             GuitarTick tick);

} // namespace arranger
