#include "fx/graph/descriptors.hpp"

#include <bit>
#include <cmath>
#include <iterator>
#include <limits>
#include <set>
#include <string_view>

#include <gtest/gtest.h>

#include "testing/alloc_counter.hpp"

namespace {

using fx::EffectNodeKind;
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// Parameter counts per kind as the node kind table lists them, independent of the records.
constexpr std::size_t kind_parameter_counts[fx::effect_node_kind_count] = {
    0, 2, 1,  3, 10, 9,  8,  9,  16, 2,  7,  4,  15, 13, 13, 8,  7,  7,
    8, 8, 15, 8, 13, 32, 16, 18, 16, 18, 38, 21, 11, 15, 17, 17, 18,
};

std::uint32_t capacity_bits(float ms) {
    return std::bit_cast<std::uint32_t>(ms);
}

TEST(ParameterDescriptors, TableShape) {
    EXPECT_EQ(fx::parameter_descriptor_table().size(), 422u);
    std::size_t records_after_eq = 0;
    for (std::uint8_t k = 0; k < fx::effect_node_kind_count; ++k) {
        const auto kind = static_cast<EffectNodeKind>(k);
        const auto slice = fx::kind_descriptors(kind);
        EXPECT_EQ(slice.size(), kind_parameter_counts[k]) << int(k);
        if (k >= 4) {
            records_after_eq += slice.size();
        }
        std::set<fx::ParameterRole> roles;
        for (const fx::ParameterDescriptor& d : slice) {
            EXPECT_TRUE(roles.insert(d.role).second) << int(k) << " repeats role " << int(d.role);
            EXPECT_LE(d.role, 215) << d.name;
            EXPECT_LE(d.minimum, d.default_value) << d.name;
            EXPECT_LE(d.default_value, d.maximum) << d.name;
            EXPECT_GE(d.smoothing_ms, 0.0) << d.name;
            EXPECT_FALSE(d.name.empty());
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
    EXPECT_EQ(fx::kind_descriptors(EffectNodeKind::EnvelopeFilter).data() + 18,
              fx::parameter_descriptor_table().data() + 422);
}

TEST(ParameterDescriptors, KindsPastTheLastHaveNoParameters) {
    // A kind byte from outside the table (35 is the first) describes nothing, while the last real
    // kind still has its own slice; a node of an unknown kind shows no controls.
    const auto last = static_cast<EffectNodeKind>(fx::effect_node_kind_count - 1);
    EXPECT_EQ(fx::kind_descriptors(last).size(), kind_parameter_counts[34]);
    EXPECT_EQ(fx::describe_node_parameters(last, 0, 0).size(), kind_parameter_counts[34]);
    for (const int byte : {int{fx::effect_node_kind_count}, 36, 255}) {
        const auto kind = static_cast<EffectNodeKind>(byte);
        EXPECT_TRUE(fx::kind_descriptors(kind).empty()) << byte;
        EXPECT_TRUE(fx::describe_node_parameters(kind, 0, 0).empty()) << byte;
    }
}

TEST(ParameterDescriptors, StereoImageGraphCopiesItsSlice) {
    const auto copy = fx::stereo_image_graph_descriptors();
    const auto slice = fx::kind_descriptors(EffectNodeKind::StereoImage);
    ASSERT_EQ(copy.size(), 8u);
    EXPECT_NE(copy.data(), slice.data());
    EXPECT_TRUE(std::equal(copy.begin(), copy.end(), slice.begin(), slice.end()));
}

TEST(ParameterDescriptors, KnownRecords) {
    const auto& table = fx::parameter_descriptor_table();
    EXPECT_EQ(table[0], (fx::ParameterDescriptor{"Level", "linear", 0, 4, 1, 10, 0, false}));
    EXPECT_EQ(table[4], (fx::ParameterDescriptor{"Q", "Q", 0.1, 24, 0.707, 5, 4, false}));
    EXPECT_EQ(table[5], (fx::ParameterDescriptor{"Delay", "ms", 0, 5000, 350, 0, 5, false}));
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
        if (d.name == "Dry/wet") {
            EXPECT_EQ(d.role, 7) << d.default_value;
            EXPECT_EQ(d.minimum, 0.0);
            EXPECT_EQ(d.maximum, 1.0);
        }
    }
}

TEST(ParameterDescriptors, DescribeNodeParameters) {
    EXPECT_TRUE(fx::describe_node_parameters(EffectNodeKind::Input, 0, 0).empty());
    for (std::uint8_t shape = 0; shape < 6; ++shape) {
        const auto list = fx::describe_node_parameters(EffectNodeKind::EqBand, shape, 0);
        const bool pass = shape == 3 || shape == 4;
        ASSERT_EQ(list.size(), pass ? 2u : 3u) << int(shape);
        EXPECT_EQ(list.front().name, "Frequency");
        EXPECT_EQ(list.back().name, "Q");
    }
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
    const fx::ParameterDescriptor signed_whole{"Whole", "", -3, 3, 0, 0, 200, true};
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
    const fx::ParameterDescriptor fixed_whole{"Fixed", "", 2, 2, 2, 0, 201, true};
    EXPECT_EQ(fx::physical_parameter_value(fixed_whole, 7.6), 2.0);
    EXPECT_EQ(fx::physical_parameter_value(fixed_whole, nan), std::nullopt);
}

TEST(ParameterDescriptors, SlotsStepTheirSmoother) {
    std::vector<fx::ParameterSlot> slots(2);
    slots[0].value = fft::new_smoothed_value(0.0, 10.0, 48000.0);
    slots[0].value.target = 1.0;
    slots[1].value = fft::new_smoothed_value(0.25, 0.0, 48000.0);
    std::size_t allocations = 0;
    double first = 0.0;
    double second = 0.0;
    allocations = testing_support::count_allocations([&] {
        first = fx::advance_parameter_slot(slots, 0);
        second = fx::advance_parameter_slot(slots, 1);
    });
    EXPECT_EQ(allocations, 0u);
    EXPECT_EQ(first, slots[0].value.coefficient);
    EXPECT_EQ(second, 0.25);
}

} // namespace
