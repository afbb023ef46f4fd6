// Per-chunk host work for a hosted plug-in on the audio thread: the input event list filled
// and sorted, automation lanes written into the parameter queues, and a block of output events
// closed into time order. A busy block must stay far below the block's duration.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "vst3_host/com/params.hpp"
#include "vst3_host/runtime/buses.hpp"
#include "vst3_host/runtime/events.hpp"
#include "vst3_host/runtime/outputevents.hpp"

namespace {

using namespace vst3_host;

constexpr std::int64_t block = 512;
// The loops below step through a block by this amount, so the block must be a whole multiple of
// it: 512 / 128 gives four chunks, the last ending exactly at 512.
constexpr std::int64_t chunk = 128;

void BM_InputEventsPerBlock(benchmark::State& state) {
    auto list = std::move(*new_event_list(instance_input_events));
    std::vector<NoteInput> notes;
    // 37 shares no factor with 512, so the 200 positions are all different and out of order: 0,
    // 37, ... 481, then 6. That leaves real sorting work.
    for (int i = 0; i < 200; ++i)
        notes.push_back({static_cast<std::int32_t>((i * 37) % block), 0.8f, i, 0,
                         static_cast<std::int16_t>(i % 128), static_cast<std::uint8_t>(i % 2)});
    std::vector<PendingEvent> pending(56);
    // Positions rise in steps of 9 up to 495, so every pending event lies inside the block.
    for (std::size_t i = 0; i < pending.size(); ++i)
        pending[i].position = static_cast<std::int64_t>(i * 9);
    for (auto _ : state) {
        // Each chunk is handed the full note and pending lists with its own bounds, so the cost of
        // picking out the chunk's events is timed too.
        for (std::int64_t s = 0; s < block; s += chunk) {
            (void)list->add_note_events(notes, s, s + chunk, block, DefaultClock{});
            (void)list->add_pending_events(pending, s, s + chunk);
            benchmark::DoNotOptimize(list->for_process());
        }
    }
}
BENCHMARK(BM_InputEventsPerBlock);

void BM_AutomationLanesPerBlock(benchmark::State& state) {
    auto changes = std::move(*try_new_parameter_changes(instance_parameter_queues));
    std::vector<std::vector<AutomationPoint>> points(128);
    std::vector<AutomationLane> lanes;
    // Each lane has points 12 samples apart from 0 to 468, so the first chunk covers 11 of them (0
    // to 120). Adding the lane number shifts the values, so neighbouring lanes differ. A lane is
    // made only once its points are complete, as a later push_back could move them.
    for (std::size_t l = 0; l < points.size(); ++l) {
        for (std::uint64_t i = 0; i < 40; ++i)
            points[l].push_back({i * 12, static_cast<double>((i + l) % 10) / 10.0});
        lanes.push_back({static_cast<vst3::ParamID>(l), points[l]});
    }
    for (auto _ : state) {
        std::uint64_t s = 0;
        while (s < static_cast<std::uint64_t>(block)) {
            // The returned end may come before s + chunk, so the next chunk starts at e rather
            // than a fixed step on. The loop ends only if e is always greater than s.
            const auto e = limit_chunk_for_lanes(lanes, s, s + chunk);
            changes->clear();
            (void)write_lane_points(lanes, *changes, s, e);
            s = e;
        }
        benchmark::DoNotOptimize(changes->for_process());
    }
}
BENCHMARK(BM_AutomationLanesPerBlock);

void BM_OutputEventsPerBlock(benchmark::State& state) {
    auto list = std::move(*create_output_event_list(1024, 0, 0));
    const std::vector<EventBusInfo> buses{{"out", 16, 0, true}};
    (void)list->set_output_event_buses(buses);
    for (auto _ : state) {
        // One turn adds 4 × 200 = 800 events, below the 1024 given at creation; the reset comes
        // before the turn's first chunk.
        list->reset_output_events();
        for (std::int64_t s = 0; s < block; s += chunk) {
            (void)list->begin_output_block(static_cast<std::uint64_t>(s), chunk);
            for (int i = 0; i < 200; ++i) {
                vst3::Event e{};
                // Offsets count from the chunk start and arrive unsorted: 0, 53, 106, 31. With 200
                // events on 128 offsets, i and i + 128 share one, so ties occur as well; the note
                // id i still tells them apart.
                e.sample_offset = static_cast<std::int32_t>((i * 53) % chunk);
                e.type = vst3::kNoteOnEvent;
                e.note_on = {0, 60, 0.0f, 0.5f, 0, i};
                (void)list->addEvent(&e);
            }
        }
        (void)list->finish_output_block();
    }
}
BENCHMARK(BM_OutputEventsPerBlock);

void BM_BusBuffersPerChunk(benchmark::State& state) {
    auto set = *build_bus_buffers({{{2, true}, {2, true}}, {{2, true}, {8, false}}}, chunk);
    const std::vector<float> in(chunk, 0.25f);
    std::vector<float> left(chunk), right(chunk);
    // One turn is a single chunk of 128 frames, not a whole block as in the benchmarks above, so
    // the times are not directly comparable.
    for (auto _ : state) {
        benchmark::DoNotOptimize(prepare_chunk_buses(set, in, in, chunk, StereoSidechain{in, in}));
        benchmark::DoNotOptimize(read_main_output(set, left, right, chunk));
    }
}
BENCHMARK(BM_BusBuffersPerChunk);

} // namespace

BENCHMARK_MAIN();
