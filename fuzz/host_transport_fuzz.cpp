// The plug-in's cursor along a host's transport: any tempo the host may send, any rate and any
// block sizes, the host starting on its grid and sending its musical position rounded to 1/1920,
// 1/960 or 1/480 quarter note (to the nearest step or down to it), with or without a sample
// position that runs on, within the take's first pass (the take's loop is a whole number of
// frames, so over many passes the host's exact position drifts from it by up to half a frame a
// pass). Properties: the notes come exactly as with exact positions; a host that then moves
// past its rounding, its sample position with it, ends every held note at the move.

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <utility>
#include <vector>

#include "check.hpp"
#include "player/stream/cursor.hpp"

namespace {

using namespace player;

struct Sink final : NoteSink {
    std::vector<std::pair<std::uint64_t, PendingEvent>> events;
    std::uint64_t block_start = 0;
    void note_event(const PendingEvent& event) noexcept override {
        events.emplace_back(block_start + event.time, event);
    }
};

constexpr Tick take_ticks = 16 * 960;

/// A note every half quarter note over sixteen quarter notes.
const PreparedScore& take() {
    static const PreparedScore score = [] {
        PreparedScore s;
        s.role = PartRole::Keys;
        s.length = take_ticks;
        for (Tick t = 0; t < take_ticks; t += 480) {
            ScoreNote note;
            note.start = t;
            note.end = t + 480;
            note.pitch = static_cast<std::uint8_t>(40 + t / 480);
            note.velocity = 100;
            s.notes.push_back(note);
        }
        (void)finalize_score(s);
        return s;
    }();
    return score;
}

struct Host {
    double bpm = 120.0;
    std::uint32_t rate = 48000;
    double steps = 0.0; // per quarter note; 0 exact
    bool down = false;
    bool samples = false;
    double start = 0.0;
    std::vector<std::size_t> blocks;

    double sent(double quarters) const {
        if (steps == 0.0)
            return quarters;
        // A host counts its own steps: a position on its grid is that step, never the one
        // below it that the quarter notes' float error would give.
        const double at = quarters * steps;
        return (down ? std::floor(at + 1e-6) : std::round(at)) / steps;
    }
};

/// Plays the host's blocks, then (when `move_to` is given) one block after the host moved.
Sink play(const Host& host, std::optional<double> move_to = std::nullopt) {
    PreparedInstrument keys{SilentInstrument{}, nullptr, host.rate, PartRole::Keys};
    CursorState cursor;
    Sink sink;
    std::vector<float> left(4096), right(4096);
    const double qps = host.bpm / (60.0 * static_cast<double>(host.rate));
    const auto start_sample =
        static_cast<std::int64_t>(std::llround(host.start / qps)); // on the grid: exact
    std::uint64_t done = 0;
    const auto render = [&](double quarters, std::int64_t samples, std::size_t frames) {
        TransportSnapshot t{true, host.sent(quarters), true, host.bpm, true};
        t.has_samples = host.samples;
        t.samples = samples;
        sink.block_start = done;
        render_synced_cursor(cursor, keys, take(), 1, t, std::span(left.data(), frames),
                             std::span(right.data(), frames), &sink);
        done += frames;
    };
    for (const std::size_t frames : host.blocks)
        render(host.start + static_cast<double>(done) * qps,
               start_sample + static_cast<std::int64_t>(done), frames);
    if (move_to)
        render(*move_to, static_cast<std::int64_t>(std::llround(*move_to / qps)) + 1'000'000, 64);
    return sink;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::uint8_t* p = data;
    const std::uint8_t* end = data + size;
    Host host;
    // Every tempo the cursor takes from a host, in hundredths of a BPM, both ends included.
    constexpr auto hundredths =
        static_cast<std::uint16_t>((max_host_tempo_bpm - min_host_tempo_bpm) * 100.0);
    host.bpm = min_host_tempo_bpm +
               static_cast<double>(fuzz::take<std::uint16_t>(p, end) % (hundredths + 1)) / 100.0;
    host.rate = 16000 + fuzz::take<std::uint32_t>(p, end) % 176001;
    const auto grid = fuzz::take<std::uint8_t>(p, end);
    host.steps = std::array{0.0, 1920.0, 960.0, 480.0}[grid % 4];
    host.down = (grid & 4) != 0;
    host.samples = (grid & 8) != 0;
    // A start on every grid: a whole number of 1/480 quarter notes, in the take's first half.
    host.start = static_cast<double>(fuzz::take<std::uint16_t>(p, end) % 3840) / 480.0;
    const double frames_per_quarter = 60.0 * static_cast<double>(host.rate) / host.bpm;
    auto left = static_cast<std::uint64_t>((16.0 - host.start) * frames_per_quarter) - 2;
    while (p < end && host.blocks.size() < 48 && left > 0) {
        const std::uint64_t frames =
            std::min<std::uint64_t>(1 + fuzz::take<std::uint16_t>(p, end) % 4096, left);
        host.blocks.push_back(static_cast<std::size_t>(frames));
        left -= frames;
    }
    if (host.blocks.empty())
        return 0;

    Host exact = host;
    exact.steps = 0.0;
    const Sink rounded = play(host);
    const Sink reference = play(exact);
    fuzz::check(rounded.events == reference.events,
                "a rounded host position plays the notes of the exact one");

    // The host moves a quarter note and a half on: every note held before ends at the move.
    std::uint64_t played = 0;
    for (const std::size_t frames : host.blocks)
        played += frames;
    const double qps = host.bpm / (60.0 * static_cast<double>(host.rate));
    const Sink moved = play(host, host.start + static_cast<double>(played) * qps + 1.5);
    std::vector<std::uint8_t> held;
    for (const auto& [at, e] : moved.events) {
        if (at >= played)
            break;
        if (e.kind == PendingKind::NoteOn)
            held.push_back(e.data1);
        else if (e.kind == PendingKind::NoteOff)
            std::erase(held, e.data1);
    }
    for (const auto& [at, e] : moved.events) {
        if (at < played)
            continue;
        if (at != played || e.kind != PendingKind::NoteOff)
            break;
        std::erase(held, e.data1);
    }
    fuzz::check(held.empty(), "a move past the host's rounding ends every held note");
    return 0;
}
