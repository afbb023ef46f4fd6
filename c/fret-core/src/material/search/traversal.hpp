#pragma once
// The depth-first enumeration behind the chord-voicing search, with its cancellation hook.

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "fret/material/search/entry.hpp"

namespace fret::detail {

/// The choices of one string in the order they are tried: the constraint alone for a
/// constrained string; for a free one Muted, then frets 0 (as Open) and fret_min..=fret_max
/// whose pitch belongs to the material, the bass or top class, or is the top pitch.
[[nodiscard]] std::vector<StringFret> string_options(const VoicingSearchRequest& request,
                                                     std::size_t string);

struct VoicingRank {
    float score = 0.0f;
    VoicingDifficulty difficulty = VoicingDifficulty::Easy;
};

/// Comfort score in single precision, in the fixed order of operations, and its difficulty.
[[nodiscard]] VoicingRank rank_voicing(const VoicingSearchRequest& request,
                                       const StringFrets& frets, const ChordFingering& fingering,
                                       std::uint8_t lowest_pitch_class);

/// Strict weak order of results: score by the total order of floats, then the six-byte shape
/// key (0 muted, 1 open, fret + 1) from string 0.
[[nodiscard]] bool candidate_before(const VoicingCandidate& a, const VoicingCandidate& b);

struct Traversal {
    VoicingSearchResult result;
    bool cancelled = false;
};

/// Asks `cancel` on every 128th node; a true answer unwinds with `cancelled` set.
[[nodiscard]] Traversal
traverse_voicing_space(const VoicingSearchRequest& request,
                       const std::array<std::vector<StringFret>, 6>& options,
                       const std::function<bool()>& cancel);

} // namespace fret::detail
