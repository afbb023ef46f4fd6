#pragma once
// Small helpers the playing-style and sound panels (and the stage hardware) share: rectangle
// arithmetic, fitted labels in the proportional family, counted arrow-key presses and accessibility
// records.

#include <rudez/menu/containers.hpp>
#include <rudez/ui/context.hpp>
#include <rudez/ui/ui.hpp>
#include <rudez_studio/components/instrument/label_fonts.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace player_kit::panel_detail {

constexpr rudez::Rect grown(rudez::Rect r, float by) noexcept {
    return {{r.min.x - by, r.min.y - by}, {r.max.x + by, r.max.y + by}};
}
constexpr rudez::Rect moved(rudez::Rect r, float dx, float dy) noexcept {
    return {{r.min.x + dx, r.min.y + dy}, {r.max.x + dx, r.max.y + dy}};
}
constexpr rudez::Rect rect(float x0, float y0, float x1, float y1) noexcept {
    return {{x0, y0}, {x1, y1}};
}

/// A label fitted into `r` in the proportional family.
inline void plain_label(rudez::Ui& ui, const rudez::Painter& p, rudez::Rect r,
                        std::string_view text, float size, rudez::Color32 colour) {
    rudez_studio::paint_fitted_label(ui.ctx(), p, r, text, rudez::FontId{"proportional", size},
                                     colour);
}

/// Removes this frame's presses of `key` made with exactly `mods` and returns how many.
inline int take_presses(rudez::Context& ctx, rudez::Key key, rudez::Modifiers mods) {
    int n = 0;
    std::erase_if(ctx.input().mutable_events(), [&](const rudez::Event& event) {
        const auto* k = std::get_if<rudez::KeyEvent>(&event);
        if (k == nullptr || !k->pressed || k->key != key || !(k->modifiers == mods))
            return false;
        ++n;
        return true;
    });
    return n;
}

/// The arrow-key nudge of a focused 0..=1 control: 0.05 per press, 0.01 with Shift; the
/// presses are consumed. Returns the value after all presses, clamped.
float nudge(rudez::Context& ctx, float value, rudez::Key down, rudez::Key up);

/// The popup a panel control opens and closes like a menu row, closed by a click. The opening
/// click's release never counts as a click in the popup or its submenus, even where a popup
/// moved up to fit the window covers its own control: the menus ignore it.
rudez::MenuPopup control_popup(rudez::Ui& ui, const rudez::Response& control, rudez::Id popup);

/// Whether the pointer's primary button went down and is held on the widget this frame.
inline bool held_down(const rudez::Response& r) noexcept {
    return r.pressed;
}

} // namespace player_kit::panel_detail
