#include "player_kit/panel/view.hpp"

namespace player_kit {

rudez::Color32 accent_of(const PlayerView& view) noexcept {
    return rudez::Color32::opaque(view.app.accent[0], view.app.accent[1], view.app.accent[2]);
}

PanelStyle panel_style_for_view(const PlayerView& view) {
    PanelStyle style;
    style.accent = accent_of(view);
    return style;
}

std::string_view translate(const PlayerView& view, std::string_view key) noexcept {
    return rudez::translate(view.catalogue, key);
}

} // namespace player_kit
