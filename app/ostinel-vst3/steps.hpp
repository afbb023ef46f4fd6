#pragma once
// Where a module's instances get the take steps of their session.

#include "player/session/worker.hpp"

namespace ostinel_vst3 {

[[nodiscard]] player::TakeSteps take_steps();

} // namespace ostinel_vst3
