/*
 * Checks the parameter queues exchanged between host and plug-in during processing, and the
 * automation lanes that fill them. Many calls go through raw interface slots, as a plug-in would
 * make them, while the host side is called directly. Input queues are emptied by clear() and then
 * filled per chunk from lanes, host edits or plug-in calls. Output changes accept points between
 * begin_block and end_block, after which the recorded points can be read in position order.
 * Storage is reserved at creation, so the tests look closely at what happens when it is full, and
 * the last one counts allocations.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "raw_call.hpp"
#include "test_support/alloc_counter.hpp"
#include "vst3_host/com/params.hpp"

namespace {

using namespace vst3_host;
using vst3_test::call_slot;

// Slots after the three FUnknown ones.
constexpr std::size_t get_parameter_count = 3, get_parameter_data = 4, add_parameter_data = 5;
// These slots belong to the queue's table, the ones above to the changes object's. Slot 3 means a
// different method in each, so a constant is valid only with the matching kind of object.
constexpr std::size_t get_parameter_id = 3, get_point_count = 4, get_point = 5, add_point = 6;

// The id is passed by address, as the interface demands, and the address is that of this
// function's own parameter, valid just for the call. index may be null when the caller does not
// need the position.
void* add_data(void* changes, vst3::ParamID id, vst3::int32* index) {
    return call_slot<void*>(changes, add_parameter_data, static_cast<const vst3::ParamID*>(&id),
                            index);
}
vst3::tresult add_pt(void* queue, vst3::int32 offset, double value, vst3::int32* index = nullptr) {
    return call_slot<vst3::tresult>(queue, add_point, offset, value, index);
}
vst3::int32 count_of(void* object) {
    return call_slot<vst3::int32>(object, get_parameter_count);
}

// The downcast holds because a ParameterChanges hands out its own ParameterQueue objects. The
// points are returned by value, so they survive a later clear(). A missing queue and an empty one
// both give an empty vector here, so tests that care check active_count() as well.
std::vector<ParameterPoint> queue_points(ParameterChanges& changes, int index) {
    auto* queue = static_cast<ParameterQueue*>(changes.getParameterData(index));
    return queue != nullptr ? queue->points() : std::vector<ParameterPoint>{};
}

ComPtr<ParameterChanges> make_changes(std::size_t capacity = instance_parameter_queues) {
    auto made = try_new_parameter_changes(capacity);
    // ASSERT cannot be used in a function that returns a value, so a failure is recorded here and
    // the caller receives a null pointer.
    EXPECT_TRUE(made);
    return made ? std::move(*made) : ComPtr<ParameterChanges>{};
}

// The plug-in's view of the input queues: counts, lookups, points and argument checks.
TEST(InputParameterChanges, PluginCalls) {
    auto changes = make_changes();
    // The cast to the interface comes before the conversion to void*, since a raw call needs the
    // address of that interface's table, which may differ from the object's own address.
    void* raw = static_cast<vst3::IParameterChanges*>(changes.get());
    EXPECT_EQ(changes->capacity(), 256u);

    // An empty chunk: nothing in use, null for ProcessData.
    EXPECT_EQ(count_of(raw), 0);
    EXPECT_EQ(changes->for_process(), nullptr);
    EXPECT_EQ(call_slot<void*>(raw, get_parameter_data, vst3::int32{0}), nullptr);
    EXPECT_EQ(add_data(raw, 7, nullptr) != nullptr, true);
    // With one queue in use the valid index range is just 0, so -1 and 1 test both of its edges.
    EXPECT_EQ(call_slot<void*>(raw, get_parameter_data, vst3::int32{-1}), nullptr);
    EXPECT_EQ(call_slot<void*>(raw, get_parameter_data, vst3::int32{1}), nullptr);
    // for_process() switches from null to the object itself as soon as one queue is in use, even
    // though that queue holds no points yet.
    EXPECT_EQ(changes->for_process(), changes.get());

    // The same id answers the same queue and index.
    vst3::int32 index = -1;
    void* again = add_data(raw, 7, &index);
    EXPECT_EQ(index, 0);
    EXPECT_EQ(again, call_slot<void*>(raw, get_parameter_data, vst3::int32{0}));
    EXPECT_EQ(call_slot<vst3::ParamID>(again, get_parameter_id), 7u);
    // A null id pointer is answered with null instead of being read.
    EXPECT_EQ(call_slot<void*>(raw, add_parameter_data, static_cast<const vst3::ParamID*>(nullptr),
                               &index),
              nullptr);

    // addPoint: negative offsets become 0, a 33rd point is refused and stores nothing.
    vst3::int32 point_index = -1;
    EXPECT_EQ(add_pt(again, -5, 0.25, &point_index), vst3::kResultOk);
    EXPECT_EQ(point_index, 0);
    vst3::int32 offset = -1;
    double value = -1;
    EXPECT_EQ(call_slot<vst3::tresult>(again, get_point, vst3::int32{0}, &offset, &value),
              vst3::kResultOk);
    EXPECT_EQ(offset, 0);
    EXPECT_EQ(value, 0.25);
    // One point is already stored, so these 31 bring the queue to its limit of 32.
    for (int i = 1; i < 32; ++i)
        ASSERT_EQ(add_pt(again, i, 0.5), vst3::kResultOk);
    EXPECT_EQ(add_pt(again, 40, 0.5), vst3::kOutOfMemory);
    EXPECT_EQ(call_slot<vst3::int32>(again, get_point_count), 32);

    // getPoint's argument checks.
    struct Case {
        vst3::int32 index;
        bool null_offset, null_value;
        vst3::tresult result;
    };
    // Index 31 is the last stored point and 32 the first one past it. The two null cases use the
    // valid index 0, so the missing output pointer alone causes the refusal.
    for (const Case c :
         {Case{31, false, false, vst3::kResultOk}, Case{32, false, false, vst3::kInvalidArgument},
          Case{-1, false, false, vst3::kInvalidArgument},
          Case{0, false, true, vst3::kInvalidArgument},
          Case{0, true, false, vst3::kInvalidArgument}}) {
        EXPECT_EQ(call_slot<vst3::tresult>(again, get_point, c.index,
                                           c.null_offset ? nullptr : &offset,
                                           c.null_value ? nullptr : &value),
                  c.result)
            << c.index;
    }

    // Every queue in use: a new id gets null and the index is left alone.
    for (vst3::ParamID id = 100; count_of(raw) < 256; ++id)
        ASSERT_NE(add_data(raw, id, nullptr), nullptr);
    // Ids 100 to 354 joined id 7, which makes 256 queues. 77 is a marker no lookup would return,
    // so finding it unchanged shows that the refused call wrote nothing.
    index = 77;
    EXPECT_EQ(add_data(raw, 5000, &index), nullptr);
    EXPECT_EQ(index, 77);
    // A full pool stops new ids but not known ones: id 7 is still found at index 0.
    EXPECT_NE(add_data(raw, 7, &index), nullptr);
    EXPECT_EQ(index, 0);

    // A new chunk empties the queues in use.
    changes->clear();
    EXPECT_EQ(count_of(raw), 0);
    // The pointer taken before clear() still refers to a live queue; the object stays in the pool
    // and just its contents are dropped.
    EXPECT_EQ(call_slot<vst3::int32>(again, get_point_count), 0);

    void* queried = nullptr;
    EXPECT_EQ(changes->queryInterface(vst3::IParameterChanges::iid.data(), &queried),
              vst3::kResultOk);
    EXPECT_EQ(queried, raw);
    // A successful queryInterface adds a reference, and this release gives it back.
    changes->release();
    // queried still holds the earlier pointer, so the null check afterwards proves that a refused
    // query overwrites the output.
    EXPECT_EQ(call_slot<vst3::tresult>(again, vst3_test::query_slot,
                                       vst3::IParameterChanges::iid.data(), &queried),
              vst3::kNoInterface);
    EXPECT_EQ(queried, nullptr);
}

// The requested capacity is far beyond what memory can hold. The failure must arrive as an error
// value, not as an exception.
TEST(InputParameterChanges, ReservationFailureIsAValue) {
    const auto made = try_new_parameter_changes(std::numeric_limits<std::size_t>::max() / 4);
    ASSERT_FALSE(made);
    EXPECT_EQ(made.error().message(), "reserve host parameter queues");
}

// The arguments are id, value, offset and the limit on queues in use. Host edits treat a full
// queue differently from addPoint: instead of refusing the 33rd point they overwrite the last one,
// so the newest value still gets through.
TEST(InputParameterChanges, HostEdits) {
    auto changes = make_changes(4);
    changes->set_parameter_point(3, 0.1, 0, 8);
    changes->set_parameter_point(3, 0.2, 0, 8); // same offset: replaced
    EXPECT_EQ(queue_points(*changes, 0), (std::vector<ParameterPoint>{{0, 0.2}}));
    for (int i = 1; i < 32; ++i)
        changes->set_parameter_point(3, 0.5, i, 8);
    changes->set_parameter_point(3, 0.9, 99, 8); // full: the last point is overwritten
    const auto points = queue_points(*changes, 0);
    ASSERT_EQ(points.size(), 32u);
    EXPECT_EQ(points.back(), (ParameterPoint{99, 0.9}));
    // The neighbour of the overwritten point is untouched; {31, 0.5} is the one that made way for
    // {99, 0.9}.
    EXPECT_EQ(points[30], (ParameterPoint{30, 0.5}));

    // The queue limit and the pool both bound new queues; extra edits are dropped.
    changes->set_parameter_point(4, 0.4, 0, 2);
    // Ids 3 and 4 already reach the limit of 2, so id 5 gets no queue.
    changes->set_parameter_point(5, 0.5, 0, 2);
    EXPECT_EQ(changes->active_count(), 2u);
    changes->set_parameter_point(5, 0.5, 0, 100);
    // With the limit raised to 100, the pool of 4 decides: ids 5 and 6 take the last two queues
    // and id 7 is dropped.
    changes->set_parameter_point(6, 0.6, 0, 100);
    changes->set_parameter_point(7, 0.7, 0, 100);
    EXPECT_EQ(changes->active_count(), 4u);
    EXPECT_EQ(queue_points(*changes, 3), (std::vector<ParameterPoint>{{0, 0.6}}));
}

TEST(AutomationLanes, RampAcrossChunks) {
    const std::vector<AutomationPoint> points{{0, 0.0}, {100, 1.0}};
    const std::vector<AutomationLane> lanes{{9, points}};
    ASSERT_TRUE(validate_automation_lanes(lanes, 128));
    auto changes = make_changes();

    // Chunk 0 to 64 has no lane point after its start, so the ramp is described by its two ends:
    // 0.0 at offset 0 and 63/100 at the last frame, 63. Without the closing point the plug-in
    // could not know the slope.
    ASSERT_TRUE(write_lane_points(lanes, *changes, 0, 64));
    EXPECT_EQ(queue_points(*changes, 0),
              (std::vector<ParameterPoint>{{0, 0.0}, {63, 63.0 / 100.0}}));
    EXPECT_EQ(changes->getParameterData(0)->getParameterId(), 9u);
    changes->clear();
    // Offsets count from the chunk start: the chunk opens with the ramp's value at 64, and the
    // lane point at sample 100 lands at offset 100 - 64 = 36.
    ASSERT_TRUE(write_lane_points(lanes, *changes, 64, 128));
    // No closing point: the value at 127 equals the last one written.
    EXPECT_EQ(queue_points(*changes, 0),
              (std::vector<ParameterPoint>{{0, 64.0 / 100.0}, {36, 1.0}}));

    // A constant lane takes one point per chunk, and a queue in every chunk.
    const std::vector<AutomationPoint> flat{{0, 0.5}};
    changes->clear();
    // Queues follow lane order. In chunk 10 to 20 the flat lane needs its opening point alone,
    // while the ramp gets 10/100 at offset 0 and 19/100 at offset 9.
    ASSERT_TRUE(
        write_lane_points(std::vector<AutomationLane>{{1, flat}, {2, points}}, *changes, 10, 20));
    EXPECT_EQ(queue_points(*changes, 0), (std::vector<ParameterPoint>{{0, 0.5}}));
    EXPECT_EQ(queue_points(*changes, 1),
              (std::vector<ParameterPoint>{{0, 10.0 / 100.0}, {9, 19.0 / 100.0}}));
    EXPECT_TRUE(lanes_contain_parameter(std::vector<AutomationLane>{{1, flat}, {2, points}}, 2));
    // Id 2 lies between the two lane ids, so a search that stops at the nearest id would wrongly
    // report a match.
    EXPECT_FALSE(lanes_contain_parameter(std::vector<AutomationLane>{{1, flat}, {3, points}}, 2));
}

TEST(AutomationLanes, QueueOverflowAndChunkLimit) {
    // 32 inner points in one chunk need 33 points with the opening one.
    std::vector<AutomationPoint> dense{{0, 0.0}};
    for (std::uint64_t i = 1; i <= 32; ++i)
        dense.push_back({i, static_cast<double>(i % 2)});
    auto changes = make_changes();
    const std::vector<AutomationLane> lanes{{1, dense}};
    const auto r = write_lane_points(lanes, *changes, 0, 64);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "the prepared VST3 parameter queue is unavailable");
    // The failed write leaves no queue in use, so a half-written lane cannot reach the plug-in.
    EXPECT_EQ(changes->active_count(), 0u);

    // A 100-point lane in a 512-frame block: the limit cuts chunks so no chunk holds more than
    // 31 of its points after its start, and every chunk fits in a queue.
    std::vector<AutomationPoint> many;
    for (std::uint64_t i = 0; i < 100; ++i)
        many.push_back({i * 5, static_cast<double>(i % 7) / 7.0});
    const std::vector<AutomationLane> long_lane{{4, many}};
    ASSERT_TRUE(validate_automation_lanes(long_lane, 512));
    std::uint64_t start = 0;
    int chunks = 0;
    while (start < 512) {
        const std::uint64_t end = limit_chunk_for_lanes(long_lane, start, 512);
        // Every step must move forward, or this loop would not end.
        ASSERT_GT(end, start);
        std::size_t after_start = 0;
        for (const auto& p : many)
            after_start += p.offset > start && p.offset < end;
        EXPECT_LE(after_start, 31u) << start;
        changes->clear();
        ASSERT_TRUE(write_lane_points(long_lane, *changes, start, end)) << start;
        EXPECT_LE(queue_points(*changes, 0).size(), 32u);
        start = end;
        ++chunks;
    }
    // 99 points lie after sample zero. Three chunks could take at most 3 * 31 of them plus 2 that
    // fall on later chunk starts, 95 in all, so four is the smallest possible number.
    EXPECT_EQ(chunks, 4);
}

TEST(AutomationLanes, Validation) {
    const std::vector<AutomationPoint> good{{0, 0.5}};
    const std::vector<AutomationPoint> late{{1, 0.5}};
    const std::vector<AutomationPoint> repeat{{0, 0.5}, {4, 0.1}, {4, 0.2}};
    const std::vector<AutomationPoint> outside{{0, 0.5}, {64, 0.1}};
    const std::vector<AutomationPoint> nan{{0, 0.5}, {3, std::nan("")}};
    const std::vector<AutomationPoint> high{{0, 1.5}};
    struct Case {
        std::vector<AutomationLane> lanes;
        const char* error;
    };
    // A null error means the lanes are accepted. Offsets must start at 0, rise strictly and stay
    // below the block length, so 64 is already outside a 64-frame block. Values must be finite and
    // normalized, and lane ids must rise strictly, which refuses both a repeated and a smaller id.
    const Case cases[] = {
        {{{1, good}, {2, good}}, nullptr},
        {{{1, late}}, "automation parameter 1 needs an initial point at sample zero"},
        {{{1, {}}}, "automation parameter 1 needs an initial point at sample zero"},
        {{{2, repeat}}, "automation parameter 2 repeats or reverses sample 4"},
        {{{3, outside}},
         "automation parameter 3 has a point at sample 64 outside its 64-frame block"},
        {{{4, nan}}, "automation parameter 4 needs a finite normalized value at sample 3"},
        {{{5, high}}, "automation parameter 5 needs a finite normalized value at sample 0"},
        {{{2, good}, {2, good}}, "automation parameter 2 must follow the preceding parameter ID"},
        {{{3, good}, {1, good}}, "automation parameter 1 must follow the preceding parameter ID"},
    };
    for (const auto& c : cases) {
        const auto r = validate_automation_lanes(c.lanes, 64);
        EXPECT_EQ(r ? std::string("ok") : r.error().message(), c.error ? c.error : "ok");
    }
    std::vector<AutomationLane> lanes;
    // Ids 0 to 128 make 129 lanes, one above the limit; removing one makes the same set valid.
    for (vst3::ParamID id = 0; id < 129; ++id)
        lanes.push_back({id, good});
    const auto r = validate_automation_lanes(lanes, 64);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "129 parameter lanes exceed the prepared limit of 128");
    lanes.pop_back();
    EXPECT_TRUE(validate_automation_lanes(lanes, 64));

    // Values hold after the last point; between points the ramp is linear.
    const std::vector<AutomationPoint> ramp{{0, 0.0}, {10, 1.0}};
    // The last argument is the index of the first point after the sample: 1 for sample 5, halfway
    // up the ramp, and 2, one past the end, for samples 10 and 400, which therefore take the last
    // value.
    EXPECT_EQ(lane_value_at(ramp, 5, 1), 0.5);
    EXPECT_EQ(lane_value_at(ramp, 10, 2), 1.0);
    EXPECT_EQ(lane_value_at(ramp, 400, 2), 1.0);
}

TEST(OutputParameterChanges, PointsInPositionOrder) {
    // Two queues share one pool of 8 points, and both limits are reached below.
    auto made = create_output_parameter_changes(2, 8);
    ASSERT_TRUE(made);
    auto& out = **made;
    void* raw = static_cast<vst3::IParameterChanges*>(&out);

    // Closed: refused and counted.
    EXPECT_EQ(add_data(raw, 1, nullptr), nullptr);
    ASSERT_TRUE(out.begin_block(0, 64));
    vst3::int32 index = -1;
    void* queue = add_data(raw, 1, &index);
    ASSERT_NE(queue, nullptr);
    EXPECT_EQ(index, 0);
    EXPECT_EQ(add_pt(queue, 10, 0.1, &index), vst3::kResultOk);
    // Points are kept in offset order: 5 goes in front of 10 and gets index 0. The second point at
    // 10 replaces the first, so the count stays at 2 and the value there becomes 0.3.
    EXPECT_EQ(add_pt(queue, 5, 0.2, &index), vst3::kResultOk);
    EXPECT_EQ(index, 0);
    EXPECT_EQ(add_pt(queue, 10, 0.3, &index), vst3::kResultOk);
    EXPECT_EQ(index, 1);
    EXPECT_EQ(call_slot<vst3::int32>(queue, get_point_count), 2);
    vst3::int32 offset = -1;
    double value = -1;
    EXPECT_EQ(call_slot<vst3::tresult>(queue, get_point, vst3::int32{0}, &offset, &value),
              vst3::kResultOk);
    EXPECT_EQ(offset, 5);
    EXPECT_EQ(value, 0.2);
    EXPECT_EQ(call_slot<vst3::tresult>(queue, get_point, vst3::int32{1}, &offset, &value),
              vst3::kResultOk);
    EXPECT_EQ(value, 0.3);
    EXPECT_EQ(call_slot<vst3::tresult>(queue, get_point, vst3::int32{2}, &offset, &value),
              vst3::kInvalidArgument);

    // Refused points: at the chunk length, negative, out of range values.
    EXPECT_EQ(add_pt(queue, 64, 0.5), vst3::kInvalidArgument);
    EXPECT_EQ(add_pt(queue, -1, 0.5), vst3::kInvalidArgument);
    EXPECT_EQ(add_pt(queue, 1, std::nan("")), vst3::kInvalidArgument);
    EXPECT_EQ(add_pt(queue, 1, 1.01), vst3::kInvalidArgument);
    // Both edges are accepted: 63 is the last frame of a 64-frame chunk, and 1.0 is the highest
    // normalized value.
    EXPECT_EQ(add_pt(queue, 63, 1.0), vst3::kResultOk);

    // A second queue, then none is free.
    void* other = add_data(raw, 2, nullptr);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(add_data(raw, 3, nullptr), nullptr);
    EXPECT_EQ(call_slot<vst3::ParamID>(other, get_parameter_id), 2u);
    // The plug-in reads the queues in use back by index, and nothing past them.
    EXPECT_EQ(call_slot<void*>(raw, get_parameter_data, vst3::int32{0}), queue);
    EXPECT_EQ(call_slot<void*>(raw, get_parameter_data, vst3::int32{1}), other);
    EXPECT_EQ(call_slot<void*>(raw, get_parameter_data, vst3::int32{2}), nullptr);
    EXPECT_EQ(call_slot<void*>(raw, get_parameter_data, vst3::int32{-1}), nullptr);

    // The second chunk starts at 64: no queue in use, the first chunk's points kept.
    ASSERT_TRUE(out.begin_block(64, 64));
    EXPECT_EQ(count_of(raw), 0);
    EXPECT_EQ(call_slot<void*>(raw, get_parameter_data, vst3::int32{0}), nullptr);
    // The queue pointer from the first chunk can still be called, but it shows no points now,
    // although those points stay recorded for the block.
    EXPECT_EQ(call_slot<vst3::int32>(queue, get_point_count), 0);
    queue = add_data(raw, 2, nullptr);
    // The first chunk left 3 points in the pool, at 5, 10 and 63, so five more fill it and the
    // sixth is refused.
    EXPECT_EQ(add_pt(queue, 0, 0.7), vst3::kResultOk);
    EXPECT_EQ(add_pt(queue, 1, 0.8), vst3::kResultOk);
    EXPECT_EQ(add_pt(queue, 2, 0.9), vst3::kResultOk);
    EXPECT_EQ(add_pt(queue, 3, 0.9), vst3::kResultOk);
    EXPECT_EQ(add_pt(queue, 4, 0.9), vst3::kResultOk);
    EXPECT_EQ(add_pt(queue, 5, 0.9), vst3::kOutOfMemory); // the pool holds 8
    EXPECT_EQ(add_pt(queue, 4, 0.1), vst3::kResultOk);    // replacing needs no room
    // The four refused points and the call made before begin_block give 5 invalid arguments. Id 3
    // found no free queue, and the point at offset 5 found no room in the pool.
    const auto refused = out.refusals();
    EXPECT_EQ(refused.invalid_arguments, 5u);
    EXPECT_EQ(refused.no_free_queue, 1u);
    EXPECT_EQ(refused.pool_full, 1u);

    // Ending the block puts the recorded points in order and closes the queues, so the count the
    // plug-in sees drops to 0.
    ASSERT_TRUE(out.end_block());
    std::vector<std::uint64_t> positions;
    for (const auto& p : out.recorded_points())
        positions.push_back(p.position);
    // Positions are chunk start plus offset, so offsets 0 to 4 of the second chunk become 64 to
    // 68.
    EXPECT_EQ(positions, (std::vector<std::uint64_t>{5, 10, 63, 64, 65, 66, 67, 68}));
    EXPECT_EQ(count_of(raw), 0);

    // reset() clears the refusal counters together with the points.
    out.reset();
    EXPECT_TRUE(out.recorded_points().empty());
    EXPECT_EQ(out.refusals().pool_full, 0u);

    const auto failed =
        create_output_parameter_changes(1, std::numeric_limits<std::size_t>::max() / 4);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message(), "could not reserve VST3 output capture storage");
}

TEST(OutputParameterChanges, LongBlockSortsStably) {
    // More points than the insertion limit go through the merge: equal positions keep the
    // order in which they were added.
    auto made = create_output_parameter_changes(64, 256);
    ASSERT_TRUE(made);
    auto& out = **made;
    // Four chunks of 40 ids give 160 points, well within the pool of 256. The offsets id * 7 % 16
    // jump around and repeat after 16 ids, so every position is shared by two or three ids.
    for (std::uint64_t chunk = 0; chunk < 4; ++chunk) {
        ASSERT_TRUE(out.begin_block(chunk * 16, 16));
        for (vst3::ParamID id = 0; id < 40; ++id) {
            auto* queue = out.addParameterData(&id, nullptr);
            ASSERT_NE(queue, nullptr);
            ASSERT_EQ(queue->addPoint(static_cast<vst3::int32>((id * 7) % 16), 0.5, nullptr),
                      vst3::kResultOk);
        }
    }
    ASSERT_TRUE(out.end_block());
    const auto points = out.recorded_points();
    ASSERT_EQ(points.size(), 160u);
    for (std::size_t i = 1; i < points.size(); ++i) {
        ASSERT_LE(points[i - 1].position, points[i].position);
        // order must rise strictly among equal positions, which a sort that is not stable would
        // break.
        if (points[i - 1].position == points[i].position) {
            ASSERT_LT(points[i - 1].order, points[i].order);
        }
    }
}

TEST(ParameterChanges, AudioThreadWorkDoesNotAllocate) {
    auto changes = make_changes();
    auto output = create_output_parameter_changes(4, 64);
    ASSERT_TRUE(output);
    std::vector<AutomationPoint> points;
    for (std::uint64_t i = 0; i < 50; ++i)
        points.push_back({i * 3, static_cast<double>(i % 3) / 2.0});
    const std::vector<AutomationLane> lanes{{1, points}, {2, points}};
    // The objects and lanes are built before the count starts, so what is measured is the work
    // repeated for each block.
    const std::size_t n = test_support::count_allocations([&] {
        changes->clear();
        // 49 points lie after sample zero, more than one queue can take, so the chunk has to be
        // cut before the lanes are written.
        const auto end = limit_chunk_for_lanes(lanes, 0, 150);
        (void)write_lane_points(lanes, *changes, 0, end);
        changes->set_parameter_point(7, 0.5, 0, 200);
        vst3::ParamID id = 9;
        auto* q = changes->addParameterData(&id, nullptr);
        (void)q->addPoint(3, 0.5, nullptr);
        (void)changes->for_process();
        (void)validate_automation_lanes(lanes, 150);
        auto& out = **output;
        out.reset();
        (void)out.begin_block(0, 32);
        auto* oq = out.addParameterData(&id, nullptr);
        // Offsets fall from 31 to 2, so each new point belongs in front of those already stored,
        // the most demanding order for keeping the queue sorted.
        for (int i = 0; i < 30; ++i)
            (void)oq->addPoint(31 - i, 0.25, nullptr);
        (void)out.end_block();
    });
    EXPECT_EQ(n, 0u);
}

} // namespace
