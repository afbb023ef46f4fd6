/*
 * Drives the custom window chrome through simulated frames and checks what it draws and what it
 * asks of the native window. A Shell feeds events to a context, keeps the last frame's output for
 * lookups by label or vertex colour, and logs window requests as strings. Closing is reported by
 * the controls' return value, while minimizing, maximizing and resizing arrive as logged commands.
 * Edge resizing depends on the rectangle the controls record in the same frame, so they are drawn
 * before the resize handler runs. The remaining tests cover pure helpers, the soft shadow and the
 * status bar.
 */
#include "rudez/shell/window_shell.hpp"

#include "rudez/ui/context.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace rudez {
namespace {

// Records what the chrome asks of the native window.
struct RecordingWindow final : NativeWindow {
    // The log keeps the order of the calls, so a test that compares the whole vector also catches
    // duplicates and unwanted extra commands.
    std::vector<std::string> commands;
    // These flags are set by the tests alone. A maximize request is logged but doesn't change
    // them, so the reported state stays what the test chose.
    bool maximized = false;
    bool fullscreen = false;
    bool focused = true;

    void set_title(const std::string&) override {}
    void minimize() override { commands.push_back("minimize"); }
    void set_maximized(bool m) override { commands.push_back(m ? "maximize" : "unmaximize"); }
    bool is_maximized() const override { return maximized; }
    bool is_fullscreen() const override { return fullscreen; }
    bool is_focused() const override { return focused; }
    void set_cursor(CursorIcon) override {}
    std::string clipboard_text() const override { return {}; }
    void set_clipboard_text(const std::string&) override {}
    void begin_drag_move() override { commands.push_back("move"); }
    // The direction is logged as its enum number. The tests below rely on 1 for South, 4 for
    // NorthEast and 6 for NorthWest, so reordering the enum breaks them.
    void begin_resize(ResizeDirection d) override {
        commands.push_back("resize " + std::to_string(static_cast<int>(d)));
    }
};

// A context over a recording window with a clock the test drives.
struct Shell {
    // Declared before the context, which receives its address: members are built in this order and
    // destroyed in reverse, so the window outlives the context.
    RecordingWindow window;
    Context ctx{std::make_shared<MemoryTextureStore>(), &window};
    double time = 0.0;
    // Replaced by each call to frame; the pointers that widget returns point into it.
    FrameOutput last;

    // Advances the clock by a sixtieth of a second, then runs the build function with the given
    // events. Input state carries over between calls, so an empty event list means the pointer and
    // buttons stay as they were.
    FrameOutput frame(std::vector<Event> events, const std::function<void(Ui&)>& build) {
        time += 1.0 / 60.0;
        RawInput raw;
        raw.time = time;
        raw.events = std::move(events);
        last = ctx.run(raw, build);
        return last;
    }
    // Returns the first record with this label, or null. The pointer is good until the next frame
    // call overwrites last, so tests look the widget up again after each frame.
    const WidgetRecord* widget(std::string_view label) const {
        for (const WidgetRecord& r : last.widgets)
            if (r.label == label)
                return &r;
        return nullptr;
    }
};

// Carries no movement: tests send a PointerMoved before it, or in the same event list, so that the
// pointer is already at the spot.
PointerButtonEvent press(Vec2 at, PointerButton button = PointerButton::Primary) {
    return {at, button, true, {}};
}
PointerButtonEvent release(Vec2 at, PointerButton button = PointerButton::Primary) {
    return {at, button, false, {}};
}

// The premultiplied colours of every vertex of the frame.
std::vector<Color32> colours(const FrameOutput& out) {
    // Vertices hold packed straight-alpha colours, so they are converted back before being
    // compared with Color32 values.
    std::vector<Color32> all;
    for (const DrawList& list : out.lists)
        for (const Vertex& v : list.vertices)
            all.push_back(from_straight_packed(v.color));
    return all;
}

// Looks for one vertex whose four channels are all within the tolerance, bounds included. The
// channels are promoted to int before subtracting, so a negative difference doesn't wrap. It
// proves that a colour was drawn, not where.
bool has_colour(const FrameOutput& out, Color32 want, int tolerance = 0) {
    for (Color32 c : colours(out))
        if (std::abs(c.r - want.r) <= tolerance && std::abs(c.g - want.g) <= tolerance &&
            std::abs(c.b - want.b) <= tolerance && std::abs(c.a - want.a) <= tolerance)
            return true;
    return false;
}

UiOptions region(std::string_view salt, Rect rect) {
    UiOptions o;
    o.id_salt = salt;
    o.max_rect = rect;
    return o;
}

// Close comes first here, although on screen the order from the left is minimize, maximize, close.
const WindowControlLabels english{"Close", "Minimize", "Maximize", "Restore"};

// The two sizes must stay unset so that the caller decides on them; the standalone sizes are
// separate constants and don't slip into the options.
TEST(WindowShell, ViewportOptionsSetOnlyTheirThree) {
    const ViewportOptions o = viewport_options_with_title("Ostinel");
    EXPECT_EQ(o.title, "Ostinel");
    EXPECT_EQ(o.transparent, true);
    EXPECT_EQ(o.decorations, false);
    EXPECT_FALSE(o.inner_size);
    EXPECT_FALSE(o.min_inner_size);
    EXPECT_EQ(standalone_inner_size, (Vec2{1080.0f, 694.0f}));
    EXPECT_EQ(standalone_min_inner_size, (Vec2{800.0f, 574.0f}));
}

TEST(WindowShell, ControlLabelsInTenLanguages) {
    struct Case {
        LanguageCode code;
        WindowControlLabels want;
    };
    const Case cases[] = {
        {LanguageCode::En, english},
        {LanguageCode::ZhCn, {"关闭", "最小化", "最大化", "还原"}},
        {LanguageCode::ZhHant, {"關閉", "最小化", "最大化", "還原"}},
        {LanguageCode::Ja, {"閉じる", "最小化", "最大化", "元に戻す"}},
        {LanguageCode::Ko, {"닫기", "최소화", "최대화", "이전 크기로"}},
        {LanguageCode::De, {"Schließen", "Minimieren", "Maximieren", "Wiederherstellen"}},
        {LanguageCode::Fr, {"Fermer", "Réduire", "Agrandir", "Restaurer"}},
        {LanguageCode::Es, {"Cerrar", "Minimizar", "Maximizar", "Restaurar"}},
        {LanguageCode::Pt, {"Fechar", "Minimizar", "Maximizar", "Restaurar"}},
        {LanguageCode::Ru, {"Закрыть", "Свернуть", "Развернуть", "Восстановить"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(window_control_labels(c.code), c.want) << static_cast<int>(c.code);
}

TEST(WindowShell, MetricsAndWindowStateQueries) {
    Shell s;
    install_theme(builtin_light_theme(), s.ctx, false);
    const Theme t = builtin_light_theme();
    // No frame has run yet, so the metrics must be readable from the context's installed style
    // alone.
    EXPECT_EQ(read_shell_metrics(s.ctx),
              (ShellMetrics{t.background, t.text, t.muted, t.accent, t.border}));

    // A window that has not reported anything yet, and a context without a window.
    EXPECT_EQ(viewport_window_state(s.ctx), WindowState{});
    Context bare(std::make_shared<MemoryTextureStore>());
    EXPECT_EQ(viewport_window_state(bare), WindowState{});
    // The query reads the window's current flag without needing a frame in between. The fields of
    // WindowState are maximized, then fullscreen.
    s.window.maximized = true;
    EXPECT_EQ(viewport_window_state(s.ctx), (WindowState{true, false}));

    WindowInputState state;
    // Captures state by reference, so each frame below overwrites it with the input as seen while
    // that frame was being built.
    auto read = [&](Ui& ui) { state = window_input_state(ui.ctx()); };
    s.frame({PointerMoved{{5.0f, 6.0f}}, press({5.0f, 6.0f})}, read);
    EXPECT_EQ(state.pointer, (Vec2{5.0f, 6.0f}));
    EXPECT_TRUE(state.primary_pressed);
    EXPECT_TRUE(state.maximized);
    EXPECT_TRUE(pointer_button_down(s.ctx, PointerButton::Primary));
    s.frame({}, read); // held, not newly pressed
    EXPECT_FALSE(state.primary_pressed);
    EXPECT_TRUE(pointer_button_down(s.ctx, PointerButton::Primary));
    // Release and departure arrive together: the position has to be cleared, and the button must
    // not stay down because the pointer has gone.
    s.frame({release({5.0f, 6.0f}), PointerGone{}}, read);
    EXPECT_FALSE(state.pointer);
    EXPECT_FALSE(pointer_button_down(s.ctx, PointerButton::Primary));
}

// The controls drawn at (100, 40): L = 100, cy = 53.
std::function<void(Ui&)> controls_at(bool* closed, bool maximized, bool coloured = true) {
    // Captures by value, so the returned function can be kept and run for several frames; closed
    // is copied as a pointer and must outlive those frames.
    return [=](Ui& ui) {
        Ui bar = ui.child(region("bar", Rect{{100.0f, 40.0f}, {400.0f, 80.0f}}));
        const bool c =
            show_window_controls(bar, read_shell_metrics(ui.ctx()), maximized, coloured, english);
        // A click is reported in a single frame. Combining with OR keeps that result when later
        // frames return false.
        if (closed != nullptr)
            *closed = *closed || c;
        ui.end_child(bar);
    };
}

// The buttons are centred 21 points apart, starting 6.5 from the bar's left edge: 106.5, 127.5 and
// 148.5. Each is 20 wide and 26 high, so Minimize spans 96.5 to 116.5 and leaves one point before
// Maximize.
TEST(WindowShell, ControlGeometry) {
    Shell s;
    s.frame({}, controls_at(nullptr, false));
    struct Case {
        const char* label;
        float centre_x;
    };
    for (const Case c :
         {Case{"Minimize", 106.5f}, Case{"Maximize", 127.5f}, Case{"Close", 148.5f}}) {
        const WidgetRecord* r = s.widget(c.label);
        ASSERT_NE(r, nullptr) << c.label;
        EXPECT_EQ(r->kind, WidgetKind::Button);
        EXPECT_EQ(r->rect, (Rect{{c.centre_x - 10.0f, 40.0f}, {c.centre_x + 10.0f, 66.0f}}))
            << c.label;
    }
    // The recorded rectangle encloses the three buttons, from 106.5 − 10 to 148.5 + 10. It starts
    // 3.5 points left of the bar itself.
    EXPECT_EQ(window_controls_rect(s.ctx), (Rect{{96.5f, 40.0f}, {158.5f, 66.0f}}));
    s.frame({}, [](Ui&) {}); // a frame without controls: the record is stale
    EXPECT_FALSE(window_controls_rect(s.ctx));
}

TEST(WindowShell, ControlColoursPictogramsAndPress) {
    // The pictogram colour, black at alpha 145. It differs in alpha from both outline colours, so
    // finding it means a pictogram was drawn.
    const Color32 ink{0, 0, 0, 0x91};
    struct Case {
        bool coloured;
        Color32 fills[3];
        std::uint8_t outline_alpha;
    };
    const Case cases[] = {
        {true, {Color32::hex(0xFF5F57), Color32::hex(0xFEBC2E), Color32::hex(0x28C840)}, 0x24},
        {false, {Color32::hex(0x55555C), Color32::hex(0x55555C), Color32::hex(0x55555C)}, 0x18},
    };
    // Both colour schemes must behave alike: fills and outline at rest, pictograms while the
    // pointer is over the controls, and none once it has left.
    for (const Case& c : cases) {
        Shell s;
        const auto build = controls_at(nullptr, false, c.coloured);
        s.frame({}, build);
        for (Color32 fill : c.fills)
            EXPECT_TRUE(has_colour(s.last, fill)) << c.coloured;
        EXPECT_TRUE(has_colour(s.last, Color32{0, 0, 0, c.outline_alpha}));
        EXPECT_FALSE(has_colour(s.last, ink)); // no pictograms without hover

        s.frame({PointerMoved{{127.5f, 53.0f}}}, build);
        EXPECT_TRUE(has_colour(s.last, ink)) << c.coloured;
        s.frame({PointerGone{}}, build);
        EXPECT_FALSE(has_colour(s.last, ink)) << c.coloured;
    }

    // Held on close: 80 % opacity, and nothing closes until the release.
    Shell s;
    bool closed = false;
    const auto build = controls_at(&closed, false);
    s.frame({}, build); // the buttons exist before the press
    s.frame({PointerMoved{{148.5f, 53.0f}}, press({148.5f, 53.0f})}, build);
    // 0xFF5F57 at 80 % and premultiplied: 255 × 0.8 = 204 (0xCC), 95 × 0.8 = 76 (0x4C), 87 × 0.8 =
    // 69.6 (0x46). The tolerance of 1 absorbs rounding on the way through straight alpha.
    EXPECT_TRUE(has_colour(s.last, Color32{0xCC, 0x4C, 0x46, 0xCC}, 1));
    EXPECT_FALSE(closed);
    s.frame({}, build);
    EXPECT_FALSE(closed);
    s.frame({release({148.5f, 53.0f})}, build);
    EXPECT_TRUE(closed);
    // Close goes to the caller through the return value and sends nothing to the window, which
    // leaves the caller to decide what closing means.
    EXPECT_TRUE(s.window.commands.empty());
}

TEST(WindowShell, ControlCommands) {
    struct Case {
        Vec2 at;
        bool maximized;
        PointerButton button;
        std::vector<std::string> commands;
        bool closed;
    };
    // The same spot gives maximize or unmaximize depending on the state passed in. Close changes
    // the flag without a command, and the secondary button must do nothing at all.
    const Case cases[] = {
        {{106.5f, 53.0f}, false, PointerButton::Primary, {"minimize"}, false},
        {{127.5f, 53.0f}, false, PointerButton::Primary, {"maximize"}, false},
        {{127.5f, 53.0f}, true, PointerButton::Primary, {"unmaximize"}, false},
        {{148.5f, 53.0f}, false, PointerButton::Primary, {}, true},
        {{148.5f, 53.0f}, false, PointerButton::Secondary, {}, false},
        {{106.5f, 53.0f}, false, PointerButton::Secondary, {}, false},
    };
    for (const Case& c : cases) {
        Shell s;
        bool closed = false;
        const auto build = controls_at(&closed, c.maximized);
        // Hover, press and release each get their own frame, so the button is already known when
        // the press arrives and the click completes on the release.
        s.frame({PointerMoved{c.at}}, build);
        s.frame({press(c.at, c.button)}, build);
        s.frame({release(c.at, c.button)}, build);
        EXPECT_EQ(s.window.commands, c.commands) << c.at.x << " " << c.maximized;
        EXPECT_EQ(closed, c.closed) << c.at.x;
    }
}

TEST(WindowShell, MaximizedStateSwapsLabelTooltipAndPictogram) {
    Shell s;
    const Vec2 at{127.5f, 53.0f};
    s.frame({PointerMoved{at}}, controls_at(nullptr, false));
    const WidgetRecord* r = s.widget("Maximize");
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->tooltip, "Maximize");
    EXPECT_EQ(s.widget("Restore"), nullptr);
    const std::size_t grow_vertices = s.last.vertex_count();

    // No events are sent, so the pointer still rests on the middle button and the tooltip must
    // change along with the label.
    s.frame({}, controls_at(nullptr, true));
    // Looked up again because the previous pointer referred to the output that this frame
    // replaced.
    r = s.widget("Restore");
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->tooltip, "Restore");
    EXPECT_EQ(s.last.vertex_count(), grow_vertices);     // two triangles either way
    EXPECT_EQ(s.widget("Close")->tooltip, std::nullopt); // only the hovered button's shows
}

TEST(WindowShell, KeyboardActivationAndFocusRing) {
    Shell s;
    bool closed = false;
    const auto build = controls_at(&closed, false);
    // The button has to have been built once before focus is requested for its id.
    s.frame({}, build);
    s.ctx.request_focus(window_control_id(WindowControl::Close));
    s.frame({}, build);
    const Color32 accent = read_shell_metrics(s.ctx).accent;
    EXPECT_TRUE(has_colour(s.last, accent));
    EXPECT_TRUE(has_colour(s.last, Color32{0, 0, 0, 0x91})); // the ring shows the pictogram
    // Enter activates the focused button on the key press, with no release and no pointer
    // involved.
    s.frame({KeyEvent{Key::Enter, true, false, {}}}, build);
    EXPECT_TRUE(closed);
}

// Corners reach 12 points in from both sides and edges 7, bounds included. At (12.5, 3) the corner
// is missed by half a point and the north edge applies. At (12, 587.5) the corner starts at 588
// and x is beyond 7, so nothing matches, while (3, 587.5) still falls on the west edge.
TEST(WindowShell, GripClassification) {
    const Rect window{{0.0f, 0.0f}, {1000.0f, 600.0f}};
    using D = ResizeDirection;
    struct Case {
        Vec2 at;
        std::optional<D> want;
    };
    const Case cases[] = {
        {{12.0f, 12.0f}, D::NorthWest},   {{0.0f, 0.0f}, D::NorthWest},
        {{12.5f, 3.0f}, D::North},        {{12.5f, 12.0f}, std::nullopt},
        {{8.0f, 300.0f}, std::nullopt},   {{7.0f, 300.0f}, D::West},
        {{993.0f, 300.0f}, D::East},      {{992.5f, 300.0f}, std::nullopt},
        {{500.0f, 7.0f}, D::North},       {{500.0f, 593.0f}, D::South},
        {{500.0f, 300.0f}, std::nullopt}, {{988.0f, 12.0f}, D::NorthEast},
        {{988.0f, 588.0f}, D::SouthEast}, {{12.0f, 588.0f}, D::SouthWest},
        {{12.0f, 587.5f}, std::nullopt},  {{3.0f, 587.5f}, D::West},
    };
    for (const Case& c : cases)
        EXPECT_EQ(resize_grip_at(window, c.at), c.want) << c.at.x << "," << c.at.y;

    EXPECT_EQ(resize_cursor(D::East), CursorIcon::ResizeHorizontal);
    EXPECT_EQ(resize_cursor(D::North), CursorIcon::ResizeVertical);
    EXPECT_EQ(resize_cursor(D::SouthWest), CursorIcon::ResizeNeSw);
    EXPECT_EQ(resize_cursor(D::NorthWest), CursorIcon::ResizeNwSe);
}

TEST(WindowShell, EdgeResizeCommands) {
    // The harness screen is 1080 × 694; the controls stand at the top right over the grips.
    auto frame_with = [](bool controls) {
        return [controls](Ui& ui) {
            if (controls) {
                Ui bar = ui.child(region("bar", Rect{{1025.0f, 0.0f}, {1080.0f, 26.0f}}));
                show_window_controls(bar, read_shell_metrics(ui.ctx()), false, true, english);
                ui.end_child(bar);
            }
            // Has to come after the controls: it looks at the rectangle they recorded in this
            // frame, and would otherwise take a press on them for a grip.
            handle_window_edge_resize(ui.ctx());
        };
    };
    {
        Shell s;
        const Vec2 corner{2.0f, 2.0f};
        s.frame({PointerMoved{corner}}, frame_with(false));
        EXPECT_EQ(s.last.cursor, CursorIcon::ResizeNwSe);
        EXPECT_TRUE(s.window.commands.empty());
        s.frame({press(corner)}, frame_with(false));
        s.frame({}, frame_with(false)); // held: nothing more
        // Still inside the 12-point corner with the button held. One press must give one resize,
        // however the pointer moves afterwards.
        s.frame({PointerMoved{{3.0f, 3.0f}}}, frame_with(false));
        EXPECT_EQ(s.window.commands, std::vector<std::string>{"resize 6"});
    }
    {
        // A frame that runs twice still sends one command.
        Shell s;
        // Four points above the bottom of the 694-point screen, so within the 7-point south grip
        // and far from both corners.
        const Vec2 edge{540.0f, 690.0f};
        s.frame({PointerMoved{edge}, press(edge)}, [](Ui& ui) {
            handle_window_edge_resize(ui.ctx());
            // Asking for a discard on the first pass makes the context build the frame again with
            // the same press, which is where a second command could come from.
            if (ui.ctx().pass_index() == 0)
                ui.ctx().request_discard("measure");
        });
        EXPECT_EQ(s.last.passes, 2);
        EXPECT_EQ(s.window.commands, std::vector<std::string>{"resize 1"});
    }
    {
        // The buttons win over the north-east corner while drawn in the same frame.
        Shell s;
        // This point is 4 points from the right edge and 2 from the top, so it is inside the
        // north-east corner as well as on the close button.
        const Vec2 on_close{1076.0f, 2.0f};
        s.frame({PointerMoved{on_close}, press(on_close)}, frame_with(true));
        EXPECT_EQ(s.last.cursor, CursorIcon::Default);
        EXPECT_TRUE(s.window.commands.empty());
        s.frame({release(on_close)}, frame_with(false)); // a stale rectangle is ignored
        s.frame({press(on_close)}, frame_with(false));
        EXPECT_EQ(s.window.commands, std::vector<std::string>{"resize 4"});
    }
    // A maximized or fullscreen window has no live grips: neither the cursor nor the press may
    // react at the corner.
    for (int state = 0; state < 2; ++state) {
        Shell s;
        (state == 0 ? s.window.maximized : s.window.fullscreen) = true;
        s.frame({PointerMoved{{2.0f, 2.0f}}, press({2.0f, 2.0f})}, frame_with(false));
        EXPECT_EQ(s.last.cursor, CursorIcon::Default);
        EXPECT_TRUE(s.window.commands.empty());
    }
    {
        // A drag in progress keeps its cursor while crossing an edge.
        Shell s;
        auto dragging = [](Ui& ui) {
            const Response r = ui.interact({{100.0f, 100.0f}, {200.0f, 200.0f}}, Id::make("slider"),
                                           Sense::drags());
            // The drag sets its cursor before the resize handler runs, so the handler would be the
            // one to overwrite it.
            if (r.dragged)
                ui.ctx().set_cursor(CursorIcon::Grabbing);
            handle_window_edge_resize(ui.ctx());
        };
        s.frame({}, dragging);
        s.frame({PointerMoved{{150.0f, 150.0f}}, press({150.0f, 150.0f})}, dragging);
        // The first move starts the drag. The next goes to x = 3, inside the west grip, where a
        // pointer that isn't dragging would get a resize cursor.
        s.frame({PointerMoved{{100.0f, 150.0f}}}, dragging);
        s.frame({PointerMoved{{3.0f, 150.0f}}}, dragging);
        EXPECT_EQ(s.last.cursor, CursorIcon::Grabbing);
        EXPECT_TRUE(s.window.commands.empty());
    }
}

// The window controls cover the grips beneath them up to and including their outline: a pointer
// on the controls' left or bottom edge gets no resize cursor and its press starts no resize.
TEST(WindowShell, TheControlsOutlineBelongsToTheControls) {
    // Filled by the build function in each frame. The first shell exists to measure the rectangle;
    // the points to test are then worked out from it.
    std::optional<Rect> controls;
    const auto build = [&](Ui& ui) {
        Ui bar = ui.child(region("bar", Rect{{1025.0f, 0.0f}, {1080.0f, 26.0f}}));
        show_window_controls(bar, read_shell_metrics(ui.ctx()), false, true, english);
        ui.end_child(bar);
        controls = window_controls_rect(ui.ctx());
        handle_window_edge_resize(ui.ctx());
    };
    {
        Shell s;
        s.frame({}, build);
    }
    ASSERT_TRUE(controls);
    // These two conditions keep the test from passing for the wrong reason: if the controls didn't
    // overlap the grips, a default cursor would prove nothing. By the offsets in ControlGeometry,
    // the rectangle would span x 1021.5 to 1083.5 and y 0 to 26.
    ASSERT_LT(controls->min.y, 2.0f);    // the controls reach the north grip
    ASSERT_GT(controls->max.x, 1078.0f); // and the east one
    const Vec2 on_left_edge{controls->min.x, 2.0f};
    const Vec2 on_bottom_edge{1078.0f, controls->max.y};
    for (const Vec2 at : {on_left_edge, on_bottom_edge}) {
        Shell s;
        s.frame({PointerMoved{at}}, build);
        EXPECT_EQ(s.last.cursor, CursorIcon::Default) << at.x << ", " << at.y;
        s.frame({press(at)}, build);
        EXPECT_TRUE(s.window.commands.empty()) << at.x << ", " << at.y;
    }
    // Just outside the outline the grips are live again.
    for (const Vec2 at :
         {Vec2{on_left_edge.x - 1.0f, 2.0f}, Vec2{1078.0f, on_bottom_edge.y + 1.0f}}) {
        // One point further out, the same grips must answer, which shows that the controls block
        // no more than their own rectangle.
        Shell s;
        s.frame({PointerMoved{at}}, build);
        EXPECT_NE(s.last.cursor, CursorIcon::Default) << at.x << ", " << at.y;
    }
}

// The shadow colour keeps the hue at 55 % of the alpha: 255 × 0.55 = 140.25 gives 140, and 200 ×
// 0.55 gives 110. For the last colour, straight red is 100 × 255/200 = 127.5, so 128. A fully
// transparent input gives no shadow.
TEST(WindowShell, SoftShadowColourAndExtent) {
    struct Case {
        Color32 in;
        std::optional<Color32> want;
    };
    const Case cases[] = {
        {Color32::hex(0xFFFFFF), Color32{140, 140, 140, 140}},
        {Color32{1, 1, 1, 1}, Color32{1, 1, 1, 1}},
        {Color32{}, std::nullopt},
        {Color32{100, 50, 0, 200}, Color32::from_straight(128, 64, 0, 110)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(soft_shadow_colour(c.in), c.want);

    struct Extent {
        Rect rect;
        CornerRadius radius;
        std::optional<std::pair<float, float>> span; // x0, x1
    };
    // Each end is inset by its top corner radius, but by at least 2 points: square corners give 2
    // to 98, and radii of 12 and 4 give 12 to 96. The bottom radii have no effect. Nothing is
    // painted if the line gets too short, as with 24 − 2 × 11 = 2, or if the rectangle is just 3
    // high.
    const Extent extents[] = {
        {{{0.0f, 0.0f}, {100.0f, 20.0f}}, {10, 10, 0, 0}, std::pair{10.0f, 90.0f}},
        {{{0.0f, 0.0f}, {100.0f, 20.0f}}, {0, 0, 0, 0}, std::pair{2.0f, 98.0f}},
        {{{0.0f, 0.0f}, {4.0f, 20.0f}}, {0, 0, 0, 0}, std::nullopt},
        {{{0.0f, 0.0f}, {100.0f, 3.0f}}, {0, 0, 0, 0}, std::nullopt},
        {{{0.0f, 0.0f}, {24.0f, 20.0f}}, {11, 11, 0, 0}, std::nullopt},
        // Each end keeps clear of its own top corner (left and right radii differ).
        {{{0.0f, 0.0f}, {100.0f, 20.0f}}, {12, 4, 0, 0}, std::pair{12.0f, 96.0f}},
        {{{0.0f, 0.0f}, {100.0f, 20.0f}}, {3, 20, 9, 9}, std::pair{3.0f, 80.0f}},
    };
    for (const Extent& e : extents) {
        Shell s;
        s.frame({}, [&](Ui& ui) {
            paint_soft_shadow(ui.painter(), e.rect, e.radius, Color32::hex(0xFFFFFF));
        });
        // Starting with the bounds reversed lets the first vertex set both of them.
        float lo = 1e9f, hi = -1e9f;
        std::size_t n = 0;
        for (const DrawList& list : s.last.lists)
            for (const Vertex& v : list.vertices) {
                lo = std::min(lo, v.pos.x);
                hi = std::max(hi, v.pos.x);
                ++n;
            }
        // An extent without a span must produce no vertices at all, so lo and hi are still at
        // their starting values and can't be compared.
        if (!e.span) {
            EXPECT_EQ(n, 0u) << e.rect.width();
            continue;
        }
        // The anti-aliased line reaches half a point past its ends at most.
        EXPECT_NEAR(lo, e.span->first, 0.5f);
        EXPECT_NEAR(hi, e.span->second, 0.5f);
    }
}

// The factor is clamped to 0 to 1, so −2 returns the first colour and 7 the second. At 0.35 red is
// 244 − 88 × 0.35 = 213.2, or 0xD5. Where the result has zero alpha, leftover colour channels must
// be dropped too.
TEST(WindowShell, MixColours) {
    struct Case {
        Color32 a, b;
        float t;
        Color32 want;
    };
    const Case cases[] = {
        {Color32::hex(0xF4F5FA), Color32::hex(0x9CA2B2), 0.35f, Color32::hex(0xD5D8E1)},
        {Color32::hex(0xF4F5FA), Color32::hex(0x9CA2B2), -2.0f, Color32::hex(0xF4F5FA)},
        {Color32::hex(0xF4F5FA), Color32::hex(0x9CA2B2), 7.0f, Color32::hex(0x9CA2B2)},
        {Color32::hex(0x000000), Color32::hex(0xFFFFFF), 0.5f, Color32::hex(0x808080)},
        {Color32{0, 0, 0, 0}, Color32{0, 0, 0, 0}, 0.5f, Color32::transparent()},
        {Color32{200, 100, 0, 0}, Color32{100, 200, 0, 0}, 0.5f, Color32::transparent()},
        // Half-way to transparent: straight (255, 0, 0) at alpha 128, premultiplied.
        {Color32::hex(0xFF0000), Color32{255, 0, 0, 0}, 0.5f, Color32{128, 0, 0, 128}},
    };
    for (const Case& c : cases) {
        const Color32 got = mix_colours(c.a, c.b, c.t);
        // The channels are cast to int because a stream would print 8-bit values as characters.
        EXPECT_EQ(got, c.want) << c.t << " " << int(got.r) << "," << int(got.g) << "," << int(got.b)
                               << "," << int(got.a);
    }
}

TEST(WindowShell, StatusBarWidthsAndElision) {
    struct Case {
        const char* name;
        float width;
        std::string status;
        std::string detail;
        bool detail_half; // the detail is cut to half the bar
        // Not the same as tooltip: with no room at all the text is not cut but left out, and the
        // tooltip must still offer it.
        bool cut;
        bool tooltip; // the whole text did not fit the room left for it
    };
    const std::string long_detail(300, 'x');
    const Case cases[] = {
        {"no detail", 800.0f, "Ready", "", false, false, false},
        {"fits", 800.0f, "Ready", "48 kHz", false, false, false},
        {"wide detail", 800.0f, "Ready", long_detail, true, false, false},
        {"cut status", 300.0f, std::string(200, 'w'), "", false, true, true},
        {"no room", 40.0f, "Ready", "", false, false, true}, // only the dot is drawn
    };
    for (const Case& c : cases) {
        Shell s;
        StatusBarLayout layout;
        const StatusBarContent content{Id::make("status"), c.status, c.detail};
        auto build = [&](Ui& ui) {
            Ui bar = ui.child(region("bottom", Rect{{0.0f, 600.0f}, {c.width, 694.0f}}));
            show_status_bar(bar, content, &layout);
            ui.end_child(bar);
        };
        s.frame({}, build);
        // Rests the pointer inside the panel, which takes up the bottom 29 points of the region,
        // so that hovering can bring up the tooltip.
        s.frame({PointerMoved{{20.0f, 680.0f}}}, build);
        SCOPED_TRACE(c.name);
        EXPECT_EQ(layout.panel, (Rect{{0.0f, 665.0f}, {c.width, 694.0f}}));
        // 26 points of the width go to padding, and 14 more are kept from the status text. At 800
        // that leaves 774, then 760 without a detail. A long detail takes 387, so the status gets
        // 774 − 14 − 387 − 8 = 365. At 40 points nothing is left, hence the floor at zero.
        const float avail = c.width - 26.0f;
        if (c.detail.empty()) {
            EXPECT_EQ(layout.detail_width, 0.0f);
            EXPECT_EQ(layout.gap, 0.0f);
            EXPECT_EQ(layout.status_width, std::max(avail - 14.0f, 0.0f));
        } else {
            EXPECT_GT(layout.detail_width, 0.0f);
            EXPECT_EQ(layout.gap, 8.0f);
            if (c.detail_half)
                EXPECT_EQ(layout.detail_width, avail / 2.0f);
            else
                EXPECT_LT(layout.detail_width, avail / 2.0f);
            EXPECT_EQ(layout.status_width, avail - 14.0f - layout.detail_width - 8.0f);
        }
        EXPECT_EQ(layout.status_cut, c.cut);
        // The record carries the whole status as its label even when the drawn text is cut or
        // missing, so the lookup works for each case.
        const WidgetRecord* r = s.widget(c.status);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->tooltip, c.tooltip ? std::optional<std::string>(c.status) : std::nullopt);
        // With the pointer resting on the bar, a cut text shows whole once the delay is over.
        s.time += s.ctx.style()->interaction.tooltip_delay;
        s.frame({}, build);
        EXPECT_EQ(s.ctx.shown_tooltip(),
                  c.tooltip ? std::optional<std::string>(c.status) : std::nullopt);
    }
}

TEST(WindowShell, StatusBarColoursAndCorners) {
    Shell s;
    install_theme(builtin_dark_theme(), s.ctx, false);
    const Theme t = builtin_dark_theme();
    const StatusBarContent content{Id::make("status"), "Ready", "48 kHz"};
    auto build = [&](Ui& ui) { show_status_bar(ui, content); };
    auto surface_vertices = [&] {
        const std::vector<Color32> all = colours(s.last);
        return std::count(all.begin(), all.end(), t.surface);
    };
    s.frame({}, build);
    EXPECT_TRUE(has_colour(s.last, t.border));
    EXPECT_TRUE(has_colour(s.last, t.muted));
    EXPECT_TRUE(has_colour(s.last, mix_colours(t.text, t.muted, 0.35f)));
    const auto rounded = surface_vertices();
    // Changes the window's own flag and not a parameter: the bar has to ask for the window state
    // in each frame to pick the corners.
    s.window.maximized = true;
    s.frame({}, build);
    const auto square = surface_vertices();
    EXPECT_LT(square, rounded);
    s.window.maximized = false; // rounded again in the first frame it is restored
    s.frame({}, build);
    EXPECT_EQ(surface_vertices(), rounded);
}

} // namespace
} // namespace rudez
