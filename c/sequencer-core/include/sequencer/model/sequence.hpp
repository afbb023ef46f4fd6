#pragma once
// The performance sequence (in which order, and how many times each, a song's sections are
// played) and the compiled performance: the song laid out on the performed timeline, with the
// table that maps every performed span back to its source span.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <variant>
#include <vector>

#include "sequencer/model/song.hpp"
#include "sequencer/timing/entry/clock.hpp"
#include "sequencer/timing/instructions.hpp"

namespace sequencer {

inline constexpr std::size_t max_sequence_steps = 128;
inline constexpr std::uint16_t max_step_repeat = 32;
inline constexpr std::uint64_t max_performed_parts = 512;
inline constexpr std::size_t max_sequence_id_chars = 256;
inline constexpr std::uint32_t performance_sequence_schema = 1;
inline constexpr Tick max_performance_length_ticks = 268435455;

struct SequenceStep {
    /// Unique within the sequence.
    std::string id;
    /// The id of the song section this step plays.
    std::string section_id;
    /// How many times in a row, 1..=32.
    std::uint16_t repeat = 1;
};

struct PerformanceSequence {
    std::vector<SequenceStep> steps;
    std::uint32_t schema_version = performance_sequence_schema;
};

/// One played section occurrence.
struct PerformedPart {
    std::string step_id;
    std::string section_id;
    Tick source_start = 0;
    Tick source_end = 0;
    Tick performance_start = 0;
    Tick performance_end = 0;
    /// 0-based repeat index within its step.
    std::uint64_t occurrence = 0;

    friend bool operator==(const PerformedPart&, const PerformedPart&) = default;
};

struct CompiledPerformance {
    /// The song on the performed timeline.
    Song song;
    std::vector<PerformedPart> parts;
    /// Every section played once in timeline order; `song` is then the source song unchanged.
    bool is_linear = false;
};

struct SequenceError {
    /// The song failed validate_song.
    struct SongNotSequenceable {
        SongError error;
        friend bool operator==(const SongNotSequenceable&, const SongNotSequenceable&) = default;
    };
    struct UnsupportedSchema {
        std::uint32_t found = 0;
        std::uint32_t supported = 0;
        friend bool operator==(const UnsupportedSchema&, const UnsupportedSchema&) = default;
    };
    struct TooManySteps {
        std::uint64_t count = 0;
        std::uint64_t maximum = 0;
        friend bool operator==(const TooManySteps&, const TooManySteps&) = default;
    };
    /// `count` is the sum of the repeats so far.
    struct TooManyParts {
        std::uint64_t count = 0;
        std::uint64_t maximum = 0;
        friend bool operator==(const TooManyParts&, const TooManyParts&) = default;
    };
    struct InvalidId {
        /// What the id names: "sequence step" or "section reference".
        std::string what;
        std::string id;
        friend bool operator==(const InvalidId&, const InvalidId&) = default;
    };
    struct DuplicateStepId {
        std::string id;
        friend bool operator==(const DuplicateStepId&, const DuplicateStepId&) = default;
    };
    struct UnknownSection {
        std::string section_id;
        friend bool operator==(const UnknownSection&, const UnknownSection&) = default;
    };
    struct InvalidRepeat {
        std::string step_id;
        std::uint16_t repeat = 0;
        std::uint16_t maximum = 0;
        friend bool operator==(const InvalidRepeat&, const InvalidRepeat&) = default;
    };
    struct TimelineOverflow {
        friend bool operator==(const TimelineOverflow&, const TimelineOverflow&) = default;
    };
    struct PerformanceTooLong {
        Tick length_ticks = 0;
        Tick maximum = 0;
        friend bool operator==(const PerformanceTooLong&, const PerformanceTooLong&) = default;
    };
    /// A timing or instruction step of compilation failed: its error, or a text of its own.
    struct InvalidCompiledPerformance {
        base::Cause<SongError, TimingError, PlaybackInstructionError> text;
        friend bool operator==(const InvalidCompiledPerformance&,
                               const InvalidCompiledPerformance&) = default;
    };

    std::variant<SongNotSequenceable, UnsupportedSchema, TooManySteps, TooManyParts, InvalidId,
                 DuplicateStepId, UnknownSection, InvalidRepeat, TimelineOverflow,
                 PerformanceTooLong, InvalidCompiledPerformance>
        value;

    [[nodiscard]] std::string message() const;
    friend bool operator==(const SequenceError&, const SequenceError&) = default;
};

/// Every section once, in timeline order (start, end, then id), with step ids "linear:{id}".
[[nodiscard]] PerformanceSequence default_performance_sequence(const Song& song);

/// The sequence itself when it has steps, else the song's default sequence.
[[nodiscard]] PerformanceSequence
effective_performance_sequence(const PerformanceSequence& sequence, const Song& song);

/// Whether the sequence plays every section once in timeline order (a sequence without steps
/// does). Step ids are not compared.
[[nodiscard]] bool performance_sequence_is_linear(const PerformanceSequence& sequence,
                                                  const Song& song);

[[nodiscard]] std::expected<void, SequenceError>
validate_performance_sequence(const PerformanceSequence& sequence, const Song& song);

[[nodiscard]] std::expected<CompiledPerformance, SequenceError>
compile_performance(const Song& song, const PerformanceSequence& sequence);

/// The span table of the parts, in part order.
[[nodiscard]] std::vector<TimelineSpan> performed_spans(const std::vector<PerformedPart>& parts);

} // namespace sequencer
