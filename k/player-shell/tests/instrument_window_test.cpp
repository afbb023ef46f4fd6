// The instrument area in the program's own window, driven by injected input through the real
// application object and session: the mood dial, the gesture pad, the technique lever and the
// rack toggle of the menu bar, read back from the controller's settings and from the pixels.

#include <cmath>
#include <vector>

#include "player/model/document.hpp"
#include "player_kit/panel/gesture.hpp"
#include "player_kit/panel/layout.hpp"
#include "player_kit/panel/rack_toggle.hpp"
#include "player_window_fixture.hpp"

namespace shell_test {
namespace {

class InstrumentWindow : public PlayerWindow {
protected:
    /// The window with the player's panels over a session whose audio goes nowhere: these
    /// controls need no sound, and a null device keeps the test quick.
    void open_player() {
        use_alsa_config("pcm.!default { type null }\n");
        open([](rudez::Ui& ui, const player_kit::PlayerView& view, player_kit::EditState& edit) {
            return player_kit::show_player_view(ui, ui.max_rect(), view, edit);
        });
        ASSERT_TRUE(app);
        ASSERT_TRUE(frames_until([&] { return app->controller->session.score() != nullptr; }))
            << diagnostics.str();
        frame();
    }
    const player::Settings& settings() const { return app->controller->edit.settings; }
    /// Press and release, a second after the previous click so that two are never a double
    /// click.
    void single_click_at(rudez::Vec2 at) {
        time += 1.0;
        click_at(at);
        frame();
    }
    bool amber(int x, int y) {
        const rudez::Color32 c = pixel(x, y);
        return std::abs(c.r - 0xFF) <= 2 && std::abs(c.g - 0xB4) <= 2 && std::abs(c.b - 0x4B) <= 2;
    }
};

TEST_F(InstrumentWindow, DialClicksCycleTheScenesAndCopyTheirPadPositions) {
    open_player();
    ASSERT_TRUE(app);
    const rudez::WidgetRecord* dial = widget("Mood");
    ASSERT_NE(dial, nullptr) << labels();
    const rudez::Vec2 centre = dial->rect.center();
    const player::InstrumentProfile& profile = player::bass_profile();
    ASSERT_EQ(settings().scene, 0);
    for (const std::size_t scene : {1u, 2u, 0u}) {
        single_click_at(centre);
        EXPECT_EQ(settings().scene, scene);
        EXPECT_EQ(settings().density, profile.scenes[scene].density) << int(scene);
        EXPECT_EQ(settings().effort, profile.scenes[scene].effort) << int(scene);
    }
    // The session took the last one as its committed settings.
    ASSERT_TRUE(frames_until([&] { return !app->controller->session.pending(); }));
    EXPECT_EQ(app->controller->session.committed().scene, 0);
    EXPECT_EQ(app->controller->session.committed().density, profile.scenes[0].density);
}

TEST_F(InstrumentWindow, PadPressSetsDensityAndEffort) {
    open_player();
    ASSERT_TRUE(app);
    const rudez::WidgetRecord* pad = nullptr;
    for (const rudez::WidgetRecord& w : last.widgets)
        if (w.label.starts_with("Finger pressure "))
            pad = &w;
    ASSERT_NE(pad, nullptr) << labels();
    // The pad's touch area is its panel's content less a point above and below; the panel
    // lies 11 points beyond it at the sides, 38 above and 9 below. The "space" and "busy"
    // labels are narrower than the pad's side margins at this width, so they do not move it.
    const rudez::Rect touch = pad->rect;
    const rudez::Rect panel{{touch.min.x - 11.0f, touch.min.y - 1.0f - 38.0f},
                            {touch.max.x + 11.0f, touch.max.y + 1.0f + 9.0f}};
    const player_kit::GestureGeometry g = player_kit::gesture_geometry(panel, 0.0f, 0.0f);
    const float x0 = g.pad.min.x + g.inset, x1 = g.pad.max.x - g.inset;
    const float y0 = g.pad.min.y + g.inset, y1 = g.pad.max.y - g.inset;
    struct Case {
        float across, up; // 0..1 from the value area's left and bottom
    };
    for (const Case k : {Case{0.25f, 0.75f}, Case{0.9f, 0.1f}}) {
        const rudez::Vec2 at{x0 + k.across * (x1 - x0), y1 - k.up * (y1 - y0)};
        single_click_at(at);
        EXPECT_NEAR(settings().density, k.across, 1e-4f) << k.across;
        EXPECT_NEAR(settings().effort, k.up, 1e-4f) << k.across;
    }
}

TEST_F(InstrumentWindow, TechniqueLeverChangesTheHandOncePerRow) {
    open_player();
    ASSERT_TRUE(app);
    const rudez::WidgetRecord* lever = widget("Technique");
    ASSERT_NE(lever, nullptr) << labels();
    const rudez::Rect r = lever->rect;
    const float x = r.center().x;
    ASSERT_EQ(settings().hand, player::HandPosition::Natural);
    frame({rudez::PointerMoved{{x, r.min.y + 2.0f}}});
    frame(
        {rudez::PointerButtonEvent{{x, r.min.y + 2.0f}, rudez::PointerButton::Primary, true, {}}});
    // Dragged down past its end in 10-point steps: each row's hand arrives once, in order.
    std::vector<player::HandPosition> seen{settings().hand};
    for (float y = r.min.y + 12.0f; y <= r.max.y + 20.0f; y += 10.0f) {
        frame({rudez::PointerMoved{{x, y}}});
        if (settings().hand != seen.back())
            seen.push_back(settings().hand);
    }
    frame({rudez::PointerButtonEvent{
        {x, r.max.y + 20.0f}, rudez::PointerButton::Primary, false, {}}});
    const std::vector<player::HandPosition> want{
        player::HandPosition::Natural, player::HandPosition::First, player::HandPosition::Second,
        player::HandPosition::Third};
    EXPECT_EQ(seen, want);
    EXPECT_EQ(settings().hand, player::HandPosition::Third);
}

TEST_F(InstrumentWindow, RackToggleSwapsThePlayingStyleFaceForTheSoundFace) {
    open_player();
    ASSERT_TRUE(app);
    const rudez::WidgetRecord* closed = widget("Pummaro");
    ASSERT_NE(closed, nullptr) << labels();
    ASSERT_NE(widget("Mood"), nullptr) << "the playing-style face";
    // The fader icon's middle knob, in the dark accent: 3 below the middle line while closed.
    const auto knob_x = [](const rudez::WidgetRecord& w) {
        return static_cast<int>(w.rect.min.x + 12.0f);
    };
    const float middle = closed->rect.center().y;
    const int y_below = static_cast<int>(middle + player_kit::rack_toggle_knobs(false).middle);
    const int y_above = static_cast<int>(middle + player_kit::rack_toggle_knobs(true).middle);
    EXPECT_TRUE(amber(knob_x(*closed), y_below));
    EXPECT_FALSE(amber(knob_x(*closed), y_above));

    click("Pummaro");
    frame();
    const rudez::WidgetRecord* open = widget("Playing style");
    ASSERT_NE(open, nullptr) << labels();
    EXPECT_EQ(widget("Mood"), nullptr) << "the sound face replaced the playing style";
    EXPECT_EQ(widget("Technique"), nullptr);
    EXPECT_NE(widget("Bypass"), nullptr) << labels();
    EXPECT_TRUE(amber(knob_x(*open), y_above));
    EXPECT_FALSE(amber(knob_x(*open), y_below));

    // "Playing style" is the way back.
    click("Playing style");
    frame();
    EXPECT_NE(widget("Pummaro"), nullptr);
    EXPECT_NE(widget("Mood"), nullptr);
}

} // namespace
} // namespace shell_test
