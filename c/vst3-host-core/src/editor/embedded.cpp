/*
 * Runs a plug-in editor that draws into shared memory: the plug-in side calls C-style callbacks on
 * an EmbeddedSurface, while the interface side takes frames and sends input. Frames are matched by
 * serial number, and events pass through a bounded ring under the queue lock. A timer thread only
 * asks for repaints; the timers themselves fire in take_embedded_frame, on the caller's thread,
 * under `pump_`. close_embedded_editor clears the attached flag once, then wakes waiters, joins
 * the thread and removes the view.
 */
#include "vst3_host/editor/embedded.hpp"

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <utility>

#include "base/overloaded.hpp"
#include "base/ticks.hpp"

namespace vst3_host {

namespace {

// The context is the address make_frame_surface stored without owning it, so the surface must
// outlive the callback table.
EmbeddedSurface* surface_of(void* context) noexcept {
    return static_cast<EmbeddedSurface*>(context);
}

// The caller must hold the queue lock. A closed queue counts as input, so that a waiter returns at
// once instead of sleeping out its timeout.
bool has_input(const EmbeddedSurface::Queue& queue) noexcept {
    return queue.closed || queue.wake_requested || queue.count > 0;
}

// Rounds half away from zero and limits into `low`..`high` through a signed 32-bit value,
// NaN giving 0 before the limit.
std::int32_t physical_extent(double value, std::int32_t low, std::int32_t high) noexcept {
    // The value is saturated to an integer first because converting an out-of-range double
    // directly is undefined behaviour.
    const std::int64_t wide = base::saturating_i64(std::round(value));
    const auto narrow = static_cast<std::int32_t>(std::clamp<std::int64_t>(
        wide, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
    return std::clamp(narrow, low, high);
}

std::uint32_t modifier_bits(const InputModifiers& m) noexcept {
    return (m.shift ? 1u : 0u) | (m.control ? 2u : 0u) | (m.alt ? 4u : 0u) | (m.command ? 8u : 0u);
}

// Must equal the kind surface_event_for gives PointerMoved, since push_surface_event uses it to
// merge moves.
constexpr std::int32_t pointer_moved_kind = 1;

} // namespace

float limit_editor_scale(float scale) noexcept {
    // NaN is handled apart because its comparisons are false and std::clamp would hand it back
    // unchanged.
    if (std::isnan(scale))
        return min_editor_scale;
    return std::clamp(scale, min_editor_scale, max_editor_scale);
}

std::shared_ptr<EmbeddedSurface> new_embedded_surface(EditorWake wake, float scale) noexcept {
    try {
        auto surface = std::make_shared<EmbeddedSurface>();
        surface->wake = std::move(wake);
        surface->scale.store(limit_editor_scale(scale));
        return surface;
    } catch (...) {
        return nullptr;
    }
}

void wake_interface(EmbeddedSurface& surface) noexcept {
    if (!surface.wake)
        return;
    try {
        surface.wake();
    } catch (...) {
        // A repaint that could not be asked for is asked for again by the next event or timer.
    }
}

void wake_embedded_editor(EmbeddedSurface& surface) noexcept {
    {
        // The flag is set under the lock that wait_surface_events holds while testing it, so a
        // wake cannot slip in between that test and the sleep. The flag also keeps a wake that
        // comes while nobody waits.
        const std::lock_guard guard(surface.queue.lock);
        surface.queue.wake_requested = true;
    }
    surface.queue.ready.notify_one();
}

void present_surface_frame(void* context, const std::uint32_t* pixels, std::uint32_t width,
                           std::uint32_t height) noexcept {
    EmbeddedSurface* surface = surface_of(context);
    if (surface == nullptr || pixels == nullptr || width < 1 || width > max_surface_extent ||
        height < 1 || height > max_surface_extent)
        return;
    // Both extents are already within max_surface_extent. Pixels are 4 bytes each and rows follow
    // one another without padding.
    const std::size_t bytes = std::size_t{width} * height * 4;
    {
        const std::lock_guard guard(surface->frame.lock);
        try {
            surface->frame.pixels.resize(bytes);
        } catch (...) {
            return; // the frame is dropped; the previous one stays
        }
        std::memcpy(surface->frame.pixels.data(), pixels, bytes);
        surface->frame.width = width;
        surface->frame.height = height;
        // The serial marks a new frame even when size and content are unchanged;
        // take_surface_frame compares it with the caller's last one.
        ++surface->frame.serial;
    }
    // Called after the frame lock is released, so a wake that takes the frame straight away does
    // not block on it.
    wake_interface(*surface);
}

// Moves out the oldest events first and never waits for new ones. Events beyond `capacity` stay
// queued for the next call.
std::uint32_t poll_surface_events(void* context, vst3::SurfaceEvent* events,
                                  std::uint32_t capacity) noexcept {
    EmbeddedSurface* surface = surface_of(context);
    if (surface == nullptr || events == nullptr || capacity == 0)
        return 0;
    auto& queue = surface->queue;
    const std::lock_guard guard(queue.lock);
    const std::size_t moved = std::min<std::size_t>(capacity, queue.count);
    for (std::size_t i = 0; i < moved; ++i) {
        events[i] = queue.ring[queue.first];
        queue.first = (queue.first + 1) % surface_event_capacity;
    }
    queue.count -= moved;
    return static_cast<std::uint32_t>(moved);
}

// Returns 1 for input and 0 for a timeout. Each wait uses up the wake request but leaves the
// events in place, so it keeps returning 1 until poll_surface_events empties the ring. Once the
// queue is closed it returns 1 every time.
std::uint8_t wait_surface_events(void* context, std::uint32_t timeout_ms) noexcept {
    EmbeddedSurface* surface = surface_of(context);
    if (surface == nullptr)
        return 0;
    auto& queue = surface->queue;
    std::unique_lock lock(queue.lock);
    if (has_input(queue)) {
        queue.wake_requested = false;
        return 1;
    }
    const auto wait = std::chrono::milliseconds(std::min(timeout_ms, max_surface_wait_ms));
    // The predicate sends spurious wake-ups back to sleep for the rest of the time.
    queue.ready.wait_for(lock, wait, [&] { return has_input(queue); });
    const bool ready = has_input(queue);
    queue.wake_requested = false;
    return ready ? 1 : 0;
}

// The code is stored as it comes; surface_cursor_shape does the range check.
void set_surface_cursor(void* context, std::int32_t shape) noexcept {
    if (EmbeddedSurface* surface = surface_of(context); surface != nullptr)
        surface->cursor.store(shape);
}

vst3::FrameSurface make_frame_surface(EmbeddedSurface& surface) noexcept {
    return vst3::FrameSurface{
        vst3::kFrameSurfaceVersion, sizeof(vst3::FrameSurface), &surface,
        &present_surface_frame,     &poll_surface_events,       &wait_surface_events,
        &set_surface_cursor,
    };
}

CursorShape surface_cursor_shape(std::int32_t code) noexcept {
    // The range test must come before the cast and relies on Grabbing having the highest value in
    // CursorShape. Other codes fall back to the arrow.
    if (code < 0 || code > static_cast<std::int32_t>(CursorShape::Grabbing))
        return CursorShape::Arrow;
    return static_cast<CursorShape>(code);
}

// With no timers the thread still wakes after the idle wait, which bounds how late it notices one
// added meanwhile. The clamp keeps a tiny interval from turning the loop into a busy one.
std::uint64_t embedded_timer_wait_ms(FrameCore& core) noexcept {
    const auto interval = next_timer_interval(core);
    if (!interval)
        return idle_timer_wait_ms;
    return std::clamp(*interval, min_timer_interval_ms, max_timer_interval_ms);
}

// The shared pointers are taken by value, so the surface and the control block live as long as the
// thread does.
void run_embedded_timer(EmbeddedFrame frame, std::shared_ptr<EmbeddedSurface> surface,
                        std::shared_ptr<TimerControl> control) noexcept {
    if (frame.core == nullptr || !surface || !control)
        return;
    std::unique_lock lock(control->lock);
    while (!control->stop) {
        const auto wait = std::chrono::milliseconds(embedded_timer_wait_ms(*frame.core));
        // A wake before the time is up counts as the time running out.
        control->wake.wait_for(lock, wait);
        // Tested again because the wait may have ended through close_embedded_editor, in which
        // case no further repaint should be requested.
        if (control->stop)
            break;
        if (frame_has_timers(*frame.core)) {
            // The wake is foreign code, so it runs unlocked; otherwise it could hold up
            // close_embedded_editor while that sets `stop`. The loop condition rereads `stop` once
            // the lock is back.
            lock.unlock();
            wake_interface(*surface);
            lock.lock();
        }
    }
}

std::optional<std::thread> spawn_embedded_timer(const EmbeddedFrame& frame,
                                                std::shared_ptr<EmbeddedSurface> surface,
                                                std::shared_ptr<TimerControl> control) noexcept {
    try {
        std::thread thread(run_embedded_timer, frame, std::move(surface), std::move(control));
        // Linux limits a thread name to 15 characters plus the terminator, and this one uses all
        // 15.
        pthread_setname_np(thread.native_handle(), "vst3-embedded-t");
        return thread;
    } catch (...) {
        return std::nullopt;
    }
}

EmbeddedEditor::EmbeddedEditor(SharedPlugin plugin, EditorView view, EmbeddedFrame frame,
                               std::shared_ptr<EmbeddedSurface> surface,
                               std::unique_ptr<vst3::FrameSurface> frame_surface) noexcept
    : plugin_(std::move(plugin)), view_(std::move(view)), frame_(std::move(frame)),
      surface_(std::move(surface)), frame_surface_(std::move(frame_surface)) {}

// Closing again after an explicit close does nothing, so owners may do either or both.
EmbeddedEditor::~EmbeddedEditor() {
    close_embedded_editor(*this);
}

bool EmbeddedEditor::has_timer_thread() noexcept {
    const std::lock_guard guard(thread_lock_);
    return timer_thread_.has_value();
}

// Takes over a view that is already attached. On failure the null result comes only after the view
// has been detached in the same order close_embedded_editor uses.
std::shared_ptr<EmbeddedEditor>
start_embedded_editor(SharedPlugin plugin, EditorView view, EmbeddedFrame frame,
                      std::shared_ptr<EmbeddedSurface> surface,
                      std::unique_ptr<vst3::FrameSurface> frame_surface) noexcept {
    std::shared_ptr<EmbeddedEditor> editor;
    std::shared_ptr<TimerControl> control;
    try {
        control = std::make_shared<TimerControl>();
        // Nothing is moved from the arguments unless the allocation succeeded.
        editor = std::shared_ptr<EmbeddedEditor>(
            new EmbeddedEditor(std::move(plugin), std::move(view), std::move(frame),
                               std::move(surface), std::move(frame_surface)));
    } catch (...) {
        // The view is attached already: undo that before everything is released.
        detach_frame_core(*frame.core);
        if (view.view) {
            view.view->removed();
            view.view->setFrame(nullptr);
        }
        clear_frame_timers(*frame.core);
        return nullptr;
    }
    // Stored before the thread starts, so closing can reach the stop flag. If no thread could be
    // started the editor is still returned, and its timers then fire only when something else
    // causes a draw.
    editor->timer_control_ = control;
    auto thread = spawn_embedded_timer(editor->frame_, editor->surface_, control);
    const std::lock_guard guard(editor->thread_lock_);
    editor->timer_thread_ = std::move(thread);
    return editor;
}

std::optional<EditorFrame> take_surface_frame(EmbeddedSurface& surface,
                                              std::uint64_t& last_serial) noexcept {
    auto& frame = surface.frame;
    const std::lock_guard guard(frame.lock);
    if (frame.serial == last_serial || frame.width == 0 || frame.height == 0 ||
        frame.pixels.empty())
        return std::nullopt;
    try {
        EditorFrame copy{frame.width, frame.height, frame.pixels};
        // Advanced only after the copy succeeded, so a failed allocation does not lose the frame.
        last_serial = frame.serial;
        return copy;
    } catch (...) {
        return std::nullopt; // taken again at the next draw
    }
}

// Timers fire before the frame is taken, so anything they present during the call is returned by
// this same draw. Once the editor is detached, a last frame not yet taken can still be fetched.
std::optional<EditorFrame> take_embedded_frame(EmbeddedEditor& editor,
                                               std::uint64_t& last_serial) noexcept {
    if (editor.attached() && editor.pump_.try_lock()) {
        // A teardown holding the pump is skipped rather than waited for.
        fire_frame_timers(*editor.frame_.core);
        editor.pump_.unlock();
    }
    return take_surface_frame(*editor.surface_, last_serial);
}

EditorSize embedded_editor_size(const EmbeddedEditor& editor) noexcept {
    // This is the size recorded in the surface, which resize_embedded_editor does not itself
    // update.
    auto& size = editor.surface().size;
    const std::lock_guard guard(size.lock);
    return {size.width, size.height};
}

void resize_embedded_editor(EmbeddedEditor& editor, float width, float height,
                            float scale) noexcept {
    if (!editor.attached())
        return;
    const float limited = limit_editor_scale(scale);
    editor.surface_->scale.store(limited);
    // The floor applies before scaling and the limits after it. At a limited scale of 2, a width
    // of 100 is raised to 320 and gives 640, while 3000 gives 6000 and is cut to 3840.
    const std::int32_t physical_width =
        physical_extent(static_cast<double>(std::max(width, 320.0f) * limited), 320, 3840);
    const std::int32_t physical_height =
        physical_extent(static_cast<double>(std::max(height, 220.0f) * limited), 220, 2160);
    {
        // close_embedded_editor moves the view out under this lock, so it cannot vanish during the
        // calls below.
        const std::lock_guard guard(editor.view_lock_);
        if (editor.view_ && editor.view_->view) {
            vst3::IPlugView* view = editor.view_->view.get();
            // Scale support is optional. A view that has it learns the factor before the size that
            // was computed with it.
            if (auto support = editor.view_->view.query<vst3::IPlugViewContentScaleSupport>())
                support->setContentScaleFactor(limited);
            vst3::ViewRect rect{0, 0, physical_width, physical_height};
            view->checkSizeConstraint(&rect); // the view may adjust the rectangle
            view->onSize(&rect);
        }
    }
    // Interrupts a plug-in waiting in wait_surface_events, so it can react without waiting for the
    // next event.
    wake_embedded_editor(*editor.surface_);
    request_repaint_if_timers(editor);
}

void focus_embedded_editor(EmbeddedEditor& editor, bool focused) noexcept {
    if (!editor.attached())
        return;
    {
        const std::lock_guard guard(editor.view_lock_);
        if (editor.view_ && editor.view_->view)
            editor.view_->view->onFocus(focused ? 1 : 0);
    }
    wake_embedded_editor(*editor.surface_);
    request_repaint_if_timers(editor);
}

void push_surface_event(EmbeddedSurface& surface, const vst3::SurfaceEvent& event) noexcept {
    auto& queue = surface.queue;
    {
        const std::lock_guard guard(queue.lock);
        // Adding the capacity before subtracting 1 keeps the unsigned sum from wrapping when
        // `first` and `count` are both 0. The slot is then meaningless, and the count test below
        // stops it from being read.
        const std::size_t newest =
            (queue.first + queue.count + surface_event_capacity - 1) % surface_event_capacity;
        // Only a move directly after another move replaces it. A press in between keeps both
        // moves, so the press stays at its place in the sequence.
        if (event.kind == pointer_moved_kind && queue.count > 0 &&
            queue.ring[newest].kind == pointer_moved_kind) {
            queue.ring[newest] = event;
        } else {
            // A full ring drops its oldest event. With `first` at 5 it advances to 6, and the new
            // event then lands in the freed slot 5.
            if (queue.count == surface_event_capacity) {
                queue.first = (queue.first + 1) % surface_event_capacity;
                --queue.count;
            }
            queue.ring[(queue.first + queue.count) % surface_event_capacity] = event;
            ++queue.count;
        }
        queue.wake_requested = true;
    }
    queue.ready.notify_one();
}

void queue_surface_event(EmbeddedEditor& editor, const vst3::SurfaceEvent& event) noexcept {
    // Input that arrives after closing is dropped here.
    if (!editor.attached())
        return;
    push_surface_event(editor.surface(), event);
    request_repaint_if_timers(editor);
}

// Plug-in timers fire only inside take_embedded_frame, so asking for a draw after input lets due
// ones run without waiting for the timer thread.
void request_repaint_if_timers(EmbeddedEditor& editor) noexcept {
    if (frame_has_timers(editor.frame_core()))
        wake_interface(editor.surface());
}

void close_embedded_editor(EmbeddedEditor& editor) noexcept {
    // The exchange lets one caller through. A second, concurrent caller returns at once, possibly
    // before the teardown has finished.
    if (!editor.attached_.exchange(false))
        return;
    auto& queue = editor.surface_->queue;
    {
        // Both flags change under the queue lock, so a waiter cannot miss them, and notify_all
        // then releases every one.
        const std::lock_guard guard(queue.lock);
        queue.wake_requested = true;
        queue.closed = true;
    }
    queue.ready.notify_all();
    detach_frame_core(*editor.frame_.core);

    if (editor.timer_control_) {
        {
            const std::lock_guard guard(editor.timer_control_->lock);
            editor.timer_control_->stop = true;
        }
        editor.timer_control_->wake.notify_all();
    }
    // The thread is moved out under the lock but joined without it, so has_timer_thread does not
    // block during the join.
    std::optional<std::thread> thread;
    {
        const std::lock_guard guard(editor.thread_lock_);
        thread = std::exchange(editor.timer_thread_, std::nullopt);
    }
    if (thread && thread->joinable())
        thread->join();

    // Waits for a timer pass still running in take_embedded_frame and, held to the end, makes
    // later draws skip theirs while the view goes away.
    const std::lock_guard pump(editor.pump_);
    std::optional<EditorView> view;
    {
        // Only the hand-over is locked. removed() runs outside `view_lock_`, and a resize or focus
        // call that comes late finds no view.
        const std::lock_guard guard(editor.view_lock_);
        view = std::exchange(editor.view_, std::nullopt);
    }
    if (view && view->view) {
        // The view is told it is removed while its frame is still set; then the frame is cleared
        // and the reference dropped, all before the timers are cleared.
        view->view->removed();
        view->view->setFrame(nullptr);
    }
    view.reset();
    clear_frame_timers(*editor.frame_.core);
}

// Turns each input alternative into the numeric event the plug-in side polls, with the first field
// as its kind. Fields an input does not use are zero.
vst3::SurfaceEvent surface_event_for(const EmbeddedInput& input) noexcept {
    namespace in = embedded_input;
    return std::visit(
        base::Overloaded{
            [](const in::PointerMoved& e) {
                return vst3::SurfaceEvent{1, 0, modifier_bits(e.modifiers), 0, e.x, e.y};
            },
            [](const in::Button& e) {
                return vst3::SurfaceEvent{
                    e.pressed ? 2 : 3, e.button, modifier_bits(e.modifiers), 0, e.x, e.y};
            },
            [](const in::Leave&) { return vst3::SurfaceEvent{4, 0, 0, 0, 0.0f, 0.0f}; },
            [](const in::Scroll& e) {
                return vst3::SurfaceEvent{5, 0, modifier_bits(e.modifiers), 0, e.x, e.y};
            },
            [](const in::Key& e) {
                // The key is sent plus one, so key 0 differs from the 0 that pointer events carry
                // in that field. Pressing key 4 with shift gives kind 6, modifiers 1 and key 5.
                return vst3::SurfaceEvent{e.pressed ? 6 : 7, 0,    modifier_bits(e.modifiers),
                                          e.key + 1,         0.0f, 0.0f};
            },
            [](const in::Text& e) {
                return vst3::SurfaceEvent{
                    8,    0,   modifier_bits(e.modifiers), static_cast<std::int32_t>(e.code_point),
                    0.0f, 0.0f};
            },
            [](const in::Appearance& e) {
                return vst3::SurfaceEvent{10, e.dark ? 1 : 0, 0, 0, e.dark ? 1.0f : 0.0f, 0.0f};
            },
            [](const in::Language& e) {
                return vst3::SurfaceEvent{12, e.code, 0, e.code, 0.0f, 0.0f};
            },
            [](const in::Mode& e) {
                return vst3::SurfaceEvent{13, e.value, 0, e.value, 0.0f, 0.0f};
            },
        },
        input);
}

void send_embedded_input(EmbeddedEditor& editor, const EmbeddedInput& input) noexcept {
    queue_surface_event(editor, surface_event_for(input));
}

} // namespace vst3_host
