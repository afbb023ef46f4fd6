#pragma once
// Studio-effect dispatch: node kinds 12 to 34 each host one of 22 studio effects, which the
// graph handles uniformly through a StudioEffect (the kind and its separately allocated
// state) and four operations that select the effect's own routine by kind: instantiate (at
// compilation), set parameters and process (every frame), reset.

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string_view>
#include <utility>
#include <variant>

#include "fx/blocks/error.hpp"
#include "fx/delay/pattern.hpp"
#include "fx/delay/stereo_delay.hpp"
#include "fx/distortion/saturation.hpp"
#include "fx/dynamics/de_esser.hpp"
#include "fx/dynamics/envelope_filter.hpp"
#include "fx/dynamics/expander.hpp"
#include "fx/dynamics/transient_shaper.hpp"
#include "fx/graph/descriptors.hpp"
#include "fx/graph/studio_layout.hpp"
#include "fx/modulation/flanger.hpp"
#include "fx/modulation/rotary.hpp"
#include "fx/modulation/stereo_phaser.hpp"
#include "fx/multiband/compressor.hpp"
#include "fx/multiband/drive.hpp"
#include "fx/octave/synth.hpp"
#include "fx/outputdynamics/limiter.hpp"
#include "fx/resonance/analyzer.hpp"
#include "fx/reverb/room.hpp"
#include "fx/spatial/chorus.hpp"
#include "fx/spatial/detune.hpp"
#include "fx/spatial/motion.hpp"
#include "fx/tremolo/harmonic.hpp"

namespace fx {

/// The state of each studio kind; alternative i belongs to StudioEffectKind i.
using StudioEffectState = std::variant<
    std::unique_ptr<StereoDelayState>, std::unique_ptr<PatternDelay>, std::unique_ptr<RoomState>,
    std::unique_ptr<RoomState>, std::unique_ptr<DeEsserState>,
    std::unique_ptr<TransientShaperState>, std::unique_ptr<StereoMotion>,
    std::unique_ptr<FlangerState>, std::unique_ptr<StereoChorus>, std::unique_ptr<Saturation>,
    std::unique_ptr<HarmonicDrive>, std::unique_ptr<ResonanceState>, std::unique_ptr<Octave>,
    std::unique_ptr<StereoDetuneState>, std::unique_ptr<HarmonicTremoloState>,
    std::unique_ptr<EnvelopeFilterState>, std::unique_ptr<TruePeakLimiter>,
    std::unique_ptr<DynamicEqState>, std::unique_ptr<Multiband>, std::unique_ptr<ExpanderState>,
    std::unique_ptr<RotarySpeakerState>, std::unique_ptr<StereoPhaserState>>;

struct StudioEffect {
    StudioEffectState state;
    [[nodiscard]] StudioEffectKind kind() const {
        return static_cast<StudioEffectKind>(state.index());
    }
};

/// The state of alternative K, or null when the effect is of another kind.
template <StudioEffectKind K> [[nodiscard]] auto* studio_state(const StudioEffect& effect) {
    const auto* held = std::get_if<static_cast<std::size_t>(K)>(&effect.state);
    return held == nullptr ? nullptr : held->get();
}

/// The number of parameters each kind reads (its descriptor slice).
[[nodiscard]] std::size_t studio_parameter_count(StudioEffectKind kind);

/// "stereo delay descriptor shape", …, "stereo phaser descriptor shape".
[[nodiscard]] std::string_view studio_shape_message(StudioEffectKind kind);

/// A timing division of the harmonic tremolo: a label and a length in beats (0 = free).
struct TimingDivision {
    std::string_view label;
    double beats = 0.0;
};
inline constexpr std::array<TimingDivision, 8> timing_divisions{{
    {"Free time", 0.0},
    {"1/4", 1.0},
    {"1/8D", 0.75},
    {"1/4T", 0.6666666666666666},
    {"1/8", 0.5},
    {"1/16D", 0.375},
    {"1/8T", 0.3333333333333333},
    {"1/16", 0.25},
}};

/// The beats of the division named by the value (truncated; negative or NaN gives 0). An index
/// above 7 is a caller's fault: it asserts in debug builds and reads entry 7.
[[nodiscard]] double timing_division_beats(double value);

/// Builds the state from the values (descriptor order), the layout and its rate. A value count
/// other than the kind's gives Invalid with the kind's descriptor-shape message; a layout
/// without the lines its kind needs gives Storage(InvalidShape). Allocates.
[[nodiscard]] std::expected<StudioEffect, EffectGraphError>
instantiate_studio_effect(const StudioLayout& layout, std::span<const double> values);

/// Advances every slot the kind reads by one step and hands the values to the effect.
void set_studio_effect_parameters(StudioEffect& effect, std::span<ParameterSlot> slots);

/// One frame with the graph's tempo (beats per minute).
[[nodiscard]] std::pair<float, float> process_studio_effect(StudioEffect& effect, float left,
                                                            float right, double tempo);

/// Running state back to a fresh instance's; settings stay.
void reset_studio_effect(StudioEffect& effect);

/// The effect's history storage plus its state block (one allocation); the saturation, the
/// harmonic drive and the limiter count fixed totals of 3, 7 and 1 allocations, the resonance
/// its analyser.
[[nodiscard]] std::expected<StorageSize, StorageError>
studio_effect_storage_size(const StudioLayout& layout);

/// The current values of slots 0..N−1, each advanced one step, in ascending position.
template <std::size_t N>
[[nodiscard]] std::array<double, N> read_parameter_values(std::span<ParameterSlot> slots) {
    std::array<double, N> values{};
    for (std::size_t i = 0; i < N; ++i) {
        values[i] = advance_parameter_slot(slots, i);
    }
    return values;
}

} // namespace fx
