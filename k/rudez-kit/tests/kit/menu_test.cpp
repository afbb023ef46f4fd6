#include "rudez/menu/behavior_bar.hpp"

#include "rudez/ui/harness.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

namespace rudez {
namespace {

// ---------------------------------------------------------------------------------------------
// Records and small operations.

MenuEntry on(std::uint64_t id) {
    return {Id{id}, true};
}
MenuEntry off(std::uint64_t id) {
    return {Id{id}, false};
}

TEST(MenuFocusStep, WrapsSkipsDisabledAndStartsFromTheEnds) {
    const std::vector<MenuEntry> rows{off(1), on(2), on(3), off(4), on(5), off(6)};
    struct Case {
        std::optional<std::uint64_t> current;
        MenuFocusMove move;
        bool backwards;
        std::uint64_t want;
    };
    const Case cases[] = {
        {std::nullopt, MenuFocusMove::First, false, 2},
        {std::nullopt, MenuFocusMove::Last, false, 5},
        {5, MenuFocusMove::Step, false, 2}, // from the last enabled row to the first
        {2, MenuFocusMove::Step, true, 5},  // and back
        {3, MenuFocusMove::Step, false, 5}, // over the disabled row
        {std::nullopt, MenuFocusMove::Step, false, 2},
        {std::nullopt, MenuFocusMove::Step, true, 5},
        {99, MenuFocusMove::Step, false, 2}, // focus on the heading, not a row
        {99, MenuFocusMove::Step, true, 5},
        {4, MenuFocusMove::Step, false, 2}, // a disabled row is not among the candidates
    };
    for (const Case& c : cases) {
        const auto current = c.current ? std::optional<Id>(Id{*c.current}) : std::nullopt;
        EXPECT_EQ(step_menu_focus(rows, current, c.move, c.backwards), Id{c.want})
            << (c.current ? *c.current : 0) << " " << static_cast<int>(c.move) << c.backwards;
    }
    const std::vector<MenuEntry> dead{off(1), off(2)};
    EXPECT_FALSE(step_menu_focus(dead, Id{1}, MenuFocusMove::Step, false));
    EXPECT_FALSE(step_menu_focus(dead, std::nullopt, MenuFocusMove::First, false));
    EXPECT_FALSE(step_menu_focus({}, std::nullopt, MenuFocusMove::Last, false));
}

TEST(MenuNavigationRecords, DefaultsWidthsAndChains) {
    Harness h;
    Context& ctx = h.ctx();
    h.frame({}, [&](Ui& ui) {
        const Id popup = Id::make("never drawn");
        EXPECT_FALSE(read_menu_navigation(ctx, popup));
        EXPECT_FLOAT_EQ(menu_popup_width(ctx, popup), 232.0f);
        MenuNavigation narrow;
        narrow.applied_width = 180.0f;
        store_menu_navigation(ctx, popup, narrow);
        EXPECT_FLOAT_EQ(menu_popup_width(ctx, popup), 232.0f);
        narrow.applied_width = std::nanf("");
        store_menu_navigation(ctx, popup, narrow);
        EXPECT_FLOAT_EQ(menu_popup_width(ctx, popup), 232.0f);

        // A chain of open items that loops back stops at the first repeated id.
        const Id a = Id::make("a"), b = Id::make("b");
        mark_menu_shown(ctx, a);
        set_open_item(ctx, a, b);
        set_open_item(ctx, b, a);
        collect_open_menu_chain(ctx, a);
        EXPECT_EQ(menu_open_item(ctx, a), b);
        EXPECT_EQ(menu_open_item(ctx, b), a);

        // Without a bar record and without a complete list, a bar move changes nothing.
        const Id bar = Id::make("bar");
        sync_menu_bar_navigation(ui, MenuLevel{Id::make("h"), popup, std::nullopt, bar}, false);
        EXPECT_FALSE(read_menu_bar_navigation(ctx, menu_bar_key(bar)));
        EXPECT_EQ(ctx.focused(), std::nullopt);

        load_menu_navigation_state(ctx, popup, MenuFocusMove::Last);
        const auto loaded = read_menu_navigation(ctx, popup);
        EXPECT_TRUE(loaded->held_open);
        EXPECT_FALSE(loaded->closed_by_key);
        EXPECT_EQ(loaded->pending_focus, MenuFocusMove::Last);
        mark_menu_closed_by_key(ctx, popup);
        EXPECT_FALSE(read_menu_navigation(ctx, popup)->held_open);
        EXPECT_TRUE(read_menu_navigation(ctx, popup)->closed_by_key);
        EXPECT_EQ(read_menu_navigation(ctx, popup)->pending_focus, MenuFocusMove::Last);
    });
    // An open item whose menu was not shown in the previous pass reads as none.
    h.frame({}, [](Ui&) {});
    h.frame({}, [&](Ui&) { EXPECT_FALSE(menu_open_item(ctx, Id::make("a"))); });
}

// A menu driven from the keyboard stays held open while the pointer rests, and lets go on the
// first pass in which the pointer moves along either axis.
TEST(MenuNavigationRecords, KeyboardHoldLastsUntilThePointerMoves) {
    struct Case {
        const char* what;
        Vec2 second; // where the pointer is on the pass after the hold
        bool held;
    };
    const Vec2 rest{50.0f, 50.0f};
    const Case cases[] = {
        {"resting", rest, true},
        {"moved across", {60.0f, 50.0f}, false},
        {"moved down", {50.0f, 60.0f}, false},
        {"moved both ways", {60.0f, 60.0f}, false},
    };
    for (const Case& c : cases) {
        Harness h;
        Context& ctx = h.ctx();
        const Id popup = Id::make("held popup");
        const MenuLevel level{Id::make("held heading"), popup, std::nullopt, std::nullopt};
        h.frame({PointerMoved{rest}}, [&](Ui&) {});
        h.frame({PointerMoved{rest}},
                [&](Ui&) { load_menu_navigation_state(ctx, popup, MenuFocusMove::First); });
        h.frame({PointerMoved{c.second}}, [&](Ui& ui) {
            (void)begin_menu_pass(ui, level);
            const auto record = read_menu_navigation(ctx, popup);
            ASSERT_TRUE(record) << c.what;
            EXPECT_EQ(record->held_open, c.held) << c.what;
        });
    }
}

TEST(MenuNavigationRecords, StoredRecordReadsBackWholeOrAsTheDefaults) {
    Harness h;
    Context& ctx = h.ctx();
    h.frame({}, [&](Ui&) {
        const Id popup = Id::make("snapshot popup");
        const MenuNavigation absent = read_menu_navigation(ctx, popup).value_or(MenuNavigation{});
        EXPECT_TRUE(absent.rows.empty());
        EXPECT_EQ(absent.pass, 0u);
        EXPECT_FALSE(absent.bar);
        EXPECT_FLOAT_EQ(absent.applied_width, 0.0f);
        EXPECT_FALSE(absent.held_open);
        EXPECT_FALSE(absent.pending_focus);

        MenuNavigation stored;
        stored.rows = {on(7), off(8)};
        stored.pass = 12;
        stored.bar = Id::make("bar");
        stored.widest_row = 140.0f;
        stored.applied_width = 260.0f;
        stored.closed_by_key = true;
        stored.pending_focus = MenuFocusMove::Last;
        store_menu_navigation(ctx, popup, stored);
        const MenuNavigation got = read_menu_navigation(ctx, popup).value_or(MenuNavigation{});
        EXPECT_EQ(got.rows, stored.rows);
        EXPECT_EQ(got.pass, 12u);
        EXPECT_EQ(got.bar, Id::make("bar"));
        EXPECT_FLOAT_EQ(got.widest_row, 140.0f);
        EXPECT_FLOAT_EQ(got.applied_width, 260.0f);
        EXPECT_TRUE(got.closed_by_key);
        EXPECT_EQ(got.pending_focus, MenuFocusMove::Last);
    });
}

// A submenu opened from the keyboard is held on the pass that opens it and on the passes after,
// until a key closes it: Left or Escape (closed by key) or a key activation of its open row.
TEST(MenuNavigationRecords, SubmenuHeldOpenFromTheKeyboardUntilAKeyClosesIt) {
    struct Case {
        const char* what;
        bool loaded, closed_by_key, key_activated, was_open, held;
    };
    const Case cases[] = {
        {"never opened from the keyboard", false, false, false, true, false},
        {"opened by Right this pass", true, false, false, false, true},
        {"opened by Enter this pass", true, false, true, false, true},
        {"open on a later pass", true, false, false, true, true},
        {"key activation of the open row", true, false, true, true, false},
        {"closed by key", true, true, false, true, false},
    };
    for (const Case& c : cases) {
        Harness h;
        Context& ctx = h.ctx();
        const Id popup = Id::make("held submenu");
        h.frame({}, [&](Ui&) {
            if (c.loaded)
                load_menu_navigation_state(ctx, popup, MenuFocusMove::First);
            if (c.closed_by_key)
                mark_menu_closed_by_key(ctx, popup);
            EXPECT_EQ(submenu_held_open(ctx, popup, c.key_activated, c.was_open), c.held) << c.what;
        });
    }
}

// ---------------------------------------------------------------------------------------------
// Keys and shortcuts.

KeyEvent press(Key key, Modifiers m = {}, bool repeat = false) {
    return KeyEvent{key, true, repeat, m};
}

TEST(MenuShortcuts, ModifierRule) {
    const Modifiers none{};
    const Modifiers ctrl{false, true, false, true};
    const Modifiers ctrl_shift{false, true, true, true};
    const Modifiers shift{false, false, true, false};
    const Modifiers cmd_mac{false, false, false, true, true};
    const Shortcut undo{.command = true, .key = Key::Z};
    const Shortcut redo{.shift = true, .command = true, .key = Key::Z};
    const Shortcut ctrl_z{.ctrl = true, .key = Key::Z};
    const Shortcut mac_z{.mac_cmd = true, .key = Key::Z};
    const Shortcut plain_z{.key = Key::Z};
    struct Case {
        const char* name;
        KeyEvent event;
        Shortcut shortcut;
        bool fires;
    };
    const Case cases[] = {
        {"Command+Z on Ctrl+Z", press(Key::Z, ctrl), undo, true},
        {"Command+Z on Ctrl+Shift+Z", press(Key::Z, ctrl_shift), undo, false},
        {"Command+Shift+Z on Ctrl+Z", press(Key::Z, ctrl), redo, false},
        {"Command+Shift+Z on Ctrl+Shift+Z", press(Key::Z, ctrl_shift), redo, true},
        {"Ctrl+Z needs ctrl", press(Key::Z, Modifiers{false, false, false, true}), ctrl_z, false},
        {"Z on Ctrl+Z", press(Key::Z, ctrl), plain_z, false},
        {"Z on Z", press(Key::Z, none), plain_z, true},
        {"Z on Shift+Z", press(Key::Z, shift), plain_z, false},
        {"Command+Z on the Apple key", press(Key::Z, cmd_mac), undo, true},
        {"Apple-only shortcut on Ctrl+Z", press(Key::Z, ctrl), mac_z, false},
        {"a release", KeyEvent{Key::Z, false, false, ctrl}, undo, false},
        {"another key", press(Key::Y, ctrl), undo, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(shortcut_matches(c.event, c.shortcut), c.fires) << c.name;
}

TEST(MenuShortcuts, HeldKeyActsOnceAndEveryPressIsTaken) {
    const Modifiers ctrl{false, true, false, true};
    const Shortcut undo{.command = true, .key = Key::Z};
    RawInput raw;
    raw.events = {press(Key::Z, ctrl), press(Key::A), press(Key::Z, ctrl, true)};
    FrameInput first(raw);
    EXPECT_TRUE(consume_shortcut(first, undo));
    ASSERT_EQ(first.events().size(), 1u); // both presses gone, the other key kept
    EXPECT_FALSE(consume_shortcut(first, undo));
    // Only auto-repeats while the key stays down: consumed without acting.
    raw.events = {press(Key::Z, ctrl, true), press(Key::Z, ctrl, true)};
    FrameInput held(raw);
    EXPECT_FALSE(consume_shortcut(held, undo));
    EXPECT_TRUE(held.events().empty());
}

TEST(MenuKeys, ConsumeKeyIgnoresShiftAndAltButNotCtrl) {
    Harness h;
    bool ctrl_taken = true, shift_taken = false;
    std::size_t left = 99;
    h.frame({press(Key::ArrowDown, Modifiers{false, true, false, true})},
            [&](Ui& ui) { ctrl_taken = consume_key(ui.ctx(), Key::ArrowDown); });
    h.frame({press(Key::ArrowDown, Modifiers{false, false, true, false}),
             press(Key::ArrowDown, Modifiers{true, false, false, false}, true)},
            [&](Ui& ui) {
                shift_taken = consume_key(ui.ctx(), Key::ArrowDown);
                left = ui.ctx().input().events().size();
            });
    EXPECT_FALSE(ctrl_taken);
    EXPECT_TRUE(shift_taken);
    EXPECT_EQ(left, 0u);
}

TEST(MenuShortcuts, Text) {
    Harness h;
    Context& ctx = h.ctx();
    EXPECT_EQ(format_shortcut_text(ctx, {.shift = true, .command = true, .key = Key::Z}),
              "Ctrl+Shift+Z");
    EXPECT_EQ(format_shortcut_text(ctx, {.command = true, .key = Key::ArrowUp}), "Ctrl+\u2191");
    EXPECT_EQ(format_shortcut_text(ctx, {.key = Key::ArrowLeft}), "\u2190");
    EXPECT_EQ(format_shortcut_text(ctx, {.alt = true, .key = Key::F4}), "Alt+F4");
    EXPECT_EQ(format_shortcut_text(ctx, {.ctrl = true, .key = Key::O}), "Ctrl+O");
}

// Every key a menu can show gets its own name: digits and letters by their character (both ends
// of each run), the named keys by name, the function keys by number, arrows by their symbol, and
// a code outside the named keys reads "?" rather than a wrong character. The modifiers always
// come in the order Ctrl, Alt, Shift.
TEST(MenuShortcuts, NamesEveryKindOfKey) {
    Harness h;
    Context& ctx = h.ctx();
    const struct {
        Key key;
        const char* want;
    } cases[] = {
        {Key::Num0, "0"},
        {Key::Num9, "9"},
        {Key::A, "A"},
        {Key::Z, "Z"},
        {static_cast<Key>('0' - 1), "?"},
        {static_cast<Key>('9' + 1), "?"},
        {static_cast<Key>('A' - 1), "?"},
        {static_cast<Key>('Z' + 1), "?"},
        {Key::Enter, "Enter"},
        {Key::Escape, "Escape"},
        {Key::Space, "Space"},
        {Key::Tab, "Tab"},
        {Key::Backspace, "Backspace"},
        {Key::Delete, "Delete"},
        {Key::Insert, "Insert"},
        {Key::Home, "Home"},
        {Key::End, "End"},
        {Key::PageUp, "PageUp"},
        {Key::PageDown, "PageDown"},
        {Key::ArrowDown, "\u2193"},
        {Key::ArrowRight, "\u2192"},
        {Key::Minus, "Minus"},
        {Key::Plus, "Plus"},
        {Key::Comma, "Comma"},
        {Key::Period, "Period"},
        {Key::F1, "F1"},
        {Key::F10, "F10"},
        {Key::F12, "F12"},
        {static_cast<Key>(static_cast<int>(Key::F12) + 1), "?"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(format_shortcut_text(ctx, {.key = c.key}), c.want) << static_cast<int>(c.key);
    EXPECT_EQ(
        format_shortcut_text(ctx, {.alt = true, .shift = true, .command = true, .key = Key::Num9}),
        "Ctrl+Alt+Shift+9");
    EXPECT_EQ(format_shortcut_text(ctx, {.command = true, .key = Key::F12}), "Ctrl+F12");
}

// A bar menu stays open only while something shows it (or keeps it open) every pass: one pass
// without either is allowed, the second closes it, so a menu whose bar vanished does not linger.
// Only one popup is open at a time, and keeping another one open keeps nothing.
TEST(PopupMemory, LapsesAfterOnePassWithoutBeingKept) {
    Harness h;
    const Id file = Id::make("file-popup"), edit = Id::make("edit-popup");
    struct Seen {
        bool file_open = false, edit_open = false;
        std::optional<Id> open;
    };
    auto look = [&](const std::function<void(Context&)>& act) {
        Seen seen;
        h.frame({}, [&](Ui& ui) {
            act(ui.ctx());
            seen = {is_popup_open(ui.ctx(), file), is_popup_open(ui.ctx(), edit),
                    open_popup_id(ui.ctx())};
        });
        return seen;
    };
    auto nothing = [](Context&) {};

    Seen s = look([&](Context& ctx) { open_popup(ctx, file); });
    EXPECT_TRUE(s.file_open);
    EXPECT_EQ(s.open, file);
    const std::uint64_t opened = popup_opened_pass(h.ctx());
    // Opening the popup that is already open is no new opening: its clicks still count from
    // the pass after the first one.
    s = look([&](Context& ctx) { open_popup(ctx, file); });
    EXPECT_EQ(popup_opened_pass(h.ctx()), opened);
    s = look([&](Context& ctx) { keep_popup_open(ctx, file); });
    EXPECT_TRUE(s.file_open);
    s = look([&](Context& ctx) { // a menu shown again: opened again and kept
        open_popup(ctx, file);
        keep_popup_open(ctx, file);
    });
    EXPECT_EQ(popup_opened_pass(h.ctx()), opened);
    s = look(nothing); // kept in the previous pass: still open
    EXPECT_TRUE(s.file_open);
    EXPECT_EQ(s.open, file);
    s = look(nothing); // neither shown nor kept for a whole pass
    EXPECT_FALSE(s.file_open);
    EXPECT_EQ(s.open, std::nullopt);

    // Opening again after the lapse is a new opening, and opening another popup replaces it.
    s = look([&](Context& ctx) { open_popup(ctx, file); });
    EXPECT_TRUE(s.file_open);
    EXPECT_GT(popup_opened_pass(h.ctx()), opened);
    s = look([&](Context& ctx) { open_popup(ctx, edit); });
    EXPECT_FALSE(s.file_open);
    EXPECT_TRUE(s.edit_open);
    EXPECT_EQ(s.open, edit);
    // Keeping a popup that is not the open one does not keep the open one.
    look([&](Context& ctx) { keep_popup_open(ctx, file); });
    s = look([&](Context& ctx) { keep_popup_open(ctx, file); });
    EXPECT_FALSE(s.edit_open);
    EXPECT_FALSE(s.file_open);
    // Toggling opens a closed popup and closes the open one.
    s = look([&](Context& ctx) { toggle_popup(ctx, edit); });
    EXPECT_TRUE(s.edit_open);
    s = look([&](Context& ctx) { toggle_popup(ctx, edit); });
    EXPECT_FALSE(s.edit_open);
    EXPECT_EQ(s.open, std::nullopt);
}

// A menu's open submenu counts only while both the menu and the submenu were shown in this pass
// or the one before: a submenu left undrawn for a whole pass (or whose parent menu was) reads as
// closed, so it cannot reappear later on its own.
TEST(MenuOpenItem, LapsesWhenTheMenuOrTheSubmenuIsNotShown) {
    Harness h;
    const Id menu = Id::make("file-menu"), item = Id::make("recent-item");
    auto look = [&](const std::function<void(Context&)>& act) {
        std::optional<Id> seen;
        h.frame({}, [&](Ui& ui) {
            act(ui.ctx());
            seen = read_open_item(ui.ctx(), menu);
        });
        return seen;
    };
    auto show_menu = [&](Context& ctx) { mark_menu_shown(ctx, menu); };
    auto show_both = [&](Context& ctx) {
        mark_menu_shown(ctx, menu);
        mark_menu_shown(ctx, item);
    };
    auto nothing = [](Context&) {};

    EXPECT_EQ(look(show_menu), std::nullopt); // nothing opened yet
    EXPECT_EQ(look([&](Context& ctx) {
                  mark_menu_shown(ctx, menu);
                  set_open_item(ctx, menu, item);
              }),
              item);
    EXPECT_EQ(look(nothing), item); // both shown in the previous pass
    EXPECT_EQ(look(nothing), std::nullopt);
    EXPECT_EQ(look(show_both), item); // shown again: the choice was kept
    EXPECT_EQ(look(show_menu), item);
    EXPECT_EQ(look(show_menu), std::nullopt); // the submenu was not shown for a pass
    look(show_both);
    EXPECT_EQ(look([&](Context& ctx) { mark_menu_shown(ctx, item); }), item);
    EXPECT_EQ(look([&](Context& ctx) { mark_menu_shown(ctx, item); }), std::nullopt); // the menu
    look(show_both);
    EXPECT_EQ(look([&](Context& ctx) { clear_open_item(ctx, menu); }), std::nullopt);
    EXPECT_EQ(look(show_both), std::nullopt);
}

// ---------------------------------------------------------------------------------------------
// Scripted sessions over a bar of three menus: File (with a nested submenu and a disabled row),
// Edit and View.

class MenuSession : public ::testing::Test {
protected:
    void SetUp() override { install_theme(builtin_dark_theme(), h.ctx(), false); }
    // File opened by a click, then Recent's submenu by the pointer resting on its row.
    void open_recent_by_pointer() {
        frame();
        click("File");
        frame();
        move_to("Recent");
        frame();
    }

    void build(Ui& ui) {
        if (bar_disabled)
            ui.disable();
        inside_seen["window"] = is_inside_menu(ui);
        if (outside_reports)
            record_menu_row_width(ui, *outside_reports); // a region that is no menu
        if (!bar_hidden)
            build_bar(ui);
        if (with_field) {
            // Another widget of the window (a text field, say), away from the menus.
            UiOptions o;
            o.id_salt = "field";
            o.max_rect = Rect{{700.0f, 600.0f}, {900.0f, 640.0f}};
            Ui area = ui.child(o);
            area.button("Field");
            ui.end_child(area);
        }
    }

    void build_bar(Ui& ui) {
        show_menu_bar(ui, [&](Ui& bar) {
            inside_seen["bar"] = is_inside_menu(bar);
            file = show_menu_popup(bar, "File", [&](Ui& m, const MenuContext& level) {
                show_menu_body(m, level, [&](Ui& rows) {
                    inside_seen["menu"] = is_inside_menu(rows);
                    row(rows, "New");
                    MenuRow open = new_menu_label("Open");
                    open.enabled = false;
                    if (show_menu_row(rows, true, open).clicked)
                        actions.push_back("Open");
                    const bool rows_enabled = rows.is_enabled();
                    if (recent_disabled)
                        rows.disable();
                    recent = show_menu_popup(rows, "Recent", [&](Ui& r, const MenuContext& l) {
                        show_menu_body(r, l, [&](Ui& rr) {
                            inside_seen["submenu"] = is_inside_menu(rr);
                            row(rr, "One");
                            row(rr, "Two");
                            show_menu_popup(rr, "More", [&](Ui& d, const MenuContext& dl) {
                                show_menu_body(d, dl, [&](Ui& dr) { row(dr, "Deep"); });
                            });
                        });
                    });
                    rows.set_enabled(rows_enabled);
                    row(rows, "Quit", Icon::Plus);
                });
            });
            if (!edit_absent)
                edit = show_menu_popup(bar, "Edit", [&](Ui& m, const MenuContext& level) {
                    show_menu_body(m, level, [&](Ui& rows) {
                        MenuRow undo = new_menu_label("Undo");
                        undo.shortcut = Shortcut{.command = true, .key = Key::Z};
                        if (show_menu_row(rows, true, undo).clicked)
                            actions.push_back("Undo");
                        MenuRow redo = new_menu_label("Redo");
                        redo.enabled = false;
                        show_menu_row(rows, true, redo);
                        if (edit_wide > 0.0f) {
                            // A row of a chosen width, standing for a long translated label.
                            record_menu_row_width(rows, edit_wide);
                            rows.allocate_space({std::max(rows.available_rect().width(), edit_wide),
                                                 menu_row_height});
                        }
                        if (edit_reports)
                            record_menu_row_width(rows, *edit_reports); // reported, not laid out
                    });
                });
            const bool was = bar.is_enabled();
            if (view_disabled)
                bar.disable();
            view = show_menu_popup(bar, "View", [&](Ui& m, const MenuContext& level) {
                show_menu_body(m, level, [&](Ui& rows) {
                    MenuRow zoom = new_menu_label("Zoom");
                    zoom.checked = true;
                    show_menu_row(rows, true, zoom);
                    row(rows, "Grid");
                });
            });
            bar.set_enabled(was);
        });
    }

    void row(Ui& ui, const char* label, Icon icon = Icon::House) {
        MenuRow r = new_menu_label(label);
        r.icon = icon;
        if (show_menu_row(ui, true, r).clicked) {
            actions.push_back(label);
            close_menu(ui);
        }
    }

    FrameOutput frame(std::vector<Event> events = {}) {
        return h.frame(std::move(events), [&](Ui& ui) { build(ui); });
    }
    FrameOutput key(Key k, Modifiers m = {}) { return frame({press(k, m)}); }
    Vec2 centre(const char* label) {
        const WidgetRecord* w = h.widget(label);
        EXPECT_NE(w, nullptr) << label;
        return w != nullptr ? w->rect.center() : Vec2{};
    }
    FrameOutput move_to(const char* label, Vec2 nudge = {}) {
        return frame({PointerMoved{centre(label) + nudge}});
    }
    void click(const char* label) {
        const Vec2 at = centre(label);
        frame({PointerMoved{at}, PointerButtonEvent{at, PointerButton::Primary, true, {}}});
        frame({PointerButtonEvent{at, PointerButton::Primary, false, {}}});
    }
    bool shown(const char* label) const { return h.widget(label) != nullptr; }
    // The widget holding keyboard focus after the frame (focus moved late in a pass is not in
    // the widget records' flags yet).
    std::string focused() {
        const auto id = h.ctx().focused();
        if (!id)
            return "";
        for (const WidgetRecord& w : h.last().widgets)
            if (w.id == *id)
                return w.label;
        return "(unlisted)";
    }
    bool open(const MenuHeadingResult& heading) {
        return is_popup_open(h.ctx(), heading.response.id.with("popup"));
    }
    float row_width(const char* label) const {
        const WidgetRecord* w = h.widget(label);
        return w != nullptr ? w->rect.width() : -1.0f;
    }
    bool discarded_for(const FrameOutput& out, std::string_view reason) const {
        return std::count(out.discard_reasons.begin(), out.discard_reasons.end(), reason) > 0;
    }

    Harness h;
    std::vector<std::string> actions;
    std::map<std::string, bool> inside_seen; // is_inside_menu in each kind of region drawn
    MenuHeadingResult file, edit, view, recent;
    bool view_disabled = false;
    bool recent_disabled = false; // the File menu's submenu row is disabled
    bool bar_disabled = false;
    bool with_field = false;
    bool bar_hidden = false;  // the window leaves the bar out
    bool edit_absent = false; // the bar draws File and View only
    float edit_wide = 0.0f;
    std::optional<float> edit_reports;    // a width the Edit menu reports for a row
    std::optional<float> outside_reports; // a width reported outside any menu
};

TEST_F(MenuSession, ClickOpensAndClosesWithoutFocusRing) {
    frame();
    click("File");
    EXPECT_TRUE(open(file)); // the opening click does not close it again
    EXPECT_TRUE(shown("New"));
    frame();
    EXPECT_TRUE(shown("New"));
    EXPECT_FLOAT_EQ(row_width("New"), 232.0f);
    click("File");
    EXPECT_FALSE(open(file));
    EXPECT_FALSE(shown("New"));
    EXPECT_EQ(focused(), "");
    // A click outside an open menu closes it.
    click("File");
    frame({PointerMoved{{600.0f, 500.0f}}});
    frame({PointerButtonEvent{{600.0f, 500.0f}, PointerButton::Primary, true, {}}});
    frame({PointerButtonEvent{{600.0f, 500.0f}, PointerButton::Primary, false, {}}});
    EXPECT_FALSE(open(file));
}

TEST_F(MenuSession, RowClickTakesTheActionAndClosesDisabledRowDoesNothing) {
    frame();
    click("File");
    frame();
    // A disabled row takes no action (the click, like any click, closes the menu).
    click("Open");
    EXPECT_TRUE(actions.empty());
    click("File");
    frame();
    click("Quit");
    EXPECT_EQ(actions, std::vector<std::string>{"Quit"});
    EXPECT_FALSE(open(file));
}

TEST_F(MenuSession, FirstShownAtItsWidestRowsWidth) {
    edit_wide = 260.4f;
    frame();
    const Vec2 at = centre("Edit");
    frame({PointerMoved{at}, PointerButtonEvent{at, PointerButton::Primary, true, {}}});
    const FrameOutput out = frame({PointerButtonEvent{at, PointerButton::Primary, false, {}}});
    // The sizing pass measured 260.4 and was laid out again: the first shown frame has it.
    EXPECT_EQ(out.passes, 2);
    EXPECT_TRUE(discarded_for(out, "align menu row widths"));
    EXPECT_NEAR(row_width("Undo"), 260.4f, 1e-3f);
    EXPECT_NEAR(row_width("Redo"), 260.4f, 1e-3f);
    // A change in a visible pass takes one more frame; 0.5 or less changes nothing.
    edit_wide = 270.0f;
    FrameOutput grew = frame();
    EXPECT_EQ(grew.passes, 1);
    EXPECT_EQ(grew.repaint_after, 0.0);
    EXPECT_NEAR(row_width("Undo"), 260.4f, 1e-3f);
    frame();
    EXPECT_NEAR(row_width("Undo"), 270.0f, 1e-3f);
    edit_wide = 270.5f;
    frame();
    frame();
    EXPECT_NEAR(row_width("Undo"), 270.0f, 1e-3f);
    // Narrow again: back to the 232 minimum.
    edit_wide = 180.0f;
    frame();
    frame();
    EXPECT_FLOAT_EQ(row_width("Undo"), 232.0f);
}

// A width that is no width (a row measured from a broken font, say) never sizes the menu, and
// one reported outside any menu belongs to none.
TEST_F(MenuSession, NonFiniteRowWidthsAndWidthsOutsideAMenuAreIgnored) {
    struct Case {
        const char* name;
        std::optional<float> in_menu, outside;
    };
    const float infinity = std::numeric_limits<float>::infinity();
    const Case cases[] = {
        {"infinite", infinity, std::nullopt},
        {"NaN", std::nanf(""), std::nullopt},
        {"outside", std::nullopt, 400.0f},
    };
    for (const Case& c : cases) {
        edit_reports = c.in_menu;
        outside_reports = c.outside;
        frame();
        click("Edit");
        frame();
        frame();
        EXPECT_FLOAT_EQ(row_width("Undo"), 232.0f) << c.name;
        EXPECT_FLOAT_EQ(menu_popup_width(h.ctx(), edit.response.id.with("popup")), 232.0f)
            << c.name;
        click("Edit");
        ASSERT_FALSE(open(edit)) << c.name;
    }
}

// The bar drawn again after a frame without it knows only the headings it draws now: an arrow
// key in that first frame never moves the focus to a heading the bar no longer has.
TEST_F(MenuSession, FirstFrameBackAfterAHiddenFrameUsesNoOldHeadings) {
    frame();
    bar_hidden = true;
    frame();
    bar_hidden = false;
    edit_absent = true;
    // The window hands the File heading the focus (a shortcut to the bar, say) as Right is
    // pressed.
    h.ctx().request_focus(file.response.id);
    key(Key::ArrowRight);
    EXPECT_EQ(focused(), "File");
    EXPECT_FALSE(shown("Edit"));
    key(Key::ArrowRight); // one frame later the bar knows its headings: on to View
    EXPECT_EQ(focused(), "View");
    // Drawn in every frame, the bar steps at once.
    key(Key::ArrowRight);
    EXPECT_EQ(focused(), "File");
}

TEST_F(MenuSession, ClosingByClickAfterHoverFollowLeavesNoFocus) {
    frame();
    click("File");
    frame();
    move_to("Edit");
    ASSERT_EQ(focused(), "Edit"); // hover-follow gave the heading keyboard focus
    click("Edit");
    EXPECT_FALSE(open(edit));
    EXPECT_EQ(focused(), ""); // so no focus ring is left on it
}

TEST_F(MenuSession, KeysBelongToAnotherFocusedWidget) {
    with_field = true;
    frame();
    click("File");
    frame();
    h.ctx().request_focus(h.widget("Field")->id);
    frame();
    ASSERT_EQ(focused(), "Field");
    key(Key::ArrowDown);
    key(Key::End);
    EXPECT_EQ(focused(), "Field");
    EXPECT_TRUE(open(file));
}

TEST_F(MenuSession, HoverFollowSwitchesAtOnce) {
    frame();
    click("File");
    frame();
    const FrameOutput out = move_to("Edit");
    EXPECT_TRUE(open(edit));
    EXPECT_FALSE(open(file));
    EXPECT_TRUE(shown("Undo")); // in the same frame
    EXPECT_FALSE(shown("New"));
    EXPECT_EQ(focused(), "Edit");
    EXPECT_EQ(std::count(out.discard_reasons.begin(), out.discard_reasons.end(),
                         "measure the newly hovered menu"),
              1);
    // Crossing on to View, the next menu follows.
    move_to("View");
    EXPECT_TRUE(open(view));
    EXPECT_TRUE(shown("Zoom"));
}

TEST_F(MenuSession, HoverFollowDeferredWhenNoFurtherPass) {
    h.ctx().set_max_passes(1);
    frame();
    click("File");
    frame();
    frame();
    const FrameOutput out = move_to("Edit");
    EXPECT_FALSE(discarded_for(out, "measure the newly hovered menu"));
    EXPECT_TRUE(shown("New")); // this frame still shows File
    EXPECT_TRUE(open(edit));   // switched at the end of the bar
    EXPECT_FALSE(open(file));
    frame(); // the new popup's sizing pass
    frame();
    EXPECT_TRUE(shown("Undo"));
    EXPECT_FALSE(shown("New"));
}

// Without a further pass, a switch onto a heading that turns disabled in that very pass is not
// made at the end of the bar either: the open menu stays.
TEST_F(MenuSession, DeferredHoverFollowSkipsAHeadingDisabledInThatPass) {
    h.ctx().set_max_passes(1);
    frame();
    click("File");
    frame();
    frame();
    view_disabled = true;
    move_to("View");
    EXPECT_TRUE(open(file));
    EXPECT_FALSE(open(view));
    frame();
    frame();
    EXPECT_TRUE(shown("New"));
    EXPECT_FALSE(shown("Zoom"));
}

TEST_F(MenuSession, NoHoverFollowWithAClickAKeyADisabledBarOrStillPointer) {
    frame();
    click("File");
    frame();
    const Vec2 edit_at = centre("Edit");
    frame({PointerMoved{edit_at}, press(Key::Home)});
    EXPECT_TRUE(open(file));
    frame(); // resting on Edit: the pointer did not move
    EXPECT_TRUE(open(file));
    // Nothing open: hovering does not open anything.
    click("File");
    EXPECT_FALSE(open(file));
    move_to("View");
    EXPECT_FALSE(open(view));
    // Moving onto a disabled heading does not switch.
    click("File");
    view_disabled = true;
    frame();
    move_to("View", {1.0f, 0.0f});
    EXPECT_TRUE(open(file));
    view_disabled = false;
    bar_disabled = true;
    frame();
    move_to("Edit", {2.0f, 0.0f});
    EXPECT_FALSE(open(edit));
}

TEST_F(MenuSession, RollBackWhenTheHoveredHeadingTurnsDisabled) {
    frame();
    click("File");
    frame();
    move_to("Recent"); // the submenu opens on hover
    frame();
    ASSERT_TRUE(shown("One"));
    key(Key::ArrowDown); // focus into the submenu's first row
    ASSERT_EQ(focused(), "One");
    view_disabled = true; // View turns disabled in the very pass that switches to it
    const FrameOutput out = move_to("View");
    EXPECT_EQ(out.passes, 2);
    EXPECT_TRUE(discarded_for(out, "menu hover target became disabled this pass"));
    EXPECT_TRUE(open(file));
    EXPECT_FALSE(open(view));
    EXPECT_FALSE(shown("Zoom")); // no frame shows the disabled menu
    EXPECT_TRUE(shown("New"));
    EXPECT_TRUE(shown("One")); // with its submenu chain
    EXPECT_EQ(focused(), "One");
}

TEST_F(MenuSession, KeyboardOpensFromTheHeading) {
    frame();
    key(Key::Tab); // the first focusable widget: the File heading
    ASSERT_EQ(focused(), "File");
    FrameOutput out = key(Key::Enter);
    EXPECT_TRUE(open(file));
    EXPECT_EQ(focused(), "New"); // the first row, focused in the pass that shows it
    EXPECT_EQ(out.passes, 2);
    key(Key::Escape);
    EXPECT_FALSE(open(file));
    EXPECT_EQ(focused(), "File");
    key(Key::ArrowUp);
    EXPECT_EQ(focused(), "Quit"); // the last row
    key(Key::ArrowDown);
    EXPECT_EQ(focused(), "New"); // wraps
    key(Key::ArrowDown);
    EXPECT_EQ(focused(), "Recent"); // the disabled row is skipped
    key(Key::ArrowUp);
    EXPECT_EQ(focused(), "New");
    key(Key::ArrowUp);
    EXPECT_EQ(focused(), "Quit");
    key(Key::Home);
    EXPECT_EQ(focused(), "New");
    key(Key::End);
    EXPECT_EQ(focused(), "Quit");
    key(Key::ArrowDown, Modifiers{false, true, false, true}); // Ctrl+Down is no menu step
    EXPECT_EQ(focused(), "Quit");
    key(Key::ArrowDown, Modifiers{false, false, true, false}); // Shift+Down is
    EXPECT_EQ(focused(), "New");
}

TEST_F(MenuSession, PendingFirstRowLandsOnePassLater) {
    h.ctx().set_max_passes(1);
    frame();
    key(Key::Tab);
    key(Key::ArrowDown);
    EXPECT_TRUE(open(file));
    EXPECT_EQ(focused(), "File"); // the sizing pass laid the rows out but shows nothing
    frame();
    EXPECT_EQ(focused(), "New");
}

TEST_F(MenuSession, LeftAndRightMoveAlongTheBar) {
    frame();
    key(Key::Tab);
    key(Key::ArrowDown); // File open, New focused
    ASSERT_EQ(focused(), "New");
    key(Key::ArrowRight); // not a submenu row: to the next bar menu
    EXPECT_FALSE(open(file));
    // Edit is drawn after File, so it takes the request in the same frame.
    EXPECT_TRUE(open(edit));
    frame();
    EXPECT_EQ(focused(), "Undo");
    key(Key::ArrowLeft);
    frame();
    EXPECT_TRUE(open(file));
    EXPECT_EQ(focused(), "New");
    key(Key::ArrowLeft); // from the first menu to the last
    frame();
    EXPECT_TRUE(open(view));
    EXPECT_EQ(focused(), "Zoom");
    key(Key::ArrowRight); // and from the last to the first
    frame();
    EXPECT_TRUE(open(file));
    // With only the headings focused: Left and Right move the focus; an open menu follows.
    key(Key::Escape);
    ASSERT_EQ(focused(), "File");
    key(Key::ArrowLeft);
    EXPECT_EQ(focused(), "View");
    EXPECT_FALSE(open(view));
    key(Key::ArrowRight);
    EXPECT_EQ(focused(), "File");
    view_disabled = true;
    frame();
    key(Key::ArrowLeft); // the disabled heading is skipped
    EXPECT_EQ(focused(), "Edit");
}

// Right (and Left) on a row that opens nothing moves along the bar from the menu the submenus
// hang from, however deep they go.
TEST_F(MenuSession, RightInADeepSubmenuMovesToTheNextBarMenu) {
    frame();
    key(Key::Tab);
    key(Key::ArrowDown);
    key(Key::ArrowDown);
    ASSERT_EQ(focused(), "Recent");
    key(Key::ArrowRight);
    frame();
    key(Key::ArrowDown);
    key(Key::ArrowDown);
    ASSERT_EQ(focused(), "More");
    key(Key::ArrowRight);
    frame();
    ASSERT_EQ(focused(), "Deep");
    key(Key::ArrowRight);
    frame();
    EXPECT_FALSE(open(file));
    EXPECT_TRUE(open(edit));
    EXPECT_FALSE(shown("Deep"));
    EXPECT_EQ(focused(), "Undo");
}

TEST_F(MenuSession, SubmenuKeys) {
    frame();
    key(Key::Tab);
    key(Key::ArrowDown);
    key(Key::ArrowDown);
    ASSERT_EQ(focused(), "Recent");
    key(Key::ArrowRight); // opens the submenu with its first row focused
    frame();
    EXPECT_TRUE(shown("One"));
    EXPECT_EQ(focused(), "One");
    key(Key::ArrowDown);
    key(Key::ArrowDown);
    EXPECT_EQ(focused(), "More");
    key(Key::ArrowRight);
    frame();
    EXPECT_EQ(focused(), "Deep");
    key(Key::Escape); // closes only the deepest submenu
    frame();
    EXPECT_FALSE(shown("Deep"));
    EXPECT_TRUE(shown("One"));
    EXPECT_EQ(focused(), "More");
    key(Key::ArrowLeft); // closes Recent, back to its row
    frame();
    EXPECT_FALSE(shown("One"));
    EXPECT_TRUE(shown("New"));
    EXPECT_EQ(focused(), "Recent");
    // Enter on the row opens it as well; Enter again on the open row closes it.
    key(Key::Enter);
    frame();
    EXPECT_TRUE(shown("One"));
    EXPECT_EQ(focused(), "One");
}

// A submenu closed from the keyboard stays shut under the pointer resting on its row, but a
// click on that row, the pointer still unmoved, opens it again.
TEST_F(MenuSession, AClickReopensASubmenuClosedFromTheKeyboard) {
    frame();
    click("File");
    frame();
    move_to("Recent");
    frame();
    frame();
    ASSERT_TRUE(shown("One"));
    key(Key::ArrowLeft); // closes Recent, back to its row
    frame();
    frame();
    ASSERT_FALSE(shown("One")); // the resting pointer does not reopen it
    click("Recent");
    frame();
    EXPECT_TRUE(shown("One"));
}

// A submenu row that is disabled opens for neither the pointer resting on it nor a click, and
// an open submenu whose row turns disabled closes; enabled again, it opens as before.
TEST_F(MenuSession, ADisabledSubmenuRowNeitherOpensNorStaysOpen) {
    open_recent_by_pointer();
    ASSERT_TRUE(shown("One"));
    recent_disabled = true;
    frame();
    frame();
    EXPECT_FALSE(shown("One"));
    move_to("New");
    move_to("Recent");
    frame();
    EXPECT_FALSE(shown("One"));
    click("Recent"); // like any click in a menu, this one closes it, with no submenu opened
    frame();
    EXPECT_FALSE(shown("One"));
    recent_disabled = false;
    click("File");
    frame();
    move_to("Recent");
    frame();
    EXPECT_TRUE(shown("One"));
}

TEST_F(MenuSession, SubmenuClosedByKeyStaysShutUnderARestingPointer) {
    open_recent_by_pointer();
    ASSERT_TRUE(shown("One"));
    key(Key::ArrowDown);
    ASSERT_EQ(focused(), "One");
    key(Key::Escape);
    EXPECT_EQ(focused(), "Recent");
    frame();
    EXPECT_FALSE(shown("One"));
    frame();
    EXPECT_FALSE(shown("One")); // the pointer rests on its row
    move_to("Recent", {3.0f, 0.0f});
    frame();
    EXPECT_TRUE(shown("One")); // moving the pointer may open it again
}

class MenuKeyboard : public MenuSession {
protected:
    // File opened from the keyboard, the pointer put to rest on `rest` (a row's label or a point
    // outside the menu) and the focus moved down to the Recent row.
    void focus_recent_with_the_pointer_on(const char* rest) {
        frame();
        key(Key::Tab);
        key(Key::ArrowDown);
        ASSERT_EQ(focused(), "New");
        frame({PointerMoved{rest == nullptr ? outside : centre(rest)}});
        frame();
        key(Key::ArrowDown);
        ASSERT_EQ(focused(), "Recent");
    }
    static constexpr Vec2 outside{600.0f, 500.0f};
};

// Right or Enter on a submenu row opens the submenu wherever the pointer rests, and it stays
// open on the frames after: the pointer resting on another row of the menu, which would close
// a submenu opened by the pointer, does not close one opened from the keyboard.
TEST_F(MenuKeyboard, ASubmenuOpenedFromTheKeyboardStaysOpenUnderARestingPointer) {
    const char* places[] = {"Quit", "New", "Open", nullptr}; // nullptr: outside the menu
    for (const char* rest : places)
        for (const Key opener : {Key::ArrowRight, Key::Enter}) {
            const std::string what = std::string(rest ? rest : "outside") + " " +
                                     (opener == Key::Enter ? "Enter" : "Right");
            h = Harness{};
            SetUp();
            focus_recent_with_the_pointer_on(rest);
            key(opener);
            EXPECT_TRUE(shown("One")) << what;
            EXPECT_EQ(focused(), "One") << what;
            for (int i = 0; i < 3; ++i) {
                frame();
                EXPECT_TRUE(shown("One")) << what << ", resting frame " << i;
            }
            EXPECT_TRUE(open(file)) << what;
            EXPECT_EQ(focused(), "One") << what;
        }
    // One level deeper: More, opened from the keyboard with the pointer resting on Recent's
    // submenu, stays open too.
    h = Harness{};
    SetUp();
    focus_recent_with_the_pointer_on(nullptr);
    key(Key::ArrowRight);
    frame({PointerMoved{centre("One")}});
    key(Key::ArrowDown);
    key(Key::ArrowDown);
    ASSERT_EQ(focused(), "More");
    key(Key::ArrowRight);
    for (int i = 0; i < 3; ++i) {
        frame();
        EXPECT_TRUE(shown("Deep")) << "resting frame " << i;
    }
    EXPECT_EQ(focused(), "Deep");
}

// The hold lasts while the pointer rests: its first move (away from the submenu) closes it as
// if the pointer had opened it, and resting again does not bring it back.
TEST_F(MenuKeyboard, MovingThePointerEndsTheHoldOnASubmenuOpenedFromTheKeyboard) {
    focus_recent_with_the_pointer_on("Quit");
    key(Key::ArrowRight);
    frame();
    ASSERT_TRUE(shown("One"));
    move_to("Quit", {-2.0f, 0.0f}); // away from the submenu
    EXPECT_FALSE(shown("One"));
    frame();
    frame();
    EXPECT_FALSE(shown("One"));
    EXPECT_TRUE(open(file));
}

// Held open under a resting pointer, the submenu still closes from the keyboard: Left and Escape
// from its rows, Enter on its open row; the focus goes back to the row and it stays shut.
TEST_F(MenuKeyboard, KeysStillCloseASubmenuHeldUnderARestingPointer) {
    for (const Key closer : {Key::ArrowLeft, Key::Escape, Key::Enter}) {
        h = Harness{};
        SetUp();
        focus_recent_with_the_pointer_on("Quit");
        key(Key::ArrowRight);
        frame();
        ASSERT_TRUE(shown("One")) << static_cast<int>(closer);
        if (closer == Key::Enter)
            h.ctx().request_focus(h.widget("Recent")->id);
        key(closer);
        frame();
        frame();
        EXPECT_FALSE(shown("One")) << static_cast<int>(closer);
        EXPECT_TRUE(open(file)) << static_cast<int>(closer);
        EXPECT_EQ(focused(), "Recent") << static_cast<int>(closer);
    }
}

// Enter on the row of an open submenu closes it, and the pointer resting on that row does not
// open it again on the next frame; moving the pointer does.
TEST_F(MenuSession, ASubmenuClosedByEnterStaysShutUnderThePointerRestingOnItsRow) {
    open_recent_by_pointer();
    ASSERT_TRUE(shown("One"));
    h.ctx().request_focus(h.widget("Recent")->id);
    key(Key::Enter);
    ASSERT_FALSE(shown("One"));
    for (int i = 0; i < 3; ++i) {
        frame();
        EXPECT_FALSE(shown("One")) << "resting frame " << i;
    }
    EXPECT_EQ(focused(), "Recent");
    move_to("Recent", {3.0f, 0.0f});
    frame();
    EXPECT_TRUE(shown("One"));
}

TEST_F(MenuSession, InsideAMenuMeansInAPopupNotInTheBar) {
    frame();
    EXPECT_EQ(inside_seen, (std::map<std::string, bool>{{"window", false}, {"bar", false}}));
    click("File");
    frame();
    move_to("Recent");
    frame();
    ASSERT_TRUE(shown("One"));
    EXPECT_EQ(inside_seen,
              (std::map<std::string, bool>{
                  {"window", false}, {"bar", false}, {"menu", true}, {"submenu", true}}));
}

TEST_F(MenuSession, SubmenuHoverAndClickRules) {
    open_recent_by_pointer();
    ASSERT_TRUE(shown("One"));
    // The submenu's first row is level with its row, 9 points to its right.
    const WidgetRecord* parent_row = h.widget("Recent");
    const WidgetRecord* first = h.widget("One");
    EXPECT_NEAR(first->rect.min.y, parent_row->rect.min.y, 0.5f);
    EXPECT_NEAR(first->rect.min.x, parent_row->rect.max.x + 9.0f + 7.0f, 0.5f);
    // Resting on another row of the menu closes it.
    move_to("Quit");
    frame();
    EXPECT_FALSE(shown("One"));
    // A pointer click on the row opens it; a second click keeps it open.
    click("Recent");
    EXPECT_TRUE(shown("One"));
    click("Recent");
    EXPECT_TRUE(shown("One"));
    // Moving diagonally towards the submenu across another row keeps it open.
    const Vec2 from = centre("Recent");
    const Vec2 one = centre("One");
    frame({PointerMoved{from}});
    const Vec2 quit = centre("New");
    (void)quit;
    const Vec2 across{from.x + 60.0f, from.y + 20.0f}; // over the next row, heading right
    ASSERT_LT(across.x, one.x);
    frame({PointerMoved{across}});
    EXPECT_TRUE(shown("One"));
    // A click inside the submenu (not on a row's action) closes the whole chain.
    click("Two");
    EXPECT_EQ(actions, std::vector<std::string>{"Two"});
    EXPECT_FALSE(open(file));
}

TEST_F(MenuSession, KeyboardActivationClosesAnOpenSubmenu) {
    open_recent_by_pointer();
    ASSERT_TRUE(shown("One"));
    h.ctx().request_focus(h.widget("Recent")->id);
    key(Key::Enter);
    EXPECT_FALSE(recent.shown);
    EXPECT_FALSE(shown("One"));
    EXPECT_TRUE(shown("New"));
}

// Whether any vertex of the frame inside `where` has this premultiplied colour.
bool painted(const FrameOutput& out, Color32 colour, Rect where) {
    const std::uint32_t packed = to_straight_packed(colour);
    for (const DrawList& list : out.lists)
        for (const Vertex& v : list.vertices)
            if (v.color == packed && where.shrink(-1.0f).contains(v.pos))
                return true;
    return false;
}

TEST_F(MenuSession, HoverFillEasesInOrJumpsWithReducedMotion) {
    const Theme t = builtin_dark_theme();
    frame();
    click("File");
    frame();
    const Rect quit = h.widget("Quit")->rect;
    const Rect fresh = h.widget("New")->rect;
    FrameOutput out = move_to("Quit");
    EXPECT_FALSE(painted(out, t.accent_soft, quit)); // starts from nothing
    h.advance(0.1);
    out = frame();
    EXPECT_TRUE(painted(out, t.accent_soft, quit));

    Theme calm = t;
    calm.reduce_motion = true;
    install_theme(calm, h.ctx(), false);
    out = move_to("New");
    EXPECT_TRUE(painted(out, t.accent_soft, fresh)); // at once
    out = move_to("Quit", {0.0f, 40.0f});            // off the rows: gone at once
    EXPECT_FALSE(painted(out, t.accent_soft, fresh));
    EXPECT_FALSE(painted(out, t.accent_soft, quit));
}

TEST_F(MenuSession, RowIconsRestMutedAndTakeTheTextColourWhenHovered) {
    Theme calm = builtin_dark_theme();
    calm.reduce_motion = true; // the hover mix jumps to its end at once
    install_theme(calm, h.ctx(), false);
    frame();
    click("File");
    FrameOutput out = frame();
    const Rect quit = h.widget("Quit")->rect;
    const float cy = quit.center().y;
    const Rect icon{{quit.min.x + 7.0f, cy - 8.0f}, {quit.min.x + 23.0f, cy + 8.0f}};
    EXPECT_TRUE(painted(out, calm.muted, icon));
    EXPECT_FALSE(painted(out, calm.text, icon));
    out = move_to("Quit");
    out = frame();
    EXPECT_TRUE(painted(out, calm.text, icon));
    EXPECT_FALSE(painted(out, calm.muted, icon));
}

TEST_F(MenuSession, KeyboardFocusedRowShowsFillAndRing) {
    const Theme t = builtin_dark_theme();
    frame();
    key(Key::Tab);
    key(Key::ArrowDown);
    ASSERT_EQ(focused(), "New");
    frame();
    h.advance(0.2);
    const FrameOutput out = frame();
    const Rect row = h.widget("New")->rect;
    EXPECT_TRUE(painted(out, t.accent_soft, row));
    EXPECT_TRUE(painted(out, t.accent, row));
}

TEST_F(MenuSession, DisabledHeadingClosesItsOpenMenuInTheSameFrame) {
    frame();
    click("View");
    frame();
    ASSERT_TRUE(shown("Zoom"));
    view_disabled = true;
    frame();
    EXPECT_FALSE(shown("Zoom"));
    EXPECT_FALSE(open(view));
    key(Key::Tab);
    // A disabled heading ignores the arrow keys.
    h.ctx().request_focus(view.response.id);
    key(Key::ArrowDown);
    EXPECT_FALSE(open(view));
}

TEST_F(MenuSession, DisabledRegionNeverOpensASubmenu) {
    open_recent_by_pointer();
    ASSERT_TRUE(shown("One"));
    h.frame({}, [&](Ui& ui) {
        // The same bar drawn in a region whose menus are disabled from the outside.
        Ui outer = ui.child({});
        outer.disable();
        build(outer);
        ui.end_child(outer);
    });
    EXPECT_FALSE(shown("One"));
}

TEST_F(MenuSession, SubmenuArrowGlyphIsAvailable) {
    frame();
    click("File");
    frame();
    frame();
    const Style& style = *h.ctx().style();
    const auto& button = style.text_styles.at("button");
    EXPECT_TRUE(h.ctx().has_glyph(FontId{button.family, button.size}, U'\u23F5'));
}

// ---------------------------------------------------------------------------------------------
// Popup shadows.

struct ShadowPaint {
    std::size_t vertices = 0;
    Rect bounds = nothing; // of the vertices with any colour
    Rect fringe = nothing; // of all, the edges' transparent smoothing fringe too
    static constexpr Rect nothing{
        {std::numeric_limits<float>::max(), std::numeric_limits<float>::max()},
        {std::numeric_limits<float>::lowest(), std::numeric_limits<float>::lowest()}};
    static void grow(Rect& r, Vec2 p) {
        r.min = {std::min(r.min.x, p.x), std::min(r.min.y, p.y)};
        r.max = {std::max(r.max.x, p.x), std::max(r.max.y, p.y)};
    }
    // A smoothed edge lies halfway between its coloured vertices and its fringe.
    Rect edge() const {
        return {(bounds.min + fringe.min) * 0.5f, (bounds.max + fringe.max) * 0.5f};
    }
    std::vector<std::uint32_t> colours; // distinct, packed as the draw lists hold them
};

ShadowPaint paint_one_shadow(Rect rect, const Shadow& shadow) {
    Harness h;
    const FrameOutput out =
        h.frame({}, [&](Ui& ui) { paint_shadow(ui.painter(), rect, 0.0f, shadow); });
    ShadowPaint got;
    for (const DrawList& list : out.lists)
        for (const Vertex& v : list.vertices) {
            ++got.vertices;
            ShadowPaint::grow(got.fringe, v.pos);
            if (v.color >> 24 == 0)
                continue;
            ShadowPaint::grow(got.bounds, v.pos);
            if (std::find(got.colours.begin(), got.colours.end(), v.color) == got.colours.end())
                got.colours.push_back(v.color);
        }
    return got;
}

TEST(PopupShadow, SolidWithoutBlurAndInTwelfthsOfTheColourWithIt) {
    const Rect rect{{100.0f, 100.0f}, {200.0f, 150.0f}};
    const Color32 colour = Color32::from_straight(0, 0, 0, 120);
    // Moved by the offset and grown by the spread on every side.
    const Rect base{{101.0f, 102.0f}, {205.0f, 156.0f}};

    const ShadowPaint solid = paint_one_shadow(rect, {{3.0f, 4.0f}, 0.0f, 2.0f, colour});
    ASSERT_GT(solid.vertices, 0u);
    EXPECT_EQ(solid.bounds, base);
    EXPECT_EQ(solid.colours, std::vector<std::uint32_t>{to_straight_packed(colour)});

    // Each layer adds a twelfth of the colour; the widest reaches past the base by half the
    // blur less half a step.
    ShadowPaint blurred = paint_one_shadow(rect, {{3.0f, 4.0f}, 12.0f, 2.0f, colour});
    const Rect edge = blurred.edge();
    EXPECT_NEAR(edge.min.x, base.min.x - 5.5f, 1e-3f);
    EXPECT_NEAR(edge.min.y, base.min.y - 5.5f, 1e-3f);
    EXPECT_NEAR(edge.max.x, base.max.x + 5.5f, 1e-3f);
    EXPECT_NEAR(edge.max.y, base.max.y + 5.5f, 1e-3f);
    std::erase(blurred.colours, 0u);
    EXPECT_EQ(blurred.colours,
              std::vector<std::uint32_t>{to_straight_packed(scale(colour, 1.0f / 12.0f))});

    // A transparent shadow paints nothing.
    EXPECT_EQ(paint_one_shadow(rect, {{3.0f, 4.0f}, 12.0f, 2.0f, Color32{}}).vertices, 0u);
}

// ---------------------------------------------------------------------------------------------
// Scoped themes.

TEST(ScopedMenuTheme, NearestScopeWinsAndStyleChangesShowThrough) {
    Harness h;
    install_theme(builtin_dark_theme(), h.ctx(), false);
    Theme outer = builtin_dark_theme();
    outer.accent = Color32::hex(0x112233);
    Theme inner = builtin_light_theme();
    inner.dark = true; // the same mode, so it is read against the live style
    inner.accent = Color32::hex(0x445566);
    h.frame({}, [&](Ui& ui) {
        with_scoped_theme(ui, outer, ui.style_ptr(), [&](Ui& a) {
            EXPECT_EQ(theme_for_ui(a).accent, outer.accent);
            with_scoped_theme(a, inner, a.style_ptr(), [&](Ui& b) {
                EXPECT_EQ(theme_for_ui(b).accent, inner.accent);
                // A style changed inside the scope shows through in the resolved theme.
                b.style_mut().visuals.window_fill = Color32::hex(0x010203);
                EXPECT_EQ(theme_for_ui(b).raised, Color32::hex(0x010203));
                EXPECT_EQ(theme_for_ui(b).accent, inner.accent);
            });
            // A second scope on the same region has its own tag; the first one's is untouched.
            with_scoped_theme(a, builtin_dark_theme(), a.style_ptr(), [&](Ui& c) {
                EXPECT_EQ(theme_for_ui(c).accent, builtin_dark_theme().accent);
            });
            EXPECT_EQ(theme_for_ui(a).accent, outer.accent);
        });
    });
}

TEST(MenuPopupContents, HoverMarkAsksForOneDiscardInASizingPassOnly) {
    Harness h;
    const MenuContext menu{Id::make("h"), Id::make("h").with("popup"), std::nullopt, std::nullopt};
    const MenuBody body = [](Ui&, const MenuContext&) {};
    struct Case {
        bool mark, sizing;
        int want;
    };
    const Case cases[] = {{true, true, 1}, {true, false, 0}, {false, true, 0}, {false, false, 0}};
    for (const Case& c : cases) {
        const FrameOutput out = h.frame({}, [&](Ui& ui) {
            if (ui.ctx().pass_index() > 0)
                return;
            UiOptions o;
            o.sizing_pass = c.sizing;
            Ui popup = ui.child(o);
            menu_popup_contents(popup, c.mark, builtin_dark_theme(), menu, body);
            ui.end_child(popup);
        });
        EXPECT_EQ(std::count(out.discard_reasons.begin(), out.discard_reasons.end(),
                             "measure the newly hovered menu"),
                  c.want)
            << c.mark << c.sizing;
    }
}

} // namespace
} // namespace rudez
