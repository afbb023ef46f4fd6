#pragma once
// Written (chart) meters: the fourteen meters chart composition accepts and, for one written
// bar, its preparation into spans, each played as one bar of a plainer meter (7/8 as 2/4 then
// 3/8, 9/8 as a stretched 3/4).

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "sequencer/timing/entry/clock.hpp"

namespace sequencer {

/// The pulse a style declares.
enum class StylePulse : std::uint8_t {
    EvenEighths = 0,
    Triplet = 1,
};

/// "EvenEighths" or "Triplet".
[[nodiscard]] std::string_view style_pulse_name(StylePulse pulse);

/// A stored pulse byte read back; nullopt outside 0..=1.
[[nodiscard]] std::optional<StylePulse> style_pulse_from_code(std::uint8_t code);

inline constexpr std::uint32_t written_meter_revision = 1;

struct WrittenSpan {
    /// Relative to the start of the measure.
    Tick start_tick = 0;
    Tick end_tick = 0;
    /// One bar of the played meter at this resolution; differs from the span's length where
    /// the meter is played stretched.
    Tick nominal_ticks = 0;
    TimeSignature played_meter;

    friend bool operator==(const WrittenSpan&, const WrittenSpan&) = default;
};

struct WrittenMeter {
    /// Two groups for a 5/x or 7/x measure, empty otherwise.
    std::vector<std::uint8_t> grouping;
    /// Contiguous from 0 to measure_ticks.
    std::vector<WrittenSpan> spans;
    std::uint32_t revision = written_meter_revision;
    StylePulse style_pulse = StylePulse::EvenEighths;
    Tick measure_ticks = 0;
    TimeSignature meter;

    friend bool operator==(const WrittenMeter&, const WrittenMeter&) = default;
};

struct WrittenMeterError {
    struct UnsupportedRevision {
        std::uint32_t revision = 0;
        friend bool operator==(const UnsupportedRevision&, const UnsupportedRevision&) = default;
    };
    struct OutsidePolicy {
        TimeSignature meter;
        friend bool operator==(const OutsidePolicy&, const OutsidePolicy&) = default;
    };
    struct PulseCannotPlay {
        TimeSignature meter;
        StylePulse pulse = StylePulse::EvenEighths;
        friend bool operator==(const PulseCannotPlay&, const PulseCannotPlay&) = default;
    };
    struct InvalidGrouping {
        friend bool operator==(const InvalidGrouping&, const InvalidGrouping&) = default;
    };
    struct InexactTicks {
        friend bool operator==(const InexactTicks&, const InexactTicks&) = default;
    };

    std::variant<UnsupportedRevision, OutsidePolicy, PulseCannotPlay, InvalidGrouping, InexactTicks>
        value;

    [[nodiscard]] std::string message() const;
    friend bool operator==(const WrittenMeterError&, const WrittenMeterError&) = default;
};

/// The meter as the fourteen-meter policy, the resolution and the style's pulse allow it, with
/// the grouping of 5/x and 7/x bars settled (an empty authored grouping gives 3 2 and 4 3).
[[nodiscard]] std::expected<WrittenMeter, WrittenMeterError>
prepare_written_meter(std::uint8_t numerator, std::uint8_t denominator,
                      std::uint16_t ticks_per_quarter, std::span<const std::uint8_t> grouping,
                      std::uint32_t revision, StylePulse pulse);

} // namespace sequencer
