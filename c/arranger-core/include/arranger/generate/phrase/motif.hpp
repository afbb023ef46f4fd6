#pragma once
// Phrase recipes of the family and compatibility styles: in four-bar phrases the bass part is
// thinned, re-pitched towards chord tones and given short motif notes, and the drum part is
// thinned, recoloured and given answering strokes. Every choice is a draw keyed by the
// player's seed and the phrase, so a generation with the same seed repeats it.

#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>
#include <vector>

#include "arranger/generate/options.hpp"
#include "arranger/records/errors.hpp"
#include "arranger/records/notes.hpp"
#include "arranger/style/manifest.hpp"
#include "sequencer/model/song.hpp"

namespace arranger {

/// Shapes the bass part in place; nothing without a phrase recipe. Fails only when the walking
/// re-pitch cannot plan the line (the notes are then the caller's to drop).
[[nodiscard]] std::expected<void, AccompanimentError>
compose_bass_motif(const sequencer::Song& song, const StyleEngine& engine,
                   const GenerationOptions& options, std::vector<BassNote>& notes);

/// Shapes the drum part in place and appends the answers; nothing without a phrase recipe.
void compose_phrase_answer(const sequencer::Song& song, const StyleEngine& engine,
                           const GenerationOptions& options, std::vector<DrumHit>& hits);

/// The pitch in low..=high of the chord tone at index (modulo the chord's size) nearest to the
/// reference, the lower on a tie; none when the label does not parse or the range holds none.
[[nodiscard]] std::optional<std::uint8_t>
nearest_chord_tone(std::string_view label, int reference, std::uint64_t index, int low, int high);

/// The tick under the engine's groove feel (the tick itself without one, or when the feel
/// cannot place it).
[[nodiscard]] base::Tick phrase_feel_tick(const sequencer::Song& song, const StyleEngine& engine,
                                          base::Tick tick);

} // namespace arranger
