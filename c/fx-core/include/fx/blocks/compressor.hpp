#pragma once
// The compressor family's shared pieces: the clamped main settings, one gain computer per
// channel (static curve with soft knee, reduction limit, program-dependent release and gain
// hold), the filtered and RMS-blended sidechain detector, and the feed-forward stereo
// compressor that returns gains instead of changing the audio, so each host mixes them its own
// way. One gain computer serves the comp stage, the compressor and the de-esser; only the way
// they measure the level differs.

#include <array>
#include <cstdint>
#include <optional>

#include "dsp/filters.hpp"
#include "dsp/smoothing.hpp"

namespace fx {

struct CompressorSettings {
    float threshold_db = -20.0f; // −120..=0
    float ratio = 4.0f;          // 1..=100
    float attack_ms = 10.0f;     // 0.01..=1000
    float release_ms = 120.0f;   // 1..=5000
    float knee_db = 6.0f;        // full width, 0..=48
    float makeup_db = 0.0f;      // −24..=48
    // Plain float comparison: a NaN never equals, so it always reconfigures.
    friend bool operator==(const CompressorSettings&, const CompressorSettings&) = default;
};

struct CompressorChannel {
    CompressorSettings settings;           // as clamped
    std::uint64_t hold_length = 0;         // frames
    std::uint64_t hold_remaining = 0;      // frames
    float reduction_limit = 0.0f;          // dB, 0 = none
    float program_release = 0.0f;          // 0..=1, 0 = off
    float program_level = 0.0f;            // smoothed depth of reduction, 0..=1
    float program_coefficient = 0.0f;      // 120 ms
    float slow_release_coefficient = 0.0f; // four times the release
    float sample_rate = 48000.0f;
    float attack_coefficient = 0.0f;
    float release_coefficient = 0.0f;
    float makeup_gain = 1.0f; // linear
    float gain_db = 0.0f;     // current gain, ≤ 0 in use
};

/// Clamps the settings in place (not finite: default), stores them and re-derives the
/// coefficients and makeup from the channel's rate; gain, program level and hold are kept.
void configure_compressor_channel(CompressorChannel& channel, CompressorSettings& settings);

/// A fresh channel at max(rate, 1000): clamped settings, derived coefficients, zero state,
/// no hold, no limit, no program release.
[[nodiscard]] CompressorChannel new_compressor_channel(CompressorSettings settings,
                                                       float sample_rate);

/// Reduction limit (not finite: 0; 0..=72 dB), hold (not finite: 0; 0..=500 ms, rounded half
/// away from zero to frames, saturating; a running hold is lowered to it) and program release
/// (not finite: 0; 0..=1).
void set_compressor_channel_limits(CompressorChannel& channel, float reduction_limit, float hold_ms,
                                   float program_release, float sample_rate);

/// A linear detector level in dB: −120 when not finite, else 20·log10(max(level, 1e-6)).
[[nodiscard]] float compressor_level_db(float level);

/// One step of the gain computer on a level in dB; returns the new gain in dB.
float compute_compressor_gain(CompressorChannel& channel, float level_db);

/// Clears the gain, the program level and the hold.
void reset_compressor_channel(CompressorChannel& channel);

struct CompressorSidechain {
    dsp::CutFilterPair cuts; // low cut (high-pass), then high cut (low-pass)
    double mean_square_left = 0.0;
    double mean_square_right = 0.0;
    double sample_rate = 48000.0;
    dsp::SmoothedValue rms_coefficient; // 12 ms
    dsp::SmoothedValue blend;           // peak 0 .. RMS 1; 12 ms
};

/// Both cuts off, mean squares 0, RMS coefficient at its 12 ms value, blend 0.
[[nodiscard]] CompressorSidechain new_compressor_sidechain(double sample_rate);

/// Cutoffs in Hz (0 or less: off); RMS time (not finite: 12; 1..=80 ms); blend 0..=1 (NaN
/// keeps the old target). Without `smooth` everything jumps to its target.
void set_compressor_sidechain(CompressorSidechain& sidechain, bool smooth, float low_cut,
                              float high_cut, float rms_ms, float blend);

/// Smoothers settle at their targets; mean squares and filter states become 0.
void reset_compressor_sidechain(CompressorSidechain& sidechain);

struct SidechainLevels {
    float left = 0.0f; // filtered sidechain samples
    float right = 0.0f;
    float level_left = 0.0f; // linear detector levels
    float level_right = 0.0f;
};

/// One frame; non-finite samples count as 0.
[[nodiscard]] SidechainLevels detect_compressor_sidechain(CompressorSidechain& sidechain,
                                                          float left, float right);

struct CompressorOptions {
    float low_cut_hz = 0.0f;
    float high_cut_hz = 0.0f;
    float rms_ms = 12.0f;
    float blend = 0.0f;
    float reduction_limit_db = 0.0f;
    float hold_ms = 0.0f;
    float program_release = 0.0f;
    float stereo_link = 1.0f;
    bool listen = false;
    friend bool operator==(const CompressorOptions&, const CompressorOptions&) = default;
};

struct Compressor {
    CompressorSidechain sidechain;
    CompressorChannel linked; // fed by the louder detector level
    CompressorChannel left;
    CompressorChannel right;
    dsp::SmoothedValue stereo_link;           // 16 ms, starts at 1
    dsp::SmoothedValue listen;                // 8 ms, starts at 0
    dsp::SmoothedValue input_width;           // 12 ms, starts at 1
    std::optional<CompressorOptions> options; // none until the first options arrive
    float gain_reduction_db = 0.0f;           // for meters
    bool started = false;                     // set by the first frame after creation or reset
};

struct CompressorFrame {
    float input_left = 0.0f; // the detector input after the input width
    float input_right = 0.0f;
    float gain_left = 0.0f; // linear, makeup included
    float gain_right = 0.0f;
    float sidechain_left = 0.0f; // the detector input after the sidechain filters
    float sidechain_right = 0.0f;
    float listen = 0.0f; // 0..=1
};

/// A rate that is not finite is 48000, others are clamped to 8000..=384000.
[[nodiscard]] Compressor new_compressor(CompressorSettings settings, float sample_rate);

/// Reconfigures all three channels unless the settings equal the linked channel's.
void configure_compressor_channels(Compressor& compressor, CompressorSettings settings);

/// Applies the options unless they equal the last applied ones; they glide once the
/// compressor runs and jump before its first frame.
void set_compressor_parameters(Compressor& compressor, const CompressorOptions& options);

/// 0 mono detection .. 1 stereo.
void set_compressor_input_width(Compressor& compressor, float width);

[[nodiscard]] CompressorFrame process_compressor(Compressor& compressor, float left, float right);

void reset_compressor(Compressor& compressor);

} // namespace fx
