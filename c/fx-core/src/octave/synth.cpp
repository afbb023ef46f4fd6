/*
 * Follows the pitch of a stereo signal and adds synthesised voices one and two octaves below and
 * one above it. The detector proposes pitches, which must pass level, clarity and range tests and
 * agree with an earlier estimate before they are tracked. The tracked pitch is glided and drives a
 * single phase shared by the three voices, while the input level drives their envelope. Parameters
 * reach the per-sample code both as coefficients derived on change and directly through o.applied.
 */
#include "fx/octave/synth.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "fx/dynamics/detectors.hpp"
#include "fx/helpers.hpp"

namespace fx {

namespace {

enum : std::size_t {
    dry_level = 0,
    one_down = 1,
    two_down = 2,
    one_up = 3,
    sub_color = 4,
    upper_color = 5,
    subsonic_cut = 6,
    voice_cutoff = 7,
    tracking_low = 8,
    tracking_high = 9,
    lock_confidence = 10,
    note_floor = 11,
    attack_ms = 12,
    release_ms = 13,
    glide_ms = 14,
};

constexpr double semitone = 1.059463094359;
constexpr double agreement = 0.045;

// A time of 0 ms drives the exponential to zero and yields a coefficient of 1, an immediate jump.
float time_coefficient(double ms, float fs) {
    return static_cast<float>(1.0 - std::exp(-1000.0 / (ms * double{fs})));
}

// Relative test with a 4.5 percent tolerance: 100 and 104 agree, 100 and 105 do not. A pitch of 0
// agrees with no positive pitch, so a fresh lock needs two matching estimates.
bool close(double a, double b) {
    return std::abs(a - b) < agreement * std::max(a, b);
}

} // namespace

bool octave_pitch_admitted(double pitch, double low, double high) {
    // Keeps the admitted range at least a semitone wide even if low is NaN or above high: with
    // both at 100 Hz, pitches from about 94.4 Hz pass.
    const double lowest = std::isnan(low) ? high / semitone : std::min(low, high / semitone);
    return pitch <= high && pitch >= lowest;
}

Octave instantiate_octave(std::span<const double, octave_parameter_count> values,
                          float sample_rate) {
    Octave o;
    o.sample_rate = sample_rate;
    o.detector = new_octave_detector(sample_rate);
    o.level_coefficient = time_coefficient(22.0, sample_rate);
    // NaN compares unequal to everything, so the first parameter call derives every coefficient.
    o.applied.fill(std::numeric_limits<double>::quiet_NaN());
    set_octave_parameters(o, values);
    return o;
}

void set_octave_parameters(Octave& o, std::span<const double, octave_parameter_count> values) {
    const auto differs = [&](std::size_t i) { return !(values[i] == o.applied[i]); };
    bool any = false;
    for (std::size_t i = 0; i < octave_parameter_count; ++i) {
        any = any || differs(i);
    }
    if (!any) {
        return;
    }
    const double fs = o.sample_rate;
    if (differs(subsonic_cut)) {
        // Two one-pole stages run in series, each 3 dB down at its own corner. Placing both at
        // 0.644 of the requested frequency puts the combined 3 dB point at that frequency.
        o.subsonic_coefficient = static_cast<float>(
            1.0 - std::exp(-2.0 * std::numbers::pi * 0.644 * values[subsonic_cut] / fs));
    }
    if (differs(voice_cutoff)) {
        const double f = std::isnan(values[voice_cutoff])
                             ? 0.45 * fs
                             : std::min(values[voice_cutoff], 0.45 * fs);
        // Solves for the one-pole coefficient whose response is 3 dB down at f. Here y equals 1 -
        // cos(2πf/fs), written with a sine to keep precision at low f; a quarter of the sample
        // rate gives y = 1 and a coefficient of about 0.732.
        const double s = std::sin(std::numbers::pi * f / fs);
        const double y = 2.0 * s * s;
        o.voice_coefficient = static_cast<float>(std::sqrt((2.0 + y) * y) - y);
    }
    if (differs(note_floor)) {
        o.note_floor = static_cast<float>(std::pow(10.0, values[note_floor] / 20.0));
    }
    if (differs(attack_ms)) {
        o.attack = time_coefficient(values[attack_ms], o.sample_rate);
    }
    if (differs(release_ms)) {
        o.release = time_coefficient(values[release_ms], o.sample_rate);
    }
    if (differs(glide_ms)) {
        o.glide = values[glide_ms] > 0.0 ? time_coefficient(values[glide_ms], o.sample_rate) : 1.0f;
    }
    std::copy(values.begin(), values.end(), o.applied.begin());
}

std::pair<float, float> process_octave(Octave& o, float left, float right) {
    const auto& p = o.applied;
    const double xl = std::isfinite(left) ? double{left} : 0.0;
    const double xr = std::isfinite(right) ? double{right} : 0.0;
    const double fs = o.sample_rate;

    // A fault sample would blind the detector for a while, and the phase would keep the
    // slip for good: nothing re-anchors it while the bass keeps sounding.
    const double al = analysed_sample(xl);
    const double ar = analysed_sample(xr);
    const double power = std::max(al * al, ar * ar);
    o.mean_square += (power - o.mean_square) * double{o.level_coefficient};
    if (o.mean_square < 1e-20) {
        o.mean_square = 0.0;
    }
    // The factor turns RMS into the peak of a sine: amplitude 0.5 settles at a mean square of
    // 0.125 and reads 0.5 again, on the same scale as note_floor.
    double level = std::sqrt(o.mean_square) * std::numbers::sqrt2;

    // Copies, because the detector overwrites its arguments with filtered samples.
    double dl = al;
    double dr = ar;
    const OctaveDetection found = detect_octave_pitch(o.detector, dl, dr, p[tracking_high]);
    if (found.kind != OctaveDetection::Kind::NotAnalysed) {
        const double g = found.frequency;
        const double h = found.clarity;
        if (found.kind == OctaveDetection::Kind::Pitch && level >= double{o.note_floor} &&
            h >= p[lock_confidence] &&
            octave_pitch_admitted(g, p[tracking_low], p[tracking_high])) {
            const double c = o.tracked_pitch;
            // An estimate far from the tracked pitch is only remembered at first. With 100 Hz
            // tracked, a 150 Hz estimate becomes the candidate and a following 151 Hz one moves
            // the pitch, so one stray estimate cannot.
            const bool accepted = close(c, g) || (o.has_candidate && close(o.candidate_pitch, g));
            if (accepted) {
                o.tracked_pitch = static_cast<float>(g);
                o.tracked_clarity = static_cast<float>(h);
            }
            o.has_candidate = true;
            o.candidate_pitch = g;
            o.candidate_clarity = h;
        } else {
            // A rejected estimate drops the lock at once, but glided_pitch is kept so that the
            // release tail still sounds at the last pitch.
            o.has_candidate = false;
            o.tracked_pitch = 0.0f;
            o.tracked_clarity = 0.0f;
            level = 0.0;
        }
    }

    if (o.tracked_pitch > 0.0f) {
        const double c = o.tracked_pitch;
        // After full silence the note starts directly on its pitch instead of sliding from the
        // previous one.
        const double start = o.envelope == 0.0 ? c : o.glided_pitch;
        o.glided_pitch = start + (c - start) * double{o.glide};
        if (level < double{o.note_floor}) {
            level = 0.0;
        }
    } else {
        level = 0.0;
    }
    o.envelope += (level - o.envelope) * double{level > o.envelope ? o.attack : o.release};
    // An exact zero is what lets the voices be skipped and the next note start without a glide.
    if (level == 0.0 && o.envelope < 1e-7) {
        o.envelope = 0.0;
    }

    const double theta = o.phase;
    // The phase runs at a quarter of the pitch, so 100 Hz advances it at 25 Hz and the multipliers
    // 1, 2 and 8 give 25, 50 and 200 Hz. As they are whole numbers, a wrap of the phase is a whole
    // number of cycles in each voice.
    o.phase += o.glided_pitch * 0.25 / fs;
    if (o.phase >= 1.0) {
        o.phase -= 1.0;
    }

    const auto voice = [&](double gain, double phase_multiplier, double frequency_multiplier,
                           double color) {
        if (gain == 0.0 || o.envelope == 0.0) {
            return 0.0f;
        }
        return static_cast<float>(gain * o.envelope) *
               static_cast<float>(harmonic_sine(theta * phase_multiplier,
                                                o.glided_pitch * frequency_multiplier, fs, color));
    };
    const float v1 = voice(p[one_down], 2.0, 0.5, p[sub_color]);
    const float v2 = voice(p[two_down], 1.0, 0.25, p[sub_color]);
    const float v3 = voice(p[one_up], 8.0, 2.0, p[upper_color]);

    float sub = v1 + v2;
    const float k = o.subsonic_coefficient;
    if (k == 0.0f) {
        o.subsonic_states = {};
    } else {
        float& s1 = o.subsonic_states[0];
        float& s2 = o.subsonic_states[1];
        s1 = flush_subnormal(s1 + (sub - s1) * k);
        sub -= s1;
        s2 = flush_subnormal(s2 + (sub - s2) * k);
        sub -= s2;
    }
    o.voice_state =
        flush_subnormal(o.voice_state + (v3 + sub - o.voice_state) * o.voice_coefficient);

    const auto dry = static_cast<float>(p[dry_level]);
    const float v = o.voice_state;
    if (dry == 1.0f && v == 0.0f) {
        return {static_cast<float>(xl), static_cast<float>(xr)};
    }
    return {static_cast<float>(xl) * dry + v, static_cast<float>(xr) * dry + v};
}

// Clears signal and tracking state but leaves the parameters and coefficients alone.
// candidate_pitch may stay as it is because has_candidate guards it.
void reset_octave(Octave& o) {
    reset_octave_detector(o.detector);
    o.has_candidate = false;
    o.tracked_pitch = 0.0f;
    o.tracked_clarity = 0.0f;
    o.voice_state = 0.0f;
    o.mean_square = 0.0;
    o.glided_pitch = 0.0;
    o.envelope = 0.0;
    o.phase = 0.0;
    o.subsonic_states = {};
}

std::pair<float, float> read_octave_meter(const Octave& o) {
    return {o.tracked_pitch, o.tracked_clarity};
}

} // namespace fx
