#pragma once
// The transport of each process chunk: where it comes from, how a chunk's position is derived
// and checked, and the ProcessContext the plug-in sees. Pure functions for the audio thread.

#include <cstdint>
#include <expected>
#include <optional>
#include <variant>

#include "vst3/vst.hpp"
#include "vst3_host/error.hpp"

namespace vst3_host {

/// A transport snapshot at the first frame of a block.
struct TransportSettings {
    double sample_rate = 0;
    double tempo = 120;
    std::int64_t position_samples = 0;
    double position_quarters = 0;
    std::int32_t numerator = 4;
    std::int32_t denominator = 4;
    bool playing = false;
};

struct CycleRange {
    double start = 0;
    double end = 0;
};

/// The transport of one chunk.
struct ProcessClock {
    std::optional<double> bar_position;
    std::optional<CycleRange> cycle;
    std::optional<std::int64_t> continuous_time;
    double sample_rate = 0;
    double tempo = 120;
    std::int64_t position_samples = 0;
    double position_quarters = 0;
    std::int32_t numerator = 4;
    std::int32_t denominator = 4;
    bool playing = false;
    std::uint64_t frames = 0; // how many frames of the chunk this clock covers
};

/// A host object that knows the transport of any chunk of the block.
class ClockProvider {
public:
    virtual std::expected<ProcessClock, HostError> clock(std::uint64_t offset,
                                                         std::uint64_t frames) noexcept = 0;

protected:
    ~ClockProvider() = default;
};

/// A host without a transport: its sample rate, 120 BPM, at 0, 4/4, stopped.
struct DefaultClock {};
struct FixedClock {
    TransportSettings settings;
};
struct ProviderClock {
    ClockProvider* provider = nullptr;
};
using ClockSource = std::variant<DefaultClock, FixedClock, ProviderClock>;

inline constexpr double min_clock_tempo = 20;
inline constexpr double max_clock_tempo = 400;

/// The settings `frames` later; the quarter notes move at the given rate when it is usable,
/// else at the settings' own, else not at all.
[[nodiscard]] TransportSettings advance_transport(const TransportSettings& settings,
                                                  std::uint64_t frames,
                                                  double sample_rate) noexcept;
[[nodiscard]] std::expected<ProcessClock, HostError> clock_for_chunk(const ClockSource& source,
                                                                     std::uint64_t offset,
                                                                     std::uint64_t frames,
                                                                     double sample_rate) noexcept;
[[nodiscard]] vst3::ProcessContext build_process_context(const ProcessClock& clock,
                                                         double sample_rate) noexcept;

} // namespace vst3_host
