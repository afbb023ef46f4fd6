#pragma once
// The StereoImage processor, on mid and side: bass mono below a cutoff (a 12 or 24 dB per
// octave high-pass on the side), a mid trim, a treble shelf on the side, the width, mid-only
// and side-only monitoring and an output trim. Every switch ramps linearly over 8 ms. With
// neutral settings it takes a few single-precision operations a frame, and none at all when
// it is marked for block use (the rack's stereo image module) at width 1.

#include <array>
#include <cstdint>
#include <span>
#include <utility>

namespace fx {

inline constexpr std::size_t stereo_image_parameter_count = 8;

/// Parsed from "Stereo width", "Bass mono cutoff", "Bass mono slope", "Mid trim", "Side shelf
/// frequency", "Side shelf gain", "Image monitor", "Output trim".
struct StereoImageSettings {
    double stereo_gain = 1.0;        // monitor 0 → 1, else 0
    double side_solo_gain = 0.0;     // monitor 2 → 1, else 0
    double width = 1.0;              // 0..=2
    double bass_cutoff = 0.0;        // Hz, 0 = off, else 0.25..=600
    double slope = 0.0;              // 0: 12 dB/oct, 1: 24 dB/oct
    double mid_trim = 0.0;           // dB, −24..=12
    double output_trim = 0.0;        // dB, −24..=12
    double shelf_gain = 0.0;         // dB, −12..=12
    double shelf_frequency = 3500.0; // Hz, 500..=min(0.45 fs, 12000)
    friend bool operator==(const StereoImageSettings&, const StereoImageSettings&) = default;
};

/// A topology-preserving state-variable section used for its high-pass (bass mono) or its
/// band and low outputs (the shelf).
struct ImageSection {
    double a1 = 0.0;
    double a2 = 0.0;
    double a3 = 0.0;
    double k = 0.0;
    double ic1 = 0.0;
    double ic2 = 0.0;
};

/// A linear ramp: `left` frames to go; at the last one the current value lands on the target.
struct ImageRamp {
    double current = 0.0;
    double target = 0.0;
    std::uint32_t left = 0;
};

struct StereoImageState {
    StereoImageSettings settings;
    double sample_rate = 48000.0;
    std::array<ImageSection, 3> bass{}; // damping √2; 1.8477…, 0.7653… (the 24 dB cascade)
    ImageSection shelf{};
    double shelf_a = 1.0; // 10^(gain/40)
    double mid_gain = 1.0;
    double output_gain = 1.0;
    std::uint32_t ramp_frames = 0; // round(0.008 fs)
    ImageRamp bass_amount;
    ImageRamp slope;
    ImageRamp stereo_gain{1.0, 1.0, 0};
    ImageRamp side_solo_gain;
    float fast_width = 1.0f;
    bool block_use = false;
};

/// Missing values (beyond `values.size()`) take the defaults (1, 0, 0, 0, 3500, 0, 0, 0).
[[nodiscard]] StereoImageSettings parse_stereo_image_settings(std::span<const double> values,
                                                              double sample_rate);

/// Rate 48000 when not finite, else clamped to 8000..=384000; built from the defaults with
/// every ramp finished, then the values are applied.
[[nodiscard]] StereoImageState new_stereo_image(std::span<const double> values, float sample_rate);

/// Applies what changed; switches start ramps of 8 ms.
void update_stereo_image(StereoImageState& state, std::span<const double> values);

[[nodiscard]] std::pair<float, float> process_stereo_image_frame(StereoImageState& state,
                                                                 float left, float right);

/// The graph's reset: filter memories zeroed, ramps landed on their targets.
void clear_stereo_image(StereoImageState& state);

} // namespace fx
