/*
 * Changes stereo width by splitting each frame into mid (half the sum) and side (half the
 * difference), filtering and scaling the side, and recombining the two. Raw values are first
 * parsed into bounded settings; an update compares these with the current ones, retunes the
 * filters and starts ramps for what changed, and the frame function advances those ramps one step
 * per frame. State must come from new_stereo_image, which sets the sample rate and ramp length
 * that updates rely on.
 */
#include "fx/graph/stereo_image.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace fx {

namespace {

constexpr std::array<double, 8> defaults{1.0, 0.0, 0.0, 0.0, 3500.0, 0.0, 0.0, 0.0};
// Damping (1/Q) per bass section. The first is a second-order Butterworth on its own; the other
// two form a fourth-order Butterworth when run in series.
constexpr std::array<double, 3> section_damping{1.4142135623730951, 1.8477590650225735,
                                                0.7653668647301795};
constexpr double sqrt2 = 1.4142135623730951;
constexpr double smallest_normal = 1.1754943508222875e-38; // 2^-126

// Missing trailing values fall back to their defaults, so an empty span parses as the full default
// set.
double value_at(std::span<const double> values, std::size_t i) {
    return i < values.size() ? values[i] : defaults[i];
}

// Tiny magnitudes snap to exactly 0 so that the decibel conversion gives exactly 1.0, which the
// fast path tests with ==.
double trim(double v, double low, double high) {
    if (!std::isfinite(v) || std::abs(v) < 1e-9) {
        return 0.0;
    }
    return std::clamp(v, low, high);
}

// Coefficients of a trapezoidal state variable filter, with t the prewarped frequency tan(pi * f /
// fs) and k the damping. The integrator states are left alone, so a running filter can be retuned.
void set_section(ImageSection& s, double t, double k) {
    s.k = k;
    s.a1 = 1.0 / ((k + t) * t + 1.0);
    s.a2 = t * s.a1;
    s.a3 = s.a2 * t;
}

// Values too small for a normal float become zero, which keeps a decaying filter from lingering on
// ever smaller numbers.
double flush(double v) {
    return std::abs(v) < smallest_normal ? 0.0 : v;
}

struct SectionOut {
    double band;
    double low;
};

// Solves band and low for this sample from the stored integrators, then advances those. Each call
// moves the filter one sample, so a section must be stepped once per frame.
SectionOut step_section(ImageSection& s, double x) {
    const double d = x - s.ic2;
    const double band = s.a1 * s.ic1 + s.a2 * d;
    const double low = s.ic2 + s.a2 * s.ic1 + s.a3 * d;
    s.ic1 = flush(2.0 * band - s.ic1);
    s.ic2 = flush(2.0 * low - s.ic2);
    return {band, low};
}

double high_pass(ImageSection& s, double x) {
    const SectionOut o = step_section(s, x);
    return x - s.k * o.band - o.low;
}

void start_ramp(ImageRamp& ramp, double target, std::uint32_t frames) {
    ramp.target = target;
    ramp.left = frames;
    // step_ramp does nothing when no frames are left, so a zero-length ramp has to jump here.
    if (frames == 0) {
        ramp.current = target;
    }
}

// Dividing the remaining distance by the remaining steps gives a straight line: 0 to 1 over 4
// frames yields 0.25, 0.5, 0.75, 1. The last step assigns the target itself, so later exact
// comparisons with 0.0 and 1.0 hold.
double step_ramp(ImageRamp& ramp) {
    if (ramp.left == 1) {
        ramp.current = ramp.target;
    } else if (ramp.left > 1) {
        ramp.current += (ramp.target - ramp.current) / static_cast<double>(ramp.left);
    }
    ramp.left -= ramp.left > 0 ? 1 : 0;
    return ramp.current;
}

void land(ImageRamp& ramp) {
    ramp.current = ramp.target;
    ramp.left = 0;
}

void set_bass_sections(StereoImageState& state) {
    const double t = std::tan(std::numbers::pi * state.settings.bass_cutoff / state.sample_rate);
    for (std::size_t i = 0; i < 3; ++i) {
        set_section(state.bass[i], t, section_damping[i]);
    }
}

void set_shelf(StereoImageState& state) {
    const StereoImageSettings& s = state.settings;
    // This is the square root of the shelf's full gain, 10^(dB/40). At 12 dB it is about 1.995,
    // and its square, about 3.98, is what high frequencies receive.
    state.shelf_a = std::pow(10.0, 0.025 * s.shelf_gain);
    if (s.shelf_gain != 0.0) {
        const double u = std::sqrt(state.shelf_a) *
                         std::tan(std::numbers::pi * s.shelf_frequency / state.sample_rate);
        set_section(state.shelf, u, sqrt2);
    } else {
        // At 0 dB the frame function skips the shelf, so its state is cleared rather than left
        // stale for the next time it is enabled.
        state.shelf.ic1 = 0.0;
        state.shelf.ic2 = 0.0;
    }
}

float to_f32(double v) {
    constexpr double largest = 3.4028234663852886e38;
    return static_cast<float>(std::clamp(v, -largest, largest));
}

} // namespace

StereoImageSettings parse_stereo_image_settings(std::span<const double> values, double fs) {
    StereoImageSettings s;
    const double width = value_at(values, 0);
    s.width = std::isfinite(width) ? std::clamp(width, 0.0, 2.0) : 1.0;
    const double cutoff = value_at(values, 1);
    // Below 1e-6 the bass filter is off; any other low value is raised, so 0.1 becomes 0.25.
    s.bass_cutoff = std::isfinite(cutoff) && cutoff >= 1e-6 ? std::clamp(cutoff, 0.25, 600.0) : 0.0;
    const double slope = value_at(values, 2);
    s.slope = std::isfinite(slope) ? std::clamp(std::round(slope), 0.0, 1.0) : 0.0;
    s.mid_trim = trim(value_at(values, 3), -24.0, 12.0);
    const double frequency = value_at(values, 4);
    // The upper bound follows the sample rate to stay below Nyquist: 3600 at 8000 Hz, but 12000 at
    // 48000 Hz.
    s.shelf_frequency = std::clamp(std::isfinite(frequency) ? frequency : 3500.0, 500.0,
                                   std::min(0.45 * fs, 12000.0));
    s.shelf_gain = trim(value_at(values, 5), -12.0, 12.0);
    const double monitor = value_at(values, 6);
    // Mode 0 is normal stereo, 2 sends the side signal to both outputs, and 1 leaves both gains at
    // zero, so both outputs carry the mid.
    const double m = std::isfinite(monitor) ? std::clamp(std::round(monitor), 0.0, 2.0) : 0.0;
    s.stereo_gain = m == 0.0 ? 1.0 : 0.0;
    s.side_solo_gain = m == 2.0 ? 1.0 : 0.0;
    s.output_trim = trim(value_at(values, 7), -24.0, 12.0);
    return s;
}

StereoImageState new_stereo_image(std::span<const double> values, float sample_rate) {
    StereoImageState state;
    const float fs =
        std::isfinite(sample_rate) ? std::clamp(sample_rate, 8000.0f, 384000.0f) : 48000.0f;
    state.sample_rate = fs;
    // The defaults serve as the baseline for the update below. The shelf is set separately because
    // that update returns early when the values equal the defaults.
    state.settings = parse_stereo_image_settings({}, fs);
    state.ramp_frames = static_cast<std::uint32_t>(std::round(0.008 * state.sample_rate));
    set_shelf(state);
    update_stereo_image(state, values);
    return state;
}

void update_stereo_image(StereoImageState& state, std::span<const double> values) {
    const StereoImageSettings next = parse_stereo_image_settings(values, state.sample_rate);
    // This is a reference into the state, so every comparison with it must come before the
    // settings are overwritten.
    const StereoImageSettings& old = state.settings;
    const std::uint32_t r = state.ramp_frames;
    if (next == old) {
        return;
    }
    if (next.width != old.width) {
        state.fast_width = static_cast<float>(next.width);
    }
    const bool cutoff_changed = next.bass_cutoff != old.bass_cutoff;
    const bool shelf_changed =
        next.shelf_frequency != old.shelf_frequency || next.shelf_gain != old.shelf_gain;
    const bool slope_changed = next.slope != old.slope;
    const bool monitor_changed =
        next.stereo_gain != old.stereo_gain || next.side_solo_gain != old.side_solo_gain;
    // Stored before the set_ helpers run, since they read the new values from the state.
    state.settings = next;
    if (cutoff_changed) {
        const double target = next.bass_cutoff > 0.0 ? 1.0 : 0.0;
        // When the filter is being switched off, the old coefficients stay in use until the fade
        // ends. Going from 100 to 200 Hz retunes at once without a new ramp.
        if (target > 0.0) {
            set_bass_sections(state);
        }
        if (target != state.bass_amount.target) {
            start_ramp(state.bass_amount, target, r);
        }
    }
    if (shelf_changed) {
        set_shelf(state);
    }
    state.mid_gain = std::pow(10.0, next.mid_trim / 20.0);
    state.output_gain = std::pow(10.0, next.output_trim / 20.0);
    if (slope_changed) {
        start_ramp(state.slope, next.slope, r);
    }
    if (monitor_changed) {
        start_ramp(state.stereo_gain, next.stereo_gain, r);
        start_ramp(state.side_solo_gain, next.side_solo_gain, r);
    }
}

std::pair<float, float> process_stereo_image_frame(StereoImageState& state, float left,
                                                   float right) {
    // Non-finite samples become silence; otherwise one NaN would stay in the filter states.
    const float l = std::isfinite(left) ? left : 0.0f;
    const float r = std::isfinite(right) ? right : 0.0f;
    const double before = state.bass_amount.current;
    const double e = step_ramp(state.bass_amount);
    const double g = step_ramp(state.slope);
    const double s = step_ramp(state.stereo_gain);
    const double q = step_ramp(state.side_solo_gain);
    if (e == 0.0) {
        // True only on the frame where the fade-out reaches zero, so the bass states are cleared
        // once.
        if (before != 0.0) {
            for (ImageSection& section : state.bass) {
                section.ic1 = 0.0;
                section.ic2 = 0.0;
            }
        }
        if (state.shelf_a == 1.0 && state.mid_gain == 1.0 && q == 0.0 && s == 1.0 &&
            state.output_gain == 1.0) {
            if (state.block_use && state.fast_width == 1.0f) {
                return {l, r};
            }
            const float mid = (l + r) * 0.5f;
            const float side = (l - r) * 0.5f * state.fast_width;
            const float out_l = mid + side;
            const float out_r = mid - side;
            // Float sums can overflow, as with both inputs at 3e38; such frames fall through to
            // the double path, which clamps its result.
            if (std::isfinite(out_l) && std::isfinite(out_r)) {
                return {out_l, out_r};
            }
        }
    }
    const double m = (static_cast<double>(l) + r) * 0.5;
    double side = (static_cast<double>(l) - r) * 0.5;
    if (e != 0.0) {
        // Both slopes run whatever g is, so their states are current when a crossfade starts. g
        // blends second order into fourth, and e blends the filtered side with the unfiltered one.
        const double h1 = high_pass(state.bass[0], side);
        const double h2 = high_pass(state.bass[1], side);
        const double h3 = high_pass(state.bass[2], h2);
        side = (h3 * g + (1.0 - g) * h1) * e + (1.0 - e) * side;
    }
    const double a = state.shelf_a;
    if (a != 1.0) {
        const SectionOut o = step_section(state.shelf, side);
        const double k = state.shelf.k;
        // High shelf built from the filter outputs: the high-pass part is scaled to a * a, the
        // band part is adjusted, and low frequencies pass unchanged.
        side = side + (a * a - 1.0) * (side - k * o.band - o.low) + (a - 1.0) * k * o.band;
    }
    side *= state.settings.width;
    const double mid = q * side + m * state.mid_gain * (1.0 - q);
    return {to_f32((s * side + mid) * state.output_gain),
            to_f32((mid - s * side) * state.output_gain)};
}

// Clears filter memory and finishes pending ramps, while settings and coefficients stay as they
// are.
void clear_stereo_image(StereoImageState& state) {
    for (ImageSection& section : state.bass) {
        section.ic1 = 0.0;
        section.ic2 = 0.0;
    }
    state.shelf.ic1 = 0.0;
    state.shelf.ic2 = 0.0;
    land(state.bass_amount);
    land(state.slope);
    land(state.stereo_gain);
    land(state.side_solo_gain);
}

} // namespace fx
