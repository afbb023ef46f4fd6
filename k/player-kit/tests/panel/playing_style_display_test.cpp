// The playing-style panels drawn alone in a real window under Xvfb and read back: chosen pixels
// of their controls, at places computed from the same rules the panels follow.

#include "panel/panel_fixture.hpp"

#include "player_kit/panel/technique.hpp"

#include <rudez/fonts.hpp>
#include <rudez/sdl/window.hpp>
#include <rudez_studio/components/instrument/label_fonts.hpp>
#include <rudez_testing/window_fixture.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace player_kit {
namespace {

using namespace player_kit::testing;
using rudez::Color32;
using rudez::Rect;

class PlayingStyleDisplay : public rudez_testing::WindowTest {
protected:
    using Panel = std::function<void(rudez::Ui&, Rect, const PlayerView&, EditState&, UiAction&)>;

    void open(int w, int h) {
        width_ = w;
        height_ = h;
        window_ = open_window(w, h, false);
        ASSERT_TRUE(window_);
        rudez::install_fonts(window_->context());
        rudez_studio::install_panel_fonts(window_->context());
        edit.settings = player::new_settings(view.defaults);
    }
    void TearDown() override { window_.reset(); }

    // Draws the panel over the whole window until the glyphs have arrived, then reads back.
    void draw(const Panel& panel) {
        rudez::RawInput raw;
        raw.screen_size = {static_cast<float>(width_), static_cast<float>(height_)};
        for (int i = 0; i < 6; ++i) {
            raw.time = time_ += 0.5;
            const rudez::FrameOutput out = window_->frame_with(raw, [&](rudez::Ui& ui) {
                UiAction action;
                panel(ui, Rect{{0, 0}, {float(width_), float(height_)}}, view, edit, action);
            });
            if (out.repaint_after > 0.0)
                break;
        }
        pixels_ = window_->read_back();
    }
    Color32 at(int x, int y) const { return pixel(pixels_, width_, x, y); }

    PlayerView view = english_view();
    EditState edit;

private:
    std::unique_ptr<rudez::sdl::SdlWindow> window_;
    std::vector<std::uint8_t> pixels_;
    int width_ = 0;
    int height_ = 0;
    double time_ = 0.0;
};

// The lever's body is a vertical metal gradient 17 points tall across the chosen row: dark at
// its top edge, a bright highlight at 15 %, dark again from 61 % with a second highlight at
// 92 %.
struct LeverStop {
    float at;
    std::uint32_t rgb;
};
constexpr LeverStop lever_body[] = {{0.0f, 0x342F2C},  {0.15f, 0xF4E6C7}, {0.36f, 0xB6AE9C},
                                    {0.61f, 0x45474A}, {0.92f, 0xB8B6A7}, {1.0f, 0x4D5051}};

/// The body's colour at `t` (0: its top edge, 1: its bottom), each channel unrounded.
std::array<double, 3> lever_body_at(double t) {
    std::size_t i = 1;
    while (i + 1 < std::size(lever_body) && t > lever_body[i].at)
        ++i;
    const LeverStop a = lever_body[i - 1], b = lever_body[i];
    const double f = (t - a.at) / (b.at - a.at);
    std::array<double, 3> out{};
    for (int c = 0; c < 3; ++c) {
        const int shift = 16 - 8 * c;
        const double from = (a.rgb >> shift) & 0xFF, to = (b.rgb >> shift) & 0xFF;
        out[static_cast<std::size_t>(c)] = from + f * (to - from);
    }
    return out;
}

TEST_F(PlayingStyleDisplay, TechniqueLeverBodyIsShadedMetalAcrossTheChosenRow) {
    // A panel 200 × 203: content from 38 to 196, rows of 39.5. The chosen first row centres the
    // body at 57.75, so that its top edge (49.25) lies a quarter pixel above the centre of
    // pixel row 49.
    open(200, 203);
    edit.settings.hand = player::HandPosition::Natural;
    draw([](rudez::Ui& ui, Rect r, const PlayerView& v, EditState& e, UiAction& a) {
        show_technique_panel(ui, r, v, e, a);
    });
    const float W = 200.0f - 22.0f;
    const float tx = 11.0f + W * 0.162f + 3.5f;
    const float top = 57.75f - 8.5f;
    const int x = static_cast<int>(tx);
    struct Row {
        int y;
        int tolerance;
    };
    // The top row lies within a quarter pixel of the edge and each of its channels well away
    // from a rounding boundary: it is exact. Inside, a pixel may round either way.
    for (const Row row : {Row{49, 0}, Row{51, 1}, Row{53, 1}, Row{60, 1}, Row{63, 1}, Row{65, 1}}) {
        const auto want = lever_body_at((static_cast<double>(row.y) + 0.5 - top) / 17.0);
        const Color32 got = at(x, row.y);
        for (int c = 0; c < 3; ++c) {
            const int channel = c == 0 ? got.r : c == 1 ? got.g : got.b;
            EXPECT_LE(std::abs(channel - std::lround(want[static_cast<std::size_t>(c)])),
                      row.tolerance)
                << "row " << row.y << " channel " << c << " got " << channel << " want "
                << want[static_cast<std::size_t>(c)];
        }
    }
    // A row that is not chosen shows no body: row 2 (content 117 to 156.5) keeps its label only.
    const Color32 unchosen = at(x, static_cast<int>(38.0f + 2.5f * 39.5f) - 6);
    EXPECT_LT(unchosen.r + unchosen.g + unchosen.b, 3 * 60);
}

} // namespace
} // namespace player_kit
