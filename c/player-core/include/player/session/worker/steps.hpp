#pragma once
// The worker's real steps: take preparation through band composition, the variation merge and
// shaping. Tests may give a generation step of their own.

#include "player/session/worker.hpp"

namespace player {

using PrepareScoreStep = decltype(TakeSteps::prepare_score);

/// Steps that merge variation regions and shape with the prepared-score operations, their
/// errors passed on to the worker.
[[nodiscard]] TakeSteps score_take_steps(PrepareScoreStep prepare_score);

/// The real steps: each take number prepared with prepare_session_score.
[[nodiscard]] TakeSteps score_take_steps();

} // namespace player
