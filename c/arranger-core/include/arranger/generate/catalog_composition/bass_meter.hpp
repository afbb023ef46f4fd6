#pragma once
// The catalogue bar grid as the catalogue bass walks it: beats of at least a quarter note, and
// in meters whose bar is shorter than a quarter note (1/8, 1/16 ...) a cell of whole beats
// and whole bars in place of the bar, so that the bass slots still land on the song's bars.

#include <expected>

#include "arranger/generate/catalog_composition/clock.hpp"
#include "arranger/records/errors.hpp"
#include "sequencer/model/song.hpp"

namespace arranger {

/// The song's catalogue bar grid with the beat doubled up to a quarter note and, for a bar
/// shorter than a quarter, the cell lcm(4 beats, bar) as its bar. A cell past 64 bits is
/// InvalidSong "small-meter bass cell exceeds the supported clock"; grid errors come back
/// unchanged.
[[nodiscard]] std::expected<CatalogGrid, AccompanimentError>
catalog_bass_grid(const sequencer::Song& song);

} // namespace arranger
