// The ostinel program: builds the application identity and hands it, with the built-in icon
// and the application id, to the runner, whose status is the process's exit status.

#include <iostream>
#include <span>
#include <string>
#include <vector>

#include "player_kit/surface.hpp"
#include "player_shell/runner.hpp"

int main(int argc, char** argv) {
    std::vector<std::string> args;
    args.reserve(static_cast<std::size_t>(argc));
    for (int i = 0; i < argc; ++i)
        args.emplace_back(argv[i]);
    const player_shell::RunnerIo io{
        std::cout,
        std::cerr,
        // The opening take is composed by band composition, which the program does not have
        // yet: the self-test cannot render, so it says so instead of pretending.
        [](const player_kit::AppInfo&,
           const std::filesystem::path&) -> std::expected<void, std::string> {
            return std::unexpected(std::string("the acceptance self-test is not built yet"));
        },
    };
    const std::vector<std::uint8_t> icon; // the built-in icon comes with the window
    const player_kit::AppInfo app = player_kit::ostinel_app_info();
    const player_shell::ExitStatus status =
        player_shell::run_app(app, icon, player_kit::ostinel_app_id, args, io);
    std::cout.flush();
    return status;
}
