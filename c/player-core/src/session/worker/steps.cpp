#include "player/session/worker/steps.hpp"

#include <utility>

#include "player/parts/expression.hpp"
#include "player/parts/region.hpp"
#include "player/session/worker/take.hpp"

namespace player {

namespace {

std::expected<PreparedScore, std::string>
as_step_result(std::expected<PreparedScore, ScoreError> result) {
    if (!result)
        return std::unexpected(result.error().message());
    return std::move(*result);
}

} // namespace

TakeSteps score_take_steps(PrepareScoreStep prepare_score) {
    return TakeSteps{
        std::move(prepare_score),
        [](const PreparedScore& base, std::uint16_t first, std::uint16_t end,
           const PreparedScore& variation) {
            return as_step_result(merge_variation_region(base, first, end, variation));
        },
        [](const PreparedScore& score, float balance, float ring) {
            return as_step_result(apply_shaping(score, balance, ring));
        },
    };
}

TakeSteps score_take_steps() {
    return score_take_steps(prepare_session_score);
}

} // namespace player
