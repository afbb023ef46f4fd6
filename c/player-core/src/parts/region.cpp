#include "player/parts/region.hpp"

#include <algorithm>

namespace player {

SectionCursor::SectionCursor(const arranger::AccompanimentPlan& arrangement)
    : arrangement_(&arrangement), seeds_(arranger::option_seeds(arrangement.options)) {}

bool SectionCursor::move_to(base::Tick tick) {
    const auto& parts = arrangement_->performed_parts;
    if (current_) {
        const auto& part = parts[*current_];
        if (tick >= part.performance_start && tick < part.performance_end)
            return false;
    }
    const auto next = std::ranges::partition_point(
        parts, [&](const sequencer::PerformedPart& p) { return p.performance_end <= tick; });
    if (next == parts.end())
        return false;
    current_ = static_cast<std::size_t>(next - parts.begin());
    seeds_ = arranger::lookup_section_seeds(*arrangement_, next->section_id);
    return true;
}

} // namespace player
