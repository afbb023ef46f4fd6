#include "rudez/ui/harness.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <vector>

namespace rudez {
namespace {

constexpr Rect button_rect{{10.0f, 10.0f}, {110.0f, 40.0f}};
constexpr Vec2 inside{50.0f, 25.0f};

PointerButtonEvent press(Vec2 pos, PointerButton b = PointerButton::Primary) {
    return {pos, b, true, {}};
}
PointerButtonEvent release(Vec2 pos, PointerButton b = PointerButton::Primary) {
    return {pos, b, false, {}};
}

/// One widget over button_rect; keeps the last response.
struct Probe {
    Sense sense = Sense::click_and_drag();
    Response last;
    int clicks = 0;
    std::function<void(Ui&)> build() {
        return [this](Ui& ui) {
            last = ui.interact(button_rect, ui.id().with("probe"), sense);
            clicks += last.clicked ? 1 : 0;
        };
    }
};

TEST(Responses, ClickNeedsPressAndReleaseOnTheWidget) {
    Harness h;
    Probe p;
    h.frame({PointerMoved{inside}}, p.build()); // the widget is known before the press
    EXPECT_TRUE(p.last.hovered);
    h.frame({press(inside)}, p.build());
    EXPECT_TRUE(p.last.pressed);
    EXPECT_FALSE(p.last.clicked);
    h.frame({release(inside)}, p.build());
    EXPECT_TRUE(p.last.clicked);
    EXPECT_FALSE(p.last.keyboard_activated);
    // Pressed on it, released outside: no click.
    h.frame({press(inside)}, p.build());
    h.frame({PointerMoved{{300.0f, 300.0f}}, release({300.0f, 300.0f})}, p.build());
    EXPECT_FALSE(p.last.clicked);
    // Pressed outside, released on it: no click.
    h.frame({press({300.0f, 300.0f})}, p.build());
    h.frame({release(inside)}, p.build());
    EXPECT_FALSE(p.last.clicked);
    EXPECT_EQ(p.clicks, 1);
}

TEST(Responses, PressAndReleaseInOneFrameClick) {
    Harness h;
    Probe p;
    h.frame({PointerMoved{inside}}, p.build());
    h.frame({press(inside), release(inside)}, p.build());
    EXPECT_TRUE(p.last.clicked);
}

TEST(Responses, DoubleClickWithinThreeTenths) {
    Harness h;
    Probe p;
    h.frame({PointerMoved{inside}}, p.build());
    h.frame({press(inside), release(inside)}, p.build());
    EXPECT_FALSE(p.last.double_clicked);
    h.frame({press(inside), release(inside)}, p.build());
    EXPECT_TRUE(p.last.double_clicked);
    // A third click starts a new pair; a slow second click is no double click.
    h.advance(0.5);
    h.frame({press(inside), release(inside)}, p.build());
    EXPECT_FALSE(p.last.double_clicked);
}

TEST(Responses, DragKeepsItsPressOrigin) {
    Harness h;
    Probe p;
    h.frame({PointerMoved{inside}}, p.build());
    h.frame({press(inside)}, p.build());
    h.frame({PointerMoved{{53.0f, 25.0f}}}, p.build()); // below the threshold
    EXPECT_FALSE(p.last.dragged);
    h.frame({PointerMoved{{80.0f, 60.0f}}}, p.build());
    EXPECT_TRUE(p.last.drag_started);
    EXPECT_TRUE(p.last.dragged);
    EXPECT_EQ(p.last.press_origin, inside);
    EXPECT_EQ(p.last.drag_delta, (Vec2{27.0f, 35.0f}));
    // Dragged outside its rect, it stays the dragged widget.
    h.frame({PointerMoved{{400.0f, 400.0f}}}, p.build());
    EXPECT_TRUE(p.last.dragged);
    EXPECT_FALSE(p.last.drag_started);
    h.frame({release({400.0f, 400.0f})}, p.build());
    EXPECT_TRUE(p.last.drag_stopped);
    EXPECT_FALSE(p.last.clicked);
}

// Backends report a button with the pointer's position, which may be news: a button event away
// from the last known position moves a drag like a motion to it would. Without a known
// position there is nothing to move from.
TEST(Responses, AButtonEventElsewhereMovesTheDrag) {
    Harness h;
    Probe p;
    h.frame({PointerMoved{inside}}, p.build());
    h.frame({press(inside), PointerMoved{{80.0f, 25.0f}}}, p.build());
    ASSERT_TRUE(p.last.dragged);
    h.frame({press({95.0f, 40.0f}, PointerButton::Secondary)}, p.build());
    EXPECT_TRUE(p.last.dragged);
    EXPECT_EQ(p.last.drag_delta, (Vec2{15.0f, 15.0f}));
    h.frame({PointerMoved{{100.0f, 40.0f}}, release({110.0f, 45.0f}, PointerButton::Secondary)},
            p.build());
    EXPECT_EQ(p.last.drag_delta, (Vec2{15.0f, 5.0f}));
    // The pointer left; it comes back with a button event: no jump from where it left.
    h.frame({PointerGone{}, press({20.0f, 20.0f}, PointerButton::Secondary)}, p.build());
    EXPECT_TRUE(p.last.dragged);
    EXPECT_EQ(p.last.drag_delta, (Vec2{0.0f, 0.0f}));
}

TEST(Responses, ClickOnlyWidgetMovedTooFarIsNoClick) {
    Harness h;
    Probe p;
    p.sense = Sense::clicks();
    h.frame({PointerMoved{inside}}, p.build());
    h.frame({press(inside), PointerMoved{{90.0f, 25.0f}}, release({90.0f, 25.0f})}, p.build());
    EXPECT_FALSE(p.last.clicked);
    EXPECT_FALSE(p.last.drag_started);
}

TEST(Responses, LongPressAfterHalfASecondAndNoClickAfter) {
    Harness h;
    Probe p;
    h.frame({PointerMoved{inside}}, p.build());
    h.frame({press(inside)}, p.build());
    EXPECT_LE(h.last().repaint_after, 0.5); // the runner wakes up for it
    h.advance(0.30);
    h.frame({}, p.build());
    EXPECT_FALSE(p.last.long_pressed);
    h.advance(0.20);
    h.frame({}, p.build());
    EXPECT_TRUE(p.last.long_pressed);
    h.frame({}, p.build());
    EXPECT_FALSE(p.last.long_pressed); // once per press
    h.frame({release(inside)}, p.build());
    EXPECT_FALSE(p.last.clicked);
}

TEST(Responses, SecondaryClick) {
    Harness h;
    Probe p;
    h.frame({PointerMoved{inside}}, p.build());
    h.frame({press(inside, PointerButton::Secondary), release(inside, PointerButton::Secondary)},
            p.build());
    EXPECT_TRUE(p.last.secondary_clicked);
    EXPECT_FALSE(p.last.clicked);
}

TEST(Responses, TopmostOfOverlappingWidgetsTakesThePress) {
    Harness h;
    Response below, above;
    auto build = [&](Ui& ui) {
        below = ui.interact(button_rect, ui.id().with("below"), Sense::clicks());
        above =
            ui.interact({{50.0f, 10.0f}, {150.0f, 40.0f}}, ui.id().with("above"), Sense::clicks());
    };
    h.frame({}, build); // both known before the pointer arrives
    h.frame({PointerMoved{{60.0f, 20.0f}}}, build);
    EXPECT_FALSE(below.hovered);
    EXPECT_TRUE(above.hovered);
    h.frame({press({60.0f, 20.0f}), release({60.0f, 20.0f})}, build);
    EXPECT_TRUE(above.clicked);
    EXPECT_FALSE(below.clicked);
}

TEST(Responses, CoveredPartsOfAnAreaAreTheWidgetsDrawnAboveIt) {
    // A title bar's drag area with what lies around it: only widgets that take presses and were
    // registered after it (or in a layer above) cover it; a label, a disabled button, a widget
    // beneath and one outside do not.
    Harness h;
    const Rect bar{{0.0f, 0.0f}, {400.0f, 30.0f}};
    const Id area = Id::make("bar");
    auto build = [&](Ui& ui) {
        ui.interact({{0.0f, 0.0f}, {50.0f, 30.0f}}, ui.id().with("beneath"), Sense::clicks());
        ui.interact(bar, area, Sense::click_and_drag());
        ui.interact({{60.0f, 4.0f}, {120.0f, 26.0f}}, ui.id().with("menu"), Sense::clicks());
        ui.interact({{130.0f, 4.0f}, {200.0f, 26.0f}}, ui.id().with("label"), Sense::hover());
        ui.set_enabled(false);
        ui.interact({{210.0f, 4.0f}, {260.0f, 26.0f}}, ui.id().with("disabled"), Sense::clicks());
        ui.set_enabled(true);
        ui.interact({{380.0f, 20.0f}, {440.0f, 60.0f}}, ui.id().with("edge"), Sense::clicks());
        ui.interact({{0.0f, 100.0f}, {50.0f, 130.0f}}, ui.id().with("outside"), Sense::clicks());
        h.ctx().show_layer({Id::make("popup"),
                            {300.0f, 10.0f},
                            Vec2{40.0f, 40.0f},
                            LayerOptions::Order::Foreground,
                            false},
                           [&](Ui& layer) {
                               layer.interact({{300.0f, 10.0f}, {340.0f, 50.0f}},
                                              layer.id().with("row"), Sense::clicks());
                           });
    };
    EXPECT_TRUE(h.ctx().covered_parts(area).empty()) << "nothing drawn yet";
    h.frame({}, build);
    const std::vector<Rect> parts = h.ctx().covered_parts(area);
    const std::vector<Rect> want = {{{60.0f, 4.0f}, {120.0f, 26.0f}},
                                    {{380.0f, 20.0f}, {400.0f, 30.0f}},
                                    {{300.0f, 10.0f}, {340.0f, 30.0f}}};
    ASSERT_EQ(parts.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(parts[i].min, want[i].min) << i;
        EXPECT_EQ(parts[i].max, want[i].max) << i;
    }
}

TEST(Responses, DisabledAndInvisibleRegionsSenseNothing) {
    UiOptions disabled, invisible, sizing;
    disabled.disabled = true;
    invisible.invisible = true;
    sizing.sizing_pass = true;
    for (const UiOptions& options : {disabled, invisible, sizing}) {
        Harness h;
        Response r;
        auto build = [&](Ui& ui) {
            ui.scope(options, [&](Ui& inner) {
                r = inner.interact(button_rect, inner.id().with("w"), Sense::clicks());
            });
        };
        h.frame({PointerMoved{inside}}, build);
        h.frame({press(inside), release(inside)}, build);
        EXPECT_FALSE(r.hovered);
        EXPECT_FALSE(r.clicked);
    }
}

// Enter and Space click the focused widget only while it is drawn and enabled: a widget
// disabled, or no longer drawn, after it took the focus is not activated from the keyboard, and
// the press stays for the application to read.
TEST(Responses, KeyboardActivationNeedsAnEnabledDrawnWidget) {
    for (const Key key : {Key::Enter, Key::Space})
        for (const bool gone : {false, true}) {
            Harness h;
            Response first;
            bool disabled = false;
            bool drawn = true;
            bool key_seen = false; // the press is left for the application
            auto build = [&](Ui& ui) {
                first = {};
                key_seen = ui.ctx().input().key_pressed(key);
                if (!drawn)
                    return;
                UiOptions options;
                options.disabled = disabled;
                ui.scope(options, [&](Ui& inner) { first = inner.button("First"); });
            };
            h.frame({}, build);
            h.frame({KeyEvent{Key::Tab, true, false, {}}}, build);
            ASSERT_TRUE(first.has_focus);
            if (gone)
                drawn = false;
            else
                disabled = true;
            h.frame({}, build);
            h.frame({KeyEvent{key, true, false, {}}}, build);
            EXPECT_FALSE(first.clicked) << gone;
            EXPECT_FALSE(first.keyboard_activated) << gone;
            EXPECT_TRUE(key_seen) << gone;
            drawn = true;
            disabled = false;
            h.frame({}, build);
            EXPECT_FALSE(first.clicked) << gone;
        }
}

TEST(Responses, TabFocusAndKeyboardActivation) {
    Harness h;
    Response first, second;
    auto build = [&](Ui& ui) {
        first = ui.button("First");
        second = ui.button("Second");
    };
    h.frame({}, build);
    h.frame({KeyEvent{Key::Tab, true, false, {}}}, build);
    EXPECT_TRUE(first.has_focus);
    EXPECT_TRUE(first.gained_focus);
    h.frame({KeyEvent{Key::Tab, true, false, {}}}, build);
    EXPECT_TRUE(second.has_focus);
    EXPECT_FALSE(first.has_focus);
    h.frame({KeyEvent{Key::Tab, true, false, Modifiers::shift_only()}}, build);
    EXPECT_TRUE(first.has_focus);
    const FrameOutput out = h.frame({KeyEvent{Key::Enter, true, false, {}}}, build);
    EXPECT_TRUE(first.clicked);
    EXPECT_TRUE(first.keyboard_activated);
    EXPECT_FALSE(second.clicked);
    ASSERT_NE(h.widget("First"), nullptr);
    EXPECT_TRUE(h.widget("First")->focused);
    // A press elsewhere takes the focus away; Enter then activates nothing.
    h.frame({press({900.0f, 600.0f}), release({900.0f, 600.0f})}, build);
    h.frame({KeyEvent{Key::Enter, true, false, {}}}, build);
    EXPECT_FALSE(first.clicked);
    (void)out;
}

TEST(Responses, FocusRequestAndLossWhenTheWidgetGoes) {
    Harness h;
    bool show = true;
    Response r;
    auto build = [&](Ui& ui) {
        if (show)
            r = ui.button("Go");
    };
    h.frame({}, build);
    h.ctx().request_focus(r.id);
    h.frame({}, build);
    EXPECT_TRUE(r.has_focus);
    show = false;
    h.frame({}, build);
    EXPECT_FALSE(h.ctx().focused());
}

TEST(Accessibility, RecordsOfTheFinalPass) {
    Harness h;
    h.frame({}, [](Ui& ui) {
        ui.label("Tempo");
        UiOptions off;
        off.disabled = true;
        ui.scope(off, [](Ui& inner) { inner.button("Export"); });
    });
    ASSERT_EQ(h.last().widgets.size(), 2u);
    const WidgetRecord* label = h.widget("Tempo");
    const WidgetRecord* button = h.widget("Export");
    ASSERT_NE(label, nullptr);
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(label->kind, WidgetKind::Label);
    EXPECT_EQ(button->kind, WidgetKind::Button);
    EXPECT_FALSE(button->enabled);
    EXPECT_GT(button->rect.min.y, label->rect.max.y); // laid out top down
}

TEST(Repaint, RequestsAndTheWorkerSignal) {
    Harness h;
    auto build = [&](Ui& ui) { ui.ctx().request_repaint_after(2.0); };
    EXPECT_EQ(h.frame({}, build).repaint_after, 2.0);
    EXPECT_EQ(h.frame({}, [](Ui&) {}).repaint_after, std::numeric_limits<double>::infinity());
    int woken = 0;
    h.ctx().repaint_signal()->set_waker([&] { ++woken; });
    std::thread worker([signal = h.ctx().repaint_signal()] { signal->request(); });
    worker.join();
    EXPECT_EQ(woken, 1);
    EXPECT_EQ(h.frame({}, build).repaint_after, 0.0);
    EXPECT_EQ(h.frame({}, build).repaint_after, 2.0);
}

// Of several requests in a frame the earliest wins; a time that is negative or no number asks
// for the next frame at once.
TEST(Repaint, TheEarliestRequestWinsAndATimeThatIsNoTimeMeansAtOnce) {
    const double nan = std::nan("");
    const double infinity = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        std::vector<double> requests;
        double want;
    };
    const Case cases[] = {
        {"later then sooner", {3.0, 1.5}, 1.5},
        {"sooner then later", {1.5, 3.0}, 1.5},
        {"negative", {-1.0}, 0.0},
        {"NaN after a time", {2.0, nan}, 0.0},
        {"never", {infinity}, infinity},
    };
    Harness h;
    for (const Case& c : cases) {
        const FrameOutput out = h.frame({}, [&](Ui& ui) {
            for (const double seconds : c.requests)
                ui.ctx().request_repaint_after(seconds);
        });
        EXPECT_EQ(out.repaint_after, c.want) << c.name;
    }
}

} // namespace
} // namespace rudez

namespace rudez {
namespace {

// Menus lie above every other layer whatever the order layers are shown in: a menu opened from
// the title bar is shown before a floating window the body shows later in the frame, yet it is
// drawn over that window and takes the press where both lie.
TEST(Layers, AMenuShownFirstLiesAboveLaterForegroundLayers) {
    int row_clicks = 0;
    int window_clicks = 0;
    const auto layer = [](Id id, LayerOptions::Order order, Color32 fill,
                          const std::function<void(Ui&)>& content) {
        return [=](Ui& ui) {
            LayerOptions options;
            options.id = id;
            options.pos = {0.0f, 0.0f};
            options.size = Vec2{300.0f, 200.0f};
            options.order = order;
            ui.ctx().show_layer(options, [&](Ui& inner) {
                inner.painter().rect_filled(button_rect, 0.0f, fill);
                content(inner);
            });
        };
    };
    const Color32 menu_fill = Color32::hex(0x102030);
    const Color32 window_fill = Color32::hex(0x405060);
    const auto menu = layer(Id::make("menu"), LayerOptions::Order::Menu, menu_fill, [&](Ui& ui) {
        row_clicks += ui.interact(button_rect, ui.id().with("row"), Sense::clicks()).clicked;
    });
    const auto floating =
        layer(Id::make("guide"), LayerOptions::Order::Foreground, window_fill, [&](Ui& ui) {
            window_clicks +=
                ui.interact(button_rect, ui.id().with("close"), Sense::clicks()).clicked;
        });
    const auto build = [&](Ui& ui) {
        menu(ui);
        floating(ui);
    };
    Harness h;
    h.frame({PointerMoved{inside}}, build);
    h.click(inside, build);
    EXPECT_EQ(row_clicks, 1);
    EXPECT_EQ(window_clicks, 0);

    // The last list drawn (back to front) holds the menu's fill.
    const FrameOutput& out = h.last();
    ASSERT_FALSE(out.lists.empty());
    const auto holds = [](const DrawList& list, Color32 c) {
        const std::uint32_t packed =
            static_cast<std::uint32_t>(c.r) | static_cast<std::uint32_t>(c.g) << 8 |
            static_cast<std::uint32_t>(c.b) << 16 | static_cast<std::uint32_t>(c.a) << 24;
        return std::any_of(list.vertices.begin(), list.vertices.end(),
                           [&](const Vertex& v) { return v.color == packed; });
    };
    EXPECT_TRUE(holds(out.lists.back(), menu_fill));
    EXPECT_FALSE(holds(out.lists.back(), window_fill));
}

} // namespace
} // namespace rudez
