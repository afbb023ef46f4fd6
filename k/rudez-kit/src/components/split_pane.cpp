/*
 * Divides the available space into a primary pane, a draggable divider and a secondary pane, and
 * runs a callback in each pane. The one number that matters is the primary pane's extent along the
 * split axis, kept in the context's temporary data when `remember` is set. Each frame
 * `show_split_pane` reads it, clamps it to `split_bounds`, lets `split_divider_drag` change it,
 * and only then lays out the panes, so they follow the pointer in the same frame. A drag in
 * progress is stored under the divider's id between frames.
 */
#include "rudez/components/split_pane.hpp"

#include "rudez/ui/context.hpp"
#include "rudez/ui/painter.hpp"

#include <algorithm>
#include <cmath>
#include <tuple>

namespace rudez {
namespace {

bool horizontal(SplitSide side) noexcept {
    return side == SplitSide::Left || side == SplitSide::Right;
}

float along(SplitSide side, Vec2 p) noexcept {
    return horizontal(side) ? p.x : p.y;
}

// A NaN `v` comes out as `lo`, because the comparison inside `std::max` fails and keeps its first
// argument.
float clamp_to(float v, float lo, float hi) noexcept {
    return std::min(hi, std::max(lo, v));
}

// The primary pane, the divider and the secondary pane of `r` for a primary extent `value`.
struct SplitRects {
    Rect primary;
    Rect divider;
    Rect secondary;
};

// `value` is measured from the side the primary pane sits on and `t` is the divider's thickness.
// For x from 0 to 400, value 120 and t 6, Left gives primary 0 to 120, divider 120 to 126 and
// secondary 126 to 400; Right gives primary 280 to 400, divider 274 to 280 and secondary 0 to 274.
SplitRects split_rects(SplitSide side, Rect r, float value, float t) noexcept {
    switch (side) {
    case SplitSide::Left:
        return {{r.min, {r.min.x + value, r.max.y}},
                {{r.min.x + value, r.min.y}, {r.min.x + value + t, r.max.y}},
                {{r.min.x + value + t, r.min.y}, r.max}};
    case SplitSide::Right:
        return {{{r.max.x - value, r.min.y}, r.max},
                {{r.max.x - value - t, r.min.y}, {r.max.x - value, r.max.y}},
                {r.min, {r.max.x - value - t, r.max.y}}};
    case SplitSide::Top:
        return {{r.min, {r.max.x, r.min.y + value}},
                {{r.min.x, r.min.y + value}, {r.max.x, r.min.y + value + t}},
                {{r.min.x, r.min.y + value + t}, r.max}};
    case SplitSide::Bottom:
        break;
    }
    return {{{r.min.x, r.max.y - value}, r.max},
            {{r.min.x, r.max.y - value - t}, {r.max.x, r.max.y - value}},
            {r.min, {r.max.x, r.max.y - value - t}}};
}

} // namespace

SplitBounds split_bounds(const SplitPane& config, float available) noexcept {
    const double a = available;
    const double min_p = config.min_primary, min_s = config.min_secondary;
    // Too little room for both minimums: they shrink in proportion and the divider is pinned.
    // Minimums of 150 and 250 in 200 give 150 * 200 / 400 = 75 for both bounds.
    if (a < min_p + min_s) {
        const auto shared = static_cast<float>(min_p * a / (min_p + min_s));
        return {shared, shared};
    }
    // With the same minimums in 600, the range is 150 to 350. The `max` keeps the upper bound from
    // falling below the lower one.
    double hi = std::max(min_p, a - min_s);
    // Infinity minus infinity is NaN; the range then collapses to the primary minimum.
    if (std::isnan(a - min_s))
        hi = min_p;
    return {config.min_primary, static_cast<float>(hi)};
}

std::optional<SplitDrag> read_split_drag(Context& ctx, Id handle) {
    const SplitDrag* drag = ctx.data().get_temp<SplitDrag>(handle.with("resize"));
    return drag ? std::optional<SplitDrag>(*drag) : std::nullopt;
}

void store_split_drag(Context& ctx, Id handle, SplitDrag drag) {
    ctx.data().insert_temp(handle.with("resize"), drag);
}

void remove_split_drag(Context& ctx, Id handle) {
    ctx.data().remove_temp<SplitDrag>(handle.with("resize"));
}

// Returns the extent to use this frame and writes `extent` only when it changes. Movement is
// measured from the press and not summed per frame, so a pointer that overshoots a bound has to
// come back to the divider before it moves again.
float split_divider_drag(const SplitPane& config, Ui& ui, const Response& handle, float& extent,
                         float lo, float hi) {
    Context& ctx = ui.ctx();
    float value = extent;
    // Forgetting the drag here stops an old press origin from moving the divider once focus or the
    // enabled state returns.
    if (!ctx.window_focused() || !handle.enabled) {
        remove_split_drag(ctx, handle.id);
        return value;
    }
    if (handle.pressed && ctx.primary_pressed())
        store_split_drag(ctx, handle.id, {along(config.side, ctx.press_origin()), value});
    // Read as a copy before the removal below, so the last movement can still be applied.
    const std::optional<SplitDrag> drag = read_split_drag(ctx, handle.id);
    const bool down = ctx.button_down(PointerButton::Primary);
    if (!down)
        remove_split_drag(ctx, handle.id); // the release frame still moves the divider
    // Handled before the drag, so the reset isn't overwritten by the movement of the same press.
    if (handle.double_clicked) {
        value = clamp_to(config.default_extent, lo, hi);
        extent = value;
        return value;
    }
    if (!drag)
        return value;
    const std::optional<Vec2> pos =
        handle.dragged && down ? ctx.pointer_pos() : ctx.primary_release_pos();
    if (!pos || handle.clicked)
        return value;
    float delta = along(config.side, *pos) - drag->origin;
    // For these sides the primary pane grows as the coordinate falls: dragging a Right divider
    // from 280 to 260 turns -20 into +20, and an extent of 120 becomes 140.
    if (config.side == SplitSide::Right || config.side == SplitSide::Bottom)
        delta = -delta;
    const float next = clamp_to(drag->start_extent + delta, lo, hi);
    if (next == value)
        return value;
    extent = next;
    ctx.request_repaint();
    return next;
}

void split_pane_divider(const SplitPane& config, Ui& ui, const Response& handle, Rect divider,
                        const Theme& theme) {
    const bool active = handle.dragged;
    const bool lit = handle.hovered || active;
    if (lit)
        ui.ctx().set_cursor(horizontal(config.side) ? CursorIcon::ResizeHorizontal
                                                    : CursorIcon::ResizeVertical);
    // The cursor is set above, before this test, so only the painting depends on visibility.
    const Rect clip = divider.intersect(ui.clip_rect());
    if (!ui.is_visible() || !clip.is_positive())
        return;
    const Painter painter = ui.painter().with_clip(clip);
    const Color32 line = active ? theme.accent
                         : lit  ? mix_colours(theme.border, theme.accent, 0.55f)
                                : theme.border;
    const Vec2 c = divider.center();
    if (horizontal(config.side))
        painter.line({c.x, divider.min.y}, {c.x, divider.max.y}, lit ? 1.5f : 1.0f, line);
    else
        painter.line({divider.min.x, c.y}, {divider.max.x, c.y}, lit ? 1.5f : 1.0f, line);
    const float across = lit ? 3.0f : 2.0f;
    const float length = lit ? 26.0f : 14.0f;
    const Vec2 half = horizontal(config.side) ? Vec2{across / 2.0f, length / 2.0f}
                                              : Vec2{length / 2.0f, across / 2.0f};
    painter.rect_filled({c - half, c + half}, 2.0f,
                        lit ? theme.accent : mix_colours(theme.border, theme.muted, 0.35f));
}

void show_split_pane(Ui& ui, const SplitPane& config, const std::function<void(Ui&)>& primary,
                     const std::function<void(Ui&)>& secondary) {
    Context& ctx = ui.ctx();
    const Id pane = ui.id().with(config.id.value);
    const Id size_id = pane.with("size");
    const float* remembered = ctx.data().get_temp<float>(size_id);
    const float read = remembered ? *remembered : config.default_extent;

    const Theme theme = theme_for_ui(ui);
    const Rect avail = ui.available_rect();
    const Rect r =
        ui.allocate_space({std::max(avail.width(), 0.0f), std::max(avail.height(), 0.0f)});
    const float total = horizontal(config.side) ? r.width() : r.height();
    // Capped so that the space left for the panes never goes negative when the area is thinner
    // than the divider.
    const float t = std::min(total, split_divider_thickness);
    const SplitBounds bounds = split_bounds(config, total - t);

    float value = std::isfinite(read) ? read : config.default_extent;
    value = clamp_to(value, bounds.lo, bounds.hi);
    const Id handle_id = pane.with("handle");
    // Hit testing uses the extent from before this frame's drag, which is where the divider was
    // last drawn unless the bounds or the area changed.
    const Rect divider = split_rects(config.side, r, value, t).divider;
    const Response handle = ui.interact(divider, handle_id, Sense::click_and_drag());
    float extent = value;
    value = split_divider_drag(config, ui, handle, extent, bounds.lo, bounds.hi);

    const SplitRects rects = split_rects(config.side, r, value, t);
    // The panes take their rectangles whole: the space was allocated above.
    for (const auto& [pane_rect, salt, content] :
         {std::tuple{rects.primary, "primary", &primary},
          std::tuple{rects.secondary, "secondary", &secondary}}) {
        UiOptions options;
        options.id = pane.with(salt);
        options.max_rect = pane_rect;
        Ui inner = ui.child(options);
        // Clipping to the pane keeps wide content from painting over the divider or its neighbour.
        inner.set_clip_rect(pane_rect.intersect(ui.clip_rect()));
        (*content)(inner);
    }

    split_pane_divider(config, ui, handle, rects.divider, theme);
    // Clamping counts as a change too: a remembered 300 in a window that now allows 200 is stored
    // as 200 and stays there when the window grows. An untouched default that fits is not stored.
    if (config.remember && value != read)
        ctx.data().insert_temp(size_id, value);
}

} // namespace rudez
