#pragma once
// What an editor view's frame keeps: the path of resizeView, the detach that cuts a closing
// editor off from its host, and the timers an embedded editor registers through the run loop.
// No plug-in code (onSize, onTimer, the resize callback, handler releases) ever runs with one of
// the core's locks held, so a plug-in may call back into the frame from any of them.

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "vst3/gui.hpp"
#include "vst3_host/com/ptr.hpp"

namespace vst3_host {

/// Receives the size a view asked for (width, height, both at least 1).
using FrameResizeCallback = std::function<void(std::int32_t, std::int32_t)>;

struct TimerEntry {
    ComPtr<vst3::ITimerHandler> handler; // one reference per entry
    const void* identity = nullptr;      // the handler's address
    std::uint64_t interval_ms = 0;       // always within 16..250
};

inline constexpr std::uint64_t min_timer_interval_ms = 16;
inline constexpr std::uint64_t max_timer_interval_ms = 250;

class FrameCore {
public:
    explicit FrameCore(FrameResizeCallback callback = {}) noexcept;
    FrameCore(const FrameCore&) = delete;
    FrameCore& operator=(const FrameCore&) = delete;

    [[nodiscard]] bool detached() const noexcept { return detached_.load(); }

private:
    friend vst3::tresult frame_resize_view(FrameCore&, vst3::IPlugView*, vst3::ViewRect*) noexcept;
    friend void detach_frame_core(FrameCore&) noexcept;
    friend vst3::tresult register_frame_timer(FrameCore&, vst3::ITimerHandler*,
                                              std::uint64_t) noexcept;
    friend vst3::tresult unregister_frame_timer(FrameCore&, vst3::ITimerHandler*) noexcept;
    friend bool frame_has_timers(FrameCore&) noexcept;
    friend std::optional<std::uint64_t> next_timer_interval(FrameCore&) noexcept;
    friend void fire_frame_timers(FrameCore&) noexcept;
    friend void clear_frame_timers(FrameCore&) noexcept;
    friend std::size_t frame_timer_count(FrameCore&) noexcept;
    friend std::optional<std::uint64_t> frame_timer_interval(FrameCore&,
                                                             const vst3::ITimerHandler*) noexcept;

    std::atomic<bool> detached_{false};
    std::mutex slot_lock_;
    FrameResizeCallback callback_;
    std::mutex timer_lock_;
    std::vector<TimerEntry> timers_;
};

/// The body of both frames' resizeView: a null rectangle is kInvalidArgument; otherwise the
/// callback (while attached) gets the size, the view's onSize the rectangle at the origin, and
/// the answer is kResultOk.
vst3::tresult frame_resize_view(FrameCore& core, vst3::IPlugView* view,
                                vst3::ViewRect* rect) noexcept;
/// Marks the core detached and drops its resize callback; the timers stay registered.
void detach_frame_core(FrameCore& core) noexcept;
/// IRunLoop::registerTimer: one entry per handler, its interval limited to 16..250 ms.
vst3::tresult register_frame_timer(FrameCore& core, vst3::ITimerHandler* handler,
                                   std::uint64_t milliseconds) noexcept;
/// IRunLoop::unregisterTimer: kResultOk also when the handler was never registered.
vst3::tresult unregister_frame_timer(FrameCore& core, vst3::ITimerHandler* handler) noexcept;
[[nodiscard]] bool frame_has_timers(FrameCore& core) noexcept;
/// The shortest registered interval; none when detached or nothing is registered.
[[nodiscard]] std::optional<std::uint64_t> next_timer_interval(FrameCore& core) noexcept;
/// Calls every registered handler's onTimer once, in registration order, skipping one that was
/// unregistered meanwhile and stopping at a detach.
void fire_frame_timers(FrameCore& core) noexcept;
/// Empties the registry, releasing every handler.
void clear_frame_timers(FrameCore& core) noexcept;
[[nodiscard]] std::size_t frame_timer_count(FrameCore& core) noexcept;
/// The stored interval of a registered handler.
[[nodiscard]] std::optional<std::uint64_t>
frame_timer_interval(FrameCore& core, const vst3::ITimerHandler* handler) noexcept;

/// The frame of an editor in a window of its own: IPlugFrame over a core without timers.
class PlugFrame final : public vst3::IPlugFrame {
public:
    /// A new frame with reference count 1; null when memory runs out.
    static PlugFrame* create(FrameResizeCallback callback) noexcept;

    vst3::tresult queryInterface(const char* interface_id, void** obj) noexcept override;
    vst3::uint32 addRef() noexcept override;
    vst3::uint32 release() noexcept override;
    vst3::tresult resizeView(vst3::IPlugView* view, vst3::ViewRect* new_size) noexcept override;

    [[nodiscard]] FrameCore& core() noexcept { return core_; }

private:
    explicit PlugFrame(FrameResizeCallback callback) noexcept;

    RefCount refs_;
    FrameCore core_;
};

[[nodiscard]] ComPtr<PlugFrame> new_plug_frame(FrameResizeCallback callback) noexcept;

} // namespace vst3_host
