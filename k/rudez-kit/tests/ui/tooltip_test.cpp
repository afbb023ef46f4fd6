/*
 * Steps a Harness through frames on its own clock and checks when a widget's hover text appears
 * and when the next frame is asked for. Each build passes a Response and a text to widget_info;
 * the Context counts how long the pointer has rested, and after the frame the tests read
 * shown_tooltip and repaint_after. Time passes through advance, so a test waits without sleeping.
 */
#include "rudez/ui/harness.hpp"

#include <gtest/gtest.h>

#include <string>

namespace rudez {
namespace {

constexpr Rect button_rect{{10.0f, 10.0f}, {110.0f, 40.0f}};
constexpr Vec2 inside{50.0f, 25.0f};
constexpr Vec2 elsewhere{400.0f, 300.0f};

/// A clickable widget over button_rect with a hover text.
void button_with_tip(Ui& ui) {
    const Response r = ui.interact(button_rect, ui.id().with("tip-button"), Sense::clicks());
    ui.widget_info(r, WidgetKind::Button, "Play", std::nullopt, std::nullopt, "Start playing");
}

TEST(Tooltips, ShowOnlyOnceThePointerHasRestedForTheDelay) {
    Harness h;
    const double delay = h.ctx().style()->interaction.tooltip_delay;
    h.frame({PointerMoved{inside}}, button_with_tip);
    EXPECT_FALSE(h.ctx().shown_tooltip());
    // The runner is asked to come back when the delay ends, with no input in between.
    EXPECT_NEAR(h.last().repaint_after, delay, 1e-9);
    const std::size_t without = h.last().vertex_count();

    h.advance(delay * 0.5);
    h.frame({}, button_with_tip);
    EXPECT_FALSE(h.ctx().shown_tooltip());
    // Still waiting, so a wake-up is asked for, and only for what is left of the delay: asking for
    // the whole delay again would show the text too late.
    EXPECT_GT(h.last().repaint_after, 0.0);
    EXPECT_LT(h.last().repaint_after, delay * 0.5);

    // Advances by exactly what the context asked for, as a sleeping runner would: if that request
    // came too early, the next frame would find no tooltip and the check would fail.
    h.advance(h.last().repaint_after);
    h.frame({}, button_with_tip);
    ASSERT_TRUE(h.ctx().shown_tooltip());
    EXPECT_EQ(*h.ctx().shown_tooltip(), "Start playing");
    EXPECT_GT(h.last().vertex_count(), without) << "the tooltip is drawn";
    EXPECT_EQ(h.last().repaint_after, std::numeric_limits<double>::infinity())
        << "a shown tooltip needs no further frames";
}

TEST(Tooltips, PointerActivityStartsTheWaitAgainAndLeavingHidesIt) {
    struct Case {
        const char* name;
        std::vector<Event> events;
        bool shown_after_delay; // counted from the first rest, not from these events
    };
    const Case cases[] = {
        {"motion within the widget", {PointerMoved{{60.0f, 25.0f}}}, false},
        {"a press held on it",
         {PointerButtonEvent{inside, PointerButton::Primary, true, {}}},
         false},
        {"a wheel step", {WheelEvent{{0.0f, 1.0f}, {}}}, false},
        {"a key press", {KeyEvent{Key::A, true, false, {}}}, true},
    };
    for (const Case& c : cases) {
        Harness h;
        const double delay = h.ctx().style()->interaction.tooltip_delay;
        h.frame({PointerMoved{inside}}, button_with_tip);
        // Two waits of 0.6 make 1.2 delays since the pointer first rested but only 0.6 since the
        // event. The text therefore shows at the end only if the event did not start the wait
        // again, as with the key press.
        h.advance(delay * 0.6);
        h.frame(c.events, button_with_tip);
        h.advance(delay * 0.6);
        h.frame({}, button_with_tip);
        EXPECT_EQ(h.ctx().shown_tooltip().has_value(), c.shown_after_delay) << c.name;
    }

    Harness h;
    const double delay = h.ctx().style()->interaction.tooltip_delay;
    h.frame({PointerMoved{inside}}, button_with_tip);
    h.advance(delay);
    h.frame({}, button_with_tip);
    ASSERT_TRUE(h.ctx().shown_tooltip());
    h.frame({PointerMoved{elsewhere}}, button_with_tip);
    EXPECT_FALSE(h.ctx().shown_tooltip());
    EXPECT_EQ(h.last().repaint_after, std::numeric_limits<double>::infinity())
        << "nothing under the pointer offers a hover text";
}

TEST(Tooltips, ALabelUnderAControlOfAHigherLayerShowsNone) {
    // A hover-only label at the same place as a button in a layer shown before it but stacked
    // above it (a menu): the pointer is over the button, so the label's text must not show.
    const auto build = [](Ui& ui) {
        Context& ctx = ui.ctx();
        LayerOptions menu;
        menu.id = Id::make("menu-layer");
        menu.pos = {0.0f, 0.0f};
        menu.size = Vec2{300.0f, 200.0f};
        menu.order = LayerOptions::Order::Menu;
        ctx.show_layer(menu, [](Ui& layer) {
            layer.interact(button_rect, layer.id().with("row"), Sense::clicks());
        });
        // A copy of the menu's place and size, so both widgets cover the same points and only id
        // and order differ. Shown second, it would win if the order of calls decided.
        LayerOptions panel = menu;
        panel.id = Id::make("panel-layer");
        panel.order = LayerOptions::Order::Foreground;
        ctx.show_layer(panel, [](Ui& layer) {
            const Response r =
                layer.interact(button_rect, layer.id().with("label"), Sense::hover());
            layer.widget_info(r, WidgetKind::Label, "label", std::nullopt, std::nullopt,
                              "the label's text");
        });
    };
    Harness h;
    h.frame({PointerMoved{inside}}, build);
    h.frame({}, build);
    // The missing tooltip proves something only while this second is longer than the style's
    // tooltip_delay.
    h.advance(1.0);
    h.frame({}, build);
    EXPECT_FALSE(h.ctx().shown_tooltip());
}

} // namespace
} // namespace rudez
