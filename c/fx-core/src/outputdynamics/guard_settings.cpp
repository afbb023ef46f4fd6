/*
 * Forces each peak guard setting into its range in place, replacing NaN and infinities with the
 * default: a ceiling of 12 dB becomes 0 dB, while an infinite one becomes the default ceiling.
 */
#include "fx/outputdynamics/guard_settings.hpp"

#include <algorithm>
#include <cmath>

namespace fx {

namespace {

float finite_within(float value, float fallback, float lo, float hi) {
    return std::isfinite(value) ? std::clamp(value, lo, hi) : fallback;
}

} // namespace

void clamp_peak_guard_settings(PeakGuardSettings& settings) noexcept {
    const PeakGuardSettings defaults;
    settings.ceiling_db = finite_within(settings.ceiling_db, defaults.ceiling_db, -18.0f, 0.0f);
    settings.release_ms = finite_within(settings.release_ms, defaults.release_ms, 5.0f, 1000.0f);
    settings.hold_ms = finite_within(settings.hold_ms, defaults.hold_ms, 0.0f, 100.0f);
    settings.adaptive_percent =
        finite_within(settings.adaptive_percent, defaults.adaptive_percent, 0.0f, 100.0f);
}

} // namespace fx
