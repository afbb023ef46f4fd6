#pragma once
// The program's runner: from the command line it decides whether the process acts as a probe
// child of the plug-in scanner, runs the headless acceptance self-test, prints its usage or
// opens the player window. The status it returns is the process's exit status.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>

#include "player_kit/surface.hpp"
#include "player_shell/app.hpp"
#include "rudez/sdl/window.hpp"

namespace player_shell {

/// 0 success, 1 failure, 2 bad arguments; a child mode returns its own status unchanged.
using ExitStatus = std::uint8_t;

inline constexpr std::string_view usage_text =
    "[--help | --acceptance-smoke --output-dir <directory>]";

/// Every process argument, the program path first. None when the command line is no child
/// mode; otherwise the plug-in probe's child mode ran and the process exits with its status.
[[nodiscard]] std::optional<ExitStatus> run_probe_child(std::span<const std::string> args);

/// The self-test's run itself: success or its failure, shown as one line.
using AcceptanceRun = std::function<std::expected<void, ShellError>(
    const player_kit::AppInfo& app, const std::filesystem::path& output_dir)>;

/// The arguments after "--acceptance-smoke": exactly "--output-dir" and a directory that is
/// not empty, else 2 with nothing printed. Runs the self-test: 0, or 1 with its failure on
/// `err`.
[[nodiscard]] ExitStatus parse_acceptance_smoke_args(const player_kit::AppInfo& app,
                                                     std::span<const std::string> rest,
                                                     const AcceptanceRun& run, std::ostream& err);

/// Writes the self-test's files into `dir`, creating it with its parents: "preview.f32le",
/// then "report.json", each created or truncated and written whole. The operating system's
/// error of the first failure; what was written before it stays.
[[nodiscard]] std::expected<void, ShellError>
write_acceptance_files(const std::filesystem::path& dir, std::string_view preview,
                       std::string_view report);

struct RunnerIo {
    std::ostream& out;
    std::ostream& err;
    AcceptanceRun acceptance;              // the self-test's run
    std::function<AppServices()> services; // what the window's application object is given
};

/// The player window's options: undecorated and see-through, 1080 × 694, at least 800 × 574.
[[nodiscard]] rudez::sdl::WindowOptions player_window_options(const player_kit::AppInfo& app);

/// One frame of the player window: the logic hook before the frame's first pass, then the
/// drawing hook.
void run_player_frame(PlayerApp& app, rudez::Ui& root);

/// Opens the undecorated, see-through player window (1080 × 694, at least 800 × 574) and runs
/// it until it is closed. The failure when the window (its text) or the application object
/// cannot be made.
[[nodiscard]] std::expected<void, ShellError> run_player_window(const player_kit::AppInfo& app,
                                                                std::span<const std::uint8_t> icon,
                                                                std::string_view app_id,
                                                                AppServices services);

/// Decides from `args` (the program path first) what the process does and returns its exit
/// status. The icon is the built-in PNG for the window.
[[nodiscard]] ExitStatus run_app(const player_kit::AppInfo& app, std::span<const std::uint8_t> icon,
                                 std::string_view app_id, std::span<const std::string> args,
                                 const RunnerIo& io);

} // namespace player_shell
