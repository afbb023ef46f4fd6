#pragma once
// The bass part of the visible window as four strings with fret numbers: one label per note,
// labels on a string never overlapping, each at or just after its note's onset.

#include <player/parts/score.hpp>
#include <rudez/ui/geometry.hpp>

#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace player_kit {

struct TabPlacement {
    float centre = 0.0f; // x of the label's centre
    float width = 0.0f;
    std::uint32_t fret = 0;
};

/// String spacing and label font size of a lane `height` points high.
struct LaneMetrics {
    float spacing = 0.0f;
    float font_size = 0.0f;
};
LaneMetrics tablature_metrics(float lane_height) noexcept;

/// Places the labels of `notes` (in start order) in the lane [x0, x1]; nothing when a note has
/// no fret, a string above 3, or a label does not fit. `map` converts a tick to x and `digit`
/// is the width of "0" in the label font.
std::optional<std::vector<TabPlacement>>
show_tablature(std::span<const player::ScoreNote> notes, float x0, float x1,
               const std::function<float(player::Tick)>& map, float digit);

} // namespace player_kit
