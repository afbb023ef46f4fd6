#pragma once
// The stereo chorus: up to four voices read each channel's history at a base delay plus a
// per-voice tap offset plus an LFO excursion. The voices' LFO phases are spread over the cycle
// and drift slowly, the right channel runs at a phase offset, and the LFO blends from sine to
// triangle. Base and tap-spread changes are crossfaded between two tap sets (24 ms) instead of
// sweeping the taps, which would pitch-bend; everything else glides over 18 ms. The rate can
// follow the tempo as a cycle in beats.

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <utility>

#include "dsp/smoothing.hpp"
#include "fx/blocks/storage.hpp"
#include "fx/blocks/wet_tone.hpp"
#include "fx/history/buffer.hpp"

namespace fx {

/// Clamped settings; a non-finite value takes the default shown.
struct StereoChorusSettings {
    double rate = 0.65;              // Hz, 0.02..12
    double cycle_beats = 0.0;        // 0..16, 0 = use the rate
    double base_delay = 9.0;         // ms, 2..48
    double excursion = 3.2;          // ms, 0..12
    double tap_spread = 7.0;         // ms, 0..18
    double voice_phase_spread = 0.9; // 0..1
    double right_phase = 110.0;      // degrees, 0..180
    double blend = 0.0;              // sine 0 .. triangle 1
    double drift = 0.18;             // 0..1
    double wet_low_cut = 120.0;      // Hz, 0..2400
    double wet_high_cut = 9600.0;    // Hz, 0..20000
    double wet_width = 1.0;          // 0..2
    double wet_gain = 0.0;           // dB, −18..12
    double dry_wet = 0.36;           // 0..1
    std::uint8_t voices = 3;         // 0 counts as 1, above 4 as 4
    friend bool operator==(const StereoChorusSettings&, const StereoChorusSettings&) = default;
};

inline constexpr std::size_t stereo_chorus_parameter_count = 15;

[[nodiscard]] StereoChorusSettings clamp_stereo_chorus_settings(const StereoChorusSettings& s);

/// From the node's values in descriptor order (voices, rate, excursion, base delay, tap
/// spread, voice phase spread, right phase, blend, drift, wet low cut, wet high cut, width,
/// wet gain, dry/wet, cycle in beats), clamped. A voice count is truncated into 0..=255.
[[nodiscard]] StereoChorusSettings
stereo_chorus_settings_from_values(std::span<const double, stereo_chorus_parameter_count> values);

struct StereoChorus {
    HistoryBuffer left;
    HistoryBuffer right;
    std::array<dsp::SmoothedValue, 4> voice_gains;
    double base_target = 0.0;   // samples
    double spread_target = 0.0; // samples
    DelayCrossfade<DelayPair> taps;
    double sample_rate = 48000.0;
    double tempo = 120.0;
    StereoChorusSettings settings;
    double lfo_phase = 0.0;   // cycles, [0, 1)
    double drift_phase = 0.0; // cycles, [0, 1)
    dsp::SmoothedValue rate;  // cycles per sample
    // Excursion (samples), voice phase spread, right phase (cycles), blend, drift (× 0.055):
    // stepped together.
    std::array<dsp::SmoothedValue, 5> shape;
    dsp::SmoothedValue dry_wet;
    dsp::SmoothedValue wet_gain; // linear
    WetToneStage tone;
    bool running = false;
};

/// The fault of a chorus whose histories cannot be laid out (not reachable at accepted rates).
struct StereoChorusError {
    StorageError storage;
    /// "bounded chorus storage".
    [[nodiscard]] std::string message() const;
    [[nodiscard]] std::string debug_text() const;
    friend bool operator==(const StereoChorusError&, const StereoChorusError&) = default;
};

/// Rate 48000 when not finite, else clamped to 8000..384000; two 78 ms lines.
[[nodiscard]] std::expected<StereoHistoryLayout, StorageError>
plan_stereo_chorus_layout(float sample_rate);

/// Zeroed lines of the layout, tempo 120, crossfade round(0.024·fs) frames, the settings
/// clamped and applied at once. Allocates.
[[nodiscard]] StereoChorus instantiate_stereo_chorus(const StereoHistoryLayout& layout,
                                                     const StereoChorusSettings& settings);

/// Plans and instantiates; the only failure is an unplannable layout.
[[nodiscard]] std::expected<StereoChorus, StereoChorusError>
new_stereo_chorus(const StereoChorusSettings& settings, float sample_rate);

/// Clamps; settings equal to the stored ones change nothing.
void set_stereo_chorus_parameters(StereoChorus& chorus, const StereoChorusSettings& settings);

/// A positive finite tempo that differs from the stored one recomputes the rate.
void sync_stereo_chorus_tempo(StereoChorus& chorus, double tempo);

/// One frame. An inactive frame (or dry/wet 0) returns the input exactly while the histories
/// keep filling, so switching on needs no warm-up.
std::pair<float, float> process_stereo_chorus(StereoChorus& chorus, bool active, float left,
                                              float right);

/// Clears lines, phases and the wet tone stage, and applies the settings again at once.
void reset_stereo_chorus(StereoChorus& chorus);

/// The tap of voice 0..3 on line 0 (left) or 1 (right): a cubic read at spread × offset +
/// base + modulation samples (offsets 0, 1, 1/3, 2/3), faded from the previous tap set to the
/// current one by the step's weight. An index out of range asserts in debug builds and is
/// clamped.
[[nodiscard]] float read_chorus_voice(const CrossfadeStep<DelayPair>& step,
                                      const std::array<const HistoryBuffer*, 2>& lines,
                                      std::size_t line, std::size_t voice, double modulation);

} // namespace fx
