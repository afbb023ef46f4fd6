/*
 * Arranges the whole player from top to bottom: transport band, a movable split, and a status
 * strip in host mode. The split shows the chords editor as its primary pane and the instrument
 * area as its secondary one, and its size is kept in the context's data between frames. Edit state
 * and action travel to both panes as pointers in a PaneContext, so all panels write into the one
 * action that is returned. Keyboard handling comes last and can override that action.
 */
#include "player_kit/panel/layout.hpp"

#include "player_kit/panel/chords_editor.hpp"
#include "player_kit/panel/indicators.hpp"
#include "player_kit/panel/instrument.hpp"
#include "player_kit/panel/transport.hpp"

#include <rudez/theme.hpp>
#include <rudez/ui/context.hpp>

#include <imgui.h>

#include <algorithm>
#include <cmath>

namespace player_kit {

using rudez::Rect;
using rudez::SplitSide;

// A body height of 600 gives 93.6; 700 would give 109.2 and is held at 101.
float transport_band_height(float body_height) noexcept {
    return std::clamp(0.156f * body_height, 79.0f, 101.0f);
}

float phrase_pane_default(float area_height) noexcept {
    // Infinity and NaN need a fixed answer, as NaN would come out of the clamp unchanged.
    if (!std::isfinite(area_height))
        return 240.0f;
    return std::clamp(0.258f * area_height, 109.0f, 175.0f);
}

// With the side set to Bottom, the primary pane is the lower one, so the chords editor lies below
// the instrument area.
SplitLayout phrase_split(float area_height) noexcept {
    return {rudez::Id::make("phrase-depth"),
            phrase_pane_default(area_height),
            96.0f,
            287.0f,
            SplitSide::Bottom,
            false};
}

// The available length must already exclude the divider, as in show_layout_split.
rudez::SplitBounds layout_split_range(const SplitLayout& layout, float available) noexcept {
    rudez::SplitPane pane;
    pane.min_primary = layout.min_primary;
    pane.min_secondary = layout.min_secondary;
    return rudez::split_bounds(pane, available);
}

// Removes every matching press, so several in one frame count as one and later readers see none of
// them. Releases, and presses with ctrl or command, stay in the queue; shift or alt does not
// exempt a press.
bool consume_space_key(rudez::Context& ctx) {
    bool found = false;
    std::erase_if(ctx.input().mutable_events(), [&](const rudez::Event& event) {
        const auto* k = std::get_if<rudez::KeyEvent>(&event);
        if (k == nullptr || !k->pressed || k->key != rudez::Key::Space || k->modifiers.ctrl ||
            k->modifiers.command)
            return false;
        found = true;
        return true;
    });
    return found;
}

bool any_widget_focused(rudez::Context& ctx) {
    if (ctx.focused())
        return true;
    // ImGui answers for its current context, so this ui's context is made current for the query
    // and the earlier one is put back afterwards.
    ImGuiContext* previous = ImGui::GetCurrentContext();
    ImGui::SetCurrentContext(ctx.imgui());
    const bool active = ImGui::IsAnyItemActive() || ImGui::GetIO().WantTextInput;
    ImGui::SetCurrentContext(previous);
    return active;
}

UiAction show_player_view(rudez::Ui& ui, Rect rect, const PlayerView& view, EditState& edit) {
    UiAction action = plain_action(UiCode::None);
    const Rect inner = paint_rack_frame(ui, rect, view.dark);
    const float x0 = inner.min.x, y0 = inner.min.y, x1 = inner.max.x, y1 = inner.max.y;
    const float strip = view.host_mode ? session_strip_height : 0.0f;
    const float band = transport_band_height(y1 - y0);
    show_transport_panel(ui, {{x0, y0}, {x1, y0 + band}}, view, edit, action);

    rudez::UiOptions area;
    area.id_salt = "performance";
    area.max_rect = Rect{{x0, y0 + band + 1.0f}, {x1, y1 - strip}};
    // Must match the height of max_rect above. With a body of 700 and no strip, a = 700 - 101 - 1
    // = 598, which makes the default pane about 154.
    const float a = (y1 - strip) - (y0 + band + 1.0f);
    // Points at the caller's edit state and the local action, so it must not be kept beyond this
    // call.
    PaneContext panes{&edit, &action};
    {
        rudez::Ui performance = ui.child(area);
        show_remembered_split(phrase_split(a), performance, panes, view);
        ui.end_child(performance);
    }
    if (view.host_mode)
        show_session_strip(ui, {{x0, y1 - session_strip_height}, {x1, y1}}, view);
    // Space toggles playback whatever a panel chose, unless a widget (such as the chart
    // field) has the keyboard.
    if (!any_widget_focused(ui.ctx()) && consume_space_key(ui.ctx()))
        action = plain_action(UiCode::PlayOrStop);
    return action;
}

// Loads the stored size, runs the split and saves the result. If forget_default is false the size
// is saved on each call, so the default matters only until the first save. If it is true, an
// untouched size is not saved, and returning exactly to the default removes the entry, so the pane
// follows the default again.
void show_remembered_split(const SplitLayout& layout, rudez::Ui& ui, PaneContext& panes,
                           const PlayerView& view) {
    rudez::DataStore& data = ui.ctx().data();
    const rudez::Id key = ui.id().with(layout.id.value);
    const rudez::Id size_id = key.with("size");
    const float* stored = data.get_temp<float>(size_id);
    const float before = stored ? *stored : layout.default_size;
    float v = before;
    show_layout_split(layout, ui, v, panes, view);
    const bool changed = !(v == before);
    if (!layout.forget_default || changed) {
        if (!layout.forget_default || v != layout.default_size)
            data.insert_temp(size_id, v);
        else
            data.remove_temp<float>(size_id);
    }
}

namespace {

struct SplitRects {
    Rect primary, divider, secondary;
};

// n is the primary extent and d the divider thickness; the secondary pane takes the rest. For
// Bottom with y from 0 to 500, n = 150 and d = 8, the primary pane is 350 to 500, the divider 342
// to 350 and the secondary pane 0 to 342.
SplitRects split_rects(SplitSide side, Rect r, float n, float d) noexcept {
    const float x0 = r.min.x, y0 = r.min.y, x1 = r.max.x, y1 = r.max.y;
    switch (side) {
    case SplitSide::Left:
        return {{{x0, y0}, {x0 + n, y1}},
                {{x0 + n, y0}, {x0 + n + d, y1}},
                {{x0 + n + d, y0}, {x1, y1}}};
    case SplitSide::Right:
        return {{{x1 - n, y0}, {x1, y1}},
                {{x1 - n - d, y0}, {x1 - n, y1}},
                {{x0, y0}, {x1 - n - d, y1}}};
    case SplitSide::Top:
        return {{{x0, y0}, {x1, y0 + n}},
                {{x0, y0 + n}, {x1, y0 + n + d}},
                {{x0, y0 + n + d}, {x1, y1}}};
    case SplitSide::Bottom:
        break;
    }
    return {
        {{x0, y1 - n}, {x1, y1}}, {{x0, y1 - n - d}, {x1, y1 - n}}, {{x0, y0}, {x1, y1 - n - d}}};
}

} // namespace

// Uses size as input and output: it arrives as the wanted extent and leaves as the one drawn,
// after limits and dragging.
void show_layout_split(const SplitLayout& layout, rudez::Ui& ui, float& size, PaneContext& panes,
                       const PlayerView& view) {
    const Rect avail = ui.available_rect();
    const Rect r =
        ui.allocate_space({std::max(avail.width(), 0.0f), std::max(avail.height(), 0.0f)});
    const bool across = layout.side == SplitSide::Left || layout.side == SplitSide::Right;
    const float t = across ? r.width() : r.height();
    // In an area thinner than the divider, the divider shrinks so that t - d cannot go negative.
    const float d = std::min(t, rudez::split_divider_thickness);
    const rudez::SplitBounds range = layout_split_range(layout, t - d);
    const float start = std::isfinite(size) ? size : layout.default_size;
    // In a small area the upper limit can fall below the lower one, which std::clamp does not
    // allow. The inner max prevents that and lets the lower limit win.
    const float n = std::clamp(start, range.lo, std::max(range.lo, range.hi));
    const rudez::Id key = ui.id().with(layout.id.value);
    rudez::SplitPane pane;
    pane.id = layout.id;
    pane.default_extent = layout.default_size;
    pane.min_primary = layout.min_primary;
    pane.min_secondary = layout.min_secondary;
    pane.side = layout.side;
    // The handle is hit-tested where the divider stood before this drag step. The rects are then
    // computed again from the dragged size, so panes and divider move within the same frame.
    const rudez::Response handle = ui.interact(split_rects(layout.side, r, n, d).divider,
                                               key.with("handle"), rudez::Sense::click_and_drag());
    float u = n;
    u = rudez::split_divider_drag(pane, ui, handle, u, range.lo, range.hi);
    size = u;
    const SplitRects rects = split_rects(layout.side, r, u, d);
    show_primary_pane(ui, key.with("primary"), rects.primary, panes, view);
    show_secondary_pane(ui, key.with("secondary"), rects.secondary, panes, view);
    // Painted after both panes so that their content cannot cover the divider.
    rudez::split_pane_divider(pane, ui, handle, rects.divider, rudez::theme_for_ui(ui));
}

namespace {

template <class F> void show_pane(rudez::Ui& ui, rudez::Id id, Rect rect, F&& content) {
    rudez::UiOptions options;
    options.id = id;
    options.max_rect = rect;
    rudez::Ui inner = ui.child(options);
    // Intersecting with the parent's clip keeps content inside the pane without letting it show
    // where the parent is already cut off.
    inner.set_clip_rect(ui.clip_rect().intersect(rect));
    content(inner);
}

} // namespace

void show_primary_pane(rudez::Ui& ui, rudez::Id id, Rect rect, PaneContext& panes,
                       const PlayerView& view) {
    show_pane(ui, id, rect, [&](rudez::Ui& inner) {
        // Both pointers are needed; without either one the pane stays empty.
        if (panes.edit != nullptr && panes.action != nullptr)
            show_chords_editor(inner, view, *panes.edit, *panes.action);
    });
}

void show_secondary_pane(rudez::Ui& ui, rudez::Id id, Rect rect, PaneContext& panes,
                         const PlayerView& view) {
    show_pane(ui, id, rect, [&](rudez::Ui& inner) {
        if (panes.edit != nullptr && panes.action != nullptr)
            show_instrument_area(inner, view, *panes.edit, *panes.action);
    });
}

} // namespace player_kit
