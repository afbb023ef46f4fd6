#pragma once
// Proves that a whole drum part can be played by two hands and two feet when each limb needs
// a minimum time between two of its strokes. No kit geometry, hi-hat or choke here: a stroke
// belongs to the hand or foot family by its kit piece. The witness is built greedily in time
// order and re-checked independently.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <vector>

#include "arranger/playability/drum_kit/types.hpp"
#include "arranger/records/errors.hpp"
#include "arranger/records/notes.hpp"
#include "sequencer/model/song.hpp"

namespace arranger {

inline constexpr std::size_t max_drum_recovery_events = 262'144;

struct RecoveryTiming {
    base::Tick hand_ticks = 0;      ///< at least 1
    base::Tick foot_ticks = 0;      ///< at least 1
    std::vector<std::size_t> order; ///< event indices by (tick, piece, index)
    friend bool operator==(const RecoveryTiming&, const RecoveryTiming&) = default;
};

/// One limb per event, indexed like the caller's event list.
using DrumRecoveryWitness = std::vector<DrumLimb>;

/// The song is composed at `tempo`; the minimum times become ticks at the tempo ceiling, which
/// must cover it.
[[nodiscard]] std::expected<RecoveryTiming, AccompanimentError>
prepare_drum_recovery(std::uint16_t hand_minimum_ms, std::uint16_t foot_minimum_ms,
                      const sequencer::Song& song, float tempo, const std::vector<DrumHit>& events,
                      float tempo_ceiling);

[[nodiscard]] std::expected<DrumRecoveryWitness, AccompanimentError>
build_drum_recovery_witness(std::uint16_t hand_minimum_ms, std::uint16_t foot_minimum_ms,
                            const sequencer::Song& song, float tempo,
                            const std::vector<DrumHit>& events, float tempo_ceiling);

[[nodiscard]] std::expected<void, AccompanimentError>
verify_drum_recovery_witness(std::uint16_t hand_minimum_ms, std::uint16_t foot_minimum_ms,
                             const sequencer::Song& song, float tempo,
                             const std::vector<DrumHit>& events, float tempo_ceiling,
                             const DrumRecoveryWitness& witness);

} // namespace arranger
