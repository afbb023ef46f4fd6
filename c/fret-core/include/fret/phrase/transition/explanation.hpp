#pragma once
// The price of moving from one voicing to the next, as eight weighted terms, and the full
// account of that move that a finished arrangement reports for every transition it uses.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "fret/phrase/alignment/matching.hpp"

namespace fret {

struct TransitionCost {
    std::uint64_t voice_leading = 0;
    std::uint64_t unmatched_notes = 0;
    std::uint64_t bass_motion = 0;
    std::uint64_t top_motion = 0;
    std::uint64_t position_shift = 0;
    std::uint64_t fret_motion = 0;
    std::uint64_t finger_changes = 0;
    std::uint64_t string_changes = 0;
    /// The eight terms; 16-bit weights over six strings stay far below overflow.
    [[nodiscard]] std::uint64_t total() const {
        return voice_leading + unmatched_notes + bass_motion + top_motion + position_shift +
               fret_motion + finger_changes + string_changes;
    }
    friend bool operator==(const TransitionCost&, const TransitionCost&) = default;
};

[[nodiscard]] TransitionCost price_transition(const AlignmentCell& final_cell,
                                              const VoicingComparison& comparison,
                                              const ArrangementBudgets& budgets);

/// The transition cost of A to B alone, as the edge tables store it.
[[nodiscard]] std::uint64_t transition_cost(const VoicingProfile& a, const VoicingProfile& b,
                                            const ArrangementBudgets& budgets);

struct AlignedPair {
    std::optional<ProfileNote> from;    ///< A's note, absent for an added note
    std::optional<ProfileNote> to;      ///< B's note, absent for a dropped note
    std::optional<std::int16_t> motion; ///< pitch of B - pitch of A, when both are present
    friend bool operator==(const AlignedPair&, const AlignedPair&) = default;
};

struct TransitionExplanation {
    std::size_t from_step = 0;
    std::size_t to_step = 0;
    std::vector<AlignedPair> pairs;           ///< from the lowest notes up
    std::vector<std::uint8_t> held_strings;   ///< string indices, ascending
    std::vector<std::uint8_t> common_pitches; ///< ascending, no repeats
    std::optional<std::int16_t> bass_motion;
    std::optional<std::int16_t> top_motion;
    std::optional<std::int16_t> position_shift;
    std::uint16_t fret_motion = 0;
    std::uint8_t held_fingers = 0;
    std::uint8_t lifted_fingers = 0;
    std::uint8_t placed_fingers = 0;
    std::uint8_t changed_strings = 0;
    std::uint16_t distance = 0;
    std::uint8_t added_notes = 0;
    std::uint8_t dropped_notes = 0;
    TransitionCost cost;
    friend bool operator==(const TransitionExplanation&, const TransitionExplanation&) = default;
};

/// The explanation of A to B; the step indices are left 0 for the scorer to fill.
[[nodiscard]] TransitionExplanation match_voicing_alignment(const VoicingProfile& a,
                                                            const VoicingProfile& b,
                                                            const ArrangementBudgets& budgets);

} // namespace fret
