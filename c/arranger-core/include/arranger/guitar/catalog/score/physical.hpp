#pragma once
// Physical admission: which planned strokes a guitarist can really play. Each span's strokes
// become strikes only when the pick gets back to the first string of the sweep, every string can
// hold its minimum gate before the next silence or hand change, and no string is re-plucked
// before its previous note had its minimum gate plus a recovery gap. Strokes that do not fit
// are omitted with a reason; a span whose harmonic entry cannot fit fails the build. Also the
// re-verification of a stored admission and the test for a part that is silent throughout.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "arranger/guitar/performance.hpp"

namespace arranger {

/// What one string last did during admission.
struct StringSlot {
    bool sounding = false;
    GuitarTick last_attack = 0;
    friend bool operator==(const StringSlot&, const StringSlot&) = default;
};
using StringState = std::array<StringSlot, 6>;

/// One admitted stroke.
struct GuitarStrike {
    /// The string state before this strike, restored when it is withdrawn.
    StringState before{};
    /// In the order struck (an up-stroke starts on the highest string).
    std::vector<StrikeString> strings;
    GuitarTick start = 0;
    std::uint8_t figure = figure_full_strum;
    std::uint8_t figure_argument = 0;
    std::uint8_t up = 0;
    std::uint8_t accent = 0;
    /// The span's first admitted stroke, its harmonic entry.
    bool entry = false;
    bool optional = false;
    std::uint64_t span_index = 0;
    /// Every string of the strike must have sounded its minimum gate by this tick.
    GuitarTick end = 0;
    friend bool operator==(const GuitarStrike&, const GuitarStrike&) = default;
};

/// Hand timings of admission in ticks at the source's tempo ceiling.
struct PickTimings {
    GuitarTick sweep = 0;
    GuitarTick minimum_gate = 0;
    GuitarTick repluck_gap = 0;
    GuitarTick pick_recovery = 0;
    GuitarTick pick_recovery_per_string = 0;
};

/// The timings of the performance's first source; none without a source.
[[nodiscard]] std::optional<PickTimings> pick_timings(const GuitarPerformance& performance);

/// Whether the candidate can follow `previous` (none at the start) with the strings in `state`.
[[nodiscard]] bool fits_pick_recovery(const GuitarStrike* previous, const StringState& state,
                                      const GuitarStrike& candidate, const PickTimings& timings);

struct AdmittedStrikes {
    std::vector<GuitarStrike> strikes;
    std::vector<GuitarOmission> omissions;
};

/// The strikes of every span's strokes (`strokes[w]` belongs to span w), in time order, with
/// the omissions in the order recorded.
[[nodiscard]] GuitarResult<AdmittedStrikes>
admit_guitar_strikes(const GuitarPerformance& performance,
                     std::span<const std::vector<Stroke>> strokes);

/// The verifier runs again and its witness must equal the stored one.
[[nodiscard]] GuitarResult<void> reverify_guitar_admission(const GuitarPerformance& performance);

/// Runs the verifier, stores its witness in the part, then checks it again
/// (`reverify_guitar_admission`): the last step of every planner that returns a part.
[[nodiscard]] GuitarResult<void> seal_guitar_performance(GuitarPerformance& performance);

/// A part silent throughout: no source, note, gesture or span, and N.C. rests tiling the length.
[[nodiscard]] bool is_ordinary_guitar_source(const GuitarPerformance& performance);

} // namespace arranger
