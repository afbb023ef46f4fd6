#include "steps.hpp"

namespace ostinel_vst3 {

// The band composition is not part of the engine yet. Until it is, the steps stay unset: the
// session refuses to start and the host's createInstance answers kOutOfMemory, rather than the
// plug-in playing a score nobody composed.
player::TakeSteps take_steps() {
    return {};
}

} // namespace ostinel_vst3
