#pragma once
// The catalogue bass of a built-in style: positions from the recipe's bass slots, the phrase's
// pickups and (for most styles) the chord changes; a chord tone per position by the recipe's
// tone mode; for walking recipes, approach notes into chord changes and a planned smooth line;
// gates from the recipe and the player's intensity.

#include <cstdint>
#include <expected>
#include <map>
#include <vector>

#include "arranger/generate/catalog_composition/clock.hpp"
#include "arranger/generate/catalog_recipe.hpp"
#include "arranger/generate/options.hpp"
#include "arranger/records/errors.hpp"
#include "arranger/records/notes.hpp"
#include "arranger/style/manifest.hpp"
#include "sequencer/model/song.hpp"

namespace arranger {

/// Most bass positions (and notes) one composition may hold.
inline constexpr std::size_t max_catalog_bass_positions = 65536;

/// Bass positions by tick; true marks a pickup.
using BassPositions = std::map<base::Tick, bool>;

[[nodiscard]] std::expected<BassPositions, AccompanimentError>
place_catalog_bass_positions(const sequencer::Song& song, const StyleEngine& engine,
                             const GenerationOptions& options, const CatalogGrid& grid);

/// The pitch of the class in 28..=55 nearest to the reference, the lower on a tie;
/// InvalidOptions "two octaves contain every class" for a class above 11.
[[nodiscard]] std::expected<std::uint8_t, AccompanimentError>
nearest_bass_pitch_of_class(int reference, std::uint8_t pitch_class);

struct CatalogDepths {
    float release = 0.14f;
    float accent = 0.18f;
};
/// Release and accent depth of a bass pattern byte.
[[nodiscard]] CatalogDepths catalog_bass_depths(std::uint8_t bass_pattern);

/// The bass notes, sorted by tick with distinct ticks, every one pitched in 28..=55.
[[nodiscard]] std::expected<std::vector<BassNote>, AccompanimentError>
compose_catalog_bass(const sequencer::Song& song, const StyleEngine& engine,
                     const GenerationOptions& options, const CatalogGrid& grid);

/// Sorts by tick, keeps the first note of each tick and sets every gate.
void finish_catalog_bass_notes(const sequencer::Song& song, const CatalogRecipe& recipe,
                               float release_depth, const GenerationOptions& options,
                               std::vector<BassNote>& notes);

} // namespace arranger
