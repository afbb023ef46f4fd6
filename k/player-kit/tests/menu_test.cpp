/*
 * Tests the style picker at three depths. Plain tests pin the group lists, labels and choice
 * numbers against literal tables, so a change to any of them has to be repeated here. The menu
 * tests run a real bar in a harness: each frame rebuilds the whole menu, feeds it events and
 * leaves widget records that the next step reads for positions and checked states. A chosen row is
 * observed through the action it writes into a slot. The last test measures the drawer popup's
 * width in a single frame.
 */
#include "player_kit/menu.hpp"

#include "player_kit/texts.hpp"
#include "rudez/menu/behavior_bar.hpp"
#include "rudez/theme.hpp"
#include "rudez/ui/harness.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace player_kit {
namespace {

using arranger::GenreCategory;

TEST(StyleGroups, TenGroupsInTheirOrderHoldingEveryStyleOnce) {
    const rudez::Catalogue en = app_catalogue(std::nullopt);
    struct Group {
        const char* label;
        std::vector<std::string> ids;
    };
    const Group want[] = {
        {"Pop", {"pop", "pop-rock", "synth-pop", "indie-pop", "pop-ballad"}},
        {"Rock", {"rock", "alternative", "indie", "hard-rock", "punk", "garage-rock"}},
        {"Metal",
         {"metal", "thrash-metal", "groove-metal", "alternative-metal", "progressive-metal"}},
        {"Blues & Soul", {"blues", "blues-rock", "soul", "funk", "motown"}},
        {"Jazz", {"jazz", "bebop", "cool-jazz", "jazz-fusion", "smooth-jazz", "latin-jazz"}},
        {"Hip-hop & R&B", {"boom-bap", "trap", "modern-hip-hop", "contemporary-rnb", "neo-soul"}},
        {"Electronic", {"house", "techno", "trance", "drum-and-bass", "downtempo", "synthwave"}},
        {"Folk & Country", {"folk", "country", "bluegrass", "americana", "folk-rock"}},
        {"Latin & Reggae", {"reggae", "ska", "bossa-nova", "samba", "salsa", "latin-pop"}},
        {"Film & traditional", {"classical", "orchestral", "cinematic", "ambient", "world"}},
    };
    // The loop indexes both tables with g, so a length mismatch has to end the test here instead
    // of reading past the end of want.
    ASSERT_EQ(style_group_order.size(), std::size(want));
    std::set<std::string> seen;
    for (std::size_t g = 0; g < style_group_order.size(); ++g) {
        const GenreCategory group = style_group_order[g];
        EXPECT_EQ(rudez::translate(en, style_group_text_key(group)), want[g].label);
        std::vector<std::string> ids;
        for (const arranger::BuiltinStyle kind : style_group_styles(group)) {
            ids.emplace_back(arranger::style_id_text(kind));
            // The set ignores repeats, so its size alone cannot reveal a style listed twice; the
            // exact list comparison below does that. The ten lists hold 54 distinct ids, and the
            // count check after the loop catches a new style that was put in no group.
            seen.insert(ids.back());
        }
        EXPECT_EQ(ids, want[g].ids) << want[g].label;
    }
    EXPECT_EQ(seen.size(), arranger::builtin_style_count);
    // These categories exist in the enum but hold no styles, which is why the menu has no heading
    // for them.
    for (const GenreCategory empty :
         {GenreCategory::Blues, GenreCategory::Funk, GenreCategory::Country})
        EXPECT_TRUE(style_group_styles(empty).empty());
    EXPECT_EQ(style_group_text_key(GenreCategory::CinematicAndTraditional),
              "cinematic_traditional");
    EXPECT_EQ(style_group_text_key(GenreCategory::OtherStyles), "rock") << "falls back";
}

TEST(StyleLabels, GroupNamedIdsGetTheirOwnLabels) {
    const rudez::Catalogue en = app_catalogue(std::nullopt);
    struct Case {
        const char* id;
        const char* want;
    };
    // Ids and labels can differ widely: "jazz" reads "Swing", which leaves "Jazz" free for the
    // group heading. The last row shows that an unknown id comes back unchanged as its own label.
    const Case cases[] = {
        {"jazz", "Swing"},
        {"rock", "Classic Rock"},
        {"pop", "Modern Pop"},
        {"modern-hip-hop", "Modern Hip-Hop"},
        {"drum-and-bass", "Drum & Bass"},
        {"pop-ballad", "Ballad"},
        {"no-such-style", "no-such-style"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(style_label(en, c.id), c.want) << c.id;
    // The groups "Rock" and "Jazz" keep their own words.
    EXPECT_EQ(rudez::translate(en, style_group_text_key(GenreCategory::Rock)), "Rock");
    EXPECT_EQ(rudez::translate(en, style_group_text_key(GenreCategory::Jazz)), "Jazz");
}

// No style maps to 54, the number after the last of the 54 styles counted from 0. The literals
// make the test fail if the numbering shifts.
TEST(StyleChoice, ByteOfATake) {
    player::Settings settings;
    settings.style = std::nullopt;
    EXPECT_EQ(style_choice(settings), 54);
    settings.style = arranger::BuiltinStyle::ModernHipHop;
    EXPECT_EQ(style_choice(settings), 29);
}

// The style choices under one bar heading, driven by the pointer.
class StyleMenuSession : public ::testing::Test {
protected:
    void SetUp() override { rudez::install_theme(rudez::builtin_dark_theme(), h.ctx(), false); }

    // Runs once per frame. It reads current to decide which row is checked and passes slot for the
    // chosen action.
    void build(rudez::Ui& ui) {
        rudez::show_menu_bar(ui, [&](rudez::Ui& bar) {
            heading = rudez::show_menu_popup(
                bar, "Style", [&](rudez::Ui& m, const rudez::MenuContext& ids) {
                    rudez::show_menu_body(m, ids, [&](rudez::Ui& rows) {
                        show_style_choices(rows, catalogue, current, slot);
                    });
                });
        });
    }
    rudez::FrameOutput frame(std::vector<rudez::Event> events = {}) {
        return h.frame(std::move(events), [&](rudez::Ui& ui) { build(ui); });
    }
    // Positions come from the latest frame, so the widget must already have been drawn. A missing
    // label fails the test but returns the origin, so the caller keeps running.
    rudez::Vec2 centre(const char* label) {
        const rudez::WidgetRecord* w = h.widget(label);
        EXPECT_NE(w, nullptr) << label;
        return w != nullptr ? w->rect.center() : rudez::Vec2{};
    }
    // Press and release go in separate frames at one position, taken before the press.
    void click(const char* label) {
        const rudez::Vec2 at = centre(label);
        frame({rudez::PointerMoved{at},
               rudez::PointerButtonEvent{at, rudez::PointerButton::Primary, true, {}}});
        frame({rudez::PointerButtonEvent{at, rudez::PointerButton::Primary, false, {}}});
    }
    // The two frames without events give the submenu time to open and record its rows before a
    // test looks them up.
    void hover(const char* label) {
        frame({rudez::PointerMoved{centre(label)}});
        frame();
        frame();
    }
    // The first frame records the heading so that click can find it; the last one draws the opened
    // popup.
    void open_menu() {
        frame();
        click("Style");
        frame();
    }
    // False also means that the row is absent, so a negative check proves little unless the row is
    // known to be shown.
    bool checked(const char* label) const {
        const rudez::WidgetRecord* w = h.widget(label);
        return w != nullptr && w->selected.value_or(false);
    }
    bool shown(const char* label) const { return h.widget(label) != nullptr; }

    rudez::Harness h;
    rudez::Catalogue catalogue = app_catalogue(std::nullopt);
    // Input only: choosing a row fills slot and leaves this value as it was.
    std::uint8_t current = follow_mood_style;
    UiAction slot;
    rudez::MenuHeadingResult heading;
};

TEST_F(StyleMenuSession, FollowMoodCheckedAndChosen) {
    open_menu();
    const char* groups[] = {
        "Pop",           "Rock",       "Metal",          "Blues & Soul",   "Jazz",
        "Hip-hop & R&B", "Electronic", "Folk & Country", "Latin & Reggae", "Film & traditional"};
    // Starting from the "Follow mood" row also requires it to sit above the first group.
    float last_y = centre("Follow mood").y;
    for (const char* g : groups) {
        EXPECT_GT(centre(g).y, last_y) << g << " follows in order";
        last_y = centre(g).y;
    }
    EXPECT_FALSE(shown("Traditional Blues")) << "an empty group is not listed";
    EXPECT_TRUE(checked("Follow mood"));
    // Choosing the row that is already checked emits its action again and closes the menu.
    click("Follow mood");
    EXPECT_EQ(slot, set_style_action(54));
    // The records still describe the frame of the release, so one more frame is needed to see the
    // menu gone.
    frame();
    EXPECT_FALSE(shown("Follow mood"));
}

TEST_F(StyleMenuSession, StyleRowInAGroupSubmenu) {
    current = 29; // modern-hip-hop
    open_menu();
    EXPECT_FALSE(checked("Follow mood"));
    hover("Hip-hop & R&B");
    ASSERT_TRUE(shown("Modern Hip-Hop"));
    EXPECT_TRUE(checked("Modern Hip-Hop"));
    EXPECT_FALSE(checked("Trap"));
    click("Trap");
    // The action carries the enumerator's own value, the same numbering that current uses.
    EXPECT_EQ(slot, set_style_action(static_cast<std::uint8_t>(arranger::BuiltinStyle::Trap)));
    frame();
    EXPECT_FALSE(shown("Trap")) << "the submenu and every menu above it close";
    EXPECT_FALSE(shown("Follow mood"));
}

TEST_F(StyleMenuSession, KeyboardActivationActsLikeAClick) {
    open_menu();
    hover("Jazz");
    ASSERT_TRUE(shown("Swing"));
    // Focus the row, then activate it with Enter.
    const rudez::Vec2 at = centre("Swing");
    frame({rudez::PointerMoved{at}});
    // Focus is requested between frames, using the id from the frame just drawn, so that Enter
    // reaches this row in the next one.
    h.ctx().request_focus(h.widget("Swing")->id);
    frame({rudez::KeyEvent{rudez::Key::Enter, true, false, {}}});
    EXPECT_EQ(slot, set_style_action(static_cast<std::uint8_t>(arranger::BuiltinStyle::Swing)));
}

// An anchor of 100 is below the minimum, so 182 applies; an anchor of 300 exceeds it, so 300
// applies.
TEST(StyleDrawerPopup, AtLeast182WideOrAsWideAsTheDrawer) {
    rudez::Harness h;
    rudez::install_theme(rudez::builtin_dark_theme(), h.ctx(), false);
    const rudez::Catalogue en = app_catalogue(std::nullopt);
    player::Settings settings;
    UiAction slot;
    for (const float anchor_width : {100.0f, 300.0f}) {
        float width = 0.0f;
        h.frame({}, [&](rudez::Ui& ui) {
            rudez::UiOptions o;
            // Far narrower than 182, so the measured width has to come from the popup content and
            // not from the space offered.
            o.max_rect = rudez::Rect{{10.0f, 10.0f}, {20.0f, 600.0f}};
            rudez::Ui popup = ui.child(o);
            style_drawer_popup_content(popup, rudez::Rect{{0.0f, 0.0f}, {anchor_width, 30.0f}}, en,
                                       settings, slot);
            width = popup.min_rect().width();
            ui.end_child(popup);
        });
        EXPECT_GE(width, std::max(anchor_width, 182.0f)) << anchor_width;
    }
}

} // namespace
} // namespace player_kit
