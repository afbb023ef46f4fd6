/*
 * Checks how a sorted list of controller changes is cut into render chunks and written into
 * prepared parameter queues. `midi_chunk_end` chooses where a chunk stops, then
 * `fill_midi_parameter_changes` writes that span with offsets counted from the chunk's start.
 * Before a step to a new value a hold point repeats the old one, so the parameter jumps instead of
 * sliding. Callers clear the queues before each fill and continue from the returned end. The lists
 * are grouped by parameter, with rising positions inside each group.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support/alloc_counter.hpp"
#include "vst3_host/runtime/midiinput.hpp"

namespace {

using namespace vst3_host;
using Points = std::vector<ParameterPoint>;

ComPtr<ParameterChanges> make_changes(std::size_t capacity = instance_parameter_queues) {
    return std::move(try_new_parameter_changes(capacity).value());
}

std::vector<std::pair<vst3::ParamID, Points>> queues_of(ParameterChanges& changes) {
    std::vector<std::pair<vst3::ParamID, Points>> out;
    for (vst3::int32 i = 0; i < changes.getParameterCount(); ++i) {
        // The cast gives access to `points()`, which the interface pointer does not offer. The
        // pair keeps its own vector, so the result stays usable after the queues are cleared for
        // the next chunk.
        auto* queue = static_cast<ParameterQueue*>(changes.getParameterData(i));
        out.emplace_back(queue->getParameterId(), queue->points());
    }
    return out;
}

/// Changes of one parameter at the given positions, values position / 100.
std::vector<ControllerChange> run_of(vst3::ParamID id, std::vector<std::uint64_t> positions) {
    // The fields are position, value, event index and parameter id; the index rises with the
    // position.
    std::vector<ControllerChange> out;
    for (std::size_t i = 0; i < positions.size(); ++i)
        out.push_back({positions[i], static_cast<double>(positions[i]) / 100.0, i, id});
    return out;
}

/// Renders a block the way the render loop cuts it: the chunk ends, and each chunk's queues.
struct Rendered {
    // Exclusive ends: chunk k runs from the previous end, or 0 for the first, up to `ends[k]`.
    std::vector<std::uint64_t> ends;
    std::vector<std::vector<std::pair<vst3::ParamID, Points>>> chunks;
};
Rendered render(const std::vector<ControllerChange>& changes, std::uint64_t frames,
                std::uint64_t max_chunk = 512) {
    Rendered r;
    auto queues = make_changes();
    for (std::uint64_t start = 0; start < frames;) {
        // The limit passed in is the largest end allowed. The result may be earlier, when a change
        // has to open the next chunk or the points would not fit.
        const std::uint64_t end =
            midi_chunk_end(changes, start, std::min(frames, start + max_chunk));
        // Each chunk must take at least one frame, or `start` would stay where it is and the loop
        // would not finish.
        EXPECT_GT(end, start);
        queues->clear();
        EXPECT_TRUE(fill_midi_parameter_changes(changes, *queues, start, end));
        r.ends.push_back(end);
        r.chunks.push_back(queues_of(*queues));
        start = end;
    }
    return r;
}

TEST(MidiInput, ExampleStepsWithHoldPoints) {
    const std::vector<ControllerChange> changes = {
        {0, 0.2, 0, 5}, {100, 0.5, 1, 5}, {101, 0.9, 2, 5}};
    const auto r = render(changes, 512);
    ASSERT_EQ(r.ends, std::vector<std::uint64_t>{512});
    // The hold at 99 keeps 0.2 until the step at 100. The change at 101 gets no hold, because
    // offset 100 already carries a point of its own.
    const Points expected = {{0, 0.2}, {99, 0.2}, {100, 0.5}, {101, 0.9}};
    ASSERT_EQ(r.chunks[0].size(), 1u);
    EXPECT_EQ(r.chunks[0][0].first, 5u);
    EXPECT_EQ(r.chunks[0][0].second, expected);
}

TEST(MidiInput, ChunkEndsAndQueues) {
    using Queues = std::vector<std::pair<vst3::ParamID, Points>>;
    struct Case {
        const char* name;
        std::vector<ControllerChange> changes;
        std::uint64_t max_chunk;
        std::vector<std::uint64_t> ends;
        std::vector<Queues> chunks;
    };
    // Offsets are relative to the chunk. With changes at 0 and 200 and chunks of 128, the second
    // chunk starts at 128: the change lands on 200 - 128 = 72, and the hold on 71 repeats the
    // value from the first chunk. A first change at 300 has no earlier value to hold, so the chunk
    // is cut there and the change becomes offset 0 of the next one.
    const Case cases[] = {
        {"empty list", {}, 512, {512}, {{}}},
        {"single change at 0, nothing later",
         run_of(1, {0}),
         128,
         {128, 256, 384, 512},
         {{{1, {{0, 0.0}}}}, {}, {}, {}}},
        {"first change at 300 opens a chunk",
         run_of(1, {300}),
         512,
         {300, 512},
         {{}, {{1, {{0, 3.0}}}}}},
        {"earlier chunk's value held before a later change",
         run_of(1, {0, 200}),
         128,
         {128, 256, 384, 512},
         {{{1, {{0, 0.0}}}}, {{1, {{71, 0.0}, {72, 2.0}}}}, {}, {}}},
        {"change on a chunk's first sample needs no hold",
         run_of(1, {0, 128}),
         128,
         {128, 256, 384, 512},
         {{{1, {{0, 0.0}}}}, {{1, {{0, 1.28}}}}, {}, {}}},
        {"offsets 10 and 40",
         {{10, 0.25, 0, 1}, {40, 0.75, 1, 1}},
         512,
         {10, 512},
         {{}, {{1, {{0, 0.25}, {29, 0.25}, {30, 0.75}}}}}},
        {"several parameters, one queue each in id order",
         {{0, 0.1, 0, 2}, {5, 0.2, 1, 2}, {0, 0.3, 2, 9}},
         512,
         {512},
         {{{2, {{0, 0.1}, {4, 0.1}, {5, 0.2}}}, {9, {{0, 0.3}}}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = render(c.changes, 512, c.max_chunk);
        EXPECT_EQ(r.ends, c.ends);
        EXPECT_EQ(r.chunks, c.chunks);
    }
}

TEST(MidiInput, FortyChangesSplitWherePointsWouldPass32) {
    std::vector<std::uint64_t> positions;
    // A gap of 2 leaves the odd frame between two changes free for a hold point.
    for (std::uint64_t i = 0; i < 40; ++i)
        positions.push_back(2 * i);
    const auto changes = run_of(3, positions);
    const auto r = render(changes, 512);
    // 1 point at 0, then 2 per change: the 17th change (position 32) would be the 33rd point.
    // The next chunk starts on that change without a hold point and splits the same way.
    ASSERT_EQ(r.ends, (std::vector<std::uint64_t>{32, 64, 512}));
    ASSERT_EQ(r.chunks[0].size(), 1u);
    // Positions 0 to 30 are 16 changes: one point for the first and two for each of the other 15,
    // so 1 + 30 = 31.
    EXPECT_EQ(r.chunks[0][0].second.size(), 31u);
    EXPECT_EQ(r.chunks[1][0].second.front(), (ParameterPoint{0, 0.32}));
    std::size_t total_changes = 0;
    for (const auto& chunk : r.chunks)
        for (const auto& [id, points] : chunk)
            for (const auto& p : points)
                total_changes += (p.offset % 2 == 0) ? 1 : 0; // own points sit on even offsets
    // The chunks start at 0, 32 and 64, all even, so parity still tells own points from holds.
    // They carry 16 + 16 + 8 changes.
    EXPECT_EQ(total_changes, 40u);
    for (const auto& chunk : r.chunks)
        for (const auto& [id, points] : chunk)
            EXPECT_LE(points.size(), parameter_queue_points);
}

TEST(MidiInput, FailsWithoutAFreeQueueOrWithTooManyPoints) {
    const auto changes = std::vector<ControllerChange>{{0, 0.1, 0, 1}, {0, 0.2, 1, 2}};
    // There is room for one parameter while the changes name two, so the second one finds no
    // queue.
    auto one = make_changes(1);
    const auto r = fill_midi_parameter_changes(changes, *one, 0, 512);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "the prepared VST3 parameter queue is unavailable");
    EXPECT_EQ(one->active_count(), 1u); // the queue taken before stays taken

    std::vector<std::uint64_t> positions;
    for (std::uint64_t i = 0; i < 40; ++i)
        positions.push_back(2 * i);
    const auto many = run_of(3, positions);
    auto queues = make_changes();
    // Offers the whole run to one queue without cutting it first: 1 + 39 * 2 = 79 points, far past
    // the 32 that fit.
    EXPECT_FALSE(fill_midi_queue(*queues, 3, many, 0, many.size(), 0));
    // Too many points are refused before a queue is taken, unlike the failure above, which leaves
    // the first queue in use.
    EXPECT_EQ(queues->active_count(), 0u);
}

TEST(MidiInput, DoesNotAllocate) {
    const auto changes = run_of(4, {0, 10, 20, 300});
    auto queues = make_changes();
    // The changes and the queues are built before the counting starts, so the count covers just
    // cutting, clearing and filling.
    const std::size_t n = test_support::count_allocations([&] {
        for (std::uint64_t start = 0; start < 512;) {
            const std::uint64_t end = midi_chunk_end(changes, start, 512);
            queues->clear();
            (void)fill_midi_parameter_changes(changes, *queues, start, end);
            start = end;
        }
    });
    EXPECT_EQ(n, 0u);
}

} // namespace
