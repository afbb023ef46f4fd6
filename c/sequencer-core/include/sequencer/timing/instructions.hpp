#pragma once
// Playback instructions: timed performance directions per band lane (hold, a short accented
// shot, suppressed attacks, silence), the rules that make a list of them canonical, and the two
// ways a list is carried onto another timeline. Also the General MIDI note used to order drum
// events on one tick, and the default drum step order.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/ticks.hpp"
#include "sequencer/timing/entry/clock.hpp"

namespace sequencer {

/// What a lane does over an instruction's span.
struct PlaybackKind {
    /// The lane holds what it plays; `strike` false continues a note struck before the span.
    struct Hold {
        bool strike = true;
        friend bool operator==(const Hold&, const Hold&) = default;
    };
    /// A single accented hit at the start, sounding at most until the end.
    struct Shot {
        friend bool operator==(const Shot&, const Shot&) = default;
    };
    /// No new attacks; sounding notes go on.
    struct SuppressAttacks {
        friend bool operator==(const SuppressAttacks&, const SuppressAttacks&) = default;
    };
    /// No new attacks, and sounding notes are cut at the start.
    struct Silence {
        friend bool operator==(const Silence&, const Silence&) = default;
    };

    std::variant<Hold, Shot, SuppressAttacks, Silence> value;

    [[nodiscard]] static PlaybackKind hold(bool strike) { return {Hold{strike}}; }
    [[nodiscard]] static PlaybackKind shot() { return {Shot{}}; }
    [[nodiscard]] static PlaybackKind suppress_attacks() { return {SuppressAttacks{}}; }
    [[nodiscard]] static PlaybackKind silence() { return {Silence{}}; }

    friend bool operator==(const PlaybackKind&, const PlaybackKind&) = default;
};

/// Lanes are ordered by their numbers.
enum class InstructionLane : std::uint8_t {
    Bass = 0,
    Drums = 1,
    /// The chord instruments.
    Comping = 2,
};

/// "Bass", "Drums" or "Comping".
[[nodiscard]] std::string_view lane_name(InstructionLane lane);

struct PlaybackInstruction {
    Tick start_tick = 0;
    /// Exclusive.
    Tick end_tick = 0;
    PlaybackKind kind;
    InstructionLane lane = InstructionLane::Bass;

    friend bool operator==(const PlaybackInstruction&, const PlaybackInstruction&) = default;
};

inline constexpr std::size_t max_playback_instructions = 65536;
inline constexpr std::size_t max_remap_spans = 65536;

struct PlaybackInstructionError {
    struct EmptyTimeline {
        friend bool operator==(const EmptyTimeline&, const EmptyTimeline&) = default;
    };
    struct TooManyInstructions {
        friend bool operator==(const TooManyInstructions&, const TooManyInstructions&) = default;
    };
    struct InvalidInstructionSpan {
        std::size_t index = 0;
        friend bool operator==(const InvalidInstructionSpan&,
                               const InvalidInstructionSpan&) = default;
    };
    struct Overlap {
        InstructionLane lane = InstructionLane::Bass;
        Tick tick = 0;
        friend bool operator==(const Overlap&, const Overlap&) = default;
    };
    struct InvalidClipRange {
        friend bool operator==(const InvalidClipRange&, const InvalidClipRange&) = default;
    };
    struct RemapSpanCount {
        friend bool operator==(const RemapSpanCount&, const RemapSpanCount&) = default;
    };
    struct InvalidRemapSpan {
        std::size_t index = 0;
        std::string reason;
        friend bool operator==(const InvalidRemapSpan&, const InvalidRemapSpan&) = default;
    };
    struct TickOverflow {
        friend bool operator==(const TickOverflow&, const TickOverflow&) = default;
    };

    std::variant<EmptyTimeline, TooManyInstructions, InvalidInstructionSpan, Overlap,
                 InvalidClipRange, RemapSpanCount, InvalidRemapSpan, TickOverflow>
        value;

    [[nodiscard]] std::string message() const;
    friend bool operator==(const PlaybackInstructionError&,
                           const PlaybackInstructionError&) = default;
};

/// The canonical form of a list over a timeline of `length_ticks`: no two instructions of one
/// lane overlap, touching SuppressAttacks (or Silence) spans of a lane are merged, and the list
/// is ordered by start tick, then lane.
[[nodiscard]] std::expected<std::vector<PlaybackInstruction>, PlaybackInstructionError>
build_playback_instructions(std::span<const PlaybackInstruction> instructions, Tick length_ticks);

/// The instructions of clip_start..clip_end of the source timeline, on the clip's own timeline.
[[nodiscard]] std::expected<std::vector<PlaybackInstruction>, PlaybackInstructionError>
remap_playback_instructions(std::span<const PlaybackInstruction> instructions,
                            Tick source_length_ticks, Tick clip_start, Tick clip_end);

/// The instructions carried onto a performed timeline through its span table.
[[nodiscard]] std::expected<std::vector<PlaybackInstruction>, PlaybackInstructionError>
remap_instructions_by_spans(std::span<const PlaybackInstruction> instructions,
                            Tick source_length_ticks, std::span<const TimelineSpan> spans);

/// Same count and pairwise equal start, end, lane and kind (a Hold's strike flag included).
[[nodiscard]] bool playback_instructions_equal(std::span<const PlaybackInstruction> a,
                                               std::span<const PlaybackInstruction> b);

/// The General MIDI percussion note of a drum event, from its kit piece code (0..=9) and its
/// articulation code; nullopt for a piece code outside 0..=9.
[[nodiscard]] std::optional<std::uint8_t> event_tie_break_rank(std::uint8_t piece,
                                                               std::uint8_t articulation);

/// The bytes 0, 1, ..., 9.
[[nodiscard]] std::vector<std::uint8_t> default_step_order();

} // namespace sequencer
