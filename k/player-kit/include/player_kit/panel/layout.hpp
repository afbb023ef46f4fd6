#pragma once
// The player body: the transport band on top, a split area with the chord chart editor below
// and the instrument area above, and, inside a plug-in host, the session strip at the bottom.
// Collects the frame's one action from the panels.

#include "player_kit/panel/view.hpp"

#include <rudez/components/split_pane.hpp>
#include <rudez/ui/ui.hpp>

#include <functional>

namespace player_kit {

/// Parameters of a remembered split.
struct SplitLayout {
    rudez::Id id;
    float default_size = 0.0f;  // of the primary pane, points
    float min_primary = 0.0f;   // points
    float min_secondary = 0.0f; // points
    rudez::SplitSide side = rudez::SplitSide::Bottom;
    bool forget_default = false; // a size equal to the default is removed instead of stored
};

/// What the panes share for one frame: the edit record and the frame's action.
struct PaneContext {
    EditState* edit = nullptr;
    UiAction* action = nullptr;
};

inline constexpr float session_strip_height = 26.0f;

/// The transport band's height for an inner body height.
float transport_band_height(float body_height) noexcept;
/// The default size of the lower pane for a performance area height.
float phrase_pane_default(float area_height) noexcept;
/// The split of the performance area.
SplitLayout phrase_split(float area_height) noexcept;

/// The range [lo, hi] of the primary size for a split with `available` points beside the
/// divider.
rudez::SplitBounds layout_split_range(const SplitLayout& layout, float available) noexcept;

UiAction show_player_view(rudez::Ui& ui, rudez::Rect rect, const PlayerView& view, EditState& edit);

/// Reads the stored size, lays the split out with it and stores the result.
void show_remembered_split(const SplitLayout& layout, rudez::Ui& ui, PaneContext& panes,
                           const PlayerView& view);
/// Lays out the handle and the two panes for `size` (read and written).
void show_layout_split(const SplitLayout& layout, rudez::Ui& ui, float& size, PaneContext& panes,
                       const PlayerView& view);
void show_primary_pane(rudez::Ui& ui, rudez::Id id, rudez::Rect rect, PaneContext& panes,
                       const PlayerView& view);
void show_secondary_pane(rudez::Ui& ui, rudez::Id id, rudez::Rect rect, PaneContext& panes,
                         const PlayerView& view);

/// Removes this frame's Space presses made without Ctrl or the command key; true when any.
bool consume_space_key(rudez::Context& ctx);
/// Whether any widget holds the keyboard focus (the kit's or the toolkit's own).
bool any_widget_focused(rudez::Context& ctx);

} // namespace player_kit
