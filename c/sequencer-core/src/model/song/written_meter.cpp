/*
 * Turns a written time signature, a tick resolution and a style pulse into the spans in which one
 * measure is played. prepare_written_meter checks the revision, the meter, the resolution, the
 * pulse and the grouping in that order, picks a plan of played meters, then lays the plan out as
 * tick ranges that start at 0 and join without gaps. Each span carries its real length beside the
 * nominal length of its played meter, and the two may differ. Failures come back as a
 * WrittenMeterError, which message() turns into text.
 */
#include "sequencer/model/song/written_meter.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include <fmt/format.h>

namespace sequencer {

namespace {

using E = WrittenMeterError;

std::unexpected<WrittenMeterError> fail(auto kind) {
    return std::unexpected(WrittenMeterError{std::move(kind)});
}

// A meter added here also needs a case in the switch of prepare_written_meter; without one it ends
// in the default branch and is refused all the same.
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

// Only meters in eighths are restricted: 9/8 cannot be played with even eighths, and 3/8, 5/8 and
// 7/8 cannot be played with triplets. 6/8 and 12/8 take either pulse, with different plans.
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
    // The real length of the span, which need not match the played meter: 9/8 is planned as a 3/4
    // span of 9, where 3/4 by itself fills 6.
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
    // std::visit needs an overload for every alternative of the variant, so a new error kind does
    // not compile until it has its text here.
    struct Visitor {
        std::string operator()(const UnsupportedRevision& e) const {
            return fmt::format("unsupported published chart-meter revision {}", e.revision);
        }
        std::string operator()(const OutsidePolicy& e) const {
            return fmt::format(
                "this written meter is outside the published fourteen-meter policy: {}",
                e.meter.debug_text());
        }
        std::string operator()(const PulseCannotPlay& e) const {
            return fmt::format("the declared style pulse {} cannot play written meter {}",
                               style_pulse_name(e.pulse), e.meter.debug_text());
        }
        std::string operator()(const InvalidGrouping&) const {
            return "authored grouping is not an allowed division of this written meter";
        }
        std::string operator()(const InexactTicks&) const {
            return "tick resolution cannot represent this written meter exactly";
        }
    };
    return std::visit(Visitor{}, value);
}

std::expected<WrittenMeter, WrittenMeterError>
prepare_written_meter(std::uint8_t numerator, std::uint8_t denominator,
                      std::uint16_t ticks_per_quarter, std::span<const std::uint8_t> grouping,
                      std::uint32_t revision, StylePulse pulse) {
    const TimeSignature meter{numerator, denominator};
    if (revision != written_meter_revision)
        return fail(E::UnsupportedRevision{revision});
    if (std::find(published_meters.begin(), published_meters.end(), meter) ==
        published_meters.end()) {
        return fail(E::OutsidePolicy{meter});
    }
    // Ticks in a whole note. At 960 per quarter this is 3840 and an eighth is 480; at 25 it is
    // 100, which 8 does not divide. Zero needs its own test because its remainder is zero as well.
    // The denominator cannot be zero here, since the meter list was checked first.
    const Tick whole = Tick{4} * ticks_per_quarter;
    if (ticks_per_quarter == 0 || whole % denominator != 0)
        return fail(E::InexactTicks{});
    if (!pulse_can_play(pulse, meter))
        return fail(E::PulseCannotPlay{meter, pulse});

    std::vector<std::uint8_t> groups;
    // Only these numerators have a choice of grouping. An empty grouping means the larger group
    // first, 3+2 or 4+3; the reverse order must be given explicitly, and other numerators accept
    // no grouping at all.
    if (numerator == 5 || numerator == 7) {
        const std::uint8_t big = numerator == 5 ? 3 : 4;
        const std::uint8_t small = numerator == 5 ? 2 : 3;
        if (grouping.empty() || grouping_is(grouping, big, small)) {
            groups = {big, small};
        } else if (grouping_is(grouping, small, big)) {
            groups = {small, big};
        } else {
            return fail(E::InvalidGrouping{});
        }
    } else if (!grouping.empty()) {
        return fail(E::InvalidGrouping{});
    }

    const bool triplet = pulse == StylePulse::Triplet;
    std::vector<SpanPlan> plan;
    const auto quarters = [](std::uint8_t n) { return SpanPlan{{n, 4}, Tick{2} * n}; };
    // The key joins both numbers, so 12/8 becomes 1208. Keys cannot collide, as the listed
    // denominators are below 100.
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
        // 5/4 grouped 3+2 becomes a 3/4 span of 6 half quarters and a 2/4 span of 4, which
        // together make five quarters.
        for (const std::uint8_t g : groups)
            plan.push_back(quarters(g));
        break;
    case 508:
        // Stays one span; the chosen grouping is passed on only through written.grouping.
        plan = {{{5, 8}, 5}};
        break;
    case 608:
        // With triplets, two beats of three eighths each are played as 2/4 stretched over 6 half
        // quarters; otherwise the same time is a plain 3/4.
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
        return fail(E::OutsidePolicy{meter});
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
        // The played meter's own length. For 9/8 at 960 ticks per quarter the span lasts 9 * 960 /
        // 2 = 4320 ticks and the nominal length is 3 * 960 = 2880.
        const Tick nominal = span.played.numerator * (whole / span.played.denominator);
        written.spans.push_back(WrittenSpan{start, start + length, nominal, span.played});
        start += length;
    }
    // Holds the plans to the written measure: 7/8 at 960 gives 1920 + 1440 = 3360, the same as 7 *
    // 480.
    if (start != measure_ticks) {
        return fail(E::InexactTicks{});
    }
    return written;
}

} // namespace sequencer
