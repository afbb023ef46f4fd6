/*
 * Limits stereo peaks along one of two paths picked by settings.mode. In live mode each frame goes
 * straight through the sample guard and the reported latency is 0; otherwise a limiter runs beside
 * a ring that delays the dry input by limiter_latency frames, and two meters read the result. Both
 * paths live in one PeakGuard, which new_peak_guard must build first, and configure_peak_guard
 * clears them when the mode changes.
 */
#include "fx/outputdynamics/rack.hpp"

#include <algorithm>
#include <cmath>

namespace fx {

namespace {

TruePeakLimiterSettings limiter_settings(const PeakGuardSettings& s) {
    return {.input_trim_db = 0.0f,
            .ceiling_db = s.ceiling_db,
            .release_ms = s.release_ms,
            .hold_ms = s.hold_ms,
            .program_release = s.adaptive_percent / 100.0f,
            .transient_link = 1.0f,
            .release_link = 1.0f,
            .gain_contour = 0.65f};
}

void clear_true_peak_path(TruePeakPath& path) {
    reset_limiter(path.limiter);
    for (TruePeakMeter& m : path.meters) {
        clear_true_peak_meter(m);
    }
    path.ring.fill({});
    path.position = 0;
}

// A NaN never compares equal, so it always counts as a change.
bool numbers_differ(const PeakGuardSettings& a, const PeakGuardSettings& b) {
    return !(a.ceiling_db == b.ceiling_db) || !(a.release_ms == b.release_ms) ||
           !(a.hold_ms == b.hold_ms) || !(a.adaptive_percent == b.adaptive_percent);
}

// Gain is recovered as output over delayed input, so 0.5 out of 1.0 reads as 0.5. A nearly silent
// input would make the ratio meaningless and counts as 1, no reduction.
float frame_gain(float out, float delayed) {
    if (std::fabs(delayed) <= 1e-12f) {
        return 1.0f;
    }
    return std::min(std::fabs(out / delayed), 1.0f);
}

} // namespace

PeakGuard new_peak_guard(float sample_rate) {
    PeakGuard guard;
    guard.sample_guard = new_sample_peak_guard(PeakGuardSettings{}, sample_rate);
    guard.true_peak = std::make_unique<TruePeakPath>();
    guard.true_peak->limiter =
        instantiate_limiter(limiter_settings(PeakGuardSettings{}), sample_rate);
    for (TruePeakMeter& m : guard.true_peak->meters) {
        m = new_true_peak_meter();
    }
    // A 15 ms smoothing time: at 48000 Hz that is 720 frames and a coefficient of about 0.0014. A
    // NaN or infinite rate falls through to 1.0, an immediate jump.
    const float frames = 0.015f * std::max(sample_rate, 1.0f);
    guard.level_coefficient =
        std::isfinite(frames) && frames > 1.1920929e-7f ? 1.0f - std::exp(-1.0f / frames) : 1.0f;
    return guard;
}

void configure_peak_guard(PeakGuard& guard, bool active, PeakGuardSettings settings,
                          float output_level) {
    clamp_peak_guard_settings(settings);
    if (std::isfinite(output_level)) {
        guard.level_target = output_level;
    }
    const bool mode_changed = settings.mode != guard.settings.mode;
    // Both paths are emptied so the newly chosen one cannot play audio or keep gain left from its
    // last use. numbers_differ ignores the mode, hence the separate flag in the next test.
    if (mode_changed) {
        clear_true_peak_path(*guard.true_peak);
        reset_sample_peak_guard(guard.sample_guard);
    }
    if (mode_changed || numbers_differ(settings, guard.settings)) {
        configure_sample_peak_guard(guard.sample_guard, settings);
        set_limiter_parameters(guard.true_peak->limiter, limiter_settings(settings));
        guard.settings = settings;
    }
    // The delayed path needs no reset here, because each frame in its ring carries its own limit
    // flag.
    if (active != guard.active) {
        reset_sample_peak_guard(guard.sample_guard);
        guard.active = active;
    }
}

void reset_peak_guard(PeakGuard& guard) {
    reset_sample_peak_guard(guard.sample_guard);
    clear_true_peak_path(*guard.true_peak);
    if (std::isfinite(guard.level_target)) {
        guard.level_current = guard.level_target;
    }
}

std::uint32_t peak_guard_latency(const PeakGuard& guard) noexcept {
    return guard.settings.mode == PeakGuardMode::live ? 0
                                                      : static_cast<std::uint32_t>(limiter_latency);
}

PeakGuardReading process_peak_guard_block(PeakGuard& guard, std::span<float> left,
                                          std::span<float> right, bool bypass) {
    const std::size_t n = std::min(left.size(), right.size());
    PeakGuardReading reading;
    if (guard.settings.mode == PeakGuardMode::live) {
        if (!guard.active || bypass) {
            return reading;
        }
        for (std::size_t i = 0; i < n; ++i) {
            const auto [l, r] = process_sample_peak_guard(guard.sample_guard, left[i], right[i]);
            left[i] = l;
            right[i] = r;
            reading.smallest_gain = std::min(reading.smallest_gain, guard.sample_guard.gain);
        }
        return reading;
    }
    TruePeakPath& path = *guard.true_peak;
    // Stored with the frame entering the ring, so a change of active or bypass reaches the output
    // limiter_latency frames later, together with the audio it belongs to.
    const std::uint8_t limit = guard.active && !bypass ? 1 : 0;
    float true_peak = 0.0f;
    for (std::size_t i = 0; i < n; ++i) {
        DelayedGuardFrame& slot = path.ring[path.position % limiter_latency];
        // Copied before the slot is overwritten: it holds the frame written limiter_latency frames
        // ago.
        const DelayedGuardFrame delayed = slot;
        slot = {left[i], right[i], limit};
        path.position = (path.position + 1) % limiter_latency;
        // Runs even when the dry frame is chosen, so the limiter's history is current when
        // limiting returns.
        const auto [ll, lr] = process_limiter(path.limiter, left[i], right[i]);
        float out_l = delayed.left;
        float out_r = delayed.right;
        if (delayed.limit != 0) {
            out_l = ll;
            out_r = lr;
            reading.smallest_gain = std::min({reading.smallest_gain, frame_gain(ll, delayed.left),
                                              frame_gain(lr, delayed.right)});
        }
        left[i] = out_l;
        right[i] = out_r;
        true_peak = std::max({true_peak, push_true_peak_sample(path.meters[0], out_l),
                              push_true_peak_sample(path.meters[1], out_r)});
    }
    reading.true_peak = true_peak;
    return reading;
}

} // namespace fx
