#pragma once
// The per-channel detector and gain steps of the dynamics effects (transient shaper,
// de-esser, dynamic EQ, envelope filter, expander). Each effect calls them once per channel
// and frame with its own channel's state, so both channels share one code path.

#include <cstdint>
#include <optional>
#include <span>

#include "dsp/filters.hpp"
#include "fx/blocks/compressor.hpp"

namespace fx {

/// The transient shaper's gain on one channel: where the fast envelope leads by a factor of 3
/// or more the full attack gain applies, where the slow one leads the full sustain gain.
[[nodiscard]] float shape_transient_channel(float fast, float slow, float linked_fast,
                                            float linked_slow, float link, float attack_gain_db,
                                            float sustain_gain_db, float output_gain, float x);

/// The de-esser's band detector: one filter step on x; returns the band k·bp (unity at the
/// centre) as float and moves the channel's mean square (a subnormal result is stored as 0).
float detect_de_esser_band(dsp::StateVariableFilter& filter, float& mean_square,
                           float rms_coefficient, float x);

struct DeEsserMix {
    float stereo_link = 1.0f;
    float floor = 1.0f; // linear gain floor
    float blend = 1.0f; // 1 reduces only the band, 0 the whole signal
    float dry_wet = 1.0f;
    float listen = 0.0f; // 1 plays the band alone
};

/// The de-esser's output on one channel: the compressor gain computer on the linked band
/// level, applied to the band, the whole signal or a blend of the two.
[[nodiscard]] float process_de_esser_channel(CompressorChannel& channel, float mean_square,
                                             float larger_mean_square, const DeEsserMix& mix,
                                             float x, float band);

struct DynamicEqBand {
    double stereo_link = 1.0;
    double static_gain_db = 0.0;
    double range_db = 0.0; // signed: negative cuts a loud band, positive boosts it
    double frequency = 1000.0;
    double q = 1.0;
    double listen = 0.0;
};

/// The dynamic EQ's bell on one channel, its gain the static gain plus the linked dynamic
/// amount (capped by the range); returns the output mixed toward the detector band by listen.
[[nodiscard]] float process_dynamic_eq_channel(dsp::StateVariableFilter& bell, float amount,
                                               float larger_amount, const DynamicEqBand& band,
                                               double x, double detector_band);

struct EnvelopeDetector {
    double peak = 0.0;
    double mean_square = 0.0;
    double envelope = 0.0;
};

struct EnvelopeBallistics {
    double blend = 0.0;      // peak 0 .. RMS 1
    double peak_decay = 0.0; // multiplier per frame
    double attack = 1.0;     // coefficients per frame
    double release = 1.0;
    double rms = 1.0;
};

/// One detector step on the filtered sidechain sample; returns the new envelope.
double follow_envelope_filter_level(EnvelopeDetector& detector, double sidechain,
                                    const EnvelopeBallistics& ballistics);

struct EnvelopeSweep {
    double shape = 0.0; // 0 linear .. 1 smoothstep
    double stereo_link = 1.0;
    double sensitivity = 1.0; // linear level that sweeps half-way
    double direction = 0.0;   // smoothed, 0 up .. 1 down
    double minimum = 20.0;    // Hz
    double maximum = 20.0;
};

/// The cutoff that an envelope sweeps to.
[[nodiscard]] double envelope_filter_cutoff(double envelope, double larger_envelope,
                                            const EnvelopeSweep& sweep);

struct EnvelopeVoicing {
    double resonance = 1.0;
    double dry_wet = 1.0;
    double morph = 0.0; // −1 low-pass, 0 band-pass, 1 high-pass
    double wet_trim = 1.0;
    double low_end = 0.0; // protection amount, 0..=1
    double listen = 0.0;  // smoothed
};

/// One output sample: the swept filter on x, the low end protected, dry/wet and listen.
[[nodiscard]] float filter_envelope_channel(dsp::StateVariableFilter& sweep,
                                            dsp::StateVariableFilter& protection, double x,
                                            double cutoff, const EnvelopeVoicing& voicing,
                                            double sidechain);

struct ExpanderGainState {
    std::uint64_t hold_remaining = 0;
    double target_reduction = 0.0; // dB
    double reduction = 0.0;        // dB, smoothed and applied; positive is quieter
    bool open = false;
};

struct ExpanderSettings {
    double threshold_db = -40.0;
    double hysteresis_db = 4.0;
    double ratio = 3.0;
    double knee_db = 6.0;
    double maximum_attenuation_db = 30.0;
    double attack_coefficient = 1.0;
    double release_coefficient = 1.0;
    std::uint64_t hold_frames = 0;
    double peak_decay = 0.0;
    double rms_coefficient = 1.0;
};

/// One step of the expander's gain computer on a level in dB. While the hold runs after the
/// level fell below the closing threshold, the target and the applied reduction stay frozen.
void update_expander_gain(ExpanderGainState& state, const ExpanderSettings& settings,
                          double level_db);

struct PitchCandidate {
    bool is_peak = true;
    double frequency = 0.0; // Hz
    double clarity = 0.0;   // 0..=1
    friend bool operator==(const PitchCandidate&, const PitchCandidate&) = default;
};

/// The octave detector's correction toward the higher pitch: scans the peaks in order of
/// increasing lag and returns the first whose frequency is a whole multiple (≥ 2, within 0.05)
/// of the chosen one with at least 0.965 of its clarity. The scan stops with none at the first
/// peak whose frequency is not above the limit.
[[nodiscard]] std::optional<PitchCandidate>
find_octave_harmonic(std::span<const PitchCandidate> candidates, double limit, double frequency,
                     double clarity);

/// A voice of the octave synthesis: sin x + h × (sin 3x / 4 + 0.1 w sin 5x) with x = 2πφ, the
/// fifth harmonic's weight w fading out as 5f goes from 0.40 to 0.46 of the rate.
[[nodiscard]] double harmonic_sine(double phase, double frequency, double sample_rate,
                                   double amount);

} // namespace fx
