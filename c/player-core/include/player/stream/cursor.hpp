#pragma once
// The playback cursor: plays the take over an instrument, each event on its exact frame,
// looping endlessly; it keeps the musical position across tempo and program changes.

#include <cstdint>
#include <optional>
#include <span>

#include "player/parts/score.hpp"
#include "player/stream/hands.hpp"
#include "player/stream/insert.hpp"
#include "player/stream/instrument.hpp"

namespace player {

struct CursorControl {
    std::optional<double> seek;           // quarter notes to go to
    std::optional<double> tempo_override; // BPM, used when finite and within 10..=500
    bool playing = false;
};

/// The cursor's own state and the hands it plays through; one per stream or offline render.
struct CursorState {
    std::optional<std::uint64_t> last_revision; // the program played in the last block
    Hands hands;
    std::uint64_t position = 0;      // frames from the start of the take
    std::uint64_t event_index = 0;   // next event to dispatch
    double frames_per_quarter = 0.0; // tempo of the last block; 0 before the first
    bool playing = false;            // the last block played the take
};

/// What the plug-in knows of its host's transport for one chunk.
struct TransportSnapshot {
    bool has_position = false;
    double position = 0.0; // quarter notes
    bool has_tempo = false;
    double tempo = 0.0; // BPM
    bool playing = false;
};

/// Where the cursor stands in quarter notes; 0 before its first playing block.
[[nodiscard]] double cursor_quarters(const CursorState& cursor) noexcept;

/// The frame of a tick at `frames_per_tick`: rounded half away from zero, saturating.
[[nodiscard]] std::uint64_t frame_of_tick(Tick tick, double frames_per_tick) noexcept;

/// The index of the first event whose frame is at least `position`, by bisection.
[[nodiscard]] std::size_t find_event_index(std::span<const ScoreEvent> events,
                                           double frames_per_tick, std::uint64_t position) noexcept;

/// Writes min(left, right) frames of the take (silence for a score of another role than the
/// instrument); the rest of the longer buffer stays 0.
void render_cursor_block(CursorState& cursor, PreparedInstrument& instrument,
                         const PreparedScore& score, std::uint64_t revision,
                         const CursorControl& control, std::span<float> left,
                         std::span<float> right, InsertBlockContext* queue) noexcept;

/// The plug-in's cursor: plays the take along the host's transport. The host's tempo (else the
/// take's) sets the pace; a host position at least 2 frames away from the cursor's (folded into
/// the take) moves it there, ending all notes first when it was running; without one the
/// cursor keeps its own position. Notes and pedal changes go to `sink` (which may be null), the
/// program's identity being `revision`.
void render_synced_cursor(CursorState& cursor, PreparedInstrument& instrument,
                          const PreparedScore& score, std::uint64_t revision,
                          const TransportSnapshot& transport, std::span<float> left,
                          std::span<float> right, NoteSink* sink) noexcept;

} // namespace player
