#pragma once
// The recovery time of a limb family in ticks at the tempo ceiling, shared by the playability
// limits and the drum recovery witness.

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "base/ticks.hpp"

namespace arranger {

/// ceil(ms x ceiling x Q / 60000) in double precision, at least one tick so that two attacks
/// on the same tick always conflict, then saturated.
[[nodiscard]] inline base::Tick recovery_ticks(std::uint16_t ms, float tempo_ceiling,
                                               std::uint16_t ticks_per_quarter) {
    const double quotient =
        base::ms_tick_quotient(ms, static_cast<double>(tempo_ceiling), ticks_per_quarter);
    return base::saturating_tick_from(std::max(1.0, std::ceil(quotient)));
}

} // namespace arranger
