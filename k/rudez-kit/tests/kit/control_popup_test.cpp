// A popup opened by a control outside any menu bar. Low in the window it opens above the
// control, so a second click on the control closes it. Where it fits neither below nor above, it
// is moved onto the screen over the control and the pointer that opened it, so one of its
// submenus opens under that pointer in the very frame of the opening click, the first frame the
// popup is shown at all.

#include "rudez/menu/behavior_menu.hpp"
#include "rudez/menu/containers.hpp"

#include "rudez/ui/harness.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace rudez {
namespace {

class ControlPopup : public ::testing::Test {
protected:
    void SetUp() override { fresh(); }
    void fresh() {
        h.emplace();
        install_theme(builtin_dark_theme(), h->ctx(), false);
    }

    void build(Ui& ui) {
        const Id id = Id::make("control");
        const Response control = ui.interact(control_rect, id, Sense::clicks());
        const MenuPopup placed = menu_row_interaction(ui, control, id.with("popup"), close);
        const Theme theme = theme_for_ui(ui);
        MenuConfig config{placed.popup, false, placed.close, menu_popup_style(theme)};
        auto style = std::make_shared<Style>(*h->ctx().style());
        config.style_modifier(*style);
        shown = show_root_popup(ui, placed, config, std::move(style), [&](Ui& content) {
            content.set_min_width(control_rect.width());
            if (plain) {
                content.label("Plain");
                return;
            }
            for (const char* group : {"Group A", "Group B", "Group C"})
                show_menu_popup(content, group, [&](Ui& sub, const MenuContext& level) {
                    show_menu_body(sub, level, [&](Ui& rows) {
                        for (const char* label : {"One", "Two"})
                            if (show_menu_row(rows, true, new_menu_label(label)).clicked)
                                close_menu(rows);
                    });
                });
        });
        open = is_popup_open(h->ctx(), placed.popup);
    }
    FrameOutput frame(std::vector<Event> events = {}) {
        return h->frame(std::move(events), [&](Ui& ui) { build(ui); });
    }

    std::optional<Harness> h;
    // Nearly the whole height of the window: the popup fits neither below nor above it, so the
    // moved popup lies over it.
    Rect control_rect{{20.0f, 40.0f}, {300.0f, 694.0f}};
    CloseBehavior close = CloseBehavior::CloseOnClick;
    bool open = false;
    bool shown = false; // what show_root_popup answered
    bool plain = false; // a label for content instead of the groups

    Id popup_id() const { return Id::make("control").with("popup"); }
    void click_at(Vec2 at) {
        frame({PointerMoved{at}, PointerButtonEvent{at, PointerButton::Primary, true, {}}});
        frame({PointerButtonEvent{at, PointerButton::Primary, false, {}}});
        frame();
    }
};

TEST_F(ControlPopup, OpeningClickNeverClosesASubmenuOpenedUnderIt) {
    frame();
    // Open once to learn where the last group row lands, then start again in a fresh context:
    // the popup must be shown for the first time in the frame of the real click.
    const Vec2 away = control_rect.min + Vec2{2.0f, 2.0f};
    frame({PointerMoved{away}, PointerButtonEvent{away, PointerButton::Primary, true, {}}});
    frame({PointerButtonEvent{away, PointerButton::Primary, false, {}}});
    frame();
    ASSERT_TRUE(open);
    const WidgetRecord* row = h->widget("Group C");
    ASSERT_NE(row, nullptr);
    const Vec2 at = row->rect.center();
    ASSERT_TRUE(control_rect.contains(at)) << "the popup covers its control";
    fresh();
    frame();
    ASSERT_FALSE(open);

    // The click on the control where the "Group C" row will be: the popup opens, its submenu
    // opens under the pointer, and the release of that click closes neither.
    frame({PointerMoved{at}, PointerButtonEvent{at, PointerButton::Primary, true, {}}});
    frame({PointerButtonEvent{at, PointerButton::Primary, false, {}}});
    EXPECT_TRUE(open);
    frame();
    EXPECT_TRUE(open);
    const WidgetRecord* one = h->widget("One");
    ASSERT_NE(one, nullptr) << "the group's submenu is open";
    // A later click outside still closes the chain.
    frame({PointerMoved{{900.0f, 100.0f}}});
    frame({PointerButtonEvent{{900.0f, 100.0f}, PointerButton::Primary, true, {}}});
    frame({PointerButtonEvent{{900.0f, 100.0f}, PointerButton::Primary, false, {}}});
    frame();
    EXPECT_FALSE(open);
}

TEST_F(ControlPopup, LowInTheWindowItOpensAboveAndASecondClickCloses) {
    control_rect = {{20.0f, 640.0f}, {300.0f, 670.0f}};
    const Vec2 at = control_rect.center();
    const auto click = [&] {
        frame({PointerMoved{at}, PointerButtonEvent{at, PointerButton::Primary, true, {}}});
        frame({PointerButtonEvent{at, PointerButton::Primary, false, {}}});
        frame();
    };
    frame();
    click();
    ASSERT_TRUE(open);
    const WidgetRecord* first = h->widget("Group A");
    const WidgetRecord* last = h->widget("Group C");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(last, nullptr);
    EXPECT_LT(first->rect.min.y, last->rect.min.y);
    EXPECT_LE(last->rect.max.y, control_rect.min.y) << "the popup lies above its control";
    click();
    EXPECT_FALSE(open);
    EXPECT_EQ(h->widget("Group A"), nullptr);
}

// Which clicks close the popup: a click on its own frame (away from any row) closes it only when
// it closes on every click; a click outside closes it either way, and Escape too.
TEST_F(ControlPopup, ClicksOnItsFrameCloseItOnlyWhereEveryClickCloses) {
    struct Case {
        CloseBehavior close;
        bool closed_by_a_click_on_the_frame;
    };
    for (const Case c : {Case{CloseBehavior::CloseOnClick, true},
                         Case{CloseBehavior::CloseOnClickOutside, false}}) {
        fresh();
        close = c.close;
        control_rect = {{20.0f, 40.0f}, {300.0f, 70.0f}};
        frame();
        click_at(control_rect.center());
        ASSERT_TRUE(open);
        const auto frame_rect = popup_rect(h->ctx(), popup_id());
        ASSERT_TRUE(frame_rect.has_value());
        // The frame's top left corner, inside its margin above the first row.
        const Vec2 margin = frame_rect->min + Vec2{2.0f, 2.0f};
        ASSERT_LT(margin.y, h->widget("Group A")->rect.min.y);
        click_at(margin);
        EXPECT_EQ(open, !c.closed_by_a_click_on_the_frame) << static_cast<int>(c.close);
        if (open) {
            click_at({900.0f, 600.0f});
            EXPECT_FALSE(open) << static_cast<int>(c.close);
        }
        click_at(control_rect.center());
        ASSERT_TRUE(open);
        frame({KeyEvent{Key::Escape, true, false, {}}});
        EXPECT_TRUE(shown) << "the frame whose Escape closes the popup still shows it";
        EXPECT_FALSE(open) << static_cast<int>(c.close);
        frame();
        EXPECT_FALSE(shown);
        EXPECT_FALSE(open) << static_cast<int>(c.close);
    }
}

// Content that takes no keys leaves Escape to the popup itself, which closes in that frame. Each
// frame that shows the popup answers that it did, the one Escape closes it in too.
TEST_F(ControlPopup, EscapeClosesAPopupOfPlainContent) {
    plain = true;
    control_rect = {{20.0f, 40.0f}, {300.0f, 70.0f}};
    frame();
    click_at(control_rect.center());
    ASSERT_TRUE(open);
    EXPECT_TRUE(shown) << "a frame that shows the popup answers so";
    ASSERT_NE(h->widget("Plain"), nullptr);
    frame({KeyEvent{Key::Escape, true, false, {}}});
    EXPECT_TRUE(shown);
    EXPECT_FALSE(open);
    frame();
    EXPECT_FALSE(shown);
    EXPECT_EQ(h->widget("Plain"), nullptr);
}

// At the right edge of the window the popup is moved back onto the screen, and its submenus
// open to the left of their rows instead of past the edge.
TEST_F(ControlPopup, AtTheRightEdgeThePopupAndItsSubmenusStayOnTheScreen) {
    control_rect = {{960.0f, 40.0f}, {1040.0f, 70.0f}};
    frame();
    click_at(control_rect.center());
    ASSERT_TRUE(open);
    const auto frame_rect = popup_rect(h->ctx(), popup_id());
    ASSERT_TRUE(frame_rect.has_value());
    EXPECT_FLOAT_EQ(frame_rect->max.x, 1080.0f); // flush with the screen's right edge
    EXPECT_LT(frame_rect->min.x, control_rect.min.x);
    EXPECT_FLOAT_EQ(frame_rect->min.y, control_rect.max.y); // still below its control
    const WidgetRecord* group = h->widget("Group A");
    ASSERT_NE(group, nullptr);
    const Rect group_rect = group->rect;
    frame({PointerMoved{group_rect.center()}});
    frame();
    frame();
    const WidgetRecord* one = h->widget("One");
    ASSERT_NE(one, nullptr) << "the submenu opened on hover";
    EXPECT_LT(one->rect.max.x, group_rect.min.x);
    EXPECT_GE(one->rect.min.x, 0.0f);
    EXPECT_NEAR(one->rect.min.y, group_rect.min.y, 0.5f); // level with its row
}

} // namespace
} // namespace rudez
