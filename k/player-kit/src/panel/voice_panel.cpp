#include "player_kit/panel/voice_panel.hpp"

#include <memory>

namespace player_kit {

namespace {

// Every context draws one window, so the window's id is one fixed root.
const rudez::Id window_id = rudez::Id::make("root-viewport");

} // namespace

std::string_view role_tag(player::PartRole role) noexcept {
    switch (role) {
    case player::PartRole::Bass:
        return "OL–01"; // U+2013: seven bytes
    default:
        break;
    }
    return "";
}

rudez::Id voice_panel_id(const rudez::Context&, player::PartRole role) noexcept {
    return window_id.with("voice-panel").with(role_tag(role));
}

bool load_panel_flag(const rudez::Context& ctx, rudez::Id id) noexcept {
    const bool* flag = const_cast<rudez::Context&>(ctx).data().get_temp<bool>(id);
    return flag != nullptr && *flag;
}

void toggle_voice_panel_section(rudez::Context& ctx, player::PartRole role, bool open) {
    const rudez::Id id = voice_panel_id(ctx, role);
    ctx.data().insert_temp(id, open);
    if (!open) {
        // The cached list's type is the sound panel's; every type stored under the key goes.
        ctx.data().remove_temp_all(id.with("presets"));
    }
    ctx.request_repaint();
}

} // namespace player_kit
