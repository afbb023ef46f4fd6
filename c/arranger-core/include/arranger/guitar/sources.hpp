#pragma once
// The canonical guitar sources a performed song is assembled from, and the captured guitar that
// band composition stores: the composed performance together with the source segments and
// canonical sources it was composed from, so that it can be checked and recomposed later.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "arranger/generate/options.hpp"
#include "arranger/guitar/performance.hpp"
#include "arranger/records/source_segment.hpp"
#include "arranger/style/manifest.hpp"

namespace arranger {

/// One entry of the canonical source map: a span of the source timeline and, when enabled, the
/// guitar part planned for it (its tick 0 is span_start).
struct CanonicalSource {
    GuitarTick span_start = 0;
    GuitarTick span_end = 0; // exclusive
    /// Absent for a disabled source, which plays nothing.
    std::optional<GuitarPerformance> performance;
    /// The guitar configuration the performance was planned with; present exactly when enabled.
    std::optional<GuitarOptions> configuration;
    [[nodiscard]] bool enabled() const { return performance.has_value(); }
    friend bool operator==(const CanonicalSource&, const CanonicalSource&) = default;
};

/// Ordered by key, compared bytewise.
using CanonicalSourceMap = std::map<std::string, CanonicalSource>;

inline constexpr std::size_t max_canonical_sources = 256;
inline constexpr std::size_t max_source_segments = 4096;
inline constexpr std::size_t max_source_key_bytes = 1024;

/// A guitar part as band composition captures it.
struct CapturedGuitar {
    GuitarPerformance performance;
    std::vector<SourceSegment> segments;
    CanonicalSourceMap canonical_sources;
    std::shared_ptr<const StyleManifest> style;
    /// The composition contract, 1..=4.
    std::uint8_t part = 1;
    bool explicit_control_policy = false;

    /// The style compares by value, not by the shared reference.
    friend bool operator==(const CapturedGuitar& a, const CapturedGuitar& b) {
        const bool same_style = a.style && b.style ? *a.style == *b.style : !a.style && !b.style;
        return same_style && a.performance == b.performance && a.segments == b.segments &&
               a.canonical_sources == b.canonical_sources && a.part == b.part &&
               a.explicit_control_policy == b.explicit_control_policy;
    }
};

} // namespace arranger
