#include "sequencer/model/song/written_meter.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include <fmt/format.h>

namespace sequencer {

namespace {

using Kind = WrittenMeterError::Kind;

WrittenMeterError error_of(Kind kind) {
    WrittenMeterError error;
    error.kind = kind;
    return error;
}

std::unexpected<WrittenMeterError> fail(Kind kind) {
    return std::unexpected(error_of(kind));
}

std::unexpected<WrittenMeterError> outside_policy(TimeSignature meter) {
    WrittenMeterError error = error_of(Kind::OutsidePolicy);
    error.meter = meter;
    return std::unexpected(error);
}

constexpr std::array<TimeSignature, 14> published_meters{{
    {2, 2},
    {2, 4},
    {3, 2},
    {3, 4},
    {3, 8},
    {4, 4},
    {5, 4},
    {5, 8},
    {6, 4},
    {6, 8},
    {7, 4},
    {7, 8},
    {9, 8},
    {12, 8},
}};

bool pulse_can_play(StylePulse pulse, TimeSignature meter) {
    const bool eighths = meter.denominator == 8;
    if (pulse == StylePulse::EvenEighths)
        return !(eighths && meter.numerator == 9);
    return !(eighths && (meter.numerator == 3 || meter.numerator == 5 || meter.numerator == 7));
}

bool grouping_is(std::span<const std::uint8_t> grouping, std::uint8_t a, std::uint8_t b) {
    return grouping.size() == 2 && grouping[0] == a && grouping[1] == b;
}

// Span lengths are in half quarters so that 1.5T and 4.5T stay exact: every published meter
// that needs them has a denominator of 8, which the exactness check makes T even for.
struct SpanPlan {
    TimeSignature played;
    Tick half_quarters;
};

} // namespace

std::string_view style_pulse_name(StylePulse pulse) {
    return pulse == StylePulse::Triplet ? "Triplet" : "EvenEighths";
}

std::optional<StylePulse> style_pulse_from_code(std::uint8_t code) {
    if (code > 1)
        return std::nullopt;
    return static_cast<StylePulse>(code);
}

std::string WrittenMeterError::message() const {
    switch (kind) {
    case Kind::UnsupportedRevision:
        return fmt::format("unsupported published chart-meter revision {}", value);
    case Kind::OutsidePolicy:
        return fmt::format("this written meter is outside the published fourteen-meter policy: {}",
                           meter.debug_text());
    case Kind::PulseCannotPlay:
        return fmt::format("the declared style pulse {} cannot play written meter {}",
                           style_pulse_name(pulse), meter.debug_text());
    case Kind::InvalidGrouping:
        return "authored grouping is not an allowed division of this written meter";
    case Kind::InexactTicks:
        return "tick resolution cannot represent this written meter exactly";
    case Kind::TickOutsideMeasure:
        return fmt::format("tick {} is outside the prepared composition measure of {} ticks", value,
                           measure_ticks);
    case Kind::TickOffGrid:
        return fmt::format("composition tick {} is not exact on the written tick grid", value);
    case Kind::EmptySpan:
        return "composition span is empty or reversed";
    case Kind::CollapsedSpan:
        return "composition span collapses on the chosen written tick grid";
    }
    return {};
}

std::expected<WrittenMeter, WrittenMeterError>
prepare_written_meter(std::uint8_t numerator, std::uint8_t denominator,
                      std::uint16_t ticks_per_quarter, std::span<const std::uint8_t> grouping,
                      std::uint32_t revision, StylePulse pulse) {
    const TimeSignature meter{numerator, denominator};
    if (revision != written_meter_revision) {
        WrittenMeterError error = error_of(Kind::UnsupportedRevision);
        error.value = revision;
        return std::unexpected(error);
    }
    if (std::find(published_meters.begin(), published_meters.end(), meter) ==
        published_meters.end()) {
        return outside_policy(meter);
    }
    const Tick whole = Tick{4} * ticks_per_quarter;
    if (ticks_per_quarter == 0 || whole % denominator != 0)
        return fail(Kind::InexactTicks);
    if (!pulse_can_play(pulse, meter)) {
        WrittenMeterError error = error_of(Kind::PulseCannotPlay);
        error.meter = meter;
        error.pulse = pulse;
        return std::unexpected(error);
    }

    std::vector<std::uint8_t> groups;
    if (numerator == 5 || numerator == 7) {
        const std::uint8_t big = numerator == 5 ? 3 : 4;
        const std::uint8_t small = numerator == 5 ? 2 : 3;
        if (grouping.empty() || grouping_is(grouping, big, small)) {
            groups = {big, small};
        } else if (grouping_is(grouping, small, big)) {
            groups = {small, big};
        } else {
            return fail(Kind::InvalidGrouping);
        }
    } else if (!grouping.empty()) {
        return fail(Kind::InvalidGrouping);
    }

    const bool triplet = pulse == StylePulse::Triplet;
    std::vector<SpanPlan> plan;
    const auto quarters = [](std::uint8_t n) { return SpanPlan{{n, 4}, Tick{2} * n}; };
    switch (numerator * 100 + denominator) {
    case 202:
        plan = {{{4, 4}, 8}};
        break;
    case 204:
        plan = {{{2, 4}, 4}};
        break;
    case 302:
    case 604:
        plan = {{{3, 4}, 6}, {{3, 4}, 6}};
        break;
    case 304:
        plan = {{{3, 4}, 6}};
        break;
    case 308:
        plan = {{{3, 8}, 3}};
        break;
    case 404:
        plan = {{{4, 4}, 8}};
        break;
    case 504:
    case 704:
        for (const std::uint8_t g : groups)
            plan.push_back(quarters(g));
        break;
    case 508:
        plan = {{{5, 8}, 5}};
        break;
    case 608:
        plan = {triplet ? SpanPlan{{2, 4}, 6} : SpanPlan{{3, 4}, 6}};
        break;
    case 708:
        for (const std::uint8_t g : groups) {
            plan.push_back(g == 4 ? SpanPlan{{2, 4}, 4} : SpanPlan{{3, 8}, 3});
        }
        break;
    case 908:
        plan = {{{3, 4}, 9}};
        break;
    case 1208:
        plan = triplet ? std::vector<SpanPlan>{{{4, 4}, 12}}
                       : std::vector<SpanPlan>{{{3, 4}, 6}, {{3, 4}, 6}};
        break;
    default:
        return outside_policy(meter);
    }

    const Tick measure_ticks = numerator * (whole / denominator);
    WrittenMeter written;
    written.grouping = std::move(groups);
    written.revision = written_meter_revision;
    written.style_pulse = pulse;
    written.measure_ticks = measure_ticks;
    written.meter = meter;
    Tick start = 0;
    for (const SpanPlan& span : plan) {
        // Half-quarter counts are odd only for meters whose denominator is 8, where 4T is a
        // multiple of 8 and T therefore even.
        const Tick length = span.half_quarters * ticks_per_quarter / 2;
        const Tick nominal = span.played.numerator * (whole / span.played.denominator);
        written.spans.push_back(WrittenSpan{start, start + length, nominal, span.played});
        start += length;
    }
    if (start != measure_ticks) {
        return fail(Kind::InexactTicks);
    }
    return written;
}

} // namespace sequencer
