/*
 * Checks how the table from MIDI controllers to plug-in parameters is built, searched and refused,
 * and how duplicate changes are removed. A `Fixture` pairs a scripted component, which supplies
 * the event buses, with a `FakeMapping` that plays the edit controller; `build` runs the real
 * builder on both. The fake records what it was asked and counts its references, so a test can see
 * which interface was used and that each reference was given back. The builder prefers
 * IMidiMapping2, which hands over whole lists, and otherwise asks IMidiMapping one controller at a
 * time.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "scripted_component.hpp"
#include "vst3_host/runtime/midimapping.hpp"

namespace {

using namespace vst3_host;
using vst3_test::ScriptedBus;
using vst3_test::ScriptedComponent;

ScriptedBus event_bus(std::int32_t channels) {
    ScriptedBus bus{channels, vst3::kMain, std::nullopt};
    bus.media_type = vst3::kEvent;
    return bus;
}

/// An edit controller's mapping interfaces as a plug-in answers them; which of the two it
/// offers and what they answer is set by the test. Counts its references.
class FakeMapping final : public vst3::IMidiMapping, public vst3::IMidiMapping2 {
public:
    bool offers_v1 = false;
    bool offers_v2 = false;
    std::vector<vst3::Midi1ControllerParamIDAssignment> midi1;
    std::vector<vst3::Midi2ControllerParamIDAssignment> midi2;
    // Shared by both list calls and returned after the entries have been copied, so a failing call
    // still fills the host's array.
    vst3::tresult list_result = vst3::kResultOk;
    // IMidiMapping: the answer for (bus, channel, number); kResultFalse when absent.
    std::map<std::tuple<int, int, int>, std::pair<vst3::tresult, vst3::ParamID>> answers;
    // Reports the stored result but does not touch the id, as a plug-in does that claims success
    // and forgets to write its answer.
    bool leave_answer_unwritten = false;
    std::vector<std::tuple<int, int, int>> questions;
    int count_questions = 0; // calls of getNumMidi1/2ControllerAssignments
    // Starts at 0 and must be back at 0 after a build, whether it succeeded or failed.
    int refs = 0;

    vst3::tresult queryInterface(const char* iid, void** obj) override {
        *obj = nullptr;
        // Interface ids are 16 raw bytes without a terminator, hence `memcmp`. An interface that
        // the test did not switch on falls through to `kNoInterface`.
        if (offers_v2 && std::memcmp(iid, vst3::IMidiMapping2::iid.data(), 16) == 0)
            *obj = static_cast<vst3::IMidiMapping2*>(this);
        else if (offers_v1 && std::memcmp(iid, vst3::IMidiMapping::iid.data(), 16) == 0)
            *obj = static_cast<vst3::IMidiMapping*>(this);
        else if (std::memcmp(iid, vst3::FUnknown::iid.data(), 16) == 0)
            *obj = static_cast<vst3::IMidiMapping*>(this);
        if (*obj == nullptr)
            return vst3::kNoInterface;
        // The caller owns the reference it gets here; a refused query adds none.
        ++refs;
        return vst3::kResultOk;
    }
    vst3::uint32 addRef() override { return static_cast<vst3::uint32>(++refs); }
    // Only counts down and never deletes, because the object is a member of the fixture.
    vst3::uint32 release() override { return static_cast<vst3::uint32>(--refs); }

    vst3::tresult getMidiControllerAssignment(vst3::int32 bus, vst3::int16 channel,
                                              vst3::CtrlNumber number, vst3::ParamID& id) override {
        // Recorded before the lookup, so questions without an answer count as well. The tests use
        // this to check how many are asked and in which order.
        questions.emplace_back(bus, channel, number);
        const auto found = answers.find({bus, channel, number});
        if (found == answers.end())
            return vst3::kResultFalse;
        // When the write is skipped, `id` keeps whatever the host put there before the call.
        if (!leave_answer_unwritten)
            id = found->second.second;
        return found->second.first;
    }
    vst3::uint32 getNumMidi2ControllerAssignments(vst3::BusDirection) override {
        // Both count calls share this counter, so one build that reads the two lists adds 2.
        ++count_questions;
        return static_cast<vst3::uint32>(midi2.size());
    }
    vst3::tresult
    getMidi2ControllerAssignments(vst3::BusDirection dir,
                                  const vst3::Midi2ControllerParamIDAssignmentList& list) override {
        // Accepts only the input direction and an array of exactly the announced size, so a host
        // that passes another count gets an error.
        if (dir != vst3::kInput || list.count != midi2.size())
            return vst3::kInvalidArgument;
        std::copy(midi2.begin(), midi2.end(), list.map);
        return list_result;
    }
    vst3::uint32 getNumMidi1ControllerAssignments(vst3::BusDirection) override {
        ++count_questions;
        return static_cast<vst3::uint32>(midi1.size());
    }
    vst3::tresult
    getMidi1ControllerAssignments(vst3::BusDirection dir,
                                  const vst3::Midi1ControllerParamIDAssignmentList& list) override {
        // The same demands as for the MIDI 2 list, followed by a check that the host has cleared
        // its entries before handing them over.
        if (dir != vst3::kInput || list.count != midi1.size())
            return vst3::kInvalidArgument;
        // The host's blank entries: nothing assigned.
        for (std::uint32_t i = 0; i < list.count; ++i)
            if (list.map[i].p_id != no_parameter || list.map[i].controller != -1)
                return vst3::kInternalError;
        std::copy(midi1.begin(), midi1.end(), list.map);
        return list_result;
    }
    // Gives the same pointer that `queryInterface` returns for FUnknown, and adds no reference.
    vst3::FUnknown* unknown() { return static_cast<vst3::IMidiMapping*>(this); }
};

// Takes plain ints so that cases can pass values out of range, such as bus -1 or controller -2,
// without a cast of their own.
vst3::Midi1ControllerParamIDAssignment m1(vst3::ParamID id, int bus, int channel, int number) {
    return {id, bus, static_cast<vst3::MidiChannel>(channel),
            static_cast<vst3::CtrlNumber>(number)};
}
vst3::Midi2ControllerParamIDAssignment m2(vst3::ParamID id, int bus, int channel,
                                          std::uint8_t first, std::uint8_t second) {
    return {id, bus, static_cast<vst3::MidiChannel>(channel), {first, second}};
}

struct Fixture {
    ScriptedComponent component;
    FakeMapping mapping;
    // One bus with 16 channels unless the test says otherwise; each number in the list adds one
    // event input with that many channels.
    explicit Fixture(std::vector<std::int32_t> bus_channels = {16}) {
        for (const auto c : bus_channels)
            component.event_buses[vst3::kInput].push_back(event_bus(c));
    }
    std::expected<MidiControllerMap, HostError> build(MidiMappingConfig config = {{0}, 100}) {
        // The final 7 is the layout generation. The builder carries it through unchanged, and the
        // first test reads it back.
        return build_midi_controller_map(component, mapping.unknown(), config, 7);
    }
};

std::string error_text(const std::expected<MidiControllerMap, HostError>& r) {
    return r ? std::string("ok") : r.error().message();
}

// Many different checks share this message, so a case that expects it shows that the build was
// refused but not by which check.
const std::string invalid =
    "the VST3 MIDI controller mapping configuration or assignment is invalid";

TEST(MidiControllerMap, BuildsSortedDedupedTableFromMidiMapping2) {
    Fixture f;
    f.mapping.offers_v2 = true;
    f.mapping.offers_v1 = true;
    // Seven entries go in over both lists. One exact repeat and one entry for an unconfigured bus
    // drop out, which leaves the five expected below.
    f.mapping.midi1 = {m1(9, 0, 1, 7), m1(3, 0, 1, 7), m1(3, 0, 1, 7), m1(5, 0, 0, 129),
                       m1(4, 3, 0, 1)}; // bus 3 is not configured: dropped
    // The top bit of the first byte becomes the key's flag and the other seven bits its bank: 0x80
    // | 2 gives true and bank 2. The top bit of the second byte is dropped, so 0x80 | 5 gives
    // index 5.
    f.mapping.midi2 = {m2(6, 0, 0, 0x80 | 2, 5), m2(8, 0, 0, 2, 0x80 | 5)};
    const auto map = f.build();
    ASSERT_TRUE(map) << error_text(map);
    // Channel 0 comes before channel 1 even though its controller number 129 is higher than 7.
    // Parameters 3 and 9 share one key and are ordered by their id.
    const std::vector<MidiAssignment> expected = {
        {ControllerKey::midi1(129), 0, 0, 5},         {ControllerKey::midi2(true, 2, 5), 0, 0, 6},
        {ControllerKey::midi2(false, 2, 5), 0, 0, 8}, {ControllerKey::midi1(7), 0, 1, 3},
        {ControllerKey::midi1(7), 0, 1, 9},
    };
    EXPECT_EQ(std::vector(map->assignments().begin(), map->assignments().end()), expected);
    EXPECT_EQ(map->distinct_parameters(), 5u);
    EXPECT_EQ(map->layout_generation(), 7u);
    EXPECT_TRUE(f.mapping.questions.empty()); // IMidiMapping is not asked
    EXPECT_EQ(f.mapping.refs, 0);

    // One controller may drive several parameters, so the lookup returns a range. The sort keeps
    // equal keys side by side.
    const auto both = find_midi_assignments(*map, ControllerKey::midi1(7), 0, 1);
    ASSERT_EQ(both.size(), 2u);
    EXPECT_EQ(both[0].parameter, 3u);
    EXPECT_EQ(both[1].parameter, 9u);
    EXPECT_TRUE(find_midi_assignments(*map, ControllerKey::midi1(7), 0, 0).empty());
    // 128 lies just below the 129 that is in the table; a lookup needs an exact match and does not
    // return a neighbour.
    EXPECT_TRUE(find_midi_assignments(*map, ControllerKey::midi1(128), 0, 0).empty());
    EXPECT_EQ(find_midi_assignments(*map, ControllerKey::midi2(false, 2, 5), 0, 0).size(), 1u);
}

TEST(MidiControllerMap, EmptyMidiMapping2SkipsMidiMapping) {
    Fixture f;
    f.mapping.offers_v2 = true;
    f.mapping.offers_v1 = true;
    // An answer is ready on the older interface, so an empty table shows that it was not
    // consulted. Offering IMidiMapping2 settles the choice, even when its lists are empty.
    f.mapping.answers[{0, 0, 7}] = {vst3::kResultOk, 1};
    const auto map = f.build();
    ASSERT_TRUE(map);
    EXPECT_TRUE(map->assignments().empty());
    EXPECT_TRUE(f.mapping.questions.empty());
}

TEST(MidiControllerMap, MidiMappingQuestionLoop) {
    struct Case {
        const char* name;
        std::vector<std::int32_t> channels;
        std::size_t questions;
    };
    // Each channel is asked for the numbers 0 to 129, which makes 130 questions. A bus that
    // reports 20 channels is cut to 16, so 16 * 130 = 2080.
    const Case cases[] = {{"one channel", {1}, 130}, {"20 channels ask 16", {20}, 16 * 130}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f(c.channels);
        f.mapping.offers_v1 = true;
        f.mapping.answers[{0, 0, 128}] = {vst3::kResultOk, 11};
        f.mapping.answers[{0, 0, 129}] = {vst3::kResultOk, 12};
        // These two results count as "not assigned" and are passed over. `kInternalError` is
        // different and fails the build, as the failure table shows.
        f.mapping.answers[{0, 0, 5}] = {vst3::kNotImplemented, 13};
        f.mapping.answers[{0, 0, 6}] = {vst3::kInvalidArgument, 14};
        const auto map = f.build();
        ASSERT_TRUE(map) << error_text(map);
        EXPECT_EQ(f.mapping.questions.size(), c.questions);
        // The last question is number 129 on the last channel asked: 15 for the bus with 20
        // channels, 0 for the bus with one.
        EXPECT_EQ(f.mapping.questions.back(),
                  std::make_tuple(0, int(c.channels[0] > 16 ? 15 : 0), 129));
        const std::vector<MidiAssignment> expected = {{ControllerKey::midi1(128), 0, 0, 11},
                                                      {ControllerKey::midi1(129), 0, 0, 12}};
        EXPECT_EQ(std::vector(map->assignments().begin(), map->assignments().end()), expected);
        EXPECT_EQ(f.mapping.refs, 0);
    }
}

TEST(MidiControllerMap, NoControllerOrNoBusesGiveEmptyTable) {
    Fixture f;
    f.mapping.offers_v1 = true;
    f.mapping.answers[{0, 0, 1}] = {vst3::kResultOk, 1};
    // Without a controller there is nothing to ask, which is a valid setup and no error.
    auto none = build_midi_controller_map(f.component, nullptr, {{0}, 10}, 0);
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->assignments().empty());
    auto no_buses = f.build({{}, 10});
    ASSERT_TRUE(no_buses);
    EXPECT_TRUE(no_buses->assignments().empty());
    // The controller offers an answer, so this holds only because an empty bus list ends the build
    // before the first question.
    EXPECT_TRUE(f.mapping.questions.empty());
}

TEST(MidiControllerMap, TableOrderIsBusChannelThenKeyKindNumberBankAndIndex) {
    // Two buses configured in reverse order: the table still runs bus by bus, and a MIDI 2.0
    // key sorts by its bank before its index.
    Fixture f({4, 2});
    f.mapping.offers_v2 = true;
    f.mapping.midi1 = {m1(1, 1, 1, 7), m1(2, 0, 3, 7), m1(3, 0, 0, 129), m1(4, 0, 0, 8)};
    f.mapping.midi2 = {m2(5, 0, 0, 0x80 | 2, 1), m2(6, 0, 0, 0x80 | 1, 5), m2(7, 0, 0, 1, 0)};
    const auto map = f.build({{1, 0}, 100});
    ASSERT_TRUE(map) << error_text(map);
    // On bus 0, channel 0, the MIDI 1 numbers 8 and 129 come first, then the MIDI 2 keys with the
    // flag set, then the one without it. Bank 1 index 5 stands before bank 2 index 1, and the
    // unflagged bank 1 comes last in spite of its low bank.
    const std::vector<MidiAssignment> expected = {
        {ControllerKey::midi1(8), 0, 0, 4},           {ControllerKey::midi1(129), 0, 0, 3},
        {ControllerKey::midi2(true, 1, 5), 0, 0, 6},  {ControllerKey::midi2(true, 2, 1), 0, 0, 5},
        {ControllerKey::midi2(false, 1, 0), 0, 0, 7}, {ControllerKey::midi1(7), 0, 3, 2},
        {ControllerKey::midi1(7), 1, 1, 1},
    };
    EXPECT_EQ(std::vector(map->assignments().begin(), map->assignments().end()), expected);
    EXPECT_EQ(map->config(), (MidiMappingConfig{{1, 0}, 100})) << "kept as the host gave it";
    const auto on_second = find_midi_assignments(*map, ControllerKey::midi1(7), 1, 1);
    ASSERT_EQ(on_second.size(), 1u);
    EXPECT_EQ(on_second[0].parameter, 1u);
    const auto bank_two = find_midi_assignments(*map, ControllerKey::midi2(true, 2, 1), 0, 0);
    ASSERT_EQ(bank_two.size(), 1u);
    EXPECT_EQ(bank_two[0].parameter, 5u);
    // Controller 7 on channel 3 exists on bus 0 only, so the bus has to be part of the match.
    EXPECT_TRUE(find_midi_assignments(*map, ControllerKey::midi1(7), 1, 3).empty());

    // Each bus has its own channel count: channel 3 exists on the first bus only.
    f.mapping.midi1 = {m1(1, 1, 3, 7)};
    f.mapping.midi2.clear();
    // An assignment for a channel that its configured bus does not have fails the whole build; it
    // is not quietly left out.
    EXPECT_EQ(error_text(f.build({{1, 0}, 100})), invalid);
}

TEST(MidiControllerMap, MidiMappingIsAskedBusByBusForEachBusChannels) {
    Fixture f({2, 1});
    f.mapping.offers_v1 = true;
    f.mapping.answers[{1, 0, 64}] = {vst3::kResultOk, 21};
    f.mapping.answers[{0, 1, 64}] = {vst3::kResultOk, 20};
    const auto map = f.build({{1, 0}, 10});
    ASSERT_TRUE(map) << error_text(map);
    // Bus 0 has two channels and bus 1 has one, so three channels are asked for each controller
    // number.
    ASSERT_EQ(f.mapping.questions.size(), 3u * midi1_controller_numbers);
    EXPECT_EQ(f.mapping.questions.front(), std::make_tuple(0, 0, 0));
    // Bus 0 takes up the first 2 * 130 = 260 questions, so index 260 is the first one for bus 1,
    // although the configuration names bus 1 first.
    EXPECT_EQ(f.mapping.questions[2 * midi1_controller_numbers], std::make_tuple(1, 0, 0));
    EXPECT_EQ(f.mapping.questions.back(), std::make_tuple(1, 0, 129));
    const std::vector<MidiAssignment> expected = {{ControllerKey::midi1(64), 0, 1, 20},
                                                  {ControllerKey::midi1(64), 1, 0, 21}};
    EXPECT_EQ(std::vector(map->assignments().begin(), map->assignments().end()), expected);
    EXPECT_EQ(f.mapping.refs, 0);
}

TEST(MidiControllerMap, WithNoBusConfiguredTheMidiMapping2ControllerIsNotAsked) {
    // Assignments past the limit would fail the build if they were read: with nothing to map,
    // the controller is not asked at all and the table is empty.
    Fixture f;
    f.mapping.offers_v2 = true;
    f.mapping.midi1 = {m1(1, 0, 0, 1), m1(2, 0, 0, 2), m1(3, 0, 0, 3)};
    f.mapping.midi2 = {m2(4, 0, 0, 1, 1)};
    const auto map = f.build({{}, 1});
    ASSERT_TRUE(map) << error_text(map);
    EXPECT_TRUE(map->assignments().empty());
    EXPECT_EQ(map->distinct_parameters(), 0u);
    // Not even the list sizes are read, so the result does not depend on what the controller would
    // report.
    EXPECT_EQ(f.mapping.count_questions, 0);
    EXPECT_EQ(f.mapping.refs, 0);

    // The same controller with its bus configured is asked, and fails on the limit.
    EXPECT_EQ(error_text(f.build({{0}, 1})),
              "VST3 MIDI controller mappings exceed the configured limit of 1");
    // Both sizes are read before the build gives up: 3 + 1 = 4 entries against a limit of 1.
    EXPECT_EQ(f.mapping.count_questions, 2);
    EXPECT_EQ(f.mapping.refs, 0);
}

TEST(MidiControllerMap, Failures) {
    struct Case {
        const char* name;
        std::function<void(Fixture&)> set_up;
        MidiMappingConfig config;
        std::string error;
    };
    // Returns a setup step for a controller with the given lists. The lists are captured by value
    // because the step runs long after this call has returned.
    const auto v2 = [](std::vector<vst3::Midi1ControllerParamIDAssignment> a,
                       std::vector<vst3::Midi2ControllerParamIDAssignment> b = {}) {
        return [a, b](Fixture& f) {
            f.mapping.offers_v2 = true;
            f.mapping.midi1 = a;
            f.mapping.midi2 = b;
        };
    };
    // Returns a setup step with a single answer, for controller 3 on bus 0, channel 0. Other
    // questions get `kResultFalse`, so this answer alone decides the outcome.
    const auto v1 = [](vst3::tresult result, vst3::ParamID id, bool unwritten = false) {
        return [=](Fixture& f) {
            f.mapping.offers_v1 = true;
            f.mapping.answers[{0, 0, 3}] = {result, id};
            f.mapping.leave_answer_unwritten = unwritten;
        };
    };
    const auto nothing = [](Fixture&) {};
    // The limit itself is checked even when nothing is mapped: 2147483647 passes and one more is
    // refused. It applies to both lists together, so 3 + 2 entries fail at 4 and pass at 5.
    const Case cases[] = {
        {"limit above 2^31-1", nothing, {{0}, 2147483648ull}, invalid},
        {"limit 2^31-1", nothing, {{0}, 2147483647ull}, "ok"},
        {"repeated bus", nothing, {{0, 0}, 10}, invalid},
        {"bus beyond count", nothing, {{1}, 10}, invalid},
        {"no event buses",
         [](Fixture& f) { f.component.event_buses[vst3::kInput].clear(); },
         {{0}, 10},
         invalid},
        {"bus info fails",
         [](Fixture& f) { f.component.event_buses[vst3::kInput][0].info_result = 4; },
         {{0}, 10},
         "VST3 ABI call `getBusInfo(event input)` failed with status 4"},
        {"audio bus reported",
         [](Fixture& f) { f.component.event_buses[vst3::kInput][0].media_type = vst3::kAudio; },
         {{0}, 10},
         invalid},
        {"negative channel count",
         [](Fixture& f) { f.component.event_buses[vst3::kInput][0].channels = -1; },
         {{0}, 10},
         invalid},
        {"3 + 2 over limit 4",
         v2({m1(1, 0, 0, 1), m1(2, 0, 0, 2), m1(3, 0, 0, 3)},
            {m2(4, 0, 0, 1, 1), m2(5, 0, 0, 1, 2)}),
         {{0}, 4},
         "VST3 MIDI controller mappings exceed the configured limit of 4"},
        {"3 + 2 at limit 5",
         v2({m1(1, 0, 0, 1), m1(2, 0, 0, 2), m1(3, 0, 0, 3)},
            {m2(4, 0, 0, 1, 1), m2(5, 0, 0, 1, 2)}),
         {{0}, 5},
         "ok"},
        {"list call fails",
         [&](Fixture& f) {
             // Builds the setup step and runs it at once, so that the list result can then be
             // changed on the same fixture.
             v2({m1(1, 0, 0, 1)})(f);
             f.mapping.list_result = vst3::kResultFalse;
         },
         {{0}, 5},
         "VST3 ABI call `getMidi1ControllerAssignments` failed with status 1"},
        {"midi2 list call fails",
         [&](Fixture& f) {
             // Both list calls would return this error, yet the message names the MIDI 2 call, the
             // one whose list has an entry.
             v2({}, {m2(1, 0, 0, 1, 1)})(f);
             f.mapping.list_result = vst3::kInternalError;
         },
         {{0}, 5},
         "VST3 ABI call `getMidi2ControllerAssignments` failed with status 4"},
        {"negative controller", v2({m1(1, 0, 0, -2)}), {{0}, 5}, invalid},
        {"controller 130", v2({m1(1, 0, 0, 130)}), {{0}, 5}, invalid},
        {"no parameter id", v2({m1(no_parameter, 0, 0, 1)}), {{0}, 5}, invalid},
        {"negative bus", v2({m1(1, -1, 0, 1)}), {{0}, 5}, invalid},
        {"channel 16", v2({m1(1, 0, 16, 1)}), {{0}, 5}, invalid},
        {"channel beyond bus",
         [&](Fixture& f) {
             // Channel 5 is a legal MIDI channel but lies beyond the two that this bus reports,
             // and the bus's own count decides.
             f.component.event_buses[vst3::kInput][0].channels = 2;
             v2({m1(1, 0, 5, 1)})(f);
         },
         {{0}, 5},
         invalid},
        {"unconfigured bus dropped",
         [&](Fixture& f) {
             // Raises the number of buses to four, so that bus 3 exists but is not configured.
             // Channel 5 would be too high for its single channel, yet the entry is dropped before
             // that matters.
             f.component.event_buses[vst3::kInput].push_back(event_bus(1));
             f.component.event_buses[vst3::kInput].push_back(event_bus(1));
             f.component.event_buses[vst3::kInput].push_back(event_bus(1));
             v2({m1(1, 3, 5, 1)})(f);
         },
         {{0}, 5},
         "ok"},
        {"question fails",
         v1(vst3::kInternalError, 1),
         {{0}, 5},
         "VST3 ABI call `getMidiControllerAssignment` failed with status 4"},
        {"answer left unwritten", v1(vst3::kResultOk, 1, true), {{0}, 5}, invalid},
        {"question loop over limit",
         [&](Fixture& f) {
             v1(vst3::kResultOk, 1)(f);
             // A second answer on channel 1 brings the total to 2, one past the limit; the first
             // one alone would have fitted.
             f.mapping.answers[{0, 1, 3}] = {vst3::kResultOk, 2};
         },
         {{0}, 1},
         "VST3 MIDI controller mappings exceed the configured limit of 1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        c.set_up(f);
        EXPECT_EQ(error_text(f.build(c.config)), c.error);
        // Failing builds must give back the interfaces they obtained just as successful ones do.
        EXPECT_EQ(f.mapping.refs, 0);
    }
}

TEST(MidiControllerMap, KeyValidity) {
    EXPECT_TRUE(ControllerKey::midi1(129).valid());
    EXPECT_FALSE(ControllerKey::midi1(130).valid());
    // A MIDI 1 key leaves byte 1 of its bits at zero, so a stray 0x100 makes an otherwise good key
    // invalid.
    EXPECT_FALSE((ControllerKey{ControllerKey::midi1(1).bits | 0x100}).valid()); // byte 1 set
    EXPECT_TRUE(ControllerKey::midi2(true, 127, 127).valid());
    // The bank sits in byte 1 and the index in byte 2. 0x80 is 128 in either place, one past the
    // 127 accepted above.
    EXPECT_FALSE((ControllerKey{0x8001}).valid());   // bank 128
    EXPECT_FALSE((ControllerKey{0x800002}).valid()); // index 128
}

TEST(ControllerChanges, DedupKeepsTheEarliestEventPerParameterAndPosition) {
    // The fields are position, value, event index and parameter. Entries with the same parameter
    // and position lie side by side, the lowest event index first.
    std::vector<ControllerChange> changes = {
        {10, 0.1, 0, 1}, {10, 0.2, 3, 1}, {10, 0.3, 5, 1},
        {11, 0.4, 1, 1}, {10, 0.5, 2, 2}, {10, 0.6, 4, 2},
    };
    dedup_controller_changes(changes);
    // Parameter 1 at position 10 has events 0, 3 and 5 and keeps event 0; parameter 2 keeps event
    // 2 over 4. The change at 11 stays, because the same parameter at another position is not a
    // duplicate.
    const std::vector<ControllerChange> expected = {
        {10, 0.1, 0, 1}, {11, 0.4, 1, 1}, {10, 0.5, 2, 2}};
    EXPECT_EQ(changes, expected);

    // Two changes of one parameter at one position: the earlier event's value stays.
    std::vector<ControllerChange> pair = {{10, 0.25, 0, 5}, {10, 0.75, 1, 5}};
    dedup_controller_changes(pair);
    EXPECT_EQ(pair, (std::vector<ControllerChange>{{10, 0.25, 0, 5}}));
}

} // namespace
