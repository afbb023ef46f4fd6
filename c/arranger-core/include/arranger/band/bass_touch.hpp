#pragma once
// The bass player's touch, chosen per take, reshapes a finished bass part: mode 1 locks notes
// to the kick drum and plays the others short and soft, mode 2 plays palm-muted short notes,
// mode 3 connects notes legato into the next attack as far as the fretting hand has time to
// shift.

#include <cstdint>
#include <expected>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "arranger/band/plan.hpp"
#include "arranger/generate/catalog_reachability/admission.hpp"
#include "arranger/records/errors.hpp"
#include "arranger/records/notes.hpp"
#include "base/ticks.hpp"
#include "sequencer/model/song.hpp"

namespace arranger {

/// Touch modes, the `bass_hand` option.
inline constexpr std::uint8_t bass_touch_none = 0;
inline constexpr std::uint8_t bass_touch_kick_lock = 1;
inline constexpr std::uint8_t bass_touch_muted = 2;
inline constexpr std::uint8_t bass_touch_connected = 3;

/// The hand-shift time between the notes of one section, as the section's reachability check
/// measured it: a shift in ticks per (source id, transition key), and the key of every note.
struct SectionTransitionWitness {
    std::map<std::pair<std::string, std::uint64_t>, base::Tick> shifts;
    std::string source_id;
    std::vector<std::uint64_t> keys;
};

/// Shapes the plan's bass part by its options' touch mode and validates the plan again. With
/// the bass locked or mode 0 nothing changes and nothing is validated. The witness, when given,
/// holds one fret position per bass note in note order. Times are measured at `tempo`.
[[nodiscard]] std::expected<void, AccompanimentError>
apply_plan_bass_touch(const sequencer::Song& song, float tempo, AccompanimentPlan& plan,
                      const BassReachabilityWitness* witness);

/// Shapes one section's notes (ticks counted from the section start, as are the drum hits'
/// ticks), times measured at `tempo`.
void apply_section_bass_touch(const sequencer::Song& song, float tempo, base::Tick section_start,
                              std::vector<BassNote>& notes, const std::vector<DrumHit>& drums,
                              std::uint8_t mode, const SectionTransitionWitness& witness);

} // namespace arranger
