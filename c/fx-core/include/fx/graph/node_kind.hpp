#pragma once
// The 35 kinds of effect graph node. Kinds 12 to 34 host a studio effect; 0 to 11 are the
// graph's built-in processors.

#include <cstdint>
#include <optional>

namespace fx {

// The built-in processors, kinds 0 to 11, listed once: every node kind starts with them, and so
// does the compiled graph's RuntimeNodeKind (fx/graph/compile.hpp), which folds every studio kind
// into one. X(name, byte) per kind.
#define OSTINEL_FX_BUILT_IN_NODE_KINDS(X)                                                          \
    X(Input, 0)                                                                                    \
    X(Balance, 1)                                                                                  \
    X(Gain, 2)                                                                                     \
    X(EqBand, 3)                                                                                   \
    X(Echo, 4)                                                                                     \
    X(PlateReverb, 5)                                                                              \
    X(StereoImage, 6)                                                                              \
    X(StereoBus, 7)                                                                                \
    X(Compressor, 8)                                                                               \
    X(Drive, 9)                                                                                    \
    X(Chorus, 10)                                                                                  \
    X(Phaser, 11)

#define OSTINEL_FX_NODE_KIND_ENUMERATOR(name, byte) name = byte,

enum class EffectNodeKind : std::uint8_t {
    OSTINEL_FX_BUILT_IN_NODE_KINDS(OSTINEL_FX_NODE_KIND_ENUMERATOR) // 0 to 11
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
