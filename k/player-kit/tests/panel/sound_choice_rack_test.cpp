// The sound panel's choice list and the menu bar's rack toggle, driven by scripted input.

#include "panel/panel_fixture.hpp"

#include "player_kit/panel/instrument.hpp"
#include "player_kit/panel/rack_toggle.hpp"
#include "player_kit/panel/sound_choice.hpp"

#include <rudez/menu/containers.hpp>
#include <rudez/ui/harness.hpp>

#include <gtest/gtest.h>

namespace player_kit {
namespace {

using namespace player_kit::testing;
using rudez::Rect;
using rudez::Vec2;

// Runs the sound choice list and the rack toggle in a harness without a window, and checks them by
// widget records, vertices and stored state. Two small drivers, one for the list and one for the
// toggle, keep the state that their widget reads and writes, so a test sets the fields, runs
// frames and then inspects the outcome. Records describe the latest frame only, so a frame has to
// run before a label can be looked up or clicked.
rack::InstrumentProgram factory(std::string name) {
    return {name, rack::FactoryPatch{name}};
}
// Keys are 7 in every byte but the last, so user("Mine", 1) and user("Other", 2) differ in byte 31
// alone. A comparison that stopped short of the full 32 bytes would take them for the same patch.
rack::InstrumentProgram user(std::string name, std::uint8_t last_key_byte) {
    rack::UserPatch patch;
    patch.key.fill(7);
    patch.key[31] = last_key_byte;
    return {std::move(name), patch};
}

// The list in a popup that stays open until a row closes it.
struct ChoiceList {
    rudez::Harness h;
    PlayerView view = english_view();
    rack::PatchSource current = rack::DirectPatch{};
    std::vector<rack::InstrumentProgram> entries;
    std::optional<int> chosen;
    // Starts at 9, a value no case expects from a list with entries, so a test can tell whether
    // the list wrote to it.
    std::uint8_t user_section = 9;
    rudez::Id popup = rudez::Id::make("sound-popup");

    void frame(std::vector<rudez::Event> events = {}) {
        h.frame(std::move(events), [&](rudez::Ui& ui) {
            // Comes before the list, so that a row that closes the popup in this frame has the
            // last word.
            rudez::keep_popup_open(ui.ctx(), popup);
            show_sound_choice_list(ui, view, current, chosen, entries, user_section);
        });
    }
    // The labels of the frame's records, in drawing order.
    std::vector<std::string> labels() const {
        std::vector<std::string> out;
        for (const auto& w : h.last().widgets)
            out.push_back(w.label);
        return out;
    }
    std::vector<std::string> selected() const {
        std::vector<std::string> out;
        for (const auto& w : h.last().widgets)
            if (w.selected.value_or(false))
                out.push_back(w.label);
        return out;
    }
    // Finds the row in the latest frame's records, then presses and releases at its centre in two
    // separate frames. A missing label ends only this function, not the calling test, which goes
    // on to its own checks.
    void click(std::string_view label) {
        const rudez::WidgetRecord* w = h.widget(label);
        ASSERT_NE(w, nullptr) << label;
        const Vec2 at = w->rect.center();
        frame({rudez::PointerMoved{at},
               rudez::PointerButtonEvent{at, rudez::PointerButton::Primary, true, {}}});
        frame({rudez::PointerButtonEvent{at, rudez::PointerButton::Primary, false, {}}});
    }
};

TEST(SoundChoiceList, HeadingsBySection) {
    struct Case {
        const char* name;
        std::vector<rack::InstrumentProgram> entries;
        std::vector<std::string> labels;
        std::uint8_t user_section;
    };
    // Direct comes first and has no heading; a heading appears only when its section has entries.
    // user_section stays at 9 without entries, is 0 with factory entries alone and 1 as soon as
    // there is a user entry.
    const std::vector<Case> cases{
        {"empty", {}, {"Direct"}, 9},
        {"factory only",
         {factory("Round"), factory("Growl")},
         {"Direct", "Factory presets", "Round", "Growl"},
         0},
        {"user only", {user("Mine", 1)}, {"Direct", "My presets", "Mine"}, 1},
        {"both",
         {factory("Round"), user("Mine", 1), user("Other", 2)},
         {"Direct", "Factory presets", "Round", "My presets", "Mine", "Other"},
         1},
    };
    for (const Case& c : cases) {
        ChoiceList list;
        list.entries = c.entries;
        list.frame();
        list.frame();
        EXPECT_EQ(list.labels(), c.labels) << c.name;
        EXPECT_EQ(list.user_section, c.user_section) << c.name;
        EXPECT_FALSE(list.chosen) << c.name;
    }
}

TEST(SoundChoiceList, RowLabelsStartAtTheButtonPaddingInsideTheRow) {
    // The selected row ("Direct") and a plain one: each label's glyphs, found by its colour,
    // begin one button padding in from the row's left edge.
    ChoiceList list;
    list.entries = {factory("Round")};
    list.frame();
    list.frame();
    const std::shared_ptr<const rudez::Style> style = list.h.ctx().style();
    const float padding = style->spacing.button_padding.x;
    const struct {
        const char* label;
        rudez::Color32 colour;
    } rows[] = {{"Direct", style->visuals.selection.stroke.color},
                {"Round", style->visuals.widgets.inactive.fg_stroke.color}};
    for (const auto& row : rows) {
        const rudez::WidgetRecord* w = list.h.widget(row.label);
        ASSERT_NE(w, nullptr) << row.label;
        // Vertices carry packed colours, so the style's colour is packed the same way before the
        // two are compared.
        const std::uint32_t packed = rudez::to_straight_packed(row.colour);
        // Stays at 1e9 if no vertex matches, which the assertion below reports as a label that was
        // not drawn.
        float left = 1e9f;
        for (const rudez::DrawList& drawn : list.h.last().lists)
            for (const rudez::Vertex& v : drawn.vertices)
                if (v.color == packed && v.pos.y > w->rect.min.y && v.pos.y < w->rect.max.y)
                    left = std::min(left, v.pos.x);
        ASSERT_LT(left, 1e9f) << row.label << " is drawn";
        // The glyphs may start up to half a point before the padding and two points after it: for
        // a row at x = 10 with a padding of 4, from 13.5 to 16.
        EXPECT_GE(left, w->rect.min.x + padding - 0.5f) << row.label;
        EXPECT_LE(left, w->rect.min.x + padding + 2.0f) << row.label;
    }
}

TEST(SoundChoiceList, SelectionFollowsTheSourceByKeyBytes) {
    struct Case {
        const char* name;
        rack::PatchSource current;
        std::vector<std::string> selected;
    };
    // Taking only the patch drops the entry's name, so the key is all that can match it to a row.
    rack::UserPatch near_miss = std::get<rack::UserPatch>(user("", 2).patch);
    near_miss.key[0] = 8; // the last byte matches "Other", the first does not
    // An empty expectation means that no row is marked, not even Direct: a source missing from the
    // list does not fall back to it. Factory names are compared with case, so "growl" does not
    // select "Growl".
    const std::vector<Case> cases{
        {"direct", rack::DirectPatch{}, {"Direct"}},
        {"factory by name", rack::FactoryPatch{"Growl"}, {"Growl"}},
        {"factory name differs", rack::FactoryPatch{"growl"}, {}},
        {"user by all 32 bytes", user("", 2).patch, {"Other"}},
        {"user key differs in one byte", near_miss, {}},
    };
    for (const Case& c : cases) {
        ChoiceList list;
        list.entries = {factory("Round"), factory("Growl"), user("Mine", 1), user("Other", 2)};
        list.current = c.current;
        list.frame();
        list.frame();
        EXPECT_EQ(list.selected(), c.selected) << c.name;
    }
}

TEST(SoundChoiceList, ChoosingReportsTheIndexAndCloses) {
    struct Case {
        const char* label;
        int index;
    };
    // The index counts positions in entries across both sections, without headings: Mine follows
    // two factory entries and gives 2. Direct is not an entry and gives -1, which differs from
    // chosen being empty, when nothing was picked.
    for (const Case c : {Case{"Direct", -1}, Case{"Mine", 2}}) {
        ChoiceList list;
        list.entries = {factory("Round"), factory("Growl"), user("Mine", 1)};
        rudez::open_popup(list.h.ctx(), list.popup);
        list.frame();
        list.frame();
        ASSERT_TRUE(rudez::is_popup_open(list.h.ctx(), list.popup));
        list.click(c.label);
        EXPECT_EQ(list.chosen, c.index) << c.label;
        EXPECT_FALSE(rudez::is_popup_open(list.h.ctx(), list.popup)) << c.label;
    }
}

// The toggle in a region of a given width, 28 points high.
struct Toggle {
    rudez::Harness h;
    rudez::Catalogue catalogue = english_view().catalogue;
    float width = 300.0f;
    float used = 0.0f;

    void frame(std::vector<rudez::Event> events = {}) {
        h.frame(std::move(events), [&](rudez::Ui& ui) {
            rudez::UiOptions options;
            options.max_rect = Rect{{100, 0}, {100 + width, 28}};
            // The click test builds its own scope with the same salt and rectangle, so that the
            // toggle keeps its identity between the two.
            options.id_salt = "menu-bar";
            ui.scope(options, [&](rudez::Ui& bar) {
                show_rack_toggle(bar, 1, catalogue);
                used = bar.min_rect().width();
            });
        });
    }
    // Reads the stored flag rather than the drawn label, under the panel id for the same 1 that is
    // passed to show_rack_toggle.
    bool open() { return load_panel_flag(h.ctx(), voice_panel_id(h.ctx(), 1)); }
};

TEST(RackToggle, WidthFrom44To185) {
    struct Case {
        float available;
        bool drawn;
        float used;
    };
    // 44 is still enough to draw the toggle, while 43.9 draws nothing and takes no room. In
    // between it fills the width it is given, and from 185 on it grows no further, so 600 still
    // uses 185.
    for (const Case c : {Case{43.9f, false, 0}, Case{44, true, 44}, Case{120, true, 120},
                         Case{185, true, 185}, Case{600, true, 185}}) {
        Toggle t;
        t.width = c.available;
        t.frame();
        // A region with nothing in it may report a negative width, which counts as 0 here.
        EXPECT_EQ(t.h.widget("Pummaro") != nullptr, c.drawn) << c.available;
        EXPECT_FLOAT_EQ(std::max(t.used, 0.0f), c.used) << c.available;
    }
}

TEST(RackToggle, ClickOpensAndClosesTheVoicePanel) {
    Toggle t;
    t.frame();
    const rudez::WidgetRecord* closed = t.h.widget("Pummaro");
    ASSERT_NE(closed, nullptr);
    // selected is optional, so this also requires that the closed toggle reports a state: an
    // absent value would not equal false.
    EXPECT_EQ(closed->selected, false);
    EXPECT_EQ(closed->kind, rudez::WidgetKind::Button);
    // The clickable part hugs the right edge of the area (inset 6).
    EXPECT_FLOAT_EQ(closed->rect.max.x, 100 + 185 - 6);
    const Vec2 at = closed->rect.center();
    t.h.click(at, [&](rudez::Ui& ui) {
        rudez::UiOptions options;
        options.max_rect = Rect{{100, 0}, {400, 28}};
        options.id_salt = "menu-bar";
        ui.scope(options, [&](rudez::Ui& bar) { show_rack_toggle(bar, 1, t.catalogue); });
    });
    EXPECT_TRUE(t.open());
    // The flag is already set, but the label in the records changes only with a new frame. The
    // pointer moves to (2, 2), outside the region, which starts at x = 100.
    t.frame({rudez::PointerMoved{{2, 2}}});
    const rudez::WidgetRecord* back = t.h.widget("Playing style");
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->selected, true);

    // The second click goes through Toggle::frame, with press and release in separate frames, and
    // has to clear the flag that the first one set.
    const Vec2 again = back->rect.center();
    t.frame({rudez::PointerMoved{again},
             rudez::PointerButtonEvent{again, rudez::PointerButton::Primary, true, {}}});
    t.frame({rudez::PointerButtonEvent{again, rudez::PointerButton::Primary, false, {}}});
    EXPECT_FALSE(t.open());
}

TEST(RackToggle, KnobsSwapWhenOpen) {
    // Offsets from the middle line, positive downwards: opening takes the middle knob from 3 to
    // -2.5 and the outer ones from -2.5 to 3.
    EXPECT_FLOAT_EQ(rack_toggle_knobs(false).middle, 3.0f);
    EXPECT_FLOAT_EQ(rack_toggle_knobs(false).outer, -2.5f);
    EXPECT_FLOAT_EQ(rack_toggle_knobs(true).middle, -2.5f);
    EXPECT_FLOAT_EQ(rack_toggle_knobs(true).outer, 3.0f);
    EXPECT_EQ(rack_model_label(1, english_view().catalogue), "Pummaro");
}

} // namespace
} // namespace player_kit
