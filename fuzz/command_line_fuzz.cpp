// The command line comes from whoever starts the program. Whatever the arguments (split at zero
// bytes, the program path first; at least one), the runner answers 0, 1 or 2; a 2 prints nothing;
// usage is printed only for a first argument of exactly "--help" or "-h"; and the self-test runs
// only for exactly "--acceptance-smoke --output-dir <directory>" with a directory that is not
// empty.

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "check.hpp"
#include "player_shell/runner.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> args{"ostinel"};
    const std::string_view text = fuzz::as_text(data, size);
    std::size_t start = 0;
    while (start <= text.size() && size > 0) {
        const std::size_t end = std::min(text.find('\0', start), text.size());
        args.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    // No argument at all opens the program's window, which is not the command line's reading.
    if (args.size() == 1)
        return 0;
    std::ostringstream out, err;
    int runs = 0;
    std::string dir;
    const player_shell::RunnerIo io{out, err,
                                    [&](const player_kit::AppInfo&, const std::filesystem::path& p)
                                        -> std::expected<void, std::string> {
                                        ++runs;
                                        dir = p.string();
                                        return std::unexpected(std::string("stop"));
                                    }};
    const auto app = player_kit::ostinel_app_info();
    const auto status = player_shell::run_app(app, {}, player_kit::ostinel_app_id, args, io);

    fuzz::check(status <= 2, "status is 0, 1 or 2");
    if (status == 2)
        fuzz::check(out.str().empty() && err.str().empty(), "bad arguments print nothing");
    const bool help = args.size() > 1 && (args[1] == "--help" || args[1] == "-h");
    fuzz::check(help == (status == 0), "only help succeeds here");
    fuzz::check(help == !out.str().empty(), "only help prints usage");
    const bool smoke = args.size() == 4 && args[1] == "--acceptance-smoke" &&
                       args[2] == "--output-dir" && !args[3].empty();
    fuzz::check(runs == (smoke ? 1 : 0), "the self-test runs only for its exact arguments");
    if (smoke)
        fuzz::check(dir == args[3] && status == 1 && err.str() == "stop\n",
                    "the self-test gets the directory and its failure is one line");
    return 0;
}
