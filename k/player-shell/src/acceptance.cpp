/*
 * Renders the opening take offline and checks that it sounds, without a window or audio device.
 * The run makes a controller, opens a stream at the acceptance rate, polls the controller until
 * its session has nothing pending, then renders a fixed number of blocks through the output level.
 * The samples are gathered in memory as interleaved stereo while the peak is tracked. Files are
 * written only after every check has passed, so a silent or invalid take writes neither of them.
 */
#include "player_shell/acceptance.hpp"

#include <array>
#include <bit>
#include <cmath>
#include <optional>
#include <thread>
#include <utility>

#include "base/json_writer.hpp"
#include "engine/api.hpp"
#include "player/session/worker/controller.hpp"
#include "player/stream/render.hpp"
#include "player_shell/controller.hpp"

namespace player_shell {

namespace {

// About -100 dB relative to full scale; a peak equal to this bound still counts as silent.
constexpr float silence_bound = 1e-5f;

// Shifting the bit pattern, rather than copying memory, gives the same file on any byte order:
// 1.0f is 0x3F800000 and is appended as 00 00 80 3F.
void append_le_float(std::string& bytes, float sample) {
    const auto bits = std::bit_cast<std::uint32_t>(sample);
    for (int shift = 0; shift < 32; shift += 8)
        bytes.push_back(static_cast<char>((bits >> shift) & 0xffu));
}

/// The report's members in byte order of their keys.
std::string acceptance_report(const engine::EngineDescriptor& descriptor, std::size_t notes,
                              float peak) {
    base::JsonWriter json;
    json.begin_object();
    json.key("channels");
    json.integer(2);
    json.key("frames");
    // Frames per channel, not single samples: the preview holds two floats for each of them.
    json.integer(acceptance_block_frames * acceptance_block_count);
    json.key("notes");
    json.integer(notes);
    json.key("peak");
    json.number(static_cast<double>(peak));
    json.key("product");
    json.string(descriptor.slug);
    json.key("sampleRate");
    json.integer(acceptance_sample_rate);
    json.key("schema");
    json.string(descriptor.slug + ".acceptance-smoke.v1");
    json.key("version");
    json.string(descriptor.version);
    json.end_object();
    return json.take();
}

} // namespace

std::expected<void, ShellError> run_acceptance_smoke(const player_kit::AppInfo& app,
                                                     const std::filesystem::path& output_dir,
                                                     player::TakeSteps steps, std::ostream& out,
                                                     std::chrono::milliseconds wait_limit) {
    // Declared in the order they are made, so that they are released in reverse: the offline
    // stream, then the controller with its session worker, then the descriptor.
    const engine::EngineDescriptor descriptor = engine::ostinel_engine_descriptor();
    const engine::ListenerHandle listener;

    auto made = new_player_controller(app, false, listener, std::move(steps));
    if (!made)
        return std::unexpected(std::move(made.error()));
    PlayerController& controller = *made;

    // Taken before the stream is opened, so the time spent opening it counts toward the limit as
    // well.
    const auto started = std::chrono::steady_clock::now();

    auto stream = player::set_audio_clock(controller.session, acceptance_sample_rate);
    if (!stream)
        return std::unexpected(std::move(stream.error()));

    // The controller is updated before the session is asked, and the limit is tested only while
    // work is still pending. A take that becomes ready in a late poll is therefore accepted, even
    // past the limit.
    for (;;) {
        update_controller(controller);
        if (!controller.session.pending())
            break;
        if (std::chrono::steady_clock::now() - started > wait_limit)
            return std::unexpected(ShellError("Opening chart timed out"));
        std::this_thread::sleep_for(acceptance_poll_interval);
    }

    // Having nothing pending does not prove that a take was made, so the score is checked before
    // its notes are counted.
    const player::SharedScore score = controller.session.score();
    if (!score)
        return std::unexpected(ShellError("Missing opening score"));
    const std::size_t notes = score->notes.size();

    player::OutputLevel& level = *controller.output_level;
    level.set_playing(true);
    // Read after playing is switched on, so that the first block starts at the playing level.
    float gain = level.target(); // no ramp at the start

    std::string preview;
    preview.reserve(acceptance_preview_bytes);
    std::array<float, acceptance_block_frames> left{};
    std::array<float, acceptance_block_frames> right{};
    const player::CursorControl control{std::nullopt, std::nullopt, true};
    float peak = 0.0f;
    for (std::size_t block = 0; block < acceptance_block_count; ++block) {
        player::render_stream_block(*stream, control, left, right, true, nullptr, false);
        player::apply_output_gain_and_meter(level, left, right, gain, acceptance_sample_rate);
        for (std::size_t i = 0; i < acceptance_block_frames; ++i) {
            // This must come before the peak: std::max keeps its first argument when compared with
            // NaN, so a NaN sample would leave the peak unchanged and go unnoticed.
            if (!std::isfinite(left[i]) || !std::isfinite(right[i]))
                return std::unexpected(ShellError("Invalid sample in opening take"));
            append_le_float(preview, left[i]);
            append_le_float(preview, right[i]);
            peak = std::max(peak, std::max(std::fabs(left[i]), std::fabs(right[i])));
        }
    }
    // Both conditions are needed: a score can have notes that render to nothing, and sound without
    // notes is no opening take either.
    if (notes == 0 || peak <= silence_bound)
        return std::unexpected(ShellError("Silent opening take"));

    const std::string report = acceptance_report(descriptor, notes, peak);
    if (auto written = write_acceptance_files(output_dir, preview, report); !written)
        return written;
    // Printed only once both files are written, so a report on the stream means that the run
    // succeeded.
    out << report << '\n';
    out.flush();
    return {};
}

AcceptanceRun acceptance_run(std::function<player::TakeSteps()> steps, std::ostream& out) {
    // The steps are made anew for each run because a run consumes them by move. The stream is held
    // by reference and must outlive the returned function.
    return [steps = std::move(steps), &out](const player_kit::AppInfo& app,
                                            const std::filesystem::path& output_dir) {
        return run_acceptance_smoke(app, output_dir, steps(), out);
    };
}

} // namespace player_shell
