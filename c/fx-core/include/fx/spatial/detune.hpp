#pragma once
// The stereo detune: two voices each read a delayed copy of the input through a read head that
// drifts a few cents' worth of samples per frame, which shifts their pitch. When a head has
// drifted too far it jumps back; the landing point is chosen by correlating the waveform
// around the head with candidate positions, and the jump is hidden by a 6 ms smoothstep
// crossfade, so the splice joins two similar waveforms instead of cancelling. A slow sine drift
// moves each voice's pitch, a transient detector ducks the voices on attacks and each voice is
// panned with equal power over the dry signal.

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <utility>

#include "dsp/filters.hpp"
#include "fx/history/buffer.hpp"

namespace fx {

inline constexpr std::size_t stereo_detune_parameter_count = 17;

/// Dry level, wet level, voice A and B detune (cents), voice A delay (ms), level, pan, voice B
/// delay, level, pan, wet low cut and high cut (Hz), drift depth (cents) and rate (Hz),
/// transient protection, transient recovery (ms), voice input (0 own channel, 1 the average).
using StereoDetuneValues = std::array<double, stereo_detune_parameter_count>;

/// Reads a voice's line at a delay, moved toward the same read of the other line by `blend`.
struct DetuneReader {
    const HistoryBuffer& left;
    const HistoryBuffer& right;
    std::size_t voice = 0; // 0 reads the left line, 1 the right
    float blend = 0.0f;
};

/// a = cubic read of line `voice` at d; with a blend s ≠ 0, a + s × (other line's read − a).
/// A voice of 2 or more is a caller's fault: it asserts in debug builds and reads line 1.
[[nodiscard]] float read_detune_voice(const HistoryBuffer& left, const HistoryBuffer& right,
                                      std::size_t voice, float blend, double d);

/// The delay in [lo, hi] whose 8 ms window best matches the window at `reference`, preferring
/// `expected` slightly; a silent reference window returns `expected` unchanged. A coarse grid
/// of 49 delays, a fine grid of 15 around the winner, then a parabola through three scores.
[[nodiscard]] double search_detune_alignment(const DetuneReader& reader, double lo, double hi,
                                             double reference, double expected, double sample_rate);

struct DetuneVoice {
    bool fading = false;
    double fade_from = 0.0; // the old read delay while fading
    std::uint64_t fade_length = 0;
    std::uint64_t fade_step = 0;
    double base = 0.0;   // samples
    double offset = 0.0; // samples; the read delay is base + offset
    float gain_left = 0.0f;
    float gain_right = 0.0f;
    double ratio = 1.0; // 2^(cents / 1200)
    double drift_phase = 0.0;
    float fast = 0.0f;
    float slow = 0.0f;
    float hold = 0.0f;
};

struct StereoDetuneState {
    std::array<DetuneVoice, 2> voices;
    HistoryBuffer left;
    HistoryBuffer right;
    double low_cut = 0.0; // Hz; 0 = off
    std::array<dsp::StateVariableFilter, 2> low_cut_filters;
    std::array<dsp::StateVariableFilter, 2> high_cut_filters;
    StereoDetuneValues values{}; // NaN until the first set
    float sample_rate = 48000.0f;
    float voice_input = 0.0f; // smoothed
    float c5 = 0.0f;
    float c7 = 0.0f;
    float c36 = 0.0f;
    float recovery = 0.0f;
};

/// Two lines of 147 ms: the longest base delay plus the window and the splice range.
[[nodiscard]] std::expected<StereoHistoryLayout, StorageError>
plan_stereo_detune_layout(double sample_rate);

[[nodiscard]] StereoDetuneState
instantiate_stereo_detune(const StereoHistoryLayout& layout,
                          std::span<const double, stereo_detune_parameter_count> values);

/// Recomputes what changed; nothing happens when no value differs from the stored copy.
void set_stereo_detune_parameters(StereoDetuneState& state,
                                  std::span<const double, stereo_detune_parameter_count> values);

void reset_stereo_detune(StereoDetuneState& state);

[[nodiscard]] std::pair<float, float> process_stereo_detune(StereoDetuneState& state, float left,
                                                            float right);

} // namespace fx
