#pragma once
// The standalone window's title bar in place of system decorations: a 44-point band with the
// product mark, name and badge, the title toolbar (menu bar and shortcuts), the window
// controls, and the empty space that moves and maximizes the window.

#include <optional>
#include <string>

#include "player_shell/controller.hpp"
#include "rudez/shell/window_shell.hpp"
#include "rudez/ui/platform.hpp"

namespace player_shell {

inline constexpr float title_bar_height = 44.0f;
inline constexpr std::string_view title_bar_id = "tarnel-window-titlebar";
inline constexpr std::string_view title_drag_id = "tarnel-titlebar-drag";

struct Brand {
    std::optional<rudez::TextureHandle> mark; // absent: the bar shows no mark
    std::string product_name;
    std::string badge;
};

/// Where the title bar put its parts, for tests.
struct TitleBarLayout {
    rudez::Rect panel;
    rudez::Rect row;     // brand group and toolbar
    rudez::Rect brand;   // the brand group's used rectangle
    rudez::Rect toolbar; // the toolbar's region
    float rounding = 0.0f;
};

/// The top-highlight colour of a bar with this fill: stronger on a light bar.
[[nodiscard]] rudez::Color32 title_highlight(rudez::Color32 fill) noexcept;

/// Draws the bar at the top of `root` and takes its 44 points; true when the close control was
/// activated in this frame.
bool show_title_bar(rudez::Ui& root, const rudez::ShellMetrics& metrics,
                    const rudez::WindowControlLabels& labels, const Brand& brand,
                    PlayerController& controller, TitleBarLayout* layout = nullptr);

} // namespace player_shell
