#include "fx/outputdynamics/sample_guard.hpp"

#include <algorithm>
#include <cmath>

namespace fx {

namespace {

void apply_settings(SamplePeakGuard& guard, PeakGuardSettings settings) {
    clamp_peak_guard_settings(settings);
    const float fs = guard.sample_rate;
    float ceiling = settings.ceiling_db == default_guard_ceiling_db
                        ? 0.95f
                        : std::pow(10.0f, settings.ceiling_db / 20.0f);
    if (!std::isfinite(ceiling)) {
        ceiling = 0.95f;
    }
    guard.ceiling = std::clamp(ceiling, 0.01f, 1.0f);
    const float release_frames = settings.release_ms * fs / 1000.0f;
    guard.release_coefficient = 1.0f - std::exp(-1.0f / release_frames);
    guard.slow_release_coefficient = 1.0f - std::exp(-1.0f / (6.0f * release_frames));
    const float hold = std::round(settings.hold_ms * fs / 1000.0f);
    guard.hold_length = hold >= 4294967295.0f ? UINT32_MAX : static_cast<std::uint32_t>(hold);
    guard.adaptive = settings.adaptive_percent / 100.0f;
}

} // namespace

SamplePeakGuard new_sample_peak_guard(PeakGuardSettings settings, float sample_rate) {
    SamplePeakGuard guard;
    guard.sample_rate =
        std::isfinite(sample_rate) ? std::clamp(sample_rate, 1000.0f, 768000.0f) : 48000.0f;
    guard.averaging_coefficient = 1.0f - std::exp(-1.0f / (0.12f * guard.sample_rate));
    apply_settings(guard, settings);
    return guard;
}

void configure_sample_peak_guard(SamplePeakGuard& guard, PeakGuardSettings settings) {
    apply_settings(guard, settings);
    guard.hold_remaining = std::min(guard.hold_remaining, guard.hold_length);
    if (guard.adaptive == 0.0f) {
        guard.averaged_level = 0.0f;
    }
}

std::pair<float, float> process_sample_peak_guard(SamplePeakGuard& guard, float left, float right) {
    const float l = std::isfinite(left) ? left : 0.0f;
    const float r = std::isfinite(right) ? right : 0.0f;
    const float p = std::max(std::fabs(l), std::fabs(r));
    const float e = guard.ceiling / std::max(guard.ceiling, p);
    if (guard.adaptive > 0.0f) {
        guard.averaged_level += (std::min(1.0f, 2.0f * (1.0f - e)) - guard.averaged_level) *
                                guard.averaging_coefficient;
    }
    float& g = guard.gain;
    if (e < 1.0f && e <= g) {
        g = e;
        guard.hold_remaining = guard.hold_length;
    } else if (guard.hold_remaining > 0) {
        --guard.hold_remaining;
    } else {
        const float k = guard.release_coefficient +
                        (guard.slow_release_coefficient - guard.release_coefficient) *
                            guard.adaptive * guard.averaged_level;
        g = std::min(e, g + (1.0f - g) * k);
    }
    if (e == 1.0f && g > 0.999999f) {
        g = 1.0f;
    }
    return {std::clamp(l * g, -guard.ceiling, guard.ceiling),
            std::clamp(r * g, -guard.ceiling, guard.ceiling)};
}

} // namespace fx
