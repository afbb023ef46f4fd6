#pragma once
// The 35 kinds of effect graph node. Kinds 12 to 34 host a studio effect; 0 to 11 are the
// graph's built-in processors.

#include <cstdint>
#include <optional>

namespace fx {

enum class EffectNodeKind : std::uint8_t {
    Input = 0,
    Balance = 1,
    Gain = 2,
    EqBand = 3,
    Echo = 4,
    PlateReverb = 5,
    StereoImage = 6,
    StereoBus = 7,
    Compressor = 8,
    Drive = 9,
    Chorus = 10,
    Phaser = 11,
    StereoDelay = 12,
    Room = 13,
    DeEsser = 14,
    TransientShaper = 15,
    Tremolo = 16,
    AutoPan = 17,
    Flanger = 18,
    Saturation = 19,
    StereoChorus = 20,
    Limiter = 21,
    DynamicEq = 22,
    Multiband = 23,
    Expander = 24,
    RotarySpeaker = 25,
    StereoPhaser = 26,
    AcousticRoom = 27,
    PatternDelay = 28,
    HarmonicDrive = 29,
    Resonance = 30,
    Octave = 31,
    StereoDetune = 32,
    HarmonicTremolo = 33,
    EnvelopeFilter = 34,
};

inline constexpr std::uint8_t effect_node_kind_count = 35;

/// The kind for a stored byte, or none for 35 and above.
[[nodiscard]] constexpr std::optional<EffectNodeKind> effect_node_kind_from_byte(std::uint8_t b) {
    if (b >= effect_node_kind_count) {
        return std::nullopt;
    }
    return static_cast<EffectNodeKind>(b);
}

/// The lowest document version that may hold the kind.
[[nodiscard]] std::uint32_t base_document_version(EffectNodeKind kind);

} // namespace fx
