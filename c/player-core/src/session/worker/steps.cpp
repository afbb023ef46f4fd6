/*
 * Bundles the worker's three preparation steps: the caller may supply the composing step or take
 * the default, while merging and shaping are always the functions of the parts library, wrapped in
 * lambdas that fix their signatures.
 */
#include "player/session/worker/steps.hpp"

#include <utility>

#include "player/parts/expression.hpp"
#include "player/parts/region.hpp"
#include "player/session/worker/take.hpp"

namespace player {

TakeSteps score_take_steps(PrepareScoreStep prepare_score) {
    return TakeSteps{
        std::move(prepare_score),
        [](const PreparedScore& base, std::uint16_t first, std::uint16_t end,
           const PreparedScore& variation) {
            return merge_variation_region(base, first, end, variation);
        },
        [](const PreparedScore& score, float balance, float ring) {
            return apply_shaping(score, balance, ring);
        },
    };
}

TakeSteps score_take_steps() {
    return score_take_steps(prepare_session_score);
}

} // namespace player
