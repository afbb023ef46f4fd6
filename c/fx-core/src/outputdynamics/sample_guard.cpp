/*
 * Holds stereo peaks under a ceiling with no lookahead: one gain, shared by both channels, drops
 * at once, holds, then recovers through a one-pole release. Configuration turns decibels and
 * milliseconds into the linear ceiling, frame counts and coefficients that the per-frame function
 * reads. The stored sample rate must be set before configuring, since the release and hold lengths
 * derive from it.
 */
#include "fx/outputdynamics/sample_guard.hpp"

#include <algorithm>
#include <cmath>

namespace fx {

namespace {

// Fraction of the remaining distance covered per frame; after the given number of frames about 63%
// is done.
float one_pole(double frames) {
    return static_cast<float>(1.0 - std::exp(-1.0 / frames));
}

void set_release(SamplePeakGuard& guard, double release_ms) {
    const double frames = release_ms * guard.sample_rate / 1000.0;
    guard.release_coefficient = one_pole(frames);
    guard.slow_release_coefficient = one_pole(6.0 * frames);
}

std::uint32_t hold_frames(double hold_ms, double sample_rate) {
    const double r = std::round(hold_ms * sample_rate / 1000.0);
    // Written as a negated comparison so that NaN also gives no hold. For example, 10 ms at 48000
    // Hz gives 480 frames.
    if (!(r > 0.0)) {
        return 0;
    }
    return r >= 4294967295.0 ? UINT32_MAX : static_cast<std::uint32_t>(r);
}

float linear_ceiling(float ceiling_db) {
    // The default is stored as exactly 0.95 so that the documented level is met bit for bit.
    if (ceiling_db == default_guard_ceiling_db) {
        return 0.95f;
    }
    const float linear = std::pow(10.0f, ceiling_db / 20.0f);
    return std::isfinite(linear) ? std::clamp(linear, 0.01f, 1.0f) : 0.95f;
}

float sanitised(float x) {
    return std::isfinite(x) ? x : 0.0f;
}

} // namespace

SamplePeakGuard new_sample_peak_guard(PeakGuardSettings settings, float sample_rate) {
    SamplePeakGuard guard;
    guard.sample_rate =
        std::isfinite(sample_rate) ? std::clamp(sample_rate, 1000.0f, 768000.0f) : 48000.0f;
    guard.averaging_coefficient = one_pole(0.12 * guard.sample_rate);
    configure_sample_peak_guard(guard, settings);
    guard.averaged_level = 0.0f;
    guard.hold_remaining = 0;
    guard.gain = 1.0f;
    return guard;
}

void configure_sample_peak_guard(SamplePeakGuard& guard, PeakGuardSettings settings) {
    clamp_peak_guard_settings(settings);
    guard.ceiling = linear_ceiling(settings.ceiling_db);
    set_release(guard, settings.release_ms);
    guard.hold_length = hold_frames(settings.hold_ms, guard.sample_rate);
    // A shortened hold also cuts one already running.
    guard.hold_remaining = std::min(guard.hold_remaining, guard.hold_length);
    guard.adaptive = settings.adaptive_percent / 100.0f;
    // With adaptation off the average is no longer updated, so a stale value would otherwise slow
    // the release when it is turned on again.
    if (guard.adaptive == 0.0f) {
        guard.averaged_level = 0.0f;
    }
}

// Overrides the ceiling and release directly; the next configure_sample_peak_guard call replaces
// both.
void set_sample_peak_limits(SamplePeakGuard& guard, float ceiling, float release_ms) {
    guard.ceiling = std::clamp(std::isfinite(ceiling) ? ceiling : 0.95f, 0.01f, 1.0f);
    set_release(guard, std::clamp(std::isfinite(release_ms) ? release_ms : 60.0f, 1.0f, 5000.0f));
}

std::pair<float, float> process_sample_peak_guard(SamplePeakGuard& guard, float left, float right) {
    const float l = sanitised(left);
    const float r = sanitised(right);
    const float peak = std::max(std::fabs(l), std::fabs(r));
    // Exactly 1 while the peak is within the ceiling. A peak of 1.9 against 0.95 gives 0.5.
    const float wanted = guard.ceiling / std::max(guard.ceiling, peak);
    if (guard.adaptive > 0.0f) {
        // Tracks how hard the guard works: the input saturates at 1 once the wanted gain is 0.5 or
        // less, and a higher average moves the release towards the slow coefficient.
        guard.averaged_level += (std::min(1.0f, 2.0f * (1.0f - wanted)) - guard.averaged_level) *
                                guard.averaging_coefficient;
    }
    float g = guard.gain;
    // Accepting an equal gain restarts the hold for repeated peaks of the same height.
    if (wanted < 1.0f && wanted <= g) {
        g = wanted;
        guard.hold_remaining = guard.hold_length;
    } else if (guard.hold_remaining > 0) {
        --guard.hold_remaining;
    } else {
        const float k = guard.release_coefficient +
                        (guard.slow_release_coefficient - guard.release_coefficient) *
                            guard.adaptive * guard.averaged_level;
        // Recovery is capped by what the present frame needs, so a release step cannot let it
        // through too loud.
        g = std::min(wanted, g + (1.0f - g) * k);
    }
    // The one-pole approach would only creep towards unity, so the last sliver is snapped.
    if (wanted == 1.0f && g > 0.999999f) {
        g = 1.0f;
    }
    guard.gain = g;
    return {std::clamp(l * g, -guard.ceiling, guard.ceiling),
            std::clamp(r * g, -guard.ceiling, guard.ceiling)};
}

void reset_sample_peak_guard(SamplePeakGuard& guard) {
    guard.gain = 1.0f;
    guard.hold_remaining = 0;
    guard.averaged_level = 0.0f;
}

} // namespace fx
