/*
 * Draws the texts of the app catalogue in a real window on a private X server, then decodes each
 * one and checks that the font has a glyph for every character. Drawing comes first because glyphs
 * arrive over several frames, and the lookup is meaningful only once they have settled.
 */
#include "player_kit/texts.hpp"
#include "rudez/fonts.hpp"
#include "rudez/sdl/window.hpp"
#include "test_support/xvfb.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <gtest/gtest.h>

// Mesa and SDL keep allocations until exit that LeakSanitizer would report.
extern "C" const char* __lsan_default_options() {
    return "detect_leaks=0";
}

namespace player_kit {
namespace {

TEST(AppCatalogueOnScreen, EveryTextOfEveryLanguageHasItsGlyphs) {
    auto server = test_support::XvfbServer::start();
    // scripts/install-deps installs Xvfb; without it this test cannot run at all.
    if (!server)
        GTEST_SKIP() << "no X server for window tests: " << server.error();
    rudez::sdl::WindowOptions options;
    options.min_width = 1;
    options.min_height = 1;
    auto window = rudez::sdl::SdlWindow::open(options);
    ASSERT_TRUE(window) << window.error();
    rudez::Context& ctx = (*window)->context();
    rudez::install_fonts(ctx);
    const rudez::Catalogue app = app_catalogue(rudez::LanguageCode::En);
    const std::vector<std::string_view> texts = rudez::every_text(app);
    rudez::RawInput raw;
    rudez::FrameOutput out;
    // Allows at most four frames; a positive repaint_after means no immediate repaint is wanted,
    // so the loop ends early.
    for (int i = 0; i < 4; ++i) {
        out = (*window)->frame_with(raw, [&](rudez::Ui& ui) {
            for (std::string_view text : texts)
                ui.label(text);
        });
        if (out.repaint_after > 0.0)
            break;
    }
    EXPECT_GT(out.repaint_after, 0.0) << "glyphs still arriving";
    int missing = 0;
    for (std::string_view text : texts) {
        const char* p = text.data();
        while (p < text.data() + text.size()) {
            unsigned int c = 0;
            p += ImTextCharFromUtf8(&c, p, text.data() + text.size());
            // The increment runs only for an absent glyph, so missing counts every occurrence,
            // repeats included, while just the first nine are printed.
            if (!ctx.has_glyph(rudez::FontId{"proportional", 14.0f}, c) && ++missing < 10)
                ADD_FAILURE() << "no glyph for U+" << std::hex << c << " in " << text;
        }
    }
    EXPECT_EQ(missing, 0);
    // Destroys the window while the X server it is connected to is still running.
    window->reset();
}

} // namespace
} // namespace player_kit
