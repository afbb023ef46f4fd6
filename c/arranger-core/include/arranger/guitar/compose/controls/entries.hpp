#pragma once
// Control entries: when an instruction strikes a controlled span that has no usable captured
// entry gesture, the strike is still a captured one. The canonical source the span comes from is
// searched for the one span with exactly the same fingering at the corresponding tick, and that
// span's chord-entry strike is used. Its notes get identities in a reserved range above every
// captured note's, so the two can never be confused.

#include <cstdint>
#include <vector>

#include "arranger/guitar/catalog/control_entry/strike.hpp"
#include "arranger/guitar/sources.hpp"

namespace arranger {

/// The largest `order` a captured note may carry; control-entry notes lie above it.
inline constexpr std::uint64_t max_captured_note_order = (std::uint64_t{1} << 52) - 1;
inline constexpr std::uint64_t control_entry_order_base = std::uint64_t{1} << 52;
inline constexpr std::uint64_t control_entry_scan_budget = 4'000'000;

/// The harmonic spans of an assembled part cut along a resolved control timeline.
struct ControlledSpans {
    std::vector<HarmonicSpan> spans;
    /// Per controlled span, the index of the assembled span it was cut from.
    std::vector<std::uint64_t> origins;
    std::vector<GuitarRest> rests;
    /// Only the captured sources the spans use, in order of first use.
    std::vector<CapturedGuitarSource> sources;
    friend bool operator==(const ControlledSpans&, const ControlledSpans&) = default;
};

/// What one composition's control entries look up.
struct ControlEntryContext {
    const CanonicalSourceMap* sources = nullptr;
    /// Consecutive segments of one source that continue each other, joined; in output order.
    std::vector<SourceSegment> merged_segments;
    /// Grows with every lookup of the composition, kept across failures.
    std::uint64_t scan_total = 0;
};

/// The chord-entry strike for span `span_index` of `performance` (an assembled part) at
/// `tick`, with reserved note identities.
[[nodiscard]] GuitarResult<ChordEntryTemplate>
compose_control_entry(ControlEntryContext& context, const GuitarPerformance& performance,
                      std::uint64_t span_index, GuitarTick tick);

} // namespace arranger
