#pragma once
// The reconstruction bound of the true-peak limiter: an 8-phase, 129-tap reconstruction of a
// 129-frame window, preceded by a cheap upper bound so that the exact reconstruction only runs
// when the bound reaches the ceiling. Its two tables are shared by every reconstructor of the
// process and built once, on the control side, by the first one created.

#include <array>
#include <cstddef>
#include <expected>
#include <string>

namespace fx {

inline constexpr std::size_t reconstruction_taps = 129;
inline constexpr std::size_t reconstruction_phases = 8;
inline constexpr std::size_t step_bound_entries = 128;

/// X0, X1, Y0, Y1: per channel a value and the part of it scaled by another block's gain.
using ReconstructionFrame = std::array<float, 4>;

struct ReconstructionTables {
    // Tap by tap, the eight phases of a tap side by side: kernel[tap * 8 + phase].
    std::array<float, reconstruction_taps * reconstruction_phases> kernel{};
    std::array<float, step_bound_entries> step_bounds{};
    // Every phase's two halves (taps 0..=63 and 64..=128) are ≥ 0 and sum to 1 within 1e-6;
    // the cheap bound is only an upper bound when this holds.
    bool consistent = false;
};

/// The shared tables, built on first use under a thread-safe once-guard.
[[nodiscard]] const ReconstructionTables& reconstruction_tables();

/// Builds fresh tables without touching the shared ones (for checks).
[[nodiscard]] ReconstructionTables build_reconstruction_tables();

struct TruePeakReconstructor {
    const ReconstructionTables* tables = nullptr;
    // Frames of four values (X0, X1, Y0, Y1), stored twice so that any 129 consecutive frames
    // are contiguous.
    std::array<ReconstructionFrame, 2 * reconstruction_taps> frames{};
    std::array<float, 2 * reconstruction_taps> steps{};
    std::size_t write_index = 0; // 0..=128; after a push, the oldest frame of the window
    std::size_t non_silent = 0;  // frames in the ring whose X0 and X1 are not both 0
};

struct TruePeakBound {
    float peak_left = 0.0f;
    float peak_right = 0.0f;
    bool previous_block = false;
    bool current_block = false;
    bool next_block = false;
    friend bool operator==(const TruePeakBound&, const TruePeakBound&) = default;
};

/// Makes sure the shared tables exist; a failed table check is refused with
/// "reconstruction kernel halves must sum to 1".
[[nodiscard]] std::expected<TruePeakReconstructor, std::string> new_true_peak_reconstructor();

/// Zeroes both rings, the index and the count; the tables stay.
void clear_true_peak_reconstructor(TruePeakReconstructor& reconstructor);

/// Pushes one frame (X0, X1, Y0, Y1) with `split` frames left in the current 128-frame block
/// (1..=128; clamped) and returns the per-channel peak bound against the linear ceiling.
[[nodiscard]] TruePeakBound reconstruct_true_peak(TruePeakReconstructor& reconstructor,
                                                  const ReconstructionFrame& frame,
                                                  std::size_t split, float ceiling);

} // namespace fx
