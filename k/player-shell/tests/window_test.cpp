// The player window's menus, shortcuts, view model and frame action, driven through the kit's
// window-less harness over a controller with a real session.

#include "shell_fixtures.hpp"

#include "player_kit/surface/hosted.hpp"
#include "player_kit/texts.hpp"
#include "player_shell/appearance.hpp"
#include "player_shell/menus.hpp"
#include "player_shell/player.hpp"
#include "player_shell/toolbar.hpp"
#include "rudez/fonts.hpp"
#include "rudez/language.hpp"
#include "rudez/text_preload.hpp"
#include "rudez/ui/harness.hpp"

#include "base/utf8.hpp"

#include <imgui.h>

#include <bit>

namespace shell_test {
namespace {

using rudez::Key;
using rudez::Modifiers;

// Every test draws through frame(), which records what show_player handed its body (view) and gave
// back (returned). Labels are looked up in the records of the last frame drawn, so a test must
// draw again after changing the controller before it looks at widgets.
class WindowTest : public ControllerTest {
protected:
    void SetUp() override {
        ControllerTest::SetUp();
        // Dark is chosen explicitly because ViewModelReadsTheController expects view.dark to be
        // true.
        apply_appearance(h.ctx(), true);
    }

    // Draws the title toolbar at y 0 to 26 and the player region at y 40 to 694. The gap between
    // them lets a test tell by a widget's y which of the two drew it, as
    // HostedSettingsHoldOnlyFinishAndLanguage does.
    rudez::FrameOutput frame(std::vector<rudez::Event> events = {}) {
        return h.frame(std::move(events), [&](rudez::Ui& ui) {
            rudez::UiOptions bar;
            bar.max_rect = rudez::Rect{{0.0f, 0.0f}, {1080.0f, 26.0f}};
            bar.layout = rudez::Layout::LeftToRight;
            ui.scope(bar, [&](rudez::Ui& toolbar) { show_title_toolbar(c(), toolbar); });
            rudez::UiOptions rest;
            rest.max_rect = rudez::Rect{{0.0f, 40.0f}, {1080.0f, 694.0f}};
            ui.scope(rest, [&](rudez::Ui& region) {
                // A frame with a dropped pass runs this twice, and the later pass overwrites
                // returned. After the frame it therefore holds only what the kept pass gave back.
                returned = show_player(
                    c(), region,
                    [&](rudez::Ui& body, const player_kit::PlayerView& v, player_kit::EditState&) {
                        // Copied out so that the view can still be examined after the frame has
                        // ended.
                        view = v;
                        // Only pass 0 asks to be dropped, so the repeat pass is kept and the frame
                        // ends. The discard flag is not cleared here: once a test sets it, its
                        // later frames drop their first pass too.
                        if (discard && body.ctx().pass_index() == 0)
                            body.ctx().request_discard("test");
                        // The action is given out once, by the first pass that runs. With discard
                        // set that is the dropped pass, and the kept pass returns an empty action,
                        // so the panel's action takes effect only if show_player carries it over.
                        return std::exchange(body_action, UiAction{});
                    });
            });
        });
    }
    // A missing label records a failure but does not stop the test; the origin is returned, so a
    // following click lands at (0, 0).
    rudez::Vec2 centre(const std::string& label) {
        const rudez::WidgetRecord* w = h.widget(label);
        EXPECT_NE(w, nullptr) << label;
        return w != nullptr ? w->rect.center() : rudez::Vec2{};
    }
    // Press and release go into separate frames at the same point. The position is taken before
    // the press, so the label must have been drawn by the previous frame, but it may move or
    // disappear between the two.
    void click(const std::string& label) {
        const rudez::Vec2 at = centre(label);
        frame({rudez::PointerMoved{at},
               rudez::PointerButtonEvent{at, rudez::PointerButton::Primary, true, {}}});
        frame({rudez::PointerButtonEvent{at, rudez::PointerButton::Primary, false, {}}});
    }
    // The first frame gives the heading a rectangle to click and the last one draws the rows.
    // Clicking the heading of an open menu closes it, so call this while that menu is closed.
    void open(const std::string& heading) {
        frame();
        click(heading);
        frame();
    }
    // Moves the pointer without pressing, then draws two more frames so that the submenu is open
    // and its rows can be looked up.
    void hover(const std::string& label) {
        frame({rudez::PointerMoved{centre(label)}});
        frame();
        frame();
    }
    /// Labels of the menu rows shown, with their state, in drawing order between two labels.
    struct Row {
        std::string label;
        bool enabled;
        bool checked;
        friend bool operator==(const Row&, const Row&) = default;
    };
    // Labels that are not on screen are left out, so an expected list shorter than the request
    // proves that a row is absent. The result follows the order of the request, not the order on
    // screen; tops() serves to check that. A row without a selected state counts as unchecked.
    std::vector<Row> rows(const std::vector<std::string>& labels) {
        std::vector<Row> out;
        for (const std::string& label : labels) {
            const rudez::WidgetRecord* w = h.widget(label);
            if (w != nullptr)
                out.push_back({label, w->enabled, w->selected.value_or(false)});
        }
        return out;
    }
    /// Glyph quads (four vertices each) drawn in the right half of a row: its command key text.
    std::size_t right_half_glyphs(const std::string& label) {
        const rudez::WidgetRecord* w = h.widget(label);
        EXPECT_NE(w, nullptr) << label;
        if (w == nullptr)
            return 0;
        const rudez::Rect r = w->rect;
        // Every vertex of the last frame inside the right half counts, whichever draw list it
        // comes from, so any other shape with corners there would raise the result.
        std::size_t vertices = 0;
        for (const rudez::DrawList& list : h.last().lists)
            for (const rudez::Vertex& v : list.vertices)
                if (v.pos.x > r.center().x && v.pos.x <= r.max.x && v.pos.y >= r.min.y &&
                    v.pos.y <= r.max.y)
                    ++vertices;
        // "Ctrl+O" has six characters, hence 24 vertices and a result of 6.
        return vertices / 4;
    }
    // The values are the y of the row centres, which is enough to compare the order of rows.
    std::vector<float> tops(const std::vector<std::string>& labels) {
        std::vector<float> out;
        for (const std::string& label : labels)
            out.push_back(centre(label).y);
        return out;
    }

    rudez::Harness h;
    player_kit::PlayerView view;
    // Set by a test before frame() to play the part of an action chosen in the panels; it is empty
    // again after the first pass.
    UiAction body_action;
    UiAction returned;
    bool discard = false;
};

TEST_F(WindowTest, BarHeadingsInOrder) {
    frame();
    const char* headings[] = {"File", "Edit", "Performance", "Settings", "Help", "Pummaro"};
    // Starts left of the window, so the first heading passes too; after that each centre must lie
    // strictly to the right of the one before.
    float x = -1.0f;
    for (const char* heading : headings) {
        EXPECT_GT(centre(heading).x, x) << heading;
        x = centre(heading).x;
    }
}

TEST_F(WindowTest, RackToggleAfterHelpSwitchesItsLabel) {
    frame();
    click("Pummaro");
    frame();
    // The button carries the name of what it switches to, so a click replaces one label with the
    // other in the same place after Help.
    EXPECT_EQ(h.widget("Pummaro"), nullptr);
    ASSERT_NE(h.widget("Playing style"), nullptr);
    EXPECT_GT(centre("Playing style").x, centre("Help").x);
    click("Playing style");
    frame();
    EXPECT_NE(h.widget("Pummaro"), nullptr);
}

TEST_F(WindowTest, MenuRowsShowTheirCommandKeys) {
    open("File");
    EXPECT_EQ(right_half_glyphs("Open"), std::string_view("Ctrl+O").size());
    EXPECT_EQ(right_half_glyphs("Save"), std::string_view("Ctrl+S").size());
    // A row without a command key must add nothing, which also shows that the row's own drawing
    // does not disturb the count.
    EXPECT_EQ(right_half_glyphs("Export MIDI"), 0u);
    click("File"); // closes it
    open("Edit");
    EXPECT_EQ(right_half_glyphs("Redo"), std::string_view("Ctrl+Shift+Z").size());
}

TEST_F(WindowTest, FileMenuRowsFollowReadiness) {
    open("File");
    const std::vector<std::string> labels{"New performance", "Open", "Save", "Export WAV",
                                          "Export MIDI"};
    EXPECT_EQ(rows(labels), (std::vector<Row>{{"New performance", true, false},
                                              {"Open", true, false},
                                              {"Save", true, false},
                                              {"Export WAV", true, false},
                                              {"Export MIDI", true, false}}));
    const auto y = tops(labels);
    // rows() says nothing about the order on screen, so the vertical positions are compared
    // separately.
    EXPECT_TRUE(std::is_sorted(y.begin(), y.end()));
    // While an edit waits in the session, the file rows that need the take are dimmed.
    gate->hold = true;
    // Any change of a setting will do to make apply_controls start an edit. The cast is needed
    // because adding 1 promotes the 16-bit value to int.
    c().edit.settings.bpm = static_cast<std::uint16_t>(c().edit.settings.bpm + 1);
    apply_controls(c());
    // Blocks until the edit has reached the gate. Without this wait the frame below could be drawn
    // before the edit is held, and the result would depend on timing.
    gate->held.acquire();
    frame();
    EXPECT_EQ(rows(labels), (std::vector<Row>{{"New performance", true, false},
                                              {"Open", true, false},
                                              {"Save", false, false},
                                              {"Export WAV", false, false},
                                              {"Export MIDI", false, false}}));
    // The held edit must be let go before settle(), which waits for the session to finish its
    // work.
    gate->release.release();
    settle();
}

TEST_F(WindowTest, EditMenuUndoRedoAndCompare) {
    open("Edit");
    // Undo and Redo are dimmed because the history is still empty.
    EXPECT_EQ(rows({"Undo", "Redo", "Copy to other take", "Compare takes", "Reset"}),
              (std::vector<Row>{{"Undo", false, false},
                                {"Redo", false, false},
                                {"Copy to other take", true, false},
                                {"Compare takes", true, false},
                                {"Reset", true, false}}));
    click("Compare takes");
    EXPECT_EQ(c().edit.take_index, 1) << "from take A the row asks for take B";
    settle();
    open("Edit");
    // Set directly so that the way back starts from take B; the next frame redraws the open menu
    // with that value before the click.
    c().edit.take_index = 1;
    frame();
    click("Compare takes");
    frame();
    EXPECT_EQ(c().edit.take_index, 0);
}

TEST_F(WindowTest, PerformanceMenuRows) {
    open("Performance");
    const std::vector<std::string> labels{"Style",        "Play",           "Follow host",
                                          "Whole phrase", "Last two beats", "New take"};
    EXPECT_EQ(rows(labels), (std::vector<Row>{{"Style", true, false},
                                              {"Play", true, false},
                                              {"Whole phrase", true, true},
                                              {"Last two beats", true, false},
                                              {"New take", true, false}}))
        << "no Follow host row in the standalone program";
    click("Last two beats");
    // The selection is a start and an end in beats: with 4 beats the last two begin at 4 - 2 = 2,
    // giving {2, 4}.
    EXPECT_EQ(c().edit.selection, (player::Beats{2, 4})) << "the fixture's take has 4 beats";
    open("Performance");
    // The check mark is derived from the selection, so it moves from one row to the other.
    EXPECT_EQ(rows({"Whole phrase", "Last two beats"}),
              (std::vector<Row>{{"Whole phrase", true, false}, {"Last two beats", true, true}}));
    // Play reads Stop while playback runs, in the same open menu.
    c().output_level->set_playing(true);
    frame();
    EXPECT_NE(h.widget("Stop"), nullptr);
    EXPECT_EQ(h.widget("Play"), nullptr);
    c().output_level->set_playing(false);
    hover("Style");
    EXPECT_NE(h.widget("Follow mood"), nullptr);
}

TEST_F(WindowTest, SettingsMenuRowsAndLanguage) {
    open("Settings");
    EXPECT_EQ(rows({"Reconnect", "VST3", "Output sound", "Panel finish", "Language"}),
              (std::vector<Row>{{"Reconnect", true, false},
                                {"Panel finish", true, false},
                                {"Language", true, false}}))
        << "no insert slot, no route: neither VST3 nor Output sound";
    hover("Language");
    // Each language is listed under its own name, so these labels stay the same whichever language
    // is active.
    EXPECT_EQ(rows({"English", "\u65e5\u672c\u8a9e"}),
              (std::vector<Row>{{"English", true, true}, {"\u65e5\u672c\u8a9e", true, false}}));
    click("\u65e5\u672c\u8a9e");
    // The language changes during the click, but the labels already drawn do not, so one more
    // frame is needed before looking for the old heading.
    EXPECT_EQ(rudez::active_language(h.ctx()), rudez::LanguageCode::Ja);
    frame();
    EXPECT_EQ(h.widget("Settings"), nullptr) << "the bar reads in Japanese in the next frame";
}

TEST_F(WindowTest, SettingsWithASlotAndARoute) {
    player_kit::InsertSlotSummary slot;
    // A busy slot dims the rows that would open, choose or replace a plug-in. The stored name
    // alone keeps Unload plug-in enabled.
    slot.busy = true;
    slot.stored_name = "Amp";
    c().slot_status = slot;
    c().output_routes = std::vector<std::string>{"Main"};
    open("Settings");
    EXPECT_EQ(rows({"Reconnect", "VST3", "Output sound"}),
              (std::vector<Row>{{"Reconnect", true, false},
                                {"VST3", true, false},
                                {"Output sound", true, false}}));
    hover("VST3");
    EXPECT_EQ(rows({"Open plug-in", "Choose VST3\u2026", "Select VST3 bundle\u2026",
                    "Return to bundled plug-in", "Bypass", "Unload plug-in"}),
              (std::vector<Row>{{"Open plug-in", false, false},
                                {"Choose VST3\u2026", false, false},
                                {"Select VST3 bundle\u2026", false, false},
                                {"Return to bundled plug-in", false, false},
                                {"Bypass", false, false},
                                {"Unload plug-in", true, false}}))
        << "a stored plug-in can be unloaded but not bypassed";
    click("Unload plug-in");
    // The shell does not carry out the unload itself: the row's choice, number 4, leaves through
    // show_player's result.
    EXPECT_EQ(returned, player_kit::plugin_choice_action(4)) << "handed to the application";
}

TEST_F(WindowTest, HostedSettingsHoldOnlyFinishAndLanguage) {
    c().host_mode = true;
    frame();
    frame();
    // In host mode show_player draws its own toolbar panel as well; use the first bar's.
    // The player's own toolbar panel, 28 points high at the top of its region.
    int bars = 0;
    // The label occurs twice here, so the records are walked directly instead of asking for a
    // single widget by name.
    for (const rudez::WidgetRecord& w : h.last().widgets)
        if (w.label == "Settings") {
            ++bars;
            if (w.rect.min.y >= 40.0f) {
                // The lower edge may reach 40 + 28 = 68, with half a point allowed for rounding.
                EXPECT_LE(w.rect.max.y, 40.0f + 28.0f + 0.5f);
            }
        }
    EXPECT_EQ(bars, 2) << "the fixture's bar and the host-mode panel";
    open("Settings");
    // Reconnect is requested but missing from the expected rows, which proves that host mode
    // leaves it out.
    EXPECT_EQ(rows({"Reconnect", "Panel finish", "Language"}),
              (std::vector<Row>{{"Panel finish", true, false}, {"Language", true, false}}));
}

TEST_F(WindowTest, HelpOpensTheGuideWhichBlocksShortcuts) {
    open("Help");
    click("Playing guide");
    frame();
    EXPECT_TRUE(c().guide_open);
    EXPECT_NE(h.widget("Playing guide"), nullptr);
    EXPECT_NE(h.widget("Ostinel"), nullptr);
    // Gives Ctrl+Z something to undo. With an empty history the shortcut would do nothing anyway,
    // and the check below would prove nothing.
    c().history.undo.push_back(c().document);
    frame({rudez::KeyEvent{Key::Z, true, false, {false, true, false, true}}});
    EXPECT_EQ(c().history.undo.size(), 1u) << "no shortcut while the guide is open";
    // Asking again leaves it open; a language switch shows in the next frame.
    act(UiCode::Guide);
    // The action opens the guide rather than toggling it, so a repeated request must not close it.
    EXPECT_TRUE(c().guide_open);
    rudez::set_language(h.ctx(), rudez::LanguageCode::Ja);
    frame();
    const rudez::Catalogue ja = player_kit::app_catalogue(rudez::LanguageCode::Ja);
    EXPECT_NE(h.widget(std::string(rudez::translate(ja, "guide"))), nullptr);
    EXPECT_NE(h.widget(std::string(rudez::translate(ja, "guideAB"))), nullptr);
    EXPECT_EQ(h.widget("Playing guide"), nullptr);
    click("\u00d7");
    EXPECT_FALSE(c().guide_open);
}

TEST_F(WindowTest, GuideTextWrapsInsideTheWindowInEveryLanguage) {
    install_app_appearance(h.ctx());
    act(UiCode::Guide);
    // The guide is 340 points wide with a 14-point margin on each side.
    constexpr float content_width = 340.0f - 2.0f * 14.0f;
    const char* texts[] = {"hint", "press", "guidePad", "choose", "guideAB"};
    // The codes are cast straight to LanguageCode, which relies on the languages being numbered
    // from 0 without gaps.
    for (int code = 0; code < rudez::language_count; ++code) {
        rudez::set_language(h.ctx(), static_cast<rudez::LanguageCode>(code));
        frame();
        frame(); // every size the guide uses is baked
        const rudez::Catalogue catalogue =
            player_kit::app_catalogue(static_cast<rudez::LanguageCode>(code));
        const rudez::WidgetRecord* product = h.widget("Ostinel");
        ASSERT_NE(product, nullptr);
        // The product name is not translated, so it is found in every language and marks the left
        // edge of the content; the right edge is 312 points further.
        const float left = product->rect.min.x;
        for (const char* key : texts) {
            const std::string text(rudez::translate(catalogue, key));
            const rudez::WidgetRecord* w = h.widget(text);
            ASSERT_NE(w, nullptr) << code << " " << key;
            EXPECT_GE(w->rect.min.x, left) << text;
            EXPECT_LE(w->rect.max.x, left + content_width) << text;
        }
        if (static_cast<rudez::LanguageCode>(code) == rudez::LanguageCode::Ja) {
            // The chord hint, written without a space, is far wider than the window: it
            // takes more than one line of the entry titles' size.
            const rudez::WidgetRecord* title =
                h.widget(std::string(rudez::translate(catalogue, "chords")));
            const rudez::WidgetRecord* hint =
                h.widget(std::string(rudez::translate(catalogue, "hint")));
            ASSERT_TRUE(title != nullptr && hint != nullptr);
            EXPECT_GT(hint->rect.height(), 2.0f * title->rect.height());
        }
    }
}

TEST(PlayerTexts, EveryGlyphIsInTheAtlasFromTheFirstFrame) {
    for (int code = 0; code < rudez::language_count; ++code) {
        const auto language = static_cast<rudez::LanguageCode>(code);
        rudez::Harness h;
        // Must come before install_app_appearance, which prepares the glyphs of the language
        // active at that moment.
        rudez::set_language(h.ctx(), language); // the saved choice start-up reads
        install_app_appearance(h.ctx());
        ASSERT_EQ(rudez::active_language(h.ctx()), language);
        // Collects everything the interface may show in this language: symbols, the language's own
        // name, both catalogues and the placeholder texts.
        std::vector<std::string_view> texts{rudez::kit_symbols, language_names[code]};
        const rudez::Catalogue app = player_kit::app_catalogue(language);
        for (const rudez::CatalogueEntry& e : app.default_entries)
            texts.push_back(rudez::translate(app, e.key));
        for (const rudez::CatalogueEntry& e : rudez::kit_catalogue().default_entries)
            texts.push_back(rudez::kit_text(language, e.key));
        for (std::string_view t : player_kit::placeholder_texts(language))
            texts.push_back(t);
        // The first frame draws with what start-up baked; the second with every size the
        // first one asked for.
        for (int frame = 0; frame < 2; ++frame) {
            int missing = 0;
            h.frame({}, [&](rudez::Ui& ui) {
                for (const char* family :
                     {"proportional", "monospace", rudez::button_family, rudez::emphasis_family})
                    for (float size : {12.0f, 13.0f, 14.0f, 16.0f})
                        for (std::string_view text : texts) {
                            ImFont* font = ui.ctx().font_for({family, size}, text);
                            for (std::size_t i = 0; i < text.size();) {
                                // Advances by the decoded length, not by one byte: a character
                                // such as U+65E5 takes three bytes in UTF-8.
                                const base::DecodedChar d = base::decode_utf8(text, i);
                                const char32_t c = d.code_point;
                                i += d.length;
                                // Control characters such as line breaks need no glyph. The lookup
                                // without fallback matters, since the ordinary one would return a
                                // substitute and hide the gap. Every missing glyph is counted, but
                                // only the first five are reported one by one.
                                if (c >= 0x20 &&
                                    font->FindGlyphNoFallback(static_cast<ImWchar>(c)) == nullptr &&
                                    ++missing <= 5)
                                    ADD_FAILURE() << "no U+" << std::hex << static_cast<unsigned>(c)
                                                  << " in " << family << " " << size << " for '"
                                                  << text << "' in language " << std::dec << code
                                                  << ", frame " << frame;
                            }
                        }
            });
            EXPECT_EQ(missing, 0) << "language " << code << ", frame " << frame;
        }
    }
}

TEST_F(WindowTest, ShortcutsMatchTheirModifiersExactly) {
    // The first flag is Alt and the third Shift; Ctrl sets both the second and the fourth, so a
    // key event built by hand must set both as well.
    const Modifiers ctrl{false, true, false, true};
    const Modifiers ctrl_shift{false, true, true, true};
    const Modifiers ctrl_alt{true, true, false, true};
    struct Case {
        const char* name;
        Key key;
        Modifiers mods;
        bool undo, redo;
        UiCode want;
    };
    const Case cases[] = {
        {"undo", Key::Z, ctrl, true, true, UiCode::Undo},
        {"redo", Key::Z, ctrl_shift, true, true, UiCode::Redo},
        {"redo with nothing to redo does not undo", Key::Z, ctrl_shift, true, false, UiCode::None},
        {"undo with nothing to undo", Key::Z, ctrl, false, true, UiCode::None},
        {"extra alt", Key::Z, ctrl_alt, true, true, UiCode::None},
        {"plain z", Key::Z, {}, true, true, UiCode::None},
        {"open", Key::O, ctrl, false, false, UiCode::Open},
    };
    for (const Case& k : cases) {
        MenuBarInputs in;
        in.can_undo = k.undo;
        in.can_redo = k.redo;
        // A fresh harness for each case keeps key state from one case out of the next.
        rudez::Harness hh;
        UiCode got = UiCode::None;
        hh.frame({rudez::KeyEvent{k.key, true, false, k.mods}}, [&](rudez::Ui& ui) {
            // The loop does not stop at a match, so an entry that wrongly accepted extra modifiers
            // would also show up in got. Disabled entries are skipped before their keys are looked
            // at: Ctrl+Shift+Z with nothing to redo must give None, not Undo.
            for (const ShortcutEntry& e : shortcut_table(in))
                if (e.enabled && handle_shortcuts(ui.ctx(), e))
                    got = e.action.code;
        });
        EXPECT_EQ(got, k.want) << k.name;
    }
}

TEST_F(WindowTest, SaveShortcutWaitsForReadinessOpenDoesNot) {
    MenuBarInputs in = menu_bar_inputs(c(), std::nullopt);
    EXPECT_TRUE(in.ready);
    const auto table = shortcut_table(in);
    // Entries are addressed by position, so this confirms that entry 2 is Save before its enabled
    // flag is relied on.
    EXPECT_EQ(table[2].action.code, UiCode::Save);
    EXPECT_TRUE(table[2].enabled);
    gate->hold = true;
    c().edit.settings.bpm = static_cast<std::uint16_t>(c().edit.settings.bpm + 1);
    apply_controls(c());
    gate->held.acquire();
    in = menu_bar_inputs(c(), std::nullopt);
    // The inputs are a snapshot, so both they and the table have to be built again to see the
    // waiting edit.
    EXPECT_FALSE(shortcut_table(in)[2].enabled) << "no save while an edit waits";
    EXPECT_TRUE(shortcut_table(in)[3].enabled);
    gate->release.release();
    settle();
}

TEST_F(WindowTest, NoShortcutWhileAWidgetHasFocus) {
    c().history.undo.push_back(c().document);
    frame();
    // The id need not belong to a widget on screen; holding the focus is enough to keep Ctrl+Z
    // from reaching the undo history.
    h.ctx().request_focus(rudez::Id::make("chart field"));
    frame({rudez::KeyEvent{Key::Z, true, false, {false, true, false, true}}});
    EXPECT_EQ(c().history.undo.size(), 1u);
}

TEST_F(WindowTest, MenuActionBeatsThePanelsAndADroppedPassWaits) {
    c().history.undo.push_back(c().document);
    body_action = player_kit::plain_action(UiCode::Guide);
    // The shortcut and the panel's action arrive in the same frame, and only one of them may be
    // applied.
    frame({rudez::KeyEvent{Key::Z, true, false, {false, true, false, true}}});
    EXPECT_FALSE(c().guide_open) << "the shortcut's undo won over the panel's guide";
    EXPECT_TRUE(c().history.undo.empty());
    EXPECT_EQ(c().history.redo.size(), 1u);
    // The undo has to finish before the second half begins, so that its work does not mix with the
    // next frame.
    settle();
    // A panel action in a dropped pass is applied once, in the final pass.
    discard = true;
    body_action = player_kit::plain_action(UiCode::Guide);
    frame();
    EXPECT_TRUE(c().guide_open);
    // The controller keeps the panel's action between passes; it must be empty afterwards, or the
    // action would be applied again.
    EXPECT_EQ(c().body_action, UiAction{});
}

TEST_F(WindowTest, AQueuedActionWaitsOutADroppedPass) {
    // The dropped pass takes nothing from the queue; the pass that is kept hands it back.
    discard = true;
    c().queued_action = player_kit::plain_action(UiCode::Reconnect);
    frame();
    // Had the dropped pass taken the action, the kept pass would have overwritten returned with an
    // empty one.
    EXPECT_EQ(returned, player_kit::plain_action(UiCode::Reconnect));
    EXPECT_EQ(c().queued_action, UiAction{});
    frame();
    EXPECT_EQ(returned, UiAction{}) << "handed back once";
}

// Reconnect, the output route and plug-in choices come back even without an insert slot. Save and
// Export WAV are tried with a slot, where they come back as well, while Guide is handled inside
// the shell and returns nothing.
TEST_F(WindowTest, ApplicationActionsComeBack) {
    struct Case {
        UiAction action;
        bool with_slot;
        bool returned;
    };
    const Case cases[] = {
        {player_kit::plain_action(UiCode::Reconnect), false, true},
        {player_kit::plain_action(UiCode::OutputRoute), false, true},
        {player_kit::plugin_choice_action(1), false, true},
        {player_kit::plain_action(UiCode::Save), true, true},
        {player_kit::plain_action(UiCode::ExportWav), true, true},
        {player_kit::plain_action(UiCode::Guide), true, false},
    };
    for (const Case& k : cases) {
        c().slot_status =
            k.with_slot ? std::optional(player_kit::InsertSlotSummary{}) : std::nullopt;
        body_action = k.action;
        frame();
        EXPECT_EQ(returned, k.returned ? k.action : UiAction{}) << static_cast<int>(k.action.code);
    }
}

TEST_F(WindowTest, WhileAnOpenedFileWaitsNothingIsApplied) {
    c().pending_document = PendingDocument{c().document, NoInsert{}};
    body_action = player_kit::plain_action(UiCode::Guide);
    frame();
    // The panel did return Guide in this frame, so a closed guide shows that actions are held off
    // while a document is pending.
    EXPECT_FALSE(c().guide_open);
    c().pending_document.reset();
}

TEST_F(WindowTest, ViewModelReadsTheController) {
    frame();
    EXPECT_EQ(view.status_key, "idle");
    EXPECT_TRUE(view.score);
    EXPECT_TRUE(view.dark);
    EXPECT_FALSE(view.host_tempo);
    c().output_level->set_playing(true);
    // With no explicit status set, the key shown is derived from the state, here from playback.
    c().status_key = std::nullopt;
    frame();
    EXPECT_EQ(view.status_key, "live");
    EXPECT_TRUE(view.playing);
    c().output_level->set_playing(false);
}

TEST_F(WindowTest, ViewModelCarriesTheMeterTheHostTempoAndTheFlags) {
    c().status_key = std::nullopt;
    c().output_level->set_host_tempo(true, 97.5);
    // The meter is stored as the bit pattern of a float in an integer, so a value must be
    // converted with bit_cast; the plain 0 stored further down is the pattern of 0.0f.
    c().output_level->peak.store(std::bit_cast<std::uint32_t>(0.5f));
    c().follow_host->store(1);
    c().audio_unavailable = true;
    frame();
    EXPECT_EQ(view.host_tempo, std::optional<float>(97.5f));
    EXPECT_EQ(view.peak, 0.5f);
    EXPECT_TRUE(view.follow_host);
    EXPECT_TRUE(view.audio_unavailable);
    EXPECT_EQ(view.status_key, "device") << "no device outranks idle";
    EXPECT_FALSE(view.busy);

    // A tempo outside 10..=500 BPM is no tempo; the flags follow the controller back.
    c().output_level->set_host_tempo(true, 600.0);
    c().output_level->peak.store(0);
    c().follow_host->store(0);
    c().audio_unavailable = false;
    frame();
    EXPECT_FALSE(view.host_tempo);
    EXPECT_EQ(view.peak, 0.0f);
    EXPECT_FALSE(view.follow_host);
    EXPECT_FALSE(view.audio_unavailable);
    EXPECT_EQ(view.status_key, "idle");
}

TEST(Appearance, PalettesAndTheSwitch) {
    const rudez::Theme dark = app_theme(true);
    const rudez::Theme light = app_theme(false);
    EXPECT_EQ(dark.background, (rudez::Color32{0x0E, 0x0F, 0x14, 255}));
    EXPECT_EQ(light.background, (rudez::Color32{0xF8, 0xF9, 0xFC, 255}));
    EXPECT_EQ(dark.warning, (rudez::Color32{0xFB, 0xBF, 0x24, 255}));
    EXPECT_EQ(light.warning, (rudez::Color32{0xA4, 0x48, 0x00, 255}));
    EXPECT_TRUE(dark.dark);
    EXPECT_FALSE(light.dark);
    EXPECT_FALSE(dark.reduce_motion);
    EXPECT_TRUE(light.comfortable);
    rudez::Harness h;
    apply_appearance(h.ctx(), true);
    const rudez::Theme start = rudez::theme_for_context(h.ctx());
    apply_appearance(h.ctx(), false);
    EXPECT_FALSE(rudez::theme_for_context(h.ctx()).dark);
    apply_appearance(h.ctx(), true);
    // Compares the whole theme, so anything the light palette left behind after switching back
    // would be noticed.
    EXPECT_EQ(rudez::theme_for_context(h.ctx()), start);
}

TEST(MenuBarCounts, TotalBeats) {
    player::PreparedScore score;
    score.ticks_per_quarter = 960;
    struct Case {
        player::Tick length;
        std::uint16_t want;
    };
    // Whole beats only, rounded down: 1919 / 960 gives 1. A length of 70000 beats does not fit in
    // 16 bits and must stop at 65535 instead of wrapping round to 4464.
    const Case cases[] = {{1, 0}, {959, 0}, {960, 1}, {1919, 1}, {960ull * 70000, 65535}};
    for (const Case& k : cases) {
        score.length = k.length;
        EXPECT_EQ(total_beats(&score), k.want) << k.length;
    }
    // Without a score there are no beats, and the null pointer must not be read.
    EXPECT_EQ(total_beats(nullptr), 0);
}

} // namespace
} // namespace shell_test
