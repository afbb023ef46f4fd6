#pragma once
// The resonance suppressor: a background spectrum analyser watches the stereo input in
// overlapping Hann-windowed frames, finds up to four narrow peaks that stand out from their
// neighbourhood, and four tracking notches cut them. A notch glides to its peak, fades its
// depth in once the peak has persisted, and out when the peak goes. The analysis of one frame
// is spread over many audio frames (at most 32 windowed copies or 128 transform steps each), so
// no audio frame does more than a bounded amount of work.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "dsp/fft/fft.hpp"
#include "dsp/filters.hpp"
#include "dsp/smoothing.hpp"
#include "fx/blocks/storage.hpp"
#include "fx/resonance/peaks.hpp"

namespace fx {

inline constexpr std::size_t resonance_parameter_count = 11;

/// Detection low and high (Hz), maximum cut (dB), peak prominence (dB), detector floor (dBFS),
/// notch Q, peak persistence, attack and release (ms), parallel mix, difference listen.
using ResonanceValues = std::array<double, resonance_parameter_count>;

/// The analysis runs at r = fs / D, never above 36 kHz, over N ≈ r / 38 points (a power of
/// two): about 26 ms frames whatever the rate.
struct ResonanceLayout {
    std::uint64_t decimation = 1; // D = max(1, ⌊fs / 36000⌋)
    double analysis_rate = 48000.0;
    std::uint64_t size = 2048; // N
    float sample_rate = 48000.0f;
    friend bool operator==(const ResonanceLayout&, const ResonanceLayout&) = default;
};

[[nodiscard]] ResonanceLayout plan_resonance_layout(float sample_rate);

struct ResonanceAnalyser {
    enum class Phase : std::uint8_t { Idle, Copying, Transforming };
    Phase phase = Phase::Idle;
    std::uint64_t frame_start = 0; // ring index of the frame's oldest pair
    std::uint64_t copy_position = 0;
    dsp::FftProgress progress;
    dsp::PreparedFft plan;                  // empty when N cannot be transformed
    std::vector<std::array<float, 2>> ring; // 2N (left, right) pairs
    std::uint64_t write_index = 0;
    std::vector<float> window; // periodic Hann, N values
    std::vector<float> real;   // left × window, then the shared spectrum
    std::vector<float> imaginary;
    std::vector<double> power;      // N/2 + 1
    std::vector<double> cumulative; // N/2 + 2 prefix sums
    ResonanceLayout layout;
    std::array<std::array<dsp::StateVariableFilter, 6>, 2> anti_alias; // at 0.39 r, used when D > 1
    std::uint64_t decimation_counter = 0;
    std::uint64_t countdown = 0; // decimated frames until the next analysis starts
};

/// Allocates the ring, window, buffers and transform tables.
[[nodiscard]] ResonanceAnalyser new_resonance_analyser(const ResonanceLayout& layout);

void reset_resonance_analyser(ResonanceAnalyser& analyser);

/// One input frame; returns the picked peaks when an analysis completes in this call.
[[nodiscard]] std::optional<ResonancePeaks>
push_resonance_analyser(ResonanceAnalyser& analyser, float left, float right,
                        const ResonanceSettings& settings);

struct ResonanceNotch {
    dsp::StateVariableFilter left;
    dsp::StateVariableFilter right;
    double frequency = 0.0;        // Hz, gliding
    double target_frequency = 0.0; // Hz; 0 = free
    double depth = 0.0;            // 0..1, applied
    double target_depth = 0.0;
    double age = 0.0; // ms its peak has been matched, 0..500
    bool matched = false;
    bool forced = false; // releasing with at least the fast release
};

struct ResonanceState {
    ResonanceAnalyser analyser;
    std::array<ResonanceNotch, 4> notches;
    ResonanceSettings settings;
    double attack = 0.0; // coefficients, rounded through f32
    double release = 0.0;
    double fast_release = 0.0; // 2.5 ms
    double glide = 0.0;        // 7 ms
    double mix = 1.0;
    dsp::SmoothedValue listen;       // 4 ms
    double persistence = 0.0;        // ms
    std::uint32_t frame_counter = 0; // 0..7; notch coefficients are refreshed at 0
    ResonanceValues applied{};       // NaN until the first set
    float sample_rate = 48000.0f;
};

[[nodiscard]] ResonanceState
instantiate_resonance(const ResonanceLayout& layout,
                      std::span<const double, resonance_parameter_count> values);

/// Recomputes everything when any value differs from the last applied ones.
void set_resonance_parameters(ResonanceState& state,
                              std::span<const double, resonance_parameter_count> values);

void reset_resonance(ResonanceState& state);

/// Hands a completed analysis to the notches: notches keep the peaks near their targets (and
/// age while they do), free notches take the deepest remaining peaks, and when none is free
/// the shallowest releasing notch is hurried so a later analysis finds room.
void apply_resonance_peaks(ResonanceState& state, ResonancePeaks peaks);

[[nodiscard]] std::pair<float, float> process_resonance(ResonanceState& state, float left,
                                                        float right);

/// The state block plus the analyser's buffers and transform tables, one allocation per
/// non-empty buffer; an overflow gives CapacityOverflow.
[[nodiscard]] std::expected<StorageSize, StorageError>
resonance_storage_size(const ResonanceLayout& layout);

} // namespace fx
