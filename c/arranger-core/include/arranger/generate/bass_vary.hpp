#pragma once
// The variation pass of the policy bass part: a variation seed one or two above the default
// rewrites (or adds) one off-beat note per bar as a chord tone, so that re-rolling the seed
// gives an audibly different line while the default seed leaves the part alone.

#include <vector>

#include "arranger/generate/options.hpp"
#include "arranger/records/notes.hpp"
#include "arranger/style/manifest.hpp"
#include "sequencer/model/song.hpp"

namespace arranger {

/// Rewrites the part in place (sorted with the bass sort key on return). Nothing changes when
/// the seed's variation number is 0 or the bass density is 0.
void vary_bass(const sequencer::Song& song, const StyleEngine& engine,
               const GenerationOptions& options, std::vector<BassNote>& notes);

} // namespace arranger
