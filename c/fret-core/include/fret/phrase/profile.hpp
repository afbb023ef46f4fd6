#pragma once
// What the phrase arranger knows about one candidate voicing by itself: its notes in pitch
// order, its hand position and its shape cost. Computed once per voicing, never per pair.

#include <cstdint>
#include <expected>
#include <optional>
#include <vector>

#include "fret/fretted_voicing.hpp"
#include "fret/phrase/request.hpp"

namespace fret {

struct ProfileNote {
    std::uint8_t string = 0; ///< string index 0..=5
    std::uint8_t pitch = 0;  ///< MIDI pitch
    friend bool operator==(const ProfileNote&, const ProfileNote&) = default;
};

struct VoicingProfile {
    /// Every sounding string, by pitch ascending, then string index ascending.
    std::vector<ProfileNote> notes;
    FrettedVoicing voicing;        ///< an owned copy of the request's voicing
    std::uint64_t shape_cost = 0;  ///< span, finger and barre cost of holding it alone
    bool fingered = false;         ///< a four-finger assignment exists (barres allowed)
    std::uint8_t finger_count = 0; ///< highest finger used; meaningful when `fingered`
    bool has_fretted = false;
    std::uint8_t lowest_fret = 0; ///< the hand position; meaningful when `has_fretted`
    std::optional<bool> barre;    ///< absent when not `fingered`
    std::uint8_t fretted_strings = 0;
    std::uint8_t span = 0; ///< highest minus lowest fretted fret, 0 when none
};

/// A muted string must not sound; an open or fretted one must, at most MIDI 127; a fretted
/// fret must be 1..=24. The pitch is not compared with any tuning.
[[nodiscard]] bool check_voicing_consistency(const FrettedVoicing& voicing);

/// The profile of a consistent voicing, priced with the budgets' three shape weights.
[[nodiscard]] VoicingProfile profile_voicing(const FrettedVoicing& voicing,
                                             const ArrangementBudgets& budgets);

} // namespace fret
