#pragma once
// The drum part of a take as score notes: each kit piece its percussion note, choke strokes
// ending the ringing notes of their piece, and a recorded take per note that never repeats a
// sample layer on consecutive hits of one drum.

#include <array>
#include <cstdint>

#include "arranger/band/plan.hpp"
#include "player/parts/score.hpp"

namespace player {

inline constexpr std::uint16_t no_layer = 0xffff;
inline constexpr std::uint8_t no_take = 0xff;

/// What one performed section remembers of the layers and takes it played.
struct DrumTakeMemory {
    std::array<std::uint16_t, 128 * 6> slot_layers; // by note × 6 + articulation slot
    std::array<std::uint16_t, 128> note_layers;
    std::array<std::uint8_t, 128> note_takes;
    DrumTakeMemory() { clear(); }
    void clear() {
        slot_layers.fill(no_layer);
        note_layers.fill(no_layer);
        note_takes.fill(no_take);
    }
};

/// The recorded sample layer of a note at a velocity in one take.
[[nodiscard]] std::uint16_t drum_layer(std::uint8_t note, std::uint8_t velocity,
                                       std::uint8_t take) noexcept;

/// A take 0..=3 whose layer differs from the slot's and the note's last layers and which is
/// not the note's last take (0 when none qualifies), remembered for the next hit.
[[nodiscard]] std::uint8_t choose_drum_take(DrumTakeMemory& memory, const arranger::DrumHit& hit,
                                            std::uint8_t note, std::uint64_t seed) noexcept;

/// Whether a stroke (variant 6) is a choke in the arrangement's recipe at its tick.
[[nodiscard]] bool is_drum_choke(const arranger::AccompanimentPlan& arrangement,
                                 const arranger::DrumHit& hit);

/// Appends the arrangement's drum part to the score's notes.
void build_drum_notes(const arranger::AccompanimentPlan& arrangement, PreparedScore& score);

} // namespace player
