#include "steps.hpp"

#include "player/session/worker/steps.hpp"

namespace ostinel_vst3 {

// Each instance's session prepares its takes through band composition, as the program does.
player::TakeSteps take_steps() {
    return player::score_take_steps();
}

} // namespace ostinel_vst3
