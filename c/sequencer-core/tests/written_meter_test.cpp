/*
 * Checks how a written meter is turned into the spans in which it is played, and which inputs are
 * refused. Each accepted result is flattened into plain comparable spans, so a whole measure can
 * be checked with one equality. The refusal table compares exact messages, and two of its rows
 * break two rules at once to fix the order of checks.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sequencer/model/song/written_meter.hpp"

namespace sequencer {
namespace {

using Pulse = StylePulse;

// A flat copy of the values under test with a defaulted ==, so vectors of spans compare field by
// field. nominal is kept apart from end - start because the two differ for triplet meters.
struct Span {
    Tick start, end, nominal;
    std::uint8_t played_numerator, played_denominator;
    friend bool operator==(const Span&, const Span&) = default;
};

// Keeps the spans in their stored order, so the comparisons also check that order.
std::vector<Span> spans_of(const WrittenMeter& meter) {
    std::vector<Span> out;
    for (const WrittenSpan& s : meter.spans) {
        out.push_back({s.start_tick, s.end_tick, s.nominal_ticks, s.played_meter.numerator,
                       s.played_meter.denominator});
    }
    return out;
}

// Covers all fourteen accepted meters, some with both pulses or with an authored grouping. settled
// is the grouping after defaults are filled in: 7/8 with none given becomes 4 + 3, while 4/4 stays
// empty.
TEST(PrepareWrittenMeter, SpansOfThePublishedMeters) {
    struct Case {
        std::uint8_t numerator, denominator;
        std::vector<std::uint8_t> grouping;
        Pulse pulse;
        std::vector<std::uint8_t> settled;
        Tick measure;
        std::vector<Span> spans;
    };
    const Pulse even = Pulse::EvenEighths;
    const Pulse triplet = Pulse::Triplet;
    // At 960 ticks per quarter an eighth is 480, so 7/8 grouped 4 + 3 gives 4 * 480 = 1920 played
    // as 2/4, then 3 * 480 = 1440 played as 3/8. With a triplet pulse, 6/8 fills 2880 ticks but is
    // played as 2/4, whose nominal length is 2 * 960 = 1920. A grouping does not always split the
    // bar: 5/8 as 2 + 3 stays one span of 2400.
    const std::vector<Case> cases = {
        {4, 4, {}, even, {}, 3840, {{0, 3840, 3840, 4, 4}}},
        {2, 2, {}, even, {}, 3840, {{0, 3840, 3840, 4, 4}}},
        {2, 4, {}, triplet, {}, 1920, {{0, 1920, 1920, 2, 4}}},
        {3, 2, {}, even, {}, 5760, {{0, 2880, 2880, 3, 4}, {2880, 5760, 2880, 3, 4}}},
        {3, 4, {}, even, {}, 2880, {{0, 2880, 2880, 3, 4}}},
        {3, 8, {}, even, {}, 1440, {{0, 1440, 1440, 3, 8}}},
        {7, 8, {}, even, {4, 3}, 3360, {{0, 1920, 1920, 2, 4}, {1920, 3360, 1440, 3, 8}}},
        {7, 8, {3, 4}, even, {3, 4}, 3360, {{0, 1440, 1440, 3, 8}, {1440, 3360, 1920, 2, 4}}},
        {5, 4, {2, 3}, even, {2, 3}, 4800, {{0, 1920, 1920, 2, 4}, {1920, 4800, 2880, 3, 4}}},
        {5, 4, {}, triplet, {3, 2}, 4800, {{0, 2880, 2880, 3, 4}, {2880, 4800, 1920, 2, 4}}},
        {7, 4, {}, even, {4, 3}, 6720, {{0, 3840, 3840, 4, 4}, {3840, 6720, 2880, 3, 4}}},
        {5, 8, {2, 3}, even, {2, 3}, 2400, {{0, 2400, 2400, 5, 8}}},
        {6, 4, {}, even, {}, 5760, {{0, 2880, 2880, 3, 4}, {2880, 5760, 2880, 3, 4}}},
        {6, 8, {}, even, {}, 2880, {{0, 2880, 2880, 3, 4}}},
        {6, 8, {}, triplet, {}, 2880, {{0, 2880, 1920, 2, 4}}},
        {9, 8, {}, triplet, {}, 4320, {{0, 4320, 2880, 3, 4}}},
        {12, 8, {}, triplet, {}, 5760, {{0, 5760, 3840, 4, 4}}},
        {12, 8, {}, even, {}, 5760, {{0, 2880, 2880, 3, 4}, {2880, 5760, 2880, 3, 4}}},
    };
    for (const Case& c : cases) {
        const auto meter =
            prepare_written_meter(c.numerator, c.denominator, 960, c.grouping, 1, c.pulse);
        const std::string name = std::to_string(c.numerator) + "/" + std::to_string(c.denominator);
        // Stops before the result is dereferenced below, and puts the refusal text in the output.
        ASSERT_TRUE(meter.has_value()) << name << ": " << meter.error().message();
        EXPECT_EQ(meter->grouping, c.settled) << name;
        EXPECT_EQ(meter->measure_ticks, c.measure) << name;
        EXPECT_EQ(spans_of(*meter), c.spans) << name;
        EXPECT_EQ(meter->meter, (TimeSignature{c.numerator, c.denominator}));
        EXPECT_EQ(meter->style_pulse, c.pulse);
        EXPECT_EQ(meter->revision, 1u);
    }
}

// At 6 ticks per quarter an eighth is 3 ticks, so 3/8 lasts 9. The triplet 9/8 lasts 9 * 3 = 27
// ticks against a nominal 3 * 6 = 18.
TEST(PrepareWrittenMeter, SmallResolutionStaysExact) {
    const auto meter = prepare_written_meter(3, 8, 6, {}, 1, Pulse::EvenEighths);
    ASSERT_TRUE(meter.has_value());
    EXPECT_EQ(spans_of(*meter), (std::vector<Span>{{0, 9, 9, 3, 8}}));
    const auto nine = prepare_written_meter(9, 8, 6, {}, 1, Pulse::Triplet);
    EXPECT_EQ(spans_of(*nine), (std::vector<Span>{{0, 27, 18, 3, 4}}));
}

// The first row has both a bad revision and an unlisted meter, and the revision is reported. The
// 3/8 row at resolution 5 also has a pulse that 3/8 cannot take, but the resolution comes first,
// as an eighth would be 2.5 ticks.
TEST(PrepareWrittenMeter, RefusalsInCheckOrder) {
    struct Case {
        std::uint8_t numerator, denominator;
        std::uint16_t tpq;
        std::vector<std::uint8_t> grouping;
        std::uint32_t revision;
        Pulse pulse;
        std::string expected;
    };
    const Pulse even = Pulse::EvenEighths;
    const Pulse triplet = Pulse::Triplet;
    const std::string grouping =
        "authored grouping is not an allowed division of this written meter";
    // Meters are matched by their written numbers, not their length: 8/8 lasts as long as 4/4 and
    // is still refused. In the grouping rows a correct sum is not enough. 1 + 4 and 3 + 1 + 1 both
    // make five beats, and 3 + 3 fills 6/8, yet all are refused.
    const std::vector<Case> cases = {
        {11, 8, 960, {}, 2, even, "unsupported published chart-meter revision 2"},
        {8,
         8,
         960,
         {},
         1,
         even,
         "this written meter is outside the published fourteen-meter policy: TimeSignature { "
         "numerator: 8, denominator: 8 }"},
        {4,
         8,
         960,
         {},
         1,
         even,
         "this written meter is outside the published fourteen-meter policy: TimeSignature { "
         "numerator: 4, denominator: 8 }"},
        {6,
         2,
         960,
         {},
         1,
         even,
         "this written meter is outside the published fourteen-meter policy: TimeSignature { "
         "numerator: 6, denominator: 2 }"},
        {1,
         4,
         960,
         {},
         1,
         even,
         "this written meter is outside the published fourteen-meter policy: TimeSignature { "
         "numerator: 1, denominator: 4 }"},
        {11,
         8,
         960,
         {},
         1,
         even,
         "this written meter is outside the published fourteen-meter policy: TimeSignature { "
         "numerator: 11, denominator: 8 }"},
        {3, 8, 5, {}, 1, triplet, "tick resolution cannot represent this written meter exactly"},
        {4, 4, 0, {}, 1, even, "tick resolution cannot represent this written meter exactly"},
        {9,
         8,
         960,
         {},
         1,
         even,
         "the declared style pulse EvenEighths cannot play written meter TimeSignature { "
         "numerator: 9, denominator: 8 }"},
        {7,
         8,
         960,
         {},
         1,
         triplet,
         "the declared style pulse Triplet cannot play written meter TimeSignature { "
         "numerator: 7, denominator: 8 }"},
        {3,
         8,
         960,
         {},
         1,
         triplet,
         "the declared style pulse Triplet cannot play written meter TimeSignature { "
         "numerator: 3, denominator: 8 }"},
        {5, 4, 960, {1, 4}, 1, even, grouping},
        {5, 4, 960, {3}, 1, even, grouping},
        {5, 4, 960, {3, 1, 1}, 1, even, grouping},
        {7, 8, 960, {3, 2}, 1, even, grouping},
        {6, 8, 960, {3, 3}, 1, even, grouping},
        {4, 4, 960, {4}, 1, even, grouping},
    };
    for (const Case& c : cases) {
        const auto meter = prepare_written_meter(c.numerator, c.denominator, c.tpq, c.grouping,
                                                 c.revision, c.pulse);
        // The rows have no name, so the expected message identifies the one that was wrongly
        // accepted.
        ASSERT_FALSE(meter.has_value()) << c.expected;
        EXPECT_EQ(meter.error().message(), c.expected);
    }
}

// The name must match the spelling used in the refusal messages above. Code 2 belongs to no pulse
// and must give an empty result rather than a default.
TEST(StylePulse, NamesAndCodes) {
    EXPECT_EQ(style_pulse_name(Pulse::Triplet), "Triplet");
    EXPECT_FALSE(style_pulse_from_code(2).has_value());
}

} // namespace
} // namespace sequencer
