#include "player/stream/cursor.hpp"

#include <algorithm>
#include <cmath>

#include "base/ticks.hpp"

namespace player {

namespace {

std::uint64_t to_frames(double v) noexcept {
    return base::round_to_tick(v);
}

struct Timing {
    double fpq = 0.0;
    double fpt = 0.0;
    std::uint64_t loop_frames = 1;
    double length_q = 0.0;
};

// A position in quarter notes folded into the take, as a frame.
std::uint64_t wrap(const Timing& t, double q) noexcept {
    double r = std::fmod(q, t.length_q);
    if (r < 0.0)
        r += std::fabs(t.length_q);
    return to_frames(r * t.fpq) % t.loop_frames;
}

// How far apart two frames of the take lie, the shorter way round the loop.
std::uint64_t loop_distance(std::uint64_t a, std::uint64_t b, std::uint64_t loop_frames) noexcept {
    const std::uint64_t d = a > b ? a - b : b - a;
    return std::min(d, loop_frames - d);
}

void render_range(PreparedInstrument& instrument, std::span<float> left, std::span<float> right,
                  std::size_t offset, std::size_t count) noexcept {
    render_instrument(instrument, left.subspan(offset, count), right.subspan(offset, count));
}

} // namespace

double cursor_quarters(const CursorState& cursor) noexcept {
    return cursor.frames_per_quarter > 0.0
               ? static_cast<double>(cursor.position) / cursor.frames_per_quarter
               : 0.0;
}

std::uint64_t frame_of_tick(Tick tick, double frames_per_tick) noexcept {
    return to_frames(static_cast<double>(tick) * frames_per_tick);
}

std::size_t find_event_index(std::span<const ScoreEvent> events, double frames_per_tick,
                             std::uint64_t position) noexcept {
    std::size_t low = 0;
    std::size_t high = events.size();
    while (low < high) {
        const std::size_t mid = low + (high - low) / 2;
        if (frame_of_tick(events[mid].tick, frames_per_tick) < position)
            low = mid + 1;
        else
            high = mid;
    }
    return low;
}

namespace {

enum class JumpRelease : std::uint8_t {
    Always,      // the player's own cursor
    WhenRunning, // the plug-in's: a stopped cursor has nothing left to end
};

/// How a seek target is told apart from the cursor's own course.
struct SeekRule {
    JumpRelease release = JumpRelease::Always;
    /// Quarter notes by which a target may lie off the cursor and still continue it; one frame
    /// either way always does.
    double tolerance_quarters = 0.0;
    /// The seeker has not moved since the last block, whatever position it gives.
    bool continued = false;
    /// A new tempo or program goes on from the cursor's own position where the target agrees
    /// with it, rather than from the target.
    bool keep_own_position = false;
};

void play_block(CursorState& cursor, PreparedInstrument& instrument, const PreparedScore& score,
                std::uint64_t revision, const CursorControl& control, std::span<float> left,
                std::span<float> right, Announcer queue, const SeekRule& rule) noexcept {
    std::fill(left.begin(), left.end(), 0.0f);
    std::fill(right.begin(), right.end(), 0.0f);
    const std::size_t n = std::min(left.size(), right.size());
    if (n == 0 || score.role != instrument.role)
        return;

    if (!control.playing) {
        if (cursor.playing)
            release_all_hands(cursor.hands, instrument, false, 0, queue);
        cursor.playing = false;
        cursor.position = 0;
        cursor.event_index = 0;
        render_range(instrument, left, right, 0, n);
        return;
    }

    double bpm = static_cast<double>(score.tempo);
    if (control.tempo_override && is_host_tempo(*control.tempo_override))
        bpm = *control.tempo_override;
    Timing t;
    t.fpq = static_cast<double>(instrument.sample_rate) * 60.0 / bpm;
    t.fpt = t.fpq / static_cast<double>(score.ticks_per_quarter);
    t.loop_frames = std::max<std::uint64_t>(1, frame_of_tick(score.length, t.fpt));
    t.length_q = static_cast<double>(score.length) / static_cast<double>(score.ticks_per_quarter);

    std::optional<std::uint64_t> target;
    if (control.seek && std::isfinite(*control.seek))
        target = wrap(t, *control.seek);
    const double q = cursor.frames_per_quarter > 0.0
                         ? static_cast<double>(cursor.position) / cursor.frames_per_quarter
                         : 0.0;
    const std::uint64_t current = wrap(t, q);

    bool jump = false;
    bool agrees = false;
    if (target) {
        const std::uint64_t tolerance = to_frames(t.fpq * rule.tolerance_quarters) + 1;
        agrees = loop_distance(*target, current, t.loop_frames) <= tolerance;
        jump = !agrees && !rule.continued;
    }
    std::optional<std::uint64_t> reposition;
    if (jump) {
        if (cursor.playing || rule.release == JumpRelease::Always)
            release_all_hands(cursor.hands, instrument, true, 0, queue);
        reposition = *target;
    } else if (!(cursor.playing && cursor.last_revision == revision &&
                 cursor.frames_per_quarter == t.fpq)) {
        const bool own = !target || (rule.keep_own_position && cursor.playing && agrees);
        reposition = own ? current : *target;
    }
    if (reposition) {
        cursor.position = *reposition;
        cursor.event_index = find_event_index(score.events, t.fpt, *reposition);
        resync_hands(cursor.hands, instrument, score, static_cast<double>(*reposition) / t.fpt,
                     queue);
    }
    cursor.frames_per_quarter = t.fpq;
    cursor.last_revision = revision;
    cursor.playing = true;

    const auto& events = score.events;
    std::size_t offset = 0;
    while (offset < n) {
        for (;;) {
            while (cursor.event_index < events.size() &&
                   frame_of_tick(events[cursor.event_index].tick, t.fpt) <= cursor.position) {
                const ScoreEvent& event = events[cursor.event_index];
                apply_part_event(cursor.hands, instrument, score, event.kind,
                                 event.note.value_or(score.notes.size()), offset, queue);
                ++cursor.event_index;
            }
            if (cursor.position < t.loop_frames)
                break;
            cursor.position = 0;
            cursor.event_index = 0;
        }
        std::uint64_t next = t.loop_frames;
        if (cursor.event_index < events.size())
            next = std::min(next, frame_of_tick(events[cursor.event_index].tick, t.fpt));
        const auto chunk =
            static_cast<std::size_t>(std::min<std::uint64_t>(next - cursor.position, n - offset));
        render_range(instrument, left, right, offset, chunk);
        cursor.position += chunk;
        offset += chunk;
    }
}

} // namespace

void render_cursor_block(CursorState& cursor, PreparedInstrument& instrument,
                         const PreparedScore& score, std::uint64_t revision,
                         const CursorControl& control, std::span<float> left,
                         std::span<float> right, InsertBlockContext* queue) noexcept {
    // The program's own seeks are exact positions: two frames away is a jump.
    play_block(cursor, instrument, score, revision, control, left, right, queue, SeekRule{});
}

void render_synced_cursor(CursorState& cursor, PreparedInstrument& instrument,
                          const PreparedScore& score, std::uint64_t revision,
                          const TransportSnapshot& transport, std::span<float> left,
                          std::span<float> right, NoteSink* sink) noexcept {
    const CursorControl control{
        transport.has_position ? std::optional<double>(transport.position) : std::nullopt,
        transport.has_tempo ? std::optional<double>(transport.tempo) : std::nullopt,
        transport.playing};
    // A host that carried its sample position on by exactly the last block has not moved,
    // whatever its rounded musical position says.
    const bool continued =
        cursor.playing && transport.has_samples && cursor.next_host_sample == transport.samples;
    play_block(cursor, instrument, score, revision, control, left, right, sink,
               SeekRule{JumpRelease::WhenRunning, host_rounding_quarters, continued, true});
    cursor.next_host_sample.reset();
    if (cursor.playing && transport.playing && transport.has_position && transport.has_samples)
        cursor.next_host_sample =
            host_sample_after(transport.samples, std::min(left.size(), right.size()));
}

} // namespace player
