#pragma once
// The distortion core of the rack's drive module, on mono blocks of single-precision samples:
// a smoothed input gain, one of several shaping curves at 1×, 2× or 4× the rate, a DC blocker,
// a high-shelf tone control and a smoothed output level. Its latency is the oversampler's
// (0, 31 or 42.5 frames); the module delays its dry copy to match.

#include <array>
#include <cstdint>
#include <span>

#include "dsp/filters.hpp"
#include "fx/distortion/drive.hpp"
#include "fx/oversample/engine.hpp"

namespace fx {

enum class DriveCurve : std::uint8_t {
    tanh_antialiased = 1, // tanh(s + b) with first-order antiderivative anti-aliasing
    tube = 2,             // asymmetric tube curve with one-sample sag
    fuzz = 3,             // tanh, peaking filter, 0.85·tanh(3.2·y)
    slew = 4,             // the slew-limited tanh
    asymmetric_exponential = 5,
    cubic = 6, // 1.5·(c − c³/3), c = clamp(s, ±1)
    // Any other value: c − c³/24 with c = clamp(s, ±2.5).
};

struct DriveStageSettings {
    float drive_db = 12.0f;          // dB, −24..60
    float bias = 0.0f;               // −0.5..0.5
    float tone = 0.5f;               // 0..1, 0.5 flat
    float shelf_frequency = 2400.0f; // Hz, 200..0.45·fs
    float shelf_depth_db = 12.0f;    // dB, 0..24
    float output_level = 1.0f;       // linear, 0..4
    float peak_gain_db = 0.0f;       // dB, −24..12
    float peak_frequency = 750.0f;   // Hz, 100..min(0.45·fs·factor, 8000)
    DriveCurve curve = DriveCurve::tanh_antialiased;
    OversamplingMode oversampling = OversamplingMode::four_times;
    friend bool operator==(const DriveStageSettings&, const DriveStageSettings&) = default;
};

/// A gain that glides per sample with a one-pole coefficient.
struct GlidingGain {
    float current = 1.0f;
    float target = 1.0f;
    float coefficient = 1.0f;
};

struct DriveStage {
    Oversampler oversampler;
    // Curve states.
    float tube_offset = 0.0f;             // the bias
    float tube_previous = 0.0f;           // previous output (sag)
    std::array<float, 4> fuzz_memories{}; // x1, x2, y1, y2 of the peaking filter
    SlewSaturator slew{1.0f, 0.5f, 0.0f};
    float tanh_previous = 0.0f;            // previous biased input of the anti-aliased tanh
    std::array<float, 4> shelf_memories{}; // x1, x2, y1, y2
    DriveStageSettings settings;
    float sample_rate = 48000.0f;
    GlidingGain input_gain;             // 8 ms
    GlidingGain output_level;           // 8 ms
    GlidingGain tone{0.5f, 0.5f, 1.0f}; // 20 ms, moved once per block
    dsp::BiquadCoefficientsF32 peaking;
    dsp::BiquadCoefficientsF32 shelf;
    float dc_pole = 0.0f; // 1 − 2π·10/fs
    float dc_previous_input = 0.0f;
    float dc_previous_output = 0.0f;
};

/// Rate max(rate, 8000) (48000 when not finite); then configured with the settings, the
/// smoothed values starting at their targets. Allocates the oversampler's scratch buffers.
[[nodiscard]] DriveStage new_drive_stage(DriveStageSettings settings, float sample_rate);

/// Clamps the settings in place (a non-finite value takes its default) and applies them: a
/// changed curve clears every curve state, a changed oversampling clears the oversampler.
void configure_drive_stage(DriveStage& stage, DriveStageSettings& settings);

/// In place; blocks of any length (longer than the oversampler's limit go through in pieces).
void process_drive_stage_block(DriveStage& stage, std::span<float> samples);

/// Clears the oversampler, every curve, DC and shelf memory; the smoothed values jump.
void reset_drive_stage(DriveStage& stage);

} // namespace fx
