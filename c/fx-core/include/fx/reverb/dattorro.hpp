#pragma once
// The plate reverb: a mono sum passes a predelay and four diffusing all-passes into a tank of
// four delay lines; each line's output is damped, freed of DC, smeared by a slowly modulated
// all-pass and fed back through a scaled four-by-four reflection matrix. Two pairs of tank
// outputs, each through two more all-passes, give left and right; the shared wet tone stage and
// the dry/wet crossfade finish. Lengths are given at 48 kHz and scaled to the rate; everything
// runs in single precision.

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <utility>

#include "fx/blocks/storage.hpp"
#include "fx/blocks/wet_tone.hpp"
#include "fx/history/buffer.hpp"

namespace fx {

inline constexpr const char* plate_layout_error =
    "reverb histories must have addressable storage layouts";

struct PlateReverbLayout {
    std::array<std::uint64_t, 4> input_diffusers{}; // in series
    std::array<std::uint64_t, 4> tank_all_passes{}; // base delays b; buffers hold b + E + 1
    std::array<std::uint64_t, 4> tank_lines{};
    std::array<std::uint64_t, 2> left_outputs{}; // applied in turn
    std::array<std::uint64_t, 2> right_outputs{};
    std::uint64_t excursion = 1;       // E, never 0
    std::uint64_t predelay_length = 0; // room for 200 ms of predelay
    std::array<float, 4> lfo_increments{};
    double sample_rate = 48000.0; // brought into 8000..=384000
    StorageSize storage;          // 4 bytes a sample, one allocation per line (17)
};

/// Lengths scaled by max(round(x × fs / 48000), 1); a byte count that overflows gives
/// CapacityOverflow.
[[nodiscard]] std::expected<PlateReverbLayout, StorageError>
plan_plate_reverb_layout(double sample_rate);

/// The layout's byte count, for the graph's state budget; a failed layout gives the text
/// `plate_layout_error`.
[[nodiscard]] std::expected<std::uint64_t, std::string>
plate_reverb_storage_bytes(double sample_rate);

struct PlateAllPass {
    HistoryBuffer line;
    float coefficient = 0.0f;
};

/// A single-precision smoother that steps by a fixed fraction of the remaining distance.
struct PlateSmoother {
    float current = 1.0f;
    float target = 1.0f;
    float coefficient = 1.0f;
};

struct PlateReverb {
    std::array<PlateAllPass, 4> input_diffusers;
    std::array<PlateAllPass, 4> tank_all_passes;
    std::array<std::uint64_t, 4> tank_base_delays{};
    std::array<HistoryBuffer, 4> tank_lines;
    std::array<PlateAllPass, 2> left_outputs;
    std::array<PlateAllPass, 2> right_outputs;
    std::array<float, 4> damping_states{};
    std::array<float, 4> dc_states{};
    std::array<float, 4> lfo_phases{};
    std::array<float, 4> lfo_increments{};
    std::uint64_t excursion = 1;
    HistoryBuffer predelay_line;
    WetToneStage tone;
    float damping_coefficient = 0.0f;
    float dc_coefficient = 0.0f;
    PlateSmoother input_diffusion;
    PlateSmoother tank_diffusion;
    float decay = 0.8f;
    float damping = 0.4f;
    float dry_wet = 0.3f;
    float predelay_ms = 20.0f;
    double sample_rate = 48000.0;
    bool processed = false;
};

/// Zeroed lines; decay 0.8, damping 0.4 (cutoff 7200 Hz), dry/wet 0.3, predelay 20 ms, both
/// diffusions 1. Allocates the 17 lines.
[[nodiscard]] PlateReverb instantiate_plate_reverb(const PlateReverbLayout& layout);

/// Plans and instantiates; a failed layout gives the text `plate_layout_error`.
[[nodiscard]] std::expected<PlateReverb, std::string> new_plate_reverb(double sample_rate);

/// Damping clamped 0..=0.999 (non-finite keeps the stored one); the damping low-pass sits at
/// (1 − damping) × 9500 + 1500 Hz.
void set_plate_damping(PlateReverb& reverb, double damping);

/// Each clamped 0..=1 and glided to over about 18 ms; a non-finite value is ignored. Before the
/// first frame after creation or reset both apply at once.
void set_plate_diffusion(PlateReverb& reverb, double input_diffusion, double tank_diffusion);

/// Decay 0..=0.999, dry/wet 0..=1, predelay 0..=200 ms; a non-finite value leaves its field.
void set_plate_parameters(PlateReverb& reverb, double decay, double dry_wet, double predelay_ms);

[[nodiscard]] std::pair<float, float> process_plate_reverb(PlateReverb& reverb, float left,
                                                           float right);

/// Zeroes every line and state and restarts the modulation; the settings are kept.
void reset_plate_reverb(PlateReverb& reverb);

} // namespace fx
