#pragma once
// One window of a canonical source placed on the performed timeline; consecutive segments
// cover the performed song from tick 0 to its length.

#include <cstdint>
#include <string>

#include "base/ticks.hpp"

namespace arranger {

struct SourceSegment {
    std::string id;
    std::string source_key; // the canonical source's key
    base::Tick source_start = 0;
    base::Tick source_end = 0; // exclusive
    base::Tick output_start = 0;
    base::Tick output_end = 0; // exclusive
    std::uint16_t value = 0;
    friend bool operator==(const SourceSegment&, const SourceSegment&) = default;
};

} // namespace arranger
