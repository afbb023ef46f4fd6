#pragma once
// The editor on a frame surface that the host lends instead of a window: the plug-in's editor
// thread reads the host's input records from it, hands each finished frame over, waits on it
// for input and asks it for a mouse cursor. The host's callbacks are called from the editor
// thread only.

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "rudez/child/editor.hpp"
#include "rudez/ui/input.hpp"
#include "rudez/ui/platform.hpp"
#include "vst3/gui.hpp"

namespace player_vst {

inline constexpr std::size_t surface_poll_capacity = 64;  // records read per turn
inline constexpr std::uint32_t max_surface_wait_ms = 100; // the host sleeps no longer
inline constexpr std::uint32_t no_pending_language = 10;  // language code: none received
inline constexpr std::uint8_t no_pending_appearance = 2;  // appearance flag: none received
inline constexpr std::int32_t no_cursor_sent = -1;

/// The key under which the host's appearance waits in the editor's context until the editor
/// application takes it (a bool: dark).
inline constexpr const char* host_finish_key = "player-host-finish";

/// Record kinds of `SurfaceEvent`.
enum class SurfaceEventKind : std::int32_t {
    Move = 1,
    ButtonDown = 2,
    ButtonUp = 3,
    Leave = 4,
    Scroll = 5,
    KeyDown = 6,
    KeyUp = 7,
    Text = 8,
    Appearance = 10,
    Language = 12,
};

/// A copy of the host's structure when it can be used: not null, version 1, at least 48 bytes
/// and all four callbacks present. A longer structure is accepted; its size field is kept.
[[nodiscard]] std::optional<vst3::FrameSurface> check_frame_surface(const void* candidate) noexcept;

/// The toolkit's modifiers of a record's modifier word: bit 0 shift, 1 ctrl, 2 alt, 3 command.
[[nodiscard]] rudez::Modifiers surface_modifiers(std::uint32_t word) noexcept;
/// The toolkit key of a record's key field 1..=35; none outside.
[[nodiscard]] std::optional<rudez::Key> surface_key(std::int32_t field) noexcept;
/// The cursor code sent for a toolkit cursor; 0 (arrow) for those without one of their own.
[[nodiscard]] std::int32_t surface_cursor_code(rudez::CursorIcon icon) noexcept;
/// The milliseconds asked of the host for a wait: at least 1, at most 100.
[[nodiscard]] std::uint32_t surface_wait_ms(std::chrono::nanoseconds timeout) noexcept;

/// The editor's premultiplied pixels with straight alpha, as a frame surface carries them: each
/// colour byte becomes byte × 255 / alpha rounded to nearest (at most 255); alpha 0 gives a
/// pixel of zeros. `out` holds as many pixels as `pixels`.
void unpremultiply_pixels(std::span<const std::uint32_t> pixels,
                          std::span<std::uint32_t> out) noexcept;

class SurfaceClient final : public rudez::child::SurfaceBackend {
public:
    explicit SurfaceClient(const vst3::FrameSurface& surface) noexcept : surface_(surface) {}

    /// Reads up to 64 records and turns them into the toolkit's input; then applies the host's
    /// language and appearance, each at most once per batch.
    rudez::child::SurfaceInput pump_input(rudez::Context& context) override;
    /// Hands the frame over, with straight alpha, when 1 ≤ width × height ≤ the pixel count.
    void present(std::span<const std::uint32_t> pixels, std::uint32_t width,
                 std::uint32_t height) override;
    /// Sends the cursor's code when it differs from the one sent last.
    void map_cursor(rudez::CursorIcon icon) override;
    void wait(std::chrono::nanoseconds timeout) override { (void)wait_for_input(timeout); }
    /// Whether the host reported input pending.
    bool wait_for_input(std::chrono::nanoseconds timeout);

    [[nodiscard]] std::int32_t last_cursor() const noexcept { return last_cursor_; }
    /// The modifiers of the last record read; they outlast the batch.
    [[nodiscard]] rudez::Modifiers input_modifiers() const noexcept { return input_modifiers_; }

private:
    vst3::FrameSurface surface_;
    std::int32_t last_cursor_ = no_cursor_sent;
    std::uint32_t pending_language_ = no_pending_language;
    std::uint8_t pending_appearance_ = no_pending_appearance;
    rudez::Modifiers input_modifiers_;
    std::vector<vst3::SurfaceEvent> records_ =
        std::vector<vst3::SurfaceEvent>(surface_poll_capacity);
    std::vector<std::uint32_t> straight_; // the converted frame, reused while the size stays
};

} // namespace player_vst
