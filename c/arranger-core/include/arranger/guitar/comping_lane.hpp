#pragma once
// The guitar's obedience to the comping lane: Hold, Shot, SuppressAttacks and Silence spans the
// player authored over the chart. The projection cuts the harmony at every chord and instruction
// boundary so that every struck instruction starts a harmonic span of its own and a Silence
// carries no harmony; the strokes of the projected chords are then re-cut so that only the
// instructions' own strikes fall inside them.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "arranger/guitar/performance.hpp"
#include "sequencer/model/song.hpp"

namespace arranger {

// Comping-lane instruction kinds as a performance stores them.
inline constexpr std::uint8_t control_hold_continuation = 0;
inline constexpr std::uint8_t control_hold = 1;
inline constexpr std::uint8_t control_suppress_attacks = 2;
inline constexpr std::uint8_t control_silence = 3;
inline constexpr std::uint8_t control_shot = 4;
/// Struck like a Hold at its start; no continuation attaches to it.
inline constexpr std::uint8_t control_struck = 5;
inline constexpr std::uint8_t comping_lane = 2;

inline constexpr std::size_t max_projected_chords = 4096;

/// The stored kind byte of an instruction's kind.
[[nodiscard]] std::uint8_t control_kind_byte(const sequencer::PlaybackKind& kind) noexcept;
/// The stored form of a playback instruction.
[[nodiscard]] GuitarInstruction
guitar_instruction(const sequencer::PlaybackInstruction& p) noexcept;
/// Whether a stored kind starts a new attack (Hold, Shot and the second struck kind).
[[nodiscard]] constexpr bool is_struck_control(std::uint8_t kind) noexcept {
    return kind == control_hold || kind == control_shot || kind == control_struck;
}

struct ControlledGuitarLane {
    /// The source song with the projected chords and only the comping lane's Silence spans.
    sequencer::Song song;
    /// The comping lane's instructions, canonical and sorted by start.
    std::vector<GuitarInstruction> instructions;
    /// Projected chord id → the id of the source chord it was cut from.
    std::map<std::string, std::string> source_chord_ids;
};

[[nodiscard]] GuitarResult<ControlledGuitarLane>
project_controlled_guitar_lane(const sequencer::Song& song);

/// Per projected chord (N.C. chords untouched): its strokes outside every instruction, plus a
/// fixed accented down strum at every Hold or Shot that starts inside it; one stroke per tick.
[[nodiscard]] std::vector<std::vector<Stroke>>
recut_controlled_strokes(std::span<const sequencer::ChordEvent> chords,
                         const std::vector<std::vector<Stroke>>& strokes,
                         std::span<const GuitarInstruction> instructions);

struct HoldChain {
    bool found = false;
    /// The end of the chain's last instruction.
    GuitarTick boundary = 0;
    friend bool operator==(const HoldChain&, const HoldChain&) = default;
};

/// The Hold starting exactly at `tick` with the continuations that follow it end to end.
[[nodiscard]] HoldChain find_hold_chain(std::span<const GuitarInstruction> sorted_instructions,
                                        GuitarTick tick);

/// The check that a performance with instructions obeys them: comping controls only, canonical
/// form, an exact full-chord strike at every struck control, no sweep across a control that
/// forbids attacks, and every held string released exactly at its hold or hand-change boundary.
[[nodiscard]] GuitarResult<void> validate_guitar_controls(const GuitarPerformance& performance);

} // namespace arranger
