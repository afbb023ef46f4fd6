#include "style/feel_check.hpp"

namespace arranger::detail {

std::expected<void, rhythm::GrooveError> check_groove_feel(const rhythm::GrooveFeel& feel) {
    if (feel.kind != rhythm::GrooveFeelKind::Swing)
        return {};
    // Every groove function refuses exactly the ratios this check must refuse, so ask one of
    // them (at a finite position the ratio is the only thing it can object to) instead of
    // restating the bound here.
    const auto probe = rhythm::swing_beat_fraction(feel, 0.0);
    if (!probe)
        return std::unexpected(probe.error());
    return {};
}

} // namespace arranger::detail
