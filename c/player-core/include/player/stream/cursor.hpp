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

/// The tempos a host may set the pace by, in BPM; any other (NaN and the infinities too)
/// counts as none, and the take plays at its own.
inline constexpr double min_host_tempo_bpm = 10.0;
inline constexpr double max_host_tempo_bpm = 500.0;
[[nodiscard]] constexpr bool is_host_tempo(double bpm) noexcept {
    return bpm >= min_host_tempo_bpm && bpm <= max_host_tempo_bpm;
}

struct CursorControl {
    std::optional<double> seek;           // quarter notes to go to
    std::optional<double> tempo_override; // BPM, used when `is_host_tempo`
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
    /// The host's sample position that continues the last block played along it, if any.
    std::optional<std::int64_t> next_host_sample;
};

/// What the plug-in knows of its host's transport for one chunk.
struct TransportSnapshot {
    bool has_position = false;
    double position = 0.0; // quarter notes
    bool has_tempo = false;
    double tempo = 0.0; // BPM
    bool playing = false;
    bool has_samples = false;
    std::int64_t samples = 0; // the host's position in frames
};

/// The host's sample position `frames` after `samples`; wraps as the host's 64-bit count would.
[[nodiscard]] constexpr std::int64_t host_sample_after(std::int64_t samples,
                                                       std::uint64_t frames) noexcept {
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(samples) + frames);
}

/// How far, in quarter notes, a host's musical position may lie from the cursor's and still
/// continue it: hosts round the position they send, to as coarse a grid as 1/480 quarter note
/// (to the nearest step or down to it).
inline constexpr double host_rounding_quarters = 1.0 / 480.0;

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
/// take's) sets the pace. A running cursor goes on from its own position while the host
/// continues: its sample position advanced by exactly the last block, or its musical position
/// (folded into the take) lies within the host's rounding of the cursor's. Any other host
/// position is a relocation: all notes end and the cursor moves there, chasing the notes that
/// sound there; a start goes to the host's position. A new tempo or program keeps the cursor's
/// own musical position while the host's agrees with it, else takes the host's, without
/// ending notes. Without a host position the cursor keeps its own. Notes and pedal changes go
/// to `sink` (which may be null), the program's identity being `revision`.
void render_synced_cursor(CursorState& cursor, PreparedInstrument& instrument,
                          const PreparedScore& score, std::uint64_t revision,
                          const TransportSnapshot& transport, std::span<float> left,
                          std::span<float> right, NoteSink* sink) noexcept;

} // namespace player
