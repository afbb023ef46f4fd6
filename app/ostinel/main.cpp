// The ostinel program: builds the application identity and hands it, with the built-in icon
// and the application id, to the runner, whose status is the process's exit status.

#include <iostream>
#include <span>
#include <string>
#include <vector>

#include "player_kit/surface.hpp"
#include "player_shell/runner.hpp"

extern "C" const unsigned char ostinel_icon_begin[];
extern "C" const unsigned char ostinel_icon_end[];

namespace {

/// The opening take is composed by band composition, which the program does not have yet:
/// the session's preparation fails and the status line says so instead of a made-up take.
player::TakeSteps program_take_steps() {
    const auto missing = [] { return std::string("band composition is not built yet"); };
    return player::TakeSteps{
        [missing](const player::Settings&, const player::InstrumentProfile&,
                  std::uint32_t) -> std::expected<player::PreparedScore, std::string> {
            return std::unexpected(missing());
        },
        [missing](
            const player::PreparedScore&, std::uint16_t, std::uint16_t,
            const player::PreparedScore&) -> std::expected<player::PreparedScore, std::string> {
            return std::unexpected(missing());
        },
        [missing](const player::PreparedScore&, float,
                  float) -> std::expected<player::PreparedScore, std::string> {
            return std::unexpected(missing());
        },
    };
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
            return player_shell::AppServices{program_take_steps(), nullptr, {}, &std::cerr};
        },
    };
    const std::span<const std::uint8_t> icon(ostinel_icon_begin, ostinel_icon_end);
    const player_kit::AppInfo app = player_kit::ostinel_app_info();
    const player_shell::ExitStatus status =
        player_shell::run_app(app, icon, player_kit::ostinel_app_id, args, io);
    std::cout.flush();
    return status;
}
