#pragma once
// Recipe guitar planning: a strummed guitar part for a take that asks for no explicit playing
// mode. The style's genre decides the strum recipe, each harmonic span gets one shared chord
// shape, the strum plan places gestures and per-string notes, and the independent verifier
// proves the result. Every hand timing becomes ticks at the style's maximum tempo.

#include "arranger/guitar/performance.hpp"
#include "arranger/style/manifest.hpp"
#include "sequencer/model/song.hpp"

namespace arranger {

/// The catalog recipe's guitar part of the song planned at `tempo` (BPM), which must lie in the
/// style's range.
[[nodiscard]] GuitarResult<GuitarPerformance> plan_catalog_guitar(const sequencer::Song& song,
                                                                  float tempo,
                                                                  const StyleManifest& style,
                                                                  const GuitarOptions& options);

} // namespace arranger
