/*
 * Turns a graph node kind into a storage plan, and a plan into a storage size. Planning maps the
 * node kind to a studio kind, then fills a StudioLayout with the history layout or mode that kind
 * needs. Measuring works from that StudioLayout alone, so its kind, mode and histories must stay
 * together as planned. Failures travel as StorageError values: an unmapped node kind or a missing
 * resonance or rotary layout gives invalid_shape, and errors from the line planners pass through
 * unchanged.
 */
#include "fx/graph/studio_layout.hpp"

#include <array>

#include "fx/delay/pattern.hpp"
#include "fx/delay/stereo_delay.hpp"
#include "fx/dynamics/expander.hpp"
#include "fx/modulation/flanger.hpp"
#include "fx/modulation/rotary.hpp"
#include "fx/spatial/chorus.hpp"
#include "fx/spatial/detune.hpp"

namespace fx {

namespace {

// The limiter's fixed history: its 384-frame delay and the estimator's window.
constexpr std::uint64_t limiter_history_bytes = 12840;

// An empty request counts as no block at all: 0 bytes gives {0, 0}, while 1600 bytes gives {1600,
// 1}.
StorageSize one_block(std::uint64_t bytes) {
    return StorageSize{bytes, bytes > 0 ? 1u : 0u};
}

// Joins a planner's result to the layout, for whichever Layout type the histories field accepts.
// On failure the half-filled copy is dropped and the planner's error goes back alone.
template <class Layout>
std::expected<StudioLayout, StorageError> with_histories(StudioLayout layout,
                                                         std::expected<Layout, StorageError> h) {
    if (!h) {
        return std::unexpected(h.error());
    }
    layout.histories = *h;
    return layout;
}

} // namespace

// Tremolo and AutoPan share one studio kind, so the result cannot tell them apart and the planner
// needs the node kind as well. A kind without a case gives an empty optional.
std::optional<StudioEffectKind> studio_kind_for_node(EffectNodeKind kind) {
    using K = EffectNodeKind;
    using S = StudioEffectKind;
    switch (kind) {
    case K::StereoDelay:
        return S::StereoDelay;
    case K::PatternDelay:
        return S::PatternDelay;
    case K::Room:
        return S::Room;
    case K::AcousticRoom:
        return S::AcousticRoom;
    case K::DeEsser:
        return S::DeEsser;
    case K::TransientShaper:
        return S::TransientShaper;
    case K::Tremolo:
    case K::AutoPan:
        return S::StereoMotion;
    case K::Flanger:
        return S::Flanger;
    case K::StereoChorus:
        return S::StereoChorus;
    case K::Saturation:
        return S::Saturation;
    case K::HarmonicDrive:
        return S::HarmonicDrive;
    case K::Resonance:
        return S::Resonance;
    case K::Octave:
        return S::Octave;
    case K::StereoDetune:
        return S::StereoDetune;
    case K::HarmonicTremolo:
        return S::HarmonicTremolo;
    case K::EnvelopeFilter:
        return S::EnvelopeFilter;
    case K::Limiter:
        return S::Limiter;
    case K::DynamicEq:
        return S::DynamicEq;
    case K::Multiband:
        return S::Multiband;
    case K::Expander:
        return S::Expander;
    case K::RotarySpeaker:
        return S::RotarySpeaker;
    case K::StereoPhaser:
        return S::StereoPhaser;
    default:
        return std::nullopt;
    }
}

// Counts 16 bytes for each lookahead frame, so 100 frames need 1600 bytes. The frame count is
// widened first, which keeps the product in 64 bits.
std::uint64_t expander_lookahead_bytes(std::uint8_t selection) {
    return 16 * static_cast<std::uint64_t>(expander_lookahead_frames(selection));
}

std::expected<StudioLayout, StorageError>
plan_studio_effect_layout(EffectNodeKind kind, std::uint8_t settings, float sample_rate) {
    const auto studio = studio_kind_for_node(kind);
    if (!studio) {
        return std::unexpected(StorageError::invalid_shape());
    }
    StudioLayout layout;
    layout.kind = *studio;
    layout.sample_rate = sample_rate;
    const double fs = sample_rate;
    using S = StudioEffectKind;
    switch (*studio) {
    case S::StereoDelay:
        return with_histories(layout, plan_stereo_delay_layout(fs));
    case S::PatternDelay:
        return with_histories(layout, plan_pattern_delay_layout(fs));
    case S::Room:
    // Both rooms use the same line plan; layout.kind still tells them apart.
    case S::AcousticRoom:
        return with_histories(layout, plan_room_layout(fs));
    case S::Flanger:
        return with_histories(layout, plan_flanger_layout(fs));
    case S::StereoChorus:
        return with_histories(layout, plan_stereo_chorus_layout(sample_rate));
    case S::StereoDetune:
        return with_histories(layout, plan_stereo_detune_layout(fs));
    case S::RotarySpeaker:
        return with_histories(layout, plan_rotary_layout(fs));
    case S::Resonance:
        // This planner returns a plain layout, not an expected one, so there is no error to pass
        // on.
        layout.histories = plan_resonance_layout(sample_rate);
        return layout;
    case S::StereoMotion:
        // The mode restores the difference that the shared studio kind lost: 1 for AutoPan, 0 for
        // Tremolo.
        layout.mode = kind == EffectNodeKind::AutoPan ? 1 : 0;
        return layout;
    case S::Expander:
        // The settings byte enters the layout only for this kind, and measuring reads it back as
        // the lookahead selection.
        layout.mode = settings;
        return layout;
    default:
        return layout;
    }
}

// Kinds with a size rule of their own are handled in the switch; the others are sized by whichever
// line layout the variant holds.
std::expected<StorageSize, StorageError> measure_studio_histories(const StudioLayout& layout) {
    using S = StudioEffectKind;
    switch (layout.kind) {
    case S::Resonance: {
        const auto* r = std::get_if<ResonanceLayout>(&layout.histories);
        if (r == nullptr) {
            return std::unexpected(StorageError::invalid_shape());
        }
        // A size above UINT64_MAX / 16 would wrap in the multiplication by 16 and come out far too
        // small.
        if (r->size > UINT64_MAX / 16) {
            return std::unexpected(StorageError::capacity_overflow());
        }
        return one_block(16 * r->size);
    }
    case S::Limiter:
        // This size is constant, so neither the sample rate nor the histories field affects it.
        return one_block(limiter_history_bytes);
    case S::Expander:
        return one_block(expander_lookahead_bytes(layout.mode));
    case S::RotarySpeaker: {
        const auto* r = std::get_if<HistoryLayout<4>>(&layout.histories);
        if (r == nullptr) {
            return std::unexpected(StorageError::invalid_shape());
        }
        const auto lines = history_layout_storage(*r);
        if (!lines) {
            return std::unexpected(lines.error());
        }
        // Four rotor-angle lines beside the four band lines, each as long.
        return sum_storage_sizes({*lines, *lines});
    }
    default:
        break;
    }
    if (const auto* two = std::get_if<StereoHistoryLayout>(&layout.histories)) {
        return history_layout_storage(*two);
    }
    if (const auto* room = std::get_if<RoomLayout>(&layout.histories)) {
        return history_layout_storage(*room);
    }
    return StorageSize{};
}

} // namespace fx
