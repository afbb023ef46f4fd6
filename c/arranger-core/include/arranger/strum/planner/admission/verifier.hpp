#pragma once
// The independent proof that a guitar part can be played. It shares no planning code with the
// planners: it checks a performance's structure against its own declared revisions and
// captured limits, then recomputes from the notes alone what a guitarist's two hands need
// (gates, sweeps, pick recovery, left-hand preparation) and returns those facts as the
// admission witness the planners store. Nothing leaves the guitar planners unproven by it.

#include "arranger/strum/planner/performance.hpp"

namespace arranger {

/// The witness of a playable performance, or the first check it fails.
[[nodiscard]] GuitarResult<AdmissionWitness>
verify_guitar_performance(const GuitarPerformance& performance);

} // namespace arranger
