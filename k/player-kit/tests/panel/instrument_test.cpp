// The instrument area and its panels, driven frame by frame with injected input.

#include "panel/panel_fixture.hpp"

#include "player_kit/panel/gesture.hpp"
#include "player_kit/panel/insert.hpp"
#include "player_kit/panel/instrument.hpp"
#include "player_kit/panel/layout.hpp"
#include "player_kit/panel/mood.hpp"
#include "player_kit/panel/phrasing.hpp"
#include "player_kit/panel/sound.hpp"
#include "player_kit/panel/style_drawer.hpp"
#include "player_kit/panel/technique.hpp"

#include <rack/bass/loader.hpp>
#include <rudez/ui/harness.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <limits>
#include <thread>
#include <utility>

#include <unistd.h>

namespace player_kit {
namespace {

using namespace player_kit::testing;
using rudez::Key;
using rudez::Rect;
using rudez::Vec2;

// The event carries a key going down and nothing more; no test in here sends the matching release,
// so the panels have to react to the press itself.
rudez::KeyEvent press(Key key, rudez::Modifiers mods = {}) {
    return {key, true, false, mods};
}
// The event carries its own position, but the helpers that press also send a PointerMoved to the
// same point first, so that hover and press agree within the frame.
rudez::PointerButtonEvent button(Vec2 at, bool down) {
    return {at, rudez::PointerButton::Primary, down, {}};
}

// Runs one panel (or the whole area) over a fixed rectangle, frame by frame.
struct Bench {
    using Show = std::function<void(rudez::Ui&, Rect, const PlayerView&, EditState&, UiAction&)>;
    // The window is 694 points high. The low style drawer test puts its rectangle against that
    // bottom edge to force the popup upwards, so changing this size changes what that test covers.
    rudez::Harness h{{1080.0f, 694.0f}};
    PlayerView view = english_view();
    EditState edit = edit_with("C | F | G");
    Rect rect;
    Show show;

    // The view and the edit state are already built when the body runs, so the settings can be
    // replaced by those derived from the view's defaults. Tests therefore start on scene 0 with
    // the natural hand position, and change `view` or `edit` directly before the next frame when
    // they need something else.
    Bench(Rect r, Show s) : rect(r), show(std::move(s)) {
        edit.settings = player::new_settings(view.defaults);
    }

    // Draws one frame and returns only what the panel asked for during it: the action starts empty
    // on each call, so a request from an earlier frame cannot leak into a later check. The child
    // Ui keeps the same salt and rectangle from frame to frame, which lets a press in one frame
    // and its release in the next reach the same widget.
    UiAction frame(std::vector<rudez::Event> events = {}) {
        UiAction action;
        h.frame(std::move(events), [&](rudez::Ui& ui) {
            rudez::UiOptions o;
            o.id_salt = "area";
            o.max_rect = rect;
            rudez::Ui inner = ui.child(o);
            show(inner, rect, view, edit, action);
            ui.end_child(inner);
        });
        return action;
    }
    // Looks a widget up by label and fails the test softly if there is none: the failure is
    // recorded with the label, and an empty record is returned so that the caller can go on
    // without touching a null pointer. The tests copy the rectangle or the whole record when they
    // need it after further frames.
    const rudez::WidgetRecord& widget(std::string_view label) {
        const rudez::WidgetRecord* w = h.widget(label);
        EXPECT_NE(w, nullptr) << label;
        static const rudez::WidgetRecord none;
        return w ? *w : none;
    }
    // Asks about the harness's current records, so after a state change a frame has to be drawn
    // before the answer reflects it.
    bool has(std::string_view label) const { return h.widget(label) != nullptr; }
    // Takes two frames and returns the action of the second, the release. What a panel reports on
    // the press is dropped here: the gesture pad changes its values on the press, so tests of that
    // call frame() themselves.
    UiAction click(Vec2 at) {
        frame({rudez::PointerMoved{at}, button(at, true)});
        return frame({button(at, false)});
    }
    // Separate clicks must not pair into a double click.
    UiAction single_click(Vec2 at) {
        // Moves the harness clock, not real time. Tests that do want a double click advance once
        // and then call click() twice in a row.
        h.advance(1.0);
        return click(at);
    }
    // A press, then one frame per step moving by `step`; the release is not sent. Returns the
    // code of each moving frame.
    std::vector<UiCode> drag(Vec2 from, Vec2 step, int steps) {
        // The press has a frame of its own, whose code is dropped, so the returned list has
        // exactly `steps` entries and describes movement only.
        frame({rudez::PointerMoved{from}, button(from, true)});
        std::vector<UiCode> codes;
        // Positions are computed from the starting point, not added up: from (0, 240) with a step
        // of (0, 10), the third frame is at (0, 270).
        for (int i = 1; i <= steps; ++i)
            codes.push_back(frame({rudez::PointerMoved{from + step * static_cast<float>(i)}}).code);
        return codes;
    }
    // The pointer is parked near the window's corner after the button has gone up, in the same
    // frame. With that order the move does not count as part of the drag, and hover does not
    // linger where the drag ended.
    void release(Vec2 at) { frame({button(at, false), rudez::PointerMoved{{2.0f, 2.0f}}}); }
};

// The rectangle argument goes unused because the area takes its place from the Ui it is given,
// which frame() has already limited to the bench's rectangle.
Bench::Show area_show() {
    return [](rudez::Ui& ui, Rect, const PlayerView& v, EditState& e, UiAction& a) {
        show_instrument_area(ui, v, e, a);
    };
}

// ---- instrument area ------------------------------------------------------------------------

TEST(InstrumentArea, LowerBandHeight) {
    // The expected values fit a share of 0.473 of the height, held between 140 and 235: 400 gives
    // 189.2, 200 would give 94.6 and is raised to 140, 600 would give 283.8 and is cut to 235. At
    // a height of 100 the band is taller than the area itself.
    struct Case {
        float h, band;
    };
    for (const Case c : {Case{200, 140}, Case{400, 189.2f}, Case{600, 235}, Case{100, 140}})
        EXPECT_FLOAT_EQ(instrument_band_height(c.h), c.band) << c.h;
}

TEST(InstrumentArea, PanelsFillTheColumnsOfTheBand) {
    // The area is off the origin and 1000 by 400 in size, so a panel that ignored the area's
    // offset would miss its column. The band is 189.2 high for this height, which puts its top at
    // 410 - 189.2 = 220.8.
    const Rect area{{20, 10}, {1020, 410}};
    Bench b(area, area_show());
    b.frame();
    const float ys = 410 - 189.2f, w = 1000;
    // The mood dial lies in the first column, the technique lever in the last.
    const Rect dial = b.widget("Mood").rect;
    EXPECT_GT(dial.min.x, 20.0f);
    // The first column ends at 20 + 225 = 245, and the last one, checked below, starts at 20 + 765
    // = 785.
    EXPECT_LT(dial.max.x, 20 + 0.225f * w);
    EXPECT_GT(dial.min.y, ys);
    const Rect lever = b.widget("Technique").rect;
    EXPECT_GT(lever.min.x, 20 + 0.765f * w);
    // The lever runs from 38 points below the band's top to 7 above its bottom, here from 258.8 to
    // 403.
    EXPECT_NEAR(lever.min.y, ys + 38, 1e-3f);
    EXPECT_NEAR(lever.max.y, 410 - 7, 1e-3f);
}

TEST(InstrumentArea, VoicePanelSwapsTheFaceAndDropsTheProgramList) {
    const Rect area{{0, 0}, {1000, 400}};
    Bench b(area, area_show());
    b.frame();
    EXPECT_TRUE(b.has("Mood"));
    EXPECT_FALSE(b.has("Choose VST3…"));
    rudez::Context& ctx = b.h.ctx();
    // An id with no stored entry reads as closed, so the panel starts closed without anything
    // having to be set up.
    EXPECT_FALSE(load_panel_flag(ctx, voice_panel_id(ctx, 1)));
    toggle_voice_panel_section(ctx, 1, true);
    EXPECT_TRUE(load_panel_flag(ctx, voice_panel_id(ctx, 1)));
    // The toggle only changes stored state; the face is swapped when the area is next drawn, and
    // the widget checks need that frame.
    b.frame();
    EXPECT_FALSE(b.has("Mood"));
    EXPECT_TRUE(b.has("Choose VST3…"));

    // A cached program list goes with the closing of the panel.
    const rudez::Id cache = voice_panel_id(ctx, 1).with("presets");
    // The stored pointer is itself null, but get_temp returns the address of the entry. A nullptr
    // after the closing therefore means that the entry is gone, not that it holds an empty loader.
    ctx.data().insert_temp(cache, std::shared_ptr<rack::LocalProgramsLoader>());
    toggle_voice_panel_section(ctx, 1, false);
    EXPECT_EQ(ctx.data().get_temp<std::shared_ptr<rack::LocalProgramsLoader>>(cache), nullptr);
    b.frame();
    EXPECT_TRUE(b.has("Mood"));
    // An entry of another type reads as closed.
    ctx.data().insert_temp(voice_panel_id(ctx, 1), 1);
    EXPECT_FALSE(load_panel_flag(ctx, voice_panel_id(ctx, 1)));
}

TEST(InstrumentArea, StageInputCarriesTheTake) {
    PlayerView v = english_view();
    v.score = score_of(2);
    v.position = 3.5;
    v.playing = true;
    // Only the effort is set here. It has to come from the edit state, while the score, the
    // position and the playing flag come from the view.
    EditState e;
    e.settings.effort = 0.3f;
    const StageInput in = stage_input(v, e);
    EXPECT_EQ(in.role_name, "Electric bass");
    EXPECT_EQ(in.hint, "Tap or glide across the instrument to audition without recording.");
    EXPECT_EQ(in.score, v.score);
    EXPECT_EQ(in.position, 3.5);
    EXPECT_EQ(in.accent, rudez::Color32::hex(0x48D7BC));
    EXPECT_EQ(in.effort, 0.3f);
    EXPECT_EQ(in.role, 1);
    EXPECT_TRUE(in.playing);
}

// ---- mood dial ------------------------------------------------------------------------------

const Rect mood_rect{{0, 200}, {240, 400}};
// The style drawer is drawn by the same call as the dial, so the drawer tests further down use
// this function too.
Bench::Show mood_show() {
    return [](rudez::Ui& ui, Rect r, const PlayerView& v, EditState& e, UiAction& a) {
        show_mood_dial(ui, r, v, e, a);
    };
}

TEST(MoodDial, ClickingTheDialCyclesTheScenesAndCopiesTheirPad) {
    Bench b(mood_rect, mood_show());
    b.frame();
    // The centre is read once and reused for the clicks, which relies on the dial staying in place
    // when the scene changes.
    const Vec2 dial = b.widget("Mood").rect.center();
    struct Step {
        std::uint8_t scene;
        float density, effort;
    };
    // From scene 0 the clicks go to 1, 2 and back to 0. The comparisons are exact because density
    // and effort are copied from the scene's defaults, not computed.
    for (const Step s : {Step{1, 0.42f, 0.76f}, Step{2, 0.26f, 0.44f}, Step{0, 0.64f, 0.55f}}) {
        EXPECT_EQ(b.single_click(dial).code, UiCode::ControlsChanged);
        EXPECT_EQ(b.edit.settings.scene, s.scene);
        EXPECT_EQ(b.edit.settings.density, s.density);
        EXPECT_EQ(b.edit.settings.effort, s.effort);
    }
}

// Only the three scenes can be chosen; an index past them (the count itself included) is
// refused and leaves the take as it was.
TEST(MoodDial, ChooseSceneRefusesAnIndexWithoutAScene) {
    const PlayerView view = english_view();
    for (const std::size_t index :
         {std::size_t{3}, std::size_t{4}, std::numeric_limits<std::size_t>::max()}) {
        // A fresh edit state for each index keeps a change made by one call from hiding in the
        // next one's `before`.
        EditState edit = edit_with("C | F | G");
        const player::Settings before = edit.settings;
        EXPECT_FALSE(choose_scene(view, edit, index)) << index;
        EXPECT_EQ(edit.settings, before) << index;
    }
    EditState edit = edit_with("C | F | G");
    // The accepted index 2 is the last one in range, next to the refused 3. It also shows that a
    // successful choice takes both pad values from the view's defaults.
    ASSERT_TRUE(choose_scene(view, edit, 2));
    EXPECT_EQ(edit.settings.scene, 2);
    EXPECT_EQ(edit.settings.density, view.defaults.scenes[2].density);
    EXPECT_EQ(edit.settings.effort, view.defaults.scenes[2].effort);
}

TEST(MoodDial, LabelsChooseOtherScenesOnly) {
    Bench b(mood_rect, mood_show());
    b.frame();
    EXPECT_EQ(b.widget("Sway").selected, std::optional<bool>(true)); // scene 0's mood is 1
    // Choosing the scene that is already selected reports nothing, so a click that changes nothing
    // does not reach the application as an edit.
    EXPECT_EQ(b.single_click(b.widget("Sway").rect.center()).code, UiCode::None);
    // The labels follow the moods, not the scene numbers. "Warm" leads to scene 2, and its density
    // of 0.26 shows that this route copies the scene's pad just as the dial does.
    EXPECT_EQ(b.single_click(b.widget("Warm").rect.center()).code, UiCode::ControlsChanged);
    EXPECT_EQ(b.edit.settings.scene, 2);
    EXPECT_EQ(b.edit.settings.density, 0.26f);
}

TEST(MoodDial, DragMovesOneDetentPerTwentyPoints) {
    // The expected position is start + (dx - dy) / 20, held to 0 to 2: 30 right gives 1.5, 20 up
    // gives 1, 100 right would give 5 and is cut to 2, and 10 left would give -0.5 and is raised
    // to 0. A NaN movement must come out as a usable position, here 0.
    struct Case {
        float dx, dy, p;
    };
    for (const Case c : {Case{30, 0, 1.5f}, Case{0, -20, 1.0f}, Case{100, 0, 2.0f},
                         Case{-10, 0, 0.0f}, Case{std::numeric_limits<float>::quiet_NaN(), 0, 0}})
        EXPECT_FLOAT_EQ(drag_detent(0.0f, c.dx, c.dy), c.p) << c.dx << " " << c.dy;

    Bench b(mood_rect, mood_show());
    b.frame();
    const Vec2 dial = b.widget("Mood").rect.center();
    // 30 points right from scene 0 reach p = 1.5, whose nearest detent is scene 2.
    EXPECT_EQ(b.drag(dial, {30, 0}, 1), std::vector<UiCode>{UiCode::ControlsChanged});
    // The position 1.5 lies halfway between two detents, and the tie goes to the higher one.
    EXPECT_EQ(b.edit.settings.scene, 2);
    EXPECT_EQ(b.edit.settings.effort, 0.44f);
    // Another 60 points would carry the position from 1.5 to 4.5, but it is held at 2. If the
    // excess were kept, coming back 15 points in the next step would give 3.75 and the dial would
    // still show scene 2.
    b.frame({rudez::PointerMoved{dial + Vec2{90, 0}}});
    EXPECT_EQ(b.edit.settings.scene, 2);
    // Beyond the end the position stays at 2: 15 points back gives 1.25, still scene 1.
    b.frame({rudez::PointerMoved{dial + Vec2{75, 0}}});
    EXPECT_EQ(b.edit.settings.scene, 1);
    b.release(dial);
}

// The vertices drawn on the dial's cap (its pointer among them), in drawing order.
std::vector<std::pair<Vec2, std::uint32_t>> cap_vertices(Bench& b) {
    // The callers change the scene directly in the edit state, so a new frame is needed before the
    // vertices reflect it.
    b.frame();
    const Rect dial = b.widget("Mood").rect;
    const Vec2 c = dial.center();
    // The widget's rectangle reaches 7.5 % beyond the cap on each side of the centre; dividing by
    // 1.075 gets back to the cap's radius and leaves out whatever is drawn around it.
    const float rho = dial.width() / 2.0f / 1.075f;
    std::vector<std::pair<Vec2, std::uint32_t>> out;
    // Position and colour are both kept, so two results are equal only if the cap looks the same
    // in shape and shading.
    for (const rudez::DrawList& list : b.h.last().lists)
        for (const rudez::Vertex& v : list.vertices)
            if (std::hypot(v.pos.x - c.x, v.pos.y - c.y) <= rho)
                out.emplace_back(v.pos, v.color);
    return out;
}

TEST(MoodDial, AScenePastTheLastDetentPointsTheCapAtTheLastDetent) {
    Bench b(mood_rect, mood_show());
    // The scene is written directly, bypassing choose_scene, which would refuse the out-of-range
    // values used below.
    b.edit.settings.scene = 2;
    const auto last = cap_vertices(b);
    b.edit.settings.scene = 1;
    const auto middle = cap_vertices(b);
    // Without this check, two empty lists would compare equal and the test would pass with nothing
    // drawn.
    ASSERT_FALSE(last.empty());
    EXPECT_NE(last, middle) << "the pointer turns with the scene";
    // 3 is the first index past the scenes and 255 the largest the field can hold.
    for (const std::uint8_t past : {std::uint8_t{3}, std::uint8_t{255}}) {
        b.edit.settings.scene = past;
        EXPECT_EQ(cap_vertices(b), last) << int{past};
    }
}

TEST(MoodDial, RadiusFollowsTheNarrowerSide) {
    EXPECT_FLOAT_EQ(mood_dial_radius(100, 100), 16.6f);
    // Although this rectangle is four times as high as the square one, its dial is smaller,
    // because the width of 50 sets the radius.
    EXPECT_FLOAT_EQ(mood_dial_radius(50, 400), 10.85f);
}

TEST(StyleDrawer, ShowsTheTakesStyleOrItsScenes) {
    PlayerView v = english_view();
    player::Settings s = player::new_settings(v.defaults);
    EXPECT_EQ(style_drawer_text(v, s), "Funk");
    // No scene has index 7, so there is no scene style to fall back on and the drawer shows its
    // generic word.
    s.scene = 7;
    EXPECT_EQ(style_drawer_text(v, s), "Style");
    // With a valid scene again, the style set on the take itself is the one shown.
    s.scene = 1;
    s.style = arranger::BuiltinStyle::Swing;
    EXPECT_EQ(style_drawer_text(v, s), "Swing");
}

TEST(StyleDrawer, ClickOpensAndClosesThePopup) {
    Bench b(mood_rect, mood_show());
    b.frame();
    const Vec2 drawer = b.widget("Style · Funk").rect.center();
    b.single_click(drawer);
    // The popup is looked for in a frame drawn after the release, and the same goes for its
    // closing below.
    b.frame();
    EXPECT_TRUE(b.has("Follow mood"));
    b.single_click(drawer);
    b.frame();
    EXPECT_FALSE(b.has("Follow mood"));
}

TEST(StyleDrawer, PopupMovedOverTheDrawerStaysOpen) {
    // Low in the window the popup is moved up over the drawer and the pointer that opened it:
    // the opening click's release must not close it from one of its group rows.
    Bench b({{0, 460}, {240, 694}}, mood_show());
    b.frame();
    const Vec2 drawer = b.widget("Style · Funk").rect.center();
    b.single_click(drawer);
    b.frame();
    ASSERT_TRUE(b.has("Follow mood"));
    // Moving the pointer by one point gives the popup a further frame with the pointer resting
    // over it, after the opening click is finished.
    b.frame({rudez::PointerMoved{drawer + Vec2{1, 0}}});
    EXPECT_TRUE(b.has("Follow mood"));
}

// ---- gesture pad ----------------------------------------------------------------------------

const Rect gesture_rect{{100, 200}, {400, 400}};
Bench::Show gesture_show() {
    return [](rudez::Ui& ui, Rect r, const PlayerView& v, EditState& e, UiAction& a) {
        show_gesture_panel(ui, r, v, e, a);
    };
}
// The pad's widget is registered under its three captions joined with spaces, so a change to the
// spacing or the arrows here makes the lookup fail.
constexpr std::string_view pad_label = "Finger pressure   Space ↔ Busy   Gentle ↔ Strong";

TEST(GesturePanel, Geometry) {
    // 278 wide and 153 high inside: not small; the side columns are clamp(51.43, 36, 59).
    const GestureGeometry g = gesture_geometry(gesture_rect, 30, 20);
    EXPECT_FALSE(g.small);
    EXPECT_NEAR(g.pad.min.x, 111 + 278 * 0.185f, 1e-3f);
    EXPECT_NEAR(g.pad.min.y, 238 + 22, 1e-3f);
    EXPECT_NEAR(g.puck_radius, 14.0f, 1e-3f); // 109 × 0.17 = 18.5 is lowered to 14
    // Wide labels widen the columns, a narrow panel shrinks them to nothing.
    EXPECT_NEAR(gesture_geometry(gesture_rect, 60.2f, 20).pad.min.x, 111 + 67, 1e-3f);
    // The inside is 110 - 2 × 11 = 88 points wide, and the pad takes the whole of it, from 11 to
    // 99.
    const GestureGeometry narrow = gesture_geometry({{0, 0}, {110, 140}}, 30, 20);
    EXPECT_TRUE(narrow.small);
    EXPECT_FLOAT_EQ(narrow.pad.min.x, 11);
    EXPECT_FLOAT_EQ(narrow.pad.max.x, 99);
}

// The corners of the box around the puck's dark disc (its rim colour), fringe included.
std::pair<Vec2, Vec2> puck_rim_bounds(const rudez::FrameOutput& out) {
    // The disc is found by its colour alone, across the whole frame. Anything else drawn in
    // exactly this colour would stretch the box.
    const std::uint32_t rim = rudez::to_straight_packed(rudez::Color32::hex(0x171B19));
    // The corners start inverted, so the first matching vertex sets both. If none matches, lo.x
    // stays above hi.x, and the highlight ring test checks for exactly that.
    Vec2 lo{1e9f, 1e9f}, hi{-1e9f, -1e9f};
    for (const rudez::DrawList& list : out.lists)
        for (const rudez::Vertex& v : list.vertices)
            if (v.color == rim) {
                lo = {std::min(lo.x, v.pos.x), std::min(lo.y, v.pos.y)};
                hi = {std::max(hi.x, v.pos.x), std::max(hi.y, v.pos.y)};
            }
    return {lo, hi};
}

TEST(GesturePanel, ThePuckCapsHighlightRingLiesOnTheCap) {
    // The puck: a dark disc of the puck radius, and on it a cream cap with a thin white ring
    // 3 points inside the rim. Every white vertex about the puck belongs to that ring.
    Bench b(gesture_rect, gesture_show());
    b.frame();
    const rudez::FrameOutput out = b.h.last();
    const std::uint32_t white = rudez::to_straight_packed(rudez::Color32{255, 255, 255, 255});
    const auto [lo, hi] = puck_rim_bounds(out);
    ASSERT_LT(lo.x, hi.x) << "the puck is drawn";
    const Vec2 puck = (lo + hi) * 0.5f;
    const float pr = (hi.x - lo.x) * 0.5f; // the rim's fringe included: a little over the radius
    // The cap is drawn slightly up and to the left of the dark disc, so distances to the ring must
    // be taken from this point for the narrow limits below to hold.
    const Vec2 cap{puck.x - 0.4f, puck.y - 1.0f};
    std::size_t ring = 0;
    for (const rudez::DrawList& list : out.lists)
        for (const rudez::Vertex& v : list.vertices) {
            if (v.color != white)
                continue;
            const float d = std::hypot(v.pos.x - cap.x, v.pos.y - cap.y);
            if (d > pr + 8.0f)
                continue; // elsewhere on the panel
            ++ring;
            // The puck's radius is 14 for this rectangle, so the two limits allow distances from a
            // little over 8 to a little over 13. A ring 3 points inside the rim falls between them
            // at about 11.
            EXPECT_LT(d, pr - 1.0f) << "a white vertex off the cap";
            EXPECT_GT(d, pr - 6.0f) << "a white vertex inside the ring";
        }
    // The loop passes if no white vertex is found, so the count has to prove that a ring was
    // drawn.
    EXPECT_GT(ring, 16u);
}

// The centre of the puck: the middle of its dark disc's vertices.
Vec2 puck_centre(const rudez::FrameOutput& out) {
    const auto [lo, hi] = puck_rim_bounds(out);
    return (lo + hi) * 0.5f;
}

TEST(GesturePanel, ThePuckCastsAStackedShadowDownAndToTheRight) {
    // Five faint black discs, each a point wider than the last, centred a little right of and
    // below the puck: the shadow darkens towards the puck and shows on its lower right.
    Bench b(gesture_rect, gesture_show());
    b.frame();
    const rudez::FrameOutput out = b.h.last();
    // Zero label sizes leave the layout to the rectangle alone, which suits this one: its side
    // columns are wider than the labels need.
    const float pr = gesture_geometry(gesture_rect, 0, 0).puck_radius;
    const Vec2 puck = puck_centre(out);
    ASSERT_LT(puck.x, 1e8f) << "the puck is drawn";
    const Vec2 shadow{puck.x + 1.0f, puck.y + 2.7f};
    const std::uint32_t shade = rudez::to_straight_packed(rudez::Color32{0, 0, 0, 42});
    int rings[5] = {};
    for (const rudez::DrawList& list : out.lists)
        for (const rudez::Vertex& v : list.vertices) {
            if (v.color != shade)
                continue;
            // The solid edge of an anti-aliased disc lies half a point inside its radius.
            const float over = std::hypot(v.pos.x - shadow.x, v.pos.y - shadow.y) + 0.5f - pr;
            const float k = std::round(over);
            ASSERT_NEAR(over, k, 0.2f) << "a shadow vertex off its ring";
            // This has to be an ASSERT: k indexes the five-element array just below, and an EXPECT
            // would carry on with an index out of range.
            ASSERT_TRUE(k >= 0.0f && k <= 4.0f) << over;
            ++rings[static_cast<int>(k)];
        }
    // A count for every ring catches a missing or doubled disc, which the distance checks alone
    // would let through.
    for (int k = 0; k < 5; ++k)
        EXPECT_GT(rings[k], 8) << "ring " << k;
}

TEST(GesturePanel, EdgeMarksFollowThePuck) {
    // Two small amber dots on the pad's bottom and left edges mark the puck's column and row.
    Bench b(gesture_rect, gesture_show());
    const std::uint32_t amber = rudez::to_straight_packed(rudez::Color32::hex(0xFFB445));
    // The first pair differs on both axes, so swapped coordinates would show; the second puts the
    // puck in the lower right corner of its range.
    for (const auto& [density, effort] : {std::pair{0.25f, 0.75f}, std::pair{1.0f, 0.0f}}) {
        b.edit.settings.density = density;
        b.edit.settings.effort = effort;
        b.frame();
        const Vec2 puck = puck_centre(b.h.last());
        const Rect pad = gesture_geometry(gesture_rect, 0, 0).pad;
        Vec2 bottom{0, 0}, left{0, 0};
        int n_bottom = 0, n_left = 0;
        for (const rudez::DrawList& list : b.h.last().lists)
            for (const rudez::Vertex& v : list.vertices) {
                if (v.color != amber)
                    continue;
                if (std::abs(v.pos.y - (pad.max.y - 4.0f)) < 2.0f) {
                    bottom = bottom + v.pos;
                    ++n_bottom;
                } else {
                    left = left + v.pos;
                    ++n_left;
                }
            }
        // Both counts are divisors in the means below, so the test must stop here if a mark is
        // missing.
        ASSERT_GT(n_bottom, 0) << density;
        ASSERT_GT(n_left, 0) << density;
        // The mean of a dot's vertices serves as its centre, because they lie evenly around it.
        bottom = bottom * (1.0f / static_cast<float>(n_bottom));
        left = left * (1.0f / static_cast<float>(n_left));
        EXPECT_NEAR(bottom.x, puck.x, 0.3f) << density;
        EXPECT_NEAR(left.x, pad.min.x + 4.0f, 0.3f) << density;
        EXPECT_NEAR(left.y, puck.y, 0.3f) << density;
    }
}

TEST(GesturePanel, PressSetsDensityAndEffort) {
    Bench b(gesture_rect, gesture_show());
    b.frame();
    const Rect area = b.widget(pad_label).rect;
    const GestureGeometry g = gesture_geometry(gesture_rect, 0, 0);
    // Values run over the pad shrunk by this inset, so 0 and 1 are reached at the inset lines, not
    // at the pad's edges. Effort grows upwards: the upper left corner of that area means density 0
    // and effort 1.
    const float e = g.inset;
    struct Case {
        const char* name;
        Vec2 at;
        float density, effort;
    };
    const Case cases[] = {
        {"centre", g.pad.center(), 0.5f, 0.5f},
        {"value corner", {g.pad.min.x + e, g.pad.min.y + e}, 0.0f, 1.0f},
        {"outside the value area", {area.min.x + 1, area.max.y - 1}, 0.0f, 0.0f},
        {"right edge", {g.pad.max.x - e, g.pad.max.y - e}, 1.0f, 0.0f},
    };
    for (const Case& c : cases) {
        // No case expects 0.3, so a press that changed nothing could not pass.
        b.edit.settings.density = 0.3f;
        b.edit.settings.effort = 0.3f;
        // Keeps the presses of successive cases from pairing into a double click, which would
        // reset the values to the scene's defaults.
        b.h.advance(1.0);
        EXPECT_EQ(b.frame({rudez::PointerMoved{c.at}, button(c.at, true)}).code,
                  UiCode::ControlsChanged)
            << c.name;
        EXPECT_NEAR(b.edit.settings.density, c.density, 1e-5f) << c.name;
        EXPECT_NEAR(b.edit.settings.effort, c.effort, 1e-5f) << c.name;
        // The press has already set the values, so the release at the same point has nothing left
        // to report.
        EXPECT_EQ(b.frame({button(c.at, false)}).code, UiCode::None) << c.name;
    }
    // Dragging past the pad pins at the edge.
    b.drag(g.pad.center(), {40, -40}, 4);
    // Four steps of 40 end 160 points from the centre on both axes, beyond a pad about 175 wide
    // and 109 high. The values are held at exactly 1, hence the exact comparison.
    EXPECT_EQ(b.edit.settings.density, 1.0f);
    EXPECT_EQ(b.edit.settings.effort, 1.0f);
    b.release(g.pad.center());
}

TEST(GesturePanel, KeysAndDoubleClick) {
    Bench b(gesture_rect, gesture_show());
    b.frame();
    // Keys reach only the focused widget. Its id comes from the records, so a frame has to be
    // drawn first.
    b.h.ctx().request_focus(b.widget(pad_label).id);
    b.edit.settings.density = 0.5f;
    b.edit.settings.effort = 0.5f;
    EXPECT_EQ(b.frame({press(Key::ArrowUp)}).code, UiCode::ControlsChanged);
    EXPECT_FLOAT_EQ(b.edit.settings.effort, 0.55f);
    // A plain arrow key moves by 0.05 and one with shift by 0.01, here from 0.5 to 0.49.
    b.frame({press(Key::ArrowLeft, rudez::Modifiers::shift_only())});
    EXPECT_FLOAT_EQ(b.edit.settings.density, 0.49f);
    b.edit.settings.effort = 1.0f;
    // Effort is already at its upper end, so the key changes nothing and no change is reported.
    EXPECT_EQ(b.frame({press(Key::ArrowUp)}).code, UiCode::None);

    // The double click lands on the scene's default even though its first click moved the puck.
    b.edit.settings.scene = 1;
    const Vec2 at = gesture_geometry(gesture_rect, 0, 0).pad.center();
    // One advance separates this pair from earlier presses; the two clicks then follow without a
    // gap and count as a double click. The reset to 0.42 and 0.76 is reported on the second
    // release.
    b.h.advance(1.0);
    b.click(at);
    EXPECT_EQ(b.click(at).code, UiCode::ControlsChanged);
    EXPECT_EQ(b.edit.settings.density, 0.42f);
    EXPECT_EQ(b.edit.settings.effort, 0.76f);
    // A scene without defaults leaves the pointer's values.
    b.edit.settings.scene = 3;
    b.h.advance(1.0);
    b.click(at);
    b.click(at);
    EXPECT_FLOAT_EQ(b.edit.settings.density, 0.5f);
}

TEST(GesturePanel, OutlineShowsWhileHoveredOrFocused) {
    // The pad's outline is the only ink the panel draws besides its labels, and turns to the
    // accent while pressed: counting vertices of each colour tells which state it shows.
    Bench b(gesture_rect, gesture_show());
    const std::uint32_t ink = rudez::to_straight_packed(panel_ink(b.view.dark));
    const std::uint32_t accent = rudez::to_straight_packed(accent_of(b.view));
    const auto count = [&](std::uint32_t colour) {
        std::size_t n = 0;
        for (const rudez::DrawList& list : b.h.last().lists)
            for (const rudez::Vertex& v : list.vertices)
                n += v.color == colour ? 1u : 0u;
        return n;
    };
    const Vec2 outside{20, 20};
    b.frame({rudez::PointerMoved{outside}});
    b.frame();
    // Labels and other parts may share these colours, so the later counts are compared with this
    // idle state and not with zero.
    const std::size_t plain_ink = count(ink), plain_accent = count(accent);

    const Vec2 on_pad = gesture_geometry(gesture_rect, 0, 0).pad.center();
    b.frame({rudez::PointerMoved{on_pad}});
    const std::size_t hovered_ink = count(ink);
    EXPECT_GT(hovered_ink, plain_ink) << "hovered alone";
    EXPECT_EQ(count(accent), plain_accent);

    // The pointer leaves before focus is requested, so that the next check sees focus alone.
    b.frame({rudez::PointerMoved{outside}});
    EXPECT_EQ(count(ink), plain_ink) << "neither hovered nor focused";
    b.h.ctx().request_focus(b.widget(pad_label).id);
    b.frame();
    EXPECT_GT(count(ink), plain_ink) << "focused alone";
    EXPECT_EQ(count(ink), hovered_ink) << "the same outline";

    b.frame({rudez::PointerMoved{on_pad}, button(on_pad, true)});
    // The pad is now hovered, focused and pressed at once. The ink falls back to the idle count
    // because the outline is drawn in the accent instead, not in addition.
    EXPECT_EQ(count(ink), plain_ink) << "pressed";
    EXPECT_GT(count(accent), plain_accent) << "pressed";
    b.frame({button(on_pad, false)});
}

// ---- technique panel ------------------------------------------------------------------------

const Rect technique_rect{{700, 200}, {900, 400}};
Bench::Show technique_show() {
    return [](rudez::Ui& ui, Rect r, const PlayerView& v, EditState& e, UiAction& a) {
        show_technique_panel(ui, r, v, e, a);
    };
}

TEST(TechniquePanel, RowAt) {
    // The row is the whole part of (y - 238) / 38.75, held to 0 to 3. The first border is at
    // 276.75, between the two close cases; 354 gives 2.99 and stays in row 2, 360 gives 3.15.
    // Positions above the track, and NaN, give row 0.
    struct Case {
        float y;
        int row;
    };
    // Content from 238 with rows of 38.75.
    for (const Case c :
         {Case{200, 0}, Case{238, 0}, Case{276.7f, 0}, Case{276.8f, 1}, Case{354, 2}, Case{360, 3},
          Case{500, 3}, Case{std::numeric_limits<float>::quiet_NaN(), 0}})
        EXPECT_EQ(technique_row_at(c.y, 238, 38.75f), c.row) << c.y;
}

TEST(TechniquePanel, LeverChangesTheHandOncePerRow) {
    Bench b(technique_rect, technique_show());
    b.frame();
    const Rect lever = b.widget("Technique").rect;
    // Down from row 0 in steps of 10 points over 150 points: rows 1, 2, 3 are each entered once.
    const std::vector<UiCode> codes = b.drag({lever.center().x, 240}, {0, 10}, 15);
    EXPECT_EQ(std::count(codes.begin(), codes.end(), UiCode::ControlsChanged), 3);
    EXPECT_EQ(b.edit.settings.hand, player::HandPosition::Third);
    // Beyond the track stays on the last row, above it on the first.
    b.frame({rudez::PointerMoved{{lever.center().x, 420}}});
    // The button is still down, so the lever keeps following the pointer after it has left the
    // widget; the row is simply held to the ends.
    EXPECT_EQ(b.edit.settings.hand, player::HandPosition::Third);
    b.frame({rudez::PointerMoved{{lever.center().x, 150}}});
    EXPECT_EQ(b.edit.settings.hand, player::HandPosition::Natural);
    b.release({lever.center().x, 150});
}

TEST(TechniquePanel, RowsChooseAndTheSelectedOneIsQuiet) {
    Bench b(technique_rect, technique_show());
    b.frame();
    // Natural is the starting hand position, and choosing it again is not an edit.
    EXPECT_EQ(b.single_click(b.widget("Natural").rect.center()).code, UiCode::None);
    EXPECT_EQ(b.single_click(b.widget("Muted").rect.center()).code, UiCode::ControlsChanged);
    EXPECT_EQ(b.edit.settings.hand, player::HandPosition::Second);
    // The selected flags are read from a frame drawn after the change.
    b.frame();
    EXPECT_EQ(b.widget("Muted").selected, std::optional<bool>(true));
    EXPECT_EQ(b.widget("Natural").selected, std::optional<bool>(false));
}

// ---- phrasing panel -------------------------------------------------------------------------

const Rect phrasing_rect{{500, 200}, {700, 400}};
Bench::Show phrasing_show() {
    return [](rudez::Ui& ui, Rect r, const PlayerView& v, EditState& e, UiAction& a) {
        show_phrasing_panel(ui, r, v, e, a);
    };
}

TEST(PhrasingPanel, LabelStripJumpsToTheEnds) {
    // In the label strip only the side of the middle counts: 10 lies left of 50 and gives 0, 60
    // lies right and gives 1. Elsewhere the value is the share of the track, 25 of 100 giving
    // 0.25, held to 0 to 1. A track without width gives 0 instead of a division by zero.
    EXPECT_EQ(phrasing_value_at(10, 0, 100, true, 50), 0.0f);
    EXPECT_EQ(phrasing_value_at(60, 0, 100, true, 50), 1.0f);
    EXPECT_EQ(phrasing_value_at(25, 0, 100, false, 50), 0.25f);
    EXPECT_EQ(phrasing_value_at(200, 0, 100, false, 50), 1.0f);
    EXPECT_EQ(phrasing_value_at(5, 10, 0, false, 50), 0.0f);

    Bench b(phrasing_rect, phrasing_show());
    b.frame();
    const Rect row = b.widget("Downbeat · Offbeat").rect;
    // Five points above the row's bottom lies in the label strip, so the click jumps to the end
    // instead of taking the value under the pointer.
    b.single_click({row.max.x - 20, row.max.y - 5});
    EXPECT_EQ(b.edit.settings.shaping.balance, 1.0f);
    EXPECT_EQ(b.single_click({row.min.x + 20, row.max.y - 5}).code, UiCode::ControlsChanged);
    EXPECT_EQ(b.edit.settings.shaping.balance, 0.0f);
}

TEST(PhrasingPanel, TwoRowsUnderTheHeadingWithAGapAroundEach) {
    // The panel [500, 700] × [200, 400]: content [511, 689] × [207, 393], the heading 26 tall,
    // then two rows of 78.5 from 236, each one point in from its share, three in from the sides.
    Bench b(phrasing_rect, phrasing_show());
    b.frame();
    const Rect balance = b.widget("Downbeat · Offbeat").rect;
    const Rect ring = b.widget("Damp · Let ring").rect;
    // The first share runs from 236 to 314.5 and the second to 393, where the content ends. One
    // point off the top and bottom of each gives these rows, with a gap of 2 between them.
    EXPECT_EQ(balance, (Rect{{514.0f, 237.0f}, {686.0f, 313.5f}}));
    EXPECT_EQ(ring, (Rect{{514.0f, 315.5f}, {686.0f, 392.0f}}));

    // A press in a gap moves neither slider; one just inside a row moves that row's.
    struct Case {
        const char* name;
        float y;
        float balance, ring;
    };
    // The track starts 14 points inside the row, so x is 564. The resulting 0.25 differs from both
    // starting values below, which makes it plain which slider moved.
    const float x = 528.0f + 0.25f * 144.0f; // a quarter along the track [528, 672]
    const Case cases[] = {
        {"between heading and the first row", 236.5f, 0.5f, 1.0f},
        {"between the rows", 314.5f, 0.5f, 1.0f},
        {"the first row's top", 237.25f, 0.25f, 1.0f},
        {"the second row's top", 315.75f, 0.5f, 0.25f},
    };
    for (const Case& c : cases) {
        b.edit.settings.shaping.balance = 0.5f;
        b.edit.settings.shaping.ring = 1.0f;
        // Each press must count as a single one, since a double click would reset the slider to
        // its default.
        b.h.advance(1.0);
        b.frame({rudez::PointerMoved{{x, c.y}}, button({x, c.y}, true)});
        b.release({x, c.y});
        EXPECT_FLOAT_EQ(b.edit.settings.shaping.balance, c.balance) << c.name;
        EXPECT_FLOAT_EQ(b.edit.settings.shaping.ring, c.ring) << c.name;
    }
}

TEST(PhrasingPanel, DoubleClickResetsAndKeysStep) {
    Bench b(phrasing_rect, phrasing_show());
    b.frame();
    struct Case {
        const char* label;
        // A pointer to member lets the loop run the same steps on both sliders, which differ only
        // in label, field and reset value.
        float player::Shaping::*field;
        float reset;
    };
    for (const Case c : {Case{"Downbeat · Offbeat", &player::Shaping::balance, 0.5f},
                         Case{"Damp · Let ring", &player::Shaping::ring, 1.0f}}) {
        const Rect row = b.widget(c.label).rect;
        // A double click in the label strip's left half: the jump to 0, then the reset.
        b.h.advance(1.0);
        b.click({row.min.x + 20, row.max.y - 5});
        b.click({row.min.x + 20, row.max.y - 5});
        EXPECT_EQ(b.edit.settings.shaping.*c.field, c.reset) << c.label;
        // Starting from the middle leaves room for both key steps; the ring slider has just been
        // reset to 1, where a step up would be cut off.
        b.edit.settings.shaping.*c.field = 0.5f;
        b.h.ctx().request_focus(b.widget(c.label).id);
        // Both presses arrive in one frame and both must count: 0.5 + 0.05 - 0.01 = 0.54.
        b.frame({press(Key::ArrowRight), press(Key::ArrowLeft, rudez::Modifiers::shift_only())});
        EXPECT_FLOAT_EQ(b.edit.settings.shaping.*c.field, 0.54f) << c.label;
        b.edit.settings.shaping.*c.field = 0.0f;
        EXPECT_EQ(b.frame({press(Key::ArrowLeft)}).code, UiCode::None) << c.label;
    }
}

// ---- sound panel ----------------------------------------------------------------------------

TEST(SoundPanel, ProgramEncoderSteps) {
    // Position 0 stands for the direct sound and 1 to n for the programs, so three programs make
    // four positions, and a click on the last one wraps round to 0.
    EncoderInput click;
    click.clicked = true;
    int p = 0;
    for (const int want : {1, 2, 3, 0}) {
        p = step_program_encoder(p, 3, click);
        EXPECT_EQ(p, want);
    }
    struct Case {
        const char* name;
        int p, n;
        EncoderInput in;
        int want;
    };
    // A drag moves one position per 9 points, up or right, counted from where it began: 27 up from
    // 1 gives 4, cut to 3 if there are only three programs. A halfway value such as 13.5 / 9 = 1.5
    // goes to 2. A key step moves one position whatever its size, and a double click wins over the
    // click that comes with it.
    const Case cases[] = {
        {"double click", 2, 3, {.double_clicked = true, .clicked = true}, 0},
        {"27 up from 1, clamped to 3", 1, 3, {.dragged = true, .drag_start = 1, .dy = -27}, 3},
        {"27 up from 1 of 9", 1, 9, {.dragged = true, .drag_start = 1, .dy = -27}, 4},
        {"13.5 right rounds away from zero",
         0,
         3,
         {.dragged = true, .drag_start = 0, .dx = 13.5f},
         2},
        {"far left", 2, 3, {.dragged = true, .drag_start = 2, .dx = -200}, 0},
        {"key up", 1, 3, {.key_step = 0.01f}, 2},
        {"key down at 0", 0, 3, {.key_step = -1.0f}, 0},
        {"NaN drag keeps the start",
         1,
         3,
         {.dragged = true, .drag_start = 1, .dx = std::numeric_limits<float>::quiet_NaN()},
         1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(step_program_encoder(c.p, c.n, c.in), c.want) << c.name;
}

TEST(SoundPanel, MatchesBySourceKindAndKey) {
    // The names play no part for a user patch: it is found by its content, so changing one number
    // makes it unavailable. Factory keys are compared with case, so "round" does not find "Round".
    rack::ProgramList list{{"Round", rack::FactoryPatch{"Round"}},
                           {"Mine", rack::UserPatch{{1, 2, 3}}}};
    EXPECT_EQ(match_sound(rack::DirectPatch{}, list).kind, SoundMatch::Kind::Direct);
    const SoundMatch user = match_sound(rack::UserPatch{{1, 2, 3}}, list);
    EXPECT_EQ(user.kind, SoundMatch::Kind::Found);
    EXPECT_EQ(user.index, 1u);
    EXPECT_EQ(match_sound(rack::UserPatch{{1, 2, 4}}, list).kind, SoundMatch::Kind::Unavailable);
    EXPECT_EQ(match_sound(rack::FactoryPatch{"round"}, list).kind, SoundMatch::Kind::Unavailable);
}

// A host-mode sound face over an empty sibling preset folder: the factory programs only.
class SoundLibrary : public ::testing::Test {
protected:
    // The variable has to be set before a panel is drawn, because the panel's loader looks for
    // presets in the folder it names. The process id in the folder's name keeps test processes
    // running side by side apart.
    void SetUp() override {
        folder_ = std::filesystem::temp_directory_path() /
                  ("ostinel-sound-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder_ / "Tarnel Software/Pummaro/presets");
        ::setenv("PUMMARO_DATA_HOME", folder_.c_str(), 1);
    }
    // A test's local bench is destroyed before this runs, so the folder outlives the panel that
    // reads from it.
    void TearDown() override {
        ::unsetenv("PUMMARO_DATA_HOME");
        std::filesystem::remove_all(folder_);
    }
    std::filesystem::path folder_;
};

TEST_F(SoundLibrary, EncoderScreenAndBypass) {
    const std::size_t factory = rack::list_factory_programs(rack::ProgramFamily::Bass).size();
    ASSERT_GT(factory, 1u);
    Bench b({{0, 0}, {1000, 200}}, [](rudez::Ui& ui, Rect r, const PlayerView& v, EditState& e,
                                      UiAction& a) { show_sound_panel(ui, r, v, e, a); });
    // Set before the first frame, so that the panel starts out with the host-mode face.
    b.view.host_mode = true;
    b.frame();
    EXPECT_TRUE(b.has("Choose a sound · Direct"));
    const rack::ProgramList programs = rack::list_factory_programs(rack::ProgramFamily::Bass);

    // A click on the encoder picks the first program and clears a set bypass.
    b.edit.settings.sound.bypass = true;
    // Two widgets have similar labels: the encoder is "Choose a sound" alone, while the screen
    // appends the name of the current sound.
    const Vec2 encoder = b.widget("Choose a sound").rect.center();
    EXPECT_EQ(b.single_click(encoder).code, UiCode::ControlsChanged);
    EXPECT_EQ(b.edit.settings.sound.patch, programs[0].patch);
    EXPECT_FALSE(b.edit.settings.sound.bypass);
    b.frame();
    EXPECT_TRUE(b.has("Choose a sound · " + programs[0].name));
    // The encoder's value is its position, which is one more than the index in the list because
    // position 0 is direct.
    EXPECT_EQ(b.widget("Choose a sound").value, std::optional<std::string>("1"));

    // Dragging 27 points upward from 1 gives 4.
    b.drag(encoder, {0, -9}, 3);
    b.release(encoder + Vec2{0, -27});
    EXPECT_EQ(b.edit.settings.sound.patch, programs[3].patch);

    // The bypass button flips the take's bypass.
    EXPECT_EQ(b.single_click(b.widget("Bypass").rect.center()).code, UiCode::ControlsChanged);
    EXPECT_TRUE(b.edit.settings.sound.bypass);

    // A missing program reads as unavailable once the loader is done.
    b.edit.settings.sound.patch = rack::FactoryPatch{"no such program"};
    // The loader works in real time, so advancing the harness clock would not help. The loop
    // sleeps and draws for about a second at most, and the check after it fails if the text has
    // still not appeared.
    for (int i = 0; i < 200 && !b.has("Choose a sound · Unavailable · playing direct"); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        b.frame();
    }
    EXPECT_TRUE(b.has("Choose a sound · Unavailable · playing direct"));
}

// The program encoder lies inside the panel, between the screen and the bypass button and
// overlapping neither, at any panel size and place.
TEST_F(SoundLibrary, TheProgramEncoderLiesInsideThePanel) {
    // The second panel is small and the third lies off the origin, so neither fixed sizes nor
    // positions that ignore the panel's corner would pass.
    const Rect places[] = {{{0, 0}, {1000, 200}}, {{0, 0}, {640, 150}}, {{40, 300}, {1040, 560}}};
    for (const Rect& place : places) {
        Bench b(place, [](rudez::Ui& ui, Rect r, const PlayerView& v, EditState& e, UiAction& a) {
            show_sound_panel(ui, r, v, e, a);
        });
        b.view.host_mode = true;
        b.frame();
        const Rect encoder = b.widget("Choose a sound").rect;
        const Rect screen = b.widget("Choose a sound · Direct").rect;
        const Rect bypass = b.widget("Bypass").rect;
        const std::string at = "panel " + std::to_string(place.width()) + " × " +
                               std::to_string(place.height()) + " at x " +
                               std::to_string(place.min.x);
        // An encoder shrunk to nothing could meet the containment checks below, so its width is
        // checked first.
        EXPECT_GT(encoder.width(), 0.0f) << at;
        EXPECT_GE(encoder.min.x, place.min.x) << at;
        EXPECT_GE(encoder.min.y, place.min.y) << at;
        EXPECT_LE(encoder.max.x, place.max.x) << at;
        EXPECT_LE(encoder.max.y, place.max.y) << at;
        EXPECT_GE(encoder.min.x, screen.max.x) << at;
        EXPECT_LE(encoder.max.x, bypass.min.x) << at;
    }
}

// The library screen's program name is lit amber while the pointer is over the screen or the
// screen has the keyboard focus, and mint otherwise.
TEST_F(SoundLibrary, TheScreenLightsWhileHoveredOrFocused) {
    Bench b({{0, 0}, {1000, 200}}, [](rudez::Ui& ui, Rect r, const PlayerView& v, EditState& e,
                                      UiAction& a) { show_sound_panel(ui, r, v, e, a); });
    b.view.host_mode = true;
    b.frame();
    // A full copy, since its id and rectangle are needed through all the frames that follow.
    const rudez::WidgetRecord screen = b.widget("Choose a sound · Direct");
    const auto count = [&](rudez::Color32 colour) {
        const std::uint32_t packed = rudez::to_straight_packed(colour);
        std::size_t n = 0;
        for (const rudez::DrawList& list : b.h.last().lists)
            for (const rudez::Vertex& v : list.vertices)
                n += v.color == packed && screen.rect.contains(v.pos) ? 1u : 0u;
        return n;
    };
    struct Case {
        const char* state;
        bool hover, focus, lit;
    };
    const Case cases[] = {
        {"plain", false, false, false},
        {"hovered", true, false, true},
        {"focused", false, true, true},
    };
    for (const Case& c : cases) {
        // Drops the focus left by the previous case, so that the states do not depend on their
        // order.
        b.h.ctx().surrender_focus(screen.id);
        if (c.focus)
            b.h.ctx().request_focus(screen.id);
        // The resting point (2, 2) is still inside the panel but not over the screen.
        b.frame({rudez::PointerMoved{c.hover ? screen.rect.center() : Vec2{2.0f, 2.0f}}});
        b.frame();
        // Together the two checks require exactly one of the colours: amber when lit, mint
        // otherwise.
        EXPECT_EQ(count(colours::amber) > 0, c.lit) << c.state;
        EXPECT_EQ(count(colours::mint) > 0, !c.lit) << c.state;
    }
}

TEST_F(SoundLibrary, ScreenPopupChoosesDirectAndRefreshes) {
    Bench b({{0, 0}, {1000, 200}}, [](rudez::Ui& ui, Rect r, const PlayerView& v, EditState& e,
                                      UiAction& a) { show_sound_panel(ui, r, v, e, a); });
    b.view.host_mode = true;
    b.edit.settings.sound.patch = rack::FactoryPatch{"no such program"};
    b.frame();
    // 200 points to the left of the encoder lies the screen, whose click opens the popup.
    b.single_click(b.widget("Choose a sound").rect.center() + Vec2{-200, 0});
    b.frame();
    ASSERT_TRUE(b.has("Refresh presets"));
    rudez::Context& ctx = b.h.ctx();
    // This is the same id the area test uses: the program list is kept under the voice panel's id,
    // which is why closing that panel can drop it.
    const rudez::Id cache = voice_panel_id(ctx, 1).with("presets");
    const auto* before = ctx.data().get_temp<std::shared_ptr<rack::LocalProgramsLoader>>(cache);
    ASSERT_NE(before, nullptr);
    // A weak pointer is needed to see whether the loader was dropped: a shared copy would keep it
    // alive and expired() could not turn true. It is taken before the refresh, while the entry is
    // still there to read.
    const std::weak_ptr<rack::LocalProgramsLoader> first = *before;
    b.single_click(b.widget("Refresh presets").rect.center());
    b.frame();
    EXPECT_FALSE(b.has("Refresh presets"));
    const auto* after = ctx.data().get_temp<std::shared_ptr<rack::LocalProgramsLoader>>(cache);
    // Drawing the next frame has to put a new loader in place of the dropped one.
    ASSERT_NE(after, nullptr);
    EXPECT_TRUE(first.expired()) << "the old loader was dropped";
    EXPECT_NE(after->get(), nullptr);
}

// ---- insert plug-in panel -------------------------------------------------------------------

TEST(InsertPanel, DisplayTexts) {
    const PlayerView v = english_view();
    InsertSlotSummary missing;
    missing.relink_text = "Locate Bassy";
    missing.status_key = "vstMissing";
    // Built from the missing slot, so that the busy case also has a relink text and a status to
    // outrank.
    InsertSlotSummary busy = missing;
    busy.busy = true;
    InsertSlotSummary bypassed;
    bypassed.loaded_name = "Bassy";
    bypassed.bypassed = true;
    InsertSlotSummary ready;
    ready.loaded_name = "Bassy";
    struct Case {
        const char* name;
        std::optional<InsertSlotSummary> slot;
        bool attention;
        std::string caption, main;
        bool caption_amber, main_amber;
    };
    // The cases fix the order of precedence. Busy decides the caption even when hovered, then
    // hovering, then the slot's own status, then bypass, then ready. Hovering turns the caption
    // amber in either case, while the main text is amber only when it shows the relink text.
    const Case cases[] = {
        {"no slot", std::nullopt, false, "chooseVst", "Direct", false, false},
        {"busy", busy, false, "vstFind", "Locate Bassy", false, true},
        {"hovered while busy", busy, true, "vstFind", "Locate Bassy", true, true},
        {"relink", missing, false, "vstMissing", "Locate Bassy", false, true},
        {"bypassed", bypassed, false, "fxBypass", "Bassy", false, false},
        {"connected", ready, false, "vstReady", "Bassy", false, false},
        {"hovered", ready, true, "chooseVst", "Bassy", true, false},
    };
    for (const Case& c : cases) {
        const InsertDisplay d = insert_display(v, c.slot, c.attention);
        EXPECT_EQ(d.caption_key, c.caption) << c.name;
        EXPECT_EQ(d.main_text, c.main) << c.name;
        EXPECT_EQ(d.caption_amber, c.caption_amber) << c.name;
        EXPECT_EQ(d.main_amber, c.main_amber) << c.name;
    }
}

TEST(InsertPanel, ControlsAskTheApplication) {
    // The panel gets no edit state, so its buttons can only ask for something through the action.
    Bench b({{250, 0}, {1000, 200}}, [](rudez::Ui& ui, Rect r, const PlayerView& v, EditState&,
                                        UiAction& a) { show_plugin_insert_panel(ui, r, v, a); });
    // Without a summary nothing is clickable.
    b.frame();
    for (const char* label : {"Open plug-in", "Choose VST3…", "Bypass"}) {
        EXPECT_FALSE(b.widget(label).enabled) << label;
        EXPECT_EQ(b.single_click(b.widget(label).rect.center()).code, UiCode::None) << label;
    }
    // An empty summary is enough to enable opening and choosing; bypass additionally needs a
    // loaded plug-in.
    b.view.slot = InsertSlotSummary{};
    b.frame();
    // The whole action is compared, not just its code, so the choice it carries is checked as
    // well.
    EXPECT_EQ(b.single_click(b.widget("Open plug-in").rect.center()),
              plugin_choice_action(open_editor_choice));
    EXPECT_EQ(b.single_click(b.widget("Choose VST3…").rect.center()),
              plugin_choice_action(choose_plugin_choice));
    EXPECT_FALSE(b.widget("Bypass").enabled);
    EXPECT_EQ(b.single_click(b.widget("Bypass").rect.center()).code, UiCode::None);
    b.view.slot->loaded_name = "Bassy";
    b.frame();
    EXPECT_EQ(b.single_click(b.widget("Bypass").rect.center()),
              plugin_choice_action(toggle_bypass_choice));
    // While the slot is busy, opening and choosing must ask for nothing, even with a plug-in
    // loaded.
    b.view.slot->busy = true;
    b.frame();
    EXPECT_EQ(b.single_click(b.widget("Open plug-in").rect.center()).code, UiCode::None);
    EXPECT_EQ(b.single_click(b.widget("Choose VST3…").rect.center()).code, UiCode::None);
}

} // namespace
} // namespace player_kit
