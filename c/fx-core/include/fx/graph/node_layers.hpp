#pragma once
// The thin layers that put the graph's built-in Chorus, Phaser and Drive processors into a
// runtime node: building the per-channel processors from the node's values, pushing values
// that changed, resetting. Value lists shorter than the kind's count are a caller's fault:
// they assert in debug builds and change nothing.

#include <array>
#include <cstddef>
#include <span>
#include <utility>

#include "fx/distortion/drive.hpp"
#include "fx/graph/chorus.hpp"
#include "fx/modulation/phasers.hpp"

namespace fx {

/// Voices, LFO rate, Depth, Voice phase spread, Dry/wet, Base delay, Maximum excursion.
inline constexpr std::size_t chorus_node_parameter_count = 7;
inline constexpr std::size_t phaser_node_parameter_count = 4;
inline constexpr std::size_t drive_node_parameter_count = 2;

struct ChorusNode {
    std::array<ChorusCore, 2> cores;                         // left, right
    std::array<float, chorus_node_parameter_count> values{}; // as last applied, f32
};

/// Both cores over planned buffers of `length` samples. Allocates.
[[nodiscard]] ChorusNode new_chorus_node(std::span<const double> values, std::size_t length,
                                         float sample_rate);
[[nodiscard]] std::pair<float, float> process_chorus_node(ChorusNode& node, float left,
                                                          float right);
/// Pushes the settings to both cores only when a value differs bitwise (as f32).
void set_chorus_node_parameters(ChorusNode& node, std::span<const double> values);
/// Re-applies the stored settings to both cores at once (their buffers stay).
void reset_chorus_node(ChorusNode& node);

struct PhaserNode {
    std::array<PhaserHalf, 2> halves; // left, right
    float rate = 0.3f;
    float depth = 0.8f;
    float feedback = 0.5f;
    float mix = 0.6f;
    std::size_t stages = 2;
};

/// Rate, Depth, Feedback, Dry/wet over `stages` stages. Allocates.
[[nodiscard]] PhaserNode new_phaser_node(std::span<const double> values, std::size_t stages,
                                         float sample_rate);
void set_phaser_node_parameters(PhaserNode& node, std::span<const double> values);

struct DriveNode {
    std::array<DriveState, 2> channels{}; // left, right
    std::array<float, 2> applied{};       // (drive dB, output gain) as f32, for change tests
};

/// Drive (dB) and Output gain with the node's curve selector.
[[nodiscard]] DriveNode new_drive_node_settings(std::uint8_t curve, std::span<const double> values);
/// When the f32 pair differs bitwise: gains of both channels recomputed.
void set_drive_node_parameters(DriveNode& node, std::span<const double> values);

} // namespace fx
