#pragma once
// The extra drum stroke of the drum pattern road: at most one per bar (two more for the busy
// country train), chosen by the pattern, the drum density and a three-way variation of the
// seed, so that the default seed keeps the plain groove.

#include <vector>

#include "arranger/generate/options.hpp"
#include "arranger/records/notes.hpp"
#include "arranger/style/manifest.hpp"
#include "sequencer/model/song.hpp"

namespace arranger {

/// Appends the embellishment strokes to the hits (unsorted; the caller sorts).
void embellish_drums(const sequencer::Song& song, const StyleEngine& engine,
                     const GenerationOptions& options, std::vector<DrumHit>& hits);

} // namespace arranger
