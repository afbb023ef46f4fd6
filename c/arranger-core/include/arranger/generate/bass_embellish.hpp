#pragma once
// The embellishment pass of the policy bass part: at the densest bass level every bar gets up
// to two short extra notes at places that suit the bass pattern (a pickup into the next beat,
// a fifth under the metal pedal, an approach into the next bar's root). It is keyed by nothing
// but its inputs.

#include <cstdint>
#include <optional>
#include <vector>

#include "arranger/generate/options.hpp"
#include "arranger/records/notes.hpp"
#include "arranger/style/manifest.hpp"
#include "sequencer/model/song.hpp"

namespace arranger {

/// Adds the embellishment notes to the part (sorted with the bass sort key on return). Sources
/// and boundaries come from the part as it was on entry; collisions are tested against the part
/// as it grows.
void embellish_bass(const sequencer::Song& song, const StyleEngine& engine,
                    const GenerationOptions& options, std::vector<BassNote>& notes);

/// Among the pitches max(pitch − 7, 0) ..= min(pitch + 7, 127), the one of the class nearest to
/// pitch, the lower on a tie; nullopt when the window holds none (near the ends of the MIDI
/// range) or the class is above 11.
[[nodiscard]] std::optional<std::uint8_t> nearest_pitch_in_window(std::uint8_t pitch,
                                                                  std::uint8_t pitch_class);

} // namespace arranger
