/*
 * Tests the embedded editor, where a plug-in draws into a surface of the host instead of a window.
 * The Editor fixture joins a recording view, a frame and a surface into an attached editor. Pixels
 * travel from present() on a plug-in thread to take_embedded_frame(), and input travels back from
 * send_embedded_input() through a queue that poll_events() drains and wait_events() waits on.
 * Timers hang on the frame core: a thread of the editor only asks for a wake, and the handlers run
 * when the interface takes a frame. Views and timers live on the test's stack and count references
 * without deleting themselves, so the counts can be checked after a close.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "test_support.hpp"
#include "test_support/alloc_counter.hpp"
#include "vst3/gui.hpp"
#include "vst3_host/editor/embedded.hpp"

namespace {

using namespace vst3_host;
using Clock = std::chrono::steady_clock;

/// An editor view of the test's own: it records what the host asks of it.
class RecordingView final : public vst3::IPlugView, public vst3::IPlugViewContentScaleSupport {
public:
    vst3::tresult queryInterface(const char* id, void** obj) noexcept override {
        if (obj == nullptr)
            return vst3::kInvalidArgument;
        *obj = nullptr;
        // Both bases derive from FUnknown, so one of them has to be chosen for it, and the same
        // one each time. The casts matter because the two bases sit at different addresses within
        // the object.
        if (vst3::uid_equals(id, vst3::FUnknown::iid) || vst3::uid_equals(id, vst3::IPlugView::iid))
            *obj = static_cast<vst3::IPlugView*>(this);
        else if (vst3::uid_equals(id, vst3::IPlugViewContentScaleSupport::iid))
            *obj = static_cast<vst3::IPlugViewContentScaleSupport*>(this);
        if (*obj == nullptr)
            return vst3::kNoInterface;
        addRef();
        return vst3::kResultOk;
    }
    vst3::uint32 addRef() noexcept override { return ++refs; }
    vst3::uint32 release() noexcept override { return --refs; }
    vst3::tresult isPlatformTypeSupported(vst3::FIDString) noexcept override {
        return vst3::kResultOk;
    }
    vst3::tresult attached(void*, vst3::FIDString) noexcept override { return vst3::kResultOk; }
    vst3::tresult removed() noexcept override {
        ++removed_calls;
        return vst3::kResultOk;
    }
    vst3::tresult onWheel(float) noexcept override { return vst3::kResultOk; }
    vst3::tresult onKeyDown(vst3::char16, vst3::int16, vst3::int16) noexcept override {
        return vst3::kResultOk;
    }
    vst3::tresult onKeyUp(vst3::char16, vst3::int16, vst3::int16) noexcept override {
        return vst3::kResultOk;
    }
    // Neither this nor checkSizeConstraint() writes to the rectangle, so the sizes recorded by
    // onSize() are the host's own numbers.
    vst3::tresult getSize(vst3::ViewRect*) noexcept override { return vst3::kResultFalse; }
    vst3::tresult onSize(vst3::ViewRect* rect) noexcept override {
        const std::lock_guard guard(lock);
        // Stores a copy, so the record stays good after the host's rectangle is gone.
        sizes.push_back(*rect);
        return vst3::kResultOk;
    }
    vst3::tresult onFocus(vst3::TBool state) noexcept override {
        focus.push_back(state != 0);
        return vst3::kResultOk;
    }
    vst3::tresult setFrame(vst3::IPlugFrame* frame) noexcept override {
        // A null entry means that the host cut the view off from its frame. The fixture never
        // gives the view a frame, so a close should leave exactly one null here.
        frames.push_back(frame);
        return vst3::kResultOk;
    }
    vst3::tresult canResize() noexcept override { return vst3::kResultOk; }
    vst3::tresult checkSizeConstraint(vst3::ViewRect*) noexcept override {
        return vst3::kResultFalse;
    }
    vst3::tresult setContentScaleFactor(float factor) noexcept override {
        scales.push_back(factor);
        return vst3::kResultOk;
    }

    // Starts at 1 for the test's own reference. A count back at 1 therefore shows that the editor
    // and its parts hold none.
    std::atomic<vst3::uint32> refs{1};
    std::mutex lock;
    std::vector<vst3::ViewRect> sizes;
    std::vector<bool> focus;
    std::vector<vst3::IPlugFrame*> frames;
    std::vector<float> scales;
    int removed_calls = 0;
};

/// A timer handler that counts its calls.
class CountingTimer final : public vst3::ITimerHandler {
public:
    vst3::tresult queryInterface(const char*, void** obj) noexcept override {
        *obj = nullptr;
        return vst3::kNoInterface;
    }
    vst3::uint32 addRef() noexcept override { return ++refs; }
    vst3::uint32 release() noexcept override { return --refs; }
    void onTimer() noexcept override { ++fired; }
    std::atomic<vst3::uint32> refs{1};
    // Atomic, because a test checks that the editor's timer thread does not call the handler, and
    // a wrong call would come from that thread.
    std::atomic<int> fired{0};
};

/// An attached editor over the test's view, with a wake counter.
struct Editor {
    explicit Editor(RecordingView& view) {
        auto frame_object = new_plug_frame({});
        // Read before detach() below empties frame_object. The reference handed over there keeps
        // the core alive inside the editor.
        FrameCore* core = &frame_object->core();
        // The callback captures `this`, so an Editor must stay at one address and may not be
        // copied or moved.
        surface = new_embedded_surface([this] { ++wakes; }, 1.0f);
        auto frame_surface = std::make_unique<vst3::FrameSurface>(make_frame_surface(*surface));
        // A borrowed pointer, taken before ownership moves into the editor. Tests go on using it
        // after a close, so the frame surface has to live as long as the editor object, not just
        // while it is attached.
        fs = frame_surface.get();
        EditorView editor_view{nullptr, ComPtr<vst3::IPlugView>::share(&view)};
        editor = start_embedded_editor(
            vst3_test::share("hosted_view"), std::move(editor_view),
            EmbeddedFrame{ComPtr<vst3::FUnknown>::adopt(frame_object.detach()), core}, surface,
            std::move(frame_surface));
    }
    // Declared first and so destroyed last: the timer thread may still call the wake function
    // until the editor is gone.
    std::atomic<int> wakes{0};
    std::shared_ptr<EmbeddedSurface> surface;
    vst3::FrameSurface* fs = nullptr;
    std::shared_ptr<EmbeddedEditor> editor;
};

/// Presents from a thread of its own, as a plug-in's editor does.
void present_from_plugin_thread(const vst3::FrameSurface& fs, std::uint32_t width,
                                std::uint32_t height, std::uint32_t fill) {
    // The pixels die with the thread, so present() must have copied them by the time it returns.
    // The join makes the call complete before the test goes on, which keeps the order of presents
    // and takes fixed.
    std::thread([&fs, width, height, fill] {
        std::vector<std::uint32_t> pixels(std::size_t{width} * height, fill);
        fs.present(fs.context, pixels.data(), width, height);
    }).join();
}

std::vector<vst3::SurfaceEvent> poll_all(const vst3::FrameSurface& fs) {
    // Room for 400 is more than the 256 events the queue keeps, so one call empties it. The
    // returned count then cuts off the unused entries.
    std::vector<vst3::SurfaceEvent> events(400);
    events.resize(fs.poll_events(fs.context, events.data(), 400));
    return events;
}

TEST(EmbeddedSurface, TheFrameSurfaceLayoutIsVersionOneOf48Bytes) {
    RecordingView view;
    Editor e(view);
    ASSERT_TRUE(e.editor);
    EXPECT_EQ(e.fs->version, 1u);
    EXPECT_EQ(e.fs->size, 48u);
    // The context is the surface itself. The plug-in passes it back as the first argument of each
    // function in the structure.
    EXPECT_EQ(e.fs->context, e.surface.get());
    EXPECT_TRUE(e.editor->attached());
    EXPECT_TRUE(e.editor->has_timer_thread());
}

TEST(EmbeddedSurface, PresentsOutsideOneTo8192AreIgnored) {
    RecordingView view;
    Editor e(view);
    struct Case {
        std::uint32_t width, height;
        bool taken;
    };
    // 0 and 8193 lie just outside the limits on one side or the other, while 8192 x 1 lies exactly
    // on one and is taken. A refused present leaves neither a frame nor a wake.
    const Case cases[] = {{0, 10, false}, {8193, 1, false}, {1, 8193, false}, {8192, 1, true}};
    std::uint64_t serial = 0;
    for (const auto& c : cases) {
        const int wakes_before = e.wakes.load();
        present_from_plugin_thread(*e.fs, c.width, c.height, 0x11223344u);
        const auto frame = take_embedded_frame(*e.editor, serial);
        ASSERT_EQ(frame.has_value(), c.taken) << c.width << " x " << c.height;
        EXPECT_EQ(e.wakes.load() - wakes_before, c.taken ? 1 : 0);
        if (frame) {
            EXPECT_EQ(frame->width, c.width);
            EXPECT_EQ(frame->pixels.size(), std::size_t{c.width} * c.height * 4);
            // The fill 0x11223344 is stored low byte first on a little-endian machine, so the
            // first byte in memory is 0x44.
            EXPECT_EQ(frame->pixels[0], 0x44); // memory order: the plug-in's bytes as they are
        }
    }
    e.fs->present(nullptr, nullptr, 1, 1); // no context: ignored, no crash
}

TEST(EmbeddedSurface, TwoPresentsBetweenTakesGiveOnlyTheSecondFrame) {
    RecordingView view;
    Editor e(view);
    std::uint64_t serial = 0;
    present_from_plugin_thread(*e.fs, 2, 2, 1);
    present_from_plugin_thread(*e.fs, 3, 1, 2);
    const auto frame = take_embedded_frame(*e.editor, serial);
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->width, 3u);
    EXPECT_EQ(frame->height, 1u);
    EXPECT_EQ(frame->pixels[0], 2);
    // The serial counts presents, not takes: one take moves it from 0 to 2. The caller keeps it,
    // and passing it again gives nothing until a newer frame is presented.
    EXPECT_EQ(serial, 2u);
    EXPECT_FALSE(take_embedded_frame(*e.editor, serial));
}

TEST(EmbeddedSurface, PointerMovesCoalesceAndTheQueueKeepsTheNewest256) {
    RecordingView view;
    Editor e(view);
    for (int i = 0; i < 10; ++i)
        send_embedded_input(*e.editor, embedded_input::PointerMoved{float(i), 2.0f, {}});
    auto events = poll_all(*e.fs);
    ASSERT_EQ(events.size(), 1u);
    // Ten moves with x from 0 to 9 leave a single event, which carries the last position.
    EXPECT_EQ(events[0].x, 9.0f);

    // A button between moves breaks the coalescing.
    send_embedded_input(*e.editor, embedded_input::PointerMoved{1, 1, {}});
    // Merging the moves across the button would lose the pointer's position from before the press,
    // so only neighbouring moves may merge.
    send_embedded_input(*e.editor, embedded_input::Button{0, true, 1, 1, {}});
    send_embedded_input(*e.editor, embedded_input::PointerMoved{2, 2, {}});
    events = poll_all(*e.fs);
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].kind, 1);
    EXPECT_EQ(events[1].kind, 2);
    EXPECT_EQ(events[2].kind, 1);

    for (int i = 0; i < 300; ++i)
        send_embedded_input(*e.editor, embedded_input::Text{static_cast<std::uint32_t>(i), {}});
    events = poll_all(*e.fs);
    ASSERT_EQ(events.size(), 256u);
    // 300 texts into a queue of 256 push out the oldest 44, keys 0 to 43, so the first one left is
    // 44.
    EXPECT_EQ(events.front().key, 44);
    EXPECT_EQ(events.back().key, 299);

    // Polls take at most the capacity, oldest first; bad arguments answer 0.
    for (int i = 0; i < 3; ++i)
        send_embedded_input(*e.editor, embedded_input::Text{static_cast<std::uint32_t>(i), {}});
    vst3::SurfaceEvent two[2];
    EXPECT_EQ(e.fs->poll_events(e.fs->context, two, 2), 2u);
    EXPECT_EQ(two[0].key, 0);
    EXPECT_EQ(e.fs->poll_events(e.fs->context, two, 0), 0u);
    EXPECT_EQ(e.fs->poll_events(e.fs->context, nullptr, 2), 0u);
    EXPECT_EQ(e.fs->poll_events(nullptr, two, 2), 0u);
    // The refused calls took nothing out of the queue: of the three texts two were polled above,
    // and the third is still there.
    EXPECT_EQ(e.fs->poll_events(e.fs->context, two, 2), 1u);
}

TEST(EmbeddedSurface, WaitingIsBoundedAndEndsAtOnceOnInput) {
    RecordingView view;
    Editor e(view);
    poll_all(*e.fs);
    e.fs->wait_events(e.fs->context, 0); // clears the wake request of the start
    const auto start = Clock::now();
    EXPECT_EQ(e.fs->wait_events(e.fs->context, 5000), 0);
    // The 5000 ms asked for are cut down to a much shorter slice, so a plug-in thread regains
    // control soon even when nothing happens.
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(1));

    send_embedded_input(*e.editor, embedded_input::Leave{});
    // The input was sent before this wait began and still ends it, so an event cannot slip by
    // between a poll and a wait.
    EXPECT_EQ(e.fs->wait_events(e.fs->context, 5000), 1);
    poll_all(*e.fs);
    EXPECT_EQ(e.fs->wait_events(e.fs->context, 0), 0); // the wake request was cleared
    EXPECT_EQ(e.fs->wait_events(nullptr, 10), 0);
}

TEST(EmbeddedSurface, AWaitingPluginThreadReturnsOneWhenTheEditorCloses) {
    RecordingView view;
    Editor e(view);
    std::atomic<int> answer{-1};
    // A wait that runs into its time limit answers 0 and is repeated. The 200 rounds keep the test
    // finite if the close never wakes the thread.
    std::thread plugin_thread([&] {
        // Waits until the close, in 100 ms slices, as an editor thread does.
        for (int i = 0; i < 200 && answer.load() != 1; ++i)
            answer.store(e.fs->wait_events(e.fs->context, 5000));
    });
    // Gives the thread time to be inside a wait. The result does not hang on it, since a wait that
    // begins after the close answers 1 as well.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    close_embedded_editor(*e.editor);
    plugin_thread.join();
    EXPECT_EQ(answer.load(), 1);
    EXPECT_EQ(e.fs->wait_events(e.fs->context, 5000), 1); // closed stays readable
}

TEST(EmbeddedSurface, ResizeGivesTheViewLimitedPhysicalSizes) {
    struct Case {
        float width, height, scale;
        vst3::ViewRect rect;
        float stored_scale;
    };
    // Sizes are logical: they are raised to at least 320 x 220, multiplied by the scale, and the
    // result is held to 320 x 220 up to 3840 x 2160. So 100 x 100 at 2 becomes 640 x 440, and 3000
    // x 2000 at 2 would be 6000 x 4000 and is cut. The scale is first held to 0.5..4, so 800 x 600
    // at 10 gives 3200 x 2400, cut to a height of 2160. A value that is not a number counts as the
    // smallest size.
    const Case cases[] = {
        {100, 100, 2.0f, {0, 0, 640, 440}, 2.0f},
        {3000, 2000, 2.0f, {0, 0, 3840, 2160}, 2.0f},
        {800, 600, 1.0f, {0, 0, 800, 600}, 1.0f},
        {800, 600, 10.0f, {0, 0, 3200, 2160}, 4.0f},
        {800, 600, 0.1f, {0, 0, 400, 300}, 0.5f},
        {std::nanf(""), 600, 1.0f, {0, 0, 320, 600}, 1.0f},
        {800, std::nanf(""), 1.0f, {0, 0, 800, 220}, 1.0f},
        // At half scale the smallest logical size would be below the physical floor.
        {100, 100, 0.5f, {0, 0, 320, 220}, 0.5f},
        {660, 460, 0.5f, {0, 0, 330, 230}, 0.5f},
    };
    for (const auto& c : cases) {
        // A new view for each case, so that its lists hold just the calls of one resize.
        RecordingView view;
        Editor e(view);
        resize_embedded_editor(*e.editor, c.width, c.height, c.scale);
        ASSERT_EQ(view.sizes.size(), 1u);
        EXPECT_EQ(view.sizes[0].right, c.rect.right) << c.width;
        EXPECT_EQ(view.sizes[0].bottom, c.rect.bottom) << c.height;
        ASSERT_EQ(view.scales.size(), 1u);
        EXPECT_EQ(view.scales[0], c.stored_scale);
        // The surface keeps the limited scale, the same number the view was given, not the one
        // passed in.
        EXPECT_EQ(e.surface->scale.load(), c.stored_scale);
    }
}

TEST(EmbeddedSurface, FocusReachesTheViewOnlyWhileAttached) {
    RecordingView view;
    Editor e(view);
    focus_embedded_editor(*e.editor, true);
    focus_embedded_editor(*e.editor, false);
    close_embedded_editor(*e.editor);
    // A closed editor may still be called; the calls just no longer reach the view. Only the two
    // focus changes from before the close are recorded, and no size.
    focus_embedded_editor(*e.editor, true);
    resize_embedded_editor(*e.editor, 500, 500, 1.0f);
    EXPECT_EQ(view.focus, (std::vector<bool>{true, false}));
    EXPECT_TRUE(view.sizes.empty());
}

TEST(EmbeddedSurface, ClosingTwiceTearsDownOnce) {
    RecordingView view;
    CountingTimer timer;
    {
        // The view and the timer are declared outside this block, so they outlive the editor and
        // their counts can be read after it is gone.
        Editor e(view);
        ASSERT_EQ(register_frame_timer(e.editor->frame_core(), &timer, 30), vst3::kResultOk);
        close_embedded_editor(*e.editor);
        EXPECT_FALSE(e.editor->attached());
        EXPECT_FALSE(e.editor->has_timer_thread());
        EXPECT_EQ(view.removed_calls, 1);
        EXPECT_EQ(view.frames, (std::vector<vst3::IPlugFrame*>{nullptr}));
        EXPECT_EQ(timer.refs.load(), 1u); // the registry let go of its reference
        close_embedded_editor(*e.editor);
        EXPECT_EQ(view.removed_calls, 1);
        // A closed editor takes no input and runs no timers.
        send_embedded_input(*e.editor, embedded_input::Leave{});
        EXPECT_TRUE(poll_all(*e.fs).empty());
    }
    // Destroying the fixture is a third chance to tear down, after the two closes, and must not
    // call removed() again.
    EXPECT_EQ(view.removed_calls, 1);
    EXPECT_EQ(view.refs.load(), 1u); // the editor released the view
}

// Nothing here calls close_embedded_editor(). Letting go of the last reference to the editor must
// do the same teardown, or the view would stay attached.
TEST(EmbeddedSurface, DroppingAnAttachedEditorClosesIt) {
    RecordingView view;
    { Editor e(view); }
    EXPECT_EQ(view.removed_calls, 1);
    EXPECT_EQ(view.refs.load(), 1u);
}

TEST(EmbeddedSurface, RunningOutOfMemoryWhileStartingUndoesTheAttachment) {
    // The view accepted the surface (and registered a timer) before the editor's own records
    // are made: when they cannot be, the view is removed and cut off from the frame.
    RecordingView view;
    CountingTimer timer;
    {
        auto frame_object = new_plug_frame({});
        ASSERT_TRUE(frame_object);
        FrameCore& core = frame_object->core();
        ASSERT_EQ(register_frame_timer(core, &timer, 30), vst3::kResultOk);
        auto surface = new_embedded_surface([] {}, 1.0f);
        auto frame_surface = std::make_unique<vst3::FrameSurface>(make_frame_surface(*surface));
        SharedPlugin plugin = vst3_test::share("hosted_view");
        EditorView editor_view{nullptr, ComPtr<vst3::IPlugView>::share(&view)};
        // Shares the frame object where the fixture gives it away. The test keeps a reference of
        // its own, so the core can still be examined after the failed start has dropped its one.
        EmbeddedFrame frame{ComPtr<vst3::FUnknown>::share(frame_object.get()), &core};
        // Armed as the last step before the call. The arguments that need memory are made above,
        // so the allocation that fails is one made by the start itself.
        test_support::fail_next_allocation();
        const auto editor =
            start_embedded_editor(std::move(plugin), std::move(editor_view), std::move(frame),
                                  std::move(surface), std::move(frame_surface));
        EXPECT_FALSE(editor);
        EXPECT_EQ(view.removed_calls, 1);
        EXPECT_EQ(view.frames, (std::vector<vst3::IPlugFrame*>{nullptr}));
        // Detaching the core and emptying its timers matter because the frame object can outlive
        // the failed start, as it does here.
        EXPECT_TRUE(core.detached());
        EXPECT_EQ(frame_timer_count(core), 0u);
        EXPECT_EQ(timer.refs.load(), 1u); // the registry let go of its reference
    }
    EXPECT_EQ(view.refs.load(), 1u); // everything handed in was released
}

TEST(EmbeddedSurface, CursorShapesAndUnknownCodes) {
    RecordingView view;
    Editor e(view);
    e.fs->set_cursor(e.fs->context, 9);
    EXPECT_EQ(e.surface->cursor.load(), 9); // stored as it is
    // Codes are turned into shapes only when they are read, and those without a shape, such as 9
    // or -1, become the arrow.
    EXPECT_EQ(surface_cursor_shape(e.surface->cursor.load()), CursorShape::Arrow);
    EXPECT_EQ(surface_cursor_shape(-1), CursorShape::Arrow);
    EXPECT_EQ(surface_cursor_shape(1), CursorShape::PointingHand);
    EXPECT_EQ(surface_cursor_shape(6), CursorShape::Grabbing);
    e.fs->set_cursor(nullptr, 3); // ignored
}

TEST(EmbeddedInputRecords, KindsFieldsAndKeyIndexes) {
    namespace in = embedded_input;
    const InputModifiers all{true, true, true, true};
    struct Case {
        EmbeddedInput input;
        vst3::SurfaceEvent event;
    };
    // The event fields run kind, button, modifiers, key, x, y. The four modifier flags become the
    // bits 1, 2, 4 and 8, so all of them give 15. A key index is sent plus one, 4 as 5 and 34 as
    // 35, while text carries its code point unchanged. Language and mode put their value in both
    // button and key; appearance uses button and x.
    const Case cases[] = {
        {in::PointerMoved{3.5f, 4.0f, {true, false, false, false}}, {1, 0, 1, 0, 3.5f, 4.0f}},
        {in::Button{1, true, 5, 6, {false, true, false, false}}, {2, 1, 2, 0, 5, 6}},
        {in::Button{2, false, 5, 6, {}}, {3, 2, 0, 0, 5, 6}},
        {in::Leave{}, {4, 0, 0, 0, 0, 0}},
        {in::Scroll{0, -48, {false, false, true, false}}, {5, 0, 4, 0, 0, -48}},
        {in::Key{4, true, {}}, {6, 0, 0, 5, 0, 0}}, // Escape
        {in::Key{34, false, all}, {7, 0, 15, 35, 0, 0}},
        {in::Text{233, {}}, {8, 0, 0, 233, 0, 0}}, // é
        {in::Appearance{true}, {10, 1, 0, 0, 1, 0}},
        {in::Appearance{false}, {10, 0, 0, 0, 0, 0}},
        {in::Language{0}, {12, 0, 0, 0, 0, 0}},
        {in::Language{7}, {12, 7, 0, 7, 0, 0}},
        {in::Mode{2}, {13, 2, 0, 2, 0, 0}},
    };
    for (const auto& c : cases) {
        const auto got = surface_event_for(c.input);
        EXPECT_EQ(got.kind, c.event.kind);
        EXPECT_EQ(got.button, c.event.button) << got.kind;
        EXPECT_EQ(got.modifiers, c.event.modifiers) << got.kind;
        EXPECT_EQ(got.key, c.event.key) << got.kind;
        EXPECT_EQ(got.x, c.event.x) << got.kind;
        EXPECT_EQ(got.y, c.event.y) << got.kind;
    }
}

TEST(EmbeddedTimers, TheThreadWaitsTheShortestIntervalOr100Ms) {
    FrameCore core;
    EXPECT_EQ(embedded_timer_wait_ms(core), 100u);
    CountingTimer a, b;
    struct Case {
        std::uint64_t interval, wait;
    };
    // Registering the same handler again replaces its interval: if the old entries stayed, the
    // 1000 ms case would still answer 16. The wait is held to 16..250 ms, so 5 becomes 16 and 1000
    // becomes 250.
    for (const auto& c : {Case{10, 16}, Case{5, 16}, Case{1000, 250}, Case{30, 30}}) {
        ASSERT_EQ(register_frame_timer(core, &a, c.interval), vst3::kResultOk);
        EXPECT_EQ(embedded_timer_wait_ms(core), c.wait) << c.interval;
    }
    ASSERT_EQ(register_frame_timer(core, &b, 200), vst3::kResultOk);
    // With intervals of 30 and 200 the shorter one decides.
    EXPECT_EQ(embedded_timer_wait_ms(core), 30u);
    // The handlers are declared after the core and die before it, so the core has to let go of
    // them first.
    clear_frame_timers(core);
    EXPECT_EQ(embedded_timer_wait_ms(core), 100u);
}

TEST(EmbeddedTimers, ATenMillisecondTimerWakesTheInterfaceAboutEvery16Ms) {
    RecordingView view;
    Editor e(view);
    CountingTimer timer;
    // Longer than the 100 ms the thread waits without timers, so it has come round at least once
    // by now.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_EQ(e.wakes.load(), 0); // no timers: the thread wakes and does nothing
    ASSERT_EQ(register_frame_timer(e.editor->frame_core(), &timer, 10), vst3::kResultOk);
    const int before = e.wakes.load();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const int woken = e.wakes.load() - before;
    // At 16 ms a second holds 62.5 wakes, hence at most 63. The lower bound is loose, to allow for
    // a busy machine.
    EXPECT_GE(woken, 20);
    EXPECT_LE(woken, 63);
    EXPECT_EQ(timer.fired.load(), 0); // the thread never calls the plug-in itself

    // The interface runs the timers when it takes a frame.
    std::uint64_t serial = 0;
    EXPECT_FALSE(take_embedded_frame(*e.editor, serial));
    // One take runs the handler once, although many intervals have passed: missed ticks are not
    // made up for.
    EXPECT_EQ(timer.fired.load(), 1);
    close_embedded_editor(*e.editor);
    EXPECT_FALSE(take_embedded_frame(*e.editor, serial));
    EXPECT_EQ(timer.fired.load(), 1);
}

TEST(EmbeddedTimers, InputAndResizeAskForARepaintWhileTimersExist) {
    RecordingView view;
    Editor e(view);
    send_embedded_input(*e.editor, embedded_input::Leave{});
    // Without timers, input only goes into the queue for the plug-in, and the interface has no
    // reason to repaint.
    EXPECT_EQ(e.wakes.load(), 0);
    CountingTimer timer;
    ASSERT_EQ(register_frame_timer(e.editor->frame_core(), &timer, 250), vst3::kResultOk);
    send_embedded_input(*e.editor, embedded_input::Leave{});
    resize_embedded_editor(*e.editor, 400, 400, 1.0f);
    // One wake for the input and one for the resize. The timer thread may add its own in the
    // meantime, so only the lower bound is checked.
    EXPECT_GE(e.wakes.load(), 2);
}

} // namespace
