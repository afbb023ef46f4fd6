#pragma once
// The standalone program's application object: it owns the controller, the instrument output
// and the plug-in host state, and the window shell calls its two frame hooks on the main
// thread, the logic hook (poll the output, collect the workers' results, the insert slot's
// status) and the drawing hook (title bar, player, the action that needs the application, the
// edge resize grips, the companion editor window).

#include <expected>
#include <memory>
#include <optional>
#include <ostream>
#include <span>
#include <string>

#include "player/output/instrument_output.hpp"
#include "player_kit/native.hpp"
#include "player_kit/status_line.hpp"
#include "player_kit/surface.hpp"
#include "player_shell/controller.hpp"
#include "player_shell/plugin_host.hpp"
#include "rudez/ui/context.hpp"
#include "rudez/ui/platform.hpp"

namespace player_shell {

/// The clear colour behind the window's rounded corners: (12, 12, 12) at 180 of 255,
/// premultiplied.
inline constexpr rudez::Color32 app_clear_colour{8, 8, 8, 180};

/// What the program gives its application object; tests give their own.
struct AppServices {
    player::TakeSteps steps;                        // how the session prepares takes
    std::shared_ptr<player_kit::FileDialog> dialog; // none: the desktop portal's chooser
    player_kit::PlayerBody body;                    // the panels; none draws an empty body
    std::ostream* diagnostics = nullptr;            // where output failures are reported
};

struct PlayerApp {
    PlayerApp() = default;
    PlayerApp(const PlayerApp&) = delete;
    PlayerApp& operator=(const PlayerApp&) = delete;
    /// Tears down in order: the controller (a file job past its dialog is waited for, the
    /// session's worker stopped and joined), then the plug-in host state (editors closed, the
    /// insert withdrawn, the plug-in released), then the output, then the product mark.
    ~PlayerApp();

    // Declared in the reverse order of teardown.
    std::optional<rudez::TextureHandle> mark; // absent when the built-in icon does not qualify
    std::optional<player::InstrumentOutput> output; // absent until started and after a failure
    std::optional<PluginHostState> plugins;         // absent: every plug-in step is skipped
    std::optional<PlayerController> controller;
    player_kit::AppInfo app;
    player_kit::PlayerBody body;
    std::ostream* diagnostics = nullptr;
    bool close_requested = false; // the title bar's close control was used
};

/// Prepares the context (language, fonts, dark theme), the repaint listener and the controller,
/// then starts the output. The controller's failure when its session cannot start.
[[nodiscard]] std::expected<std::unique_ptr<PlayerApp>, ShellError>
create_app(rudez::Context& ctx, const player_kit::AppInfo& app, std::span<const std::uint8_t> icon,
           AppServices services);

/// The running output as the insert slot sees it; none without one.
[[nodiscard]] std::optional<AppInsertOutput> app_insert_output(PlayerApp& app);

/// Stops the running output and starts a new one; a failure leaves the output absent and the
/// audio marked unavailable. The loaded insert is handed to the new output in the next frame.
void restart_instrument_output(PlayerApp& app);

/// The logic hook: the output's health, the controller's update, then the insert slot: a
/// document's insert state applied, and its status (at the display scale) for the panels.
void update_player_app(PlayerApp& app, float display_scale = 1.0f);

/// The drawing hook: title bar, player, and the action that came back for the application.
void draw_player_app(PlayerApp& app, rudez::Ui& root);

} // namespace player_shell
