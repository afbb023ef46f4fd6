/*
 * Drives a Harness frame by frame and checks what happens when a frame's build callback runs in
 * more than one pass, and how popups and layers take input and stack. The callbacks run once per
 * pass and record into captured variables, so anything repeated in a rerun shows up as an extra
 * count or entry. Tests that point at a widget need an earlier frame first: its recorded rect
 * supplies the position for the events of the next one. Vectors filled by such a preparing frame
 * are cleared where only the later passes matter.
 */
#include "rudez/ui/harness.hpp"

#include <gtest/gtest.h>

namespace rudez {
namespace {

TEST(Passes, DiscardDropsTheDrawingAndRunsOnceMore) {
    Harness h;
    int runs = 0;
    const FrameOutput out = h.frame({}, [&](Ui& ui) {
        ++runs;
        // A first pass that draws a lot and asks for a discard; the rerun draws one rect.
        const int rects = ui.ctx().pass_index() == 0 ? 50 : 1;
        for (int i = 0; i < rects; ++i)
            ui.painter().rect_filled({{0.0f, 0.0f}, {10.0f, 10.0f}}, 0.0f, Color32::hex(0xFF0000));
        // Asked for in both passes, so a rerun that obeyed its own request would never end. Two
        // reasons in each of two passes make the four expected below, the first pass's first.
        ui.ctx().request_discard("align menu row widths");
        ui.ctx().request_discard("measure the newly hovered menu");
    });
    EXPECT_EQ(runs, 2); // never a third pass
    EXPECT_EQ(out.passes, 2);
    // The four corners of the rerun's single rectangle. Keeping the first pass as well would give
    // 51 rectangles and 204 vertices.
    EXPECT_EQ(out.vertex_count(), 4u);
    EXPECT_EQ(out.discard_reasons.size(), 4u);
    EXPECT_EQ(out.discard_reasons.front(), "align menu row widths");
    EXPECT_EQ(out.repaint_after, 0.0); // the second pass asked again: next frame
}

// The build asks for a discard in the first pass of every frame, so each event has two passes in
// which it could act. Acting twice would show as a count of 2 or as the text "abab".
TEST(Passes, InputOfADiscardedPassActsOnce) {
    Harness h;
    int clicks = 0, keys = 0, passes_seen_click = 0;
    std::string typed;
    auto build = [&](Ui& ui) {
        const Response r = ui.button("Add");
        clicks += r.clicked ? 1 : 0;
        passes_seen_click += r.clicked ? 1 : 0;
        if (ui.ctx().input().take_key_events(Modifiers::none(), Key::Delete))
            ++keys;
        typed += ui.ctx().input().take_text();
        if (ui.ctx().pass_index() == 0)
            ui.ctx().request_discard("test");
    };
    h.frame({}, build);
    // Known only once a frame has laid the button out. The pointer is then moved there in a frame
    // of its own, before the press.
    const Vec2 at = h.widget("Add")->rect.center();
    h.frame({PointerMoved{at}}, build);
    // Press and release arrive in the same frame and must still make one full click.
    const FrameOutput out = h.frame({PointerButtonEvent{at, PointerButton::Primary, true, {}},
                                     PointerButtonEvent{at, PointerButton::Primary, false, {}},
                                     KeyEvent{Key::Delete, true, false, {}}, TextEvent{"ab"}},
                                    build);
    EXPECT_EQ(out.passes, 2);
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(keys, 1);
    EXPECT_EQ(typed, "ab");
    EXPECT_EQ(passes_seen_click, 1);
}

TEST(Passes, HoverStaysVisibleInTheRerun) {
    Harness h;
    std::vector<bool> hovered;
    auto build = [&](Ui& ui) {
        // Hover is a state and not an event: unlike a click, it must be reported in both passes,
        // or the frame that is shown would lack the highlight.
        hovered.push_back(ui.button("Hover me").hovered);
        if (ui.ctx().pass_index() == 0)
            ui.ctx().request_discard("test");
    };
    h.frame({}, build);
    const Vec2 at = h.widget("Hover me")->rect.center();
    // Drops the two entries of the first frame, which had no pointer, so the expected pair belongs
    // to the frame with the move.
    hovered.clear();
    h.frame({PointerMoved{at}}, build);
    EXPECT_EQ(hovered, (std::vector<bool>{true, true}));
}

TEST(Passes, NewPopupGetsASizingPassOnce) {
    Harness h;
    std::vector<bool> sizing;
    bool open = false;
    // Nothing here calls request_discard, so a second pass can only come from the popup itself.
    // While `open` is false the popup is not shown at all.
    auto build = [&](Ui& ui) {
        if (!open)
            return;
        ui.ctx().show_popup(Id::make("menu"), {100.0f, 100.0f}, [&](Ui& popup) {
            sizing.push_back(popup.is_sizing_pass());
            popup.button("Open…");
        });
    };
    h.frame({}, build);
    open = true;
    FrameOutput out = h.frame({}, build);
    EXPECT_EQ(out.passes, 2);
    EXPECT_EQ(sizing, (std::vector<bool>{true, false}));
    ASSERT_NE(h.widget("Open…"), nullptr); // the sizing pass records nothing, the rerun does
    // The button was built in both passes but is listed once, as the sizing pass leaves no record.
    EXPECT_EQ(out.widgets.size(), 1u);
    sizing.clear();
    out = h.frame({}, build);
    EXPECT_EQ(out.passes, 1);
    EXPECT_EQ(sizing, (std::vector<bool>{false}));
    // Closed for a frame and opened again: measured again.
    open = false;
    // The closed frame is what makes the popup new again. Without it the next frame would take a
    // single pass, like the one before.
    h.frame({}, build);
    open = true;
    sizing.clear();
    EXPECT_EQ(h.frame({}, build).passes, 2);
    EXPECT_EQ(sizing, (std::vector<bool>{true, false}));
}

TEST(Passes, PopupLayerTakesThePressOverTheRoot) {
    Harness h;
    Response root_button, popup_button;
    auto build = [&](Ui& ui) {
        // Covers 0 to 400 both ways, while the layer covers 100 to 150. The pointer at (120, 120)
        // is inside both, so only the layer order can decide who gets the press.
        root_button =
            ui.interact({{0.0f, 0.0f}, {400.0f, 400.0f}}, ui.id().with("ground"), Sense::clicks());
        ui.ctx().show_layer({Id::make("front"),
                             {100.0f, 100.0f},
                             Vec2{50.0f, 50.0f},
                             LayerOptions::Order::Foreground},
                            [&](Ui& layer) {
                                popup_button = layer.interact(
                                    layer.max_rect(), layer.id().with("b"), Sense::clicks());
                            });
    };
    // Shows the layer and places the pointer one frame before the press.
    h.frame({PointerMoved{{120.0f, 120.0f}}}, build);
    h.frame({PointerButtonEvent{{120.0f, 120.0f}, PointerButton::Primary, true, {}},
             PointerButtonEvent{{120.0f, 120.0f}, PointerButton::Primary, false, {}}},
            build);
    EXPECT_TRUE(popup_button.clicked);
    EXPECT_FALSE(root_button.clicked);
}

// The position in the frame's back-to-front lists of the list whose first vertex is at `corner`.
std::ptrdiff_t list_drawn_at(const FrameOutput& out, Vec2 corner) {
    // The lists run from back to front, so a higher index is nearer the viewer. Any vertex in a
    // list may match, and the backmost list with a match is returned. The result is -1 when
    // nothing was drawn there, which callers must rule out before comparing positions.
    for (std::size_t i = 0; i < out.lists.size(); ++i)
        for (const Vertex& v : out.lists[i].vertices)
            if (v.pos == corner)
                return static_cast<std::ptrdiff_t>(i);
    return -1;
}

TEST(Passes, ForegroundAndTooltipLayersDrawInFrontOfLayersShownAfterThem) {
    struct Case {
        const char* name;
        LayerOptions::Order order;
        bool in_front;
    };
    // The middle layer is the control: with the default kind of layer shown after it, the later
    // one must end up in front.
    for (const Case c : {Case{"foreground", LayerOptions::Order::Foreground, true},
                         Case{"tooltip", LayerOptions::Order::Tooltip, true},
                         Case{"middle", LayerOptions::Order::Middle, false}}) {
        SCOPED_TRACE(c.name);
        Harness h;
        // The two squares overlap from 120 to 150, but neither has a corner where the other
        // starts, so each position identifies one layer's list.
        const Vec2 first_corner{100.0f, 100.0f}, later_corner{120.0f, 120.0f};
        auto build = [&](Ui& ui) {
            // The layer under test is shown before an overlapping ordinary one.
            ui.ctx().show_layer(
                {Id::make("first"), first_corner, Vec2{50.0f, 50.0f}, c.order}, [&](Ui& layer) {
                    layer.painter().rect_filled(Rect::from_min_size(first_corner, {50.0f, 50.0f}),
                                                0.0f, Color32::hex(0xFF0000));
                });
            ui.ctx().show_layer(
                {Id::make("later"), later_corner, Vec2{50.0f, 50.0f}}, [&](Ui& layer) {
                    layer.painter().rect_filled(Rect::from_min_size(later_corner, {50.0f, 50.0f}),
                                                0.0f, Color32::hex(0x0000FF));
                });
        };
        h.frame({}, build); // the first frame meets both layers
        // Repeated over three frames so that an order which is right once and then flips is caught
        // too.
        for (int frame = 1; frame < 4; ++frame) {
            const FrameOutput out = h.frame({}, build);
            const std::ptrdiff_t first = list_drawn_at(out, first_corner);
            const std::ptrdiff_t later = list_drawn_at(out, later_corner);
            // A missing list would give -1, and any position found for the other would then pass
            // as being in front.
            ASSERT_GE(first, 0);
            ASSERT_GE(later, 0);
            EXPECT_EQ(first > later, c.in_front) << "frame " << frame;
        }
    }
}

TEST(Passes, NumbersOnePassLimitAndDiscardOfThisPass) {
    Harness h;
    std::vector<std::uint64_t> numbers;
    std::vector<bool> will_discard;
    auto build = [&](Ui& ui) {
        Context& ctx = ui.ctx();
        numbers.push_back(ctx.pass_number());
        // Read before and after the request, so each pass adds two entries: false and true in the
        // first pass, false twice in the rerun. Two frames of two passes make the eight values
        // expected below.
        will_discard.push_back(ctx.will_discard());
        if (ctx.pass_index() == 0)
            ctx.request_discard("again");
        will_discard.push_back(ctx.will_discard());
    };
    h.frame({}, build);
    h.frame({}, build);
    // Every pass, discarded or not, takes the next number.
    EXPECT_EQ(numbers, (std::vector<std::uint64_t>{1, 2, 3, 4}));
    // Only the pass that asked is dropped; the rerun is shown.
    EXPECT_EQ(will_discard,
              (std::vector<bool>{false, true, false, false, false, true, false, false}));
    // With a single pass allowed the request can't be met within the frame, so the drawing is kept
    // and the request turns into an immediate repaint. The pass numbers carry on from the four
    // already used.
    h.ctx().set_max_passes(1);
    numbers.clear();
    will_discard.clear();
    const FrameOutput out = h.frame({}, build);
    EXPECT_EQ(out.passes, 1);
    EXPECT_EQ(numbers, (std::vector<std::uint64_t>{5}));
    EXPECT_EQ(will_discard, (std::vector<bool>{false, false})); // no further pass to lay it out
    EXPECT_EQ(out.repaint_after, 0.0);
}

TEST(Passes, PointerMotionOnlyAndLastPassHover) {
    Harness h;
    std::vector<bool> motion_only;
    bool hovered_before = false;
    Id button;
    auto build = [&](Ui& ui) {
        motion_only.push_back(ui.ctx().only_pointer_motion());
        // In the very first pass no button has been built and the id is still zero, so the
        // question is skipped. Later it is asked before the button is built again and so rests on
        // the layout of the pass before.
        hovered_before = button.value != 0 && ui.ctx().hovered_last_pass(button);
        button = ui.button("Here").id;
    };
    h.frame({}, build);
    const Vec2 at = h.widget("Here")->rect.center();
    h.frame({PointerMoved{at}}, build);
    EXPECT_TRUE(hovered_before); // asked before the button was drawn in this pass
    // The pointer had no position before this frame, so its arrival counts as no movement.
    EXPECT_EQ(h.ctx().pointer_delta(), Vec2{});
    // The pointer was over the button in the previous pass, yet the answer is now false: the
    // current pointer is what counts, tested against the earlier layout.
    h.frame({PointerMoved{at + Vec2{1.0f, 0.0f}}, PointerGone{}}, build);
    EXPECT_FALSE(hovered_before);
    h.frame({KeyEvent{Key::A, true, false, {}}}, build);
    h.frame({PointerMoved{at}, PointerButtonEvent{at, PointerButton::Primary, true, {}}}, build);
    // One entry per frame: idle, a move, and a move with the pointer leaving all count as motion
    // only. A key press does not, nor does a move that comes together with a button press.
    EXPECT_EQ(motion_only, (std::vector<bool>{true, true, true, false, false}));
}

} // namespace
} // namespace rudez
