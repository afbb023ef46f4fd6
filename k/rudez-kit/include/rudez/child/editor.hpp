#pragma once
// The plug-in editor's thread: each open editor runs on a thread of its own ("rudez-editor")
// that owns its toolkit context, runs the application's interface when something changed,
// draws it with the software rasteriser and presents the pixels to its own X11 window inside
// the host's, or to a frame surface the host lends. The host's thread holds an `EditorFrame`:
// a bounded command channel and a close flag.

#include "rudez/ui/context.hpp"
#include "rudez/ui/input.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <expected>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <variant>

namespace rudez::child {

struct Resize {
    std::uint32_t width = 1;
    std::uint32_t height = 1;
};
struct Scale {
    float factor = 1.0f;
};
struct Focus {
    bool focused = true;
};
struct Close {};
using EditorCommand = std::variant<Resize, Scale, Focus, Close>;

inline constexpr std::size_t command_capacity = 8;

/// What the editor thread reaches of the application; called on the editor thread only, in the
/// order of one loop turn.
class EditorApp {
public:
    virtual ~EditorApp() = default;
    /// Before each interface frame.
    virtual void before_frame(Context& context) = 0;
    /// The toolkit's frame function.
    virtual void frame(Ui& ui) = 0;
    /// Once per loop turn: whether the interface shows something that changed.
    virtual bool needs_repaint() = 0;
    /// Once, when the thread ends.
    virtual void on_exit() = 0;
};

/// What one turn reads from a frame surface.
struct SurfaceInput {
    RawInput raw;
    bool host_changed = false; // the host asks for a new frame
};

/// A frame surface lent by the host. The editor's pixels are premultiplied, alpha in the high
/// byte and red in the low one.
class SurfaceBackend {
public:
    virtual ~SurfaceBackend() = default;
    /// The input for the next frame. The host's language and appearance settings arrive with
    /// the input and go into the editor's context, which is why it is handed in.
    virtual SurfaceInput pump_input(Context& context) = 0;
    virtual void present(std::span<const std::uint32_t> pixels, std::uint32_t width,
                         std::uint32_t height) = 0;
    virtual void map_cursor(CursorIcon icon) = 0;
    /// Waits up to `timeout`, or less when input arrives.
    virtual void wait(std::chrono::nanoseconds timeout) = 0;
};

struct EditorError {
    std::string text;
    std::string message() const { return text; }
    std::string debug_text() const { return "editor: " + text; }
};

/// Each side in 1..=8192, at most 16,777,216 pixels, and a finite scale.
bool editor_size_valid(std::uint64_t width, std::uint64_t height, float scale) noexcept;

/// The scale the editor draws at: clamped to 0.5..=4.
float editor_scale(float factor) noexcept;

namespace detail {
struct CommandChannel {
    std::mutex mutex;
    std::deque<EditorCommand> queue;
    bool sender_gone = false;
    bool receiver_gone = false;
};
} // namespace detail

class EditorFrame {
public:
    ~EditorFrame(); // closes
    EditorFrame(const EditorFrame&) = delete;
    EditorFrame& operator=(const EditorFrame&) = delete;

    /// Offers a command without waiting; false when it was dropped (it failed its checks, the
    /// channel held 8 commands, or the thread is gone). Close also sets the close flag.
    bool send(const EditorCommand& command);
    /// Sets the close flag, offers Close and waits for the thread to end: at most one turn of
    /// its loop and its current frame. Never call it on the editor thread.
    void close();
    bool is_open() const noexcept { return thread_.joinable(); }

private:
    friend std::expected<std::unique_ptr<EditorFrame>, EditorError>
    open_editor_frame(std::unique_ptr<EditorApp>,
                      std::variant<std::unique_ptr<SurfaceBackend>, std::uint64_t>, std::uint32_t,
                      std::uint32_t, float);
    EditorFrame() = default;

    std::shared_ptr<detail::CommandChannel> channel_;
    std::shared_ptr<std::atomic<bool>> close_flag_;
    bool sender_present_ = false;
    std::thread thread_;
};

/// The editor over a host's frame surface.
std::expected<std::unique_ptr<EditorFrame>, EditorError>
open_surface_editor(std::unique_ptr<EditorApp> app, std::unique_ptr<SurfaceBackend> surface,
                    std::uint32_t width, std::uint32_t height, float scale);

/// The editor in an X11 window of its own, a child of the host's window `parent`.
std::expected<std::unique_ptr<EditorFrame>, EditorError>
open_x11_editor(std::unique_ptr<EditorApp> app, std::uint64_t parent, std::uint32_t width,
                std::uint32_t height, float scale);

/// Either backend: the surface, or the host's X11 window id.
std::expected<std::unique_ptr<EditorFrame>, EditorError>
open_editor_frame(std::unique_ptr<EditorApp> app,
                  std::variant<std::unique_ptr<SurfaceBackend>, std::uint64_t> backend,
                  std::uint32_t width, std::uint32_t height, float scale);

} // namespace rudez::child
