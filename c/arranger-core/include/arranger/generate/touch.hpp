#pragma once
// The drummer's touch: velocity offsets by touch mode and piece, and, for the drum role,
// accents on chord changes that fall inside a bar.

#include <vector>

#include "arranger/generate/options.hpp"
#include "arranger/records/notes.hpp"
#include "sequencer/model/song.hpp"

namespace arranger {

/// Shapes the hits (sorted by tick) in place; a locked drum track is left as it is. A song
/// whose clock cannot be built only loses the chord-change accents.
void apply_drum_touch(const sequencer::Song& song, const GenerationOptions& options,
                      std::vector<DrumHit>& hits);

} // namespace arranger
