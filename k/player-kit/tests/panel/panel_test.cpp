/*
 * Drives the panel code through a headless harness: a test feeds events to a frame, then reads
 * back the returned action, the edit state, the widget records or the drawn vertices. Around these
 * tests stand others that call the layout, text and mapping functions directly with plain numbers.
 * View and edit state live in the test and persist from frame to frame, while an action describes
 * just the frame that returned it. A widget is looked up by its label in the last frame drawn, so
 * a frame must run before the first lookup and again after a change that alters a label.
 */
#include "panel/panel_fixture.hpp"

#include "player_kit/panel/chords_editor.hpp"
#include "player_kit/panel/chords_rhythm.hpp"
#include "player_kit/panel/display.hpp"
#include "player_kit/panel/indicators.hpp"
#include "player_kit/panel/layout.hpp"
#include "player_kit/panel/tablature.hpp"
#include "player_kit/panel/transport.hpp"

#include <player/chart/grid.hpp>
#include <rudez/ui/harness.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace player_kit {
namespace {

using namespace player_kit::testing;
using rudez::Harness;
using rudez::Key;
using rudez::Rect;
using rudez::Vec2;

// Has the same size as the harness surface in Player, so the view fills it. The expected positions
// in PanesFollowTheBandAndTheStrip are worked out from these numbers and must change with them.
constexpr Rect body{{0.0f, 0.0f}, {1080.0f, 614.0f}};

// Runs the player body for one frame and returns its action.
struct Player {
    Harness h{{1080.0f, 614.0f}};
    // Tests change the view and the edit state directly between frames, and the next frame shows
    // the change. A new Player therefore starts from a known state: chart "C | F | G" at 120 BPM,
    // with no host tempo followed.
    PlayerView view = english_view();
    EditState edit = edit_with("C | F | G");

    // The action starts fresh in each call, so a result of None means that this frame chose
    // nothing, whatever an earlier one returned.
    UiAction frame(std::vector<rudez::Event> events = {}) {
        UiAction action;
        h.frame(std::move(events),
                [&](rudez::Ui& ui) { action = show_player_view(ui, body, view, edit); });
        return action;
    }
    // Finds a widget of the last frame by its label. A missing one is recorded as a failure and an
    // empty record is returned in its place, so the test goes on to its other checks and does not
    // dereference null. That record is static because the function hands out a reference.
    const rudez::WidgetRecord& widget(std::string_view label) {
        const rudez::WidgetRecord* w = h.widget(label);
        EXPECT_NE(w, nullptr) << label;
        static const rudez::WidgetRecord none;
        return w ? *w : none;
    }
    // A press in one frame and the release with `extra` events in the next.
    UiAction click(Vec2 at, std::vector<rudez::Event> extra = {}) {
        // The action of the press frame is dropped: what a click chooses is read from the release.
        // The move comes before the press so that the pointer is already over the widget when the
        // button goes down.
        frame({rudez::PointerMoved{at},
               rudez::PointerButtonEvent{at, rudez::PointerButton::Primary, true, {}}});
        std::vector<rudez::Event> release{
            rudez::PointerButtonEvent{at, rudez::PointerButton::Primary, false, {}}};
        // The extra events follow the release inside the same frame. SpaceTogglesPlayback uses
        // this to let a button and the Space key compete for one action.
        release.insert(release.end(), extra.begin(), extra.end());
        return frame(release);
    }
};

// Builds a key going down. A test that also needs the key to come up writes that event out itself,
// as EnterAppliesAndButtonActs does.
rudez::KeyEvent press(Key key, rudez::Modifiers mods = {}) {
    return {key, true, false, mods};
}

TEST(PlayerLayout, BandAndPaneSizes) {
    struct Case {
        float h, band;
    };
    // The middle height gives a share of itself and the outer two give limits. 0.156 × 600 is
    // 93.6, while the same share of 480 would be 74.88, under the 79 expected, and of 700 it would
    // be 109.2, over 101.
    for (const Case c : {Case{480, 79}, Case{600, 93.6f}, Case{700, 101}})
        EXPECT_FLOAT_EQ(transport_band_height(c.h), c.band) << c.h;
    struct Pane {
        float a, pane;
    };
    // The same pattern with a share of 0.258: 600 gives 154.8, whereas 400 would give 103.2 and
    // 800 would give 206.4, outside the 109 and 175 expected. An area that is not a number must
    // still give a usable pane, here 240.
    for (const Pane c : {Pane{400, 109}, Pane{600, 154.8f}, Pane{800, 175},
                         Pane{std::numeric_limits<float>::quiet_NaN(), 240}})
        EXPECT_FLOAT_EQ(phrase_pane_default(c.a), c.pane) << c.a;
    const SplitLayout split = phrase_split(300);
    // The roomy range below ends at 313 of 600 points, so the other pane keeps 287 and the two
    // minimums need 96 + 287 = 383 together. The 292 points here cannot hold both, so each minimum
    // shrinks in proportion and the range closes to a single size.
    const rudez::SplitBounds small = layout_split_range(split, 300 - 8);
    EXPECT_NEAR(small.lo, 96.0f * 292.0f / 383.0f, 1e-3f); // 73.2, and it cannot be dragged
    EXPECT_FLOAT_EQ(small.lo, small.hi);
    const rudez::SplitBounds roomy = layout_split_range(split, 600);
    EXPECT_FLOAT_EQ(roomy.lo, 96.0f);
    EXPECT_FLOAT_EQ(roomy.hi, 313.0f);
}

// A split measures its primary pane along its own direction: across the width for a pane on
// the left or right, down the height for one on top or at the bottom.
TEST(PlayerLayout, ASplitClampsItsSizeAlongItsSide) {
    struct Case {
        rudez::SplitSide side;
        float size;
    };
    const float d = rudez::split_divider_thickness;
    // Asking for 600 points tells the two directions apart. The 1000 points of width have room for
    // it, so Left and Right keep 600; the 300 points of height do not, so Top and Bottom are cut
    // to what remains after the divider and the 50 points of the other pane.
    for (const Case c :
         {Case{rudez::SplitSide::Left, 600.0f}, Case{rudez::SplitSide::Right, 600.0f},
          Case{rudez::SplitSide::Top, 300.0f - d - 50.0f},
          Case{rudez::SplitSide::Bottom, 300.0f - d - 50.0f}}) {
        Harness h{{1000.0f, 300.0f}};
        const SplitLayout layout{
            rudez::Id::make("test-split"), 100.0f, 50.0f, 50.0f, c.side, false};
        const PlayerView view = english_view();
        PaneContext panes;
        // The caller owns the size and the split writes the clamped value back into it, which is
        // how the test reads the result. The pane context can stay empty because no pane content
        // is checked here.
        float size = 600.0f;
        h.frame({}, [&](rudez::Ui& ui) { show_layout_split(layout, ui, size, panes, view); });
        EXPECT_FLOAT_EQ(size, c.size) << static_cast<int>(c.side);
    }
}

// Whatever its side, a split's divider sits between its panes where the user can grab it, a
// drag that moves it towards the secondary pane grows the primary one, and the primary pane's
// content is laid out inside the primary pane.
TEST(PlayerLayout, EverySplitSideDragsItsDividerAndPlacesItsPanes) {
    using rudez::SplitSide;
    struct Case {
        SplitSide side;
        Vec2 divider_centre; // with the primary pane 300 points deep
        Vec2 grow;           // the direction that makes the primary pane deeper
        Rect primary;        // after growing by 30 points
    };
    const float d = rudez::split_divider_thickness;
    // With 300 points deep panes in a 1000 by 600 window, the divider of a Right split is centred
    // half its thickness left of 1000 - 300 = 700. For Right and Bottom the primary pane lies at
    // the far end, so it grows when the pointer moves towards smaller coordinates.
    const Case cases[] = {
        {SplitSide::Left, {300.0f + d / 2, 300.0f}, {1, 0}, {{0, 0}, {330, 600}}},
        {SplitSide::Right, {700.0f - d / 2, 300.0f}, {-1, 0}, {{670, 0}, {1000, 600}}},
        {SplitSide::Top, {500.0f, 300.0f + d / 2}, {0, 1}, {{0, 0}, {1000, 330}}},
        {SplitSide::Bottom, {500.0f, 300.0f - d / 2}, {0, -1}, {{0, 270}, {1000, 600}}},
    };
    for (const Case& c : cases) {
        Harness h{{1000.0f, 600.0f}};
        const SplitLayout layout{
            rudez::Id::make("test-split"), 300.0f, 50.0f, 50.0f, c.side, false};
        const PlayerView view = english_view();
        EditState edit = edit_with("C | F | G");
        UiAction action;
        // The pane content needs both pointers: the Chords field edits the state and reports
        // through the action. That field is what shows below where the primary pane was placed.
        PaneContext panes{&edit, &action};
        float size = 300.0f;
        const auto frame = [&](std::vector<rudez::Event> events) {
            h.frame(std::move(events),
                    [&](rudez::Ui& ui) { show_layout_split(layout, ui, size, panes, view); });
        };
        const Vec2 to = c.divider_centre + c.grow * 30.0f;
        // The first frame lays the divider out and brings the pointer over it. The next presses at
        // its centre and moves within the same frame, so a drag has to work even when no frame is
        // drawn between press and movement.
        frame({rudez::PointerMoved{c.divider_centre}});
        frame({rudez::PointerButtonEvent{c.divider_centre, rudez::PointerButton::Primary, true, {}},
               rudez::PointerMoved{to}});
        frame({rudez::PointerButtonEvent{to, rudez::PointerButton::Primary, false, {}}});
        // The size changes by exactly the distance the pointer travelled, 300 + 30, for all four
        // sides.
        EXPECT_FLOAT_EQ(size, 330.0f) << static_cast<int>(c.side);
        const rudez::WidgetRecord* field = h.widget("Chords");
        ASSERT_NE(field, nullptr) << static_cast<int>(c.side);
        EXPECT_TRUE(c.primary.contains(field->rect.min) && c.primary.contains(field->rect.max))
            << static_cast<int>(c.side) << ": " << field->rect.min.x << "," << field->rect.min.y
            << " " << field->rect.max.x << "," << field->rect.max.y;
    }
}

// A remembered split keeps the size the user dragged it to. One that forgets its default
// stores nothing while it sits at the default, so it follows a default that changes later (a
// resized window); one that does not stays where the user left it.
TEST(PlayerLayout, ARememberedSplitKeepsADraggedSizeAndForgetsOneAtTheDefault) {
    struct Case {
        bool forget_default;
        float after_new_default; // the size once the default moves from 300 to 320
    };
    const PlayerView view = english_view();
    const auto field_top = [&](Harness& h) {
        const rudez::WidgetRecord* field = h.widget("Chords");
        EXPECT_NE(field, nullptr);
        return field ? field->rect.min.y : 0.0f;
    };
    // The top of the chart field for a primary pane `size` points deep.
    const auto reference_top = [&](float size) {
        // A plain split in a harness of its own, with the wanted size passed in, shows where the
        // field belongs. Comparing with it keeps the padding of the pane out of the expectations,
        // and it is needed because the remembered split does not hand its size to the caller.
        Harness h{{1000.0f, 600.0f}};
        const SplitLayout layout{rudez::Id::make("test-split"), size, 50.0f, 50.0f,
                                 rudez::SplitSide::Bottom,      false};
        EditState edit = edit_with("C | F | G");
        UiAction action;
        PaneContext panes{&edit, &action};
        h.frame({}, [&](rudez::Ui& ui) { show_layout_split(layout, ui, size, panes, view); });
        return field_top(h);
    };
    for (const Case c : {Case{false, 300.0f}, Case{true, 320.0f}}) {
        Harness h{{1000.0f, 600.0f}};
        SplitLayout layout{rudez::Id::make("test-split"), 300.0f,          50.0f, 50.0f,
                           rudez::SplitSide::Bottom,      c.forget_default};
        EditState edit = edit_with("C | F | G");
        UiAction action;
        PaneContext panes{&edit, &action};
        const auto frame = [&](std::vector<rudez::Event> events) {
            h.frame(std::move(events),
                    [&](rudez::Ui& ui) { show_remembered_split(layout, ui, panes, view); });
        };
        // The closing frame without events lays the panes out once more after the release, so the
        // position read next belongs to the settled size.
        const auto drag = [&](Vec2 from, Vec2 to) {
            frame({rudez::PointerMoved{from}});
            frame({rudez::PointerButtonEvent{from, rudez::PointerButton::Primary, true, {}},
                   rudez::PointerMoved{to}});
            frame({rudez::PointerButtonEvent{to, rudez::PointerButton::Primary, false, {}}});
            frame({});
        };
        const float d = rudez::split_divider_thickness;
        // The primary pane is at the bottom: 300 of 600 points put its top at 300, and the divider
        // is centred half its thickness above that. Moving up by 30 points makes the pane 330
        // deep.
        const Vec2 at_default{500.0f, 300.0f - d / 2};
        const Vec2 deeper = at_default + Vec2{0.0f, -30.0f};
        drag(at_default, deeper);
        EXPECT_FLOAT_EQ(field_top(h), reference_top(330.0f)) << c.forget_default;
        // Dragging back to exactly the default is the step that separates the two cases. Both show
        // 300 afterwards, but only the split that forgets its default moves on to 320 when the
        // default changes below.
        drag(deeper, at_default);
        EXPECT_FLOAT_EQ(field_top(h), reference_top(300.0f)) << c.forget_default;
        layout.default_size = 320.0f;
        frame({});
        EXPECT_FLOAT_EQ(field_top(h), reference_top(c.after_new_default)) << c.forget_default;
    }
}

TEST(PlayerLayout, PanesFollowTheBandAndTheStrip) {
    for (const bool host : {false, true}) {
        Player p;
        p.view.host_mode = host;
        p.frame();
        // The inner body is [14, 1, 1066, 613]; the chart field sits 2 margins + 1 below the
        // lower pane's top.
        const float band = transport_band_height(612.0f);
        // Host mode takes a strip of 26 points off the bottom, so the panes end at 587 in place of
        // 613. The area between the band and that edge, less a 1-point gap on either side of the
        // band, decides the default depth of the lower pane.
        const float bottom = 613.0f - (host ? 26.0f : 0.0f);
        const float area = bottom - (1.0f + band + 1.0f);
        const float pane = phrase_pane_default(area);
        const auto& field = p.widget("Chords");
        EXPECT_NEAR(field.rect.min.y, bottom - pane + 2.0f * chords_margin(pane) + 1.0f, 0.05f)
            << host;
    }
}

TEST(PlayerLayout, SpaceTogglesPlayback) {
    struct Case {
        const char* name;
        rudez::Modifiers mods;
        UiCode code;
    };
    const Case cases[] = {
        {"plain", {}, UiCode::PlayOrStop},
        {"shift", rudez::Modifiers::shift_only(), UiCode::PlayOrStop},
        {"alt", {true, false, false, false}, UiCode::PlayOrStop},
        {"ctrl", rudez::Modifiers::control(), UiCode::None},
    };
    // A new Player for each case keeps one toggle from influencing the next. Shift and Alt leave
    // Space its meaning, Ctrl takes it away.
    for (const Case& c : cases) {
        Player p;
        p.frame();
        EXPECT_EQ(p.frame({press(Key::Space, c.mods)}).code, c.code) << c.name;
    }
    // Space wins over what a panel chose in the same frame.
    Player p;
    p.frame();
    const Vec2 take = p.widget("New take").rect.center();
    // The plain click first proves that this spot does choose NewTake. Otherwise the next
    // expectation could pass simply because the click had missed the button.
    EXPECT_EQ(p.click(take).code, UiCode::NewTake);
    EXPECT_EQ(p.click(take, {press(Key::Space)}).code, UiCode::PlayOrStop);
}

TEST(PlayerLayout, SpaceIsTypedWhileTheChartFieldHasTheKeyboard) {
    Player p;
    p.frame();
    p.click(p.widget("Chords").rect.center());
    // Typing a space sends both a key press and a text event, and the field must use them without
    // the shortcut firing as well. The new character lands at the end, so the click left the caret
    // behind the text.
    const UiAction a = p.frame({press(Key::Space), rudez::TextEvent{" "}});
    EXPECT_EQ(a.code, UiCode::None);
    EXPECT_EQ(p.edit.chart_text, "C | F | G ");
}

// While a control has the keyboard focus, Space belongs to it with or without Shift or Alt:
// playback does not toggle.
TEST(PlayerLayout, SpaceGoesToTheControlThatHasTheKeyboardFocus) {
    const rudez::Modifiers alt{true, false, false, false};
    for (const std::string_view label : {"New take", "Sway", "Whole phrase"}) {
        for (const rudez::Modifiers mods :
             {rudez::Modifiers{}, rudez::Modifiers::shift_only(), alt}) {
            Player p;
            p.frame();
            // Tab is pressed at most 40 times, so a control that cannot be reached fails the
            // assertion below and does not hang the test. Each label and modifier pair gets a new
            // Player, since Space may operate the control it reaches.
            for (int tabs = 0; tabs < 40 && !p.widget(label).focused; ++tabs)
                p.frame({press(Key::Tab)});
            ASSERT_TRUE(p.widget(label).focused) << label << ": Tab never reached it";
            EXPECT_NE(p.frame({press(Key::Space, mods)}).code, UiCode::PlayOrStop)
                << label << " shift " << mods.shift << " alt " << mods.alt;
        }
    }
}

// The digits are padded with spaces to a width of three. The tempo shown is rounded to a whole
// number, 119.6 becoming 120, while the text of the host switch keeps two decimals of the host's
// own value.
TEST(TransportPanel, TempoDigitsAndHostTempo) {
    EXPECT_EQ(tempo_digits(100), "100");
    EXPECT_EQ(tempo_digits(96), " 96");
    EXPECT_EQ(tempo_digits(7), "  7");
    PlayerView v = english_view();
    EditState e = edit_with("C", 96);
    v.follow_host = true;
    EXPECT_EQ(shown_tempo(v, e), 96) << "following without a host tempo keeps the edit tempo";
    v.host_tempo = 119.6f;
    EXPECT_EQ(shown_tempo(v, e), 120);
    EXPECT_EQ(follow_host_text(v), "Follow host   119.60 BPM");
}

// A point upwards is worth 1 BPM and a point to the right 0.4, so 10 right and 2 up make 120 + 4 +
// 2 = 126. For a level, 27 points either right or up make 0.2, which is 135 points for the full
// range. Results stop at 40 and 220 BPM and at 0 and 1.
TEST(TransportPanel, DragSteps) {
    EXPECT_FLOAT_EQ(drag_tempo(120, 0, -500), 220);
    EXPECT_FLOAT_EQ(drag_tempo(120, 0, 500), 40);
    EXPECT_FLOAT_EQ(drag_tempo(120, 10, -2), 126);
    EXPECT_FLOAT_EQ(drag_level(0.5f, 27, 0), 0.7f);
    EXPECT_FLOAT_EQ(drag_level(0.5f, 0, 200), 0.0f);
    EXPECT_FLOAT_EQ(drag_level(0.9f, 0, -27), 1.0f);
}

TEST(TransportPanel, LevelRing) {
    struct Case {
        float level;
        bool available;
        int lit;
    };
    // The counts fit a square-root scale of 16 dots: a quarter of full level lights half of them,
    // √0.25 × 16 = 8. The threshold itself, 0.0004, is still dark. Levels above full light one dot
    // more, 17, and no further; an unavailable or undefined level lights none.
    const Case cases[] = {{0.0004f, true, 0},
                          {0.00041f, true, 1},
                          {0.25f, true, 8},
                          {1.0f, true, 16},
                          {4.0f, true, 17},
                          {0.5f, false, 0},
                          {std::numeric_limits<float>::quiet_NaN(), true, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(lit_level_dots(c.level, c.available), c.lit) << c.level;
}

TEST(TransportPanel, ButtonsAndLever) {
    Player p;
    p.frame();
    EXPECT_EQ(p.click(p.widget("Play").rect.center()).code, UiCode::PlayOrStop);
    p.edit.take_index = 1;
    p.frame();
    // The whole action is compared, not just its code, because it also carries the take to switch
    // to: from take 1 the lever asks for 0, from take 0 it asks for 1.
    EXPECT_EQ(p.click(p.widget("Compare takes").rect.center()), compare_action(0));
    p.edit.take_index = 0;
    p.frame();
    EXPECT_EQ(p.click(p.widget("Compare takes").rect.center()), compare_action(1));
    p.view.follow_host = true;
    p.view.host_tempo = 119.6f;
    // This frame is needed before the lookup: the label of the switch contains the host tempo and
    // does not exist until the new view has been drawn.
    p.frame();
    EXPECT_EQ(p.click(p.widget("Follow host   119.60 BPM").rect.center()).code, UiCode::FollowHost);
}

// A band squeezed to nothing (or geometry gone non-finite) draws nothing and offers no controls,
// instead of laying its widgets out backwards.
TEST(TransportPanel, ARectWithNoAreaDrawsNothing) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        const char* name;
        Rect rect;
    } cases[] = {
        {"no width", {{40.0f, 0.0f}, {40.0f, 90.0f}}},
        {"no height", {{0.0f, 30.0f}, {1000.0f, 30.0f}}},
        {"inverted", {{1000.0f, 90.0f}, {0.0f, 0.0f}}},
        {"not a number", {{0.0f, 0.0f}, {nan, 90.0f}}},
        {"infinite", {{0.0f, 0.0f}, {inf, 90.0f}}},
    };
    // A proper band is drawn first as a control. It proves that the panel shows widgets here at
    // all and supplies the vertex count the bad rectangles are measured against.
    Player p;
    p.h.frame({}, [&](rudez::Ui& ui) {
        UiAction action = plain_action(UiCode::None);
        show_transport_panel(ui, {{0.0f, 0.0f}, {1000.0f, 90.0f}}, p.view, p.edit, action);
    });
    ASSERT_NE(p.h.widget("Play"), nullptr) << "a drawable band shows its controls";
    const std::size_t drawn = p.h.last().vertex_count();
    for (const auto& c : cases) {
        UiAction action = plain_action(UiCode::None);
        p.h.frame({},
                  [&](rudez::Ui& ui) { show_transport_panel(ui, c.rect, p.view, p.edit, action); });
        EXPECT_TRUE(p.h.last().widgets.empty()) << c.name;
        // The limit is a tenth of the normal drawing, not zero, so the check does not depend on
        // the frame being completely empty of vertices.
        EXPECT_LT(p.h.last().vertex_count(), drawn / 10) << c.name;
        EXPECT_EQ(action.code, UiCode::None) << c.name;
    }
}

TEST(TransportPanel, TempoDragStopsAtTheEnds) {
    Player p;
    p.frame();
    // The position is taken once, because the label contains the tempo and no longer reads "Tempo
    // 120" after the first drag.
    const Vec2 well = p.widget("Tempo 120").rect.center();
    const auto drag = [&](float dy) {
        p.frame({rudez::PointerMoved{well},
                 rudez::PointerButtonEvent{well, rudez::PointerButton::Primary, true, {}}});
        // Keeps the last action that was not None. Once the tempo has reached its end, further
        // moves may have nothing to report, so the action of the final frame alone would not tell
        // whether the drag had worked.
        UiAction last;
        for (int i = 1; i <= 4; ++i) {
            const UiAction a =
                p.frame({rudez::PointerMoved{{well.x, well.y + dy * static_cast<float>(i)}}});
            if (a.code != UiCode::None)
                last = a;
        }
        p.frame({rudez::PointerButtonEvent{
            {well.x, well.y + 4 * dy}, rudez::PointerButton::Primary, false, {}}});
        return last;
    };
    // Four moves of 100 points ask for 120 + 400 and stop at 220. The second drag covers 4 × 10
    // points downwards and must give 220 - 40 = 180; a stored 520 would have left it at the upper
    // end.
    EXPECT_EQ(drag(-100).code, UiCode::ControlsChanged);
    EXPECT_EQ(p.edit.settings.bpm, 220);
    drag(10.0f); // the stored value was clamped too: the way back starts at once
    EXPECT_EQ(p.edit.settings.bpm, 180);
    drag(100);
    EXPECT_EQ(p.edit.settings.bpm, 40);
}

// A drag from the tempo well's centre: one move per frame.
void drag_tempo_well(Player& p, const std::vector<Vec2>& moves) {
    // Draws the current state before the lookup, since callers set the tempo directly and the
    // label contains it. The well must be showing the edit tempo, not the host's. Each move is
    // relative to the one before, and the button is released where the last one ended.
    p.frame();
    const Vec2 well = p.widget("Tempo " + std::to_string(p.edit.settings.bpm)).rect.center();
    p.frame({rudez::PointerMoved{well},
             rudez::PointerButtonEvent{well, rudez::PointerButton::Primary, true, {}}});
    Vec2 at = well;
    for (const Vec2 by : moves) {
        at = {at.x + by.x, at.y + by.y};
        p.frame({rudez::PointerMoved{at}});
    }
    p.frame({rudez::PointerButtonEvent{at, rudez::PointerButton::Primary, false, {}}});
}

TEST(TransportPanel, TempoDragAddsUpMovesTooSmallForAWholeBeat) {
    // Sideways a point is 0.4 BPM. The drag keeps the fraction between frames: after a move
    // past the drag threshold (10 points, 4 BPM), ten moves of one point make 4 BPM more,
    // though none of them alone reaches half a beat.
    Player p;
    std::vector<Vec2> moves{{10.0f, 0.0f}};
    moves.insert(moves.end(), 10, Vec2{1.0f, 0.0f});
    drag_tempo_well(p, moves);
    EXPECT_EQ(p.edit.settings.bpm, 128);
    // The way down starts at 128: 10 points take off 4 BPM and five single points 2 more, giving
    // 122. If each frame were rounded by itself, the single points would count for nothing and the
    // tempo would stay at 124.
    moves = {{-10.0f, 0.0f}};
    moves.insert(moves.end(), 5, Vec2{-1.0f, 0.0f});
    drag_tempo_well(p, moves);
    EXPECT_EQ(p.edit.settings.bpm, 122);
}

TEST(TransportPanel, ANewTempoDragStartsFromTheTempoShown) {
    // What an earlier drag left behind is not where the next one starts: the tempo may have
    // changed meanwhile (keys, a loaded song).
    Player p;
    drag_tempo_well(p, {{0.0f, -10.0f}, {0.0f, -10.0f}, {0.0f, -10.0f}});
    EXPECT_EQ(p.edit.settings.bpm, 150);
    // Set from outside between two drags. Ten points up from 90 make 100; a drag that went on from
    // the value the first one left would reach 160.
    p.edit.settings.bpm = 90;
    drag_tempo_well(p, {{0.0f, -10.0f}});
    EXPECT_EQ(p.edit.settings.bpm, 100);
}

TEST(TransportPanel, FollowingTheHostTempoTheWellCannotBeDragged) {
    Player p;
    p.frame();
    // The place is remembered while the well can still be found by its tempo label. That label is
    // gone once the host is followed, so the drag has to aim at the old position.
    const Vec2 well = p.widget("Tempo 120").rect.center();
    p.view.follow_host = true;
    p.view.host_tempo = 96.0f;
    p.frame();
    EXPECT_EQ(p.h.widget("Tempo 120"), nullptr);
    p.frame({rudez::PointerMoved{well},
             rudez::PointerButtonEvent{well, rudez::PointerButton::Primary, true, {}}});
    UiAction last;
    for (int i = 1; i <= 3; ++i)
        if (const UiAction a = p.frame({rudez::PointerMoved{{well.x, well.y - 10.0f * float(i)}}});
            a.code != UiCode::None)
            last = a;
    p.frame({rudez::PointerButtonEvent{
        {well.x, well.y - 30.0f}, rudez::PointerButton::Primary, false, {}}});
    EXPECT_EQ(last.code, UiCode::None);
    EXPECT_EQ(p.edit.settings.bpm, 120);
}

TEST(TransportPanel, TempoDoubleClickAndKeys) {
    Player p;
    p.edit = edit_with("C", 100);
    p.frame();
    const Vec2 well = p.widget("Tempo 100").rect.center();
    // Two clicks in a row at one spot count as a double click, which resets the tempo to 100. At
    // 100 already it reports nothing, so an action here stands for a real change.
    p.click(well);
    EXPECT_EQ(p.click(well).code, UiCode::None) << "already at the default";
    p.edit.settings.bpm = 130;
    p.click(well);
    EXPECT_EQ(p.click(well).code, UiCode::ControlsChanged);
    EXPECT_EQ(p.edit.settings.bpm, 100);

    // This one focus request serves the key presses below, although the number in the label
    // changes under it. Two presses within one frame both count, hence 102.
    p.h.ctx().request_focus(p.widget("Tempo 100").id);
    EXPECT_EQ(p.frame({press(Key::ArrowUp), press(Key::ArrowUp)}).code, UiCode::ControlsChanged);
    EXPECT_EQ(p.edit.settings.bpm, 102);
    p.edit.settings.bpm = 40;
    p.frame({press(Key::ArrowDown)});
    EXPECT_EQ(p.edit.settings.bpm, 40);
    // Two steps up from 219 reach the limit after the first. The following step down gives 219 at
    // once, which shows that the second step was not stored beyond 220.
    p.edit.settings.bpm = 219;
    p.frame({press(Key::ArrowUp), press(Key::ArrowUp)});
    EXPECT_EQ(p.edit.settings.bpm, 220) << "the fastest tempo";
    p.frame({press(Key::ArrowDown)});
    EXPECT_EQ(p.edit.settings.bpm, 219);
}

TEST(TransportPanel, KnobKeysAndDoubleClick) {
    Player p;
    p.frame();
    const auto& knob = p.widget("Output");
    p.h.ctx().request_focus(knob.id);
    // The level starts at 0.85 and an arrow key moves it by 0.025, so one step up gives 0.875 and
    // two down give 0.825. With Shift held the arrow is not taken. A double click brings back 0.85
    // from any other level, here 0.2.
    EXPECT_EQ(p.frame({press(Key::ArrowUp)}).code, UiCode::OutputLevel);
    EXPECT_FLOAT_EQ(p.edit.level, 0.875f);
    p.frame({press(Key::ArrowDown), press(Key::ArrowDown)});
    EXPECT_FLOAT_EQ(p.edit.level, 0.825f);
    EXPECT_EQ(p.frame({press(Key::ArrowUp, rudez::Modifiers::shift_only())}).code, UiCode::None);
    p.edit.level = 0.2f;
    const Vec2 c = p.widget("Output").rect.center();
    p.click(c);
    EXPECT_EQ(p.click(c).code, UiCode::OutputLevel);
    EXPECT_FLOAT_EQ(p.edit.level, 0.85f);
}

TEST(SessionStrip, BarsAndStatus) {
    PlayerView v = english_view();
    EXPECT_EQ(session_position_text(v), "Preparing");
    v.score = score_of(8);
    struct Case {
        double position;
        const char* text;
    };
    // Positions are in beats, four to the bar, and bars are numbered from one: 3.99 is still in
    // bar 1 and 4.0 opens bar 2. A position before the start shows bar 1.
    const Case cases[] = {{0.0, "Performance    \u00B7    01  /  08"},
                          {3.99, "Performance    \u00B7    01  /  08"},
                          {4.0, "Performance    \u00B7    02  /  08"},
                          {-5.0, "Performance    \u00B7    01  /  08"}};
    for (const Case& c : cases) {
        v.position = c.position;
        EXPECT_EQ(session_position_text(v), c.text) << c.position;
    }
    auto partial = std::make_shared<player::PreparedScore>(*v.score);
    // Works on a copy and puts it in the view, leaving the first score as it was. One quarter
    // beyond 32 makes 33 beats, and the count of bars rounds up to 9. The bar number itself is not
    // held to that count: beat 400 is shown as 400 / 4 + 1 = 101.
    partial->length += tpq; // a ninth, partial bar
    v.score = partial;
    v.position = 400.0;
    v.follow_host = true;
    EXPECT_EQ(session_position_text(v), "Follow host    \u00B7    101  /  09");

    struct Status {
        const char* key;
        bool busy;
        std::uint32_t rgb;
    };
    // The order of precedence is what matters: "invalid" keeps its colour even while busy, and
    // busy in turn overrides "idle".
    for (const Status s : {Status{"failed", false, 0xFF886D}, Status{"invalid", true, 0xFF886D},
                           Status{"device", false, 0xFF886D}, Status{"idle", true, 0xFFB44B},
                           Status{"idle", false, 0x7CF4BE}}) {
        v.status_key = s.key;
        v.busy = s.busy;
        EXPECT_EQ(session_status_colour(v), rudez::Color32::hex(s.rgb)) << s.key;
    }
    EXPECT_EQ(instrument_label(v), "Electric bass");
}

TEST(ChordsEditor, DirtinessCaptionsAndMargins) {
    const PlayerView v = english_view();
    EditState e = edit_with("C | F | G");
    EXPECT_FALSE(chart_dirty(e));
    e.chart_text += "  ";
    EXPECT_FALSE(chart_dirty(e)) << "trailing white space does not count";
    EXPECT_EQ(apply_button_caption(v, e), "Whole phrase");
    // A selection counts beats from zero and excludes its end, while the caption counts from one
    // and includes it, so {2, 4} reads 3–4. The selection stays set below, where a changed chart
    // takes the caption over from it.
    e.selection = player::Beats{2, 4};
    EXPECT_EQ(apply_button_caption(v, e), "Selected beats   3\u20134    \u00D7");
    e.chart_text = "C | F | Am";
    EXPECT_TRUE(chart_dirty(e));
    EXPECT_EQ(apply_button_caption(v, e), "Play changes");
    // Between 100 and 116 points the margin grows by one point for every four of height, and it
    // stays at 6 beyond that.
    EXPECT_FLOAT_EQ(chords_margin(100), 2.0f);
    EXPECT_FLOAT_EQ(chords_margin(104), 3.0f);
    EXPECT_FLOAT_EQ(chords_margin(116), 6.0f);
    EXPECT_FLOAT_EQ(chords_margin(400), 6.0f);
}

TEST(ChordsEditor, EnterAppliesAndButtonActs) {
    Player p;
    p.frame();
    const Vec2 field = p.widget("Chords").rect.center();
    p.click(field);
    // Enter applies the chart even if nothing was edited. The key is then released in a frame of
    // its own before the pointer is used.
    EXPECT_EQ(p.frame({press(Key::Enter)}).code, UiCode::ApplyChart) << "unchanged text too";
    p.frame({rudez::KeyEvent{Key::Enter, false, false, {}}});
    // One button has two jobs, told apart by its caption. With an unchanged chart it clears the
    // beat selection; once the text differs and a frame has drawn the new caption, it applies the
    // chart.
    EXPECT_EQ(p.click(p.widget("Whole phrase").rect.center()), select_beats_action(std::nullopt));
    p.edit.chart_text = "C | G";
    p.frame();
    EXPECT_EQ(p.click(p.widget("Play changes").rect.center()).code, UiCode::ApplyChart);
}

TEST(ChordsEditor, LimitKeepsWholeCharactersWithinItsBytes) {
    struct Case {
        const char* what;
        std::string_view text;
        std::size_t limit, kept;
    };
    // The result is a number of bytes, and a character that does not fit whole is dropped whole.
    // "é" has two bytes, so three of them under a limit of 3 keep 2; the flat has three, so "a♭"
    // keeps just the "a". A byte that cannot begin a character counts as one by itself.
    for (const Case c :
         {Case{"a short text whole", "abc", 5, 3}, Case{"a text of the limit whole", "abc", 3, 3},
          Case{"one byte a character", "abc", 2, 2}, Case{"nothing within nothing", "x", 0, 0},
          Case{"two-byte characters across the limit", "\u00E9\u00E9\u00E9", 3, 2},
          Case{"two-byte characters up to the limit", "\u00E9\u00E9\u00E9", 4, 4},
          Case{"a flat across the limit", "a\u266D", 3, 1},
          Case{"a flat up to the limit", "a\u266D", 4, 4},
          Case{"a four-byte character across the limit", "\U0001D12B", 3, 0},
          Case{"a byte that starts no character", "\xff\xfe", 1, 1}})
        EXPECT_EQ(chart_limit_bytes(c.text, c.limit), c.kept) << c.what;
}

// Typed past the chart reader's limit, the field keeps the longest start of the text that the
// reader takes, however many bytes a character has: what it holds is never refused for length.
TEST(ChordsEditor, FieldStopsAtTheLimit) {
    const auto times = [](std::string_view s, std::size_t n) {
        std::string out;
        for (std::size_t i = 0; i < n; ++i)
            out += s;
        return out;
    };
    struct Case {
        const char* what;
        std::string typed, kept;
        std::size_t chords; // read from what is kept; 0: not a chart
    };
    // The limit is 2048 bytes. In the second case 4 + 2041 + 1 are used when the last flat
    // arrives, and its three bytes would make 2049, so the text ends in a plain E. With one space
    // fewer the flat fits exactly. The two-byte spaces stop at 1 + 2 × 1023 = 2047, because the
    // next would pass the limit.
    const Case cases[] = {
        {"ASCII past the limit", "C" + times(" ", 2048), "C" + times(" ", 2047), 1},
        {"a flat across the limit", "B\u266D" + times(" ", 2041) + "E\u266D",
         "B\u266D" + times(" ", 2041) + "E", 2},
        {"flats up to the limit", "B\u266D" + times(" ", 2040) + "E\u266D",
         "B\u266D" + times(" ", 2040) + "E\u266D", 2},
        {"two-byte spaces across the limit", "C" + times("\u00A0", 1100),
         "C" + times("\u00A0", 1023), 1},
        {"two-byte letters past the limit", times("\u00E9", 2100), times("\u00E9", 1024), 0},
    };
    for (const Case& c : cases) {
        Player p;
        p.edit = edit_with("");
        p.frame();
        p.click(p.widget("Chords").rect.center());
        p.frame({rudez::TextEvent{c.typed}});
        p.frame();
        EXPECT_EQ(p.edit.chart_text.size(), c.kept.size()) << c.what;
        // Compared as a condition, since a failing EXPECT_EQ would print both strings of some two
        // thousand bytes. The size check above already tells how far they differ.
        EXPECT_TRUE(p.edit.chart_text == c.kept) << c.what;
        if (c.chords == 0)
            continue;
        const auto song = player::parse_chord_chart(p.edit.chart_text, 120);
        ASSERT_TRUE(song.has_value()) << c.what;
        EXPECT_EQ(song->chords.size(), c.chords) << c.what;
    }
}

TEST(ChordsEditor, NoteDetailSwitch) {
    Player p;
    p.frame();
    // The label names what a click would show next, so it changes together with the state. The
    // switch is therefore looked up under another name after the click, once a frame has drawn it.
    EXPECT_EQ(p.widget("Show individual notes").selected, std::optional<bool>(false));
    p.click(p.widget("Show individual notes").rect.center());
    p.frame();
    EXPECT_EQ(p.widget("Show chords and rhythm").selected, std::optional<bool>(true));
}

TEST(PerformanceDisplay, BeatsAndDrags) {
    EXPECT_EQ(total_beats(*score_of(4)), 16);
    // A single tick beyond the fourth bar counts as a beat of its own, so no part of a score falls
    // outside the grid.
    auto odd = score_of(4);
    odd->length += 1;
    EXPECT_EQ(total_beats(*odd), 17);
    // 16 beats over 160 points: 10 points a beat.
    EXPECT_EQ(dragged_beats(25, 57, 0, 160, 0, 16), (player::Beats{2, 6}));
    // Both end beats belong to the selection: 25 lies in beat 2 and 57 in beat 5, giving {2, 6}
    // with the end excluded. The last two arguments are the first beat of the page and its number
    // of beats. A pointer outside the grid is held to the nearest beat of that page.
    EXPECT_EQ(dragged_beats(57, 25, 0, 160, 0, 16), (player::Beats{2, 6})) << "either way";
    EXPECT_EQ(dragged_beats(25, 900, 0, 160, 16, 16), (player::Beats{18, 32})) << "past the end";
    EXPECT_EQ(dragged_beats(-40, 5, 0, 160, 16, 1), (player::Beats{16, 17}));
}

TEST(PerformanceDisplay, Paging) {
    // Carries the selection last seen from call to call, so that a selection turns the page only
    // when it changes. The outer optional distinguishes having seen nothing yet from having seen
    // that nothing is selected.
    std::optional<std::optional<player::Beats>> remembered;
    EXPECT_EQ(display_page(3, 16, false, 0, false, std::nullopt, remembered), 0) << "one page";
    EXPECT_EQ(display_page(std::nullopt, 0, true, 3.0, false, std::nullopt, remembered), 0)
        << "an empty score while playing";
    EXPECT_EQ(display_page(1, 17, false, 0, false, std::nullopt, remembered), 1);
    EXPECT_EQ(display_page(5, 17, false, 0, false, std::nullopt, remembered), 1) << "clamped";
    // A page holds 16 beats. While playing, the position decides and the stored page is ignored:
    // 37.5 falls on page 2, and 45 wraps round the 40 beats to 5, which is on page 0.
    EXPECT_EQ(display_page(0, 40, true, 37.5, false, std::nullopt, remembered), 2) << "follows";
    EXPECT_EQ(display_page(0, 40, true, 45.0, false, std::nullopt, remembered), 0) << "wraps";
    remembered.reset();
    // Beat 20 lies on page 1, so the new selection turns to it; repeated, the same selection lets
    // the stored page 0 stand. Beat 36 would call for page 2, but the page must not move under a
    // held pointer.
    const std::optional<player::Beats> sel = player::Beats{20, 24};
    EXPECT_EQ(display_page(0, 40, false, 0, false, sel, remembered), 1);
    EXPECT_EQ(display_page(0, 40, false, 0, false, sel, remembered), 0) << "only on a change";
    EXPECT_EQ(display_page(0, 40, false, 0, true, player::Beats{36, 38}, remembered), 0)
        << "not while the pointer is held";
}

// The display panel alone over a 16- or 17-beat score.
struct Display {
    Harness h;
    PlayerView view = english_view();
    // Must be set before the first frame, which dereferences it unchecked. It is not const, so a
    // test can lengthen the score in place between frames.
    std::shared_ptr<player::PreparedScore> score;
    // The selection shown. A chosen action is only returned and is not copied back here, so a test
    // that wants a selection in effect must set it.
    std::optional<player::Beats> selection;
    UiAction frame(std::vector<rudez::Event> events = {}) {
        UiAction action;
        h.frame(std::move(events), [&](rudez::Ui& ui) {
            show_display_panel(ui, {{100, 100}, {500, 200}}, view, *score, selection, action);
        });
        return action;
    }
};

TEST(PerformanceDisplay, PageButtons) {
    Display d;
    d.score = score_of(4);
    d.frame();
    EXPECT_EQ(d.h.widget("Previous bars"), nullptr) << "16 beats: no paging";
    EXPECT_FLOAT_EQ(
        d.h.widget("Drag across the beat grid to change only those beats.")->rect.width(), 400.0f);
    // One more tick makes 17 beats and so a second page. That is enough for the buttons to appear,
    // each enabled only while there is a page in its direction.
    d.score->length += 1;
    d.frame();
    ASSERT_NE(d.h.widget("Previous bars"), nullptr);
    EXPECT_FALSE(d.h.widget("Previous bars")->enabled);
    EXPECT_TRUE(d.h.widget("Next bars")->enabled);
    const Vec2 next = d.h.widget("Next bars")->rect.center();
    d.frame({rudez::PointerMoved{next},
             rudez::PointerButtonEvent{next, rudez::PointerButton::Primary, true, {}}});
    d.frame({rudez::PointerButtonEvent{next, rudez::PointerButton::Primary, false, {}}});
    // Draws the panel once more after the release, so that the enabled states read below are those
    // of the second page.
    d.frame();
    EXPECT_TRUE(d.h.widget("Previous bars")->enabled);
    EXPECT_FALSE(d.h.widget("Next bars")->enabled);
}

TEST(PerformanceDisplay, GridSelection) {
    Display d;
    d.score = score_of(4);
    d.frame();
    // 16 beats over 400 points: 25 points a beat from x = 100.
    const Vec2 a{160, 150}, b{240, 150};
    // Drags from right to left, from beat 5 through 4 to 2: (240 - 100) / 25 = 5.6 and (160 - 100)
    // / 25 = 2.4. The selection {2, 6} is reported while the button is still down, in the frame of
    // the move. A click with the secondary button clears it on release.
    d.frame({rudez::PointerMoved{b},
             rudez::PointerButtonEvent{b, rudez::PointerButton::Primary, true, {}}});
    d.frame({rudez::PointerMoved{{200, 150}}});
    EXPECT_EQ(d.frame({rudez::PointerMoved{a}}), select_beats_action(player::Beats{2, 6}));
    d.frame({rudez::PointerButtonEvent{a, rudez::PointerButton::Primary, false, {}}});
    d.frame({rudez::PointerButtonEvent{a, rudez::PointerButton::Secondary, true, {}}});
    EXPECT_EQ(d.frame({rudez::PointerButtonEvent{a, rudez::PointerButton::Secondary, false, {}}}),
              select_beats_action(std::nullopt));
}

TEST(PerformanceDisplay, AClickSelectsItsBeatAndADoubleClickClearsTheSelection) {
    Display d;
    d.score = score_of(4);
    d.frame();
    const Vec2 at{160, 150}; // in beat 2
    const auto click = [&] {
        d.frame({rudez::PointerMoved{at},
                 rudez::PointerButtonEvent{at, rudez::PointerButton::Primary, true, {}}});
        return d.frame({rudez::PointerButtonEvent{at, rudez::PointerButton::Primary, false, {}}});
    };
    EXPECT_EQ(click(), select_beats_action(player::Beats{2, 3}));
    // Nothing copied the first action into the selection, so it is the double click that clears
    // and not a click on a beat already selected.
    EXPECT_EQ(click(), select_beats_action(std::nullopt)) << "the second click of a double click";
}

TEST(PerformanceDisplay, TheSecondPageSelectsItsOwnBeatsAndPagingWaitsWhilePlaying) {
    Display d;
    d.score = score_of(8); // 32 beats: two pages
    d.frame();
    const Vec2 next = d.h.widget("Next bars")->rect.center();
    d.frame({rudez::PointerMoved{next},
             rudez::PointerButtonEvent{next, rudez::PointerButton::Primary, true, {}}});
    d.frame({rudez::PointerButtonEvent{next, rudez::PointerButton::Primary, false, {}}});
    d.frame();
    ASSERT_TRUE(d.h.widget("Previous bars")->enabled);
    // The grid lies between the buttons, [124, 476]: 22 points a beat, from beat 16.
    const Vec2 at{124 + 2.5f * 22, 150};
    d.frame({rudez::PointerMoved{at},
             rudez::PointerButtonEvent{at, rudez::PointerButton::Primary, true, {}}});
    EXPECT_EQ(d.frame({rudez::PointerButtonEvent{at, rudez::PointerButton::Primary, false, {}}}),
              select_beats_action(player::Beats{18, 19}));

    d.view.playing = true;
    d.view.position = 20.0; // on the second page
    d.frame();
    EXPECT_FALSE(d.h.widget("Previous bars")->enabled) << "the page follows the playhead";
    EXPECT_FALSE(d.h.widget("Next bars")->enabled);
    // Clicking the disabled button must leave no trace. During playback the playhead decides the
    // page anyway, so the effect is checked after stopping, when the stored page shows again.
    const Vec2 previous = d.h.widget("Previous bars")->rect.center();
    d.frame({rudez::PointerMoved{previous},
             rudez::PointerButtonEvent{previous, rudez::PointerButton::Primary, true, {}}});
    d.frame({rudez::PointerButtonEvent{previous, rudez::PointerButton::Primary, false, {}}});
    d.view.playing = false;
    d.frame();
    EXPECT_TRUE(d.h.widget("Previous bars")->enabled) << "still on the second page";
    EXPECT_FALSE(d.h.widget("Next bars")->enabled);
}

TEST(PerformanceDisplay, RollRowsAndOpacity) {
    auto s = score_of(1);
    for (auto& n : s->notes)
        n.pitch = 40;
    // With a single pitch the range is zero and the row must not be divided by it: the row takes
    // the full 120 - 2 - 23 - 5 = 90 points. With pitches 40 to 50 those 90 points spread over ten
    // steps, the highest at the top. An empty score uses the whole span of 127.
    const RollRows one = roll_rows(*s, 20, 120);
    EXPECT_FLOAT_EQ(one.centre(40), 20 + 3 + 2.5f) << "one row at the top";
    EXPECT_FLOAT_EQ(one.row, 120 - 2 - 23 - 5);
    s->notes[1].pitch = 50;
    const RollRows ten = roll_rows(*s, 20, 120);
    EXPECT_FLOAT_EQ(ten.centre(50), 25.5f);
    EXPECT_FLOAT_EQ(ten.centre(40), 25.5f + 90.0f);
    EXPECT_FLOAT_EQ(roll_rows(player::PreparedScore{}, 20, 120).row, 90.0f / 127.0f);
    EXPECT_FLOAT_EQ(roll_opacity(0), 0.43f);
}

TEST(ChordsRhythm, LabelSizeStripAndWindowMap) {
    // The label size jumps from 16 to 19 between 51 and 52 points. The strip ends 21 points below
    // its top for a height of 40, and 30 below for a height of 100.
    EXPECT_FLOAT_EQ(chord_label_size(51), 16.0f);
    EXPECT_FLOAT_EQ(chord_label_size(52), 19.0f);
    EXPECT_FLOAT_EQ(chord_strip_bottom(10, 40), 31.0f);
    EXPECT_FLOAT_EQ(chord_strip_bottom(10, 100), 40.0f);
    // A chord that starts before the window is labelled from the window's left edge.
    EXPECT_FLOAT_EQ(window_x(0, 960, 1920, 50, 150), 50.0f);
    // Tick 1440 is halfway through the window from 960 to 1920 and so lands halfway between 50 and
    // 150. Ticks outside the window are held to its edges.
    EXPECT_FLOAT_EQ(window_x(1440, 960, 1920, 50, 150), 100.0f);
    EXPECT_FLOAT_EQ(window_x(5000, 960, 1920, 50, 150), 150.0f);
}

TEST(ChordsRhythm, TablatureOrRhythmByLaneHeight) {
    const auto s = score_of(1);
    const PlayerView v = english_view();
    struct Case {
        float h;
        std::optional<std::uint8_t> fret;
        LaneDrawing drawn;
    };
    // h − 2 − 21 is the lane: 54 gives exactly 31.
    const Case cases[] = {{54.0f, 3, LaneDrawing::Tablature},
                          {53.9f, 3, LaneDrawing::Rhythm},
                          {80.0f, std::nullopt, LaneDrawing::Rhythm}};
    for (const Case& c : cases) {
        // Each case changes a copy, so a fret removed in one does not carry over. A single note
        // without a fret is enough to turn the whole lane to rhythm, even at 80 points where
        // tablature has ample room.
        auto score = std::make_shared<player::PreparedScore>(*s);
        score->notes[2].fret = c.fret;
        Harness h;
        LaneDrawing drawn = LaneDrawing::None;
        h.frame({}, [&](rudez::Ui& ui) {
            drawn = show_chords_rhythm_view(
                ui, {score.get(), {{0, 0}, {400, c.h}}, 0, 4 * tpq, 0, std::nullopt}, ui.painter(),
                v);
        });
        EXPECT_EQ(drawn, c.drawn) << c.h;
    }
}

TEST(ChordsRhythm, NothingIsDrawnWithoutAScoreARoomOrAWindow) {
    const auto s = score_of(1);
    const PlayerView v = english_view();
    const float nan_f = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        const player::PreparedScore* score;
        Rect rect;
        player::Tick ws, we;
    };
    const Case cases[] = {
        {"no height", s.get(), {{0, 0}, {400, 0}}, 0, 4 * tpq},
        {"no width", s.get(), {{10, 0}, {10, 80}}, 0, 4 * tpq},
        {"a size that is not a number", s.get(), {{0, 0}, {400, nan_f}}, 0, 4 * tpq},
        {"an empty window", s.get(), {{0, 0}, {400, 80}}, 2 * tpq, 2 * tpq},
        {"a window that ends before it starts", s.get(), {{0, 0}, {400, 80}}, 3 * tpq, tpq},
        {"no score yet", nullptr, {{0, 0}, {400, 80}}, 0, 4 * tpq},
    };
    for (const Case& c : cases) {
        Harness h;
        // Starts with a value the call must not return, so None has to come from the call itself.
        // The counterpart at the end starts with None for the same reason.
        LaneDrawing drawn = LaneDrawing::Rhythm;
        const rudez::FrameOutput& out = h.frame({}, [&](rudez::Ui& ui) {
            drawn = show_chords_rhythm_view(ui, {c.score, c.rect, c.ws, c.we, 0, std::nullopt},
                                            ui.painter(), v);
        });
        EXPECT_EQ(drawn, LaneDrawing::None) << c.name;
        EXPECT_EQ(out.vertex_count(), 0u) << c.name;
    }
    // The same sheet with room and a window draws its paper and the lane.
    Harness h;
    LaneDrawing drawn = LaneDrawing::None;
    const rudez::FrameOutput& out = h.frame({}, [&](rudez::Ui& ui) {
        drawn = show_chords_rhythm_view(ui, {s.get(), {{0, 0}, {400, 80}}, 0, 4 * tpq, 0, {}},
                                        ui.painter(), v);
    });
    EXPECT_EQ(drawn, LaneDrawing::Tablature);
    EXPECT_GT(out.vertex_count(), 0u);
}

// The badge's name column starts 0.71 of the way across its print, which is 1.66 times the
// badge's height wide; under the name two rules flank the badge text on either side, leaving
// 64 points free about the middle, and a rule of 5 points or less is left out.
TEST(ProductBadge, RulesFlankTheBadgeTextOnlyWhenLongerThanFivePoints) {
    const PlayerView v = english_view();
    const std::uint32_t accent = rudez::to_straight_packed(panel_style_for_view(v).accent);
    constexpr float h = 48.0f;
    // The print is 1.66 × 48 = 79.68 points wide, which puts the left edge of the name column at
    // about 56.6.
    const float name_left = 0.71f * (1.66f * h);
    // The rules' vertices: those in the accent colour below the badge's upper half.
    const auto rule_vertices = [&](float width) {
        Harness harness;
        const rudez::FrameOutput& out = harness.frame({}, [&](rudez::Ui& ui) {
            show_product_badge(ui, {{0, 0}, {width, h}}, v);
        });
        std::vector<Vec2> found;
        for (const rudez::DrawList& list : out.lists)
            for (const rudez::Vertex& vx : list.vertices)
                if (vx.color == accent && vx.pos.y > h / 2)
                    found.push_back(vx.pos);
        return found;
    };
    // Name column 74 points wide (the badge ends 4 points past it): each rule exactly 5 points.
    EXPECT_TRUE(rule_vertices(name_left + 78.0f).empty()) << "rules of exactly 5 points";
    // Two points more make the column 76 wide. Half of that, 38, less the 32 kept free on each
    // side of the middle, leaves a rule of 6 points, just over the limit; the 74-point column
    // above gives 37 - 32 = 5.
    const std::vector<Vec2> six = rule_vertices(name_left + 80.0f);
    ASSERT_FALSE(six.empty()) << "rules of 6 points";
    const float yb = 0.77f * h + 6.5f; // the middle of the badge text's line
    // Start values beyond any coordinate of the badge, so the first vertex on each side replaces
    // them. Vertices left of the column's middle give the outermost left end and the rest the
    // outermost right end, which must reach the edges of the column.
    float left_end = 1e9f, right_end = -1e9f;
    int above = 0, below = 0;
    for (const Vec2 p : six) {
        EXPECT_LT(std::abs(p.y - yb), 4.0f) << "rules 1.5 points above and below the text's middle";
        (p.y < yb ? above : below) += 1;
        const float m = name_left + 38.0f;
        if (p.x < m)
            left_end = std::min(left_end, p.x);
        else
            right_end = std::max(right_end, p.x);
    }
    EXPECT_GT(above, 0);
    EXPECT_GT(below, 0);
    EXPECT_NEAR(left_end, name_left, 1.0f);
    EXPECT_NEAR(right_end, name_left + 76.0f, 1.0f);
}

TEST(ChordsRhythm, Clusters) {
    std::vector<player::ScoreNote> notes = {bass_note(0, 240, 40, 60, 0, 1),
                                            bass_note(100, 240, 43, 100, 0, 1),
                                            bass_note(960, 960, 45, 70, 0, 1)};
    // Ten ticks make one point. The first two notes are 10 points apart, within the 10.5 allowed,
    // and form one cluster; the third lies 86 points further on and stands alone.
    const auto x_of = [](player::Tick t) { return static_cast<float>(t) / 10.0f; };
    const auto clusters = rhythm_clusters(notes, 3840, x_of, 10.5f);
    ASSERT_EQ(clusters.size(), 2u);
    EXPECT_EQ(clusters[0].count, 2u);
    EXPECT_EQ(clusters[0].loudest, 1u) << "the stem follows the louder note";
    // Brings both notes of the first cluster to the same velocity. The later one is still chosen,
    // so the search must accept an equal value and not just a greater one.
    notes[1].velocity = 60;
    EXPECT_EQ(rhythm_clusters(notes, 3840, x_of, 10.5f)[0].loudest, 1u) << "the later on a tie";
}

// 31 is the smallest lane that gets tablature at all, as TablatureOrRhythmByLaneHeight shows. From
// there spacing and font grow until 51, and a taller lane keeps the spacing of 13.
TEST(Tablature, Metrics) {
    EXPECT_FLOAT_EQ(tablature_metrics(31).spacing, 6.8f);
    EXPECT_FLOAT_EQ(tablature_metrics(31).font_size, 10.5f);
    EXPECT_FLOAT_EQ(tablature_metrics(51).spacing, 13.0f);
    EXPECT_FLOAT_EQ(tablature_metrics(51).font_size, 13.5f);
    EXPECT_FLOAT_EQ(tablature_metrics(80).spacing, 13.0f);
}

TEST(Tablature, Placement) {
    const auto map = [](player::Tick t) { return static_cast<float>(t) / 10.0f; };
    const float digit = 7.0f;
    using Notes = std::vector<player::ScoreNote>;
    // A lone note's label starts 2 points right of its onset.
    auto one = show_tablature(Notes{bass_note(1000, 100, 40, 90, 0, 5)}, 0, 400, map, digit);
    ASSERT_TRUE(one);
    EXPECT_FLOAT_EQ((*one)[0].centre, 102.0f + (7.0f + 3.65f) / 2.0f);
    // ... unless the right edge pushes it left.
    auto edge = show_tablature(Notes{bass_note(3950, 10, 40, 90, 0, 12)}, 0, 400, map, digit);
    ASSERT_TRUE(edge);
    EXPECT_FLOAT_EQ((*edge)[0].width, 2 * 7.0f + 3.65f) << "frets from 10 take two digits";
    EXPECT_FLOAT_EQ((*edge)[0].centre, 399.0f - (*edge)[0].width / 2.0f);
    // Two close notes on one string: the earlier label moves left of the later one.
    auto close =
        show_tablature(Notes{bass_note(1000, 10, 40, 90, 2, 3), bass_note(1050, 10, 40, 90, 2, 4)},
                       0, 400, map, digit);
    ASSERT_TRUE(close);
    // Unmoved, the labels would cover 102 to 112.65 and 107 to 117.65 and so overlap. The small
    // tolerance allows for rounding where the two just touch.
    EXPECT_LE((*close)[0].centre + (*close)[0].width / 2,
              (*close)[1].centre - (*close)[1].width / 2 + 1e-4f);
    // Pushed past the left edge, or a note without a fret, or a fifth string: no tablature.
    EXPECT_FALSE(
        show_tablature(Notes{bass_note(10, 10, 40, 90, 2, 3), bass_note(20, 10, 40, 90, 2, 4)}, 0,
                       400, map, digit));
    // The first refusal above comes from lack of room: the later label starts at 4, so the
    // earlier, 10.65 wide, would have to begin left of zero. Here it is the fret that is absent.
    // In the last case strings count from zero, so 4 is one more than a four-string bass has.
    EXPECT_FALSE(
        show_tablature(Notes{bass_note(1000, 10, 40, 90, 2, std::nullopt)}, 0, 400, map, digit));
    EXPECT_FALSE(show_tablature(Notes{bass_note(1000, 10, 40, 90, 4, 3)}, 0, 400, map, digit));
}

} // namespace
} // namespace player_kit
