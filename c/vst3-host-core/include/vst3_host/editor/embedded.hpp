#pragma once
// A plug-in editor drawn inside the program's own window. The plug-in's thread presents pixel
// frames through a FrameSurface, waits on it for input and polls the events the interface
// queues; the interface takes the newest frame when it draws, forwards size, focus and input,
// and runs the editor's timers. A thread of its own only paces those timers: it wakes the
// interface, which calls onTimer on its own thread, where editors expect their timers.

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <variant>
#include <vector>

#include "vst3/gui.hpp"
#include "vst3_host/com/frame.hpp"
#include "vst3_host/com/ptr.hpp"
#include "vst3_host/runtime/instance.hpp"

namespace vst3_host {

inline constexpr std::uint32_t max_surface_extent = 8192;     // pixels per side of a frame
inline constexpr std::size_t surface_event_capacity = 256;    // input records kept
inline constexpr std::uint32_t max_surface_wait_ms = 100;     // longest wait_events sleep
inline constexpr std::uint64_t idle_timer_wait_ms = 100;      // timer pace without timers
inline constexpr std::uint32_t default_embedded_width = 980;  // logical pixels
inline constexpr std::uint32_t default_embedded_height = 620; // logical pixels
inline constexpr float min_editor_scale = 0.5f;
inline constexpr float max_editor_scale = 4.0f;

/// Asks the program's interface to repaint soon.
using EditorWake = std::function<void()>;

/// One presented frame: width × height pixels of red, green, blue and straight alpha bytes.
struct EditorFrame {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> pixels;
};

struct EditorSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    friend bool operator==(const EditorSize&, const EditorSize&) = default;
};

/// What the program and the plug-in's thread share behind a FrameSurface's context.
struct EmbeddedSurface {
    EditorWake wake;
    struct Frame {
        std::mutex lock;
        std::vector<std::uint8_t> pixels; // width × height × 4 bytes
        std::uint64_t serial = 0;         // one more per present
        std::uint32_t width = 0;
        std::uint32_t height = 0;
    } frame;
    struct Queue {
        std::mutex lock;
        std::condition_variable ready;
        std::array<vst3::SurfaceEvent, surface_event_capacity> ring{}; // oldest at `first`
        std::size_t first = 0;
        std::size_t count = 0;
        bool wake_requested = false;
        bool closed = false;
    } queue;
    struct Size {
        std::mutex lock;
        std::uint32_t width = default_embedded_width; // logical pixels the editor asks for
        std::uint32_t height = default_embedded_height;
    } size;
    std::atomic<std::int32_t> cursor{0}; // the shape the plug-in asked for last
    std::atomic<float> scale{1.0f};      // 0.5..4.0
};

[[nodiscard]] float limit_editor_scale(float scale) noexcept;
/// A surface with its scale limited to 0.5..4.0; null when memory runs out.
[[nodiscard]] std::shared_ptr<EmbeddedSurface> new_embedded_surface(EditorWake wake,
                                                                    float scale) noexcept;
/// Calls the surface's wake callback; a throwing callback is ignored.
void wake_interface(EmbeddedSurface& surface) noexcept;
/// Wakes one plug-in thread waiting for input.
void wake_embedded_editor(EmbeddedSurface& surface) noexcept;

// The four FrameSurface callbacks; `context` is an EmbeddedSurface.
void present_surface_frame(void* context, const std::uint32_t* pixels, std::uint32_t width,
                           std::uint32_t height) noexcept;
std::uint32_t poll_surface_events(void* context, vst3::SurfaceEvent* events,
                                  std::uint32_t capacity) noexcept;
std::uint8_t wait_surface_events(void* context, std::uint32_t timeout_ms) noexcept;
void set_surface_cursor(void* context, std::int32_t shape) noexcept;

/// The interface's side of the input queue: a pointer move replaces a pointer move that is the
/// newest record; a full queue drops its oldest record; one waiting plug-in thread is woken.
void push_surface_event(EmbeddedSurface& surface, const vst3::SurfaceEvent& event) noexcept;
/// The newest presented frame when its serial differs from `last_serial`, which it updates.
[[nodiscard]] std::optional<EditorFrame> take_surface_frame(EmbeddedSurface& surface,
                                                            std::uint64_t& last_serial) noexcept;

/// A FrameSurface over `surface`, which must outlive it.
[[nodiscard]] vst3::FrameSurface make_frame_surface(EmbeddedSurface& surface) noexcept;

enum class CursorShape : std::uint8_t {
    Arrow = 0,
    PointingHand = 1,
    Text = 2,
    ResizeVertical = 3,
    ResizeHorizontal = 4,
    Grab = 5,
    Grabbing = 6,
};
/// The shape to show for a code the plug-in set; unknown codes show the arrow.
[[nodiscard]] CursorShape surface_cursor_shape(std::int32_t code) noexcept;

/// Shared by an embedded editor and its timer thread.
struct TimerControl {
    std::mutex lock;
    std::condition_variable wake;
    bool stop = false;
};

/// The host frame handed to an embedded view, and the core inside it, which lives as long as
/// the object is referenced.
struct EmbeddedFrame {
    ComPtr<vst3::FUnknown> object;
    FrameCore* core = nullptr;
};

/// How long the timer thread sleeps: the shortest registered interval (16..250 ms), or 100 ms
/// without timers.
[[nodiscard]] std::uint64_t embedded_timer_wait_ms(FrameCore& core) noexcept;
/// The body of "vst3-embedded-timer": until stopped, sleeps the timer wait and wakes the
/// interface while timers are registered. It never calls the plug-in.
void run_embedded_timer(EmbeddedFrame frame, std::shared_ptr<EmbeddedSurface> surface,
                        std::shared_ptr<TimerControl> control) noexcept;
/// Starts the timer thread; none when it cannot be started.
[[nodiscard]] std::optional<std::thread>
spawn_embedded_timer(const EmbeddedFrame& frame, std::shared_ptr<EmbeddedSurface> surface,
                     std::shared_ptr<TimerControl> control) noexcept;

/// An attached embedded editor, shared between the insert slot and the interface.
class EmbeddedEditor {
public:
    /// Closes the editor when still attached; the FrameSurface goes with it.
    ~EmbeddedEditor();
    EmbeddedEditor(const EmbeddedEditor&) = delete;
    EmbeddedEditor& operator=(const EmbeddedEditor&) = delete;

    [[nodiscard]] bool attached() const noexcept { return attached_.load(); }
    [[nodiscard]] const SharedPlugin& plugin() const noexcept { return plugin_; }
    [[nodiscard]] EmbeddedSurface& surface() const noexcept { return *surface_; }
    [[nodiscard]] FrameCore& frame_core() const noexcept { return *frame_.core; }
    [[nodiscard]] const vst3::FrameSurface& frame_surface() const noexcept {
        return *frame_surface_;
    }
    [[nodiscard]] bool has_timer_thread() noexcept;

private:
    EmbeddedEditor(SharedPlugin plugin, EditorView view, EmbeddedFrame frame,
                   std::shared_ptr<EmbeddedSurface> surface,
                   std::unique_ptr<vst3::FrameSurface> frame_surface) noexcept;
    friend std::shared_ptr<EmbeddedEditor>
    start_embedded_editor(SharedPlugin plugin, EditorView view, EmbeddedFrame frame,
                          std::shared_ptr<EmbeddedSurface> surface,
                          std::unique_ptr<vst3::FrameSurface> frame_surface) noexcept;
    friend std::optional<EditorFrame> take_embedded_frame(EmbeddedEditor&, std::uint64_t&) noexcept;
    friend void resize_embedded_editor(EmbeddedEditor&, float, float, float) noexcept;
    friend void focus_embedded_editor(EmbeddedEditor&, bool) noexcept;
    friend void close_embedded_editor(EmbeddedEditor&) noexcept;

    SharedPlugin plugin_;
    std::mutex view_lock_;
    std::optional<EditorView> view_;
    EmbeddedFrame frame_;
    std::shared_ptr<TimerControl> timer_control_;
    std::shared_ptr<EmbeddedSurface> surface_;
    std::mutex pump_;
    std::mutex thread_lock_;
    std::optional<std::thread> timer_thread_;
    std::atomic<bool> attached_{true};
    std::unique_ptr<vst3::FrameSurface> frame_surface_; // its context holds `surface_`
};

/// The last steps of embedding, after the view accepted the surface: the editor, attached, with
/// its timer thread when one can be started. Null when memory runs out; the view is then
/// removed and detached from its frame, and everything handed in is released.
[[nodiscard]] std::shared_ptr<EmbeddedEditor>
start_embedded_editor(SharedPlugin plugin, EditorView view, EmbeddedFrame frame,
                      std::shared_ptr<EmbeddedSurface> surface,
                      std::unique_ptr<vst3::FrameSurface> frame_surface) noexcept;

/// Runs the editor's timers (unless a teardown holds the pump) and answers the newest frame
/// when its serial differs from `last_serial`, which it then updates.
[[nodiscard]] std::optional<EditorFrame> take_embedded_frame(EmbeddedEditor& editor,
                                                             std::uint64_t& last_serial) noexcept;
/// The logical size the editor asks for; 980 × 620 until it says otherwise.
[[nodiscard]] EditorSize embedded_editor_size(const EmbeddedEditor& editor) noexcept;
/// The panel's logical size and content scale, passed to the view in physical pixels.
void resize_embedded_editor(EmbeddedEditor& editor, float width, float height,
                            float scale) noexcept;
void focus_embedded_editor(EmbeddedEditor& editor, bool focused) noexcept;
/// Queues one input record for the plug-in: pointer moves coalesce, 256 records are kept.
void queue_surface_event(EmbeddedEditor& editor, const vst3::SurfaceEvent& event) noexcept;
/// Wakes the interface when timers are registered, so that it draws and runs them soon.
void request_repaint_if_timers(EmbeddedEditor& editor) noexcept;
/// Detaches the editor once: the plug-in's waits end, the timer thread stops, the view is
/// removed and the timers released. A second call does nothing.
void close_embedded_editor(EmbeddedEditor& editor) noexcept;

struct InputModifiers {
    bool shift = false;
    bool control = false;
    bool alt = false;
    bool command = false;
};

/// The interface's input for an embedded editor. Positions and amounts are already in the
/// editor's physical pixels.
namespace embedded_input {
struct PointerMoved {
    float x = 0;
    float y = 0;
    InputModifiers modifiers;
};
struct Button {
    std::int32_t button = 0; // 0 primary, 1 secondary, 2 middle
    bool pressed = false;
    float x = 0;
    float y = 0;
    InputModifiers modifiers;
};
struct Leave {};
struct Scroll {
    float x = 0;
    float y = 0;
    InputModifiers modifiers;
};
struct Key {
    std::int32_t key = 0; // 0..=34: ArrowDown … Z
    bool pressed = false;
    InputModifiers modifiers;
};
struct Text {
    std::uint32_t code_point = 0;
    InputModifiers modifiers;
};
struct Appearance {
    bool dark = false;
};
struct Language {
    std::int32_t code = 0; // the interface's language code
};
struct Mode {
    std::int32_t value = 0; // the interface's mode; editors that know none skip it
};
} // namespace embedded_input

using EmbeddedInput =
    std::variant<embedded_input::PointerMoved, embedded_input::Button, embedded_input::Leave,
                 embedded_input::Scroll, embedded_input::Key, embedded_input::Text,
                 embedded_input::Appearance, embedded_input::Language, embedded_input::Mode>;

/// The record the plug-in reads for one input; every field the kind does not use is 0.
[[nodiscard]] vst3::SurfaceEvent surface_event_for(const EmbeddedInput& input) noexcept;
void send_embedded_input(EmbeddedEditor& editor, const EmbeddedInput& input) noexcept;

} // namespace vst3_host
