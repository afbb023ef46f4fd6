#pragma once
// The stereo phaser: twelve first-order all-pass stages per channel with regeneration, its
// output taken after 4, 6, 8 or 12 stages (crossfaded when the choice changes), the stage
// frequencies swept by a sine/triangle LFO or an envelope follower and spread around the
// sweep frequency, the bass optionally kept dry. Coefficients are recomputed about 4000 times
// a second and ramp linearly in between, so the sweep never zips.

#include <array>
#include <cstdint>
#include <span>
#include <utility>

namespace fx {

inline constexpr std::size_t stereo_phaser_parameter_count = 16;

struct PhaserStage {
    double z = 0.0;
    double a = 0.0;         // all-pass coefficient
    double increment = 0.0; // per frame, reaching the target at the next control update
};

struct PhaserChannel {
    std::array<PhaserStage, 12> stages{};
    double feedback = 0.0;
    std::array<float, 2> bass_states{};
};

/// What both channels read.
struct PhaserShared {
    double regeneration = 0.0;
    double damping = 1.0;  // exact one-pole coefficient at "Feedback damping"
    double trim = 1.0;     // linear wet trim
    float bass_cut = 0.0f; // 1 − e^(−2πf/fs), 0 when off
    float dry_wet = 0.0f;
};

struct StereoPhaserState {
    std::array<PhaserChannel, 2> channels{};
    double lfo_phase = 0.0;
    double envelope = 0.0;
    double envelope_attack = 0.0;  // 4 ms
    double envelope_release = 0.0; // "Envelope release"
    std::array<double, 4> tap_weights{};
    double tap_rate = 0.0; // 3.5 ms
    std::uint8_t target_tap = 1;
    std::uint64_t period = 1; // round(fs / 4000) frames
    std::uint64_t countdown = 0;
    double applied_spread = 0.0;
    std::array<double, 12> stage_factors{};
    PhaserShared shared;
    bool initialised = false;
    std::array<double, stereo_phaser_parameter_count> values{};
    float sample_rate = 48000.0f;
};

/// Values in descriptor order: rate, sweep depth, regeneration, dry/wet, stages (0..3 for 4,
/// 6, 8, 12), sweep centre, sine–triangle, cycle in beats, stage spread, stereo phase, stereo
/// offset, feedback damping, bass protection, wet trim, envelope blend, envelope release.
[[nodiscard]] StereoPhaserState
instantiate_stereo_phaser(std::span<const double, stereo_phaser_parameter_count> values,
                          float sample_rate);
void reset_stereo_phaser(StereoPhaserState& state);
void set_stereo_phaser_parameters(StereoPhaserState& state,
                                  std::span<const double, stereo_phaser_parameter_count> values);
std::pair<float, float> process_stereo_phaser(StereoPhaserState& state, float left, float right,
                                              double tempo);
float process_phaser_channel(PhaserChannel& channel, const PhaserShared& shared,
                             const std::array<double, 4>& tap_weights, float x);

} // namespace fx
