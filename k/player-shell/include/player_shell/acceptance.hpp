#pragma once
// The headless acceptance self-test: proves, without a window or an audio device, that the
// whole chain works on this machine. The controller opens its default performance, the session
// worker prepares the opening take, and the stream render plays four seconds of it offline at
// 48000 Hz through the master stage. The samples must be finite and not silent; then the raw
// samples and a small JSON report are written into a directory and the report is printed.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>

#include "player/session/worker.hpp"
#include "player_kit/surface.hpp"
#include "player_shell/runner.hpp"

namespace player_shell {

inline constexpr std::uint32_t acceptance_sample_rate = 48000;
inline constexpr std::size_t acceptance_block_frames = 256;
inline constexpr std::size_t acceptance_block_count = 750; // four seconds
inline constexpr std::size_t acceptance_preview_bytes =
    acceptance_block_frames * acceptance_block_count * 2 * sizeof(float);
/// How long the opening take may take to prepare; exactly this long still waits.
inline constexpr std::chrono::milliseconds acceptance_wait_limit{45'000};
inline constexpr std::chrono::milliseconds acceptance_poll_interval{2};

/// Runs the self-test with the session generating takes through `steps`: on success
/// "preview.f32le" and "report.json" are in `output_dir` (created with its parents) and the
/// report is printed on `out` with a newline. The failure otherwise; nothing is written unless
/// every check passed. `wait_limit` bounds the wait for the opening take.
[[nodiscard]] std::expected<void, ShellError>
run_acceptance_smoke(const player_kit::AppInfo& app, const std::filesystem::path& output_dir,
                     player::TakeSteps steps, std::ostream& out,
                     std::chrono::milliseconds wait_limit = acceptance_wait_limit);

/// The runner's self-test: each run gets fresh steps from `steps` and prints on `out`.
[[nodiscard]] AcceptanceRun acceptance_run(std::function<player::TakeSteps()> steps,
                                           std::ostream& out);

} // namespace player_shell
