/*
 * Gives the panels their colours, style and translated text from a PlayerView, so they share one
 * source for them.
 */
#include "player_kit/panel/view.hpp"

namespace player_kit {

rudez::Color32 accent_of(const PlayerView& view) noexcept {
    return rudez::Color32::opaque(view.app.accent[0], view.app.accent[1], view.app.accent[2]);
}

rudez::Color32 panel_ink(bool dark) noexcept {
    return dark ? colours::cream : rudez::Color32::hex(0xF0F2F7);
}

rudez::Color32 technique_lit(bool dark, rudez::Color32 accent) noexcept {
    return dark ? accent : rudez::Color32::hex(0xF5B07E);
}

PanelStyle panel_style_for_view(const PlayerView& view) {
    // Only the accent comes from the view; every other field keeps the default that PanelStyle
    // gives it.
    PanelStyle style;
    style.accent = accent_of(view);
    return style;
}

std::string_view translate(const PlayerView& view, std::string_view key) noexcept {
    return rudez::translate(view.catalogue, key);
}

} // namespace player_kit
