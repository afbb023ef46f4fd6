#pragma once
// Sampled seed locks: a locked bass or drum track is drawn again from the seed it was drawn
// with before. Every finished plan records, per source section, the seeds its bass and drums
// were drawn with, derived against the previous plan; a lock is honoured only while the
// section's place on the source and the captured clock stay exactly as they were.

#include <cstdint>
#include <expected>
#include <optional>

#include "arranger/band/plan.hpp"

namespace arranger {

/// The lock flags of one options record.
struct SeedLockFlags {
    bool bass_locked = false;
    bool drums_locked = false;
};

/// The seeds to draw with: a locked track takes the previous seed, which must then be given.
[[nodiscard]] std::expected<SectionSeeds, AccompanimentError>
apply_seed_locks(std::uint64_t bass_seed, std::uint64_t drum_seed, SeedLockFlags locks,
                 const std::optional<SectionSeeds>& previous);

/// The plan, validated, with its seed record derived against the previous plan and its stage
/// marker set; the given plan is the working copy and is changed only on success.
[[nodiscard]] std::expected<AccompanimentPlan, AccompanimentError>
check_sampled_source_locks(AccompanimentPlan plan, const AccompanimentPlan* previous);

/// Whether two optional chart meter captures differ (one absent and the other present counts).
[[nodiscard]] bool chart_captures_differ(const std::optional<ChartMeterCapture>& a,
                                         const std::optional<ChartMeterCapture>& b);

} // namespace arranger
