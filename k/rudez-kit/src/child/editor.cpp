/*
 * Runs a plug-in's editor on a thread of its own, drawing either into a supplied surface or into a
 * child of an X11 window. Opening checks the size, starts the thread and blocks until it reports
 * ready or gives up. Each turn of the thread takes the queued commands, pumps input, paints when
 * something calls for it, then waits. Opener and thread share a command queue under a mutex and an
 * atomic close flag; the kit context, pixels and window are used on the thread alone. Closing sets
 * the flag, marks the sender gone and joins.
 */
#include "rudez/child/editor.hpp"

#include "child/textures.hpp"
#include "rudez/child/window.hpp"

#include "raster/renderer.hpp"
#include "raster/surface.hpp"

#include <cmath>
#include <new>
#include <optional>

#include <pthread.h>

namespace rudez::child {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// A turn that painted is stretched to this length, so continuous repainting stays near 60 frames a
// second.
constexpr auto frame_budget = milliseconds(16);
// The longest wait asked for in one turn. Sending a command or setting the close flag signals
// nothing, so this bounds how long they go unnoticed while idle.
constexpr auto idle_wait = milliseconds(25);

// The opener waits for the thread's first answer: true once it is ready, false when it ends
// without getting there.
struct ReadyChannel {
    std::mutex mutex;
    std::condition_variable changed;
    std::optional<bool> answer;

    void send(bool ready) {
        {
            const std::lock_guard lock(mutex);
            // The first answer stands: the false sent when the thread ends does nothing after
            // start has sent true.
            if (answer)
                return;
            answer = ready;
        }
        changed.notify_all();
    }
    bool receive() {
        std::unique_lock lock(mutex);
        // The predicate covers an answer sent before the opener got here as well as spurious
        // wake-ups.
        changed.wait(lock, [&] { return answer.has_value(); });
        return *answer;
    }
};

// The editor's window as the kit sees it: nothing of a top-level window, no clipboard (the
// editor never owns an X11 selection), the cursor kept for the surface.
class EditorWindow final : public NativeWindow {
public:
    void set_title(const std::string&) override {}
    void minimize() override {}
    void set_maximized(bool) override {}
    bool is_maximized() const override { return false; }
    bool is_fullscreen() const override { return false; }
    bool is_focused() const override { return focused; }
    void set_cursor(CursorIcon icon) override { cursor = icon; }
    std::string clipboard_text() const override { return {}; }
    void set_clipboard_text(const std::string&) override {}
    void begin_drag_move() override {}
    void begin_resize(ResizeDirection) override {}

    // Copied from the thread's focus state before each frame, so that the kit reads the same value
    // here as in the raw input.
    bool focused = true;
    CursorIcon cursor = CursorIcon::Default;
};

// What the opener hands over to the thread. A null surface selects the X11 path, and only then is
// parent used. Width and height are pixels.
struct ThreadArgs {
    std::unique_ptr<EditorApp> app;
    std::unique_ptr<SurfaceBackend> surface;
    std::uint64_t parent = 0;
    std::uint32_t width = 1;
    std::uint32_t height = 1;
    float scale = 1.0f;
    std::shared_ptr<detail::CommandChannel> channel;
    std::shared_ptr<std::atomic<bool>> close_flag;
    std::shared_ptr<ReadyChannel> ready;
};

class EditorThread {
public:
    explicit EditorThread(ThreadArgs args) : a_(std::move(args)) {}

    void run() {
        // Whatever ends the thread, the opener hears of it and the channel knows it is gone.
        struct Release {
            ThreadArgs& a;
            ~Release() {
                // Runs last in run, after on_exit and the window's end. It frees an opener still
                // blocked in receive when start failed or threw.
                a.ready->send(false);
                const std::lock_guard lock(a.channel->mutex);
                // Set under the same lock that send takes, so no command can be queued after the
                // queue is emptied.
                a.channel->receiver_gone = true;
                a.channel->queue.clear();
            }
        } release{a_};
        try {
            if (start())
                loop();
        } catch (...) {
            // Nothing may leave this thread: in a host it would end the process.
        }
        // The app hears of the exit even when start failed, and while the window, if there is one,
        // still exists.
        try {
            a_.app->on_exit();
        } catch (...) {
        }
        window_.reset();
    }

private:
    bool closing() const { return a_.close_flag->load(); }

    bool start() {
        if (closing())
            return false;
        if (!a_.surface) {
            // X11 window ids are 32 bits wide. The cast below would turn a larger value into
            // another window's id: 0x100000001 would become 1.
            if (a_.parent > 0xFFFFFFFFu)
                return false;
            auto made =
                ChildWindow::create(static_cast<std::uint32_t>(a_.parent), a_.width, a_.height);
            if (!made)
                return false;
            window_ = std::move(*made);
            // The opening size is cut to the parent's but never below one pixel: 800 × 600 asked
            // for in a 640 × 480 parent opens at 640 × 480.
            width_ = std::max(1u, std::min(a_.width, window_->parent_width()));
            height_ = std::max(1u, std::min(a_.height, window_->parent_height()));
            if (width_ != window_->width() || height_ != window_->height())
                (void)window_->resize(width_, height_);
        } else {
            width_ = std::max(1u, a_.width);
            height_ = std::max(1u, a_.height);
        }
        textures_ = std::make_shared<RasterTextureStore>();
        context_ = std::make_unique<Context>(textures_, &native_);
        renderer_ = raster::new_raster_renderer(!a_.surface);
        pixels_.assign(std::size_t{width_} * height_, 0);
        start_instant_ = Clock::now();
        // A deadline already reached makes the first turn paint without waiting for input.
        deadline_ = start_instant_;
        scale_ = editor_scale(a_.scale);
        // Sent once all of the above is built. An exception before this point ends in run, where
        // the opener is told false instead.
        a_.ready->send(true);
        return !closing();
    }

    // false: the thread is to end.
    bool drain_commands() {
        // Takes one command per turn of the loop, so the lock is not held while the window is
        // resized and the sender is not kept waiting. All waiting commands are applied before the
        // next paint: two queued resizes give one frame, at the second size.
        for (;;) {
            std::optional<EditorCommand> command;
            {
                const std::lock_guard lock(a_.channel->mutex);
                if (!a_.channel->queue.empty()) {
                    command = a_.channel->queue.front();
                    a_.channel->queue.pop_front();
                } else if (a_.channel->sender_gone) {
                    // Looked at only when the queue is empty, so a departed sender's commands are
                    // still taken first unless the close flag is set.
                    return false;
                }
            }
            if (!command)
                return true;
            if (std::holds_alternative<Close>(*command))
                return false;
            if (const auto* resize = std::get_if<Resize>(&*command)) {
                width_ = std::max(1u, resize->width);
                height_ = std::max(1u, resize->height);
                if (window_)
                    (void)window_->resize(width_, height_);
            } else if (const auto* scale = std::get_if<Scale>(&*command)) {
                scale_ = editor_scale(scale->factor);
            } else if (const auto* focus = std::get_if<Focus>(&*command)) {
                focused_ = focus->focused;
            }
            // Makes a paint due, since a new size, scale or focus changes the picture without any
            // input event.
            deadline_ = Clock::now();
            if (closing())
                return false;
        }
    }

    void loop() {
        for (;;) {
            const auto turn_start = Clock::now();
            if (closing() || !drain_commands())
                return;
            bool painted = false;
            RawInput raw;
            bool host_changed = false;
            bool input_ok = true;
            if (a_.surface) {
                SurfaceInput in = a_.surface->pump_input(*context_);
                raw = std::move(in.raw);
                host_changed = in.host_changed;
            } else if (auto in = window_->pump(scale_); in) {
                raw = std::move(in->raw);
                host_changed = window_->take_repaint_mark();
            } else {
                // Without input there is no paint this turn. The deadline is kept, so a due frame
                // stays due for the next turn.
                input_ok = false;
            }
            if (input_ok) {
                const auto now = Clock::now();
                // Any one of five causes leads to a paint: input events, a deadline reached, no
                // frame yet, the app's wish, or a change reported by the host side.
                const bool due = deadline_ && now >= *deadline_;
                if (due)
                    deadline_.reset();
                const bool app_wants = a_.app->needs_repaint();
                if (!raw.events.empty() || due || !painted_once_ || app_wants || host_changed)
                    painted = paint(std::move(raw));
            }
            wait(painted, turn_start);
            if (closing())
                return;
        }
    }

    // Builds, rasterizes and presents one frame. Only running out of memory inside the try block
    // is survived; other exceptions, and any from before_frame, end the loop through run.
    bool paint(RawInput raw) {
        a_.app->before_frame(*context_);
        painted_once_ = true;
        // Presenting to the window passes no size, so the window has to match the buffer sized
        // from width_ and height_ below.
        if (window_ && (window_->width() != width_ || window_->height() != height_))
            (void)window_->resize(width_, height_);
        // Seconds since start from a steady clock, so changes to the system time cannot move the
        // kit's time backwards.
        raw.time = std::chrono::duration<double>(Clock::now() - start_instant_).count();
        raw.focused = focused_;
        native_.focused = focused_;
        // The kit lays out in points: 800 pixels at scale 2 are 400 points.
        raw.screen_size = {static_cast<float>(width_) / scale_,
                           static_cast<float>(height_) / scale_};
        raw.pixels_per_point = scale_;
        try {
            const FrameOutput output = context_->run(raw, [&](Ui& ui) { a_.app->frame(ui); });
            const std::vector<raster::ClippedPrimitive> primitives = primitives_of(output);
            // Taken after the run, because the app may upload textures while it builds the frame.
            const raster::TextureDelta delta = textures_->take_delta();
            pixels_.resize(std::size_t{width_} * height_, 0);
            const auto target =
                raster::new_surface_buffer(pixels_.data(), pixels_.size(), width_, height_);
            if (target)
                (void)raster::rasterize_frame(renderer_, *target, primitives, delta,
                                              output.pixels_per_point);
            if (a_.surface) {
                a_.surface->present(pixels_, width_, height_);
                a_.surface->map_cursor(output.cursor);
            } else {
                (void)window_->present(pixels_);
            }
            deadline_.reset();
            // An infinite delay, or one of a year or more, leaves no deadline; a huge value would
            // overflow when converted to clock ticks. A delay of 0.5 sets the deadline half a
            // second ahead, and a negative one counts as now.
            if (std::isfinite(output.repaint_after) && output.repaint_after < 86400.0 * 365)
                deadline_ = Clock::now() +
                            std::chrono::duration_cast<Clock::duration>(
                                std::chrono::duration<double>(std::max(0.0, output.repaint_after)));
            ++frames_;
        } catch (const std::bad_alloc&) {
            // The frame's buffers could not be had: skip it, and start the renderer afresh so
            // that the next frame redraws everything.
            renderer_ = raster::new_raster_renderer(!a_.surface);
            pixels_.clear();
            pixels_.shrink_to_fit();
        }
        // Also true for a skipped frame, so that wait paces the turn like any other painted one.
        return true;
    }

    // Chooses how long to sleep. After a paint that took 6 ms, 10 ms of the budget remain; a
    // deadline 500 ms away raises that to 500, which is then cut to 25. A deadline already past
    // leaves the 10 ms. Without a paint, a deadline 8 ms away gives 8 ms.
    void wait(bool painted, Clock::time_point turn_start) {
        const auto now = Clock::now();
        Clock::duration timeout;
        if (painted) {
            const auto spent = now - turn_start;
            Clock::duration budget = spent >= std::chrono::seconds(1) || spent >= frame_budget
                                         ? Clock::duration::zero()
                                         : frame_budget - spent;
            if (deadline_)
                budget = std::max(budget, *deadline_ - now);
            timeout = std::min<Clock::duration>(budget, idle_wait);
        } else if (deadline_) {
            timeout = std::min<Clock::duration>(std::max(*deadline_ - now, Clock::duration::zero()),
                                                idle_wait);
        } else {
            timeout = idle_wait;
        }
        if (timeout <= Clock::duration::zero())
            return;
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(timeout);
        if (a_.surface)
            a_.surface->wait(ns);
        else
            window_->wait(ns);
    }

    ThreadArgs a_;
    std::unique_ptr<ChildWindow> window_;
    // Declared before context_, which is given a pointer to it, and so destroyed after it.
    EditorWindow native_;
    std::shared_ptr<RasterTextureStore> textures_;
    std::unique_ptr<Context> context_;
    raster::RasterRenderer renderer_;
    std::vector<std::uint32_t> pixels_;
    std::uint32_t width_ = 1;
    std::uint32_t height_ = 1;
    // Pixels per point, already limited by editor_scale.
    float scale_ = 1.0f;
    bool focused_ = true;
    bool painted_once_ = false;
    Clock::time_point start_instant_;
    // When the next paint is due; empty when nothing is scheduled.
    std::optional<Clock::time_point> deadline_;
    std::uint64_t frames_ = 0;
};

// Checks on the sender's side, so the thread receives only usable sizes and scales. Close and
// Focus carry nothing to refuse.
bool command_valid(const EditorCommand& command) {
    if (const auto* resize = std::get_if<Resize>(&command))
        return resize->width >= 1 && resize->height >= 1 &&
               size_in_range(resize->width, resize->height);
    if (const auto* scale = std::get_if<Scale>(&command))
        return std::isfinite(scale->factor);
    return true;
}

} // namespace

bool editor_size_valid(std::uint64_t width, std::uint64_t height, float scale) noexcept {
    return width >= 1 && height >= 1 && size_in_range(width, height) && std::isfinite(scale);
}

float editor_scale(float factor) noexcept {
    // Limits a scale instead of refusing it: 0.1 becomes 0.5 and 10 becomes 4. NaN has no place in
    // the range, which is why callers must check for a finite value first.
    return std::clamp(factor, 0.5f, 4.0f);
}

std::expected<std::unique_ptr<EditorFrame>, EditorError>
open_editor_frame(std::unique_ptr<EditorApp> app,
                  std::variant<std::unique_ptr<SurfaceBackend>, std::uint64_t> backend,
                  std::uint32_t width, std::uint32_t height, float scale) {
    if (!editor_size_valid(width, height, scale))
        return std::unexpected(EditorError{"the editor size or scale is out of range"});
    ThreadArgs args;
    args.app = std::move(app);
    if (auto* surface = std::get_if<std::unique_ptr<SurfaceBackend>>(&backend))
        args.surface = std::move(*surface);
    else
        args.parent = std::get<std::uint64_t>(backend);
    args.width = width;
    args.height = height;
    args.scale = scale;
    args.channel = std::make_shared<detail::CommandChannel>();
    args.close_flag = std::make_shared<std::atomic<bool>>(false);
    args.ready = std::make_shared<ReadyChannel>();

    std::unique_ptr<EditorFrame> frame(new EditorFrame);
    frame->channel_ = args.channel;
    frame->close_flag_ = args.close_flag;
    // Kept apart because args is moved into the thread below.
    const std::shared_ptr<ReadyChannel> ready = args.ready;
    try {
        frame->thread_ = std::thread([body = std::make_shared<EditorThread>(std::move(args))] {
            ::pthread_setname_np(::pthread_self(), "rudez-editor");
            body->run();
        });
    } catch (...) {
        // Dropping the frame here is harmless to the channel: sender_present_ is still false and
        // there is no thread to join.
        return std::unexpected(EditorError{"the editor thread could not be started"});
    }
    frame->sender_present_ = true;
    // Blocks until start has succeeded or the thread is finishing. A false answer comes from the
    // end of run, so the join that follows is short.
    if (!ready->receive()) {
        frame->close_flag_->store(true);
        frame->thread_.join();
        return std::unexpected(EditorError{"the editor could not be opened"});
    }
    return frame;
}

std::expected<std::unique_ptr<EditorFrame>, EditorError>
open_surface_editor(std::unique_ptr<EditorApp> app, std::unique_ptr<SurfaceBackend> surface,
                    std::uint32_t width, std::uint32_t height, float scale) {
    // A null surface has to stop here: the thread tells the two kinds of editor apart by whether
    // it has a surface, and would go on to look for a parent window.
    if (!editor_size_valid(width, height, scale) || !surface)
        return std::unexpected(EditorError{"the editor size or scale is out of range"});
    return open_editor_frame(std::move(app), std::move(surface), width, height, scale);
}

std::expected<std::unique_ptr<EditorFrame>, EditorError>
open_x11_editor(std::unique_ptr<EditorApp> app, std::uint64_t parent, std::uint32_t width,
                std::uint32_t height, float scale) {
    if (!editor_size_valid(width, height, scale))
        return std::unexpected(EditorError{"the editor size or scale is out of range"});
    return open_editor_frame(std::move(app), parent, width, height, scale);
}

// Queues a command without waiting for it to take effect; false means it was not queued.
// sender_present_ is read without a lock, so send and close must not run at the same time on
// different threads.
bool EditorFrame::send(const EditorCommand& command) {
    if (!command_valid(command))
        return false;
    // The flag comes before the queue checks, so a Close ends the thread even when the queue is
    // full and this returns false.
    if (std::holds_alternative<Close>(command))
        close_flag_->store(true);
    if (!sender_present_)
        return false;
    const std::lock_guard lock(channel_->mutex);
    if (channel_->receiver_gone || channel_->queue.size() >= command_capacity)
        return false;
    channel_->queue.push_back(command);
    return true;
}

// Ends the thread and waits for it; a second call, such as the destructor's, finds nothing left to
// do. It must not be called from the app's callbacks, which run on the very thread being joined.
void EditorFrame::close() {
    if (close_flag_)
        close_flag_->store(true);
    if (sender_present_) {
        {
            const std::lock_guard lock(channel_->mutex);
            // With a full queue the Close is left out; the flag set above ends the thread all the
            // same.
            if (!channel_->receiver_gone && channel_->queue.size() < command_capacity)
                channel_->queue.push_back(Close{});
            channel_->sender_gone = true;
        }
        sender_present_ = false;
    }
    if (thread_.joinable())
        thread_.join();
}

EditorFrame::~EditorFrame() {
    close();
}

} // namespace rudez::child
