// The title bar's geometry and window commands, on a context whose native window records what
// it was asked to do.

#include "shell_fixtures.hpp"

#include "player_shell/appearance.hpp"
#include "player_shell/title_bar.hpp"

namespace shell_test {
namespace {

// Takes the bar's window commands and keeps them as counters and a list for the tests to read.
// is_maximized answers with the last state set, so a frame after a maximize request sees its
// effect.
class RecordingWindow final : public rudez::NativeWindow {
public:
    void set_title(const std::string&) override {}
    void minimize() override { ++minimized; }
    void set_maximized(bool on) override {
        // Each request is kept, even one that changes nothing, so a repeated command shows up in
        // the list.
        maximize_requests.push_back(on);
        maximized = on;
    }
    bool is_maximized() const override { return maximized; }
    bool is_fullscreen() const override { return false; }
    bool is_focused() const override { return true; }
    void set_cursor(rudez::CursorIcon) override {}
    std::string clipboard_text() const override { return {}; }
    void set_clipboard_text(const std::string&) override {}
    void begin_drag_move() override { ++moves; }
    void begin_resize(rudez::ResizeDirection) override {}

    // A test may also set this directly, which changes the state without recording a request.
    bool maximized = false;
    int minimized = 0;
    int moves = 0;
    std::vector<bool> maximize_requests;
};

class TitleBarTest : public ControllerTest {
protected:
    // The base set-up makes the controller that c() hands to the bar in each frame, so it has to
    // come first.
    void SetUp() override {
        ControllerTest::SetUp();
        apply_appearance(ctx, true);
    }
    // Runs one frame with the given events and moves the simulated time on by 1/60 s. layout and
    // closed are passed or assigned anew each time, so they describe the latest frame.
    rudez::FrameOutput frame(std::vector<rudez::Event> events = {}) {
        rudez::RawInput input;
        input.time = (time += 1.0 / 60.0);
        input.screen_size = screen;
        input.events = std::move(events);
        return ctx.run(input, [&](rudez::Ui& root) {
            closed =
                show_title_bar(root, rudez::read_shell_metrics(ctx), labels, brand, c(), &layout);
        });
    }
    // The move precedes the button in the same frame, so the pointer is already at the spot when
    // it goes down.
    void press(rudez::Vec2 at, rudez::PointerButton button = rudez::PointerButton::Primary) {
        frame({rudez::PointerMoved{at}, rudez::PointerButtonEvent{at, button, true, {}}});
    }
    void release(rudez::Vec2 at, rudez::PointerButton button = rudez::PointerButton::Primary) {
        frame({rudez::PointerButtonEvent{at, button, false, {}}});
    }
    // Takes two frames, so two clicks in a row start only about 33 ms apart and count as a double
    // click.
    void click(rudez::Vec2 at) {
        press(at);
        release(at);
    }

    // Declared before ctx, which holds a pointer to it: members are destroyed in reverse order, so
    // the window outlives the context.
    RecordingWindow window;
    rudez::Context ctx{std::make_shared<rudez::MemoryTextureStore>(), &window};
    rudez::Vec2 screen{1080.0f, 694.0f};
    rudez::WindowControlLabels labels = rudez::window_control_labels(rudez::LanguageCode::En);
    Brand brand{std::nullopt, "Ostinel",
                "OL\u2013"
                "01"};
    TitleBarLayout layout;
    bool closed = false;
    double time = 0.0;
};

TEST_F(TitleBarTest, GeometryOfTheBar) {
    frame();
    EXPECT_EQ(layout.panel, (rudez::Rect{{0.0f, 0.0f}, {1080.0f, 44.0f}}));
    EXPECT_FLOAT_EQ(layout.rounding, 10.0f);
    EXPECT_FLOAT_EQ(layout.row.min.x, 14.0f) << "no mark: the name starts at the margin";
    EXPECT_FLOAT_EQ(layout.row.min.y, 9.0f);
    // 9 above the row and 26 for the row leave 9 below it in the bar's 44.
    EXPECT_FLOAT_EQ(layout.row.height(), 26.0f);
    const float spacing = ctx.style()->spacing.item_spacing.x;
    // The item spacing is read from the style, so the expected edge follows a change to it.
    EXPECT_FLOAT_EQ(layout.row.max.x, 1080.0f - 12.0f - spacing - 55.0f);
    EXPECT_GT(layout.toolbar.min.x, layout.brand.max.x) << "the toolbar follows the brand";
    window.maximized = true;
    frame();
    EXPECT_FLOAT_EQ(layout.rounding, 0.0f) << "square corners while maximized";
}

TEST_F(TitleBarTest, ANarrowWindowKeepsOnlyTheControls) {
    // The left edge of 14 and the 67 plus spacing kept free on the right exceed 60: the width
    // would be 60 - 14 - 67 = -21 or less, and has to come out as 0.
    screen = {60.0f, 694.0f};
    frame();
    EXPECT_FLOAT_EQ(layout.row.width(), 0.0f);
    EXPECT_FLOAT_EQ(layout.toolbar.width(), 0.0f);
}

TEST_F(TitleBarTest, HighlightFollowsTheFill) {
    struct Case {
        rudez::Color32 fill;
        rudez::Color32 want;
    };
    // Only red decides, between 127 and 128: the first fill has full green and blue yet gets 14,
    // the second has none and gets 110. The result is the same number in all four channels.
    const Case cases[] = {
        {{127, 255, 255, 255}, {14, 14, 14, 14}},
        {{128, 0, 0, 255}, {110, 110, 110, 110}},
        {{0x0E, 0x0F, 0x14, 255}, {14, 14, 14, 14}},
        {{0xF8, 0xF9, 0xFC, 255}, {110, 110, 110, 110}},
    };
    for (const Case& k : cases)
        EXPECT_EQ(title_highlight(k.fill), k.want) << int(k.fill.r);
}

TEST_F(TitleBarTest, WindowCommands) {
    frame();
    const rudez::Vec2 empty{900.0f, 22.0f}; // bar space right of the menus
    click(empty);
    click(empty);
    // Exactly one request: the first click alone asks for nothing, and the second asks for true
    // because the window was not maximized.
    EXPECT_EQ(window.maximize_requests, std::vector<bool>{true}) << "a double click maximizes";
    click(empty);
    frame();
    frame();
    frame();
    // A drag on empty space moves the window; a secondary-button drag does not.
    const int before = window.moves;
    // The drag is spread over separate frames for press, move and release. The count is compared
    // with the one taken just before, so the clicks above do not affect the result.
    press(empty);
    frame({rudez::PointerMoved{empty + rudez::Vec2{30.0f, 4.0f}}});
    release(empty + rudez::Vec2{30.0f, 4.0f});
    EXPECT_EQ(window.moves, before + 1);
    press(empty, rudez::PointerButton::Secondary);
    frame({rudez::PointerMoved{empty + rudez::Vec2{60.0f, 4.0f}}});
    release(empty + rudez::Vec2{60.0f, 4.0f}, rudez::PointerButton::Secondary);
    EXPECT_EQ(window.moves, before + 1);
    // A double click on a menu heading does not maximize.
    const auto requests = window.maximize_requests.size();
    // The heading is found by its label among the frame's widget records, so the test does not
    // depend on where the menus lie.
    const rudez::FrameOutput out = frame();
    rudez::Vec2 file;
    for (const rudez::WidgetRecord& w : out.widgets)
        if (w.label == "File")
            file = w.rect.center();
    click(file);
    click(file);
    // The sizes are compared because the request from the first double click is still in the list.
    EXPECT_EQ(window.maximize_requests.size(), requests);
}

TEST_F(TitleBarTest, CloseIsReportedToTheCaller) {
    const rudez::FrameOutput out = frame();
    rudez::Vec2 close;
    for (const rudez::WidgetRecord& w : out.widgets)
        if (w.label == labels.close)
            close = w.rect.center();
    press(close);
    frame({rudez::PointerButtonEvent{close, rudez::PointerButton::Primary, false, {}}});
    // The close button does not act on the window; its click comes back as the result of
    // show_title_bar. Every frame overwrites closed, so this check has to follow the release
    // directly.
    EXPECT_TRUE(closed);
}

} // namespace
} // namespace shell_test
