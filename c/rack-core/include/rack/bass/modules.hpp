#pragma once
// The rack's module processors behind one interface, so that a prepared chain can hold all
// sixteen in one array, configure them from a rack state and run them in any order without
// knowing what each one is.
//
// A module is used by one thread at a time: construction, configure and reset on the thread
// that prepares the chain; process_mono, process_stereo and the readings on the audio thread.
// Processing and the readings never allocate, lock or block.

#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <utility>

#include "base/error.hpp"
#include "fx/blocks/error.hpp"
#include "fx/spatial/chorus.hpp"
#include "rack/bass/rack.hpp"

namespace rack {

/// What a module can process.
enum class ChannelMode : std::uint8_t {
    Mono = 0,   // one channel only: the chain hands it a mono buffer
    Stereo = 1, // a left/right pair only
    Both = 2,   // either form: the chain uses the one the signal is in
};

/// A pair of module-specific readings; (0, 0) where a module has none.
using ModuleReading = std::pair<float, float>;

class RackModule {
public:
    RackModule() = default;
    RackModule(const RackModule&) = delete;
    RackModule& operator=(const RackModule&) = delete;
    virtual ~RackModule() = default;

    /// Constant for a module kind.
    [[nodiscard]] virtual ChannelMode channel_mode() const noexcept = 0;
    /// Reads the controls the module needs (with read_control unless its processor wants the
    /// stored values) and updates the processor. Values come from a normalised rack state.
    virtual void configure(const ModuleValues& values, const ModuleDescriptor& descriptor) = 0;
    /// One channel in place; a Stereo module leaves the samples alone.
    virtual void process_mono(std::span<float> samples) noexcept = 0;
    /// A pair of equal length in place; a Mono module leaves the samples alone.
    virtual void process_stereo(std::span<float> left, std::span<float> right) noexcept = 0;
    /// The current gain reduction in dB, non-negative; 0 for modules without dynamics.
    [[nodiscard]] virtual float gain_reduction_db() const noexcept { return 0.0f; }
    [[nodiscard]] virtual ModuleReading meter_a() const noexcept { return {0.0f, 0.0f}; }
    [[nodiscard]] virtual ModuleReading meter_b() const noexcept { return {0.0f, 0.0f}; }
    /// The delay, in samples, that the module adds to its output.
    [[nodiscard]] virtual std::uint32_t latency() const noexcept { return 0; }
    /// Clears all signal history (filters, envelopes, delay lines); the configuration stays.
    virtual void reset() noexcept = 0;
};

/// Why a module cannot be made: a processor's own text (cabinet, echo, plate), or the error of
/// the chorus or the effect graph it is built on.
using RackModuleError = base::Cause<fx::StereoChorusError, fx::EffectGraphError>;

/// The module of a key for the rate, unconfigured (its constructor defaults hold until the
/// first configure). `block_size` is the longest slice the chain passes; the modules that keep
/// block buffers size them by it. Fails only when a processor's storage cannot be laid out.
[[nodiscard]] std::expected<std::unique_ptr<RackModule>, RackModuleError>
instantiate_rack_module(ModuleKey key, std::uint32_t block_size, float sample_rate);

} // namespace rack
