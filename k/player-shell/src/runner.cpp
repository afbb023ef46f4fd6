/*
 * Decides from the command line what the process does and returns its exit status. run_app first
 * lets the plug-in probe claim the arguments, opens the window when none follow the program name,
 * and otherwise knows the acceptance run and the help flags. The window path creates the
 * application in the toolkit's setup callback and drives it from the frame callback; errors of
 * either come back as a ShellError. Outside the probe, status 0 means success, 1 a run that failed
 * and 2 arguments that were not understood.
 */
#include "player_shell/runner.hpp"

#include "vst3_host/probe/child.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <SDL.h>

#include <cerrno>
#include <system_error>

#include "rudez/primitives/atlas.hpp"
#include "rudez/sdl/window.hpp"

namespace player_shell {

namespace {

constexpr std::string_view acceptance_flag = "--acceptance-smoke";
constexpr std::string_view output_dir_flag = "--output-dir";

std::error_code system_failure(int error) {
    return {error, std::system_category()};
}

// Creates the file or empties an existing one, then writes until no bytes remain. A failure part
// way leaves what was written so far.
std::expected<void, ShellError> write_whole_file(const std::filesystem::path& path,
                                                 std::string_view bytes) {
    // O_CLOEXEC keeps the descriptor out of programs started meanwhile; the process umask narrows
    // the 0666 mode.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        return std::unexpected(ShellError(system_failure(errno)));
    while (!bytes.empty()) {
        const ::ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            // A signal interrupted the call before it wrote anything, so the same bytes are tried
            // again.
            if (errno == EINTR)
                continue;
            // Saved first, because close may overwrite errno.
            const int error = errno;
            ::close(fd);
            return std::unexpected(ShellError(system_failure(error)));
        }
        // write may take fewer bytes than it was given; the rest goes into the next round.
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    // Some file systems report a write error only on close, so its result counts too.
    if (::close(fd) != 0)
        return std::unexpected(ShellError(system_failure(errno)));
    return {};
}

/// Ends the event loop after the current frame.
void request_quit() {
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
}

} // namespace

rudez::sdl::WindowOptions player_window_options(const player_kit::AppInfo& app) {
    rudez::sdl::WindowOptions options = rudez::sdl::apply_viewport_options(
        rudez::sdl::WindowOptions{}, rudez::viewport_options_with_title(app.product_name));
    // Set after the viewport options, so these sizes replace whatever those carried.
    options.width = static_cast<int>(rudez::standalone_inner_size.x);
    options.height = static_cast<int>(rudez::standalone_inner_size.y);
    options.min_width = static_cast<int>(rudez::standalone_min_inner_size.x);
    options.min_height = static_cast<int>(rudez::standalone_min_inner_size.y);
    return options;
}

void run_player_frame(PlayerApp& app, rudez::Ui& root) {
    // The toolkit can run the interface more than once for a frame; updating in the first pass
    // alone keeps the application from advancing twice.
    if (root.ctx().pass_index() == 0)
        update_player_app(app, root.ctx().pixels_per_point());
    draw_player_app(app, root);
}

std::expected<void, ShellError> run_player_window(const player_kit::AppInfo& app,
                                                  std::span<const std::uint8_t> icon,
                                                  std::string_view app_id, AppServices services) {
    rudez::sdl::RunOptions options;
    options.window = player_window_options(app);
    options.app_id = std::string(app_id);
    options.window.app_id = options.app_id;
    options.clear_color = app_clear_colour;
    // A corrupt icon only leaves the window without one.
    options.icon = rudez::decode_png(icon);
    std::unique_ptr<PlayerApp> player;
    // The setup callback returns nothing, so its error waits here until the loop has ended.
    std::optional<ShellError> failure;
    options.setup = [&](rudez::Context& ctx) {
        auto made = create_app(ctx, app, icon, std::move(services));
        if (!made) {
            failure = std::move(made.error());
            request_quit();
            return;
        }
        player = std::move(*made);
    };
    auto ran = rudez::sdl::run_native(options, [&](rudez::Ui& root) {
        // The quit event is only queued, so a frame can still arrive after a setup that made no
        // player.
        if (!player)
            return;
        run_player_frame(*player, root);
        if (player->close_requested)
            request_quit();
    });
    player.reset(); // the application object goes before the window and its context
    if (!ran)
        return std::unexpected(ShellError(std::move(ran.error())));
    if (failure)
        return std::unexpected(std::move(*failure));
    return {};
}

std::optional<ExitStatus> run_probe_child(std::span<const std::string> args) {
    if (args.empty())
        return std::nullopt;
    // The program name is dropped. The empty test above is needed because subspan(1) of an empty
    // span is undefined.
    const auto status = vst3_host::run_probe_child(args.subspan(1));
    if (!status)
        return std::nullopt;
    return static_cast<ExitStatus>(*status);
}

ExitStatus parse_acceptance_smoke_args(const player_kit::AppInfo& app,
                                       std::span<const std::string> rest, const AcceptanceRun& run,
                                       std::ostream& err) {
    // Exactly the flag and a non-empty directory are accepted: "--acceptance-smoke --output-dir
    // out" arrives here as the last two words.
    if (rest.size() != 2 || rest[0] != output_dir_flag || rest[1].empty())
        return 2;
    const auto done = run(app, std::filesystem::path(rest[1]));
    if (done)
        return 0;
    err << done.error().message() << '\n';
    return 1;
}

std::expected<void, ShellError> write_acceptance_files(const std::filesystem::path& dir,
                                                       std::string_view preview,
                                                       std::string_view report) {
    std::error_code error;
    std::filesystem::create_directories(dir, error);
    if (error)
        return std::unexpected(ShellError(error));
    // The report is written only after the preview is complete, so a failed preview leaves no new
    // report.
    if (auto written = write_whole_file(dir / "preview.f32le", preview); !written)
        return written;
    return write_whole_file(dir / "report.json", report);
}

ExitStatus run_app(const player_kit::AppInfo& app, std::span<const std::uint8_t> icon,
                   std::string_view app_id, std::span<const std::string> args, const RunnerIo& io) {
    // Tested before anything else, so a process started as a probe child never opens the player
    // window.
    if (const auto child = run_probe_child(args))
        return *child;
    if (args.size() < 2) {
        auto ran =
            run_player_window(app, icon, app_id, io.services ? io.services() : AppServices{});
        if (ran)
            return 0;
        io.err << app.product_name << " \u2014 " << ran.error().message() << '\n';
        return 1;
    }
    const std::string& first = args[1];
    if (first == acceptance_flag)
        return parse_acceptance_smoke_args(app, args.subspan(2), io.acceptance, io.err);
    if (first == "--help" || first == "-h") {
        io.out << app.product_name << '\n' << app_id << ' ' << usage_text << '\n';
        return 0;
    }
    return 2;
}

} // namespace player_shell
