/*
 * Handles a plug-in view's resize requests and keeps the timers registered for its frame.
 * PlugFrame is the COM object a plug-in calls; it forwards resizeView to free functions that work
 * on a FrameCore. Two locks split the shared state, slot_lock_ for the resize callback and
 * timer_lock_ for the timer list, and neither is held while a callback, a view or a timer handler
 * runs. Once detach_frame_core sets the detached flag, the callback is dropped and timers neither
 * fire nor register.
 */
#include "vst3_host/com/frame.hpp"

#include <algorithm>
#include <limits>
#include <utility>

namespace vst3_host {

namespace {

// The subtraction is done in 64 bits because it can overflow 32. From -2147483648 to 2147483647
// the distance is 4294967295, which becomes 2147483647; an empty or inverted range, such as 100 to
// 100, becomes 1.
std::int32_t saturating_extent(std::int32_t low, std::int32_t high) noexcept {
    const std::int64_t wide = static_cast<std::int64_t>(high) - low;
    const std::int64_t limited = std::clamp<std::int64_t>(
        wide, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max());
    return static_cast<std::int32_t>(std::max<std::int64_t>(limited, 1));
}

std::uint64_t limit_interval(std::uint64_t ms) noexcept {
    return std::clamp(ms, min_timer_interval_ms, max_timer_interval_ms);
}

} // namespace

FrameCore::FrameCore(FrameResizeCallback callback) noexcept : callback_(std::move(callback)) {}

vst3::tresult frame_resize_view(FrameCore& core, vst3::IPlugView* view,
                                vst3::ViewRect* rect) noexcept {
    if (rect == nullptr)
        return vst3::kInvalidArgument;
    const std::int32_t width = saturating_extent(rect->left, rect->right);
    const std::int32_t height = saturating_extent(rect->top, rect->bottom);
    if (!core.detached()) {
        // The callback is taken out of its slot while it runs: a resizeView that arrives from
        // inside it (or from another thread meanwhile) finds the slot empty and only resizes
        // the view, instead of waiting on a lock the callback's caller holds.
        FrameResizeCallback taken;
        {
            const std::lock_guard guard(core.slot_lock_);
            taken = std::exchange(core.callback_, FrameResizeCallback{});
        }
        if (taken) {
            try {
                taken(width, height);
            } catch (...) {
                // The size a window could not take is still handed to the view below.
            }
            // A callback that detached the frame while it ran must not be put back, or it would
            // outlive the detach.
            if (!core.detached()) {
                const std::lock_guard guard(core.slot_lock_);
                // The flag is read again under the lock. detach_frame_core sets it before taking
                // this lock, so either this test sees it or the detach finds the restored callback
                // and removes it. A slot that has been filled meanwhile is left alone.
                if (!core.callback_ && !core.detached())
                    core.callback_ = std::move(taken);
            }
        }
        // A callback not put back is destroyed here, outside the lock.
    }
    if (view != nullptr) {
        // Only the size is kept and the origin moves to zero: a request of {10, 20, 410, 320}
        // reaches the view as {0, 0, 400, 300}. The view is told even when the frame is detached
        // or has no callback.
        vst3::ViewRect placed{0, 0, width, height};
        view->onSize(&placed);
    }
    return vst3::kResultOk;
}

void detach_frame_core(FrameCore& core) noexcept {
    // Set before the lock is taken, so a resize in progress cannot put its callback back
    // afterwards. The timer list is left as it is; clear_frame_timers releases the handlers.
    core.detached_.store(true);
    FrameResizeCallback dropped; // destroyed after the guard, outside the lock
    const std::lock_guard guard(core.slot_lock_);
    dropped = std::exchange(core.callback_, FrameResizeCallback{});
}

vst3::tresult register_frame_timer(FrameCore& core, vst3::ITimerHandler* handler,
                                   std::uint64_t milliseconds) noexcept {
    if (core.detached())
        return vst3::kResultFalse;
    if (handler == nullptr)
        return vst3::kInvalidArgument;
    // Declared before the guard: a reference not stored is released after the lock.
    auto reference = ComPtr<vst3::ITimerHandler>::share(handler);
    const std::uint64_t interval = limit_interval(milliseconds);
    const std::lock_guard guard(core.timer_lock_);
    // Asked again because a detach may have come while this thread waited for the lock.
    if (core.detached())
        return vst3::kResultFalse;
    const auto found = std::find_if(core.timers_.begin(), core.timers_.end(),
                                    [&](const TimerEntry& e) { return e.identity == handler; });
    // A handler has at most one entry, recognised by its address. Registering it again with 50
    // after 20 only changes the interval, within the limits, and the extra reference is released
    // on return.
    if (found != core.timers_.end()) {
        found->interval_ms = interval;
        return vst3::kResultOk;
    }
    try {
        // Room is made first so that push_back cannot run out of memory; an exception leaving this
        // noexcept function would end the process.
        core.timers_.reserve(core.timers_.size() + 1);
    } catch (...) {
        return vst3::kInternalError;
    }
    core.timers_.push_back({std::move(reference), handler, interval});
    return vst3::kResultOk;
}

vst3::tresult unregister_frame_timer(FrameCore& core, vst3::ITimerHandler* handler) noexcept {
    if (handler == nullptr)
        return vst3::kInvalidArgument;
    ComPtr<vst3::ITimerHandler> removed; // released after the guard
    const std::lock_guard guard(core.timer_lock_);
    const auto found = std::find_if(core.timers_.begin(), core.timers_.end(),
                                    [&](const TimerEntry& e) { return e.identity == handler; });
    if (found != core.timers_.end()) {
        removed = std::move(found->handler);
        core.timers_.erase(found);
    }
    // A handler that was not registered also counts as success, so removing one twice does no
    // harm.
    return vst3::kResultOk;
}

bool frame_has_timers(FrameCore& core) noexcept {
    if (core.detached())
        return false;
    const std::lock_guard guard(core.timer_lock_);
    return !core.timers_.empty();
}

std::optional<std::uint64_t> next_timer_interval(FrameCore& core) noexcept {
    if (core.detached())
        return std::nullopt;
    const std::lock_guard guard(core.timer_lock_);
    if (core.timers_.empty())
        return std::nullopt;
    // Starting from the maximum leaves the smallest registered interval: 30 and 50 give 30 when
    // both lie within the limits.
    std::uint64_t shortest = max_timer_interval_ms;
    for (const auto& entry : core.timers_)
        shortest = std::min(shortest, entry.interval_ms);
    return limit_interval(shortest);
}

// Calls each registered handler once without looking at its interval, so the pace is set by
// whoever calls this function.
void fire_frame_timers(FrameCore& core) noexcept {
    if (core.detached())
        return;
    struct Snapshot {
        const void* identity;
        ComPtr<vst3::ITimerHandler> handler;
    };
    std::vector<Snapshot> snapshot;
    {
        const std::lock_guard guard(core.timer_lock_);
        try {
            snapshot.reserve(core.timers_.size());
        } catch (...) {
            return; // nothing taken, nothing to release
        }
        // Copying the pointer adds a reference, which keeps a handler alive even if it is
        // unregistered during this round. A timer added during the round is not in the snapshot
        // and waits for the next one.
        for (const auto& entry : core.timers_)
            snapshot.push_back({entry.identity, entry.handler});
    }
    // Handlers run unlocked, so one may register or unregister timers from its onTimer; each is
    // checked again just before its call, so one unregistered by an earlier handler is skipped.
    for (auto& taken : snapshot) {
        if (core.detached())
            break; // the remaining references go with `snapshot`
        bool registered = false;
        {
            const std::lock_guard guard(core.timer_lock_);
            registered =
                std::any_of(core.timers_.begin(), core.timers_.end(),
                            [&](const TimerEntry& e) { return e.identity == taken.identity; });
        }
        // The lock is already released here; holding it would deadlock a handler that unregisters
        // itself.
        if (registered)
            taken.handler->onTimer();
        taken.handler.reset();
    }
}

// Empties the list in one swap, so handlers are released without the lock and their destructors
// may call back into the timer functions.
void clear_frame_timers(FrameCore& core) noexcept {
    std::vector<TimerEntry> removed; // released after the guard
    const std::lock_guard guard(core.timer_lock_);
    removed.swap(core.timers_);
}

std::size_t frame_timer_count(FrameCore& core) noexcept {
    const std::lock_guard guard(core.timer_lock_);
    return core.timers_.size();
}

// Returns the stored interval, which is the requested one after clamping, so it can differ from
// what was passed at registration.
std::optional<std::uint64_t> frame_timer_interval(FrameCore& core,
                                                  const vst3::ITimerHandler* handler) noexcept {
    const std::lock_guard guard(core.timer_lock_);
    for (const auto& entry : core.timers_)
        if (entry.identity == handler)
            return entry.interval_ms;
    return std::nullopt;
}

PlugFrame::PlugFrame(FrameResizeCallback callback) noexcept : core_(std::move(callback)) {}

// Turns a failed allocation into null, which new_plug_frame passes on as an empty pointer.
PlugFrame* PlugFrame::create(FrameResizeCallback callback) noexcept {
    try {
        return new PlugFrame(std::move(callback));
    } catch (...) {
        return nullptr;
    }
}

ComPtr<PlugFrame> new_plug_frame(FrameResizeCallback callback) noexcept {
    return ComPtr<PlugFrame>::adopt(PlugFrame::create(std::move(callback)));
}

// obj is cleared before the id is examined, so a refused query leaves null behind. On success the
// caller owns one more reference.
vst3::tresult PlugFrame::queryInterface(const char* interface_id, void** obj) noexcept {
    if (obj == nullptr)
        return vst3::kInvalidArgument;
    *obj = nullptr;
    if (interface_id == nullptr)
        return vst3::kInvalidArgument;
    if (vst3::uid_equals(interface_id, vst3::FUnknown::iid) ||
        vst3::uid_equals(interface_id, vst3::IPlugFrame::iid)) {
        refs_.add();
        *obj = static_cast<vst3::IPlugFrame*>(this);
        return vst3::kResultOk;
    }
    return vst3::kNoInterface;
}

vst3::uint32 PlugFrame::addRef() noexcept {
    return refs_.add();
}

vst3::uint32 PlugFrame::release() noexcept {
    const auto now = refs_.remove();
    if (now == 0)
        delete this;
    return static_cast<vst3::uint32>(now);
}

vst3::tresult PlugFrame::resizeView(vst3::IPlugView* view, vst3::ViewRect* new_size) noexcept {
    return frame_resize_view(core_, view, new_size);
}

} // namespace vst3_host
