/*
 * Tests the two stages that event input for a block passes through. The first checks notes, routed
 * events and controllers against the selected buses, the block length and the storage limit; the
 * second turns MIDI controllers into parameter changes through a map built beforehand. Small
 * builders fill in the fields a case doesn't care about, and the tables then vary one condition at
 * a time on a 512-frame block. Mapping needs the generation the map was built with and writes into
 * a vector owned by the caller, whose reserved capacity is the limit, so it can run without
 * allocating.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "scripted_component.hpp"
#include "test_support/alloc_counter.hpp"
#include "vst3_host/runtime/eventinput.hpp"

namespace {

using namespace vst3_host;

// Overload resolution prefers this plain function to the template below when a result carries no
// value.
std::string error_text(const std::expected<void, HostError>& r) {
    return r ? std::string("ok") : r.error().message();
}
template <class T> std::string error_text(const std::expected<T, HostError>& r) {
    return r ? std::string("ok") : r.error().message();
}

// Notes made here count as input for bus 0, so they fail when bus 0 isn't among the selected
// buses.
NoteInput note(std::int32_t position, std::int16_t channel = 0) {
    return {position, 0.5f, 1, channel, 60, 0};
}

// An event's type decides which of its payloads is valid, so the channel goes into the matching
// one. For other types, such as data events, the channel argument is dropped. The position is kept
// beside the event, and the event's own sample offset is not set here.
PendingEvent routed(std::int64_t position, std::int32_t bus, vst3::uint16 type,
                    std::int16_t channel = 0) {
    PendingEvent p;
    p.position = position;
    p.event.bus_index = bus;
    p.event.type = type;
    if (type == vst3::kNoteOnEvent)
        p.event.note_on.channel = channel;
    else if (type == vst3::kNoteOffEvent)
        p.event.note_off.channel = channel;
    else if (type == vst3::kPolyPressureEvent)
        p.event.poly_pressure.channel = channel;
    return p;
}

// The defaults aim at bus 0, channel 0, the one place where MappingFixture assigns controllers. In
// the address the number comes before the bus.
ControllerInput controller(std::uint64_t offset, double value, std::uint16_t number,
                           std::int32_t bus = 0, std::uint8_t channel = 0) {
    return {offset, value, {0, 0, number, bus}, channel};
}

// The request only views its spans, so the vectors passed in must outlive it; the tests keep them
// in local variables for that reason.
EventInputRequest with_notes(std::span<const NoteInput> notes,
                             std::span<const PendingEvent> routed = {}) {
    EventInputRequest r;
    r.notes = notes;
    r.routed = routed;
    return r;
}
// Without a source there is no rate or block length to compare; with one, both have to match the
// destination.
EventInputRequest with_routed(std::span<const PendingEvent> routed,
                              std::optional<RoutedSource> source = std::nullopt) {
    EventInputRequest r;
    r.routed = routed;
    r.routed_source = source;
    return r;
}
EventInputRequest with_controllers(std::span<const ControllerInput> controllers) {
    EventInputRequest r;
    r.controllers = controllers;
    return r;
}

TEST(EventInputCheck, Cases) {
    const std::vector<EventBusInfo> bus0_one_channel = {{"In", 1, 0, true}};
    // Bus numbers and list positions differ: bus 2 is the second entry, so a lookup has to go by
    // the stored bus number. It has two channels, which makes 1 the last valid channel.
    const std::vector<EventBusInfo> bus0_and_2 = {{"In", 16, 0, true}, {"Aux", 2, 2, false}};
    const std::vector<EventBusInfo> bus2_only = {{"Aux", 2, 2, false}};
    // These two sizes sit on either side of the storage limit: 1024 events fit, 1025 don't.
    const std::vector<NoteInput> notes_1024(1024, note(0));
    const std::vector<NoteInput> notes_1025(1025, note(0));
    const std::vector<NoteInput> channel_1 = {note(0), note(37, 1)};
    // Channel 1 already makes this note invalid on a one-channel bus; the case is about how the
    // offset -5 is reported, namely as 0.
    const std::vector<NoteInput> negative_offset = {note(-5, 1)};
    // Channel 1 is the highest on bus 2. The 9 given for the data event never reaches the event,
    // so it cannot fail the channel check.
    const std::vector<PendingEvent> routed_ok = {routed(3, 2, vst3::kNoteOnEvent, 1),
                                                 routed(4, 2, vst3::kDataEvent, 9)};
    const std::vector<PendingEvent> routed_wrong_channel = {
        routed(7, 2, vst3::kPolyPressureEvent, 2)};
    // Offset 512 equals the block length and is the first frame outside it; 511 would be the last
    // one inside.
    const std::vector<PendingEvent> routed_past_end = {routed(512, 2, vst3::kDataEvent)};
    const std::vector<PendingEvent> routed_unselected = {routed(9, 1, vst3::kDataEvent)};
    const std::vector<ControllerInput> controller_ok = {controller(0, 0.5, 7, 2, 1)};
    const std::vector<ControllerInput> controller_bad_channel = {controller(20, 0.5, 7, 2, 2)};

    struct Case {
        const char* name;
        // Null means that no selection was prepared, which differs from a selection lacking the
        // bus an event names.
        const std::vector<EventBusInfo>* selection;
        bool processing;
        bool io_unchanged;
        EventInputRequest request;
        std::string error;
    };
    // Without a selection, plain notes pass even above the limit, but routed events are refused.
    // Notes and routed events share one limit: 1023 + 2 = 1025 is too many, 1022 + 2 = 1024 fits.
    // In the block length message the expected figure is the source's 256 and the one found is
    // this block's 512.
    const Case cases[] = {
        {"no selection: notes pass unchecked", nullptr, false, false, with_notes(notes_1025), "ok"},
        {"selection, not processing", &bus0_one_channel, false, true, EventInputRequest(),
         "the VST3 event inputs need preparation"},
        {"selection, I/O changed", &bus0_one_channel, true, false, EventInputRequest(),
         "the VST3 event inputs need preparation"},
        {"routed events without selection", nullptr, true, true, with_routed(routed_ok),
         "the VST3 event inputs need preparation"},
        {"1024 notes", &bus0_and_2, true, true, with_notes(notes_1024), "ok"},
        {"1025 notes", &bus0_and_2, true, true, with_notes(notes_1025),
         "VST3 event input exceeds its prepared storage"},
        {"1023 notes and 2 routed", &bus0_and_2, true, true,
         with_notes(std::span(notes_1024).first(1023), routed_ok),
         "VST3 event input exceeds its prepared storage"},
        {"1022 notes and 2 routed", &bus0_and_2, true, true,
         with_notes(std::span(notes_1024).first(1022), routed_ok), "ok"},
        {"note on channel 1 of a 1-channel bus", &bus0_one_channel, true, true,
         with_notes(channel_1), "invalid VST3 event for input bus 0 at block offset 37"},
        {"negative offset shown as 0", &bus0_one_channel, true, true, with_notes(negative_offset),
         "invalid VST3 event for input bus 0 at block offset 0"},
        {"notes without bus 0 selected", &bus2_only, true, true,
         with_notes(std::span(notes_1024).first(1)),
         "invalid VST3 event for input bus 0 at block offset 0"},
        {"routed events ok", &bus0_and_2, true, true, with_routed(routed_ok), "ok"},
        {"routed poly pressure on a missing channel", &bus0_and_2, true, true,
         with_routed(routed_wrong_channel), "invalid VST3 event for input bus 2 at block offset 7"},
        {"routed past the block end", &bus0_and_2, true, true, with_routed(routed_past_end),
         "invalid VST3 event for input bus 2 at block offset 512"},
        {"routed on an unselected bus", &bus0_and_2, true, true, with_routed(routed_unselected),
         "invalid VST3 event for input bus 1 at block offset 9"},
        {"routed from another rate", &bus0_and_2, true, true,
         with_routed(routed_ok, RoutedSource{44100, 512}),
         "VST3 event routing needs matching rates, but the source is 44100 Hz and the "
         "destination is 48000 Hz"},
        {"routed for another block", &bus0_and_2, true, true,
         with_routed(routed_ok, RoutedSource{48000, 256}),
         "VST3 event routing expected 256 frames for the destination block, found 512"},
        {"controller ok", &bus0_and_2, true, true, with_controllers(controller_ok), "ok"},
        {"controller on a missing channel", &bus0_and_2, true, true,
         with_controllers(controller_bad_channel),
         "invalid VST3 event for input bus 2 at block offset 20"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The destination runs at 48000 Hz in each row, so a routed source at 44100 Hz is the
        // mismatch.
        const EventInputState state{c.processing, c.selection, c.io_unchanged, 48000,
                                    instance_input_events};
        EXPECT_EQ(error_text(check_event_input(state, c.request, 512)), c.error);
    }
}

// Holds a ready map and the output vector that map_controller_events fills, so each test starts
// from the same two assignments.
struct MappingFixture {
    vst3_test::ScriptedComponent component;
    MidiControllerMap map;
    std::vector<ControllerChange> changes;

    /// On bus 0 channel 0, CC 7 drives parameter 10 and CC 1 drives parameter 30.
    MappingFixture() {
        vst3_test::ScriptedBus bus{16, vst3::kMain, std::nullopt};
        bus.media_type = vst3::kEvent;
        component.event_buses[vst3::kInput].push_back(bus);
        // Lives on the constructor's stack while the map is used long afterwards, so the map must
        // not reach back to this object once it is built.
        struct Mapping final : vst3::IMidiMapping {
            // An interface ID is 16 raw bytes without a terminator, hence memcmp and not a string
            // comparison. One pointer answers for both interfaces, and an unknown ID must also set
            // the output to null.
            vst3::tresult queryInterface(const char* id, void** obj) override {
                *obj = (std::memcmp(id, vst3::IMidiMapping::iid.data(), 16) == 0 ||
                        std::memcmp(id, vst3::FUnknown::iid.data(), 16) == 0)
                           ? this
                           : nullptr;
                return *obj != nullptr ? vst3::kResultOk : vst3::kNoInterface;
            }
            // Scope, not counting, ends this object's life, so both counters return a constant and
            // release never deletes.
            vst3::uint32 addRef() override { return 1; }
            vst3::uint32 release() override { return 1; }
            vst3::tresult getMidiControllerAssignment(vst3::int32, vst3::int16 channel,
                                                      vst3::CtrlNumber number,
                                                      vst3::ParamID& id) override {
                // A false result is the normal answer for a controller without an assignment, not
                // a failure of the build.
                if (channel != 0 || (number != 7 && number != 1))
                    return vst3::kResultFalse;
                id = number == 7 ? 10 : 30;
                return vst3::kResultOk;
            }
        } mapping;
        // The final 3 is the map's generation; callers have to pass the same number, and a
        // successful mapping returns it.
        map = build_midi_controller_map(component, &mapping, {{0}, 16}, 3).value();
        // Sets the limit of 8 changes for a block that the failure test expects, and spares the
        // mapping call any allocation.
        changes.reserve(8);
    }
};

TEST(ControllerMapping, EarliestRecordWinsAndLanesExclude) {
    MappingFixture f;
    // Records 0 and 1 both set parameter 10 at offset 5, so the first, 0.1, stays and 0.9 is
    // dropped. Record 3 has the same offset but drives parameter 30 and is kept.
    const std::vector<ControllerInput> input = {controller(5, 0.1, 7), controller(5, 0.9, 7),
                                                controller(2, 0.4, 1), controller(5, 0.3, 1),
                                                controller(8, 0.7, 7)};
    const auto generation = map_controller_events(&f.map, 3, input, 512, {}, f.changes);
    ASSERT_TRUE(generation) << error_text(generation);
    EXPECT_EQ(*generation, 3u);
    // Changes are ordered by parameter and then by offset, which puts offset 2 of parameter 30
    // after offset 8 of parameter 10. The third field is the record's index in the input.
    const std::vector<ControllerChange> expected = {
        {5, 0.1, 0, 10}, {8, 0.7, 4, 10}, {2, 0.4, 2, 30}, {5, 0.3, 3, 30}};
    EXPECT_EQ(f.changes, expected);

    // A lane for parameter 10 removes its controller changes from the whole block, at offsets 5
    // and 8 alike, although the lane's single point is at 0.
    const AutomationPoint lane_points[] = {{0, 0.5}};
    const AutomationLane lanes[] = {{10, lane_points}};
    // Reuses the vector that still holds four changes, so the call has to clear it before writing.
    ASSERT_TRUE(map_controller_events(&f.map, 3, input, 512, lanes, f.changes));
    const std::vector<ControllerChange> without_10 = {{2, 0.4, 2, 30}, {5, 0.3, 3, 30}};
    EXPECT_EQ(f.changes, without_10);
}

TEST(ControllerMapping, Failures) {
    MappingFixture f;
    // Comparisons with NaN are false, so a test for "below 0 or above 1" alone would let it
    // through.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        bool with_map;
        std::uint32_t generation;
        std::vector<ControllerInput> input;
        std::string error;
    };
    // The helper fills only number and bus, so these two addresses are set by hand. 0x80 is 128,
    // one above the largest 7-bit value, placed once in the bank and once in the index.
    ControllerInput midi2_bank = controller(0, 0.5, 1);
    midi2_bank.address = {1, 0x80, 1, 0};
    ControllerInput midi2_index = controller(0, 0.5, 1);
    midi2_index.address = {2, 1, 0x80, 0};
    // An empty input succeeds before map and generation are looked at. The number in a message is
    // the record's index, so the bad second record is event 1. Values 0 and 1 are both allowed.
    // Nine equal records would shrink to one change, yet they exceed the limit of 8: it is applied
    // before repeats are dropped.
    const Case cases[] = {
        {"no controllers, no map", false, 0, {}, "ok"},
        {"no map",
         false,
         3,
         {controller(0, 0.5, 7)},
         "prepare the VST3 MIDI controller mapping before delivering controllers"},
        {"generation moved",
         true,
         4,
         {controller(0, 0.5, 7)},
         "the VST3 MIDI controller mapping changed and needs preparation"},
        {"offset at block end",
         true,
         3,
         {controller(0, 0.5, 7), controller(512, 0.5, 7)},
         "VST3 controller event 1 has an invalid address, value or block offset"},
        {"NaN value",
         true,
         3,
         {controller(0, nan, 7)},
         "VST3 controller event 0 has an invalid address, value or block offset"},
        {"value above 1",
         true,
         3,
         {controller(0, 1.0000001, 7)},
         "VST3 controller event 0 has an invalid address, value or block offset"},
        {"controller 130",
         true,
         3,
         {controller(0, 0.5, 130)},
         "VST3 controller event 0 has an invalid address, value or block offset"},
        {"channel 16",
         true,
         3,
         {controller(0, 0.5, 7, 0, 16)},
         "VST3 controller event 0 has an invalid address, value or block offset"},
        {"negative bus",
         true,
         3,
         {controller(0, 0.5, 7, -1)},
         "VST3 controller event 0 has an invalid address, value or block offset"},
        {"MIDI 2.0 bank 128",
         true,
         3,
         {midi2_bank},
         "VST3 controller event 0 has an invalid address, value or block offset"},
        {"MIDI 2.0 index 128",
         true,
         3,
         {midi2_index},
         "VST3 controller event 0 has an invalid address, value or block offset"},
        {"value 0 and 1 pass", true, 3, {controller(0, 0, 7), controller(1, 1, 7)}, "ok"},
        {"nine changes over a limit of 8", true, 3,
         std::vector<ControllerInput>(9, controller(0, 0.5, 1)),
         "the VST3 MIDI controller block exceeds its limit of 8 mapped changes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // One fixture serves all rows, so a failed call must leave the map and the vector usable
        // for the next.
        EXPECT_EQ(error_text(map_controller_events(c.with_map ? &f.map : nullptr, c.generation,
                                                   c.input, 512, {}, f.changes)),
                  c.error);
    }
}

TEST(ControllerMapping, DoesNotAllocate) {
    MappingFixture f;
    // Built outside the counted lambda, so its own allocation doesn't enter the count.
    const std::vector<ControllerInput> input = {controller(5, 0.1, 7), controller(2, 0.4, 1)};
    const std::size_t n = test_support::count_allocations(
        [&] { (void)map_controller_events(&f.map, 3, input, 512, {}, f.changes); });
    EXPECT_EQ(n, 0u);
    // Shows that the mapping did its work; a call that failed early could also count zero
    // allocations.
    EXPECT_EQ(f.changes.size(), 2u);
}

} // namespace
