/*
 * Embeds a plug-in's editor view in the application's own interface. embed_plugin_editor opens the
 * view, passes it the scale, creates a shared surface with its starting size, connects a
 * reference-counted frame and attaches the view, then hands all of it to the running editor. Later
 * resize requests are turned from physical into logical pixels, stored in that surface under its
 * lock, and followed by a wake-up of the interface. The order of the steps matters: the frame is
 * set before attaching, and a failed attach undoes it.
 */
#include "player/hosting.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <utility>

namespace player {

namespace {

using vst3_host::HostError;

// round(value ÷ scale), half away from zero, limited to `low`..`high`.
std::uint32_t logical_extent(std::int32_t physical, float scale, std::uint32_t low,
                             std::uint32_t high) noexcept {
    // The clamp runs while the value is still a double, because converting an out-of-range double
    // to an integer is undefined. A physical 1000 at scale 1.5 gives 666.67, hence 667.
    const double logical = std::round(static_cast<double>(physical) / static_cast<double>(scale));
    return static_cast<std::uint32_t>(
        std::clamp(logical, static_cast<double>(low), static_cast<double>(high)));
}

// Subtracts in 64 bits, since the edges come from the plug-in and may lie further apart than 32
// bits can hold: -2000000000 to 2000000000 yields 2147483647 instead of overflowing. Reversed
// edges give a negative result, which the caller's clamp raises to its minimum.
std::int32_t saturating_difference(std::int32_t low, std::int32_t high) noexcept {
    const std::int64_t wide = static_cast<std::int64_t>(high) - low;
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(
        wide, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

HostError unavailable(const char* detail) {
    return HostError{vst3_host::host_error::EditorUnavailable{detail}};
}

} // namespace

InAppFrame::InAppFrame(vst3_host::FrameResizeCallback callback) noexcept
    : core_(std::move(callback)) {}

// The callback holds a shared reference, so the surface lives at least as long as the callback
// does. Exceptions from the allocation become a null result, because none may leave a noexcept
// function.
InAppFrame* InAppFrame::create(std::shared_ptr<vst3_host::EmbeddedSurface> surface) noexcept {
    try {
        return new InAppFrame(
            [surface = std::move(surface)](std::int32_t width, std::int32_t height) {
                on_embedded_resize_request(*surface, width, height);
            });
    } catch (...) {
        return nullptr;
    }
}

vst3::tresult InAppFrame::queryInterface(const char* interface_id, void** obj) noexcept {
    return vst3_host::answer_query<vst3::IPlugFrame, vst3::IRunLoop>(this, interface_id, obj);
}

vst3::uint32 InAppFrame::addRef() noexcept {
    return refs_.add();
}

// The object may delete itself here, so it has to come from `new`, as in create(), and must not be
// touched after the last release.
vst3::uint32 InAppFrame::release() noexcept {
    return vst3_host::release_counted(refs_, [this] { delete this; });
}

vst3::tresult InAppFrame::resizeView(vst3::IPlugView* view, vst3::ViewRect* new_size) noexcept {
    return vst3_host::frame_resize_view(core_, view, new_size);
}

// Of the run loop interface only the timer half is supported; handlers for file descriptors are
// refused.
vst3::tresult InAppFrame::registerEventHandler(vst3::IEventHandler*,
                                               vst3::FileDescriptor) noexcept {
    return vst3::kNotImplemented;
}

vst3::tresult InAppFrame::unregisterEventHandler(vst3::IEventHandler*) noexcept {
    return vst3::kNotImplemented;
}

vst3::tresult InAppFrame::registerTimer(vst3::ITimerHandler* handler,
                                        vst3::TimerInterval milliseconds) noexcept {
    return vst3_host::register_frame_timer(core_, handler, milliseconds);
}

vst3::tresult InAppFrame::unregisterTimer(vst3::ITimerHandler* handler) noexcept {
    return vst3_host::unregister_frame_timer(core_, handler);
}

// Takes over the reference that create() returns. If creation failed the pointer is empty, so
// callers must test it.
vst3_host::ComPtr<InAppFrame>
new_in_app_frame(std::shared_ptr<vst3_host::EmbeddedSurface> surface) noexcept {
    return vst3_host::ComPtr<InAppFrame>::adopt(InAppFrame::create(std::move(surface)));
}

void on_embedded_resize_request(vst3_host::EmbeddedSurface& surface, std::int32_t width,
                                std::int32_t height) noexcept {
    // The scale is read afresh for each request, so a change since opening takes effect. With a
    // limited scale of 2, a request for 1800 x 900 is stored as 900 x 450.
    const float scale = vst3_host::limit_editor_scale(surface.scale.load());
    {
        // Both extents change under one lock, so a reader holding it can't see a new width with an
        // old height. The lock is released before the wake-up.
        const std::lock_guard guard(surface.size.lock);
        surface.size.width = logical_extent(width, scale, 360, 1600);
        surface.size.height = logical_extent(height, scale, 260, 1080);
    }
    vst3_host::wake_interface(surface);
}

// Limits the size twice, first in physical and then in logical pixels. At scale 2 a width of 3000
// passes the first limit, becomes 1500 and ends as 1400. An empty rectangle at scale 1 gives 360 x
// 260.
vst3_host::EditorSize initial_embedded_size(const vst3::ViewRect& reported, float scale) noexcept {
    const std::int32_t width =
        std::clamp(saturating_difference(reported.left, reported.right), 360, 3840);
    const std::int32_t height =
        std::clamp(saturating_difference(reported.top, reported.bottom), 240, 2160);
    return {logical_extent(width, scale, 360, 1400), logical_extent(height, scale, 260, 960)};
}

std::expected<std::shared_ptr<vst3_host::EmbeddedEditor>, HostError>
embed_plugin_editor(const vst3_host::SharedPlugin& plugin, engine::ListenerHandle listener,
                    float scale) {
    auto handle = vst3_host::open_editor_handle(plugin);
    if (!handle)
        return std::unexpected(unavailable("plugin does not provide an editor view"));
    vst3::IPlugView* view = handle->editor.view.get();
    if (view->isPlatformTypeSupported(vst3::kPlatformTypeFrameSurface) != vst3::kResultOk)
        return std::unexpected(
            unavailable("plugin does not support in-app TarnelFrameSurface embedding"));

    const float limited = vst3_host::limit_editor_scale(scale);
    // The scale interface is optional. When present, it gets the scale before the size is asked
    // for and before the view is attached.
    if (auto support = handle->editor.view.query<vst3::IPlugViewContentScaleSupport>())
        support->setContentScaleFactor(limited);

    auto surface = vst3_host::new_embedded_surface(
        [listener = std::move(listener)] { engine::notify_listener(listener); }, limited);
    if (!surface)
        return std::unexpected(vst3_host::out_of_memory());
    vst3::ViewRect reported{0, 0, static_cast<std::int32_t>(vst3_host::default_embedded_width),
                            static_cast<std::int32_t>(vst3_host::default_embedded_height)};
    // If the view can't report a size, the surface keeps the one it was created with.
    if (view->getSize(&reported) == vst3::kResultOk) {
        const auto size = initial_embedded_size(reported, limited);
        const std::lock_guard guard(surface->size.lock);
        surface->size.width = size.width;
        surface->size.height = size.height;
    }

    auto frame = new_in_app_frame(surface);
    std::unique_ptr<vst3::FrameSurface> frame_surface(
        new (std::nothrow) vst3::FrameSurface(vst3_host::make_frame_surface(*surface)));
    // Both allocations are checked before the view learns of the frame, so nothing has to be
    // undone here.
    if (!frame || !frame_surface)
        return std::unexpected(vst3_host::out_of_memory());
    // Set before attaching, because a view may ask for a resize or register timers from within
    // attached().
    view->setFrame(frame.get());

    const vst3::tresult attached =
        view->attached(frame_surface.get(), vst3::kPlatformTypeFrameSurface);
    if (attached != vst3::kResultOk) {
        // Undoes setFrame before the local frame reference goes away, so the view isn't left with
        // a dangling pointer. Timers are cleared last, after the view has let go of the frame.
        vst3_host::detach_frame_core(frame->core());
        view->setFrame(nullptr);
        vst3_host::clear_frame_timers(frame->core());
        return std::unexpected(
            vst3_host::abi_call_failed("IPlugView::attached(embedded)", attached));
    }

    // Fetched before detach() empties `frame`. It points into the frame object, so it is valid
    // only while the reference adopted below is held.
    vst3_host::FrameCore* core = &frame->core();
    // The cast picks one base explicitly, since the frame reaches FUnknown through both IPlugFrame
    // and IRunLoop.
    auto object =
        vst3_host::ComPtr<vst3::FUnknown>::adopt(static_cast<vst3::IPlugFrame*>(frame.detach()));
    auto editor =
        vst3_host::start_embedded_editor(std::move(handle->plugin), std::move(handle->editor),
                                         vst3_host::EmbeddedFrame{std::move(object), core},
                                         std::move(surface), std::move(frame_surface));
    if (!editor)
        return std::unexpected(vst3_host::out_of_memory());
    return editor;
}

} // namespace player
