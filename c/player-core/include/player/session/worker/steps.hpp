#pragma once
// The worker's real variation merge and shaping, around whichever score generation it is
// given.

#include "player/session/worker.hpp"

namespace player {

using PrepareScoreStep = decltype(TakeSteps::prepare_score);

/// Steps that merge variation regions and shape with the prepared-score operations, their
/// error texts passed on as the worker's failure texts.
[[nodiscard]] TakeSteps score_take_steps(PrepareScoreStep prepare_score);

} // namespace player
