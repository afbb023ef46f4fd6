#pragma once
// A space split into a primary and a secondary pane with a draggable divider between them.
// Dragging the divider changes the primary pane's extent, a double click restores the default,
// both panes keep their minimum sizes, and a space too small for both shares itself in
// proportion to the minimums. Callers that lay out their own panes use the divider's drag step
// (split_divider_drag) and painting (split_pane_divider) on their own.

#include "rudez/theme.hpp"
#include "rudez/ui/ui.hpp"

#include <cstdint>
#include <functional>
#include <optional>

namespace rudez {

enum class SplitSide : std::uint8_t { Left, Right, Top, Bottom };

struct SplitPane {
    Id id;                       // with the surrounding ui's id, the pane id
    float default_extent = 0.0f; // points; also what a double click restores
    float min_primary = 0.0f;    // points
    float min_secondary = 0.0f;  // points
    SplitSide side = SplitSide::Left;
    bool remember = false; // keep the extent while the program runs
};

inline constexpr float split_divider_thickness = 8.0f;

/// Where the primary extent may go for `available` points beside the divider.
struct SplitBounds {
    float lo = 0.0f;
    float hi = 0.0f;
};
SplitBounds split_bounds(const SplitPane& config, float available) noexcept;

/// The pane in all the space `ui` has left; each content runs once per pass in its pane.
void show_split_pane(Ui& ui, const SplitPane& config, const std::function<void(Ui&)>& primary,
                     const std::function<void(Ui&)>& secondary);

/// The divider's drag step: follows a drag of `handle` along the split axis, restores the
/// default on a double click, and keeps the result in [lo, hi]. A changed value is written to
/// `extent` (and a repaint asked for) and returned.
float split_divider_drag(const SplitPane& config, Ui& ui, const Response& handle, float& extent,
                         float lo, float hi);

/// The cursor over the divider and its line and grip.
void split_pane_divider(const SplitPane& config, Ui& ui, const Response& handle, Rect divider,
                        const Theme& theme);

/// The drag record of a divider, kept under its handle id from the press to the release.
struct SplitDrag {
    float origin = 0.0f;       // pointer coordinate along the axis when the drag began
    float start_extent = 0.0f; // primary extent at that moment
};
std::optional<SplitDrag> read_split_drag(Context& ctx, Id handle);
void store_split_drag(Context& ctx, Id handle, SplitDrag drag);
void remove_split_drag(Context& ctx, Id handle);

} // namespace rudez
