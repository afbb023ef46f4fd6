#include "player_shell/appearance.hpp"

#include "rudez/fonts.hpp"
#include "rudez/language.hpp"

namespace player_shell {

namespace {

constexpr rudez::Color32 rgb(std::uint32_t hex) noexcept {
    return rudez::Color32{static_cast<std::uint8_t>(hex >> 16), static_cast<std::uint8_t>(hex >> 8),
                          static_cast<std::uint8_t>(hex), 255};
}

/// The panel fonts come with the player's panels; until then there are none to install.
void install_panel_fonts(rudez::Context&) {}

} // namespace

rudez::Theme app_theme(bool dark) noexcept {
    if (dark)
        return rudez::Theme{rgb(0x0E0F14), rgb(0x15171E), rgb(0x1D202A), rgb(0xF4F5FA),
                            rgb(0x9CA2B2), rgb(0x2D313F), rgb(0x4F5DF0), rgb(0x94A3FF),
                            rgb(0xFFFFFF), rgb(0x1D213B), rgb(0x262A36), rgb(0xFA786C),
                            rgb(0x34D399), rgb(0xFBBF24), false,         true,
                            true};
    return rudez::Theme{rgb(0xF8F9FC), rgb(0xF0F2F7), rgb(0xFFFFFF), rgb(0x17191F), rgb(0x5C616E),
                        rgb(0xDFE3EC), rgb(0x4353FF), rgb(0x3442D4), rgb(0xFFFFFF), rgb(0xE2E5F8),
                        rgb(0xE8EBF3), rgb(0xB91C1C), rgb(0x0A7248), rgb(0xA44800), false,
                        false,         true};
}

void install_app_appearance(rudez::Context& ctx) {
    rudez::init_language(ctx);
    rudez::install_fonts(ctx);
    install_panel_fonts(ctx);
    rudez::install_theme(app_theme(true), ctx, true);
}

void apply_appearance(rudez::Context& ctx, bool dark) {
    rudez::install_theme(app_theme(dark), ctx, true);
}

} // namespace player_shell
