#pragma once
// The performance display: the take sixteen beats at a time, paged (following the playhead
// while playing), with beat selection by dragging across the grid, drawn as chords and rhythm
// or, with note detail on, as a piano roll under a chord strip.

#include "player_kit/panel/view.hpp"

#include <rudez/ui/ui.hpp>

#include <optional>

namespace player_kit {

inline constexpr std::uint16_t beats_per_page = 16;

/// ceil(length / ticks per quarter), at most 65535.
std::uint16_t total_beats(const player::PreparedScore& score) noexcept;

/// The beats a drag from `press_x` to `x` covers in a window of `n` beats starting at beat
/// `first` drawn over [x0, x0 + width]; either direction gives the same range.
player::Beats dragged_beats(float press_x, float x, float x0, float width, std::uint16_t first,
                            std::uint16_t n) noexcept;

/// The note-detail flag's id: the region's id with ("note-detail", product name).
rudez::Id note_detail_id(const rudez::Ui& ui, const PlayerView& view);

void show_display_panel(rudez::Ui& ui, rudez::Rect rect, const PlayerView& view,
                        const player::PreparedScore& score,
                        const std::optional<player::Beats>& selection, UiAction& action);

/// The page shown after the paging steps of one frame, before the buttons act.
std::uint16_t display_page(std::optional<std::uint16_t> stored, std::uint16_t n, bool playing,
                           double position, bool pointer_down,
                           const std::optional<player::Beats>& selection,
                           std::optional<std::optional<player::Beats>>& remembered) noexcept;

/// The vertical centre of a piano-roll note and the roll's row height.
struct RollRows {
    std::uint8_t lowest = 0;
    std::uint8_t highest = 127;
    float row = 0.0f;
    float top = 0.0f; // the centre of the highest pitch's row
    float centre(std::uint8_t pitch) const noexcept {
        return top + static_cast<float>(highest - pitch) * row;
    }
};
RollRows roll_rows(const player::PreparedScore& score, float ys, float y1) noexcept;

/// A velocity's weight on a roll note's colour.
float roll_opacity(std::uint8_t velocity) noexcept;

} // namespace player_kit
