#pragma once
// Performed guitar controls: a performed song whose comping lane holds Hold, Shot,
// SuppressAttacks or Silence spans becomes a guitar part without re-planning anything. The
// guitar is assembled from its canonical sources as if there were no instructions, the
// instructions are resolved into a control timeline, the spans are cut along it and the
// captured gestures composed against it; the result is proven before it is returned.

#include <span>

#include "arranger/guitar/sources.hpp"
#include "sequencer/model/song.hpp"

namespace arranger {

/// The song's comping controls performed over the sources assembled at `tempo` (BPM).
[[nodiscard]] GuitarResult<GuitarPerformance> compose_performed_guitar_controls(
    const sequencer::Song& song, float tempo, const CanonicalSourceMap& sources,
    std::span<const SourceSegment> segments, bool loops, bool relaxed_templates);

} // namespace arranger
