#pragma once
// The cursor the take memories of a part follow over the arrangement's performed sections: a
// new section clears the role's memory and brings that section's seeds.

#include <cstddef>
#include <optional>
#include <vector>

#include "arranger/accompaniment/band/plan.hpp"
#include "base/ticks.hpp"

namespace player {

class SectionCursor {
public:
    explicit SectionCursor(const arranger::AccompanimentPlan& arrangement);

    /// Moves to the section holding `tick` when it lies outside the current one; true when a
    /// new section became current (the caller clears its take memory).
    bool move_to(base::Tick tick);

    /// The (bass, drum) seeds in force: the section's once a section change happened, else the
    /// arrangement's own.
    [[nodiscard]] arranger::SectionSeeds seeds() const noexcept { return seeds_; }

private:
    const arranger::AccompanimentPlan* arrangement_;
    std::optional<std::size_t> current_;
    arranger::SectionSeeds seeds_;
};

} // namespace player
