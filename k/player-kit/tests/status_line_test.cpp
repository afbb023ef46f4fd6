/*
 * Checks the status line from its small decisions up to whole frames. The plain tests call the
 * functions that pick the status key, word the status and bar counter, size the body, and carry an
 * action from a discarded pass to the final one. The session tests then run the same rules
 * together through a harness, with a scripted body standing in for the player. There one action
 * slot outlives the passes and frames, so what a frame returns can depend on an earlier pass.
 */
#include "player_kit/status_line.hpp"

#include "player_kit/texts.hpp"
#include "rudez/shell/window_shell.hpp"
#include "rudez/theme.hpp"
#include "rudez/ui/harness.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace player_kit {
namespace {

// Rows run from the strongest source to the weakest, and each leaves the weaker inputs set, so
// only the order of precedence can give the wanted key. An empty slot summary counts as no opinion
// and lets the controller key through.
TEST(StatusKey, FirstThatApplies) {
    InsertSlotSummary searching;
    searching.busy = true;
    searching.relink_text = "Locate";
    InsertSlotSummary relink;
    // Carries both a relink text and its own key, so the row proves that the text outranks the
    // key.
    relink.relink_text = "Locate";
    relink.status_key = "vstError";
    InsertSlotSummary failed;
    failed.status_key = "vstError";
    struct Case {
        const char* name;
        std::optional<InsertSlotSummary> slot;
        std::optional<std::string> key;
        bool busy, unavailable, playing;
        const char* want;
    };
    const Case cases[] = {
        {"slot search beats all", searching, "invalid", true, true, true, "vstFind"},
        {"relink beats the slot's key", relink, "invalid", true, true, true, "vstRelink"},
        {"slot's own key", failed, "invalid", true, true, true, "vstError"},
        {"quiet slot gives way", InsertSlotSummary{}, "invalid", true, true, true, "invalid"},
        {"controller key", std::nullopt, "identical", true, true, true, "identical"},
        {"busy", std::nullopt, std::nullopt, true, true, true, "thinking"},
        {"unavailable", std::nullopt, std::nullopt, false, true, true, "device"},
        {"playing", std::nullopt, std::nullopt, false, false, true, "live"},
        {"ready", std::nullopt, std::nullopt, false, false, false, "idle"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(choose_status_key(c.slot, c.key, c.busy, c.unavailable, c.playing), c.want)
            << c.name;
}

// The unavailable flag overrides the key: "live" would read Playing, yet the text asks to
// reconnect. Japanese is only required to differ from English, which leaves its wording free to
// change.
TEST(StatusLineTexts, StatusInEnglishAndJapanese) {
    const rudez::Catalogue en = app_catalogue(std::nullopt);
    EXPECT_EQ(status_text(en, false, "idle"), "Electric bass  \u00b7  Ready");
    EXPECT_EQ(status_text(en, false, "live"), "Electric bass  \u00b7  Playing");
    EXPECT_EQ(status_text(en, true, "live"), "Audio unavailable  \u00b7  Reconnect");
    const rudez::Catalogue ja = app_catalogue(rudez::LanguageCode::Ja);
    EXPECT_NE(status_text(ja, false, "idle"), status_text(en, false, "idle"));
}

player::PreparedScore score_of(player::Tick length, std::uint16_t tpq = 960) {
    player::PreparedScore score;
    score.length = length;
    score.ticks_per_quarter = tpq;
    return score;
}

// Length is in ticks but position is in quarter notes. Position 7.9 gives 7.9 / 4 = 1.97, floored
// to 1 and shown as bar 02. The total rounds up instead, so 8 bars plus 384 ticks make 09. The
// current bar is not held to the total: position 32 shows 09 of 08.
TEST(StatusLineTexts, BarCounter) {
    const player::Tick bar = 4 * 960;
    struct Case {
        const char* name;
        player::Tick length;
        double position;
        const char* want;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // An infinite position saturates the zero-based bar index at 4294967295. Adding one for
    // display must not wrap to zero, hence the expected 4294967296.
    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {"start", 4 * bar, 0.0, "01  /  04"},
        {"within bar two", 8 * bar, 7.9, "02  /  08"},
        {"bar nine", 8 * bar, 32.0, "09  /  08"},
        {"a part bar counts whole", 8 * bar + bar / 10, 0.0, "01  /  09"},
        {"three digits", 120 * bar, 0.0, "01  /  120"},
        {"negative position", 4 * bar, -3.0, "01  /  04"},
        {"position not a number", 4 * bar, nan, "01  /  04"},
        {"far position stops at the 32-bit count", 4 * bar, inf, "4294967296  /  04"},
        {"a single tick is one bar", 1, 0.0, "01  /  01"},
    };
    for (const Case& c : cases) {
        const player::PreparedScore score = score_of(c.length);
        EXPECT_EQ(position_text(&score, c.position), c.want) << c.name;
    }
    EXPECT_EQ(position_text(nullptr, 12.0), "") << "no prepared take";
    // 3840 ticks at 480 per quarter are 8 quarters, or two bars. A counter that assumed 960 would
    // show only one.
    const player::PreparedScore odd = score_of(8 * 480, 480);
    EXPECT_EQ(position_text(&odd, 0.0), "01  /  02") << "the score's own ticks per quarter";
}

// The width has two limits: the body fits down to 745, but once narrower it is laid out at 790, so
// 744.9 jumps to 790 rather than 745. Height has one minimum, 480 or 506 under a host. A side that
// is already large enough keeps the available size.
TEST(StatusLineLayout, ScrollThresholds) {
    struct Case {
        rudez::Vec2 available;
        bool host;
        BodyLayout want;
    };
    const Case cases[] = {
        {{745.0f, 480.0f}, false, {false, {745.0f, 480.0f}}},
        {{744.9f, 480.0f}, false, {true, {790.0f, 480.0f}}},
        {{700.0f, 600.0f}, false, {true, {790.0f, 600.0f}}}, // sideways only
        {{900.0f, 479.0f}, false, {true, {900.0f, 480.0f}}}, // down only
        {{800.0f, 500.0f}, true, {true, {800.0f, 506.0f}}},  // the host needs 506
        {{800.0f, 506.0f}, true, {false, {800.0f, 506.0f}}},
        {{0.0f, 0.0f}, false, {true, {790.0f, 480.0f}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(body_layout(c.available, c.host), c.want)
            << c.available.x << " x " << c.available.y << (c.host ? " host" : "");
}

TEST(FinalPassAction, OnceAndTheLaterActionWins) {
    const UiAction none{};
    const UiAction undo = plain_action(UiCode::Undo);
    const UiAction redo = plain_action(UiCode::Redo);
    // One call of the function: whether this is the frame's first pass, whether it will be
    // discarded, the action going in and the one expected out.
    struct Pass {
        bool first, discard;
        UiAction in, out;
    };
    struct Case {
        const char* name;
        std::vector<Pass> passes;
    };
    const Case cases[] = {
        {"single pass", {{true, false, undo, undo}}},
        {"nothing", {{true, false, none, none}}},
        {"kept across a discarded pass", {{true, true, undo, none}, {false, false, none, undo}}},
        {"final pass action wins", {{true, true, undo, none}, {false, false, redo, redo}}},
        {"delivered once", {{true, false, undo, undo}, {true, false, none, none}}},
        {"a new frame drops a stale slot", {{true, true, undo, none}, {true, false, none, none}}},
    };
    for (const Case& c : cases) {
        // Shared by all passes of a case and fresh for each case. In "kept across a discarded
        // pass" the first call stores undo and returns nothing, then the second, with no action of
        // its own, returns the stored undo.
        UiAction slot;
        for (const Pass& p : c.passes)
            EXPECT_EQ(take_final_pass_action(slot, p.first, p.discard, p.in), p.out) << c.name;
    }
}

// A window body driven frame by frame: the status line with a scripted player below it.
class StatusLineSession : public ::testing::Test {
protected:
    void SetUp() override {
        rudez::install_theme(rudez::builtin_dark_theme(), h.ctx(), false);
        view.catalogue = app_catalogue(std::nullopt);
        view.status_key = "idle";
    }

    // Runs one frame, which may take several passes, and returns the last action that was not
    // None. The region is cleared on each pass, so a pass that skips the body cannot leave an old
    // rectangle behind.
    UiAction frame(std::vector<rudez::Event> events = {}) {
        UiAction result;
        int body_calls = 0;
        h.frame(std::move(events), [&](rudez::Ui& ui) {
            body_region = {};
            const UiAction a = show_status_and_body(
                slot, ui, view, edit, [&](rudez::Ui& body, const PlayerView&, EditState&) {
                    ++body_calls;
                    body_region = body.max_rect();
                    body_clip = body.clip_rect();
                    // Only the first pass asks to be discarded, which lets the next one finish the
                    // frame. Its Undo is returned from the pass that is thrown away, so it can
                    // reach the caller only through the slot.
                    if (discard_first && ui.ctx().pass_index() == 0) {
                        ui.ctx().request_discard("test");
                        return plain_action(UiCode::Undo);
                    }
                    return body_action;
                });
            if (a.code != UiCode::None)
                result = a;
        });
        body_drawn = body_calls > 0;
        return result;
    }
    // Moves, presses and releases in separate frames and keeps only the release frame's action,
    // since that is where the click completes. The bar lies along the window's bottom edge, so the
    // point is 10 above it.
    void click_bar() {
        const rudez::Vec2 at{300.0f, 694.0f - 10.0f};
        frame({rudez::PointerMoved{at}});
        frame({rudez::PointerButtonEvent{at, rudez::PointerButton::Primary, true, {}}});
        clicked = frame({rudez::PointerButtonEvent{at, rudez::PointerButton::Primary, false, {}}});
    }

    rudez::Harness h;
    PlayerView view;
    EditState edit;
    // Must persist between calls: it holds a discarded pass's action until a later pass delivers
    // it.
    UiAction slot;
    UiAction body_action;
    UiAction clicked;
    bool discard_first = false;
    bool body_drawn = false;
    rudez::Rect body_region;
    rudez::Rect body_clip;
};

TEST_F(StatusLineSession, ShowsStatusAndPositionAboveTheBody) {
    const player::PreparedScore score = score_of(4 * 4 * 960);
    view.score = std::make_shared<const player::PreparedScore>(score);
    frame();
    EXPECT_NE(h.widget("Electric bass  \u00b7  Ready"), nullptr);
    EXPECT_NE(h.widget("01  /  04"), nullptr);
    EXPECT_TRUE(body_drawn);
    EXPECT_FLOAT_EQ(body_region.max.y, 694.0f - rudez::status_bar_height);
    EXPECT_FLOAT_EQ(body_region.width(), 1080.0f) << "wide enough: no scrolling";
}

TEST_F(StatusLineSession, ClickOnAnUnavailableBarAsksToReconnect) {
    view.audio_unavailable = true;
    // If the body were still drawn in the click's frame, this Undo would compete with the expected
    // Reconnect.
    body_action = plain_action(UiCode::Undo);
    frame();
    EXPECT_NE(h.widget("Audio unavailable  \u00b7  Reconnect"), nullptr);
    click_bar();
    EXPECT_EQ(clicked, plain_action(UiCode::Reconnect));
    EXPECT_FALSE(body_drawn) << "the body is not drawn in the frame of the click";
    // While the output works, a click on the bar does nothing.
    view.audio_unavailable = false;
    // Cleared because the body is drawn again now, and its Undo would otherwise be returned as the
    // click's result.
    body_action = {};
    click_bar();
    EXPECT_EQ(clicked, UiAction{});
}

TEST_F(StatusLineSession, HostModeHasNoStatusBar) {
    view.host_mode = true;
    frame();
    EXPECT_EQ(h.widget("Electric bass  \u00b7  Ready"), nullptr);
    EXPECT_FLOAT_EQ(body_region.max.y, 694.0f);
}

// Pass one stores Undo and returns nothing; pass two has no action, so Undo comes out and the slot
// is emptied. The last frame, without a discard, shows that nothing is delivered twice.
TEST_F(StatusLineSession, ActionOfADiscardedPassIsAppliedOnce) {
    discard_first = true;
    EXPECT_EQ(frame(), plain_action(UiCode::Undo));
    EXPECT_EQ(slot, UiAction{});
    // The final pass's own action wins over the kept one.
    body_action = plain_action(UiCode::Redo);
    EXPECT_EQ(frame(), plain_action(UiCode::Redo));
    discard_first = false;
    body_action = {};
    EXPECT_EQ(frame(), UiAction{});
}

// A width of 700 is under the 745 limit, so the body becomes 790 wide while the clip stays at 700.
// That leaves 790 - 700 = 90 to scroll, which is where the sideways wheel movement stops.
TEST(StatusLineScroll, NarrowBodyScrollsSideways) {
    rudez::Harness h({700.0f, 629.0f});
    rudez::install_theme(rudez::builtin_dark_theme(), h.ctx(), false);
    PlayerView view;
    view.catalogue = app_catalogue(std::nullopt);
    EditState edit;
    UiAction slot;
    rudez::Rect region, clip;
    const auto build = [&](rudez::Ui& ui) {
        (void)show_status_and_body(slot, ui, view, edit,
                                   [&](rudez::Ui& body, const PlayerView&, EditState&) {
                                       region = body.max_rect();
                                       clip = body.clip_rect();
                                       return UiAction{};
                                   });
    };
    h.frame({}, build);
    EXPECT_FLOAT_EQ(region.width(), 790.0f);
    EXPECT_FLOAT_EQ(region.height(), 600.0f);
    EXPECT_FLOAT_EQ(clip.max.x, 700.0f);
    const float left = region.min.x;
    // Shift and the wheel move it sideways, never past its end.
    h.frame({rudez::PointerMoved{{300.0f, 300.0f}}}, build);
    h.frame({rudez::WheelEvent{{0.0f, -10.0f}, {false, false, true, false}}}, build);
    EXPECT_FLOAT_EQ(region.min.x, left - 90.0f);
    EXPECT_FLOAT_EQ(region.height(), 600.0f);
    // Without Shift the wheel scrolls vertically, but the body is exactly as tall as its 600
    // viewport, so it has no range to move in.
    h.frame({rudez::WheelEvent{{0.0f, -10.0f}, {}}}, build);
    EXPECT_FLOAT_EQ(region.min.y, 0.0f) << "no room to scroll down";
}

} // namespace
} // namespace player_kit
