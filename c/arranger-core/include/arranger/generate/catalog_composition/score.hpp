#pragma once
// The catalogue drum score of a built-in style: per grid bar the recipe's kick, snare and
// cymbal lanes and extra hits, ghost snares for the light touch and the phrase's pickups, then
// rendered into hits with lengths and velocities and normalised.

#include <cstdint>
#include <expected>
#include <map>
#include <utility>
#include <vector>

#include "arranger/generate/catalog_composition/clock.hpp"
#include "arranger/generate/catalog_recipe.hpp"
#include "arranger/generate/options.hpp"
#include "arranger/records/errors.hpp"
#include "arranger/records/notes.hpp"
#include "arranger/style/manifest.hpp"
#include "sequencer/model/song.hpp"

namespace arranger {

/// Most hits one catalogue drum score may collect.
inline constexpr std::size_t max_catalog_drum_hits = 262144;

/// Collected hits by (tick, kit piece code); the value packs the piece (bits 24..31), the
/// variant (16..23), the soft flag (bit 8) and the accent (bit 0).
using DrumHitMap = std::map<std::pair<base::Tick, std::uint8_t>, std::uint32_t>;

[[nodiscard]] std::uint32_t pack_drum_value(KitPiece piece, std::uint8_t variant, bool soft,
                                            bool accent);

[[nodiscard]] std::expected<std::vector<DrumHit>, AccompanimentError>
build_catalog_drum_score(const sequencer::Song& song, const StyleEngine& engine,
                         const GenerationOptions& options, const CatalogGrid& grid);

void place_catalog_drum_bar(DrumHitMap& hits, const CatalogRecipe& recipe, std::uint8_t kind,
                            const CatalogBar& bar, const sequencer::Song& song,
                            const GenerationOptions& options);

/// The two drum pickup slots of a bar; the same draws as the bass pickups of the bar.
[[nodiscard]] std::pair<std::uint64_t, std::uint64_t>
catalog_drum_pickup_slots(std::uint64_t seed, std::uint64_t phrase, std::uint64_t half);

[[nodiscard]] std::vector<DrumHit>
render_catalog_drum_hits(const sequencer::Song& song, const StyleEngine& engine,
                         const CatalogGrid& grid, std::uint8_t kind, const CatalogRecipe& recipe,
                         const GenerationOptions& options, const DrumHitMap& hits);

/// Whether two neighbouring cymbal slots lie at most a sixteenth apart.
[[nodiscard]] bool has_dense_cymbals(const CatalogRecipe& recipe);

} // namespace arranger
