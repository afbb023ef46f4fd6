#pragma once
// The rotary speaker: each channel is split into a low band played by a rotating drum and a
// high band played by a rotating horn. For each microphone and rotor the program finds, every
// frame, where the source was when the sound now arriving left it (a retarded-time solution
// over the rotor's angle history), reads the band's line at that delay (Doppler) and weights
// it by directivity and inverse distance. Rotor speeds ramp between slow, fast and stop.

#include <array>
#include <expected>
#include <span>
#include <utility>

#include "fx/history/buffer.hpp"
#include "fx/multiband/crossover.hpp"

namespace fx {

inline constexpr std::size_t rotary_parameter_count = 18;

/// Values in descriptor order: rotor speed (0 slow, 1 fast, 2 stop), drum/horn balance,
/// Doppler, dry/wet, horn slow, fast (Hz), acceleration, deceleration (ms), drum slow, fast,
/// acceleration, deceleration, cabinet crossover (Hz), mic distance (m), mic angle (°),
/// directivity, cabinet high cut (Hz), wet trim (dB).
using RotaryValues = std::array<double, rotary_parameter_count>;

struct RotorState {
    HistoryBuffer cosine; // the pointing angle, one entry per frame
    HistoryBuffer sine;
    double phase = 0.0; // cycles, [0, 1)
    double speed = 0.0; // Hz
    double target = 0.0;
    double acceleration = 1.0; // per-frame coefficients
    double deceleration = 1.0;
    double radius = 0.0; // m
    double floor = 0.0;  // directivity at the back
    double scale = 0.0;  // radians per cycle, signed by the sense of rotation
    double offset = 0.0; // cycles
};

struct RotaryChannel {
    HistoryBuffer low;  // drum band
    HistoryBuffer high; // horn band
    RotaryCrossover crossover;
    float high_cut_state = 0.0f;
};

struct MicVector {
    double x = 1.0;
    double y = 0.0;
};

struct RotarySpeakerState {
    std::array<RotaryChannel, 2> channels;
    RotorState drum;
    RotorState horn;
    std::array<MicVector, 2> mics{};
    RotaryValues values{};
    float sample_rate = 48000.0f;
    float trim = 1.0f;
    float high_cut = 1.0f;
};

/// Four lines of 7.49271137026239 ms (2.57 m of sound at 343 m/s); instantiation allocates
/// eight lines of that length: four rotor-angle lines and four band lines.
[[nodiscard]] std::expected<HistoryLayout<4>, StorageError> plan_rotary_layout(double sample_rate);

[[nodiscard]] RotarySpeakerState
instantiate_rotary_speaker(const HistoryLayout<4>& layout,
                           std::span<const double, rotary_parameter_count> values);
/// Rotors jump to their target speeds at phase 0; lines and filter states are cleared.
void reset_rotary_speaker(RotarySpeakerState& state);
void set_rotary_speaker_parameters(RotarySpeakerState& state,
                                   std::span<const double, rotary_parameter_count> values);
std::pair<float, float> process_rotary_speaker(RotarySpeakerState& state, float left, float right);

struct RotorArrival {
    double delay = 0.0;  // samples
    double factor = 1.0; // directivity
};

/// The retarded-time solution for a microphone at distance d metres (q samples per metre),
/// three fixed-point passes over the rotor's angle history.
[[nodiscard]] RotorArrival rotor_arrival(const RotorState& rotor, MicVector mic, double distance,
                                         double samples_per_metre);

/// One channel (0 left, 1 right): crossover, drum and horn reads, high cut and trim.
float process_rotary_channel(RotarySpeakerState& state, std::size_t c, float input);

} // namespace fx
