/*
 * Declares modules that a prepared chain drives through the RackModule interface: configure turns
 * control values into engine settings, the two process methods work on samples in place, and reset
 * restarts the engines. The channel mode a module reports decides which process method the chain
 * calls and whether a mono signal is spread to two channels first. Modules with two engines keep
 * an EngineFade to move between them, while GraphModule carries the shared code for those that are
 * a single graph.
 */
#pragma once
// The rack modules that hold an effect of the effect graph: the engine-choice modules (octave,
// envelope), whose studio engine is a single-effect graph, the chorus, whose classic engine is
// the graph's mono chorus core, and the four modules that are one graph effect each. Private.

#include <array>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "fx/graph/chorus.hpp"
#include "fx/graph/single.hpp"
#include "fx/spatial/motion.hpp"
#include "fx/stretch/vocoder.hpp"
#include "rack/bass/modules.hpp"

namespace rack::modules {

/// The crossfade between a module's own (classic) engine and its studio engine, a graph.
struct EngineFade {
    // Runs from 0, all classic, to 1, all studio.
    float fade = 0.0f; // the studio engine's share
    float step = 0.0f; // per sample
    // The engine chosen, which is where the fade is heading; the share itself may still be on its
    // way there.
    bool studio = false;

    /// One sample's move towards the engine chosen.
    void advance() noexcept;
    // Lands on the chosen engine at once, without a crossfade: 1 for studio, 0 for classic.
    void jump() noexcept { fade = studio ? 1.0f : 0.0f; }
};

// Holds both chorus engines for its whole life. Because it reports Stereo, the chain copies a mono
// signal to both channels before handing it over, and everything after it in the block runs in
// stereo.
class ChorusModule final : public RackModule {
public:
    ChorusModule(fx::ChorusCore classic, fx::FadedStereoChorus studio, std::uint32_t block_size);
    [[nodiscard]] ChannelMode channel_mode() const noexcept override { return ChannelMode::Stereo; }
    void configure(const ModuleValues& values, const ModuleDescriptor& descriptor) override;
    // Left empty because the chain calls process_stereo for a module whose mode is Stereo,
    // whichever path the signal is on.
    void process_mono(std::span<float>) noexcept override {}
    void process_stereo(std::span<float> left, std::span<float> right) noexcept override;
    void reset() noexcept override;

    [[nodiscard]] const fx::FadedStereoChorus& studio() const noexcept { return studio_; }
    [[nodiscard]] const fx::ChorusCore& classic() const noexcept { return classic_; }

private:
    void process_piece(std::span<float> left, std::span<float> right) noexcept;

    fx::ChorusCore classic_;
    fx::FadedStereoChorus studio_;
    std::vector<float> mid_; // block size
};

class OctaveModule final : public RackModule {
public:
    OctaveModule(fx::StretchVocoder vocoder, fx::SingleEffectGraph15 graph, float sample_rate);
    // Both lets the chain stay on its single-channel path here, and lets the module take two
    // channels once the path has become stereo.
    [[nodiscard]] ChannelMode channel_mode() const noexcept override { return ChannelMode::Both; }
    void configure(const ModuleValues& values, const ModuleDescriptor& descriptor) override;
    void process_mono(std::span<float> samples) noexcept override;
    void process_stereo(std::span<float> left, std::span<float> right) noexcept override;
    // The chain reads this after each block while the module is enabled and publishes the first
    // value as octave_pitch and the second as octave_clarity.
    [[nodiscard]] ModuleReading meter_a() const noexcept override;
    void reset() noexcept override;

    [[nodiscard]] const EngineFade& engine() const noexcept { return engine_; }
    [[nodiscard]] float shift() const noexcept { return shift_; }
    [[nodiscard]] const fx::SingleEffectGraph15& graph() const noexcept { return graph_; }

private:
    [[nodiscard]] std::pair<float, float> frame(float left, float right, float mono) noexcept;
    void clear_vocoder() noexcept;

    fx::StretchVocoder vocoder_;
    fx::SingleEffectGraph15 graph_;
    EngineFade engine_;
    float mix_ = 0.0f;
    float shift_ = -12.0f;
};

class EnvelopeModule final : public RackModule {
public:
    EnvelopeModule(fx::SingleEffectGraph18 graph, float sample_rate);
    [[nodiscard]] ChannelMode channel_mode() const noexcept override { return ChannelMode::Both; }
    void configure(const ModuleValues& values, const ModuleDescriptor& descriptor) override;
    void process_mono(std::span<float> samples) noexcept override;
    void process_stereo(std::span<float> left, std::span<float> right) noexcept override;
    // Published by the chain as envelope_left and envelope_right, in that order, while the module
    // is enabled.
    [[nodiscard]] ModuleReading meter_b() const noexcept override;
    void reset() noexcept override;

    [[nodiscard]] const EngineFade& engine() const noexcept { return engine_; }
    [[nodiscard]] float input_gain() const noexcept { return input_gain_; }

private:
    /// The classic filter's per-call constants.
    struct Shape {
        float k = 1.0f;
        float drive = 1.0f;
        float ratio = 1.0f;
    };
    // Gathers the values that stay the same during a process call, so they can be handed by
    // reference to frame and classic for each sample.
    [[nodiscard]] Shape shape() const noexcept;
    [[nodiscard]] float classic(float x, const Shape& shape) noexcept;
    [[nodiscard]] std::pair<float, float> frame(float left, float right, float mono,
                                                const Shape& shape) noexcept;
    void clear_classic() noexcept;

    fx::SingleEffectGraph18 graph_;
    EngineFade engine_;
    float rate_ = 48000.0f;
    float input_gain_ = 8.0f;
    float resonance_ = 0.62f;
    float range_ = 1450.0f;
    float decay_coefficient_ = 0.0f;
    float attack_coefficient_ = 0.0f; // a fixed 3.5 ms
    float mix_ = 0.78f;
    bool sweep_down_ = false;
    float envelope_ = 0.0f;
    float s1_ = 0.0f;
    float s2_ = 0.0f;
    bool started_ = false;
};

/// The four modules that pass their controls to one graph effect as its parameters.
template <std::size_t N, class Graph> class GraphModule : public RackModule {
public:
    // The mode and the way controls are read are fixed here. The chain asks for the mode once,
    // when it is built, and keeps its own copy, so a later change would go unnoticed.
    GraphModule(Graph graph, ChannelMode mode, bool through_read_control)
        : graph_(std::move(graph)), mode_(mode), read_(through_read_control) {}
    [[nodiscard]] ChannelMode channel_mode() const noexcept override { return mode_; }
    void configure(const ModuleValues& values, const ModuleDescriptor& descriptor) override {
        // Must end up with all N parameters. With read_ set, controls the descriptor lists go
        // through read_control by id, and any index past its end takes the raw value: with 14
        // listed controls and N of 16, indexes 14 and 15 are raw. Without read_, every value is
        // raw.
        std::array<float, N> wanted{};
        // The module's controls are the node's parameters, in order and with its ranges.
        for (std::size_t i = 0; i < N; ++i)
            wanted[i] = read_ && i < descriptor.controls.size()
                            ? read_control(values, descriptor, descriptor.controls[i].id)
                            : values[i];
        last_configure_changed_ = fx::sync_single_effect_parameters(graph_, wanted);
    }
    void process_mono(std::span<float> samples) noexcept override {
        // A stereo-only module leaves the samples unchanged here.
        if (mode_ != ChannelMode::Both)
            return;
        // The graph works on pairs, so the sample goes into both inputs and the left output is
        // kept.
        for (float& x : samples)
            x = fx::process_effect_graph_frame(graph_.graph, x, x).first;
    }
    void process_stereo(std::span<float> left, std::span<float> right) noexcept override {
        // The graph runs one frame at a time up to the shorter length; extra samples in the longer
        // channel are not touched.
        const std::size_t n = std::min(left.size(), right.size());
        for (std::size_t i = 0; i < n; ++i)
            std::tie(left[i], right[i]) =
                fx::process_effect_graph_frame(graph_.graph, left[i], right[i]);
    }
    void reset() noexcept override { fx::reset_effect_graph(graph_.graph, false); }

    /// Whether the last configure sent anything to the graph.
    [[nodiscard]] bool last_configure_changed() const noexcept { return last_configure_changed_; }
    [[nodiscard]] const Graph& graph() const noexcept { return graph_; }

protected:
    // Open to derived classes, which may need to run or read the graph directly, as
    // StereoImageModule does.
    Graph graph_;

private:
    ChannelMode mode_;
    bool read_;
    bool last_configure_changed_ = false;
};

// Takes its 13 values raw, without read_control. It accepts one or two channels, so it doesn't
// force the chain into stereo.
class DynamicEqModule final : public GraphModule<13, fx::SingleEffectGraph13> {
public:
    explicit DynamicEqModule(fx::SingleEffectGraph13 graph)
        : GraphModule(std::move(graph), ChannelMode::Both, false) {}
    // Overridden so that this module counts in the chain's reduction meter, which shows the
    // largest value among the enabled modules and the peak guard.
    [[nodiscard]] float gain_reduction_db() const noexcept override;
};

class ExpanderModule final : public GraphModule<16, fx::SingleEffectGraph16> {
public:
    // Through read_control, so the key filters at their off defaults arrive as 0.
    explicit ExpanderModule(fx::SingleEffectGraph16 graph)
        : GraphModule(std::move(graph), ChannelMode::Both, true) {}
    // Feeds the same chain-wide reduction meter, where positive values mean reduction and negative
    // ones are ignored.
    [[nodiscard]] float gain_reduction_db() const noexcept override;
};

// Stereo-only, so a mono signal is spread to both channels before it gets here, and the inherited
// process_mono does nothing.
class AcousticRoomModule final : public GraphModule<18, fx::SingleEffectGraph18> {
public:
    explicit AcousticRoomModule(fx::SingleEffectGraph18 graph)
        : GraphModule(std::move(graph), ChannelMode::Stereo, false) {}
};

// Needs the original left and right channels, which is why the chain keeps its path in stereo from
// the start when stereo-image is part of the order.
class StereoImageModule final : public GraphModule<8, fx::StereoImageGraph> {
public:
    explicit StereoImageModule(fx::StereoImageGraph graph)
        : GraphModule(std::move(graph), ChannelMode::Stereo, false) {}
    // Replaces the inherited frame loop with one call for the whole block. The spans are passed on
    // untrimmed, so they should have equal length, as the chain's blocks do.
    void process_stereo(std::span<float> left, std::span<float> right) noexcept override {
        fx::process_stereo_image_block(graph_, left, right);
    }
};

} // namespace rack::modules
