/*
 * Passes each channel through twelve first-order all-pass stages and blends taps taken after 4, 6,
 * 8 and 12 of them. process_stereo_phaser advances the LFO, envelope follower and tap crossfade
 * shared by both channels, and calls control_update only when its countdown runs out. That update
 * computes new stage coefficients, and process_phaser_channel ramps towards them sample by sample,
 * which keeps the costly trigonometry out of the audio rate.
 */
#include "fx/modulation/stereo_phaser.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <limits>
#include <numbers>

#include "fx/delay/stereo_delay.hpp"
#include "fx/helpers.hpp"

namespace fx {

namespace {

constexpr double two_pi = 2.0 * std::numbers::pi;
// These are octave offsets, scaled by the spread setting. They come in opposite pairs, and each
// tap falls after a complete pair, so the geometric mean of the stage frequencies stays on the
// centre for every stage count.
constexpr std::array<double, 12> spread_table{-1.0 / 2,  1.0 / 2,  -1.0 / 6,  1.0 / 6,
                                              -1.0 / 3,  1.0 / 3,  -1.0 / 12, 1.0 / 12,
                                              -5.0 / 12, 5.0 / 12, -1.0 / 4,  1.0 / 4};
// The indices count from zero, so 3 means the output of the fourth stage.
constexpr std::array<std::size_t, 4> tap_stage{3, 5, 7, 11};

enum Slot : std::size_t {
    rate = 0,
    depth = 1,
    regeneration = 2,
    dry_wet = 3,
    stages = 4,
    center = 5,
    sine_triangle = 6,
    cycle_beats = 7,
    spread = 8,
    stereo_phase = 9,
    stereo_offset = 10,
    damping = 11,
    bass_protection = 12,
    trim = 13,
    envelope_blend = 14,
    envelope_release = 15,
};

// The fraction is dropped, so 2.7 selects the third tap, after 8 stages. Non-finite input selects
// the 6-stage tap.
std::uint8_t tap_index(double stages_value) {
    const double v = std::isfinite(stages_value) ? std::clamp(stages_value, 0.0, 3.0) : 1.0;
    return static_cast<std::uint8_t>(v);
}

void one_hot(StereoPhaserState& s) {
    assert(s.target_tap < 4 && "phaser tap outside 0..3");
    s.tap_weights = {};
    s.tap_weights[std::min<std::uint8_t>(s.target_tap, 3)] = 1.0;
}

// Clearing the flag and the countdown makes the next sample run control_update and place the
// coefficients directly, instead of ramping from zero. The tap weights snap to the current target,
// so that must be set beforehand.
void clear_running(StereoPhaserState& s) {
    s.initialised = false;
    s.countdown = 0;
    s.lfo_phase = 0.0;
    s.envelope = 0.0;
    for (PhaserChannel& c : s.channels) {
        c = PhaserChannel{};
    }
    one_hot(s);
}

bool changed(double stored, double next) {
    return !(stored == next);
}

void control_update(StereoPhaserState& s, double phi0) {
    const auto& v = s.values;
    const double fs = s.sample_rate;
    if (v[spread] != s.applied_spread) {
        for (std::size_t i = 0; i < 12; ++i) {
            s.stage_factors[i] = std::exp2(spread_table[i] * v[spread]);
        }
        s.applied_spread = v[spread];
    }
    for (std::size_t c = 0; c < 2; ++c) {
        const double sign = c == 0 ? -1.0 : 1.0;
        // Each side takes half of the phase difference: 180 degrees moves left by -0.25 turn and
        // right by +0.25.
        const double phi = phi0 + sign * v[stereo_phase] / 720.0;
        const double sine = std::sin(two_pi * phi);
        // std::fmod keeps the sign of its argument, so a negative left phase needs the wrap below.
        // The quarter-turn shift lines the triangle up with the sine: phase 0 gives 0 and phase
        // 0.25 gives 1.
        double u = std::fmod(phi + 0.25, 1.0);
        if (u < 0.0) {
            u += 1.0;
        }
        const double tri = 1.0 - 4.0 * std::fabs(u - 0.5);
        const double lfo = sine + (tri - sine) * v[sine_triangle];
        const double eb = v[envelope_blend];
        // The exponent is in octaves. The envelope is stretched from 0..1 to -1..1, and a negative
        // blend reverses it while the LFO gives up the same share. Full depth reaches 2.5 octaves
        // either way, and a stereo offset of 12 puts the channels one octave apart.
        const double e =
            ((2.0 * s.envelope - 1.0) * eb + lfo * (1.0 - std::fabs(eb))) * v[depth] * 2.5 +
            sign * v[stereo_offset] / 24.0;
        const double f = v[center] * std::exp2(e);
        for (std::size_t i = 0; i < 12; ++i) {
            // The upper limit keeps the tangent below its pole at half the sample rate. The
            // argument order of std::max also turns a NaN frequency into 25 Hz.
            const double fi = std::min(0.45 * fs, std::max(25.0, f * s.stage_factors[i]));
            const double t = std::tan(std::numbers::pi * fi / fs);
            const double target = (t - 1.0) / (t + 1.0);
            PhaserStage& stage = s.channels[c].stages[i];
            if (!s.initialised) {
                stage.a = target;
                stage.increment = 0.0;
            } else {
                // The step starts from the coefficient actually reached, so rounding errors from
                // earlier ramps do not build up.
                stage.increment = (target - stage.a) / static_cast<double>(s.period);
            }
        }
    }
    s.initialised = true;
    s.countdown = s.period;
}

} // namespace

StereoPhaserState
instantiate_stereo_phaser(std::span<const double, stereo_phaser_parameter_count> values,
                          float sample_rate) {
    StereoPhaserState s;
    s.sample_rate = sample_rate;
    const double fs = sample_rate;
    s.envelope_attack = static_cast<double>(1.0f - std::exp(-1000.0f / (4.0f * sample_rate)));
    s.tap_rate = 1.0 - std::exp(-1000.0 / (3.5 * fs));
    // At 48000 Hz this is 12 samples. The minimum of 1 matters because control_update divides by
    // the period.
    s.period = std::max<std::uint64_t>(1, static_cast<std::uint64_t>(std::round(fs / 4000.0)));
    s.stage_factors.fill(1.0);
    s.values.fill(std::numeric_limits<double>::quiet_NaN());
    // Parameters go first because clear_running builds the tap weights from the target tap chosen
    // here.
    set_stereo_phaser_parameters(s, values);
    clear_running(s);
    return s;
}

void reset_stereo_phaser(StereoPhaserState& s) {
    clear_running(s);
}

void set_stereo_phaser_parameters(StereoPhaserState& s,
                                  std::span<const double, stereo_phaser_parameter_count> v) {
    const double fs = s.sample_rate;
    s.target_tap = tap_index(v[stages]);
    s.shared.regeneration = v[regeneration];
    s.shared.dry_wet = static_cast<float>(v[dry_wet]);
    if (changed(s.values[damping], v[damping])) {
        s.shared.damping = exact_one_pole_coefficient(v[damping], fs);
    }
    if (changed(s.values[bass_protection], v[bass_protection])) {
        s.shared.bass_cut =
            v[bass_protection] == 0.0
                ? 0.0f
                : static_cast<float>(1.0 - std::exp(-two_pi * v[bass_protection] / fs));
        // With the cut off, process_phaser_channel no longer updates these states, so they are
        // zeroed to start from rest when it is turned on again.
        if (s.shared.bass_cut == 0.0f) {
            for (PhaserChannel& c : s.channels) {
                c.bass_states = {};
            }
        }
    }
    if (changed(s.values[trim], v[trim])) {
        s.shared.trim = std::pow(10.0, v[trim] * 0.05);
    }
    if (changed(s.values[envelope_release], v[envelope_release])) {
        s.envelope_release = static_cast<double>(
            1.0f - std::exp(-1000.0f / (static_cast<float>(v[envelope_release]) * s.sample_rate)));
    }
    std::copy(v.begin(), v.end(), s.values.begin());
}

float process_phaser_channel(PhaserChannel& channel, const PhaserShared& shared,
                             const std::array<double, 4>& tap_weights, float x) {
    double u = channel.feedback * shared.regeneration + static_cast<double>(x);
    std::array<double, 4> taps{};
    std::size_t next_tap = 0;
    for (std::size_t i = 0; i < 12; ++i) {
        PhaserStage& stage = channel.stages[i];
        stage.a += stage.increment;
        // With this factor, each stage rotates its input and stored state: the squares of the
        // output and new state sum to those of the old pair. Sweeping the coefficient therefore
        // adds no energy.
        const double m = std::sqrt((1.0 + stage.a) * (1.0 - stage.a));
        const double y = m * stage.z + stage.a * u;
        stage.z = flush_subnormal(m * u - stage.a * stage.z);
        u = y;
        if (i == tap_stage[next_tap]) {
            taps[next_tap++] = u;
        }
    }
    const double wet = tap_weights[0] * taps[0] + tap_weights[1] * taps[1] +
                       tap_weights[2] * taps[2] + tap_weights[3] * taps[3];
    // Feedback is taken before the trim, so output level does not alter the loop gain.
    channel.feedback =
        flush_subnormal(channel.feedback + (wet - channel.feedback) * shared.damping);
    const auto y = static_cast<float>(wet * shared.trim);
    const float mix = shared.dry_wet;
    if (shared.bass_cut == 0.0f) {
        return mix == 0.0f ? x : x * (1.0f - mix) + y * mix;
    }
    const float c = shared.bass_cut;
    // The high-pass works on the difference between wet and dry. Low frequencies lose that
    // difference and stay dry, while the rest keep the effect.
    const float d = y - x;
    float& s1 = channel.bass_states[0];
    float& s2 = channel.bass_states[1];
    s1 = flush_subnormal(s1 + (d - s1) * c);
    const float d2 = d - s1;
    s2 = flush_subnormal(s2 + (d2 - s2) * c);
    return mix == 0.0f ? x : x + mix * (d2 - s2);
}

std::pair<float, float> process_stereo_phaser(StereoPhaserState& s, float left, float right,
                                              double tempo) {
    const auto& v = s.values;
    const double fs = s.sample_rate;
    // A positive cycle length overrides the free rate: 4 beats at tempo 120 give 120 / 240 = 0.5
    // Hz.
    const double hz = v[cycle_beats] > 0.0
                          ? std::min(tempo / (std::max(v[cycle_beats], 0.125) * 60.0), 40.0)
                          : v[rate];
    const double phi0 = s.lfo_phase;
    s.lfo_phase += hz / fs;
    if (s.lfo_phase >= 1.0) {
        s.lfo_phase -= 1.0;
    }
    // std::max would return a NaN left level, but it already ignores a NaN on the right, so only
    // left is tested.
    double q = std::isnan(left) ? std::fabs(double{right})
                                : std::max(std::fabs(double{left}), std::fabs(double{right}));
    // This squeezes the level into 0 to 1. A peak of 0.125 gives 0.5, the point where the envelope
    // adds no frequency shift.
    q = q / (0.125 + q);
    s.envelope += (q - s.envelope) * (q > s.envelope ? s.envelope_attack : s.envelope_release);

    if (s.countdown == 0) {
        control_update(s, phi0);
    }
    --s.countdown;

    const std::size_t target = std::min<std::uint8_t>(s.target_tap, 3);
    if (s.tap_weights[target] != 1.0) {
        for (std::size_t i = 0; i < 4; ++i) {
            const double goal = i == target ? 1.0 : 0.0;
            s.tap_weights[i] += (goal - s.tap_weights[i]) * s.tap_rate;
        }
        // The exponential fade only approaches 1, so it is snapped at the end. That exact 1.0 is
        // what lets the outer test skip the crossfade later.
        if (s.tap_weights[target] > 0.99999) {
            one_hot(s);
        }
    }
    return {process_phaser_channel(s.channels[0], s.shared, s.tap_weights, left),
            process_phaser_channel(s.channels[1], s.shared, s.tap_weights, right)};
}

} // namespace fx
