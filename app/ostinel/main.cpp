// The ostinel program: builds the application identity and hands it, with the built-in icon
// and the application id, to the runner, whose status is the process's exit status.

#include <iostream>
#include <span>
#include <string>
#include <vector>

#include "player/session/worker/steps.hpp"
#include "player_kit/panel/layout.hpp"
#include "player_kit/surface.hpp"
#include "player_shell/runner.hpp"

extern "C" const unsigned char ostinel_icon_begin[];
extern "C" const unsigned char ostinel_icon_end[];

namespace {

/// Takes are prepared through band composition; variation regions and shaping use the
/// prepared-score operations.
player::TakeSteps program_take_steps() {
    return player::score_take_steps();
}

/// The body of the window: the player's panels.
player_kit::UiAction player_body(rudez::Ui& ui, const player_kit::PlayerView& view,
                                 player_kit::EditState& edit) {
    return player_kit::show_player_view(ui, ui.max_rect(), view, edit);
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args;
    args.reserve(static_cast<std::size_t>(argc));
    for (int i = 0; i < argc; ++i)
        args.emplace_back(argv[i]);
    const player_shell::RunnerIo io{
        std::cout,
        std::cerr,
        // The self-test renders the opening take, which needs band composition too.
        [](const player_kit::AppInfo&,
           const std::filesystem::path&) -> std::expected<void, std::string> {
            return std::unexpected(std::string("the acceptance self-test is not built yet"));
        },
        [] {
            return player_shell::AppServices{program_take_steps(), nullptr, player_body,
                                             &std::cerr};
        },
    };
    const std::span<const std::uint8_t> icon(ostinel_icon_begin, ostinel_icon_end);
    const player_kit::AppInfo app = player_kit::ostinel_app_info();
    const player_shell::ExitStatus status =
        player_shell::run_app(app, icon, player_kit::ostinel_app_id, args, io);
    std::cout.flush();
    return status;
}
