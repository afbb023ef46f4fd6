#pragma once
// The frame's input as an ordered list of events. Widgets consume what they handle, so that a
// key press acts on one widget only, and a later widget sees what is left.

#include "rudez/ui/geometry.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace rudez {

enum class Key : std::uint16_t {
    // Letters and digits keep their ASCII codes, so they read well in tests and logs.
    Num0 = '0',
    Num1,
    Num2,
    Num3,
    Num4,
    Num5,
    Num6,
    Num7,
    Num8,
    Num9,
    A = 'A',
    B,
    C,
    D,
    E,
    F,
    G,
    H,
    I,
    J,
    K,
    L,
    M,
    N,
    O,
    P,
    Q,
    R,
    S,
    T,
    U,
    V,
    W,
    X,
    Y,
    Z,
    Enter = 256,
    Escape,
    Space,
    Tab,
    Backspace,
    Delete,
    Insert,
    Home,
    End,
    PageUp,
    PageDown,
    ArrowLeft,
    ArrowRight,
    ArrowUp,
    ArrowDown,
    Minus,
    Plus,
    Comma,
    Period,
    F1,
    F2,
    F3,
    F4,
    F5,
    F6,
    F7,
    F8,
    F9,
    F10,
    F11,
    F12,
};
inline constexpr int key_slot_count = 512; // every Key is below it

struct Modifiers {
    bool alt = false;
    bool ctrl = false;
    bool shift = false;
    bool command = false; // the platform's command key: Ctrl on Linux, so it follows ctrl
    bool mac_cmd = false; // the Command key of Apple keyboards; never set on Linux

    friend constexpr bool operator==(Modifiers, Modifiers) noexcept = default;
    static constexpr Modifiers none() noexcept { return {}; }
    static constexpr Modifiers control() noexcept { return {false, true, false, true}; }
    static constexpr Modifiers shift_only() noexcept { return {false, false, true, false}; }
    /// A shortcut's match: the command/ctrl state exactly as asked, Alt and Shift pressed when
    /// asked (and otherwise allowed, so Ctrl+Plus works whether or not Shift makes the plus).
    constexpr bool matches_logically(Modifiers pattern) const noexcept {
        if (pattern.alt && !alt)
            return false;
        if (pattern.shift && !shift)
            return false;
        return (ctrl || command) == (pattern.ctrl || pattern.command);
    }
};

enum class PointerButton : std::uint8_t { Primary, Secondary, Middle };

struct KeyEvent {
    Key key = Key::Enter;
    bool pressed = true;
    bool repeat = false; // an auto-repeated press while the key is held
    Modifiers modifiers;
};
struct TextEvent {
    std::string text; // valid UTF-8, as typed (no control characters)
};
struct PointerMoved {
    Vec2 pos;
};
struct PointerButtonEvent {
    Vec2 pos;
    PointerButton button = PointerButton::Primary;
    bool pressed = true;
    Modifiers modifiers;
};
/// What one step of a wheel delta measures: points (touchpads that scroll smoothly), lines (a
/// wheel notch) or pages.
enum class WheelUnit : std::uint8_t { Point, Line, Page };
/// Points per line and per page, where a widget needs the delta as a distance.
inline constexpr float wheel_points_per_line = 48.0f;
inline constexpr float wheel_points_per_page = 240.0f;

struct WheelEvent {
    Vec2 lines; // wheel steps in `unit`s; positive y scrolls the content down towards its start
    Modifiers modifiers;
    WheelUnit unit = WheelUnit::Line;
};
struct PointerGone {}; // the pointer left the window

using Event =
    std::variant<KeyEvent, TextEvent, PointerMoved, PointerButtonEvent, WheelEvent, PointerGone>;

/// What the platform gives one frame.
struct RawInput {
    double time = 0.0;                 // seconds, monotonic
    Vec2 screen_size{1080.0f, 694.0f}; // points
    float pixels_per_point = 1.0f;     // > 0
    bool focused = true;               // the window has the keyboard focus
    bool close_requested = false;      // the window system's close control of this window was used
    std::vector<Event> events;
};

/// The input seen by widgets in a pass: the events left after consumption, and the pointer
/// and modifier state at the end of the frame's events.
class FrameInput {
public:
    explicit FrameInput(const RawInput& raw);

    double time() const noexcept { return time_; }
    Rect screen_rect() const noexcept { return {{0.0f, 0.0f}, screen_size_}; }
    float pixels_per_point() const noexcept { return pixels_per_point_; }
    const std::vector<Event>& events() const noexcept { return events_; }
    std::optional<Vec2> pointer_pos() const noexcept { return pointer_pos_; }
    bool pointer_down(PointerButton button) const noexcept {
        return down_[static_cast<std::size_t>(button)];
    }
    Modifiers modifiers() const noexcept { return modifiers_; }

    /// Removes the presses (repeats too) of `key` made with exactly `modifiers`; true when any.
    bool take_key_events(Modifiers modifiers, Key key);
    /// Removes the first press of `key` whose modifiers match the shortcut logically.
    bool consume_shortcut(Modifiers modifiers, Key key);
    /// True when `key` was pressed this frame (first press or repeat), without consuming it.
    bool key_pressed(Key key) const noexcept;
    /// Text typed this frame, in order; consumed by whoever takes it.
    std::string take_text();

    std::vector<Event>& mutable_events() noexcept { return events_; }

private:
    double time_;
    Vec2 screen_size_;
    float pixels_per_point_;
    std::vector<Event> events_;
    std::optional<Vec2> pointer_pos_;
    bool down_[3] = {false, false, false};
    Modifiers modifiers_;
};

} // namespace rudez
