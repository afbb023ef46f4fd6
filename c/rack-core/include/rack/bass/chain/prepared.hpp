#pragma once
// A rack state made playable for one instrument at one sample rate: one processor of every
// module kind, the effective order, the master level and the output peak guard. Built and
// configured on the control side, then handed to the audio thread, which only processes and
// resets it; nothing in processing allocates, locks or waits. Only the meter record is shared
// after the hand-over.

#include <array>
#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "fx/outputdynamics/rack.hpp"
#include "rack/bass/modules.hpp"
#include "rack/bass/rack/state.hpp"

namespace rack {

/// The longest slice a module is handed; longer calls are cut into blocks of this size.
inline constexpr std::uint32_t chain_block_size = 1024;
/// Levels in dB stand at exactly this for silence or an invalid peak.
inline constexpr float silent_level_db = -60.0f;

/// The published readings of the last block. The audio thread stores each field whole once per
/// block (relaxed); a reader may see fields from two consecutive blocks.
struct RackMeters {
    std::atomic<float> octave_pitch{0.0f}; // the octave module's meter_a, while enabled
    std::atomic<float> octave_clarity{0.0f};
    std::atomic<float> envelope_left{0.0f}; // the envelope module's meter_b, while enabled
    std::atomic<float> envelope_right{0.0f};
    std::atomic<float> input_db{silent_level_db};  // peak of the block entering the modules
    std::atomic<float> output_db{silent_level_db}; // sample peak of the block leaving
    std::atomic<float> peak_db{silent_level_db};   // the guard's true peak when it has one
    std::atomic<float> gain_reduction_db{0.0f};    // largest of the modules and the guard
    std::atomic<float> comp_gain_reduction_db{0.0f};
    std::atomic<bool> clipping{false};
};

/// A plain copy of the meters, for readers.
struct RackMeterReading {
    ModuleReading octave_readings{0.0f, 0.0f};
    ModuleReading envelope_readings{0.0f, 0.0f};
    float input_db = silent_level_db;
    float output_db = silent_level_db;
    float peak_db = silent_level_db;
    float gain_reduction_db = 0.0f;
    float comp_gain_reduction_db = 0.0f;
    bool clipping = false;
    friend bool operator==(const RackMeterReading&, const RackMeterReading&) = default;
};

[[nodiscard]] RackMeterReading read_rack_meters(const RackMeters& meters) noexcept;

struct PreparedChain {
    std::array<std::unique_ptr<RackModule>, module_count> modules; // by ModuleKey, all built
    std::array<ChannelMode, module_count> modes{};                 // read once when built
    std::vector<float> scratch;                  // the signal while it travels as one channel
    std::array<bool, module_count> enabled{};    // chained and switched on in the state
    fx::PeakGuard guard;                         // carries the master gain ramp too
    std::array<ModuleKey, module_count> order{}; // the effective processing order
    std::uint8_t order_length = 0;
    std::shared_ptr<RackMeters> meters; // shared with readers on other threads
    std::uint64_t frames_processed = 0; // since the last reset
    std::uint64_t clip_hold_until = 0;  // the clip light stays lit up to here
    float sample_rate = 48000.0f;       // at least 8000
    bool stereo_path = false;           // the chain holds stereo-image: stereo from the input on
};

/// All sixteen modules at max(rate, 8000) Hz, the state applied and everything reset, so the
/// state's master level holds from the first sample. Fails only when a module's storage
/// cannot be laid out.
[[nodiscard]] std::expected<PreparedChain, RackModuleError>
new_prepared_chain(std::uint32_t sample_rate, const RackState& state);

/// Makes the chain follow the state: order, on/off flags, every module's controls (chained or
/// not), master level (gliding over 15 ms) and the guard. Control side only.
void apply_rack_state(PreparedChain& chain, const RackState& state);

/// Audio thread: processes the common length of both slices in place, in blocks of at most
/// 1024 frames, and publishes the meters after each block.
void process_prepared_chain(PreparedChain& chain, std::span<float> left,
                            std::span<float> right) noexcept;

/// The frames by which the chain delays the signal: the latencies of the modules it runs, plus
/// the guard's look-ahead. Changes only with apply_rack_state.
[[nodiscard]] std::uint32_t prepared_chain_latency(const PreparedChain& chain) noexcept;

/// Audio thread: clears every module, the guard (the master level jumps to its target), the
/// counters and the meters.
void reset_prepared_chain(PreparedChain& chain) noexcept;

/// 20·log10 of a positive finite peak (subnormal peaks included); −60 for anything else.
[[nodiscard]] float level_db(float peak) noexcept;

} // namespace rack
