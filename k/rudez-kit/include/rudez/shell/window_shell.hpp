#pragma once
// The chrome of a window without system decorations: the options it is opened with, what the
// chrome asks about the window each frame, the three window buttons, the invisible resize grips
// along the edges, the light rim at the top edge and the status bar at the bottom.

#include "rudez/language.hpp"
#include "rudez/theme.hpp"
#include "rudez/ui/context.hpp"
#include "rudez/ui/ui.hpp"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rudez {

/// The native window options the chrome needs; whatever is absent keeps the runner's default.
struct ViewportOptions {
    std::string title;
    std::optional<bool> transparent;
    std::optional<bool> decorations;
    std::optional<Vec2> inner_size;     // points
    std::optional<Vec2> min_inner_size; // points
};

/// Options with the title, a transparent surface and no system decorations.
ViewportOptions viewport_options_with_title(std::string_view title);

/// The standalone window's sizes, set by the runner before the window opens.
inline constexpr Vec2 standalone_inner_size{1080.0f, 694.0f};
inline constexpr Vec2 standalone_min_inner_size{800.0f, 574.0f};

/// The five colours the chrome paints with, read from the context's current style.
struct ShellMetrics {
    Color32 background;
    Color32 text;
    Color32 weak_text;
    Color32 accent;
    Color32 border;
    friend bool operator==(const ShellMetrics&, const ShellMetrics&) = default;
};
ShellMetrics read_shell_metrics(Context& ctx);

struct WindowState {
    bool maximized = false;
    bool fullscreen = false;
    friend bool operator==(const WindowState&, const WindowState&) = default;
};
/// The window's state as the native window reports it; a context without one is neither.
WindowState viewport_window_state(Context& ctx);

struct WindowInputState {
    std::optional<Vec2> pointer; // absent while the pointer is outside the window
    bool maximized = false;
    bool fullscreen = false;
    bool primary_pressed = false; // pressed in this frame, not merely held
};
WindowInputState window_input_state(Context& ctx);

/// Whether the button is held down in this frame.
bool pointer_button_down(Context& ctx, PointerButton button);

struct WindowControlLabels {
    std::string close;
    std::string minimize;
    std::string maximize;
    std::string restore;
    friend bool operator==(const WindowControlLabels&, const WindowControlLabels&) = default;
};
WindowControlLabels window_control_labels(LanguageCode language);

enum class WindowControl : std::uint8_t { Close = 0, Minimize = 1, MaximizeRestore = 2 };

/// The id of a window button's widget.
Id window_control_id(WindowControl kind) noexcept;
/// Where the union of the three buttons' hit rectangles of a frame is kept.
inline constexpr std::string_view window_controls_rect_key = "tarnel-window-controls-rect";
struct WindowControlsRect {
    std::uint64_t frame = 0; // Context::frame_number() of the frame that drew the buttons
    Rect rect;
};

/// The three window buttons (minimize, maximize-or-restore, close) in a 55 × 26 point space at
/// the ui's cursor. Minimize and maximize act on the context's native window; a click on close
/// is returned (true) for the caller to decide how the program closes. `coloured` false draws
/// the buttons in neutral grey.
bool show_window_controls(Ui& ui, const ShellMetrics& metrics, bool maximized, bool coloured,
                          const WindowControlLabels& labels);

/// Where the title bar that moves the window lies in this frame: the area widget's rectangle
/// and id. A window system that decides moves on its own (before the program sees the press)
/// reads it back after the frame.
void set_window_drag_area(Context& ctx, const Response& area);
/// The controls and drag areas drawn in the last frame; absent when that frame drew none.
std::optional<Rect> window_controls_rect(Context& ctx);
std::optional<Rect> window_drag_area(Context& ctx);
/// The parts of the last frame's drag area that widgets drawn above it (menus, buttons) cover:
/// a press there is theirs, not a window move. Read after the frame has finished.
std::vector<Rect> window_drag_holes(Context& ctx);

/// The grip under `pointer` of a window whose content rectangle is `content` (corner zones of
/// 12 points, edge zones of 7, inclusive), or none.
std::optional<ResizeDirection> resize_grip_at(Rect content, Vec2 pointer) noexcept;
CursorIcon resize_cursor(ResizeDirection direction) noexcept;

/// Shows the resize cursor over a grip and hands a primary press on one to the native window
/// (once per press). Runs late in the frame, after the window buttons, which win over grips.
void handle_window_edge_resize(Context& ctx);

/// Corner radii in points: north-west, north-east, south-west, south-east.
using CornerRadius = std::array<std::uint8_t, 4>;

/// A faint 1-point line just inside the top edge of a rounded rectangle, stopping short of its
/// top corners, at 55 % of the colour's alpha (premultiplied).
void paint_soft_shadow(const Painter& painter, Rect rect, CornerRadius radius, Color32 colour);
/// The colour paint_soft_shadow draws with, or none when it draws nothing for that colour.
std::optional<Color32> soft_shadow_colour(Color32 colour) noexcept;

/// Shows a further window for this frame: the window shell's own native window when it can open
/// one, else a floating layer inside the current window, at the requested size as far as the
/// window allows. The content runs in either.
void show_second_window(Context& ctx, const SecondWindowOptions& options,
                        const std::function<void(Ui&)>& content);
/// The size in points of the monitor showing the window, when the window shell reports it.
std::optional<Vec2> shell_monitor_size(Context& ctx);

struct StatusBarContent {
    Id id;
    std::string status_text; // translated and formatted by the caller
    std::string detail_text; // right-hand technical line; may be empty
};

inline constexpr float status_bar_height = 29.0f;

/// Where the status bar put its parts, for the caller's tests and layout.
struct StatusBarLayout {
    Rect panel;
    float detail_width = 0.0f;
    float gap = 0.0f;
    float status_width = 0.0f; // room left for the status text
    bool status_cut = false;   // the status text ended in "…"
};

/// The status bar along the bottom of the ui's available rectangle, in the ui's theme. Returns
/// the panel's response; `layout`, when given, receives where the parts went.
Response show_status_bar(Ui& ui, const StatusBarContent& content,
                         StatusBarLayout* layout = nullptr);

} // namespace rudez
