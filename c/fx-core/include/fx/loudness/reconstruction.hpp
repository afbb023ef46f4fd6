#pragma once
// A bound on the band-limited (inter-sample) peaks of a 129-frame window for the true-peak
// limiter: an 8-phase, 129-tap reconstruction, preceded by a cheap provable upper bound so the
// exact reconstruction only runs when that bound reaches the ceiling. The two tables are built
// once per process, by the first reconstructor created, and only read afterwards.
//
// Each frame carries, per channel c, a value X_c and a part Y_c of it (the limiter passes its
// samples and the same samples times its gain-ramp weight); X − Y and Y are reconstructed
// separately because they will be scaled by the gains of different blocks.

#include <array>
#include <cstddef>
#include <cstdint>

namespace fx {

inline constexpr std::size_t reconstruction_taps = 129;
inline constexpr std::size_t reconstruction_phases = 8;

/// Tap j of phase i at [j·8 + i]: phase 0 a unit impulse at tap 64, phase i a Lanczos-windowed
/// sinc at offset i/8, each phase divided by its sum.
using ReconstructionTable = std::array<float, reconstruction_taps * reconstruction_phases>;
/// Entry b < 64: the largest |Σ taps 0..b| over the phases; b ≥ 64: |Σ taps b+1..128|; each
/// plus 2.5e-4.
using StepBoundTable = std::array<float, 128>;

[[nodiscard]] const ReconstructionTable& reconstruction_table();
[[nodiscard]] const StepBoundTable& step_bound_table();

/// X_0, X_1, Y_0, Y_1.
using ReconstructionFrame = std::array<float, 4>;

struct TruePeakEstimate {
    float peak_left = 0.0f;
    float peak_right = 0.0f;
    bool previous_block = false;
    bool current_block = false;
    bool next_block = false;
    friend bool operator==(const TruePeakEstimate&, const TruePeakEstimate&) = default;
};

struct TruePeakReconstructor {
    const ReconstructionTable* table = nullptr;
    const StepBoundTable* step_bounds = nullptr;
    // Stored twice over so that any 129 consecutive entries are contiguous.
    std::array<ReconstructionFrame, 2 * reconstruction_taps> frames{};
    std::array<float, 2 * reconstruction_taps> steps{};
    std::size_t write = 0;      // 0..128; after a push, the oldest frame of the window
    std::size_t non_silent = 0; // frames whose X values are not both 0
};

/// Builds the shared tables on first use (thread-safe); the rings start at zero.
[[nodiscard]] TruePeakReconstructor new_true_peak_reconstructor();

/// Zeroes both rings, the index and the count.
void clear_true_peak_reconstructor(TruePeakReconstructor& reconstructor);

/// Pushes a frame and bounds the window's peaks. `split` (1..128) is the number of frames left
/// in the current 128-frame block: window frames 0..split−1 belong to the previous block.
/// Returns zeros and no flags for a silent window or one whose cheap bound stays under
/// `ceiling`.
TruePeakEstimate reconstruct_true_peak(TruePeakReconstructor& reconstructor,
                                       const ReconstructionFrame& frame, std::size_t split,
                                       float ceiling);

} // namespace fx
