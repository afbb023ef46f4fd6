// The rack toggle drawn under Xvfb: its fader icon's knobs read back before and after a click.

#include "panel/panel_fixture.hpp"

#include "player_kit/panel/rack_toggle.hpp"

#include <rudez/fonts.hpp>
#include <rudez/sdl/window.hpp>
#include <rudez_testing/window_fixture.hpp>

#include <gtest/gtest.h>

namespace player_kit {
namespace {

using rudez::Color32;
using rudez::Vec2;

// Clicks the rack toggle in a real 400 × 40 window and judges it by pixels. Each draw feeds input
// to the window, keeps the last frame's widget records and reads the pixels back. The test takes
// the button's rectangle from those records and probes for amber at fixed offsets from it, so a
// probe speaks only for the latest draw.
class RackToggleDisplay : public rudez_testing::WindowTest {
protected:
    static constexpr int width = 400, height = 40;

    void SetUp() override {
        WindowTest::SetUp();
        // A skip in the base SetUp leaves only that function, so this one has to stop by itself
        // before it asks for a window.
        if (IsSkipped())
            return;
        window_ = open_window(width, height, false);
        ASSERT_TRUE(window_);
        rudez::install_fonts(window_->context());
        window_->context().set_dark_mode(true);
    }
    void TearDown() override { window_.reset(); }

    void draw(std::vector<rudez::Event> events = {}) {
        rudez::RawInput raw;
        raw.screen_size = {float(width), float(height)};
        raw.time = time_ += 0.02;
        raw.events = std::move(events);
        // The events go into the first frame only, so a press is not repeated; last_ and the
        // pixels come from the third, when its effect shows.
        for (int i = 0; i < 3; ++i) {
            last_ = window_->frame_with(
                raw, [&](rudez::Ui& ui) { show_rack_toggle(ui, 1, catalogue_); });
            raw.events.clear();
            raw.time = time_ += 0.02;
        }
        pixels_ = window_->read_back();
    }
    const rudez::WidgetRecord& button() const {
        EXPECT_EQ(last_.widgets.size(), 1u);
        return last_.widgets.at(0);
    }
    bool amber(float x, float y) const {
        const Color32 c = pixel(pixels_, width, int(x), int(y));
        return std::abs(c.r - 0xFF) <= 2 && std::abs(c.g - 0xB4) <= 2 && std::abs(c.b - 0x4B) <= 2;
    }

    std::unique_ptr<rudez::sdl::SdlWindow> window_;
    rudez::Catalogue catalogue_ = testing::english_view().catalogue;
    rudez::FrameOutput last_;
    std::vector<std::uint8_t> pixels_;
    double time_ = 0.0;
};

TEST_F(RackToggleDisplay, MiddleKnobMovesFromBelowToAbove) {
    draw();
    ASSERT_EQ(button().label, "Pummaro");
    const float x0 = button().rect.min.x + 12.0f;
    const float ym = height / 2.0f;
    // Closed: the middle knob 3 below the middle line, the outer ones 2.5 above it.
    EXPECT_TRUE(amber(x0, ym + 3.0f));
    EXPECT_FALSE(amber(x0, ym - 2.5f));
    EXPECT_TRUE(amber(x0 + 6.0f, ym - 2.5f));
    EXPECT_TRUE(amber(x0 - 6.0f, ym - 2.5f));

    const Vec2 at = button().rect.center();
    draw({rudez::PointerMoved{at},
          rudez::PointerButtonEvent{at, rudez::PointerButton::Primary, true, {}}});
    // The release comes before the move, while the pointer is still on the button; the other way
    // round it would not finish the click.
    draw({rudez::PointerButtonEvent{at, rudez::PointerButton::Primary, false, {}},
          rudez::PointerMoved{{2, 2}}});
    ASSERT_EQ(button().label, "Playing style");
    // Measured again, because the button's rectangle may change with its label.
    const float open_x0 = button().rect.min.x + 12.0f;
    EXPECT_TRUE(amber(open_x0, ym - 2.5f));
    EXPECT_FALSE(amber(open_x0, ym + 3.0f));
    EXPECT_TRUE(amber(open_x0 + 6.0f, ym + 3.0f));
}

} // namespace
} // namespace player_kit
