#include "player_shell/runner.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace player_shell {

namespace {

constexpr std::string_view acceptance_flag = "--acceptance-smoke";
constexpr std::string_view output_dir_flag = "--output-dir";

std::string system_text(int error) {
    return std::system_category().message(error);
}

std::expected<void, std::string> write_whole_file(const std::filesystem::path& path,
                                                  std::string_view bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        return std::unexpected(system_text(errno));
    while (!bytes.empty()) {
        const ::ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            const int error = errno;
            ::close(fd);
            return std::unexpected(system_text(error));
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    if (::close(fd) != 0)
        return std::unexpected(system_text(errno));
    return {};
}

} // namespace

std::optional<ExitStatus> run_probe_child(std::span<const std::string> /*args*/) {
    return std::nullopt;
}

ExitStatus parse_acceptance_smoke_args(const player_kit::AppInfo& app,
                                       std::span<const std::string> rest, const AcceptanceRun& run,
                                       std::ostream& err) {
    if (rest.size() != 2 || rest[0] != output_dir_flag || rest[1].empty())
        return 2;
    const auto done = run(app, std::filesystem::path(rest[1]));
    if (done)
        return 0;
    err << done.error() << '\n';
    return 1;
}

std::expected<void, std::string> write_acceptance_files(const std::filesystem::path& dir,
                                                        std::string_view preview,
                                                        std::string_view report) {
    std::error_code error;
    std::filesystem::create_directories(dir, error);
    if (error)
        return std::unexpected(error.message());
    if (auto written = write_whole_file(dir / "preview.f32le", preview); !written)
        return written;
    return write_whole_file(dir / "report.json", report);
}

ExitStatus run_app(const player_kit::AppInfo& app, std::span<const std::uint8_t> /*icon*/,
                   std::string_view app_id, std::span<const std::string> args, const RunnerIo& io) {
    if (const auto child = run_probe_child(args))
        return *child;
    if (args.size() < 2) {
        // The player window comes with the window shell; until then the program says so.
        io.err << app.product_name << " \u2014 the player window is not built yet\n";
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
