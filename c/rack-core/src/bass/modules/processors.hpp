/*
 * Declares the processors that wrap a single effect engine or a small set of filters behind the
 * common module interface. In each of them configure() turns stored control values into engine
 * settings, the process methods then work on the caller's buffers in place, and reset() is there
 * to return to a fresh start between uses. The channel mode tells which process method does the
 * work: a module that is only mono or only stereo overrides the other method with an empty body.
 * Filter memories, rings and fades live in the module, so one instance serves one signal and its
 * blocks must arrive in order.
 */
#pragma once
// The concrete rack modules. Private to the library: the chain reaches them only through
// RackModule; the tests include this header to look at what a configure call set.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "dsp/filters.hpp"
#include "fx/blocks/compressor.hpp"
#include "fx/convolver/engine.hpp"
#include "fx/delay/engine.hpp"
#include "fx/distortion/drive_stage.hpp"
#include "fx/gate/noise_gate.hpp"
#include "fx/graph/comp_stage.hpp"
#include "fx/reverb/dattorro.hpp"
#include "rack/bass/modules.hpp"

namespace rack::modules {

/// One single-precision biquad in direct form I. A non-finite input counts as 0; a non-finite
/// output clears the memories and gives 0, so one bad sample never poisons the ones after it.
struct BiquadSection {
    dsp::BiquadCoefficientsF32 coefficients; // the identity until designed
    float x1 = 0.0f;
    float x2 = 0.0f;
    float y1 = 0.0f;
    float y2 = 0.0f;

    [[nodiscard]] float run(float x) noexcept;
    // Clears the memories but keeps the coefficients, so the section goes on with the same design
    // from silence.
    void clear() noexcept { x1 = x2 = y1 = y2 = 0.0f; }
};

/// A double-precision design stored in single precision.
[[nodiscard]] dsp::BiquadCoefficientsF32 narrowed(const dsp::BiquadCoefficients& c) noexcept;

class GateModule final : public RackModule {
public:
    explicit GateModule(float sample_rate);
    [[nodiscard]] ChannelMode channel_mode() const noexcept override { return ChannelMode::Mono; }
    void configure(const ModuleValues& values, const ModuleDescriptor& descriptor) override;
    void process_mono(std::span<float> samples) noexcept override;
    // Does nothing, so both buffers keep their contents; the caller has to respect channel_mode()
    // to get any gating.
    void process_stereo(std::span<float>, std::span<float>) noexcept override {}
    void reset() noexcept override;

    // The reference points into the module and is valid only as long as the module lives. The same
    // holds for the other accessors here that return references.
    [[nodiscard]] const fx::NoiseGate& gate() const noexcept { return gate_; }

private:
    fx::NoiseGate gate_;
};

// The one module here that handles mono and stereo alike, so both process methods have real
// bodies.
class CompModule final : public RackModule {
public:
    explicit CompModule(float sample_rate);
    [[nodiscard]] ChannelMode channel_mode() const noexcept override { return ChannelMode::Both; }
    void configure(const ModuleValues& values, const ModuleDescriptor& descriptor) override;
    void process_mono(std::span<float> samples) noexcept override;
    void process_stereo(std::span<float> left, std::span<float> right) noexcept override;
    [[nodiscard]] float gain_reduction_db() const noexcept override;
    void reset() noexcept override;

    [[nodiscard]] const fx::Compressor& compressor() const noexcept { return compressor_; }

private:
    [[nodiscard]] std::pair<float, float> frame(float left, float right) noexcept;

    fx::Compressor compressor_;
    // At 1 the output is the compressed copy alone; at 0.25 that copy makes up a quarter of the
    // mix.
    float blend_ = 1.0f;       // parallel share of the compressed copy, 0..=1
    // A factor rather than decibels, so 6 dB of makeup is stored as about 2.0.
    float makeup_gain_ = 1.0f; // linear, applied by the module itself
};

class LimiterModule final : public RackModule {
public:
    explicit LimiterModule(float sample_rate);
    [[nodiscard]] ChannelMode channel_mode() const noexcept override { return ChannelMode::Stereo; }
    void configure(const ModuleValues& values, const ModuleDescriptor& descriptor) override;
    // Mono samples pass through unlimited; the module works on stereo pairs only.
    void process_mono(std::span<float>) noexcept override {}
    void process_stereo(std::span<float> left, std::span<float> right) noexcept override;
    [[nodiscard]] float gain_reduction_db() const noexcept override;
    void reset() noexcept override;

    [[nodiscard]] const fx::CompStage& stage() const noexcept { return stage_; }
    [[nodiscard]] float output_gain() const noexcept { return output_gain_; }

private:
    fx::CompStage stage_;
    float output_gain_ = 1.0f;
};

// Blends a distorted signal with a dry one. Oversampling delays the distorted path, so the dry
// path must be delayed equally; otherwise the two would partly cancel at some frequencies when
// mixed.
class DriveModule final : public RackModule {
public:
    /// The oversampler's delay at four times, which the module always runs.
    static constexpr std::uint32_t four_times_latency = 42;

    DriveModule(std::uint32_t block_size, float sample_rate);
    [[nodiscard]] ChannelMode channel_mode() const noexcept override { return ChannelMode::Mono; }
    void configure(const ModuleValues& values, const ModuleDescriptor& descriptor) override;
    void process_mono(std::span<float> samples) noexcept override;
    void process_stereo(std::span<float>, std::span<float>) noexcept override {}
    // The same number whatever the settings, so the reported delay doesn't move while controls
    // change. 42 samples are 0.875 ms at 48 kHz.
    [[nodiscard]] std::uint32_t latency() const noexcept override { return four_times_latency; }
    void reset() noexcept override;

    [[nodiscard]] const fx::DriveStageSettings& settings() const noexcept {
        return stage_.settings;
    }

private:
    fx::DriveStage stage_;
    std::vector<float> dry_;      // the aligned dry copy of one chunk
    // That is 43 slots: the extra one lets the newest sample and the one 42 samples earlier be
    // held together. A change of the latency must change this length too.
    std::vector<float> dry_ring_; // latency + 1 samples
    std::size_t write_index_ = 0;
    float blend_ = 1.0f;
};

// A preamp with a three-band tone stage. It remembers the controls behind its current filters next
// to the live ones, so that a needed redesign can be told from an unchanged setting.
class PreampModule final : public RackModule {
public:
    explicit PreampModule(float sample_rate);
    [[nodiscard]] ChannelMode channel_mode() const noexcept override { return ChannelMode::Mono; }
    void configure(const ModuleValues& values, const ModuleDescriptor& descriptor) override;
    void process_mono(std::span<float> samples) noexcept override;
    void process_stereo(std::span<float>, std::span<float>) noexcept override {}
    void reset() noexcept override;

    /// Bass, mid and treble, in processing order.
    [[nodiscard]] const std::array<BiquadSection, 3>& sections() const noexcept {
        return sections_;
    }
    [[nodiscard]] std::uint8_t voicing() const noexcept { return voicing_; }

private:
    std::array<BiquadSection, 3> sections_;
    float sample_rate_ = 48000.0f;
    float gain_ = 1.0f;
    float grit_ = 0.22f;
    float level_ = 1.0f;
    float split_coefficient_ = 0.0f; // a one-pole at 105 Hz
    float low_ = 0.0f;
    // NaN equals nothing, itself included, so an equality test against these can't succeed before
    // the first design has been stored.
    std::array<float, 3> designed_gains_; // the controls of the last designs; NaN at first
    std::uint8_t voicing_ = 1;
    // Starts equal to voicing_, so it can't reveal that nothing has been designed yet; the NaN
    // gains above do that.
    std::uint8_t designed_voicing_ = 1;
};

class EqModule final : public RackModule {
public:
    explicit EqModule(float sample_rate);
    [[nodiscard]] ChannelMode channel_mode() const noexcept override { return ChannelMode::Mono; }
    void configure(const ModuleValues& values, const ModuleDescriptor& descriptor) override;
    void process_mono(std::span<float> samples) noexcept override;
    void process_stereo(std::span<float>, std::span<float>) noexcept override {}
    void reset() noexcept override;

    [[nodiscard]] const std::array<BiquadSection, 5>& sections() const noexcept {
        return sections_;
    }
    /// How many times the sections were designed.
    [[nodiscard]] std::uint32_t design_count() const noexcept { return design_count_; }

private:
    std::array<BiquadSection, 5> sections_;
    float sample_rate_ = 48000.0f;
    std::array<float, 5> designed_{}; // low, low_mid, high_mid, high, hpf of the last design
    std::uint32_t design_count_ = 0;
};

// Simulates a speaker cabinet by convolution. The convolvers for all voicings are handed over at
// construction, so a change of voicing needs only another index and a short crossfade rather than
// a new response.
class CabModule final : public RackModule {
public:
    // Counted in samples, so its duration depends on the rate: about 5.3 ms at 48 kHz and half
    // that at 96 kHz.
    static constexpr std::uint32_t crossfade_length = 256;
    // Also the size of cab_models in the instantiation code. Raising it without adding a model
    // there would still compile and leave the new entry at zero.
    static constexpr std::size_t voicing_count = 5;

    CabModule(std::vector<fx::Convolver> convolvers, std::uint32_t block_size, float sample_rate);
    [[nodiscard]] ChannelMode channel_mode() const noexcept override { return ChannelMode::Mono; }
    void configure(const ModuleValues& values, const ModuleDescriptor& descriptor) override;
    void process_mono(std::span<float> samples) noexcept override;
    void process_stereo(std::span<float>, std::span<float>) noexcept override {}
    void reset() noexcept override;

    [[nodiscard]] std::size_t current_voicing() const noexcept { return current_; }
    [[nodiscard]] bool crossfading() const noexcept { return crossfading_; }

private:
    // A piece must fit into scratch_, which holds one block.
    void process_piece(std::span<float> samples) noexcept;

    std::vector<fx::Convolver> convolvers_; // one per voicing, in option order
    std::vector<float> scratch_;            // block size
    // This and previous_ are indices into convolvers_, so they must stay below its size.
    std::size_t current_ = 0;
    std::size_t previous_ = 0;
    bool crossfading_ = false;
    std::uint32_t remaining_ = 0;
    float gain_ = 0.85f;
    // Starts equal to gain_, so there is no glide before a control changes the target.
    float gain_target_ = 0.85f;
    float gain_coefficient_ = 1.0f; // 12 ms
};

class DelayModule final : public RackModule {
public:
    static constexpr double capacity_ms = 1400.0;

    // Takes over an echo that is already built. Building one can fail, and instantiate_rack_module
    // can return that error where a constructor could not.
    explicit DelayModule(fx::Echo echo);
    [[nodiscard]] ChannelMode channel_mode() const noexcept override { return ChannelMode::Stereo; }
    void configure(const ModuleValues& values, const ModuleDescriptor& descriptor) override;
    void process_mono(std::span<float>) noexcept override {}
    void process_stereo(std::span<float> left, std::span<float> right) noexcept override;
    void reset() noexcept override;

    [[nodiscard]] const fx::Echo& echo() const noexcept { return echo_; }

private:
    fx::Echo echo_;
    fx::EchoSettingsF32 settings_{}; // the last applied
};

// Keeps no mix or gain of its own beside the engine, so whatever configure() sets has to be held
// in reverb_.
class ReverbModule final : public RackModule {
public:
    explicit ReverbModule(fx::PlateReverb reverb);
    [[nodiscard]] ChannelMode channel_mode() const noexcept override { return ChannelMode::Stereo; }
    void configure(const ModuleValues& values, const ModuleDescriptor& descriptor) override;
    void process_mono(std::span<float>) noexcept override {}
    void process_stereo(std::span<float> left, std::span<float> right) noexcept override;
    void reset() noexcept override;

    [[nodiscard]] const fx::PlateReverb& reverb() const noexcept { return reverb_; }

private:
    fx::PlateReverb reverb_;
};

} // namespace rack::modules
