#pragma once
// The plug-in editor's own X11 window inside the host's window, an XEMBED client: created over
// a connection of its own with the parent's depth, visual and colormap; its events become the
// toolkit's raw input; finished frames go up with PutImage in tiles that fit the server's
// request length. Every operation runs on the thread that created the window.

#include "rudez/child/keyboard.hpp"
#include "rudez/ui/input.hpp"

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include <xcb/xcb.h>

namespace rudez::child {

inline constexpr std::uint32_t max_side = 8192;
inline constexpr std::uint64_t max_pixels = 16'777'216;

/// Whether a frame of this size may be drawn (each side at most 8192, at most 16,777,216 pixels).
constexpr bool size_in_range(std::uint64_t width, std::uint64_t height) noexcept {
    return width <= max_side && height <= max_side && width * height <= max_pixels;
}

struct ChildWindowError {
    enum class Kind : std::uint8_t {
        wrong_thread,
        no_parent,
        size_out_of_range,
        invalid_scale,
        pixel_count_mismatch,
        unsupported,
        window_destroyed,
        out_of_memory,
        connection,
        request,
        reply,
        keyboard,
    };
    Kind kind = Kind::unsupported;
    std::string detail;         // what was unsupported, or the X11 failure
    std::uint64_t expected = 0; // pixel count mismatch
    std::uint64_t given = 0;
    std::optional<KeyboardError> keyboard; // why the keyboard could not be made

    std::string message() const;
    std::string debug_text() const;
};

/// How the parent's pixels are laid out in 32-bit words.
struct PixelFormat {
    bool has_alpha = false;
    std::uint8_t alpha_shift = 0;
    std::uint8_t red_shift = 16;
    std::uint8_t green_shift = 8;
    std::uint8_t blue_shift = 0;
    std::uint8_t depth = 24;
    std::uint8_t byte_order = 0; // 0 least significant byte first, 1 most significant first
    friend bool operator==(const PixelFormat&, const PixelFormat&) = default;
};

/// The parent's visual and the server's pixmap format of its depth.
struct VisualFacts {
    std::uint8_t depth = 24;
    std::uint8_t visual_class = XCB_VISUAL_CLASS_TRUE_COLOR;
    std::uint32_t red_mask = 0xFF0000;
    std::uint32_t green_mask = 0xFF00;
    std::uint32_t blue_mask = 0xFF;
    std::uint8_t format_depth = 24;
    std::uint8_t bits_per_pixel = 32;
    std::uint8_t scanline_pad = 32;
    std::uint8_t image_byte_order = 0;
};

/// The pixel format of a parent, or unsupported (only 24- and 32-bit TrueColor with 8-bit
/// channels in 32-bit pixels).
std::expected<PixelFormat, ChildWindowError> derive_pixel_format(const VisualFacts& facts);

/// Whether the renderer's words (alpha, red, green, blue from the high byte down) go out as
/// they are.
bool sends_unchanged(const PixelFormat& format) noexcept;

/// One renderer word in the parent's format, in the order its bytes are sent.
std::uint32_t convert_pixel(std::uint32_t word, const PixelFormat& format) noexcept;

struct UploadTiles {
    std::uint32_t width = 1;
    std::uint32_t height = 1;
};
/// The tile of one PutImage for a frame, at most 1 MiB and within the request length.
std::expected<UploadTiles, ChildWindowError>
plan_upload_tiles(std::uint64_t max_request_bytes, std::uint32_t width, std::uint32_t height);

/// One pass of the event reader: the toolkit's raw input and the window's focus.
struct ChildInput {
    RawInput raw;
    bool focused = false;            // window focus and not modal
    std::vector<bool> focus_changes; // each change of that focus in this pass, in order
};

class ChildWindow {
public:
    /// Creates and maps the window in `parent`; `width` or `height` 0 makes a 1 × 1 window that
    /// keeps its size until resized to a non-zero one.
    static std::expected<std::unique_ptr<ChildWindow>, ChildWindowError>
    create(std::uint32_t parent, std::uint32_t width, std::uint32_t height);
    ~ChildWindow();
    ChildWindow(const ChildWindow&) = delete;
    ChildWindow& operator=(const ChildWindow&) = delete;

    /// Reads the pending events (at most 512) without blocking.
    std::expected<ChildInput, ChildWindowError> pump(float scale);
    /// Uploads a frame of width × height pixels in the renderer's byte order.
    std::expected<void, ChildWindowError> present(std::span<const std::uint32_t> pixels);
    std::expected<void, ChildWindowError> resize(std::uint32_t width, std::uint32_t height);
    /// Waits until the connection has something to read, or the time is up.
    bool wait(std::chrono::nanoseconds timeout);

    std::uint32_t id() const noexcept { return window_; }
    std::uint32_t width() const noexcept { return width_; }
    std::uint32_t height() const noexcept { return height_; }
    std::uint32_t parent_width() const noexcept { return parent_width_; }
    std::uint32_t parent_height() const noexcept { return parent_height_; }
    const PixelFormat& pixel_format() const noexcept { return format_; }
    std::uint64_t max_request_bytes() const noexcept { return max_request_bytes_; }
    bool destroyed() const noexcept { return destroyed_; }
    /// The repaint mark (set at creation and by Expose), cleared by taking it.
    bool take_repaint_mark() noexcept {
        const bool marked = repaint_marked_;
        repaint_marked_ = false;
        return marked;
    }
    /// The PutImage requests of the last frame.
    std::uint64_t last_upload_requests() const noexcept { return last_upload_requests_; }

private:
    ChildWindow() = default;
    std::expected<void, ChildWindowError> check(bool allow_destroyed = false) const;
    void set_window_focus(bool on, ChildInput& input, float scale);
    void set_modal(bool on, ChildInput& input, float scale);
    void release_buttons(std::vector<Event>& events, float scale);
    Vec2 pointer_at(float scale) const noexcept;
    void note_focus(bool before, ChildInput& input);
    bool effective_focus() const noexcept { return window_focus_ && !modal_; }
    // The steps of one pump pass, one per family of events.
    std::expected<void, ChildWindowError>
    read_event(const xcb_generic_event_t& event, ChildInput& input, float scale, bool& key_handled);
    void read_button(const xcb_button_press_event_t& button, bool pressed, float scale,
                     std::vector<Event>& events);
    void request_embedder_focus(xcb_timestamp_t timestamp);
    void read_pointer_move(std::int16_t x, std::int16_t y, std::uint16_t state, float scale,
                           std::vector<Event>& events);
    void read_xembed_message(const xcb_client_message_event_t& message, ChildInput& input,
                             float scale);
    std::expected<void, ChildWindowError> read_key(const xcb_key_press_event_t& key, bool pressed,
                                                   std::vector<Event>& events);
    std::expected<void, ChildWindowError> remake_keyboard(std::vector<Event>& events);
    std::expected<void, ChildWindowError>
    read_configure(const xcb_configure_notify_event_t& notify);
    std::expected<void, ChildWindowError> finish_pass(ChildInput& input, bool key_handled,
                                                      float scale);

    xcb_connection_t* connection_ = nullptr;
    std::thread::id owner_;
    std::uint32_t window_ = 0;
    std::uint32_t parent_ = 0;
    std::uint32_t gc_ = 0;
    std::uint32_t xembed_atom_ = 0;
    std::uint32_t parent_width_ = 0;
    std::uint32_t parent_height_ = 0;
    std::uint32_t width_ = 0;
    std::uint32_t height_ = 0;
    bool size_zero_ = false;
    std::uint32_t configure_serial_ = 0;
    std::uint64_t max_request_bytes_ = 0;
    PixelFormat format_;
    std::vector<std::uint32_t> upload_;
    std::uint64_t last_upload_requests_ = 0;

    // The pointer.
    std::int16_t pointer_x_ = 0; // window pixels
    std::int16_t pointer_y_ = 0;
    std::uint16_t modifier_mask_ = 0;
    bool pressed_[5] = {false, false, false, false,
                        false}; // primary, secondary, middle, extra 1, 2
    bool window_focus_ = false;
    bool modal_ = false;

    std::unique_ptr<X11Keyboard> keyboard_;
    bool destroyed_ = false;
    bool repaint_marked_ = true;
    std::chrono::steady_clock::time_point created_;
};

} // namespace rudez::child
