#pragma once
// Source boundary admission: each canonical source was proven playable on its own, but the song
// plays its sources one after another. For every source whose segment runs into the next
// segment's first attack, the last chord's fretted notes are released in time for the left hand
// to prepare that attack, or, when the minimum gate or the pick's travel cannot be kept, the
// final gesture is withdrawn (an omitted role) until the source fits. Changed sources are proven
// again. The map changes only when the whole admission succeeds.

#include <cstdint>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "arranger/guitar/sources.hpp"

namespace arranger {

/// One edge of the source boundary graph: a segment that runs to its source's end, and the
/// first attack that follows it.
struct SourceBoundary {
    std::string from_key;
    std::string to_key;
    /// The next first attack's output tick minus this segment's output end.
    GuitarTick distance = 0;
    /// The index of that attack's note in the destination's notes.
    std::uint64_t next_note = 0;
    friend bool operator==(const SourceBoundary&, const SourceBoundary&) = default;
};

/// Admits every outgoing boundary of the unlocked catalog sources; `wrap` makes the last
/// segment lead back to the first, `wrap_distance` later.
[[nodiscard]] GuitarResult<void>
admit_guitar_source_boundaries(CanonicalSourceMap& sources, std::span<const SourceSegment> segments,
                               GuitarTick wrap_distance, bool wrap,
                               const std::set<std::string>& locked);

/// The notes whose id is not among `ids`, in order.
[[nodiscard]] std::vector<GuitarNote> remove_gesture_notes(const std::vector<GuitarNote>& notes,
                                                           const std::vector<std::uint64_t>& ids);

} // namespace arranger
