#pragma once
// The studio effects hosted by node kinds 12 to 34, and the layout each is planned with at a
// sample rate: which dimensions it is built with and how much history it owns. Planning sizes
// graphs and checks their state budget from these layouts; instantiation hands each layout to
// its effect.

#include <cstdint>
#include <expected>
#include <optional>
#include <variant>

#include "fx/blocks/storage.hpp"
#include "fx/graph/node_kind.hpp"
#include "fx/history/buffer.hpp"
#include "fx/resonance/analyzer.hpp"
#include "fx/reverb/room.hpp"

namespace fx {

/// In dispatch order.
enum class StudioEffectKind : std::uint8_t {
    StereoDelay = 0,
    PatternDelay = 1,
    Room = 2,
    AcousticRoom = 3,
    DeEsser = 4,
    TransientShaper = 5,
    StereoMotion = 6,
    Flanger = 7,
    StereoChorus = 8,
    Saturation = 9,
    HarmonicDrive = 10,
    Resonance = 11,
    Octave = 12,
    StereoDetune = 13,
    HarmonicTremolo = 14,
    EnvelopeFilter = 15,
    Limiter = 16,
    DynamicEq = 17,
    Multiband = 18,
    Expander = 19,
    RotarySpeaker = 20,
    StereoPhaser = 21,
};

inline constexpr std::uint8_t studio_effect_kind_count = 22;
/// The mark planning gives a node kind that hosts no studio effect.
inline constexpr std::uint8_t no_studio_effect_kind = 22;

/// The studio kind a node kind hosts; none for the built-in kinds 0..=11.
[[nodiscard]] std::optional<StudioEffectKind> studio_kind_for_node(EffectNodeKind kind);

/// The dimensions a studio effect is built with. `histories` holds the planned lines of the
/// kinds that own some: the two-line family (stereo delay, pattern delay, flanger, stereo
/// chorus, stereo detune), the room lines (room, acoustic room), the resonance analysis or the
/// rotary speaker's four lines; nothing for the others.
struct StudioLayout {
    StudioEffectKind kind = StudioEffectKind::StereoDelay;
    // Stereo motion: 0 tremolo, 1 auto-pan. Expander: the lookahead selection 0..=3.
    std::uint8_t mode = 0;
    float sample_rate = 48000.0f;
    std::variant<std::monostate, StereoHistoryLayout, RoomLayout, ResonanceLayout, HistoryLayout<4>>
        histories;
};

/// Lookahead frames and history bytes of the expander's selections 0..=3 (16 bytes a frame:
/// four f32 values).
[[nodiscard]] std::uint64_t expander_lookahead_bytes(std::uint8_t selection);

/// The layout of the effect that the node kind hosts at the rate, or the error of the effect's
/// own layout planning. `settings` is the node's sub-kind byte (the expander's lookahead
/// selection). Calling it for a kind below 12 is a caller's fault: InvalidShape.
[[nodiscard]] std::expected<StudioLayout, StorageError>
plan_studio_effect_layout(EffectNodeKind kind, std::uint8_t settings, float sample_rate);

/// The effect's history storage: what its lines report, 16 × N for the resonance analysis, a
/// fixed 12,840 bytes for the limiter, the lookahead bytes for the expander, twice the
/// reported lines for the rotary speaker (rotor angles and bands), nothing for the others.
[[nodiscard]] std::expected<StorageSize, StorageError>
measure_studio_histories(const StudioLayout& layout);

} // namespace fx
