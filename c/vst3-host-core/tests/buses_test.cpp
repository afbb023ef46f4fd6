#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "test_support/alloc_counter.hpp"
#include "vst3_host/runtime/buses.hpp"

namespace {

using namespace vst3_host;

std::vector<float> channel(const vst3::AudioBusBuffers& entry, int c, std::size_t n) {
    return {entry.channel_buffers32[c], entry.channel_buffers32[c] + n};
}

TEST(BusBuffers, MainInputShapes) {
    // A mono main input gets the average of left and right; a 4-channel bus gets left, right
    // and two silent channels.
    const std::vector<float> left{1, 2, 3, 4}, right{3, 4, 5, 6};
    {
        auto set = build_bus_buffers({{{1, true}}, {{4, true}}}, 8);
        ASSERT_TRUE(set);
        const auto chunk = prepare_chunk_buses(*set, left, right, 4, std::monostate{});
        ASSERT_EQ(chunk.input_count, 1);
        EXPECT_EQ(channel(chunk.inputs[0], 0, 4), (std::vector<float>{2, 3, 4, 5}));
        EXPECT_EQ(chunk.inputs[0].silence_flags, 0u);
        // The output starts as a copy of the input, so an untouched output passes it through.
        ASSERT_EQ(chunk.output_count, 1);
        EXPECT_EQ(channel(chunk.outputs[0], 0, 4), left);
        EXPECT_EQ(channel(chunk.outputs[0], 1, 4), right);
        EXPECT_EQ(channel(chunk.outputs[0], 3, 4), (std::vector<float>(4, 0.0f)));
    }
    {
        auto set = build_bus_buffers({{{4, true}}, {}}, 4);
        ASSERT_TRUE(set);
        // Garbage a plug-in left in the extra channels is zeroed again.
        set->inputs[0].channels[2].assign(4, 9.0f);
        const auto chunk = prepare_chunk_buses(*set, left, right, 4, std::monostate{});
        EXPECT_EQ(chunk.inputs[0].num_channels, 4);
        EXPECT_EQ(channel(chunk.inputs[0], 0, 4), left);
        EXPECT_EQ(channel(chunk.inputs[0], 1, 4), right);
        EXPECT_EQ(channel(chunk.inputs[0], 2, 4), (std::vector<float>(4, 0.0f)));
        EXPECT_EQ(channel(chunk.inputs[0], 3, 4), (std::vector<float>(4, 0.0f)));
        EXPECT_EQ(chunk.output_count, 0);
        EXPECT_EQ(chunk.outputs, nullptr);
    }
}

TEST(BusBuffers, SilentFlagsAndSidechain) {
    // Main, sidechain (active aux) and an inactive aux input; main and inactive aux output.
    const BusTopology topology{{{2, true}, {2, true}, {1, false}}, {{2, true}, {3, false}}};
    auto set = build_bus_buffers(topology, 4);
    ASSERT_TRUE(set);
    EXPECT_EQ(set->sidechain, 1u);
    EXPECT_TRUE(bus_buffers_match(*set, topology));
    const std::vector<float> left{1, 1, 1, 1}, right{2, 2, 2, 2}, side{7, 7, 7, 7};
    set->outputs[1].channels[2].assign(4, 5.0f);

    auto chunk = prepare_chunk_buses(*set, left, right, 4, std::monostate{});
    // No sidechain signal in this chunk: zeros, flagged silent although the bus is active.
    EXPECT_EQ(chunk.inputs[1].silence_flags, 0x3u);
    EXPECT_EQ(channel(chunk.inputs[1], 0, 4), (std::vector<float>(4, 0.0f)));
    EXPECT_EQ(chunk.inputs[2].silence_flags, 0x1u);
    EXPECT_EQ(chunk.outputs[1].silence_flags, 0x7u);
    EXPECT_EQ(channel(chunk.outputs[1], 2, 4), (std::vector<float>(4, 0.0f)));

    chunk = prepare_chunk_buses(*set, left, right, 4, MonoSidechain{side});
    EXPECT_EQ(chunk.inputs[1].silence_flags, 0u);
    EXPECT_EQ(channel(chunk.inputs[1], 0, 4), side);
    chunk = prepare_chunk_buses(*set, left, right, 4, StereoSidechain{side, left});
    EXPECT_EQ(channel(chunk.inputs[1], 1, 4), left);

    EXPECT_FALSE(bus_buffers_match(*set, {{{2, true}, {2, false}, {1, false}}, {{2, true}}}));
    EXPECT_FALSE(bus_buffers_match(*set, {{{2, true}, {2, true}, {1, false}}, {{2, true}}}));
}

TEST(BusBuffers, OnlyTheSidechainBusCarriesTheSidechainSignal) {
    // Main, sidechain, a second active aux and a mono inactive aux: whatever a plug-in left in
    // the extra buses, a chunk with a sidechain signal fills the sidechain bus alone.
    const BusTopology topology{{{2, true}, {2, true}, {2, true}, {1, false}}, {{2, true}}};
    const std::vector<float> left{1, 1, 1, 1}, right{2, 2, 2, 2}, side{7, 7, 7, 7};
    const std::vector<float> zeros(4, 0.0f);
    const SidechainInput signals[] = {MonoSidechain{side}, StereoSidechain{side, right}};
    for (const SidechainInput& signal : signals) {
        SCOPED_TRACE(signal.index());
        auto set = build_bus_buffers(topology, 4);
        ASSERT_TRUE(set);
        ASSERT_EQ(set->sidechain, 1u);
        for (std::size_t i = 2; i < set->inputs.size(); ++i)
            for (auto& c : set->inputs[i].channels)
                c.assign(4, 9.0f);
        const auto chunk = prepare_chunk_buses(*set, left, right, 4, signal);
        ASSERT_EQ(chunk.input_count, 4);
        EXPECT_EQ(channel(chunk.inputs[1], 0, 4), side);
        EXPECT_EQ(chunk.inputs[1].silence_flags, 0u);
        EXPECT_EQ(channel(chunk.inputs[2], 0, 4), zeros);
        EXPECT_EQ(channel(chunk.inputs[2], 1, 4), zeros);
        EXPECT_EQ(chunk.inputs[2].silence_flags, 0u) << "an active bus is not flagged";
        EXPECT_EQ(channel(chunk.inputs[3], 0, 4), zeros);
        EXPECT_EQ(chunk.inputs[3].silence_flags, 0x1u);
    }
}

TEST(BusBuffers, TheSidechainFallsSilentWhenItsSignalStops) {
    // A chunk without a sidechain signal after one with it: the bus must not replay the last
    // signal to the plug-in.
    auto set = build_bus_buffers({{{2, true}, {1, true}}, {{2, true}}}, 4);
    ASSERT_TRUE(set);
    const std::vector<float> left{1, 1, 1, 1}, right{2, 2, 2, 2}, side{7, 6, 5, 4};
    auto chunk = prepare_chunk_buses(*set, left, right, 4, MonoSidechain{side});
    EXPECT_EQ(channel(chunk.inputs[1], 0, 4), side);
    chunk = prepare_chunk_buses(*set, left, right, 4, std::monostate{});
    EXPECT_EQ(channel(chunk.inputs[1], 0, 4), (std::vector<float>(4, 0.0f)));
    EXPECT_EQ(chunk.inputs[1].silence_flags, 0x1u);
    // A stereo signal into the mono sidechain bus is averaged like the main input.
    chunk = prepare_chunk_buses(*set, left, right, 4, StereoSidechain{side, left});
    EXPECT_EQ(channel(chunk.inputs[1], 0, 4), (std::vector<float>{4, 3.5f, 3, 2.5f}));
    EXPECT_EQ(chunk.inputs[1].silence_flags, 0u);
}

// A plug-in may declare its active sidechain bus with no channels: a mono signal for it has
// nowhere to go and is dropped, while the main input still arrives.
TEST(BusBuffers, AMonoSignalForASidechainWithoutChannelsIsDropped) {
    auto set = build_bus_buffers({{{2, true}, {0, true}}, {{2, true}}}, 4);
    ASSERT_TRUE(set);
    ASSERT_EQ(set->sidechain, 1u);
    const std::vector<float> left{1, 1, 1, 1}, right{2, 2, 2, 2}, side{7, 6, 5, 4};
    const auto chunk = prepare_chunk_buses(*set, left, right, 4, MonoSidechain{side});
    ASSERT_EQ(chunk.input_count, 2);
    EXPECT_EQ(chunk.inputs[1].num_channels, 0);
    EXPECT_EQ(channel(chunk.inputs[0], 0, 4), left);
    EXPECT_EQ(channel(chunk.inputs[0], 1, 4), right);
}

TEST(BusBuffers, SilenceMaskWidths) {
    auto set = build_bus_buffers({{{0, false}, {64, false}, {1, false}}, {}}, 1);
    ASSERT_TRUE(set);
    EXPECT_EQ(set->sidechain, std::nullopt);
    const std::vector<float> one{0.5f};
    const auto chunk = prepare_chunk_buses(*set, one, one, 1, std::monostate{});
    EXPECT_EQ(chunk.inputs[0].silence_flags, 0u);
    EXPECT_EQ(chunk.inputs[0].channel_buffers32, nullptr);
    EXPECT_EQ(chunk.inputs[1].silence_flags, ~std::uint64_t{0});
    EXPECT_EQ(chunk.inputs[2].silence_flags, 1u);
}

TEST(BusBuffers, ReadMainOutput) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    {
        auto set = build_bus_buffers({{}, {{2, true}}}, 4);
        ASSERT_TRUE(set);
        set->outputs[0].channels[0] = {1, nan, 3, 4};
        set->outputs[0].channels[1] = {-inf, 6, 7, 8};
        std::vector<float> left(4, -1), right(4, -1);
        EXPECT_EQ(read_main_output(*set, left, right, 4), 2u);
        EXPECT_EQ(left, (std::vector<float>{1, 0, 3, 4}));
        EXPECT_EQ(right, (std::vector<float>{0, 6, 7, 8}));
    }
    {
        auto set = build_bus_buffers({{}, {{1, true}}}, 2);
        ASSERT_TRUE(set);
        set->outputs[0].channels[0] = {0.25f, 0.5f};
        std::vector<float> left(2), right(2);
        EXPECT_EQ(read_main_output(*set, left, right, 2), 0u);
        EXPECT_EQ(left, (std::vector<float>{0.25f, 0.5f}));
        EXPECT_EQ(right, left);
    }
    for (const BusTopology& t : {BusTopology{{{2, true}}, {}}, BusTopology{{}, {{0, true}}}}) {
        auto set = build_bus_buffers(t, 2);
        ASSERT_TRUE(set);
        std::vector<float> left{3, 4}, right{5, 6};
        EXPECT_EQ(read_main_output(*set, left, right, 2), 0u);
        EXPECT_EQ(left, (std::vector<float>{3, 4}));
        EXPECT_EQ(right, (std::vector<float>{5, 6}));
    }
}

TEST(BusBuffers, ResizeKeepsEntriesValid) {
    auto set = build_bus_buffers({{{2, true}}, {{2, true}}}, 2);
    ASSERT_TRUE(set);
    ASSERT_TRUE(resize_bus_buffers(*set, 512));
    for (const auto& c : set->inputs[0].channels)
        EXPECT_EQ(c.size(), 512u);
    EXPECT_EQ(set->input_entries[0].channel_buffers32[1], set->inputs[0].channels[1].data());
    ASSERT_TRUE(resize_bus_buffers(*set, 3));
    EXPECT_EQ(set->outputs[0].channels[0].size(), 3u);

    // A chunk longer than the prepared block is cut to it rather than overrun.
    const std::vector<float> long_input(8, 1.0f);
    const auto chunk = prepare_chunk_buses(*set, long_input, long_input, 8, std::monostate{});
    EXPECT_EQ(chunk.inputs[0].channel_buffers32[0][2], 1.0f);
}

TEST(BusBuffers, ChunkWorkDoesNotAllocate) {
    auto set = build_bus_buffers({{{1, true}, {2, true}}, {{2, true}, {2, false}}}, 256);
    ASSERT_TRUE(set);
    const std::vector<float> in(256, 0.5f);
    std::vector<float> left(256), right(256);
    const std::size_t n = test_support::count_allocations([&] {
        (void)prepare_chunk_buses(*set, in, in, 256, std::monostate{});
        (void)prepare_chunk_buses(*set, in, in, 128, MonoSidechain{in});
        (void)prepare_chunk_buses(*set, in, in, 64, StereoSidechain{in, in});
        (void)read_main_output(*set, left, right, 256);
    });
    EXPECT_EQ(n, 0u);
}

} // namespace
