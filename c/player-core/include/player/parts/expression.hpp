#pragma once
// The performance's two shaping controls. Balance leans the velocities (bass: on-beat against
// off-beat notes; drums: kick, snare and toms against cymbals; guitar: low against high
// strings; keys: left against right hand); ring shortens the notes towards a per-role floor
// and, low enough, lifts the sustain pedal for good.

#include <cstdint>
#include <expected>

#include "player/parts/score.hpp"

namespace player {

inline constexpr float neutral_balance = 0.5f;
inline constexpr float neutral_ring = 1.0f;

/// One note shaped by balance and ring (both 0..=1): its velocity moved and clamped to
/// 1..=127, its length scaled and never above what it was nor below one tick.
void shape_note(ScoreNote& note, PartRole role, std::uint16_t ticks_per_quarter, float balance,
                float ring) noexcept;

/// A new finished score shaped by balance and ring; at 0.5 and 1.0 an unchanged copy. A ring
/// below 0.54 removes every pedal press (releases stay). "Invalid gesture" for a control
/// outside 0..=1 or NaN.
[[nodiscard]] std::expected<PreparedScore, ScoreError> apply_shaping(const PreparedScore& score,
                                                                     float balance, float ring);

} // namespace player
