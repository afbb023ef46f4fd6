#pragma once
// The default picture of the visible window of a take: a paper sheet with the chords along
// the top, beat ticks, the beat selection and the playhead, and below them the bass part as a
// tablature lane when there is room for it, else as compact rhythm notation.

#include "player_kit/panel/view.hpp"

#include <rudez/ui/ui.hpp>

#include <optional>

namespace player_kit {

struct WindowRecord {
    const player::PreparedScore* score = nullptr;
    rudez::Rect rect;
    player::Tick window_start = 0; // ws
    player::Tick window_end = 0;   // we, above ws
    player::Tick playhead = 0;     // wrapped
    std::optional<player::Beats> selection;
};

/// The x of a tick in a window drawn over [x0, x1].
float window_x(player::Tick t, player::Tick ws, player::Tick we, float x0, float x1) noexcept;

/// The chord strip's bottom and label size for a sheet of height h.
float chord_strip_bottom(float y0, float h) noexcept;
float chord_label_size(float h) noexcept;

/// Whether the lane of a sheet is tall enough for the tablature.
inline constexpr float tablature_min_lane = 31.0f;

/// How the view drew the bass part.
enum class LaneDrawing : std::uint8_t { None, Tablature, Rhythm };

LaneDrawing show_chords_rhythm_view(rudez::Ui& ui, const WindowRecord& record,
                                    const rudez::Painter& painter, const PlayerView& view);

/// The notes of the window: those whose start lies in [ws, we).
std::span<const player::ScoreNote> window_notes(const player::PreparedScore& score, player::Tick ws,
                                                player::Tick we) noexcept;

/// One glyph of the rhythm notation: notes closer than the cluster threshold share it.
struct RhythmCluster {
    std::size_t first = 0; // into the window's notes
    std::size_t count = 0;
    std::size_t loudest = 0; // the representative (the later one on equal velocities)
};
std::vector<RhythmCluster> rhythm_clusters(std::span<const player::ScoreNote> notes,
                                           player::Tick we,
                                           const std::function<float(player::Tick)>& x_of,
                                           float threshold);

} // namespace player_kit
