/*
 * Sets up how the player looks: language, fonts, preloaded glyphs and the dark or light theme. The
 * full setup is done once for a context and starts dark; a later switch of appearance installs
 * only the other theme, so fonts and glyphs stay as they are.
 */
#include "player_shell/appearance.hpp"

#include "player_kit/surface/hosted.hpp"
#include "player_kit/texts.hpp"
#include "player_shell/menus.hpp"
#include "rudez/fonts.hpp"
#include "rudez/language.hpp"
#include "rudez/text_preload.hpp"
#include "rudez/ui/glyph_preload.hpp"
#include "rudez_studio/components/instrument/label_fonts.hpp"

namespace player_shell {

namespace {

// Takes the colour as 0xRRGGBB, each cast keeping the lowest eight bits: 0x4F5DF0 gives 79, 93 and
// 240. The result is opaque.
constexpr rudez::Color32 rgb(std::uint32_t hex) noexcept {
    return rudez::Color32{static_cast<std::uint8_t>(hex >> 16), static_cast<std::uint8_t>(hex >> 8),
                          static_cast<std::uint8_t>(hex), 255};
}

/// Every text of the player known in advance, in every language: its glyphs are in the atlases
/// before the first frame, so no frame draws it with replacement glyphs and switching the
/// language makes no atlas again.
void preload_player_texts(rudez::Context& ctx) {
    rudez::preload_catalogue(ctx, player_kit::app_catalogue(rudez::LanguageCode::En));
    // The names are preloaded separately, since the language menu shows each of them whatever
    // language is in use.
    for (const char* name : language_names)
        rudez::preload_glyphs(ctx, name);
    // Relies on the language codes running from 0 without gaps up to the count; a code outside
    // that range would keep its placeholder texts out of the preload.
    for (int code = 0; code < rudez::language_count; ++code)
        for (std::string_view text :
             player_kit::placeholder_texts(static_cast<rudez::LanguageCode>(code)))
            rudez::preload_glyphs(ctx, text);
}

} // namespace

// The values are matched to the theme's members by position alone, so both lists must change
// together whenever a member is added or moved.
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

// The fonts must be installed before the texts are preloaded, because the glyphs are drawn from
// them.
void install_app_appearance(rudez::Context& ctx) {
    rudez::init_language(ctx);
    rudez::install_fonts(ctx);
    rudez_studio::install_panel_fonts(ctx);
    preload_player_texts(ctx);
    rudez::install_theme(app_theme(true), ctx, true);
}

// Can be called on each change of appearance, as it repeats none of the font or language work.
void apply_appearance(rudez::Context& ctx, bool dark) {
    rudez::install_theme(app_theme(dark), ctx, true);
}

} // namespace player_shell
