// Every glyph the window body prints leaves ink, in every language, on both faces of the
// instrument area and in the window's smallest size, where the most labels are shrunk to fit:
// each glyph quad of the frame's lists and of its pictures is rasterised alone from its atlas
// the way the renderer does (pixel centres, bilinear samples), so a letter that covers no pixel
// centre or samples only the faint edge of its glyph is found, whatever is drawn around it.

#include "panel/panel_fixture.hpp"

#include "player_kit/panel/instrument.hpp"
#include "player_kit/panel/layout.hpp"
#include "player_kit/status_line.hpp"
#include "rudez_testing/glyph_ink.hpp"

#include <rudez/fonts.hpp>
#include <rudez/theme.hpp>
#include <rudez/ui/context.hpp>
#include <rudez_studio/components/instrument/label_fonts.hpp>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace player_kit {
namespace {

using namespace player_kit::testing;
using rudez::Vec2;
using rudez_testing::GlyphInk;
using rudez_testing::InkStore;

// A glyph shows when some pixel it draws gets at least a quarter of full coverage.
constexpr float visible_ink = 0.25f;

struct Screen {
    const char* name;
    Vec2 size;
    float pixels_per_point = 1.0f;
    bool sound_face = false;
    bool rhythm = false;  // the other view of the performance display
    bool playing = false; // the Stop caption, the playing status
    bool host = false;    // the session strip and the host caption
    bool dirty = false;   // an edited chart: the chord hint
};
const Screen screens[] = {
    {"playing style", {1080, 694}},
    {"smallest, playing, edited chart", {745, 509}, 1.0f, false, false, true, false, true},
    {"sound face", {1080, 694}, 1.0f, true},
    {"sound face, smallest", {745, 509}, 1.0f, true},
    {"the display's other view", {1080, 694}, 1.0f, false, true},
    {"in a host", {1080, 694}, 1.0f, false, false, false, true},
    {"denser pixels", {1080, 694}, 1.5f},
};

struct Body {
    std::shared_ptr<InkStore> store = std::make_shared<InkStore>();
    rudez::Context ctx{store};
    PlayerView view = english_view();
    EditState edit;
    UiAction slot;
    rudez::RawInput raw;
    rudez::FrameOutput last;

    explicit Body(rudez::LanguageCode language) {
        rudez::install_fonts(ctx);
        rudez_studio::install_panel_fonts(ctx);
        rudez::install_theme(rudez::builtin_dark_theme(), ctx, false);
        ctx.set_dark_mode(true);
        view.catalogue = app_catalogue(language);
        view.score = score_of(6);
        edit.settings = player::new_settings(view.defaults);
        edit.settings.chart = "C | Am7 | F | G7";
        edit.chart_text = edit.settings.chart;
    }
    void frame(std::vector<rudez::Event> events = {}) {
        raw.time += 0.5;
        raw.events = std::move(events);
        last = ctx.run(raw, [&](rudez::Ui& ui) {
            show_status_and_body(slot, ui, view, edit,
                                 [](rudez::Ui& body, const PlayerView& v, EditState& e) {
                                     return show_player_view(body, body.max_rect(), v, e);
                                 });
        });
    }
    /// Frames until nothing more is asked for (glyphs, atlases and pictures have arrived).
    void settle() {
        for (int i = 0; i < 8; ++i) {
            frame();
            if (last.repaint_after > 0.0 && i > 0)
                break;
        }
    }
    void click(std::string_view label) {
        for (const rudez::WidgetRecord& w : last.widgets)
            if (w.label == label) {
                const Vec2 at = w.rect.center();
                frame({rudez::PointerMoved{at},
                       rudez::PointerButtonEvent{at, rudez::PointerButton::Primary, true, {}}});
                frame({rudez::PointerButtonEvent{at, rudez::PointerButton::Primary, false, {}},
                       rudez::PointerGone{}});
                return;
            }
        ADD_FAILURE() << "no widget " << label;
    }
};

TEST(LabelInk, EveryGlyphOfEveryPanelInEveryLanguageLeavesInk) {
    for (int code = 0; code < rudez::language_count; ++code) {
        const auto language = static_cast<rudez::LanguageCode>(code);
        Body b(language);
        for (const Screen& s : screens) {
            b.raw.screen_size = s.size;
            b.raw.pixels_per_point = s.pixels_per_point;
            b.view.playing = s.playing;
            b.view.status_key = s.playing ? "live" : "idle";
            b.view.position = s.playing ? 5.5 : 0.0;
            b.view.host_mode = s.host;
            b.edit.chart_text = b.edit.settings.chart + (s.dirty ? " | Dm" : "");
            toggle_voice_panel_section(b.ctx, 1, s.sound_face);
            b.store->pictures.clear();
            b.settle();
            if (s.rhythm) {
                b.click(translate(b.view, "showNotes"));
                b.settle();
            }
            std::vector<GlyphInk> glyphs;
            const auto add = [&](const rudez::DrawList& list, float ppp) {
                for (GlyphInk& g : rudez_testing::glyph_inks(list, *b.store, ppp))
                    glyphs.push_back(std::move(g));
            };
            for (const rudez::DrawList& list : b.last.lists)
                add(list, s.pixels_per_point);
            for (const InkStore::Picture& p : b.store->pictures)
                add(p.list, p.pixels_per_point);
            EXPECT_GT(glyphs.size(), 100u) << code << " " << s.name;
            int faint = 0;
            for (const GlyphInk& g : glyphs) {
                // A cell without coverage (a space drawn by a face that has a glyph for it)
                // has nothing to show.
                if (g.in_atlas < visible_ink || g.ink >= visible_ink)
                    continue;
                if (++faint <= 8)
                    ADD_FAILURE() << "language " << code << ", " << s.name << ": a glyph at ("
                                  << g.quad.min.x << ", " << g.quad.min.y << "), " << g.quad.width()
                                  << " × " << g.quad.height() << " points from " << g.atlas
                                  << ", leaves ink " << g.ink;
            }
            EXPECT_EQ(faint, 0) << "language " << code << ", " << s.name;
            if (s.rhythm)
                b.click(translate(b.view, "showRhythm"));
        }
    }
}

} // namespace
} // namespace player_kit
