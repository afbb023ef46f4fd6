#pragma once
// What a widget learns from its interaction in one pass.

#include "rudez/ui/geometry.hpp"
#include "rudez/ui/id.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace rudez {

/// What a widget listens to.
struct Sense {
    bool click = false;
    bool drag = false;
    bool focusable = false; // takes keyboard focus (Tab) and keyboard activation

    static constexpr Sense hover() noexcept { return {}; }
    static constexpr Sense clicks() noexcept { return {true, false, true}; }
    static constexpr Sense drags() noexcept { return {false, true, true}; }
    static constexpr Sense click_and_drag() noexcept { return {true, true, true}; }
};

inline constexpr double long_press_seconds = 0.5;
inline constexpr double double_click_seconds = 0.3;
inline constexpr float drag_threshold = 6.0f; // points the pointer moves before a press drags

struct Response {
    Id id;
    Rect rect;
    Sense sense;
    bool enabled = true;
    bool hovered = false;
    bool pressed = false; // the primary button went down on it and is still held
    bool clicked = false; // primary click, or keyboard activation (Enter, Space)
    bool secondary_clicked = false;
    bool double_clicked = false;
    bool long_pressed = false; // held 0.5 s without dragging; the release is then no click
    bool keyboard_activated = false;
    bool drag_started = false;
    bool dragged = false; // being dragged this frame
    bool drag_stopped = false;
    bool has_focus = false;
    bool gained_focus = false;
    std::optional<Vec2> press_origin; // where the press that is dragging it began
    std::optional<Vec2> pointer_pos;  // the pointer, when it is over the widget or dragging it
    Vec2 drag_delta;                  // pointer motion over this frame while dragged

    /// `clicked` without distinguishing pointer from keyboard.
    bool activated() const noexcept { return clicked; }
};

enum class WidgetKind : std::uint8_t {
    Label,
    Button,
    Checkbox,
    RadioButton,
    Link,
    TextEdit,
    Slider,
    DragValue,
    ComboBox,
    MenuButton,
    Image,
    Separator,
    Panel,
    Window,
    Progress,
    Other
};

/// An accessibility record of one widget as drawn in the final pass; tests read these.
struct WidgetRecord {
    Id id;
    WidgetKind kind = WidgetKind::Other;
    std::string label;
    Rect rect;
    bool enabled = true;
    bool focused = false;
    std::optional<bool> selected;       // checkboxes, toggles, selected rows
    std::optional<std::string> value;   // text fields, sliders
    std::optional<std::string> tooltip; // the hover text shown in this frame
};

} // namespace rudez
