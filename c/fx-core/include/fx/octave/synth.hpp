#pragma once
// The octave: tracks the pitch of the mono-summed bass, accepts a new pitch only when it is
// confident and agrees with the previous candidate, glides to it and synthesises three voices
// from one phase running at a quarter of the tracked frequency (an octave down, two octaves
// down, an octave up), each a sine with optional odd harmonics. The voices follow the input's
// level, are high-passed (the subs) and low-passed, and are added to both channels.

#include <array>
#include <span>
#include <utility>

#include "fx/octave/detector.hpp"

namespace fx {

inline constexpr std::size_t octave_parameter_count = 15;

/// Dry level, one octave down, two octaves down, one octave up, sub color, upper color,
/// subsonic cut (Hz), voice cutoff (Hz), tracking low and high (Hz), lock confidence, note
/// floor (dBFS), attack, release and pitch glide (ms).
using OctaveValues = std::array<double, octave_parameter_count>;

struct Octave {
    bool has_candidate = false;
    double candidate_pitch = 0.0;
    double candidate_clarity = 0.0;
    OctaveDetector detector;
    float tracked_pitch = 0.0f; // 0 = none
    float tracked_clarity = 0.0f;
    OctaveValues applied{}; // NaN until the first set
    double phase = 0.0;     // cycles at a quarter of the glided pitch
    std::array<float, 2> subsonic_states{};
    float attack = 0.0f;
    float release = 0.0f;
    float glide = 1.0f;
    float level_coefficient = 0.0f; // 22 ms mean square
    float note_floor = 0.0f;        // linear
    double mean_square = 0.0;
    double glided_pitch = 0.0;
    double envelope = 0.0;
    float sample_rate = 48000.0f;
    float voice_state = 0.0f;
    float voice_coefficient = 1.0f;
    float subsonic_coefficient = 0.0f; // 0 bypasses the subsonic cut
};

/// Whether a detected pitch lies in the tracking range: at most `high`, at least
/// min(low, a semitone below high) (a NaN low uses the second), so the range never closes.
[[nodiscard]] bool octave_pitch_admitted(double pitch, double low, double high);

[[nodiscard]] Octave instantiate_octave(std::span<const double, octave_parameter_count> values,
                                        float sample_rate);

/// Nothing happens when all values equal the applied ones; otherwise the changed ones are
/// converted and all are stored.
void set_octave_parameters(Octave& octave, std::span<const double, octave_parameter_count> values);

[[nodiscard]] std::pair<float, float> process_octave(Octave& octave, float left, float right);

void reset_octave(Octave& octave);

/// The tracked pitch (Hz, 0 = none) and its clarity.
[[nodiscard]] std::pair<float, float> read_octave_meter(const Octave& octave);

} // namespace fx
