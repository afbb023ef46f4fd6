#pragma once
// The last step of composing a bass or drum part: bring it inside what one player can play at
// the fastest tempo the part will ever be played at (the tempo ceiling). Density is never an
// error: notes and hits are dropped, re-pitched or shortened and the changes are counted.

#include <cstdint>
#include <expected>
#include <vector>

#include "arranger/records/errors.hpp"
#include "arranger/records/notes.hpp"
#include "sequencer/model/song.hpp"

namespace arranger {

struct BassLimitReport {
    std::uint64_t dropped_notes = 0;
    std::uint64_t repitched_notes = 0;
    friend bool operator==(const BassLimitReport&, const BassLimitReport&) = default;
};

struct DrumLimitReport {
    std::uint64_t dropped_hand_hits = 0;
    std::uint64_t dropped_foot_hits = 0;
    friend bool operator==(const DrumLimitReport&, const DrumLimitReport&) = default;
};

/// The ceiling must be finite, at most 320 BPM and not below `tempo`, the tempo the song is
/// composed at.
[[nodiscard]] std::expected<void, AccompanimentError>
check_playability_tempo_ceiling(float tempo, float tempo_ceiling);

/// Drops notes inside the recovery time of an already kept note (accented notes claim their
/// time first), folds leaps larger than `max_leap` back by octaves within MIDI 28..=55 and
/// keeps the line monophonic. The song is composed at `tempo`, which the ceiling must cover. On
/// success the part is ordered by tick; on an error it is unchanged.
[[nodiscard]] std::expected<BassLimitReport, AccompanimentError>
enforce_bass_playability_limits(std::uint16_t recovery_ms, std::uint8_t max_leap,
                                const sequencer::Song& song, float tempo,
                                std::vector<BassNote>& part, float tempo_ceiling);

/// Gives every hit to one of the two limbs of its family (hands, feet) and drops hits no limb
/// can play within its recovery time. The song is composed at `tempo`, which the ceiling must
/// cover. On success the part is in tick order (tick, kit piece); on an error it is unchanged.
[[nodiscard]] std::expected<DrumLimitReport, AccompanimentError>
enforce_drum_playability_limits(std::uint16_t hand_recovery_ms, std::uint16_t foot_recovery_ms,
                                const sequencer::Song& song, float tempo,
                                std::vector<DrumHit>& part, float tempo_ceiling);

} // namespace arranger
