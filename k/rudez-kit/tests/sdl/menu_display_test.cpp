#include "rudez/menu/behavior_bar.hpp"
#include "rudez/sdl/window.hpp"
#include "rudez_testing/window_fixture.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace rudez::sdl {
namespace {

constexpr int width = 540;
constexpr int height = 320;

// A bar at (20, 10) with one menu: File = New, Checked (checked), Recent ▸ {Alpha, Beta}.
class MenuDisplay : public rudez_testing::WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        if (IsSkipped())
            return;
        window_ = open_window(width, height, true);
        ASSERT_TRUE(window_);
    }

    std::vector<std::uint8_t> frame(std::vector<Event> events = {}) {
        time_ += 0.05;
        RawInput raw;
        raw.time = time_;
        raw.screen_size = {static_cast<float>(width), static_cast<float>(height)};
        raw.events = std::move(events);
        last_ = window_->frame_with(raw, [&](Ui& ui) { build(ui); });
        return window_->read_back();
    }

    void build(Ui& ui) {
        UiOptions o;
        o.id_salt = "bar";
        o.max_rect = Rect{{20.0f, 10.0f}, {400.0f, 36.0f}};
        Ui area = ui.child(o);
        show_menu_bar(
            area,
            [&](Ui& bar) {
                show_menu_popup(bar, "File", [&](Ui& m, const MenuContext& level) {
                    show_menu_body(m, level, [&](Ui& rows) {
                        MenuRow row = new_menu_label("New");
                        row.icon = Icon::ArrowDown;
                        show_menu_row(rows, true, row);
                        MenuRow checked = new_menu_label("Checked");
                        checked.checked = true;
                        show_menu_row(rows, true, checked);
                        show_menu_popup(rows, "Recent", [&](Ui& s, const MenuContext& sl) {
                            show_menu_body(s, sl, [&](Ui& sub) {
                                show_menu_row(sub, true, new_menu_label("Alpha"));
                                show_menu_row(sub, true, new_menu_label("Beta"));
                            });
                        });
                    });
                });
            },
            menu_bar_style(theme_for_ui(area)));
        ui.end_child(area);
    }

    const WidgetRecord* widget(std::string_view label) const {
        for (const WidgetRecord& w : last_.widgets)
            if (w.label == label)
                return &w;
        return nullptr;
    }

    std::vector<std::uint8_t> open_file() {
        frame();
        const Vec2 at = widget("File")->rect.center();
        frame({PointerMoved{at}, PointerButtonEvent{at, PointerButton::Primary, true, {}}});
        return frame({PointerButtonEvent{at, PointerButton::Primary, false, {}}});
    }

    static Color32 at(const std::vector<std::uint8_t>& px, int x, int y) {
        return pixel(px, width, x, y);
    }
    static int distance(Color32 a, Color32 b) {
        return std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b);
    }

    std::unique_ptr<SdlWindow> window_;
    FrameOutput last_;
    double time_ = 1.0;
};

TEST_F(MenuDisplay, OpenMenuAndSubmenuReadBackByNumbers) {
    install_theme(builtin_dark_theme(), window_->context(), false);
    const Theme t = builtin_dark_theme();
    auto px = open_file();
    ASSERT_NE(widget("New"), nullptr);
    // The frame: (20, 36) below the heading, 7 of margin and border around 232-wide rows.
    const Rect first = widget("New")->rect;
    EXPECT_FLOAT_EQ(first.min.x, 27.0f);
    EXPECT_FLOAT_EQ(first.min.y, 43.0f);
    EXPECT_FLOAT_EQ(first.width(), 232.0f);
    EXPECT_FLOAT_EQ(first.height(), 28.0f);
    expect_near(at(px, 20, 80), t.border, 1, "left border");
    expect_near(at(px, 265, 80), t.border, 1, "right border");
    expect_near(at(px, 140, 36), t.border, 1, "top border");
    expect_near(at(px, 23, 80), t.raised, 1, "raised fill");
    expect_near(at(px, 140, 57), t.raised, 1, "row, not hovered");
    EXPECT_LT(at(px, 20, 36).a, 200) << "rounded corner"; // radius 6: the corner is cut
    expect_near(at(px, 26, 36), t.border, 1, "top border past the corner");
    // The dark shadow below the frame (the frame ends at y = 138).
    const int dark_shadow = at(px, 140, 150).a;
    EXPECT_GT(dark_shadow, 0);

    // The hover fill eases in over 0.1 s to accent_soft.
    frame({PointerMoved{{140.0f, 57.0f}}});
    px = frame();
    const Color32 halfway = at(px, 200, 57);
    EXPECT_GT(distance(halfway, t.accent_soft), 0);
    EXPECT_GT(distance(halfway, t.raised), 0);
    px = frame();
    expect_near(at(px, 200, 57), t.accent_soft, 1, "hover fill");
    // 232 wide and 28 high: the fill spans the row, half a point off its top and bottom.
    expect_near(at(px, 27, 57), t.accent_soft, 1, "row's left column");
    expect_near(at(px, 258, 57), t.accent_soft, 1, "row's right column");
    expect_near(at(px, 26, 57), t.raised, 1, "margin left of the row");
    expect_near(at(px, 259, 57), t.raised, 1, "margin right of the row");
    expect_near(at(px, 200, 44), t.accent_soft, 1, "row's top");
    expect_near(at(px, 200, 69), t.accent_soft, 1, "row's bottom");
    expect_near(at(px, 200, 41), t.raised, 1, "above the row");
    expect_near(at(px, 200, 72), t.raised, 1, "between rows");
    // The row spans pixels 43 to 70; with the fill half a point inside it, its edges fade over
    // the row's first and last pixel rows and nothing of it reaches past the row.
    expect_near(at(px, 200, 42), t.raised, 1, "the pixel row above the row");
    expect_near(at(px, 200, 71), t.raised, 1, "the pixel row below the row");
    for (const int edge : {43, 70}) {
        const Color32 c = at(px, 200, edge);
        EXPECT_GT(distance(c, t.raised), 2) << "edge row " << edge;
        EXPECT_GT(distance(c, t.accent_soft), 2) << "edge row " << edge;
        EXPECT_NEAR(c.b, (t.raised.b + t.accent_soft.b) / 2.0f, 2.0f) << "edge row " << edge;
    }

    // The check mark in accent_strong: its strongest pixel lies on the line from raised to it.
    int best = 0;
    Color32 mark;
    for (int y = 79; y <= 95; ++y)
        for (int x = 34; x <= 50; ++x)
            if (const Color32 c = at(px, x, y); distance(c, t.raised) > best) {
                best = distance(c, t.raised);
                mark = c;
            }
    ASSERT_GT(best, 0);
    const float share =
        static_cast<float>(best) / static_cast<float>(distance(t.accent_strong, t.raised));
    EXPECT_GT(share, 0.6f);
    auto along = [&](std::uint8_t raised, std::uint8_t strong) {
        return static_cast<float>(raised) + share * (static_cast<float>(strong) - raised);
    };
    EXPECT_NEAR(mark.r, along(t.raised.r, t.accent_strong.r), 4.0f);
    EXPECT_NEAR(mark.g, along(t.raised.g, t.accent_strong.g), 4.0f);
    EXPECT_NEAR(mark.b, along(t.raised.b, t.accent_strong.b), 4.0f);

    // The submenu: right of its row with a 9-point gap, first rows level.
    const Rect recent = widget("Recent")->rect;
    frame({PointerMoved{recent.center()}});
    px = frame();
    ASSERT_NE(widget("Alpha"), nullptr);
    const Rect alpha = widget("Alpha")->rect;
    EXPECT_NEAR(alpha.min.y, recent.min.y, 0.5f);
    EXPECT_FLOAT_EQ(alpha.width(), 232.0f);
    const int sub_x = static_cast<int>(recent.max.x) + 9;
    const int sub_y = static_cast<int>(recent.min.y) - 7;
    expect_near(at(px, sub_x, static_cast<int>(alpha.center().y)), t.border, 1, "submenu left");
    expect_near(at(px, sub_x + 100, sub_y), t.border, 1, "submenu top");
    expect_near(at(px, sub_x + 3, static_cast<int>(alpha.center().y)), t.raised, 1, "submenu fill");

    // The light theme's shadow is shallower.
    frame({PointerMoved{{500.0f, 300.0f}}});
    frame({PointerButtonEvent{{500.0f, 300.0f}, PointerButton::Primary, true, {}}});
    frame({PointerButtonEvent{{500.0f, 300.0f}, PointerButton::Primary, false, {}}});
    frame();
    ASSERT_EQ(widget("New"), nullptr);
    install_theme(builtin_light_theme(), window_->context(), false);
    px = open_file();
    ASSERT_NE(widget("New"), nullptr);
    expect_near(at(px, 23, 80), builtin_light_theme().raised, 1, "light raised fill");
    EXPECT_LT(at(px, 140, 150).a, dark_shadow);
}

} // namespace
} // namespace rudez::sdl
