#pragma once
// Finishing steps every drum road shares: the catalogue fill sound of a built-in style, and the
// normalisation that removes closed hats an open hat covers and keeps a playable set of hits
// per tick (one hit per piece, at most two hands).

#include <cstddef>
#include <cstdint>
#include <vector>

#include "arranger/records/notes.hpp"

namespace arranger {

/// The score key: tick; then weak strokes (fills, and unaccented hats and rides that are not
/// strong) after strong ones; fills before the rest; ghosts last; then kit piece. Stable.
void sort_drum_score(std::vector<DrumHit>& hits);

/// Whether the open hat covers the closed one at the same tick: same variant, at least as
/// long and as loud, and accented.
[[nodiscard]] bool closed_hat_covered_by(const DrumHit& closed_hat, const DrumHit& open_hat);

/// Removes covered closed hats, sorts with the score key and keeps, per tick, the first hit of
/// each piece and at most two hand hits (feet are not counted).
void normalize_drum_score(std::vector<DrumHit>& hits);

/// The fill hits of a built-in style take the recipe's fill sound (toms, or the pedal hat for
/// bluegrass, softened; the recipe's snare stroke otherwise); then the score is normalised.
void adapt_catalog_fills(std::uint8_t catalog_kind, std::vector<DrumHit>& hits);

/// Index of the first hit whose tick is not below the tick (hits sorted by tick); the size
/// when there is none.
[[nodiscard]] std::size_t first_hit_at_or_after(const std::vector<DrumHit>& hits, base::Tick tick);

} // namespace arranger
