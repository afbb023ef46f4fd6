/*
 * Checks the host's side of a plug-in window: resize requests from the plug-in and the timers it
 * registers. Both work on a FrameCore, which holds the host's resize callback and one entry for
 * each timer handler. A resize request runs the callback first and then gives the view its new
 * size; the callback is taken out while it runs, so nested or parallel requests reach only the
 * view. Firing works from a snapshot of the handlers that holds references of its own. Detaching
 * the core stops callbacks and timer calls but keeps the entries until they are removed.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <latch>
#include <limits>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "vst3/gui.hpp"
#include "vst3_host/com/frame.hpp"
#include "vst3_host_testing/size_view.hpp"

namespace {

using namespace vst3_host;

using vst3_host_testing::SizeView;

/// A timer handler that counts its references and calls, and may act from inside onTimer.
class Timer final : public vst3::ITimerHandler {
public:
    vst3::tresult queryInterface(const char*, void** obj) noexcept override {
        *obj = nullptr;
        return vst3::kNoInterface;
    }
    // The counts only go up and down and nothing is deleted at zero, because the tests keep these
    // objects on the stack and read the count after the registry has let go.
    vst3::uint32 addRef() noexcept override { return static_cast<vst3::uint32>(++refs); }
    vst3::uint32 release() noexcept override { return static_cast<vst3::uint32>(--refs); }
    void onTimer() noexcept override {
        // Counted before the hook runs, so the call is recorded even if the hook detaches the core
        // or changes the registry.
        ++fired;
        if (on_timer)
            on_timer();
    }

    int refs = 1; // the test's own
    int fired = 0;
    std::function<void()> on_timer;
};

bool same(const vst3::ViewRect& a, const vst3::ViewRect& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

TEST(FrameResize, NullRectangleCallsNothing) {
    int calls = 0;
    FrameCore core([&](std::int32_t, std::int32_t) { ++calls; });
    SizeView view;
    // Without a rectangle there is no size to act on, so the request is refused before either the
    // callback or the view is reached.
    EXPECT_EQ(frame_resize_view(core, &view, nullptr), vst3::kInvalidArgument);
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(view.sizes.empty());
}

TEST(FrameResize, SizesAreRaisedToOneAndSaturate) {
    constexpr auto lo = std::numeric_limits<std::int32_t>::min();
    constexpr auto hi = std::numeric_limits<std::int32_t>::max();
    struct Case {
        vst3::ViewRect rect;
        std::int32_t width, height;
    };
    // Width is right minus left, raised to at least 1: 50 - 100 gives -50 and becomes 1, while 300
    // - 100 stays 200. From the lowest to the highest 32-bit value the difference does not fit in
    // 32 bits and must stop at the maximum instead of wrapping round.
    const Case cases[] = {
        {{100, 100, 50, 300}, 1, 200}, {{0, 0, 800, 600}, 800, 600}, {{10, 20, 10, 20}, 1, 1},
        {{lo, lo, hi, hi}, hi, hi},    {{hi, hi, lo, lo}, 1, 1},
    };
    for (const auto& c : cases) {
        std::vector<std::pair<std::int32_t, std::int32_t>> got;
        FrameCore core([&](std::int32_t w, std::int32_t h) { got.emplace_back(w, h); });
        SizeView view;
        auto rect = c.rect;
        EXPECT_EQ(frame_resize_view(core, &view, &rect), vst3::kResultOk);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0], std::make_pair(c.width, c.height));
        ASSERT_EQ(view.sizes.size(), 1u);
        // The view gets the size placed at the origin; the position in the plug-in's rectangle is
        // dropped.
        EXPECT_TRUE(same(view.sizes[0], {0, 0, c.width, c.height}));
    }
}

TEST(FrameResize, NullViewStillReachesTheCallback) {
    int calls = 0;
    FrameCore core([&](std::int32_t, std::int32_t) { ++calls; });
    vst3::ViewRect rect{0, 0, 10, 10};
    EXPECT_EQ(frame_resize_view(core, nullptr, &rect), vst3::kResultOk);
    EXPECT_EQ(calls, 1);
}

TEST(FrameResize, DetachedCoreOnlyResizesTheView) {
    int calls = 0;
    FrameCore core([&](std::int32_t, std::int32_t) { ++calls; });
    // Detaching drops the host's callback, but the plug-in still gets the size it asked for and a
    // successful result.
    detach_frame_core(core);
    SizeView view;
    vst3::ViewRect rect{0, 0, 640, 480};
    EXPECT_EQ(frame_resize_view(core, &view, &rect), vst3::kResultOk);
    EXPECT_EQ(calls, 0);
    ASSERT_EQ(view.sizes.size(), 1u);
    EXPECT_TRUE(same(view.sizes[0], {0, 0, 640, 480}));
}

TEST(FrameResize, ReentrantResizeOnlyReachesTheViewAndTheCallbackIsPutBack) {
    SizeView view;
    // The callback needs the core it belongs to, so it goes through a pointer that is set once the
    // core exists and before the first resize.
    FrameCore* self = nullptr;
    std::vector<std::int32_t> widths;
    FrameCore core([&](std::int32_t w, std::int32_t) {
        widths.push_back(w);
        // Nests on the first call only. Should the inner request wrongly reach the callback, the
        // test would then fail on the widths instead of recursing without end.
        if (widths.size() == 1) {
            vst3::ViewRect inner{0, 0, 7, 7};
            EXPECT_EQ(frame_resize_view(*self, &view, &inner), vst3::kResultOk);
        }
    });
    self = &core;
    vst3::ViewRect rect{0, 0, 50, 50};
    EXPECT_EQ(frame_resize_view(core, &view, &rect), vst3::kResultOk);
    EXPECT_EQ(widths, (std::vector<std::int32_t>{50}));
    ASSERT_EQ(view.sizes.size(), 2u);
    // The inner size comes first because the outer request resizes its view only after its
    // callback has returned.
    EXPECT_EQ(view.sizes[0].right, 7); // the inner call, without the callback
    EXPECT_EQ(view.sizes[1].right, 50);

    // A later request reaches the callback again, which shows that it was put back after the
    // nested one.
    vst3::ViewRect again{0, 0, 60, 60};
    EXPECT_EQ(frame_resize_view(core, &view, &again), vst3::kResultOk);
    EXPECT_EQ(widths, (std::vector<std::int32_t>{50, 60}));
}

TEST(FrameResize, ResizeFromAnotherThreadWhileTheCallbackRunsOnlyResizesTheView) {
    // The two latches fix the order of the threads: the main thread waits until the callback is
    // running, and the callback waits until the main thread's resize has returned. If that resize
    // waited for the callback, the test would hang.
    std::latch inside(1);
    std::latch other_done(1);
    std::atomic<int> calls{0};
    FrameCore core([&](std::int32_t, std::int32_t) {
        ++calls;
        inside.count_down();
        other_done.wait(); // held inside the callback until the other resize has returned
    });
    SizeView view;
    std::thread first([&] {
        // This thread passes a null view, so the view's list of sizes is touched by the main
        // thread alone and needs no lock.
        vst3::ViewRect rect{0, 0, 30, 30};
        EXPECT_EQ(frame_resize_view(core, nullptr, &rect), vst3::kResultOk);
    });
    inside.wait();
    vst3::ViewRect rect{0, 0, 20, 20};
    EXPECT_EQ(frame_resize_view(core, &view, &rect), vst3::kResultOk);
    other_done.count_down();
    first.join();
    EXPECT_EQ(calls.load(), 1);
    ASSERT_EQ(view.sizes.size(), 1u);
    EXPECT_EQ(view.sizes[0].right, 20);
}

TEST(FrameResize, CallbackThatDetachesIsDropped) {
    int calls = 0;
    FrameCore* self = nullptr;
    // The callback becomes the sole owner of this object, so the weak pointer expires exactly when
    // the callback is destroyed.
    auto guard = std::make_shared<int>(0);
    std::weak_ptr<int> alive = guard;
    FrameCore core([&, held = std::move(guard)](std::int32_t, std::int32_t) {
        ++calls;
        // Detaching while the callback is out and running must keep it from being put back
        // afterwards, so the second resize below finds none.
        detach_frame_core(*self);
    });
    self = &core;
    vst3::ViewRect rect{0, 0, 5, 5};
    EXPECT_EQ(frame_resize_view(core, nullptr, &rect), vst3::kResultOk);
    EXPECT_TRUE(alive.expired()); // the callback and what it held are gone
    EXPECT_EQ(frame_resize_view(core, nullptr, &rect), vst3::kResultOk);
    EXPECT_EQ(calls, 1);
}

TEST(FrameTimers, IntervalsAreLimitedAndOneEntryPerHandler) {
    FrameCore core;
    Timer fast, slow;
    // Intervals are held between 16 and 250 milliseconds: 1 is raised to 16 and 1000 is lowered to
    // 250.
    EXPECT_EQ(register_frame_timer(core, &fast, 1), vst3::kResultOk);
    EXPECT_EQ(register_frame_timer(core, &slow, 1000), vst3::kResultOk);
    EXPECT_EQ(frame_timer_interval(core, &fast), 16u);
    EXPECT_EQ(frame_timer_interval(core, &slow), 250u);

    // Registering a known handler again changes its interval and takes no second reference, so a
    // single unregister is enough to undo it. The shortest interval is then 40, ahead of 250.
    EXPECT_EQ(register_frame_timer(core, &fast, 40), vst3::kResultOk);
    EXPECT_EQ(frame_timer_count(core), 2u);
    EXPECT_EQ(frame_timer_interval(core, &fast), 40u);
    EXPECT_EQ(fast.refs, 2); // ours and the registry's one
    EXPECT_EQ(next_timer_interval(core), 40u);

    clear_frame_timers(core);
    EXPECT_EQ(fast.refs, 1);
    EXPECT_EQ(slow.refs, 1);
    EXPECT_FALSE(frame_has_timers(core));
    EXPECT_EQ(next_timer_interval(core), std::nullopt);
}

TEST(FrameTimers, RefusalsAndUnknownHandlers) {
    FrameCore core;
    Timer timer;
    EXPECT_EQ(register_frame_timer(core, nullptr, 30), vst3::kInvalidArgument);
    EXPECT_EQ(unregister_frame_timer(core, nullptr), vst3::kInvalidArgument);
    EXPECT_EQ(unregister_frame_timer(core, &timer), vst3::kResultOk); // never registered
    EXPECT_EQ(timer.refs, 1);

    ASSERT_EQ(register_frame_timer(core, &timer, 30), vst3::kResultOk);
    detach_frame_core(core);
    Timer late;
    // A refused registration must not keep a reference, or the handler would never be released.
    EXPECT_EQ(register_frame_timer(core, &late, 30), vst3::kResultFalse);
    EXPECT_EQ(late.refs, 1);
    // Detached: nothing fires or is reported, but the entry can still be removed.
    EXPECT_FALSE(frame_has_timers(core));
    EXPECT_EQ(next_timer_interval(core), std::nullopt);
    fire_frame_timers(core);
    EXPECT_EQ(timer.fired, 0);
    EXPECT_EQ(frame_timer_count(core), 1u);
    EXPECT_EQ(unregister_frame_timer(core, &timer), vst3::kResultOk);
    EXPECT_EQ(frame_timer_count(core), 0u);
    EXPECT_EQ(timer.refs, 1);
}

TEST(FrameTimers, AllFireOnEveryCallWhateverTheirIntervals) {
    FrameCore core;
    Timer a, b;
    ASSERT_EQ(register_frame_timer(core, &a, 30), vst3::kResultOk);
    ASSERT_EQ(register_frame_timer(core, &b, 200), vst3::kResultOk);
    EXPECT_TRUE(frame_has_timers(core));
    EXPECT_EQ(next_timer_interval(core), 30u);
    // Firing does not look at the intervals or at elapsed time; the caller sets the pace, for
    // which next_timer_interval offers the shortest one.
    fire_frame_timers(core);
    fire_frame_timers(core);
    EXPECT_EQ(a.fired, 2);
    EXPECT_EQ(b.fired, 2);
    EXPECT_EQ(a.refs, 2); // the snapshot's references are all given back
    EXPECT_EQ(b.refs, 2);
    // The timers are declared after the core and so are destroyed before it. The core releases the
    // handlers it still holds when it goes, so the registry must be emptied while they exist.
    clear_frame_timers(core);
}

TEST(FrameTimers, UnregisteringALaterHandlerFromOnTimerSkipsItsCall) {
    FrameCore core;
    Timer first, second, third;
    // The second handler is already in the snapshot when this runs. The firing loop therefore has
    // to check before each call that a handler is still registered.
    first.on_timer = [&] { unregister_frame_timer(core, &second); };
    for (Timer* t : {&first, &second, &third})
        ASSERT_EQ(register_frame_timer(core, t, 20), vst3::kResultOk);
    fire_frame_timers(core);
    EXPECT_EQ(first.fired, 1);
    EXPECT_EQ(second.fired, 0);
    EXPECT_EQ(third.fired, 1);
    EXPECT_EQ(second.refs, 1); // the registry's and the snapshot's references are both gone
    clear_frame_timers(core);
}

TEST(FrameTimers, DetachFromOnTimerStopsTheRest) {
    FrameCore core;
    Timer first, second;
    first.on_timer = [&] {
        // The first handler detaches the core in the middle of a round, so the loop must also
        // check for that before it calls the second one.
        detach_frame_core(core);
        // Registering from inside onTimer takes the registry's lock again without deadlock.
        EXPECT_EQ(register_frame_timer(core, &second, 20), vst3::kResultFalse);
    };
    ASSERT_EQ(register_frame_timer(core, &first, 20), vst3::kResultOk);
    ASSERT_EQ(register_frame_timer(core, &second, 20), vst3::kResultOk);
    fire_frame_timers(core);
    EXPECT_EQ(first.fired, 1);
    EXPECT_EQ(second.fired, 0);
    // Its own reference and the registry's: detaching keeps the entry, and only clear_frame_timers
    // gives that reference back.
    EXPECT_EQ(second.refs, 2);
    clear_frame_timers(core);
    EXPECT_EQ(first.refs, 1);
    EXPECT_EQ(second.refs, 1);
}

TEST(FrameTimers, ReleasingTheCoreReleasesEveryHandler) {
    // Declared outside the inner block so that it outlives the core and its count can still be
    // read.
    Timer timer;
    {
        FrameCore core;
        ASSERT_EQ(register_frame_timer(core, &timer, 20), vst3::kResultOk);
        EXPECT_EQ(timer.refs, 2);
    }
    EXPECT_EQ(timer.refs, 1);
}

TEST(PlugFrameObject, AnswersItsInterfacesAndResizes) {
    std::vector<std::pair<std::int32_t, std::int32_t>> got;
    auto frame = new_plug_frame([&](std::int32_t w, std::int32_t h) { got.emplace_back(w, h); });
    ASSERT_TRUE(frame);
    void* out = nullptr;
    EXPECT_EQ(frame->queryInterface(vst3::IPlugFrame::iid.data(), &out), vst3::kResultOk);
    EXPECT_EQ(out, static_cast<vst3::IPlugFrame*>(frame.get()));
    // Gives back the reference that queryInterface took, leaving the one held by the smart
    // pointer.
    EXPECT_EQ(frame->release(), 1u);
    // The frame does not offer the run loop interface. On refusal the out pointer must be cleared,
    // so that the address from the query before does not linger in it.
    EXPECT_EQ(frame->queryInterface(vst3::IRunLoop::iid.data(), &out), vst3::kNoInterface);
    EXPECT_EQ(out, nullptr);

    vst3::IPlugFrame* as_frame = frame.get();
    SizeView view;
    // Away from the origin, so the callback must see the differences 970 - 10 = 960 and 610 - 10 =
    // 600, not the right and bottom edges.
    vst3::ViewRect rect{10, 10, 970, 610};
    EXPECT_EQ(as_frame->resizeView(&view, &rect), vst3::kResultOk);
    EXPECT_EQ(got, (std::vector<std::pair<std::int32_t, std::int32_t>>{{960, 600}}));
    EXPECT_EQ(as_frame->resizeView(&view, nullptr), vst3::kInvalidArgument);

    detach_frame_core(frame->core());
    EXPECT_EQ(as_frame->resizeView(&view, &rect), vst3::kResultOk);
    EXPECT_EQ(got.size(), 1u);
    // One size from before the detach and one from after it; the request with a null rectangle
    // added none.
    EXPECT_EQ(view.sizes.size(), 2u);
}

} // namespace
