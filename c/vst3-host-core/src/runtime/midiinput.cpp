/*
 * Turns controller changes from MIDI into parameter points for one chunk of a block. The changes
 * must be sorted by parameter and then by position, since runs and ranges are found by binary
 * search. midi_chunk_end is called first to choose an end at which each parameter fits its queue,
 * and fill_midi_parameter_changes then fills the queues for that same range. Both count points
 * through needs_hold, so the two must stay in step.
 */
#include "vst3_host/runtime/midiinput.hpp"

#include <algorithm>
#include <array>

namespace vst3_host {

namespace {

/// The next run (all changes of one parameter) starting at `begin`.
std::span<const ControllerChange> run_at(std::span<const ControllerChange> changes,
                                         std::size_t begin) noexcept {
    // begin must lie inside changes, because the first element of the rest names the run's
    // parameter.
    const auto rest = changes.subspan(begin);
    const auto end = std::upper_bound(
        rest.begin(), rest.end(), rest.front().parameter,
        [](vst3::ParamID id, const ControllerChange& c) { return id < c.parameter; });
    return rest.first(static_cast<std::size_t>(end - rest.begin()));
}

std::size_t first_at_or_after(std::span<const ControllerChange> run,
                              std::uint64_t position) noexcept {
    return static_cast<std::size_t>(
        std::lower_bound(
            run.begin(), run.end(), position,
            [](const ControllerChange& c, std::uint64_t p) { return c.position < p; }) -
        run.begin());
}

/// Whether change `i` of its run needs a hold point before it in a chunk starting at `start`.
bool needs_hold(std::span<const ControllerChange> run, std::size_t i,
                std::uint64_t start) noexcept {
    // For changes at 10 and 50 in a chunk from 0, the second needs a hold at 49. For 10 and 11
    // there is no gap to hold across, and a change right at the start has no earlier sample in the
    // chunk.
    return i > 0 && run[i].position > start && run[i - 1].position + 1 < run[i].position;
}

std::int32_t offset_in_chunk(std::uint64_t position, std::uint64_t start) noexcept {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(position - start));
}

} // namespace

std::uint64_t midi_chunk_end(std::span<const ControllerChange> changes, std::uint64_t start,
                             std::uint64_t end) noexcept {
    for (std::size_t begin = 0; begin < changes.size();) {
        const auto run = run_at(changes, begin);
        begin += run.size();
        // The chunk ends where a parameter's first change falls, so that change opens a chunk of
        // its own.
        if (run.front().position > start) {
            end = std::min(end, run.front().position);
            continue;
        }
        std::size_t cost = 0;
        for (std::size_t i = first_at_or_after(run, start); i < run.size() && run[i].position < end;
             ++i) {
            // With room for 32 points and widely spaced changes from the start on, the first costs
            // 1 and the others 2. Sixteen changes cost 31, the 17th would make 33, and so the
            // chunk ends at its position.
            cost += needs_hold(run, i, start) ? 2 : 1;
            if (cost > parameter_queue_points) {
                end = run[i].position;
                break;
            }
        }
    }
    return end;
}

bool fill_midi_queue(ParameterChanges& queues, vst3::ParamID parameter,
                     std::span<const ControllerChange> run, std::size_t first, std::size_t last,
                     std::uint64_t start) noexcept {
    std::array<ParameterPoint, parameter_queue_points> points;
    std::size_t count = 0;
    for (std::size_t i = first; i < last; ++i) {
        const std::size_t needed = needs_hold(run, i, start) ? 2 : 1;
        if (count + needed > points.size())
            return false; // a 33rd point
        // Plug-ins interpolate linearly between points. Repeating the old value one sample before
        // the change turns a long ramp into a step.
        if (needed == 2)
            points[count++] = {offset_in_chunk(run[i].position - 1, start), run[i - 1].value};
        points[count++] = {offset_in_chunk(run[i].position, start), run[i].value};
    }
    return queues.fill_queue(parameter, std::span(points.data(), count));
}

// Returns the number of queues filled. On an error the queues filled before it keep their points.
std::expected<std::size_t, HostError>
fill_midi_parameter_changes(std::span<const ControllerChange> changes, ParameterChanges& queues,
                            std::uint64_t start, std::uint64_t end) noexcept {
    std::size_t taken = 0;
    for (std::size_t begin = 0; begin < changes.size();) {
        const auto run = run_at(changes, begin);
        begin += run.size();
        const std::size_t first = first_at_or_after(run, start);
        const std::size_t last = first_at_or_after(run, end);
        if (first >= last)
            continue;
        if (!fill_midi_queue(queues, run.front().parameter, run, first, last, start))
            return std::unexpected(
                HostError{AutomationError{automation_error::QueueUnavailable{}}});
        ++taken;
    }
    return taken;
}

} // namespace vst3_host
