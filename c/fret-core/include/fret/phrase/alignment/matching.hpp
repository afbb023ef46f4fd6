#pragma once
// Which note of one voicing moves to which note of the next, and how the two shapes differ
// string by string. Both feed the transition cost and its explanation.

#include <array>
#include <cstdint>
#include <limits>
#include <optional>

#include "fret/phrase/profile.hpp"

namespace fret {

/// Per string: both voicings sound it with the same pitch in the same way (same state and,
/// when fretted, the same fret).
using HeldFlags = std::array<bool, 6>;

[[nodiscard]] HeldFlags held_string_flags(const FrettedVoicing& a, const FrettedVoicing& b);

enum class AlignmentStep : std::uint8_t { None, Match, Drop, Add };

inline constexpr std::uint64_t unreachable_cost = std::numeric_limits<std::uint64_t>::max();

struct AlignmentCell {
    std::uint64_t cost = unreachable_cost;
    std::uint16_t distance = 0; ///< summed |pitch difference| of matched pairs
    std::uint8_t added = 0;     ///< target notes without a partner
    std::uint8_t dropped = 0;   ///< source notes without a partner
    AlignmentStep step = AlignmentStep::None;
    friend bool operator==(const AlignmentCell&, const AlignmentCell&) = default;
};

/// The fixed 7 x 7 table: row i = source notes consumed, column c = target notes consumed.
struct NoteAlignment {
    std::array<std::array<AlignmentCell, 7>, 7> cells{};
    std::size_t source_notes = 0;
    std::size_t target_notes = 0;
    [[nodiscard]] const AlignmentCell& final_cell() const {
        return cells[source_notes][target_notes];
    }
};

/// The cheapest alignment of the two pitch-sorted note lists with matches priced at
/// `voice_leading_weight` per semitone and each unpartnered note at `unmatched_note_weight`.
/// Held notes can only be matched with each other. Ties keep Match over Drop over Add.
[[nodiscard]] NoteAlignment align_voicing_notes(const VoicingProfile& a, const VoicingProfile& b,
                                                const HeldFlags& held,
                                                std::uint16_t voice_leading_weight,
                                                std::uint16_t unmatched_note_weight);

/// The final cell of `align_voicing_notes`, for when only the whole alignment's price is wanted.
[[nodiscard]] AlignmentCell final_alignment_cell(const VoicingProfile& a, const VoicingProfile& b,
                                                 const HeldFlags& held,
                                                 std::uint16_t voice_leading_weight,
                                                 std::uint16_t unmatched_note_weight);

struct VoicingComparison {
    std::optional<std::int16_t> bass_motion;    ///< lowest pitch B - A, when both sound
    std::optional<std::int16_t> top_motion;     ///< highest pitch B - A, when both sound
    std::optional<std::int16_t> position_shift; ///< lowest fret B - A, when both are fretted
    std::uint16_t fret_motion = 0; ///< summed |fret difference| on strings fretted in both
    std::uint8_t held_fingers = 0; ///< fretted in both at the same fret
    std::uint8_t lifted_fingers = 0;
    std::uint8_t placed_fingers = 0;
    std::uint8_t changed_strings = 0;
    friend bool operator==(const VoicingComparison&, const VoicingComparison&) = default;
};

[[nodiscard]] VoicingComparison compare_voicings(const VoicingProfile& a, const VoicingProfile& b);

} // namespace fret
