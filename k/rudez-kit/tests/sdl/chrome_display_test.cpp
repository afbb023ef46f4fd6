/*
 * Draws a set of window chrome widgets into a real 320 by 240 window, reads the pixels back and
 * compares them with expected colours, widths and positions. The fixture's frame helper packs a
 * time and some events into a raw input, runs the shared layout once and returns the RGBA bytes.
 * Frames within a test go through the same window and context, so hover, press and the busy
 * animation depend on the order of the calls and on times that move forward. Two tests need no
 * window: they check how viewport options are merged and how a point is classified for the window
 * system.
 */
#include "rudez/components/connection_indicator.hpp"
#include "rudez/components/progress_bar.hpp"
#include "rudez/components/split_pane.hpp"
#include "rudez/primitives/icons.hpp"
#include "rudez/sdl/window.hpp"
#include "rudez/shell/window_shell.hpp"
#include "rudez_testing/window_fixture.hpp"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>

namespace rudez::sdl {
namespace {

constexpr int width = 320;
constexpr int height = 240;

class ChromeDisplay : public rudez_testing::WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        // A skip raised in the base SetUp only returns from that function, so without this check
        // the code below would still open a window.
        if (IsSkipped())
            return;
        window_ = open_window(width, height, true);
        // A fatal failure in SetUp keeps GoogleTest from running the test body, which is why the
        // tests use window_ without checking it.
        ASSERT_TRUE(window_);
    }

    // One frame of the test window at `time` with these events; returns the pixels.
    std::vector<std::uint8_t> frame(double time, std::vector<Event> events = {}) {
        RawInput raw;
        raw.time = time;
        raw.screen_size = {static_cast<float>(width), static_cast<float>(height)};
        raw.events = std::move(events);
        window_->frame_with(raw, [&](Ui& ui) { build(ui); });
        return window_->read_back();
    }

    void build(Ui& ui) {
        const Painter painter = ui.painter();
        {
            UiOptions o;
            o.id_salt = "title";
            o.max_rect = Rect{{10.0f, 10.0f}, {200.0f, 36.0f}};
            Ui bar = ui.child(o);
            show_window_controls(bar, read_shell_metrics(ui.ctx()), false, true,
                                 window_control_labels(LanguageCode::En));
        }
        paint_soft_shadow(painter, {{200.0f, 100.0f}, {300.0f, 140.0f}}, {10, 10, 0, 0},
                          Color32::hex(0xFFFFFF));
        {
            UiOptions o;
            o.id_salt = "split";
            // The left edge at 0.5 matters: 0.5 plus the extent of 100 plus 4 more gives the
            // divider line at x = 104.5, the centre of pixel column 104. Moving this rectangle or
            // changing the extent moves the columns that the divider checks must read.
            o.max_rect = Rect{{0.5f, 40.0f}, {190.5f, 120.0f}};
            Ui area = ui.child(o);
            SplitPane config;
            config.id = Id::make("pane");
            config.default_extent = 100.0f;
            config.min_primary = 20.0f;
            config.min_secondary = 20.0f;
            show_split_pane(
                area, config, [](Ui&) {}, [](Ui&) {});
        }
        {
            UiOptions o;
            o.id_salt = "bars";
            // The busy bar is placed first and is 6 points high, so it covers y 130 to 136; band_x
            // reads row 133 in its middle. The track runs from x = 10 to 190.
            o.max_rect = Rect{{10.0f, 130.0f}, {190.0f, 200.0f}};
            Ui area = ui.child(o);
            ProgressBar busy;
            busy.busy = true;
            busy.height = 6.0f;
            busy.id_salt = 1;
            show_progress_bar(area, busy);
            ProgressBar half;
            half.progress = 0.5f;
            half.show_percentage = true;
            half.id_salt = 2;
            show_progress_bar(area, half);
        }
        show_connection_indicator(ui, {{200.0f, 150.0f}, {310.0f, 205.0f}}, 6.0f, theme_for_ui(ui),
                                  Icon::Gear, "Connecting");
        Ui bottom = ui.child({});
        show_status_bar(bottom, {Id::make("status"), "Ready", "48 kHz"});
        handle_window_edge_resize(ui.ctx());
    }

    static Color32 at(const std::vector<std::uint8_t>& px, int x, int y) {
        return pixel(px, width, x, y);
    }

    std::unique_ptr<SdlWindow> window_;
};

TEST(ViewportOptions, ApplyOverTheRunnersOptions) {
    ViewportOptions viewport = viewport_options_with_title("Ostinel");
    WindowOptions o = apply_viewport_options({}, viewport);
    EXPECT_EQ(o.title, "Ostinel");
    EXPECT_TRUE(o.transparent);
    EXPECT_FALSE(o.decorated);
    EXPECT_EQ(o.width, 1080); // unset sizes keep the runner's
    // The second merge starts from default options again, so the sizes checked below come from the
    // viewport and not from the earlier result.
    viewport.inner_size = Vec2{900.0f, 600.0f};
    viewport.min_inner_size = standalone_min_inner_size;
    o = apply_viewport_options({}, viewport);
    EXPECT_EQ(o.width, 900);
    EXPECT_EQ(o.height, 600);
    EXPECT_EQ(o.min_width, 800);
    EXPECT_EQ(o.min_height, 574);
}

TEST(HitTest, AnswersFromTheLastFramesAreas) {
    SdlWindow::HitAreas areas;
    areas.grips = true;
    areas.size = {400.0f, 300.0f};
    areas.controls = Rect{{330.0f, 0.0f}, {392.0f, 26.0f}};
    areas.drag = Rect{{0.0f, 0.0f}, {400.0f, 30.0f}};
    areas.drag_holes = {Rect{{100.0f, 2.0f}, {160.0f, 28.0f}}}; // a menu title over the bar
    struct Case {
        Vec2 at;
        int want;
    };
    // Several points lie in more than one area and so fix the precedence. (2, 2) is in the drag
    // strip too, but the grip wins; (340, 2) is near the top edge and in the strip, but the
    // controls win over both. (130, 15) falls in the hole, while (99, 15) is one point to its left
    // and still drags.
    const Case cases[] = {
        {{2.0f, 2.0f}, SDL_HITTEST_RESIZE_TOPLEFT},    {{398.0f, 150.0f}, SDL_HITTEST_RESIZE_RIGHT},
        {{200.0f, 298.0f}, SDL_HITTEST_RESIZE_BOTTOM}, {{340.0f, 2.0f}, SDL_HITTEST_NORMAL},
        {{200.0f, 20.0f}, SDL_HITTEST_DRAGGABLE},      {{200.0f, 150.0f}, SDL_HITTEST_NORMAL},
        {{130.0f, 15.0f}, SDL_HITTEST_NORMAL},         {{99.0f, 15.0f}, SDL_HITTEST_DRAGGABLE},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SdlWindow::hit_test(areas, c.at), c.want) << c.at.x << "," << c.at.y;
    areas.grips = false; // maximized: the title bar still moves, the edges do not resize
    EXPECT_EQ(SdlWindow::hit_test(areas, {2.0f, 2.0f}), SDL_HITTEST_DRAGGABLE);
    EXPECT_EQ(SdlWindow::hit_test(areas, {2.0f, 150.0f}), SDL_HITTEST_NORMAL);
}

TEST_F(ChromeDisplay, ChromeReadsBackByNumbers) {
    install_theme(builtin_dark_theme(), window_->context(), false);
    const Theme theme = builtin_dark_theme();
    frame(1.0);
    // The pointer rests inside the split pane, away from both the buttons and the divider, so the
    // first checks see them unhovered.
    auto px = frame(1.1, {PointerMoved{{150.0f, 60.0f}}});

    // The three buttons at their circle centres (L = 10, cy = 23), no pictograms without hover.
    expect_near(at(px, 16, 22), Color32::hex(0xFEBC2E), 1, "minimize");
    expect_near(at(px, 37, 22), Color32::hex(0x28C840), 1, "maximize");
    expect_near(at(px, 58, 22), Color32::hex(0xFF5F57), 1, "close");

    // The top rim of opaque white over nothing (the toolkit centres 1-point lines on pixels).
    expect_near(at(px, 250, 101), Color32{140, 140, 140, 140}, 1, "rim");

    // The status bar: 29 points of surface with a border line on top, rounded bottom corners.
    expect_near(at(px, 160, 225), theme.surface, 1, "status bar");
    expect_near(at(px, 160, 212), theme.surface, 1, "status bar top row");
    // The bar starts at 240 - 29 = 211, so row 209 lies above it. Column 160 is clear of the other
    // widgets there, which leaves the window's transparent background.
    EXPECT_EQ(at(px, 160, 209).a, 0);
    EXPECT_LT(at(px, 0, 239).a, 40); // rounded away
    EXPECT_GT(at(px, 160, 211).a, 0);
    expect_near(at(px, 160, 211), theme.border, 1, "status line");

    // The divider: a 1-point line at x = 104.5, 1.5 points when hovered.
    auto line_alpha = [&](const std::vector<std::uint8_t>& p) {
        // Summing alpha across ten columns measures the line's width however it is spread over
        // neighbouring pixels: 1 point gives 255 and 1.5 points give about 383. This works only
        // while both panes stay empty and the background is transparent.
        int sum = 0;
        for (int x = 100; x <= 109; ++x)
            sum += at(p, x, 50).a;
        return sum;
    };
    EXPECT_NEAR(line_alpha(px), 255, 12);
    // The pixels of this frame are dropped; the next one has no events, so the pointer stays on
    // the divider and the hovered line is read one frame after the move.
    frame(1.2, {PointerMoved{{104.5f, 50.0f}}});
    px = frame(1.3);
    EXPECT_NEAR(line_alpha(px), 383, 20);

    // Hovering the group shows the pictograms; holding on close shows it at 80 %.
    px = frame(1.4, {PointerMoved{{58.5f, 23.0f}}});
    const Color32 hovered = at(px, 58, 22);
    // The close button's plain colour is FF5F57, so a red and green difference above 20 in total
    // means that the pictogram now covers the sampled centre.
    EXPECT_GT(std::abs(hovered.r - 0xFF) + std::abs(hovered.g - 0x5F), 20);
    px = frame(1.5, {PointerButtonEvent{{58.5f, 23.0f}, PointerButton::Primary, true, {}}});
    // All four channels are scaled because the pixels are premultiplied: 255 becomes 204 (CC), 95
    // becomes 76 (4C) and 87 becomes 70 (46). The sample is taken off the centre, where the plain
    // fill is expected.
    expect_near(at(px, 55, 20), Color32{0xCC, 0x4C, 0x46, 0xCC}, 1, "pressed close");
    frame(1.6,
          {PointerButtonEvent{{58.5f, 23.0f}, PointerButton::Primary, false, {}}, PointerGone{}});
}

// The x of the brightest pixel along the busy bar's row.
int band_x(const std::vector<std::uint8_t>& px) {
    // Brightness is the sum of red, green and blue. The strict comparison keeps the leftmost of
    // equal pixels, and a wholly black row returns -1.
    int best = 0, best_x = -1;
    for (int x = 10; x < 190; ++x) {
        const std::size_t i = (static_cast<std::size_t>(133) * width + x) * 4;
        const int v = px[i] + px[i + 1] + px[i + 2];
        if (v > best) {
            best = v;
            best_x = x;
        }
    }
    return best_x;
}

TEST_F(ChromeDisplay, BusyBandMovesUnlessMotionIsReduced) {
    install_theme(builtin_dark_theme(), window_->context(), false);
    frame(2.0);
    const int a = band_x(frame(2.3));
    const int b = band_x(frame(2.6));
    EXPECT_NE(a, b);

    Theme still = builtin_dark_theme();
    still.reduce_motion = true;
    // This replaces the theme in the same context, and the times carry on from the earlier frames.
    install_theme(still, window_->context(), false);
    const int c = band_x(frame(3.0));
    const int d = band_x(frame(3.4));
    EXPECT_EQ(c, d);
    // The track's middle is (10 + 190) / 2 = 100. This check also rules out two black rows, which
    // would have compared equal at -1.
    EXPECT_NEAR(c, 100, 2); // the middle of the track
}

TEST_F(ChromeDisplay, IconSheetHasInkInEveryCellAndNoneOutside) {
    // 230 icons of 12 points in cells of 16 with 2 points of margin: 20 × 15 cells in 320 × 240.
    constexpr int cell = 16, columns = 20;
    // The input is built here because the fixture's frame helper would also draw the chrome, whose
    // pixels would count as stray ink.
    RawInput raw;
    raw.screen_size = {static_cast<float>(width), static_cast<float>(height)};
    window_->frame_with(raw, [](Ui& ui) {
        for (int id = 0; id < icon_count; ++id) {
            // Icon 25, for example, goes to column 5 and row 1, so its square starts at (82, 18).
            const float x = static_cast<float>(id % columns * cell + 2);
            const float y = static_cast<float>(id / columns * cell + 2);
            paint_icon(static_cast<Icon>(id), ui.painter(), {{x, y}, {x + 12, y + 12}},
                       Color32::hex(0xFFFFFF));
        }
    });
    const auto px = window_->read_back();
    std::vector<int> ink(icon_count, 0);
    int outside = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            if (at(px, x, y).a == 0)
                continue;
            // This reverses the placement above: pixel (82, 18) gives column 5, row 1 and so id
            // 25.
            const int cx = x / cell, cy = y / cell, id = cy * columns + cx;
            const int ix = x % cell, iy = y % cell;
            const bool in_square = ix >= 1 && ix < 15 && iy >= 1 && iy < 15; // 1 of fringe
            // The id check also keeps the index within the ink vector; ink in cells past the last
            // icon counts as outside.
            if (cx < columns && id < icon_count && in_square)
                ++ink[static_cast<std::size_t>(id)];
            else
                ++outside;
        }
    for (int id = 0; id < icon_count; ++id)
        EXPECT_GT(ink[static_cast<std::size_t>(id)], 4) << id;
    EXPECT_EQ(outside, 0);
}

} // namespace
} // namespace rudez::sdl
