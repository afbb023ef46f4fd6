/*
 * Runs event bus selection, activation and output capture against a scripted component that
 * answers with preset values and logs its activation calls. A capture follows a set order:
 * configure it, activate and install its buses, begin each chunk of a block, write events and
 * parameter points through the targets returned, then complete it once with the total frame count.
 * Its state goes from empty to completed, and a reset brings it back to empty. A capture
 * configured with nothing stays off, and the same steps then succeed without touching the
 * component.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "scripted_component.hpp"
#include "vst3_host/runtime/eventbuses.hpp"

namespace {

using namespace vst3_host;
using vst3_test::ActivateCall;
using vst3_test::ScriptedBus;
using vst3_test::ScriptedComponent;

// Folds a result into one string, "ok" or the error message, so success and failure rows can share
// one comparison. The value is never read, which lets the same template serve results that carry
// nothing.
template <class T> std::string error_text(const std::expected<T, HostError>& r) {
    return r ? std::string("ok") : r.error().message();
}

// The media type has to be set to event after construction, since a bus of another type is refused
// as unavailable, as the "audio media type" row below shows.
ScriptedBus event_bus(std::int32_t channels) {
    ScriptedBus bus{channels, vst3::kMain, std::nullopt};
    bus.media_type = vst3::kEvent;
    return bus;
}

TEST(EventInputSelection, SortsAndRefusesRepeats) {
    EXPECT_EQ(check_event_input_selection({3, 0, 2}).value(),
              (std::vector<std::uint32_t>{0, 2, 3}));
    // The repeated 2s are not neighbours in the input; sorted to 0, 2, 2 they are.
    EXPECT_EQ(error_text(check_event_input_selection({2, 0, 2})),
              "VST3 event input bus 2 is selected more than once");
    // With two repeated buses the lower one is reported, whatever the input order: 5, 1, 1, 5
    // sorts to 1, 1, 5, 5 and the pair of 1s comes first.
    EXPECT_EQ(error_text(check_event_input_selection({5, 1, 1, 5})),
              "VST3 event input bus 1 is selected more than once");
    // An empty selection is valid and stays empty; it is not widened to all buses.
    EXPECT_TRUE(check_event_input_selection({}).value().empty());
}

TEST(EventBuses, ActivateFirstInputOnlyWhenThereIsOne) {
    // Without an input bus there must be no activation call at all, not even a refused one for
    // index 0.
    ScriptedComponent none;
    activate_first_event_input(none);
    EXPECT_TRUE(none.activate_calls.empty());
    ScriptedComponent two;
    two.event_buses[vst3::kInput] = {event_bus(1), event_bus(1)};
    activate_first_event_input(two);
    EXPECT_EQ(two.activate_calls,
              (std::vector<ActivateCall>{{vst3::kEvent, vst3::kInput, 0, true}}));
}

TEST(EventBuses, ReadAndActivate) {
    struct Case {
        const char* name;
        vst3::BusDirection direction;
        std::vector<std::uint32_t> selection;
        // False passes a null selection, which stands for each bus of the direction; the row's own
        // list is then ignored.
        bool select;
        // Runs after the default buses are in place, so a row states only how its component
        // departs from them.
        std::function<void(ScriptedComponent&)> set_up;
        std::string error;
        // Compared on failure too. A refused activation still appears here because the call was
        // made, while an error found during reading leaves the list empty.
        std::vector<ActivateCall> activated;
    };
    const auto in = vst3::kInput;
    const auto out = vst3::kOutput;
    const auto nothing = [](ScriptedComponent&) {};
    // Both directions have two buses, so index 2 is the first one out of range. A negative bus
    // count is reported differently by direction: as input bus 0 being unavailable, or as an
    // invalid capture configuration for outputs. The failing calls return different codes, which
    // shows that the number in the message is the component's own result.
    const Case cases[] = {
        {"all inputs",
         in,
         {},
         false,
         nothing,
         "ok",
         {{vst3::kEvent, in, 0, true}, {vst3::kEvent, in, 1, true}}},
        {"selected input", in, {1}, true, nothing, "ok", {{vst3::kEvent, in, 1, true}}},
        {"index equal to the count",
         in,
         {2},
         true,
         nothing,
         "VST3 event input bus 2 is unavailable",
         {}},
        {"output index equal to the count",
         out,
         {2},
         true,
         nothing,
         "VST3 event output bus 2 is unavailable",
         {}},
        {"info fails",
         in,
         {0},
         true,
         [](ScriptedComponent& c) { c.event_buses[vst3::kInput][0].info_result = 1; },
         "VST3 ABI call `getBusInfo(event input)` failed with status 1",
         {}},
        {"output info fails",
         out,
         {0},
         true,
         [](ScriptedComponent& c) { c.event_buses[vst3::kOutput][0].info_result = 3; },
         "VST3 ABI call `getBusInfo(event output)` failed with status 3",
         {}},
        {"audio media type",
         in,
         {1},
         true,
         [](ScriptedComponent& c) { c.event_buses[vst3::kInput][1].media_type = vst3::kAudio; },
         "VST3 event input bus 1 is unavailable",
         {}},
        {"negative channels",
         out,
         {},
         false,
         [](ScriptedComponent& c) { c.event_buses[vst3::kOutput][1].channels = -1; },
         "VST3 event output bus 1 is unavailable",
         {}},
        {"negative count input",
         in,
         {},
         false,
         [](ScriptedComponent& c) { c.reported_event_count[vst3::kInput] = -1; },
         "VST3 event input bus 0 is unavailable",
         {}},
        {"negative count output",
         out,
         {},
         false,
         [](ScriptedComponent& c) { c.reported_event_count[vst3::kOutput] = -1; },
         "invalid VST3 output capture configuration",
         {}},
        {"activation refused",
         out,
         {1},
         true,
         [](ScriptedComponent& c) { c.event_buses[vst3::kOutput][1].activate_result = 1; },
         "VST3 ABI call `activateBus(event output)` failed with status 1",
         {{vst3::kEvent, out, 1, true}}},
        {"input activation refused",
         in,
         {0},
         true,
         [](ScriptedComponent& c) { c.event_buses[vst3::kInput][0].activate_result = 2; },
         "VST3 ABI call `activateBus(event input)` failed with status 2",
         {{vst3::kEvent, in, 0, true}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new component for each row keeps the activation log free of calls from earlier rows.
        ScriptedComponent component;
        component.event_buses[vst3::kInput] = {event_bus(16), event_bus(2)};
        component.event_buses[vst3::kOutput] = {event_bus(1), event_bus(4)};
        c.set_up(component);
        const auto* selection = c.select ? &c.selection : nullptr;
        EXPECT_EQ(error_text(activate_event_buses(component, c.direction, selection)), c.error);
        // The "negative channels" row shows that reading finishes before activation starts: output
        // bus 1 is bad, and bus 0, though good and earlier, has not been activated.
        EXPECT_EQ(component.activate_calls, c.activated);
    }

    ScriptedComponent component;
    component.event_buses[vst3::kInput] = {event_bus(20), event_bus(2)};
    // Reading keeps the order given and does not sort: buses[0] below is bus 1 and buses[1] is bus
    // 0. Sorting belongs to check_event_input_selection.
    const std::vector<std::uint32_t> selection{1, 0};
    const auto buses = read_event_buses(component, vst3::kInput, &selection).value();
    ASSERT_EQ(buses.size(), 2u);
    EXPECT_EQ(buses[0].bus, 1u);
    EXPECT_EQ(buses[0].channels, 2);
    EXPECT_FALSE(buses[0].default_active);
    EXPECT_EQ(buses[1].channels, 20); // the bus list keeps what the plug-in says
    EXPECT_TRUE(buses[1].default_active);
    EXPECT_EQ(buses[1].name, "B");
}

TEST(EventCapture, Configuration) {
    struct Case {
        const char* name;
        EventCaptureConfig config;
        std::string error;
        CaptureState state;
    };
    const std::string invalid = "invalid VST3 output capture configuration";
    // Buses and an event count need each other, and parameter queues need points. With everything
    // zero the result is off, not an error. 2147483648 is 2^31, one more than a signed 32-bit
    // count can hold, and VST3 event lists report their size in that type.
    const Case cases[] = {
        {"nothing selected", {}, "ok", CaptureState::off},
        {"buses with zero events", {{0}, 0, 0, 0, 0, 0}, invalid, CaptureState::off},
        {"events without buses", {{}, 8, 0, 0, 0, 0}, invalid, CaptureState::off},
        {"bytes without buses", {{}, 0, 8, 0, 0, 0}, invalid, CaptureState::off},
        {"queues without points", {{}, 0, 0, 0, 4, 0}, invalid, CaptureState::off},
        {"repeated bus", {{1, 0, 1}, 8, 0, 0, 0, 0}, invalid, CaptureState::off},
        {"events above 2^31-1", {{0}, 2147483648ull, 0, 0, 0, 0}, invalid, CaptureState::off},
        {"events only", {{0}, 8, 16, 16, 0, 0}, "ok", CaptureState::empty},
        {"parameters only", {{}, 0, 0, 0, 4, 16}, "ok", CaptureState::empty},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto capture = configure_event_capture(c.config);
        EXPECT_EQ(error_text(capture), c.error);
        // The state is checked only on success, so the off written in the failing rows has no
        // effect.
        if (capture) {
            EXPECT_EQ(capture->state, c.state);
            // Each store exists only if its part was asked for: selected buses bring the event
            // store, a non-zero queue count the parameter store.
            EXPECT_EQ(static_cast<bool>(capture->events), !c.config.output_buses.empty());
            EXPECT_EQ(static_cast<bool>(capture->parameters), c.config.parameter_queues != 0);
        }
    }
}

TEST(EventCapture, CapturesOneBlockSortedAndResets) {
    ScriptedComponent component;
    component.event_buses[vst3::kOutput] = {event_bus(16)};
    // Leaves room for 8 events, 4 queues and 16 points; the two chunks below write 4 events and 4
    // points to one parameter, so no limit is reached.
    auto capture = configure_event_capture({{0}, 8, 0, 0, 4, 16}).value();
    ASSERT_TRUE(activate_event_capture_buses(capture, component));
    ASSERT_TRUE(install_event_capture_buses(capture, component));
    // One logged call after both steps: installing the buses does not activate them a second time.
    EXPECT_EQ(component.activate_calls,
              (std::vector<ActivateCall>{{vst3::kEvent, vst3::kOutput, 0, true}}));

    // Two chunks, the plug-in writing out of order within each.
    for (const std::uint64_t start : {0u, 64u}) {
        // The second chunk begins without completing the first, so both gather in one capture. The
        // start is added to the offsets within the chunk: events at 40 and 3 become 3 and 40, then
        // 67 and 104.
        const auto targets = begin_event_capture_block(capture, start, 64).value();
        ASSERT_NE(targets.events, nullptr);
        ASSERT_NE(targets.parameters, nullptr);
        for (const vst3::int32 offset : {40, 3}) {
            vst3::Event e{};
            e.type = vst3::kNoteOnEvent;
            e.sample_offset = offset;
            e.note_on = {0, 60, 0.0f, 0.5f, 0, -1};
            ASSERT_EQ(targets.events->addEvent(&e), vst3::kResultOk);
        }
        const vst3::ParamID id = 7;
        // Required as an out parameter by both calls; the queue index it receives is overwritten
        // by the point index, and neither is used.
        vst3::int32 index = 0;
        auto* queue = targets.parameters->addParameterData(&id, &index);
        ASSERT_NE(queue, nullptr);
        ASSERT_EQ(queue->addPoint(50, 0.5, &index), vst3::kResultOk);
        ASSERT_EQ(queue->addPoint(60, 0.6, &index), vst3::kResultOk);
    }
    // Takes the length of the whole block, two chunks of 64 frames, not that of the last chunk.
    ASSERT_TRUE(complete_event_capture_block(capture, 128));
    EXPECT_EQ(capture.state, CaptureState::completed);
    EXPECT_EQ(capture.frames, 128u);
    std::vector<std::uint64_t> positions;
    for (const auto& r : capture.events->records())
        positions.push_back(r.position);
    EXPECT_EQ(positions, (std::vector<std::uint64_t>{3, 40, 67, 104}));
    std::vector<std::uint64_t> points;
    for (const auto& p : capture.parameters->recorded_points())
        points.push_back(p.position);
    EXPECT_EQ(points, (std::vector<std::uint64_t>{50, 60, 114, 124}));

    // A failed render resets the capture: nothing partial is left.
    ASSERT_TRUE(begin_event_capture_block(capture, 0, 64));
    // The state returns to empty and not to off, because both stores stay in place; the lines
    // below still read through them.
    reset_event_capture(capture);
    EXPECT_EQ(capture.state, CaptureState::empty);
    EXPECT_TRUE(capture.events->records().empty());
    EXPECT_TRUE(capture.parameters->recorded_points().empty());
}

TEST(EventCapture, OffSkipsEveryStep) {
    ScriptedComponent component;
    component.event_buses[vst3::kOutput] = {event_bus(16)};
    auto capture = configure_event_capture({}).value();
    ASSERT_TRUE(activate_event_capture_buses(capture, component));
    ASSERT_TRUE(install_event_capture_buses(capture, component));
    // Succeeds with two null targets, so a caller has to test the pointers and not just the
    // result.
    const auto targets = begin_event_capture_block(capture, 0, 64).value();
    EXPECT_EQ(targets.events, nullptr);
    EXPECT_EQ(targets.parameters, nullptr);
    ASSERT_TRUE(complete_event_capture_block(capture, 64));
    // Completing must not turn off into completed, or a reader would expect a recorded block.
    EXPECT_EQ(capture.state, CaptureState::off);
    EXPECT_TRUE(component.activate_calls.empty());
}

} // namespace
