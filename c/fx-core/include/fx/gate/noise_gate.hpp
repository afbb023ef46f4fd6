#pragma once
// The noise gate of the rack: a peak-detecting downward gate with hysteresis, hold, separate
// attack and release and a floor. At its full depth (range 120 dB) it fades out in a straight
// line over the release time, so it reaches true silence instead of approaching it.

#include <cstdint>
#include <span>

namespace fx {

struct NoiseGateSettings {
    float threshold_db = -50.0f;     // −120..=0
    float hysteresis_db = 4.0f;      // 0..=24; the gate closes at threshold − hysteresis
    float attack_ms = 1.0f;          // 0..=100
    float hold_ms = 20.0f;           // 0..=2000
    float release_ms = 80.0f;        // 0..=5000, also the fade length at full range
    float range_db = 80.0f;          // 0..=120; 120 closes fully
    float detector_decay_ms = 15.0f; // 0.1..=500
};

struct NoiseGate {
    std::uint64_t hold_counter = 0;
    std::uint64_t hold_length = 0;
    float sample_rate = 1000.0f; // ≥ 1000
    NoiseGateSettings settings;
    float level = 0.0f; // peak follower
    float gain = 1.0f;
    float decay_factor = 0.0f;
    float attack_coefficient = 1.0f;
    float release_coefficient = 1.0f;
    float open_level = 0.0f;
    float close_level = 0.0f;
    float floor_gain = 0.0f;
    float fade_step = 0.0f; // per sample, only at full range
    bool open = false;
};

/// Rate max(rate, 1000) (NaN: 1000), closed, gain 1, default settings.
[[nodiscard]] NoiseGate new_gate(float sample_rate);

/// Clamps the settings in place (not finite: default), stores them and derives every
/// coefficient; the running state is kept.
void configure_gate(NoiseGate& gate, NoiseGateSettings& settings);

/// Gates the samples in place.
void process_gate_block(NoiseGate& gate, std::span<float> samples);

/// Level 0, gain 1, no hold, closed; settings stay.
void reset_gate(NoiseGate& gate);

} // namespace fx
