#pragma once
// The filters shared by the effect graph, its processors and the bass amp rack: cookbook biquad
// designs, a biquad that redesigns only when its inputs change, the trapezoidal state-variable
// filter, and a pair of one-pole cut filters that fade in and out instead of switching.
// All arithmetic is double precision unless a name ends in _f32.

#include <array>
#include <cstdint>

#include "dsp/smoothing.hpp"

namespace dsp {

/// Normalised so that a0 = 1. The identity filter is {1, 0, 0, 0, 0}.
struct BiquadCoefficients {
    double b0 = 1.0;
    double b1 = 0.0;
    double b2 = 0.0;
    double a1 = 0.0;
    double a2 = 0.0;
    friend bool operator==(const BiquadCoefficients&, const BiquadCoefficients&) = default;
};

struct BiquadCoefficientsF32 {
    float b0 = 1.0f;
    float b1 = 0.0f;
    float b2 = 0.0f;
    float a1 = 0.0f;
    float a2 = 0.0f;
    friend bool operator==(const BiquadCoefficientsF32&, const BiquadCoefficientsF32&) = default;
};

enum class BiquadShape : std::uint8_t {
    Peaking = 0,
    LowShelf = 1,
    HighShelf = 2,
    LowPass = 3,
    HighPass = 4,
};

// Cookbook designs. A non-finite frequency, rate, Q (or gain, where there is one) gives the
// identity; otherwise fs' = max(fs, 1), f is clamped to [max(1e-6·fs', 1e-4), 0.499·fs'],
// Q to [1e-4, 1e4] and the gain to [−120, 120] dB.
[[nodiscard]] BiquadCoefficients design_peaking_eq(double frequency, double gain_db,
                                                   double sample_rate, double q);
[[nodiscard]] BiquadCoefficients design_low_shelf(double frequency, double gain_db,
                                                  double sample_rate, double q);
[[nodiscard]] BiquadCoefficients design_high_shelf(double frequency, double gain_db,
                                                   double sample_rate, double q);
[[nodiscard]] BiquadCoefficients design_low_pass(double frequency, double sample_rate, double q);
[[nodiscard]] BiquadCoefficients design_high_pass(double frequency, double sample_rate, double q);

/// The double design with each coefficient narrowed.
[[nodiscard]] BiquadCoefficientsF32 design_peaking_eq_f32(float frequency, float gain_db,
                                                          float sample_rate, float q);
[[nodiscard]] BiquadCoefficientsF32 design_low_shelf_f32(float frequency, float gain_db,
                                                         float sample_rate, float q);
[[nodiscard]] BiquadCoefficientsF32 design_high_shelf_f32(float frequency, float gain_db,
                                                          float sample_rate, float q);

/// Dispatches on a raw shape byte: 1 low shelf, 2 high shelf, 3 low-pass, 4 high-pass, any
/// other value peaking. The pass designs ignore the gain.
[[nodiscard]] BiquadCoefficients design_biquad(std::uint8_t shape, double frequency, double gain_db,
                                               double q, double sample_rate);

struct CachedBiquad {
    // Direct-form-I memories, left then right: x1, x2, y1, y2 each.
    std::array<double, 8> memories{};
    double sample_rate = 48000.0; // 8000..=384000
    BiquadCoefficients coefficients;
    // The normalised design inputs last used.
    double frequency = 1000.0; // Hz, 20..=0.45·fs
    double gain_db = 0.0;      // −24..=24
    double q = 0.707;          // 0.1..=24
    std::uint8_t shape = 0;    // BiquadShape byte as given
};

/// Rate clamped to 8000..=384000 (48000 when not finite); inputs normalised (non-finite
/// frequency 1000, gain 0, Q 0.707; then clamped) and designed; memories zero.
[[nodiscard]] CachedBiquad new_cached_biquad(double frequency, double gain_db, double q,
                                             std::uint8_t shape, float sample_rate);

/// Redesigns only when the normalised inputs differ from the stored ones; returns whether it
/// redesigned. The memories are kept.
bool update_cached_biquad(CachedBiquad& filter, double frequency, double gain_db, double q,
                          std::uint8_t shape);

struct StateVariableFilter {
    double sample_rate = 48000.0;
    double cutoff = 1000.0; // Hz
    double k = 1.0;         // damping: 1/Q, or 1/(Q·A) for the bell
    double g = 0.0;         // tan(π·cutoff/sample rate)
    double a1 = 0.0;
    double a2 = 0.0;
    double a3 = 0.0;
    double ic1eq = 0.0;
    double ic2eq = 0.0;
};

/// Rate raised to at least 8000 (48000 when not finite); cutoff min(0.45·fs, 1000), Q 1.
[[nodiscard]] StateVariableFilter new_state_variable_filter(float sample_rate);

/// Cutoff clamped to [20, 0.45·fs] (1000 when not finite), Q to [0.25, 32] (1 when not
/// finite); the tangent is recomputed only when the cutoff changed.
void set_state_variable_filter(StateVariableFilter& filter, double cutoff, double q);

/// The bell form: gain clamped to [−48, 48] dB (0 when not finite), k = 1/(Q·A) with
/// A = 10^(gain/40). Returns the band mix A² − 1: the bell output is x + (A² − 1)·k·bp.
double set_state_variable_bell(StateVariableFilter& filter, double cutoff, double q,
                               double gain_db);

struct StateVariableOutputs {
    double low = 0.0;
    double band = 0.0; // not yet scaled by k
};

/// One trapezoidal step on x. With `flush`, integrator states that become subnormal are
/// stored as 0.
StateVariableOutputs step_state_variable_filter(StateVariableFilter& filter, double x, bool flush);

/// Both integrator states become 0; the coefficients stay.
void clear_state_variable_filter(StateVariableFilter& filter);

/// One channel pair of a one-pole TPT filter whose coefficient and on/off amount glide.
struct CutFilter {
    double state_left = 0.0;
    double state_right = 0.0;
    SmoothedValue coefficient; // starts at 0
    SmoothedValue enable;      // 0 off .. 1 on
};

struct CutFilterPair {
    CutFilter low_cut;  // high-pass
    CutFilter high_cut; // low-pass
    double sample_rate = 48000.0;
};

struct StereoFrame {
    double left = 0.0;
    double right = 0.0;
    friend bool operator==(const StereoFrame&, const StereoFrame&) = default;
};

/// Both filters off, 12 ms smoothers (factor 1 when the rate is not finite).
[[nodiscard]] CutFilterPair new_cut_filter_pair(double sample_rate);

/// A finite cutoff above 0 switches its filter on at t/(1 + t), t = tan(π·clamp(f, 10,
/// 0.45·fs)/fs); 0, negative or non-finite switches it off. Without `smooth` both values jump
/// and the filter's states are cleared.
void set_cut_filter_pair(CutFilterPair& pair, bool smooth, double low_cut, double high_cut);

/// Both filters' states become 0 and their smoothers settle at their (finite) targets.
void reset_cut_filter_pair(CutFilterPair& pair);

/// One frame through one filter; a filter faded out completely passes the frame unchanged.
StereoFrame run_cut_filter(CutFilter& filter, StereoFrame frame, bool high_pass);

} // namespace dsp
