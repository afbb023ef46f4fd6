#pragma once
// The room and the acoustic room: one algorithmic reverb with two front ends. Per channel the
// input passes a low cut, a predelay, four early-reflection taps and three series all-pass
// diffusers; the diffused pair feeds an eight-line feedback delay network with a normalised
// Hadamard matrix, per-line frequency-dependent decay and quadrature modulation. The acoustic
// room adds three-band decay, cross-channel reflections, separate reflection and tail widths,
// 24 ms crossfades (instead of slew limits) for predelay and size, and ducking of the wet
// signal by the input level.

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <utility>

#include "fx/history/buffer.hpp"

namespace fx {

inline constexpr std::size_t room_parameter_count = 13;
inline constexpr std::size_t acoustic_room_parameter_count = 18;
inline constexpr std::size_t room_line_count = 18;

/// Predelay ×2, early ×2, diffusers ×6, network lines ×8.
using RoomLayout = HistoryLayout<room_line_count>;

struct RoomBand {
    float bass_state = 0.0f;
    float treble_state = 0.0f;
    float g_bass = 0.0f;
    float g_mid = 0.0f;
    float g_treble = 0.0f;
};

/// The 13 room slots: dry/wet, predelay (ms), RT60 (s), size, diffusion, early/late balance,
/// high-band (acoustic: treble) decay ratio, decay (treble) crossover, wet low cut, wet high
/// cut, wet width (acoustic: tail width), modulation rate (Hz), modulation depth (ms).
struct RoomState {
    bool acoustic = false;
    std::array<HistoryBuffer, room_line_count> lines;
    double sample_rate = 48000.0;
    double samples_per_ms = 48.0;
    std::array<double, 6> diffuser_delays{}; // samples
    std::array<double, 8> line_delays{};     // samples at size 1
    double phase_a = 0.0;
    double phase_b = 0.0;
    std::array<float, 2> low_cut_state{};
    std::array<float, 2> high_cut_state{};
    std::array<float, 8> damping_state{};
    double predelay = 0.0; // samples
    double size = 1.0;
    std::array<std::pair<float, float>, 8> decay{}; // (g_low − g_high, g_high)
    std::uint64_t countdown = 0;
    std::uint64_t period = 1;
    std::array<double, 8> last_decay_inputs{};
    std::array<double, room_parameter_count> values{};
    float low_cut = 0.0f;
    float high_cut = 0.0f;
    float crossover = 0.0f;
    // Acoustic room only.
    DelayCrossfade<double> predelay_fade;
    DelayCrossfade<double> size_fade;
    std::array<RoomBand, 8> bands{};
    float bass_coefficient = 0.0f;
    float treble_coefficient = 0.0f;
    double bass_ratio = 1.0;
    double bass_crossover = 0.0;
    float reflection_width = 1.0f;
    float ducking_envelope = 0.0f;
    float ducking_attack = 0.0f;
    float ducking_release = 0.0f;
    float ducking_factor = 0.0f;
    double last_ducking_depth = 0.0;
    double last_ducking_recovery = 0.0;
};

[[nodiscard]] std::expected<RoomLayout, StorageError> plan_room_layout(double sample_rate);

[[nodiscard]] RoomState instantiate_room(const RoomLayout& layout,
                                         std::span<const double, room_parameter_count> values);
[[nodiscard]] RoomState
instantiate_acoustic_room(const RoomLayout& layout,
                          std::span<const double, acoustic_room_parameter_count> values);

void set_room_parameters(RoomState& room, std::span<const double, room_parameter_count> values);
/// On a plain room this is a caller's fault: it asserts in debug builds and does nothing.
void set_acoustic_room_parameters(RoomState& room,
                                  std::span<const double, acoustic_room_parameter_count> values);

void reset_room(RoomState& room);

std::pair<float, float> process_room(RoomState& room, float left, float right);

/// Recomputes the filter and decay coefficients when one of their eight inputs changed.
void update_room_decay(RoomState& room);

/// The acoustic room's cross reflection for output c: the opposite channel's early line read
/// at two taps (7.9 and 15.6 ms for the left, 9.1 and 20.6 ms for the right) scaled by the
/// size fade's sizes and blended by its weight; 0.24 × first − 0.12 × second.
[[nodiscard]] float room_early_reflection(const RoomState& room, std::size_t c,
                                          const CrossfadeStep<double>& size_step);

} // namespace fx
