/*
 * Checks the table that describes the controls of the effect node kinds, and the functions that
 * read it. The table is one flat array, a kind's descriptors are a slice of it, and
 * describe_node_parameters adapts that slice to a node's shape or settings. Further tests cover
 * turning a raw number into a permitted value and stepping a smoothed slot. Expected counts,
 * orders and roles are written out by hand, so a change to the table has to be repeated here.
 */
#include "fx/graph/descriptors.hpp"

#include <bit>
#include <cmath>
#include <iterator>
#include <limits>
#include <set>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "test_support/alloc_counter.hpp"

namespace {

using fx::EffectNodeKind;
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// Parameter counts per kind as the node kind table lists them, independent of the records.
constexpr std::size_t kind_parameter_counts[fx::effect_node_kind_count] = {
    0, 2, 1,  3, 10, 9,  8,  9,  16, 2,  7,  4,  15, 13, 13, 8,  7,  7,
    8, 8, 15, 8, 13, 32, 16, 18, 16, 18, 38, 21, 11, 15, 17, 17, 18,
};

// An Echo node's settings word carries its buffer capacity in ms as the bits of a float, not as a
// whole number: 1.0f travels as 0x3F800000. A plain integer 200 would read back as a capacity of
// nearly 0.
std::uint32_t capacity_bits(float ms) {
    return std::bit_cast<std::uint32_t>(ms);
}

TEST(ParameterDescriptors, TableShape) {
    // The per-kind counts add up to 423, one more than the table holds, because kinds 1 and 2 both
    // start at record 0. Records 0 to 4 serve kinds 1 to 3; kinds from 4 on use the other 417.
    EXPECT_EQ(fx::parameter_descriptor_table().size(), 422u);
    std::size_t records_after_eq = 0;
    for (std::uint8_t k = 0; k < fx::effect_node_kind_count; ++k) {
        const auto kind = static_cast<EffectNodeKind>(k);
        const auto slice = fx::kind_descriptors(kind);
        EXPECT_EQ(slice.size(), kind_parameter_counts[k]) << int(k);
        if (k >= 4) {
            records_after_eq += slice.size();
        }
        // insert reports false in `second` when the role was already in the set. A role must be
        // unique within a kind, otherwise an address by role would fit two controls.
        std::set<fx::ParameterRole> roles;
        for (const fx::ParameterDescriptor& d : slice) {
            EXPECT_TRUE(roles.insert(d.role).second) << int(k) << " repeats role " << int(d.role);
            EXPECT_LE(d.role, 215) << d.name;
            EXPECT_LE(d.minimum, d.default_value) << d.name;
            EXPECT_LE(d.default_value, d.maximum) << d.name;
            EXPECT_GE(d.smoothing_ms, 0.0) << d.name;
            EXPECT_FALSE(d.name.empty());
            // With a whole minimum, rounding a value that lies in the range cannot take it below
            // the range.
            if (d.integer_only) {
                EXPECT_EQ(d.default_value, std::round(d.default_value)) << d.name;
                EXPECT_EQ(d.minimum, std::round(d.minimum)) << d.name;
            }
        }
    }
    // Balance 0–1, EqBand 2–4, then every later kind back to back up to record 421.
    EXPECT_EQ(records_after_eq, 417u);
    EXPECT_EQ(fx::kind_descriptors(EffectNodeKind::Gain).data(),
              fx::parameter_descriptor_table().data());
    EXPECT_EQ(fx::kind_descriptors(EffectNodeKind::EqBand).data(),
              fx::parameter_descriptor_table().data() + 2);
    // Compares one-past-the-end pointers: this kind's 18 records, 404 to 421, must close the table
    // without a gap.
    EXPECT_EQ(fx::kind_descriptors(EffectNodeKind::EnvelopeFilter).data() + 18,
              fx::parameter_descriptor_table().data() + 422);
}

TEST(ParameterDescriptors, KindsPastTheLastHaveNoParameters) {
    // A kind byte from outside the table (35 is the first) describes nothing, while the last real
    // kind still has its own slice; a node of an unknown kind shows no controls.
    const auto last = static_cast<EffectNodeKind>(fx::effect_node_kind_count - 1);
    EXPECT_EQ(fx::kind_descriptors(last).size(), kind_parameter_counts[34]);
    EXPECT_EQ(fx::describe_node_parameters(last, 0, 0).size(), kind_parameter_counts[34]);
    // 35 is one past the last kind and 255 the largest value a byte holds, so the bound is tried
    // at both ends, through the raw slice as well as the per-node list.
    for (const int byte : {int{fx::effect_node_kind_count}, 36, 255}) {
        const auto kind = static_cast<EffectNodeKind>(byte);
        EXPECT_TRUE(fx::kind_descriptors(kind).empty()) << byte;
        EXPECT_TRUE(fx::describe_node_parameters(kind, 0, 0).empty()) << byte;
    }
}

TEST(ParameterDescriptors, StereoImageGraphCopiesItsSlice) {
    // The addresses must differ while the contents agree: the caller gets storage apart from the
    // table, not a view into it.
    const auto copy = fx::stereo_image_graph_descriptors();
    const auto slice = fx::kind_descriptors(EffectNodeKind::StereoImage);
    ASSERT_EQ(copy.size(), 8u);
    EXPECT_NE(copy.data(), slice.data());
    EXPECT_TRUE(std::equal(copy.begin(), copy.end(), slice.begin(), slice.end()));
}

TEST(ParameterDescriptors, KnownRecords) {
    const auto& table = fx::parameter_descriptor_table();
    // The values stand in the order name, unit, minimum, maximum, default, smoothing time in ms,
    // role, whole-number flag. Level thus runs from 0 to 4, defaults to 1, is smoothed over 10 ms
    // and has role 0. The records picked include both ends of the table and the border between
    // EqBand (4) and Echo (5).
    EXPECT_EQ(table[0], (fx::ParameterDescriptor{"Level", "linear", 0, 4, 1, 10, 0, false}));
    EXPECT_EQ(table[4], (fx::ParameterDescriptor{"Q", "Q", 0.1, 24, 0.707, 5, 4, false}));
    EXPECT_EQ(table[5], (fx::ParameterDescriptor{"Delay", "ms", 0, 5000, 350, 0, 5, false}));
    // Names and units are compared byte for byte, so the en dash, the multiplication sign and the
    // degree sign must be encoded as they are in this source.
    EXPECT_EQ(fx::kind_descriptors(EffectNodeKind::StereoPhaser)[6].name, "Sine–triangle");
    EXPECT_EQ(fx::kind_descriptors(EffectNodeKind::PatternDelay)[14].unit, "×");
    EXPECT_EQ(fx::kind_descriptors(EffectNodeKind::StereoDelay)[8].unit, "°");
    EXPECT_EQ(fx::kind_descriptors(EffectNodeKind::StereoImage)[2].unit, "");
    EXPECT_EQ(table[421],
              (fx::ParameterDescriptor{"Listen to sidechain", "boolean", 0, 1, 0, 0, 48, true}));
}

// The saturation's eight controls in the order its processor reads them; documents address each
// by its role, so a role that moved would send the output gain to another control.
TEST(ParameterDescriptors, SaturationSliceInProcessorOrder) {
    using D = fx::ParameterDescriptor;
    // The roles in the seventh column (24, 55, 56, 34, 35, 57, 3, 7) are also row 19 of the role
    // lists further down, so a change to this kind has to be made in both places.
    const D expected[] = {
        {"Drive", "dB", -12, 36, 7, 12, 24, false},
        {"Bias", "linear", -0.65, 0.65, 0, 15, 55, false},
        {"Saturation curve", "linear", 0, 1, 0.25, 15, 56, false},
        {"Wet low cut", "Hz", 0, 3000, 15, 20, 34, false},
        {"Wet high cut", "Hz", 1000, 172800, 18000, 20, 35, false},
        {"Drive compensation", "linear", 0, 1, 0.45, 12, 57, false},
        {"Output gain", "dB", -30, 18, 0, 12, 3, false},
        {"Dry/wet", "linear", 0, 1, 1, 15, 7, false},
    };
    const auto slice = fx::kind_descriptors(EffectNodeKind::Saturation);
    // Stops the test on a size mismatch, since the loop indexes `expected` by position in the
    // slice.
    ASSERT_EQ(slice.size(), std::size(expected));
    for (std::size_t i = 0; i < slice.size(); ++i) {
        EXPECT_EQ(slice[i], expected[i]) << i << " " << expected[i].name;
    }
}

// A role means the same kind of control in every kind that has it, so its unit never differs.
TEST(ParameterDescriptors, SharedRolesKeepOneUnitInEveryKind) {
    const struct {
        fx::ParameterRole role;
        std::string_view unit;
    } roles[] = {
        {0, "linear"}, {2, "Hz"},  {3, "dB"},  {4, "Q"},   {7, "linear"}, {16, "dBFS"},
        {17, "ratio"}, {18, "ms"}, {19, "ms"}, {25, "Hz"}, {34, "Hz"},    {35, "Hz"},
    };
    // Counting the matches keeps the check from passing on nothing: with no record, or a single
    // one, the unit comparison would say nothing about sharing.
    for (const auto& r : roles) {
        std::size_t records = 0;
        for (const fx::ParameterDescriptor& d : fx::parameter_descriptor_table()) {
            if (d.role == r.role) {
                EXPECT_EQ(d.unit, r.unit) << d.name << " has role " << int(r.role);
                ++records;
            }
        }
        EXPECT_GT(records, 1u) << "role " << int(r.role) << " is shared";
    }
    for (const fx::ParameterDescriptor& d : fx::parameter_descriptor_table()) {
        // The name is tied to role 7 and the range 0 to 1. The default is not compared and appears
        // in the failure message alone.
        if (d.name == "Dry/wet") {
            EXPECT_EQ(d.role, 7) << d.default_value;
            EXPECT_EQ(d.minimum, 0.0);
            EXPECT_EQ(d.maximum, 1.0);
        }
    }
}

// Documents address a control by its role, so each kind's roles, in the order the kind lists its
// controls, are part of the saved format: a role that moved or changed would send a stored value
// to another control, or have the document refused as naming a control the node lacks.
TEST(ParameterDescriptors, EveryKindKeepsTheRolesDocumentsAddressItsControlsBy) {
    // The row index is the kind's number, and order counts as well as content: vectors are
    // compared element by element, and rows need not be sorted by role (row 25 has 72 between 113
    // and 114). A new kind needs a row here and an entry in kind_parameter_counts.
    const std::vector<std::vector<int>> roles = {
        {},                                                              // 0
        {0, 1},                                                          // 1
        {0},                                                             // 2
        {2, 3, 4},                                                       // 3
        {5, 6, 7, 8, 9, 10, 61, 34, 35, 14},                             // 4
        {11, 12, 7, 13, 42, 62, 34, 35, 14},                             // 5
        {14, 210, 211, 212, 213, 214, 215, 3},                           // 6
        {15, 16, 17, 18, 19, 20, 21, 22, 23},                            // 7
        {16, 17, 18, 19, 20, 21, 7, 34, 35, 46, 63, 45, 64, 65, 47, 48}, // 8
        {24, 0},                                                         // 9
        {28, 25, 26, 27, 7, 29, 30},                                     // 10
        {25, 26, 6, 7},                                                  // 11
        {31, 32, 6, 33, 34, 35, 25, 36, 37, 38, 39, 14, 7, 58, 59},      // 12
        {7, 13, 40, 41, 42, 43, 44, 8, 34, 35, 14, 25, 36},              // 13
        {2, 4, 16, 17, 45, 18, 19, 20, 46, 47, 49, 7, 48},               // 14
        {50, 51, 18, 19, 47, 34, 3, 7},                                  // 15
        {25, 26, 52, 53, 37, 7, 60},                                     // 16
        {25, 26, 52, 53, 1, 7, 60},                                      // 17
        {25, 29, 36, 6, 8, 37, 54, 7},                                   // 18
        {24, 55, 56, 34, 35, 57, 3, 7},                                  // 19
        {28, 25, 36, 29, 66, 27, 37, 52, 67, 34, 35, 14, 3, 7, 60},      // 20
        {68, 69, 19, 64, 65, 71, 47, 70},                                // 21
        {2, 4, 3, 45, 16, 17, 20, 18, 19, 63, 46, 47, 48},               // 22
        {72, 73, 7,  47, 74, 75, 76, 77, 78, 79, 80, 81, 82, 83, 84,  85,
         86, 87, 88, 89, 90, 91, 92, 93, 94, 95, 96, 97, 98, 99, 100, 101},                   // 23
        {16, 17, 20, 45, 102, 18, 64, 19, 23, 63, 46, 34, 35, 47, 48, 7},                     // 24
        {103, 104, 105, 7, 106, 107, 108, 109, 110, 111, 112, 113, 72, 114, 115, 116, 35, 3}, // 25
        {25, 26, 6, 7, 117, 2, 52, 60, 118, 37, 119, 8, 34, 3, 120, 19},                      // 26
        {7, 40, 13, 41, 121, 43, 42, 14, 25, 36, 122, 72, 44, 73, 34, 35, 38, 39},            // 27
        {7,   29,  123, 6,   124, 33,  125, 8,   34,  35,  38,  39,  14,
         3,   126, 127, 128, 129, 130, 131, 132, 133, 134, 135, 136, 137,
         138, 139, 140, 141, 142, 143, 144, 145, 146, 147, 148, 149}, // 28
        {72,  73,  7,   3,   57,  150, 151, 152, 153, 154, 155,
         156, 157, 158, 159, 160, 161, 162, 163, 164, 165},                                // 29
        {166, 167, 45, 168, 16, 4, 169, 18, 19, 7, 170},                                   // 30
        {171, 172, 173, 174, 175, 176, 177, 178, 179, 180, 181, 182, 18, 19, 183},         // 31
        {184, 185, 186, 187, 188, 189, 190, 191, 192, 193, 34, 35, 194, 25, 195, 39, 196}, // 32
        {25, 197, 198, 7, 199, 52, 53, 200, 201, 37, 72, 202, 203, 3, 204, 16, 19},        // 33
        {2, 205, 4, 7, 206, 207, 208, 3, 16, 18, 19, 209, 47, 34, 35, 63, 46, 48},         // 34
    };
    // An ASSERT because the loop indexes `roles` by kind; with a row missing it would read past
    // the end.
    ASSERT_EQ(roles.size(), std::size_t{fx::effect_node_kind_count});
    for (std::uint8_t k = 0; k < fx::effect_node_kind_count; ++k) {
        std::vector<int> listed;
        for (const fx::ParameterDescriptor& d :
             fx::kind_descriptors(static_cast<EffectNodeKind>(k))) {
            listed.push_back(int{d.role});
        }
        EXPECT_EQ(listed, roles[k]) << "kind " << int(k);
    }
}

TEST(ParameterDescriptors, DescribeNodeParameters) {
    EXPECT_TRUE(fx::describe_node_parameters(EffectNodeKind::Input, 0, 0).empty());
    for (std::uint8_t shape = 0; shape < 6; ++shape) {
        // Shapes 3 and 4 lose the middle one of the three EqBand controls, the one in dB with role
        // 3; frequency and Q keep first and last place.
        const auto list = fx::describe_node_parameters(EffectNodeKind::EqBand, shape, 0);
        const bool pass = shape == 3 || shape == 4;
        ASSERT_EQ(list.size(), pass ? 2u : 3u) << int(shape);
        EXPECT_EQ(list.front().name, "Frequency");
        EXPECT_EQ(list.back().name, "Q");
    }
    // The capacity becomes the delay's maximum, and the default of 350 ms is lowered when it does
    // not fit: 200 gives 200 and 200, while 1000 gives 1000 and 350. At exactly 350 the default
    // still fits. The second control is compared with its table record to show that it is
    // untouched.
    const struct {
        float capacity;
        double maximum;
        double default_value;
    } echoes[] = {{200.0f, 200.0, 200.0}, {1000.0f, 1000.0, 350.0}, {350.0f, 350.0, 350.0}};
    for (const auto& e : echoes) {
        const auto list =
            fx::describe_node_parameters(EffectNodeKind::Echo, 0, capacity_bits(e.capacity));
        ASSERT_EQ(list.size(), 10u);
        EXPECT_EQ(list[0].maximum, e.maximum);
        EXPECT_EQ(list[0].default_value, e.default_value);
        EXPECT_EQ(list[1], fx::kind_descriptors(EffectNodeKind::Echo)[1]);
    }
    // Other kinds ignore the settings.
    const auto room = fx::describe_node_parameters(EffectNodeKind::Room, 4, 12345);
    const auto slice = fx::kind_descriptors(EffectNodeKind::Room);
    EXPECT_TRUE(std::equal(room.begin(), room.end(), slice.begin(), slice.end()));
}

TEST(ParameterDescriptors, PhysicalValue) {
    const auto echo = fx::kind_descriptors(EffectNodeKind::Echo);
    const fx::ParameterDescriptor& ping_pong = echo[5];
    const fx::ParameterDescriptor& feedback = echo[1];
    const fx::ParameterDescriptor& offset = echo[6];
    // A range with negative numbers shows that halves round away from zero, as std::round does:
    // -0.5 gives -1 and -2.5 gives -3, where rounding to even would give 0 and -2.
    const fx::ParameterDescriptor signed_whole{"Whole", "", -3, 3, 0, 0, 200, true};
    // Finite input outside the range is held at the nearer end: 2.0 gives 0.98 for the feedback
    // and 7.0 gives 1 for ping-pong. NaN and infinity yield no value, so infinity is not treated
    // as a very large number.
    const struct {
        const fx::ParameterDescriptor* d;
        double in;
        std::optional<double> out;
    } cases[] = {
        {&ping_pong, 0.5, 1.0},
        {&ping_pong, 0.49, 0.0},
        {&ping_pong, 7.0, 1.0},
        {&feedback, 2.0, 0.98},
        {&feedback, -1.0, 0.0},
        {&feedback, 0.5, 0.5},
        {&offset, -100.0, -100.0},
        {&signed_whole, -0.5, -1.0},
        {&signed_whole, -2.5, -3.0},
        {&feedback, nan, std::nullopt},
        {&feedback, std::numeric_limits<double>::infinity(), std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fx::physical_parameter_value(*c.d, c.in), c.out) << c.d->name << " " << c.in;
    }
}

TEST(ParameterDescriptors, AnEchoWithoutBufferCapacityPinsItsDelayAtZero) {
    // A range whose minimum equals its maximum is valid: every value maps onto that one point.
    const auto list =
        fx::describe_node_parameters(EffectNodeKind::Echo, 0, std::bit_cast<std::uint32_t>(0.0f));
    const fx::ParameterDescriptor& delay = list[0];
    ASSERT_EQ(delay.name, "Delay");
    ASSERT_EQ(delay.minimum, delay.maximum);
    EXPECT_EQ(delay.default_value, 0.0);
    for (const double in : {0.0, 350.0, -20.0}) {
        EXPECT_EQ(fx::physical_parameter_value(delay, in), 0.0) << in;
    }
    // The whole-number path must cope with a range of zero width too: 7.6 gives 2. NaN is still
    // refused, although the range leaves a single possible answer.
    const fx::ParameterDescriptor fixed_whole{"Fixed", "", 2, 2, 2, 0, 201, true};
    EXPECT_EQ(fx::physical_parameter_value(fixed_whole, 7.6), 2.0);
    EXPECT_EQ(fx::physical_parameter_value(fixed_whole, nan), std::nullopt);
}

TEST(ParameterDescriptors, SlotsStepTheirSmoother) {
    std::vector<fx::ParameterSlot> slots(2);
    // One step moves the value from 0 towards 1 by coefficient * (1 - 0), so the first result is
    // the coefficient itself. The second slot already rests at its target and stays at 0.25.
    slots[0].value = dsp::new_smoothed_value(0.0, 10.0, 48000.0);
    slots[0].value.target = 1.0;
    slots[1].value = dsp::new_smoothed_value(0.25, 0.0, 48000.0);
    std::size_t allocations = 0;
    double first = 0.0;
    double second = 0.0;
    allocations = test_support::count_allocations([&] {
        first = fx::advance_parameter_slot(slots, 0);
        second = fx::advance_parameter_slot(slots, 1);
    });
    EXPECT_EQ(allocations, 0u);
    EXPECT_EQ(first, slots[0].value.coefficient);
    EXPECT_EQ(second, 0.25);
}

// An index past the node's slots is a caller's error that assertions report; without them it
// reads the last slot, never past the end, and an empty list reads 0.
TEST(ParameterDescriptors, AnIndexPastTheSlotsReadsTheLastSlot) {
#ifndef NDEBUG
    GTEST_SKIP() << "assertions report the index";
#else
    // Kept in a larger block whose slot after the last is distinguishable.
    std::vector<fx::ParameterSlot> block(4);
    // The block holds 0.5, 1.5, 2.5 and 3.5, and the span below covers the first two. A read past
    // the span would return 2.5 for index 2 or 3.5 for index 3, so 1.5 shows that the index was
    // held at the last slot.
    for (std::size_t i = 0; i < block.size(); ++i)
        block[i].value = dsp::new_smoothed_value(0.5 + static_cast<double>(i), 0.0, 48000.0);
    const std::span<fx::ParameterSlot> slots(block.data(), 2);
    for (const std::size_t index : {std::size_t{2}, std::size_t{3}, std::size_t{1000}})
        EXPECT_EQ(fx::advance_parameter_slot(slots, index), 1.5) << index;
    // An empty span has no last slot to fall back on, so this case needs its own answer.
    EXPECT_EQ(fx::advance_parameter_slot(std::span<fx::ParameterSlot>(), 0), 0.0);
#endif
}

} // namespace
