#pragma once
// Performance fills: a run of up to four strokes that leads into a phrase boundary or a
// section end, spread evenly over a window before the point, shaped by the player's intensity,
// replacing the time-keeping strokes it covers.

#include <cstdint>
#include <optional>
#include <vector>

#include "arranger/generate/catalog_composition/clock.hpp"
#include "arranger/generate/options.hpp"
#include "arranger/generate/performance/catalog_fills.hpp"
#include "arranger/records/notes.hpp"
#include "arranger/style/manifest.hpp"
#include "sequencer/model/song.hpp"

namespace arranger {

struct FillPoint {
    /// The section the point lies in (its id, start and kind are read).
    sequencer::Section section;
    /// The fill ends here (exclusive).
    base::Tick point = 0;
    /// The longest window: one pulse of the grid bar before the point.
    base::Tick window = 0;
};

/// A catalogue grid to place the strokes on, with the song and engine it belongs to.
struct FillGridPlacement {
    const CatalogGrid* grid = nullptr;
    const sequencer::Song* song = nullptr;
    const StyleEngine* engine = nullptr;
};

/// The four strokes of a fill for the style.
[[nodiscard]] FillSet choose_fill_slots(const StyleEngine& engine, const GenerationOptions& options,
                                        std::uint64_t point);

/// Writes one fill into the score (fill hits appended; the caller sorts). A point at its
/// section's start leaves a zero window and adds nothing.
void plan_performance_fills(const sequencer::Song& song, const StyleEngine& engine,
                            const GenerationOptions& options, std::vector<DrumHit>& score,
                            const FillPoint& point,
                            const std::optional<FillGridPlacement>& grid = std::nullopt);

} // namespace arranger
