#pragma once
// The keys part placed on the score: each source segment's comping shifted to its output start,
// with the comping lane's played instructions (Hold, Shot, SuppressAttacks, Silence) applied.

#include <cstdint>
#include <expected>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "arranger/keys/phrasing.hpp"
#include "arranger/records/source_segment.hpp"
#include "sequencer/timing/instructions.hpp"

namespace arranger {

/// What the accompaniment plan keeps of the keys part.
struct KeyboardCapture {
    std::vector<SourceSegment> segments; // performed order; source key and output start are read
    std::vector<sequencer::PlaybackInstruction> instructions; // the performed song's
    std::map<std::string, KeyboardComping> compings;          // by canonical source key
    base::Tick length = 0;                                    // the performed score's
    std::uint16_t ticks_per_quarter = 960;
    /// The plan's schema version before the capture was stored; restored when it is taken out.
    std::uint32_t saved_schema_version = 1;
    friend bool operator==(const KeyboardCapture&, const KeyboardCapture&) = default;
};

/// Comping-lane kind codes: 0 hold continuation, 1 Hold, 2 SuppressAttacks, 3 Silence, 4 Shot.
enum class KeyboardLaneKind : std::uint8_t {
    HoldContinuation = 0,
    Hold = 1,
    SuppressAttacks = 2,
    Silence = 3,
    Shot = 4,
};

struct KeyboardLaneInstruction {
    base::Tick start = 0;
    base::Tick end = 0;
    KeyboardLaneKind kind = KeyboardLaneKind::Hold;
    friend bool operator==(const KeyboardLaneInstruction&,
                           const KeyboardLaneInstruction&) = default;
};

inline constexpr std::size_t max_performed_keyboard_events = 262144;

/// The comping lane's instructions, normalised, each hold continuation folded into its Hold.
[[nodiscard]] std::expected<std::vector<KeyboardLaneInstruction>, KeysError>
prepare_keyboard_lane(std::span<const sequencer::PlaybackInstruction> instructions,
                      base::Tick length);

[[nodiscard]] std::expected<KeyboardPerformance, KeysError>
project_keyboard_comping(std::span<const SourceSegment> segments,
                         const std::map<std::string, KeyboardComping>& compings,
                         std::span<const sequencer::PlaybackInstruction> instructions,
                         base::Tick length, std::uint16_t ticks_per_quarter);

[[nodiscard]] std::expected<KeyboardPerformance, KeysError>
project_keyboard_part(const KeyboardCapture& capture);

} // namespace arranger
