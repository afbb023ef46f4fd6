/*
 * Opens plug-in editors on a surface made for the test or in a window of an X server, and checks
 * what their thread does from the outside. The test applications and surfaces run inside the
 * editor and record frames, sizes, pixels and exits in `Seen` and `Presented`, which the test
 * holds through shared pointers and reads under their mutexes. Since the editor paints in its own
 * time, a test waits for a condition, sends a command or input, and waits again. Figures that need
 * the thread to be finished are read after `close()`, which comes back once `on_exit` has run.
 */
#include "rudez/child/editor.hpp"

#include "embedder.hpp"
#include "rudez/ui/painter.hpp"
#include "rudez/ui/ui.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <limits>
#include <mutex>
#include <thread>

namespace rudez::child {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Three different channel values, so that a swap of red and blue shows. The same colour is
// expected as 0xFF604020 in a surface's words and as 0x204060 in an X window.
constexpr Color32 fill = Color32::opaque(0x20, 0x40, 0x60);

// What the test application saw, shared with the test.
struct Seen {
    // Guards every field below. The editor's thread writes them and the test's thread reads them,
    // so each access outside a `wait_for` condition takes this lock first, unless the thread has
    // not started or has already ended.
    std::mutex mutex;
    std::condition_variable changed;
    int frames = 0;
    int before_frames = 0;
    int exits = 0;
    int turns = 0; // input pumps of the editor's loop, where the surface counts them
    float pixels_per_point = 0.0f;
    Vec2 screen_size;
    bool gate_closed = false; // before_frame waits while closed
    bool waiting_at_gate = false;

    // `done` runs with the mutex held, so it may read the fields directly but must not lock the
    // mutex itself. The result is the last value of `done`, hence false when the time runs out
    // first.
    template <class F> bool wait_for(F done, milliseconds timeout = milliseconds(5000)) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, timeout, [&] { return done(); });
    }
    // The flag changes under the mutex so that a thread about to wait in `before_frame` cannot
    // miss it. The notification comes after the unlock, so the woken thread does not run straight
    // into a held lock.
    void open_gate() {
        {
            const std::lock_guard lock(mutex);
            gate_closed = false;
        }
        changed.notify_all();
    }
};

// A small kit frame: one rectangle over the whole window. It wants a repaint 300 ms after its
// last frame, as the plug-in's interface does when nothing changes.
class TestApp final : public EditorApp {
public:
    explicit TestApp(std::shared_ptr<Seen> seen) : seen_(std::move(seen)) {}
    void before_frame(Context&) override {
        std::unique_lock lock(seen_->mutex);
        ++seen_->before_frames;
        // Set and announced before the wait below, so a test can tell that the thread is really
        // held here. With an open gate it stays false and the wait returns at once.
        seen_->waiting_at_gate = seen_->gate_closed;
        seen_->changed.notify_all();
        // The wait gives up the mutex while it blocks; otherwise `open_gate` could never take it
        // to let this thread go on.
        seen_->changed.wait(lock, [&] { return !seen_->gate_closed; });
        seen_->waiting_at_gate = false;
    }
    void frame(Ui& ui) override {
        // Not guarded by the mutex, because `needs_repaint` reads it without a lock. Both methods
        // therefore have to run on the same thread.
        last_frame_ = Clock::now();
        ui.painter().rect_filled(ui.ctx().input().screen_rect(), 0.0f, fill);
        // The count, scale and size change under one lock, so a test that sees the new count also
        // sees the values of that frame.
        const std::lock_guard lock(seen_->mutex);
        ++seen_->frames;
        seen_->pixels_per_point = ui.ctx().pixels_per_point();
        // In points, not pixels: a frame 400 pixels wide at a scale of 4 gives 100 here.
        seen_->screen_size = ui.ctx().input().screen_rect().max;
        seen_->changed.notify_all();
    }
    bool needs_repaint() override { return Clock::now() - last_frame_ >= milliseconds(300); }
    void on_exit() override {
        const std::lock_guard lock(seen_->mutex);
        ++seen_->exits;
        seen_->changed.notify_all();
    }

private:
    std::shared_ptr<Seen> seen_;
    Clock::time_point last_frame_ = Clock::now();
};

// What the surface was handed, and the input it is to deliver. It has its own mutex, and no code
// here holds it together with the one in `Seen`, so the two have no locking order to keep.
struct Presented {
    std::mutex mutex;
    int presents = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t first_pixel = 0;
    std::vector<CursorIcon> cursors;
    // Each inner list is the input of one pump, delivered in the order in which the lists were
    // added.
    std::vector<std::vector<Event>> pending_input;
};

class TestSurface final : public SurfaceBackend {
public:
    explicit TestSurface(std::shared_ptr<Presented> presented) : p_(std::move(presented)) {}
    SurfaceInput pump_input(Context&) override {
        const std::lock_guard lock(p_->mutex);
        SurfaceInput input;
        // Hands over one batch per pump and removes it, so no event is delivered twice. An empty
        // queue gives an input without events.
        if (!p_->pending_input.empty()) {
            input.raw.events = std::move(p_->pending_input.front());
            p_->pending_input.erase(p_->pending_input.begin());
        }
        return input;
    }
    void present(std::span<const std::uint32_t> pixels, std::uint32_t width,
                 std::uint32_t height) override {
        const std::lock_guard lock(p_->mutex);
        ++p_->presents;
        p_->width = width;
        p_->height = height;
        // Only the first pixel is copied, since the span belongs to the caller and is not kept
        // beyond this call. An empty frame records 0 instead of reading past its end.
        p_->first_pixel = pixels.empty() ? 0 : pixels[0];
    }
    void map_cursor(CursorIcon icon) override {
        const std::lock_guard lock(p_->mutex);
        p_->cursors.push_back(icon);
    }
    // Nothing cuts this sleep short, so input queued meanwhile is found only at the first pump
    // after the timeout the loop chose.
    void wait(std::chrono::nanoseconds timeout) override { std::this_thread::sleep_for(timeout); }

private:
    std::shared_ptr<Presented> p_;
};

// `frame` is declared last so that it is destroyed first, while the records its thread writes to
// are still held here.
struct Opened {
    std::shared_ptr<Seen> seen = std::make_shared<Seen>();
    std::shared_ptr<Presented> presented = std::make_shared<Presented>();
    std::unique_ptr<EditorFrame> frame;
};

Opened open_surface(std::uint32_t width, std::uint32_t height, float scale = 1.0f,
                    bool gate_closed = false) {
    Opened o;
    // Has to be set before the editor opens: its thread may reach the first frame at once. No lock
    // is needed while that thread does not exist yet.
    o.seen->gate_closed = gate_closed;
    auto frame =
        open_surface_editor(std::make_unique<TestApp>(o.seen),
                            std::make_unique<TestSurface>(o.presented), width, height, scale);
    // A fatal assertion cannot be used in a function that returns a value. On failure the test is
    // marked as failed and `frame` stays null, which callers check before they use it where they
    // need to.
    EXPECT_TRUE(frame.has_value()) << frame.error().message();
    if (frame)
        o.frame = std::move(*frame);
    return o;
}

TEST(EditorFrame, OpeningChecksSizeAndScale) {
    struct Case {
        std::uint32_t width, height;
        float scale;
        bool opens;
    };
    const float infinity = std::numeric_limits<float>::infinity();
    // Both the sides and the area are limited. 8192 x 2048 is 16777216 pixels and opens, one more
    // row makes 16785408 and is refused, while 8193 x 1 has a tiny area and fails on its width
    // alone.
    const Case cases[] = {
        {8192, 2048, 1.0f, true}, {8192, 2049, 1.0f, false},   {8193, 1, 1.0f, false},
        {0, 100, 1.0f, false},    {100, 100, infinity, false}, {100, 100, std::nanf(""), false},
    };
    for (const Case& c : cases) {
        auto seen = std::make_shared<Seen>();
        auto frame =
            open_surface_editor(std::make_unique<TestApp>(seen),
                                std::make_unique<TestSurface>(std::make_shared<Presented>()),
                                c.width, c.height, c.scale);
        EXPECT_EQ(frame.has_value(), c.opens) << c.width << " x " << c.height << " at " << c.scale;
        if (!frame) {
            EXPECT_EQ(frame.error().message(), "the editor size or scale is out of range");
            EXPECT_EQ(seen->exits, 0); // refused before a thread started
        }
    }
    // The entry point that takes either backend refuses the same sizes itself, for a surface
    // and for a host window alike (before any X11 connection is tried).
    for (const Case& c : cases) {
        if (c.opens)
            continue;
        for (const bool surface : {true, false}) {
            auto seen = std::make_shared<Seen>();
            std::variant<std::unique_ptr<SurfaceBackend>, std::uint64_t> backend{std::uint64_t{1}};
            if (surface)
                backend = std::make_unique<TestSurface>(std::make_shared<Presented>());
            auto frame = open_editor_frame(std::make_unique<TestApp>(seen), std::move(backend),
                                           c.width, c.height, c.scale);
            ASSERT_FALSE(frame.has_value()) << c.width << " x " << c.height << " at " << c.scale;
            EXPECT_EQ(frame.error().message(), "the editor size or scale is out of range");
            EXPECT_EQ(seen->exits, 0);
        }
    }
}

TEST(EditorFrame, PaintsOnceThenWhenTheAppAsks) {
    Opened o = open_surface(320, 200);
    ASSERT_NE(o.frame, nullptr);
    ASSERT_TRUE(o.seen->wait_for([&] { return o.seen->frames >= 1; }));
    // With a repaint about every 300 ms, one second holds the first frame and those near 300, 600
    // and 900 ms, so about four. The bounds of 2 and 6 leave room for a slow or uneven machine.
    std::this_thread::sleep_for(milliseconds(1000));
    int frames = 0;
    {
        const std::lock_guard lock(o.seen->mutex);
        frames = o.seen->frames;
    }
    // About every 300 ms: neither one frame only nor a spinning loop.
    EXPECT_GE(frames, 2);
    EXPECT_LE(frames, 6);
    // Closing first means that no later frame can change the figures read below.
    o.frame->close();
    const std::lock_guard lock(o.presented->mutex);
    EXPECT_EQ(o.presented->width, 320u);
    EXPECT_EQ(o.presented->height, 200u);
    EXPECT_EQ(o.presented->first_pixel, 0xFF604020u); // red in the low byte, premultiplied
    EXPECT_FALSE(o.presented->cursors.empty());
}

TEST(EditorFrame, InputMakesAFrame) {
    Opened o = open_surface(320, 200);
    ASSERT_TRUE(o.seen->wait_for([&] { return o.seen->frames >= 1; }));
    int before = 0;
    {
        const std::lock_guard lock(o.seen->mutex);
        before = o.seen->frames;
    }
    {
        const std::lock_guard lock(o.presented->mutex);
        o.presented->pending_input.push_back({PointerMoved{{10.0f, 10.0f}}});
    }
    // The limit is shorter than the 300 ms after which the application asks for a repaint itself,
    // so a frame within it comes from the pointer event and not from that timer.
    EXPECT_TRUE(o.seen->wait_for([&] { return o.seen->frames > before; }, milliseconds(250)));
}

TEST(EditorFrame, TheNinthQueuedCommandIsDropped) {
    Opened o = open_surface(320, 200, 1.0f, true);
    ASSERT_NE(o.frame, nullptr);
    // The thread is held in its first frame, so nothing is drained.
    ASSERT_TRUE(o.seen->wait_for([&] { return o.seen->waiting_at_gate; }));
    // These four are refused for their values and take no place in the queue: all eight valid
    // commands after them still fit.
    EXPECT_FALSE(o.frame->send(Resize{0, 10}));
    EXPECT_FALSE(o.frame->send(Resize{10, 0}));
    EXPECT_FALSE(o.frame->send(Resize{8193, 1}));
    EXPECT_FALSE(o.frame->send(Scale{std::numeric_limits<float>::infinity()}));
    EXPECT_TRUE(o.frame->send(Resize{1, 1})); // the smallest frame is a frame
    // Seven more after the 1 x 1 resize make eight waiting commands. Each has its own size, so the
    // final frame tells which one was applied last.
    for (std::uint32_t i = 2; i <= 8; ++i)
        EXPECT_TRUE(o.frame->send(Resize{100 + i, 50 + i})) << i;
    // The size itself is valid, so only the full queue can be the reason for the refusal.
    EXPECT_FALSE(o.frame->send(Resize{500, 500}));
    o.seen->open_gate();
    // The first frame is the one that was held at the gate; the second comes after the waiting
    // commands have been taken.
    ASSERT_TRUE(o.seen->wait_for([&] { return o.seen->frames >= 2; }));
    o.frame->close();
    const std::lock_guard lock(o.presented->mutex);
    // The last accepted command had i = 8, which gives 100 + 8 by 50 + 8. A size of 500 x 500 here
    // would mean that the refused command had got through.
    EXPECT_EQ(o.presented->width, 108u);
    EXPECT_EQ(o.presented->height, 58u);
}

TEST(EditorFrame, ScaleIsClamped) {
    Opened o = open_surface(400, 200, 10.0f);
    ASSERT_TRUE(o.seen->wait_for([&] { return o.seen->frames >= 1; }));
    {
        const std::lock_guard lock(o.seen->mutex);
        // The asked scale of 10 is cut to 4, and the 400 x 200 pixels then measure 400 / 4 by 200
        // / 4 points, which is 100 x 50.
        EXPECT_FLOAT_EQ(o.seen->pixels_per_point, 4.0f);
        EXPECT_EQ(o.seen->screen_size, (Vec2{100.0f, 50.0f}));
    }
    struct Case {
        float factor, used;
    };
    // 10 is cut to the upper limit of 4, 0.1 is raised to the lower limit of 0.5, and 2 lies
    // between them and is used as it is. All three results are exact in a float, so the condition
    // can compare with ==.
    for (const Case c : {Case{10.0f, 4.0f}, Case{0.1f, 0.5f}, Case{2.0f, 2.0f}}) {
        ASSERT_TRUE(o.frame->send(Scale{c.factor}));
        EXPECT_TRUE(o.seen->wait_for([&] { return o.seen->pixels_per_point == c.used; }))
            << c.factor;
    }
}

TEST(EditorFrame, ClosingEndsTheThreadOnce) {
    Opened o = open_surface(320, 200);
    ASSERT_TRUE(o.seen->wait_for([&] { return o.seen->frames >= 1; }));
    // The same kind of command is accepted while the editor is open and refused after `close()`,
    // so the second refusal is due to the closing alone.
    EXPECT_TRUE(o.frame->send(Focus{false}));
    o.frame->close();
    EXPECT_FALSE(o.frame->is_open());
    EXPECT_FALSE(o.frame->send(Focus{true}));
    o.frame->close(); // twice is harmless
    // Read straight after `close()` without waiting, which holds only because `close()` does not
    // return before the thread has called `on_exit`. The second `close()` must not call it again.
    const std::lock_guard lock(o.seen->mutex);
    EXPECT_EQ(o.seen->exits, 1);
}

TEST(EditorFrame, CloseCommandEndsTheThread) {
    Opened o = open_surface(320, 200);
    ASSERT_TRUE(o.frame->send(Close{}));
    // Here the thread ends by itself after it takes the command, at a time the test does not know,
    // so the exit is waited for instead of read at once.
    EXPECT_TRUE(o.seen->wait_for([&] { return o.seen->exits == 1; }));
}

// An application that never asks through needs_repaint: its frames ask the toolkit for the next
// repaint after a chosen time.
class TimedApp final : public EditorApp {
public:
    TimedApp(std::shared_ptr<Seen> seen, double repaint_after)
        : seen_(std::move(seen)), repaint_after_(repaint_after) {}
    void before_frame(Context&) override {}
    void frame(Ui& ui) override {
        ui.painter().rect_filled(ui.ctx().input().screen_rect(), 0.0f, fill);
        // Asked for anew in every frame, so a delay of 0 keeps the repaints coming instead of
        // causing just one more.
        ui.ctx().request_repaint_after(repaint_after_);
        const std::lock_guard lock(seen_->mutex);
        ++seen_->frames;
        seen_->changed.notify_all();
    }
    // Always false, so that a frame after the first can only come from the request made in
    // `frame`.
    bool needs_repaint() override { return false; }
    void on_exit() override {}

private:
    std::shared_ptr<Seen> seen_;
    double repaint_after_;
};

// Counts the loop's turns (one input pump each) and lets the test wait for a number of them.
class TurnCountingSurface final : public SurfaceBackend {
public:
    explicit TurnCountingSurface(std::shared_ptr<Seen> seen) : seen_(std::move(seen)) {}
    SurfaceInput pump_input(Context&) override {
        const std::lock_guard lock(seen_->mutex);
        ++seen_->turns;
        seen_->changed.notify_all();
        // Without events, so input never causes a frame and cannot blur the count.
        return {};
    }
    void present(std::span<const std::uint32_t>, std::uint32_t, std::uint32_t) override {}
    void map_cursor(CursorIcon) override {}
    void wait(std::chrono::nanoseconds timeout) override {
        // Returns after 2 ms at most, even if the loop asked for an hour, so the awaited turns
        // pass quickly. The loop thus wakes long before a repaint is due and has to check the time
        // itself instead of painting after every wait.
        std::this_thread::sleep_for(std::min<std::chrono::nanoseconds>(timeout, milliseconds(2)));
    }

private:
    std::shared_ptr<Seen> seen_;
};

// A repaint the frame asks for is made when its time comes, not before: one asked for at once
// comes on every turn, one an hour away (or beyond any time a clock holds) on none of the next.
TEST(EditorFrame, ARepaintAskedForByTheFrameWaitsForItsTime) {
    struct Case {
        const char* name;
        double after; // seconds
        bool repaints;
    };
    // The last delay is 1e21 nanoseconds, beyond the roughly 9.2e18 that a signed 64-bit count can
    // hold, so it also covers the conversion to clock time.
    const Case cases[] = {
        {"at once", 0.0, true},
        {"in an hour", 3600.0, false},
        {"in more than a year", 1.0e12, false},
    };
    for (const Case& c : cases) {
        auto seen = std::make_shared<Seen>();
        auto frame = open_surface_editor(std::make_unique<TimedApp>(seen, c.after),
                                         std::make_unique<TurnCountingSurface>(seen), 64, 48, 1.0f);
        ASSERT_TRUE(frame.has_value()) << frame.error().message();
        // Turns are counted at the input pump, before the frame of the same turn. When the twelfth
        // is seen its frame may still be missing, which is why 11 frames are enough below.
        ASSERT_TRUE(seen->wait_for([&] { return seen->turns >= 12; })) << c.name;
        (*frame)->close();
        // Taken only after the closing. The editor's thread needs this mutex in `pump_input` and
        // `frame`, so holding it while waiting for that thread to end could block both for good.
        const std::lock_guard lock(seen->mutex);
        if (c.repaints)
            EXPECT_GE(seen->frames, 11) << c.name;
        else
            EXPECT_EQ(seen->frames, 1) << c.name;
    }
}

class X11EditorTest : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIRE_X_SERVER();
        embedder_ = std::make_unique<testing::Embedder>();
    }
    // Asks the server over the embedder's own connection, so it sees the windows as the host
    // would. The ids lie inside the reply and are copied before it is freed; xcb leaves that
    // freeing to the caller. `parent` must still exist.
    std::vector<xcb_window_t> children(xcb_window_t parent) {
        auto* tree = xcb_query_tree_reply(embedder_->connection(),
                                          xcb_query_tree(embedder_->connection(), parent), nullptr);
        std::vector<xcb_window_t> out(xcb_query_tree_children(tree),
                                      xcb_query_tree_children(tree) + tree->children_len);
        std::free(tree);
        return out;
    }
    std::unique_ptr<testing::Embedder> embedder_;
};

TEST_F(X11EditorTest, OpensInTheHostsWindowClampedToItsSize) {
    // The parent is narrower but taller than the size asked for. The width is cut from 400 to 300
    // and the height of 150 is kept, so each side is clamped separately.
    const xcb_window_t parent = embedder_->parent(300, 200);
    auto seen = std::make_shared<Seen>();
    auto frame = open_x11_editor(std::make_unique<TestApp>(seen), parent, 400, 150, 1.0f);
    ASSERT_TRUE(frame.has_value()) << frame.error().message();
    ASSERT_TRUE(seen->wait_for([&] { return seen->frames >= 1; }));
    const std::vector<xcb_window_t> kids = children(parent);
    ASSERT_EQ(kids.size(), 1u);
    {
        const std::lock_guard lock(seen->mutex);
        EXPECT_EQ(seen->screen_size, (Vec2{300.0f, 150.0f}));
    }
    // The frame lands in the window with red and blue where the server wants them.
    std::uint32_t pixel = 0;
    // The application counts a frame before its pixels reach the server, so the window may still
    // be blank now. It is read up to 200 times, 5 ms apart, for about a second. The top byte is
    // masked out because only the lower three carry the colour.
    for (int attempt = 0; attempt < 200 && (pixel & 0xFFFFFF) != 0x204060; ++attempt) {
        auto* image =
            xcb_get_image_reply(embedder_->connection(),
                                xcb_get_image(embedder_->connection(), XCB_IMAGE_FORMAT_Z_PIXMAP,
                                              kids[0], 5, 5, 1, 1, 0xFFFFFFFF),
                                nullptr);
        ASSERT_NE(image, nullptr);
        // Copied rather than read through a cast pointer, because the reply gives plain bytes.
        std::memcpy(&pixel, xcb_get_image_data(image), sizeof pixel);
        std::free(image);
        std::this_thread::sleep_for(milliseconds(5));
    }
    EXPECT_EQ(pixel & 0xFFFFFF, 0x204060u);

    ASSERT_TRUE((*frame)->send(Resize{120, 80}));
    EXPECT_TRUE(seen->wait_for([&] { return seen->screen_size == Vec2{120.0f, 80.0f}; }));

    (*frame)->close();
    embedder_->sync();
    EXPECT_TRUE(children(parent).empty());
    // No lock is needed, as the thread that writes this has ended with `close()`.
    EXPECT_EQ(seen->exits, 1);
}

// Whatever else resizes the editor's window (the host, by mistake), the next frame puts it back
// to the size the editor was given: a change of the width alone or of the height alone too.
TEST_F(X11EditorTest, TheNextFrameRestoresTheWindowsSizeAfterAnOutsideResize) {
    struct Case {
        const char* name;
        std::uint32_t width, height;
    };
    const Case cases[] = {
        {"width only", 250, 200},
        {"height only", 300, 150},
        {"both", 250, 150},
    };
    for (const Case& c : cases) {
        const xcb_window_t parent = embedder_->parent(300, 200);
        auto seen = std::make_shared<Seen>();
        auto frame = open_x11_editor(std::make_unique<TestApp>(seen), parent, 300, 200, 1.0f);
        ASSERT_TRUE(frame.has_value()) << frame.error().message();
        ASSERT_TRUE(seen->wait_for([&] { return seen->frames >= 1; })) << c.name;
        const std::vector<xcb_window_t> kids = children(parent);
        ASSERT_EQ(kids.size(), 1u) << c.name;
        // Asks the server for the real size of the window, which the application's own record
        // would not show.
        auto size = [&] {
            auto* g =
                xcb_get_geometry_reply(embedder_->connection(),
                                       xcb_get_geometry(embedder_->connection(), kids[0]), nullptr);
            const std::pair<std::uint32_t, std::uint32_t> wh{g->width, g->height};
            std::free(g);
            return wh;
        };
        // X reads the values in the order of the mask bits, from the lowest up, so the width has
        // to stand before the height.
        const std::uint32_t values[] = {c.width, c.height};
        xcb_configure_window(embedder_->connection(), kids[0],
                             XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, values);
        embedder_->sync();
        // The application asks for a frame every 300 ms; the second one is surely after the
        // server told the editor of the change.
        int frames = 0;
        {
            const std::lock_guard lock(seen->mutex);
            frames = seen->frames;
        }
        ASSERT_TRUE(seen->wait_for([&] { return seen->frames >= frames + 2; })) << c.name;
        std::pair<std::uint32_t, std::uint32_t> now = size();
        // The frame is counted before its work on the window is finished, so the size may lag a
        // little behind. It is asked for again for up to half a second.
        for (int attempt = 0;
             attempt < 100 && now != std::pair<std::uint32_t, std::uint32_t>{300, 200}; ++attempt) {
            std::this_thread::sleep_for(milliseconds(5));
            now = size();
        }
        EXPECT_EQ(now, (std::pair<std::uint32_t, std::uint32_t>{300, 200})) << c.name;
        {
            const std::lock_guard lock(seen->mutex);
            // The outside size must not have stayed in the application's layout either: the
            // interface is still laid out for 300 x 200.
            EXPECT_EQ(seen->screen_size, (Vec2{300.0f, 200.0f})) << c.name;
        }
        (*frame)->close();
    }
}

TEST_F(X11EditorTest, AWindowThatCannotBeMadeFailsTheOpening) {
    // 0 names no window, and 2^32 does not fit the 32 bits of an X window id; cut down to them it
    // would become 0 as well.
    for (std::uint64_t parent : {std::uint64_t{0}, std::uint64_t{1} << 32}) {
        auto seen = std::make_shared<Seen>();
        auto frame = open_x11_editor(std::make_unique<TestApp>(seen), parent, 100, 100, 1.0f);
        ASSERT_FALSE(frame.has_value());
        EXPECT_EQ(frame.error().message(), "the editor could not be opened");
        // Unlike a refused size, which leaves `on_exit` uncalled, this failure ends the
        // application with exactly one call, though no frame was ever made.
        EXPECT_EQ(seen->exits, 1);
        EXPECT_EQ(seen->frames, 0);
    }
}

TEST_F(X11EditorTest, AWindowDestroyedByTheHostStopsThePainting) {
    const xcb_window_t parent = embedder_->parent(300, 200);
    auto seen = std::make_shared<Seen>();
    auto frame = open_x11_editor(std::make_unique<TestApp>(seen), parent, 300, 200, 1.0f);
    ASSERT_TRUE(frame.has_value());
    ASSERT_TRUE(seen->wait_for([&] { return seen->frames >= 1; }));
    // Destroying a window in X destroys its children too, so the editor loses its own window
    // without having closed it.
    xcb_destroy_window(embedder_->connection(), parent);
    embedder_->sync();
    // Gives a frame already under way time to finish and the editor time to learn of the loss,
    // before the count is taken.
    std::this_thread::sleep_for(milliseconds(100));
    int frames = 0;
    {
        const std::lock_guard lock(seen->mutex);
        frames = seen->frames;
    }
    std::this_thread::sleep_for(milliseconds(700)); // past two 300 ms repaints
    {
        const std::lock_guard lock(seen->mutex);
        EXPECT_EQ(seen->frames, frames);
    }
    (*frame)->close();
    // The lost window must neither skip the exit call nor cause a second one when the host closes
    // the editor afterwards.
    EXPECT_EQ(seen->exits, 1);
}

} // namespace
} // namespace rudez::child
