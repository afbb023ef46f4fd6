#pragma once
// Gives every stroke of a drum part a hand or foot so that one drummer at the model's kit can
// play it. Required strokes are solved together as 2-SAT (each has one or two limb choices,
// every pair of choices that cannot both be played is a clause); optional strokes are added
// greedily, loudest first, and left out where nothing fits. A separate verifier re-derives
// classes, duties and conflicts and trusts nothing of the plan.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <vector>

#include "arranger/playability/drum_kit/types.hpp"
#include "arranger/records/notes.hpp"
#include "sequencer/model/song.hpp"

namespace arranger {

struct DrumLimbPlan {
    std::vector<PlannedStroke> strokes; ///< by event tick, then event index
    std::vector<std::size_t> omitted;   ///< optional events left out, ascending
    std::uint64_t required_count = 0;
    std::uint64_t work_used = 0;
    bool simplified = false; ///< exactly when `omitted` is not empty
    friend bool operator==(const DrumLimbPlan&, const DrumLimbPlan&) = default;
};

/// The song is composed at `tempo`; the strokes are timed at the tempo ceiling, which must
/// cover it.
[[nodiscard]] std::expected<DrumLimbPlan, DrumKitError>
plan_drum_limbs(const DrumKitModel& model, const sequencer::Song& song, float tempo,
                const std::vector<DrumHit>& events, float tempo_ceiling);

[[nodiscard]] std::expected<void, DrumKitError>
verify_drum_limb_plan(const DrumKitModel& model, const sequencer::Song& song, float tempo,
                      const std::vector<DrumHit>& events, const DrumLimbPlan& plan,
                      float tempo_ceiling);

} // namespace arranger
