#pragma once
// Can one hand with four fingers hold a chord shape, and with which finger does it stop each
// fretted string? The index finger may lie across several strings at the shape's lowest fret
// (a barre). Strings are named the guitarist's way here: number = 6 - index, so string 6 is
// the lowest-pitched string.

#include <cstdint>
#include <optional>
#include <vector>

#include "fret/fretted_voicing.hpp"

namespace fret {

struct FingerAssignment {
    std::uint8_t string = 0; ///< 1..=6, 6 = lowest-pitched string
    std::uint8_t fret = 0;
    std::uint8_t finger = 0; ///< 1 = index .. 4 = little finger
    friend bool operator==(const FingerAssignment&, const FingerAssignment&) = default;
};

struct Barre {
    std::uint8_t fret = 0;
    std::uint8_t high_string = 0; ///< highest string number covered (lowest-pitched string)
    std::uint8_t low_string = 0;  ///< lowest string number covered
    std::uint8_t finger = 1;      ///< always the index finger
    friend bool operator==(const Barre&, const Barre&) = default;
};

struct ChordFingering {
    /// One entry per fretted string, string number descending (lowest-pitched first).
    std::vector<FingerAssignment> assignments;
    std::uint64_t highest_finger = 0; ///< 0 when nothing is fretted
    std::optional<Barre> barre;

    /// Equal when the assignments and the barres are; `highest_finger` follows from them.
    friend bool operator==(const ChordFingering& a, const ChordFingering& b) {
        return a.assignments == b.assignments && a.barre == b.barre;
    }
};

/// The fingering of a shape, or nothing when it needs more than four fingers.
[[nodiscard]] std::optional<ChordFingering> assign_chord_fingers(const StringFrets& frets,
                                                                 bool barre_allowed);

} // namespace fret
