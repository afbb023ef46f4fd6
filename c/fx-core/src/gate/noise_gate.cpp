/*
 * Mutes or attenuates samples while their level is low, with hysteresis and a hold time against
 * chattering. configure_gate limits the settings and turns them into per-sample factors and linear
 * levels; process_gate_block then follows the peak level, decides between open and floor, and
 * glides the gain. Level, gain, hold counter and open flag persist between blocks, so a stream can
 * be split anywhere.
 */
#include "fx/gate/noise_gate.hpp"

#include <algorithm>
#include <cmath>

#include "fx/helpers.hpp"

namespace fx {

namespace {

// Infinities take the fallback too, not the nearest limit.
float finite_within(float value, float fallback, float lo, float hi) {
    return std::clamp(std::isfinite(value) ? value : fallback, lo, hi);
}

// 0 ms gives exactly 1: the change happens within the sample.
float time_coefficient(float ms, double sample_rate) {
    if (ms == 0.0f) {
        return 1.0f;
    }
    return static_cast<float>(1.0 - std::exp(-1.0 / (ms / 1000.0 * sample_rate)));
}

} // namespace

NoiseGate new_gate(float sample_rate) {
    NoiseGate gate;
    // NaN needs its own test because std::max would return it unchanged when it is the first
    // argument.
    gate.sample_rate = std::isnan(sample_rate) ? 1000.0f : std::max(sample_rate, 1000.0f);
    NoiseGateSettings settings;
    configure_gate(gate, settings);
    return gate;
}

// Writes the limited values back into the caller's settings. The running level, gain and hold
// counter are left alone.
void configure_gate(NoiseGate& gate, NoiseGateSettings& settings) {
    const NoiseGateSettings d;
    settings.threshold_db = finite_within(settings.threshold_db, d.threshold_db, -120.0f, 0.0f);
    settings.hysteresis_db = finite_within(settings.hysteresis_db, d.hysteresis_db, 0.0f, 24.0f);
    settings.attack_ms = finite_within(settings.attack_ms, d.attack_ms, 0.0f, 100.0f);
    settings.hold_ms = finite_within(settings.hold_ms, d.hold_ms, 0.0f, 2000.0f);
    settings.release_ms = finite_within(settings.release_ms, d.release_ms, 0.0f, 5000.0f);
    settings.range_db = finite_within(settings.range_db, d.range_db, 0.0f, 120.0f);
    settings.detector_decay_ms =
        finite_within(settings.detector_decay_ms, d.detector_decay_ms, 0.1f, 500.0f);
    gate.settings = settings;
    const double fs = gate.sample_rate;
    gate.hold_length = rounded_frames(settings.hold_ms / 1000.0 * fs);
    gate.decay_factor =
        static_cast<float>(std::exp(-1.0 / (settings.detector_decay_ms / 1000.0 * fs)));
    gate.attack_coefficient = time_coefficient(settings.attack_ms, fs);
    gate.release_coefficient = time_coefficient(settings.release_ms, fs);
    gate.open_level = std::pow(10.0f, settings.threshold_db / 20.0f);
    // With a threshold of −40 dB and a hysteresis of 6 dB, the gate opens at 0.01 and closes below
    // about 0.005.
    gate.close_level = std::pow(10.0f, (settings.threshold_db - settings.hysteresis_db) / 20.0f);
    // The maximum range means complete silence. An exponential release only creeps towards zero,
    // so a linear step is used: 100 ms at 48000 Hz gives 1/4800 per sample. The minimum of one
    // frame avoids dividing by zero.
    const bool full_range = settings.range_db == 120.0f;
    gate.floor_gain = full_range ? 0.0f : std::pow(10.0f, -settings.range_db / 20.0f);
    gate.fade_step = full_range ? 1.0f / static_cast<float>(std::max<std::uint64_t>(
                                             rounded_frames(settings.release_ms / 1000.0 * fs), 1))
                                : 0.0f;
}

void process_gate_block(NoiseGate& gate, std::span<float> samples) {
    float level = gate.level;
    float gain = gate.gain;
    const bool fades = gate.floor_gain == 0.0f;
    for (float& x : samples) {
        // Non-finite samples count as silence, which keeps NaN and infinity out of the stored
        // level.
        level = std::max(level * gate.decay_factor, std::isfinite(x) ? std::fabs(x) : 0.0f);
        bool to_floor = false;
        if (level >= gate.open_level) {
            gate.open = true;
            gate.hold_counter = gate.hold_length;
        } else if (level >= gate.close_level && gate.open) {
            gate.hold_counter = gate.hold_length;
        } else {
            if (level < gate.close_level) {
                gate.open = false;
            }
            // The target stays at 1 until the hold has run out, even though the open flag may
            // already be false.
            if (gate.hold_counter > 0) {
                --gate.hold_counter;
            } else {
                to_floor = true;
            }
        }
        const float target = to_floor ? gate.floor_gain : 1.0f;
        if (fades && to_floor && gain > 0.0f) {
            gain = std::max(gain - gate.fade_step, 0.0f);
        } else {
            gain += (target - gain) *
                    (gain < target ? gate.attack_coefficient : gate.release_coefficient);
        }
        x *= gain;
    }
    gate.level = level;
    gate.gain = gain;
}

void reset_gate(NoiseGate& gate) {
    gate.level = 0.0f;
    // Starts at full gain, so quiet input after a reset fades down instead of starting muted.
    gate.gain = 1.0f;
    gate.hold_counter = 0;
    gate.open = false;
}

} // namespace fx
