/*
 * Splits each input into a low and a high band and plays them back as if from two rotating
 * sources, heard by two microphones. step_rotor must run once per frame before the channels,
 * because it pushes each rotor's direction into histories that both channels then read.
 * rotor_arrival turns those histories into a delay and a directional gain, and
 * process_rotary_channel applies them to the band's own delay line, then sums, low-passes and
 * trims the bands.
 */
#include "fx/modulation/rotary.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <limits>
#include <numbers>

#include "fx/delay/stereo_delay.hpp"
#include "fx/helpers.hpp"
#include "fx/spatial/buffer.hpp"

namespace fx {

namespace {

constexpr double speed_of_sound = 343.0;
constexpr double line_ms = 7.49271137026239;

enum Slot : std::size_t {
    mode = 0,
    balance = 1,
    doppler = 2,
    dry_wet = 3,
    horn_slow = 4,
    horn_fast = 5,
    horn_accel = 6,
    horn_decel = 7,
    drum_slow = 8,
    drum_fast = 9,
    drum_accel = 10,
    drum_decel = 11,
    crossover = 12,
    mic_distance = 13,
    mic_angle = 14,
    directivity = 15,
    high_cut = 16,
    trim = 17,
};

// NaN compares unequal to everything, so it always counts as a change. instantiate_rotary_speaker
// relies on this by filling the stored values with NaN, which forces every derived coefficient to
// be computed on the first call.
bool changed(double stored, double next) {
    return !(stored == next);
}

// Gives the per-sample fraction that closes 90 percent of a gap in the given time. For 1000 ms at
// 48000 Hz, 48000 steps multiply the gap by 10 to the power -1, leaving a tenth.
double ramp_coefficient(double ms, double fs) {
    return 1.0 - std::pow(10.0, -1000.0 / (ms * fs));
}

void clear_crossover(RotaryCrossover& c) {
    c.first.ic1eq = c.first.ic2eq = 0.0;
    c.second.ic1eq = c.second.ic2eq = 0.0;
}

// Phase is counted in turns, and the angle pushed is the one from before this step. The speed
// glides towards its target with separate rates for rising and falling, and stops moving once the
// gap is below 1e-8. The sign of the scale sets the direction, so the drum turns against the horn.
void step_rotor(RotorState& rotor, double fs) {
    const double gap = rotor.target - rotor.speed;
    if (std::fabs(gap) >= 1e-8) {
        rotor.speed += gap * (rotor.target > rotor.speed ? rotor.acceleration : rotor.deceleration);
    }
    const double phi0 = rotor.phase;
    rotor.phase += rotor.speed / fs;
    if (rotor.phase >= 1.0) {
        rotor.phase -= 1.0;
    }
    const double theta = (phi0 + rotor.offset) * rotor.scale;
    push_history(rotor.cosine, flush_subnormal(static_cast<float>(std::cos(theta))));
    push_history(rotor.sine, flush_subnormal(static_cast<float>(std::sin(theta))));
}

// Speeds jump straight to their targets here, so a restart has no spin-up. The targets must
// already be set.
void restart(RotarySpeakerState& s) {
    for (RotorState* rotor : {&s.drum, &s.horn}) {
        rotor->speed = rotor->target;
        rotor->phase = 0.0;
        clear_history(rotor->cosine);
        clear_history(rotor->sine);
    }
    for (RotaryChannel& channel : s.channels) {
        clear_history(channel.low);
        clear_history(channel.high);
        clear_crossover(channel.crossover);
        channel.high_cut_state = 0.0f;
    }
}

} // namespace

std::expected<HistoryLayout<4>, StorageError> plan_rotary_layout(double sample_rate) {
    return plan_history_layout<4>({line_ms, line_ms, line_ms, line_ms}, sample_rate);
}

RotarySpeakerState
instantiate_rotary_speaker(const HistoryLayout<4>& layout,
                           std::span<const double, rotary_parameter_count> values) {
    RotarySpeakerState s;
    s.sample_rate = static_cast<float>(layout.sample_rate);
    // One length serves all the buffers because plan_rotary_layout requests the same duration four
    // times.
    const std::uint64_t length = layout.lengths[0];
    for (RotaryChannel& channel : s.channels) {
        channel.low = new_history_buffer(length);
        channel.high = new_history_buffer(length);
        channel.crossover = new_rotary_crossover(s.sample_rate, 800.0);
    }
    s.drum.cosine = new_history_buffer(length);
    s.drum.sine = new_history_buffer(length);
    s.horn.cosine = new_history_buffer(length);
    s.horn.sine = new_history_buffer(length);
    constexpr double two_pi = 2.0 * std::numbers::pi;
    s.drum.radius = 0.14;
    s.drum.floor = 0.62;
    s.drum.scale = -two_pi;
    s.drum.offset = 0.25;
    s.horn.radius = 0.17;
    s.horn.floor = 0.24;
    s.horn.scale = two_pi;
    s.horn.offset = 0.0;
    s.values.fill(std::numeric_limits<double>::quiet_NaN());
    // This must come before restart, which copies the rotor targets set here into the speeds. It
    // also replaces the 800 Hz crossover tuning used for construction.
    set_rotary_speaker_parameters(s, values);
    restart(s);
    return s;
}

void reset_rotary_speaker(RotarySpeakerState& s) {
    restart(s);
}

void set_rotary_speaker_parameters(RotarySpeakerState& s,
                                   std::span<const double, rotary_parameter_count> v) {
    const double fs = s.sample_rate;
    // Clamping before the cast matters because converting an out-of-range double to an 8-bit
    // integer is undefined. The fraction is dropped, so 1.9 selects fast; values from 2 up give
    // both rotors a target of 0, and non-finite input falls back to slow.
    const double m = std::isfinite(v[mode]) ? std::clamp(v[mode], 0.0, 255.0) : 0.0;
    const auto speed_mode = static_cast<std::uint8_t>(m);
    if (speed_mode == 0) {
        s.horn.target = v[horn_slow];
        s.drum.target = v[drum_slow];
    } else if (speed_mode == 1) {
        s.horn.target = v[horn_fast];
        s.drum.target = v[drum_fast];
    } else {
        s.horn.target = 0.0;
        s.drum.target = 0.0;
    }
    if (changed(s.values[drum_accel], v[drum_accel]) ||
        changed(s.values[drum_decel], v[drum_decel])) {
        s.drum.acceleration = ramp_coefficient(v[drum_accel], fs);
        s.drum.deceleration = ramp_coefficient(v[drum_decel], fs);
    }
    if (changed(s.values[horn_accel], v[horn_accel]) ||
        changed(s.values[horn_decel], v[horn_decel])) {
        s.horn.acceleration = ramp_coefficient(v[horn_accel], fs);
        s.horn.deceleration = ramp_coefficient(v[horn_decel], fs);
    }
    if (changed(s.values[crossover], v[crossover])) {
        for (RotaryChannel& channel : s.channels) {
            set_rotary_crossover(channel.crossover, v[crossover]);
        }
    }
    if (changed(s.values[mic_angle], v[mic_angle])) {
        // The parameter is the full angle between the microphones. At 90 degrees each sits 45
        // degrees off the axis, giving the unit vectors (0.707, -0.707) and (0.707, 0.707).
        const double half = v[mic_angle] * std::numbers::pi / 180.0 / 2.0;
        s.mics[0] = {std::cos(half), -std::sin(half)};
        s.mics[1] = {std::cos(half), std::sin(half)};
    }
    if (changed(s.values[high_cut], v[high_cut])) {
        s.high_cut = static_cast<float>(exact_one_pole_coefficient(v[high_cut], fs));
    }
    if (changed(s.values[trim], v[trim])) {
        s.trim = static_cast<float>(std::pow(10.0, v[trim] / 20.0));
    }
    std::copy(v.begin(), v.end(), s.values.begin());
}

// Sound arriving now left the rotor earlier, at an angle that depends on the travel time being
// sought. The loop starts from the centre distance, looks up the rotor direction that long ago,
// recomputes the path with the law of cosines and repeats three times. With a radius of 0.17 and a
// distance of 1, the path is 0.83 when the rotor faces the microphone and 1.17 when it faces away.
RotorArrival rotor_arrival(const RotorState& rotor, MicVector mic, double distance,
                           double samples_per_metre) {
    const double r = rotor.radius;
    double tau = distance * samples_per_metre;
    double kappa = 0.0;
    double rho = distance;
    for (int pass = 0; pass < 3; ++pass) {
        const double c = read_history_linear_next(rotor.cosine, tau);
        const double s = read_history_linear_next(rotor.sine, tau);
        kappa = std::clamp(c * mic.x + s * mic.y, -1.0, 1.0);
        rho = std::sqrt(r * r + distance * distance - 2.0 * r * distance * kappa);
        tau = rho * samples_per_metre;
    }
    // This maps the cosine of the angle between the rotor's direction and the path to the
    // microphone onto 0 to 1. Facing the microphone gives a factor of 1; facing away gives the
    // rotor's floor, 0.24 for the horn.
    const double d = ((distance * kappa - r) / rho + 1.0) * 0.5;
    return {tau, (1.0 - rotor.floor) * d * d + rotor.floor};
}

float process_rotary_channel(RotarySpeakerState& s, std::size_t c, float input) {
    assert(c < 2 && "rotary channel outside 0..1");
    c = std::min<std::size_t>(c, 1);
    const auto& v = s.values;
    RotaryChannel& channel = s.channels[c];
    const double q = static_cast<double>(s.sample_rate) / speed_of_sound;
    const double d0 = v[mic_distance] * q;
    const BandPair bands = split_rotary_crossover(channel.crossover, input);

    const auto band = [&](const RotorState& rotor, HistoryBuffer& line, double sample,
                          double gain) {
        const RotorArrival arrival = rotor_arrival(rotor, s.mics[c], v[mic_distance], q);
        // Doppler 0 holds the delay at the centre distance, and 1 follows the moving path fully.
        // The gain below still uses the full path, so level modulation remains without pitch
        // modulation.
        const double delay = d0 + (arrival.delay - d0) * v[doppler];
        const double read = read_history_cubic(line, delay);
        push_history(line, flush_subnormal(static_cast<float>(sample)));
        return read * ((arrival.factor - 1.0) * v[directivity] + 1.0) * gain * (d0 / arrival.delay);
    };
    // Balance only attenuates: 0.5 halves the drum and leaves the horn at 1, while -0.5 does the
    // reverse.
    const double g_drum = 1.0 - std::max(v[balance], 0.0);
    const double g_horn = 1.0 + std::min(v[balance], 0.0);
    const double drum = band(s.drum, channel.low, bands.low, g_drum);
    const double horn = band(s.horn, channel.high, bands.high, g_horn);
    const auto wet = static_cast<float>(drum + horn);
    channel.high_cut_state =
        flush_subnormal(channel.high_cut_state + (wet - channel.high_cut_state) * s.high_cut);
    return channel.high_cut_state * s.trim;
}

std::pair<float, float> process_rotary_speaker(RotarySpeakerState& s, float left, float right) {
    step_rotor(s.drum, s.sample_rate);
    step_rotor(s.horn, s.sample_rate);
    const float wl = process_rotary_channel(s, 0, left);
    const float wr = process_rotary_channel(s, 1, right);
    if (s.values[dry_wet] == 0.0) {
        return {left, right};
    }
    const auto mix = static_cast<float>(s.values[dry_wet]);
    return {left * (1.0f - mix) + wl * mix, right * (1.0f - mix) + wr * mix};
}

} // namespace fx
