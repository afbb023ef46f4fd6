/*
 * Implements the editor window that a VST3 host embeds. The host creates a view, attaches it to an
 * X11 window or a frame surface, and then sends sizes, focus and scale, which the view passes on
 * as commands to an editor frame. Sizes are kept in logical units and turned into physical pixels
 * at the edges with the content scale. Edits made in the editor queue in the shared hub and reach
 * the host when a run-loop timer or one of several host calls flushes them. The frame, editor and
 * timer sit in slots shared with the hub, so either side can shut the view down.
 */
#include "player_vst/view.hpp"
#include "vst3_host/com/ptr.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <expected>
#include <limits>
#include <mutex>
#include <optional>
#include <utility>

#include "player_vst/editor_app.hpp"
#include "player_vst/surface/client.hpp"
#include "rudez/child/editor.hpp"

namespace player_vst {

namespace {

// Floats just under 2^32 are 256 apart, so this is the last one that still converts to 32 unsigned
// bits.
constexpr float largest_f32_below_2_32 = 4294967040.0f;
// One float step at 1.0; a scale change no larger than this counts as no change.
constexpr float scale_epsilon = 1.1920929e-7f;

// The host calls in through a plain interface that cannot carry C++ exceptions, so whatever `f`
// throws becomes a result code here.
template <class F> vst3::tresult guarded(F&& f) noexcept {
    try {
        return f();
    } catch (...) {
        return vst3::kResultFalse;
    }
}

// Lifts anything below 1 to 1, so a side never becomes zero, and tests the upper end before the
// cast, because converting an out-of-range float to an integer is undefined.
std::uint32_t saturate_u32(float value) noexcept {
    const float v = std::max(value, 1.0f);
    if (v > largest_f32_below_2_32)
        return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(v);
}

// Works in 64 bits because host rectangles may hold extreme values: 2147483647 minus -1 would
// overflow 32 bits, and here gives 2147483647.
vst3::int32 saturating_difference(vst3::int32 a, vst3::int32 b) noexcept {
    const std::int64_t d = std::int64_t{a} - b;
    return static_cast<vst3::int32>(std::clamp<std::int64_t>(
        d, std::numeric_limits<vst3::int32>::min(), std::numeric_limits<vst3::int32>::max()));
}

vst3::int32 saturating_sum(vst3::int32 a, vst3::int32 b) noexcept {
    const std::int64_t s = std::int64_t{a} + b;
    return static_cast<vst3::int32>(std::clamp<std::int64_t>(
        s, std::numeric_limits<vst3::int32>::min(), std::numeric_limits<vst3::int32>::max()));
}

/// A float truncated to 32 bits: not a number gives 0, values past the range the nearest end.
vst3::int32 truncate_i32(float value) noexcept {
    if (std::isnan(value))
        return 0;
    // 2^31 is exact as a float while 2^31 - 1 is not, hence `>=` here. The lower end, -2^31, is
    // both exact and a valid result, so the next test is a strict `<`.
    if (value >= 2147483648.0f)
        return std::numeric_limits<vst3::int32>::max();
    if (value < -2147483648.0f)
        return std::numeric_limits<vst3::int32>::min();
    return static_cast<vst3::int32>(value);
}

// Sides can reach 4294967295 after saturation; a plain cast would turn such a value negative in
// the host's rectangle.
vst3::int32 cap_i32(std::uint32_t value) noexcept {
    return static_cast<vst3::int32>(
        std::min<std::uint32_t>(value, std::numeric_limits<vst3::int32>::max()));
}

// Compares the text, not the pointers. `type` must not be null; both callers check that first.
bool supported_type(const char* type) noexcept {
    return std::strcmp(type, vst3::kPlatformTypeX11EmbedWindowID) == 0 ||
           std::strcmp(type, vst3::kPlatformTypeFrameSurface) == 0;
}

/// Delivers the hub's queued edits on the host's user-interface thread.
class VstViewTimer final : public vst3::ITimerHandler {
public:
    // The timer shares ownership of the hub, so a tick still has a live hub for as long as the
    // host holds the timer.
    explicit VstViewTimer(std::shared_ptr<EditorHub> hub) : hub_(std::move(hub)) {}

    vst3::tresult queryInterface(const char* asked, void** obj) override {
        return vst3_host::answer_query<vst3::ITimerHandler>(this, asked, obj);
    }
    vst3::uint32 addRef() override { return refs_.add(); }
    vst3::uint32 release() override {
        return vst3_host::release_counted(refs_, [this] { delete this; });
    }
    void onTimer() override {
        // There is no result to report a failure through, so an exception ends here and the next
        // tick tries again.
        try {
            hub_->flush_param_edits();
        } catch (...) {
        }
    }

private:
    // Private, so the object can only end through `release`, when its last reference goes.
    ~VstViewTimer() = default;
    vst3_host::RefCount refs_;
    std::shared_ptr<EditorHub> hub_;
};

/// The view's three slots, each under its own lock; no two locks are ever held at once, and an
/// editor frame is closed only after its lock is released, since closing joins its thread.
struct ViewSlots {
    std::mutex frame_mutex;
    vst3::IPlugFrame* plug_frame = nullptr; // one reference
    std::mutex editor_mutex;
    // Non-null means the view is attached; attaching a second time is refused on that ground.
    std::unique_ptr<rudez::child::EditorFrame> editor;
    std::mutex timer_mutex;
    vst3::IRunLoop* run_loop = nullptr;   // one reference, with `timer`
    vst3::ITimerHandler* timer = nullptr; // one reference
};

/// Puts `loop` and `timer` (either may be null) into the slots and unregisters and releases
/// the pair they held.
void replace_timer(ViewSlots& slots, vst3::IRunLoop* loop, vst3::ITimerHandler* timer) {
    // The old pair is swapped out under the lock, but the host is called after it is freed, so a
    // host that calls back into the view from `unregisterTimer` does not block on this mutex.
    vst3::IRunLoop* old_loop = nullptr;
    vst3::ITimerHandler* old_timer = nullptr;
    {
        std::lock_guard lock(slots.timer_mutex);
        old_loop = std::exchange(slots.run_loop, loop);
        old_timer = std::exchange(slots.timer, timer);
    }
    if (old_loop != nullptr && old_timer != nullptr)
        (void)old_loop->unregisterTimer(old_timer);
    // The references go only after unregistering, so both objects are alive during that call.
    if (old_timer != nullptr)
        old_timer->release();
    if (old_loop != nullptr)
        old_loop->release();
}

void unregister_timer(ViewSlots& slots) {
    replace_timer(slots, nullptr, nullptr);
}

vst3::IPlugFrame* take_frame_reference(ViewSlots& slots) {
    // The reference is added under the lock; otherwise another thread could drop the slot's
    // reference between the read and `addRef`. The caller must release a non-null result.
    std::lock_guard lock(slots.frame_mutex);
    if (slots.plug_frame != nullptr)
        slots.plug_frame->addRef();
    return slots.plug_frame;
}

// The run loop is asked of the host's frame. Without a frame, or with one that offers no run loop,
// no timer is set, and edits wait for the flushes in calls such as `onSize` and `onFocus`.
void register_timer(ViewSlots& slots, const std::shared_ptr<EditorHub>& hub) {
    vst3::IPlugFrame* frame = take_frame_reference(slots);
    if (frame == nullptr)
        return;
    void* found = nullptr;
    const vst3::tresult queried = frame->queryInterface(vst3::IRunLoop::iid.data(), &found);
    // The run loop that was found carries its own reference, so the frame is not needed past this
    // point.
    frame->release();
    auto* loop = static_cast<vst3::IRunLoop*>(found);
    if (queried != vst3::kResultOk || loop == nullptr)
        return;
    vst3::ITimerHandler* timer = new VstViewTimer(hub);
    if (loop->registerTimer(timer, view_timer_interval_ms) != vst3::kResultOk) {
        // A refused timer never enters the slots, so both references taken above are given back
        // here.
        timer->release();
        loop->release();
        return;
    }
    // Hands both references to the slots; a pair already there is unregistered, so one view never
    // keeps two timers.
    replace_timer(slots, loop, timer);
}

// Moving the pointer out empties the slot, so of several callers only one closes the editor and
// the others find nothing to do.
void close_editor(ViewSlots& slots) {
    std::unique_ptr<rudez::child::EditorFrame> editor;
    {
        std::lock_guard lock(slots.editor_mutex);
        editor = std::move(slots.editor);
    }
    if (editor)
        editor->close();
}

void release_frame(ViewSlots& slots) {
    vst3::IPlugFrame* frame = nullptr;
    {
        std::lock_guard lock(slots.frame_mutex);
        frame = std::exchange(slots.plug_frame, nullptr);
    }
    if (frame != nullptr)
        frame->release();
}

bool editor_open(ViewSlots& slots) {
    std::lock_guard lock(slots.editor_mutex);
    return slots.editor != nullptr;
}

void send_to_editor(ViewSlots& slots, const rudez::child::EditorCommand& command) {
    // The lock is held while sending, so the editor cannot be taken out and closed halfway. With
    // no editor the command is dropped; `attach` later opens with the stored size and scale.
    std::lock_guard lock(slots.editor_mutex);
    if (slots.editor)
        (void)slots.editor->send(command);
}

// Logical units, before the content scale is applied.
struct Size {
    std::uint32_t width = default_editor_width;
    std::uint32_t height = default_editor_height;
};

// A reference-counted view that deletes itself in `release`. Its slots live in a separate shared
// object, because the hub may have to empty them whether or not the view still exists.
class VstEditorView final : public vst3::IPlugView, public vst3::IPlugViewContentScaleSupport {
public:
    VstEditorView(SharedController shared, std::shared_ptr<EditorHub> hub)
        : shared_(std::move(shared)), hub_(std::move(hub)), slots_(std::make_shared<ViewSlots>()),
          state_(std::make_shared<EditorViewState>()) {
        // The hub closes the editor of a view that is still alive when the plug-in terminates.
        state_->close = [slots = slots_] {
            // The closure holds the slots and not the view, so it neither prolongs the view's life
            // nor reaches into a deleted one. Each step empties its slot, which makes a run after
            // `removed` or the destructor harmless.
            unregister_timer(*slots);
            close_editor(*slots);
            release_frame(*slots);
        };
    }

    const std::shared_ptr<EditorViewState>& state() const noexcept { return state_; }

    // FUnknown, shared by both interfaces.
    vst3::tresult queryInterface(const char* asked, void** obj) override {
        return vst3_host::answer_query<vst3::IPlugView, vst3::IPlugViewContentScaleSupport>(
            this, asked, obj);
    }
    vst3::uint32 addRef() override { return refs_.add(); }
    vst3::uint32 release() override {
        return vst3_host::release_counted(refs_, [this] { delete this; });
    }

    // IPlugView.
    vst3::tresult isPlatformTypeSupported(vst3::FIDString type) override {
        if (type == nullptr)
            return vst3::kInvalidArgument;
        return supported_type(type) ? vst3::kResultTrue : vst3::kResultFalse;
    }
    vst3::tresult attached(void* parent, vst3::FIDString type) override {
        return guarded([&] { return attach(parent, type); });
    }
    // The timer goes first so that no tick arrives during the teardown. The flush comes after the
    // editor is closed, so its last edits are delivered too, now that no timer is left to do it.
    vst3::tresult removed() override {
        return guarded([&] {
            unregister_timer(*slots_);
            close_editor(*slots_);
            on_surface_ = false;
            hub_->flush_param_edits();
            release_frame(*slots_);
            return vst3::kResultOk;
        });
    }
    // Wheel and key events are declined, which leaves the host free to use them itself.
    vst3::tresult onWheel(float) override { return vst3::kResultFalse; }
    vst3::tresult onKeyDown(vst3::char16, vst3::int16, vst3::int16) override {
        return vst3::kResultFalse;
    }
    vst3::tresult onKeyUp(vst3::char16, vst3::int16, vst3::int16) override {
        return vst3::kResultFalse;
    }
    vst3::tresult getSize(vst3::ViewRect* rect) override {
        if (rect == nullptr)
            return vst3::kInvalidArgument;
        // The host is told physical pixels: a logical side of 400 at scale 1.5 is reported as 600.
        const Size logical = logical_size();
        const float scale = view_scale(content_scale_);
        *rect = vst3::ViewRect{0, 0, cap_i32(physical_side(logical.width, scale)),
                               cap_i32(physical_side(logical.height, scale))};
        return vst3::kResultOk;
    }
    vst3::tresult onSize(vst3::ViewRect* rect) override {
        return guarded([&] {
            if (rect == nullptr)
                return vst3::kInvalidArgument;
            const vst3::int32 w = saturating_difference(rect->right, rect->left);
            const vst3::int32 h = saturating_difference(rect->bottom, rect->top);
            // Oversized rectangles are refused before anything is stored or sent, so the previous
            // size stays in force. Empty or inverted ones are accepted and become one pixel.
            if (w > static_cast<vst3::int32>(max_editor_side) ||
                h > static_cast<vst3::int32>(max_editor_side))
                return vst3::kInvalidArgument;
            const auto width = static_cast<std::uint32_t>(std::max<vst3::int32>(w, 1));
            const auto height = static_cast<std::uint32_t>(std::max<vst3::int32>(h, 1));
            // Two sides that each pass may still make too large an area together; the product is
            // formed in 64 bits so that it cannot wrap.
            if (std::uint64_t{width} * height > max_editor_pixels)
                return vst3::kInvalidArgument;
            {
                const float scale = view_scale(content_scale_);
                std::lock_guard lock(size_mutex_);
                // Stored in logical units so that a later scale change can derive the new pixel
                // size: 900 pixels at scale 1.5 are kept as 600. The editor itself is sent the
                // physical size.
                logical_size_ = Size{logical_side(width, scale), logical_side(height, scale)};
            }
            send_to_editor(*slots_, rudez::child::Resize{width, height});
            hub_->flush_param_edits();
            return vst3::kResultOk;
        });
    }
    vst3::tresult onFocus(vst3::TBool state) override {
        return guarded([&] {
            send_to_editor(*slots_, rudez::child::Focus{state != 0});
            hub_->flush_param_edits();
            return vst3::kResultOk;
        });
    }
    vst3::tresult setFrame(vst3::IPlugFrame* frame) override {
        return guarded([&] {
            // The timer belongs to the old frame's run loop, so it is removed before the frame
            // changes. The new frame gains its reference before the old one loses its own, so
            // passing the same frame twice never drops it to zero.
            unregister_timer(*slots_);
            if (frame != nullptr)
                frame->addRef();
            vst3::IPlugFrame* old = nullptr;
            {
                std::lock_guard lock(slots_->frame_mutex);
                old = std::exchange(slots_->plug_frame, frame);
            }
            if (old != nullptr)
                old->release();
            // Only an open editor needs the timer; otherwise `attach` registers it later. After a
            // null frame nothing is registered.
            if (editor_open(*slots_))
                register_timer(*slots_, hub_);
            hub_->flush_param_edits();
            return vst3::kResultOk;
        });
    }
    vst3::tresult canResize() override { return vst3::kResultTrue; }
    vst3::tresult checkSizeConstraint(vst3::ViewRect* rect) override {
        if (rect == nullptr)
            return vst3::kInvalidArgument;
        // The minimum grows with the scale. The left and top edges stay put: with left 10, right
        // 100 and a scaled minimum of 300, right becomes 310. Only too small a rectangle is
        // altered; no upper limit is applied here.
        const float s = std::clamp(content_scale_, 0.5f, 4.0f);
        const vst3::int32 min_width = truncate_i32(static_cast<float>(min_editor_width) * s);
        const vst3::int32 min_height = truncate_i32(static_cast<float>(min_editor_height) * s);
        if (saturating_difference(rect->right, rect->left) < min_width)
            rect->right = saturating_sum(rect->left, min_width);
        if (saturating_difference(rect->bottom, rect->top) < min_height)
            rect->bottom = saturating_sum(rect->top, min_height);
        return vst3::kResultOk;
    }

    // IPlugViewContentScaleSupport.
    vst3::tresult setContentScaleFactor(float factor) override {
        return guarded([&] {
            // A refused factor leaves the earlier scale in place, which keeps the stored value
            // finite and within 0.5 to 4.
            if (!std::isfinite(factor) || factor < 0.5f || factor > 4.0f)
                return vst3::kInvalidArgument;
            // The new factor must be stored before the host is asked to resize, because the
            // requested rectangle is computed from it. Repeating the same factor makes no request.
            const float old = std::exchange(content_scale_, factor);
            send_to_editor(*slots_, rudez::child::Scale{factor});
            if (std::fabs(std::clamp(old, 0.5f, 4.0f) - factor) > scale_epsilon)
                ask_host_to_resize();
            hub_->flush_param_edits();
            return vst3::kResultOk;
        });
    }

private:
    ~VstEditorView() {
        // Covers a host that drops the view without calling `removed`; after `removed` the three
        // steps find empty slots. An exception leaving a destructor would end the process, so it
        // is caught.
        try {
            unregister_timer(*slots_);
            close_editor(*slots_);
            release_frame(*slots_);
        } catch (...) {
        }
    }

    Size logical_size() {
        // Copies both sides under one lock, so width and height come from the same resize.
        std::lock_guard lock(size_mutex_);
        return logical_size_;
    }

    vst3::tresult attach(void* parent, const char* type) {
        if (parent == nullptr || type == nullptr || !supported_type(type))
            return vst3::kInvalidArgument;
        // A view holds one editor at a time, and none once the plug-in has shut down.
        if (hub_->is_shut_down() || editor_open(*slots_))
            return vst3::kResultFalse;
        auto app = std::make_unique<PlayerEditorApp>(shared_, EditSink{hub_, false});
        const Size logical = logical_size();
        const float scale = view_scale(content_scale_);
        const std::uint32_t width = physical_side(logical.width, scale);
        const std::uint32_t height = physical_side(logical.height, scale);
        std::expected<std::unique_ptr<rudez::child::EditorFrame>, rudez::child::EditorError> opened;
        if (std::strcmp(type, vst3::kPlatformTypeFrameSurface) == 0) {
            const auto surface = check_frame_surface(parent);
            if (!surface)
                return vst3::kInvalidArgument;
            on_surface_ = true;
            opened = rudez::child::open_surface_editor(
                std::move(app), std::make_unique<SurfaceClient>(*surface), width, height, scale);
        } else {
            on_surface_ = false;
            // For X11 the `parent` pointer is the window's number carried in a pointer, not an
            // address, so it is converted and never dereferenced.
            opened = rudez::child::open_x11_editor(
                std::move(app),
                static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(parent)), width, height,
                scale);
        }
        if (!opened) {
            on_surface_ = false;
            return vst3::kResultFalse;
        }
        std::unique_ptr<rudez::child::EditorFrame> frame = std::move(*opened);
        {
            // The editor was opened without the lock, so both conditions are tested again under
            // it. A successful move leaves `frame` null, which is what the test below relies on.
            std::lock_guard lock(slots_->editor_mutex);
            if (!slots_->editor && !hub_->is_shut_down())
                slots_->editor = std::move(frame);
        }
        if (frame) { // someone else got there first, or the plug-in terminated meanwhile
            frame->close();
            on_surface_ = false;
            return vst3::kResultFalse;
        }
        // Started only once the editor is in its slot, so a failed attach leaves no timer behind.
        register_timer(*slots_, hub_);
        return vst3::kResultOk;
    }

    void ask_host_to_resize() {
        // Its own reference keeps the frame alive through the call. No lock is held during
        // `resizeView`, so the host may answer by calling `onSize` at once.
        vst3::IPlugFrame* frame = take_frame_reference(*slots_);
        if (frame == nullptr)
            return;
        const Size logical = logical_size();
        const float scale = view_scale(content_scale_);
        vst3::ViewRect rect{0, 0, cap_i32(physical_side(logical.width, scale)),
                            cap_i32(physical_side(logical.height, scale))};
        (void)frame->resizeView(static_cast<vst3::IPlugView*>(this), &rect);
        frame->release();
    }

    vst3_host::RefCount refs_;
    SharedController shared_;
    std::shared_ptr<EditorHub> hub_;
    std::shared_ptr<ViewSlots> slots_;
    std::shared_ptr<EditorViewState> state_;
    // Guards `logical_size_` alone.
    std::mutex size_mutex_;
    Size logical_size_;
    float content_scale_ = 1.0f; // only 0.5..=4 is ever stored
    bool on_surface_ = false;
};

} // namespace

float view_scale(float factor) noexcept {
    // Tested first because clamping lets NaN through. Finite factors are pulled into range: 0.1
    // becomes 0.5 and 9 becomes 4.
    if (!std::isfinite(factor))
        return 1.0f;
    return std::clamp(factor, 0.5f, 4.0f);
}

// Rounds to the nearest pixel and never below one: 333 at scale 1.5 is 499.5, which becomes 500.
std::uint32_t physical_side(std::uint32_t logical, float scale) noexcept {
    return saturate_u32(std::round(static_cast<float>(logical) * view_scale(scale)));
}

// The inverse, rounded as well: 500 at scale 1.5 is 333.3, which returns to 333.
std::uint32_t logical_side(std::uint32_t physical, float scale) noexcept {
    return saturate_u32(std::round(static_cast<float>(physical) / view_scale(scale)));
}

vst3::IPlugView* create_editor_view(const SharedController& shared,
                                    const std::shared_ptr<EditorHub>& hub,
                                    const char* name) noexcept {
    try {
        // Only the name "editor" yields a view; a null or other name, or a hub already shut down,
        // gives null.
        if (name == nullptr || std::strcmp(name, "editor") != 0 || hub->is_shut_down())
            return nullptr;
        auto* view = new VstEditorView(shared, hub);
        // Registered before the host receives it, so a shutdown can close the view from the start.
        // The caller owns the one reference the new view begins with.
        hub->register_view(view->state());
        return view;
    } catch (...) {
        return nullptr;
    }
}

} // namespace player_vst
