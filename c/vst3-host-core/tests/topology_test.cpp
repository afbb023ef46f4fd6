/*
 * Drives the bus negotiation functions with a scripted plug-in whose buses and status codes each
 * test sets by hand, then compares the returned topology, the error text and the calls the plug-in
 * recorded. Two paths are covered: the default one, which asks for stereo main buses and takes an
 * optional sidechain, and the requested one, which must end with the arrangements the caller
 * named. On both paths negotiation comes before activation, and the requested path adds a
 * confirmation that uses the bus counts negotiation returned. Speaker arrangements are bit masks
 * with one bit per channel, so 3 is stereo, 0x80000 is mono and 0x3F has six channels.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scripted_component.hpp"
#include "vst3_host/runtime/topology.hpp"

namespace {

using namespace vst3_host;
using vst3_test::ActivateCall;
using vst3_test::ArrangementCall;
using vst3_test::mono_bus;
using vst3_test::ScriptedBus;
using vst3_test::ScriptedComponent;
using vst3_test::stereo_bus;
using Arrangements = std::vector<vst3::SpeakerArrangement>;

// The direction constants also serve as indices into the scripted plug-in's per-direction arrays,
// such as buses[in] and reported_count[out].
constexpr auto in = vst3::kInput;
constexpr auto out = vst3::kOutput;

// Folds success and failure into one string, so a single comparison checks both and a mismatch
// prints the real message. The error is read only when there is no value, because std::expected
// forbids reading it otherwise.
template <class T> std::string error_text(const std::expected<T, HostError>& r) {
    return r ? std::string("ok") : r.error().message();
}

std::vector<ScriptedBus> repeat(ScriptedBus bus, std::size_t n) {
    return std::vector<ScriptedBus>(n, bus);
}

// One row of the default negotiation table. A sidechain of {true, 2} asks for input bus 2, and {}
// asks for none.
struct DefaultCase {
    const char* name;
    std::vector<ScriptedBus> inputs;
    std::vector<ScriptedBus> outputs;
    SidechainRequest sidechain;
    vst3::tresult arrangement_result;
    const char* error; // null: succeeds
};

// Checks limits from both sides where it can: 16 buses pass and 17 fail. A sidechain index must
// name an existing auxiliary input other than bus 0, so with two inputs both 0 and 2 are refused,
// with the same wording.
TEST(DefaultBuses, ConfigurationErrors) {
    // Six channels with no arrangement to report. When the stereo request is refused the bus keeps
    // its six channels, which is within the limit of 8, so the last row succeeds.
    ScriptedBus six{6, vst3::kMain, std::nullopt};
    ScriptedBus side_info_fails = stereo_bus(vst3::kAux);
    // The failure is set on this bus alone, so the expected message shows that the status of the
    // sidechain's own lookup is passed on.
    side_info_fails.info_result = vst3::kResultFalse;
    // The wide output row needs a refusal: had the plug-in accepted, its main bus would have
    // become stereo and the 10 channels would be gone. The wide auxiliary row fails even with an
    // accepting plug-in, because auxiliary buses are asked to keep their own arrangement.
    const DefaultCase cases[] = {
        {"16 inputs", repeat(stereo_bus(vst3::kAux), 16), {stereo_bus()}, {}, 0, nullptr},
        {"17 inputs",
         repeat(stereo_bus(vst3::kAux), 17),
         {stereo_bus()},
         {},
         0,
         "invalid audio configuration: plugin declares unsupported audio bus count (17 in, 1 "
         "out)"},
        {"17 outputs",
         {},
         repeat(stereo_bus(), 17),
         {},
         0,
         "invalid audio configuration: plugin declares unsupported audio bus count (0 in, 17 "
         "out)"},
        {"sidechain 0",
         {stereo_bus(), stereo_bus(vst3::kAux)},
         {stereo_bus()},
         {true, 0},
         0,
         "invalid audio configuration: no auxiliary audio input bus 0"},
        {"sidechain past the inputs",
         {stereo_bus(), stereo_bus(vst3::kAux)},
         {stereo_bus()},
         {true, 2},
         0,
         "invalid audio configuration: no auxiliary audio input bus 2"},
        {"sidechain not auxiliary",
         {stereo_bus(), stereo_bus()},
         {stereo_bus()},
         {true, 1},
         0,
         "invalid audio configuration: audio input bus 1 is not auxiliary"},
        {"sidechain info fails",
         {stereo_bus(), side_info_fails},
         {stereo_bus()},
         {true, 1},
         0,
         "VST3 ABI call `getBusInfo(sidechain)` failed with status 1"},
        {"3-channel sidechain",
         {stereo_bus(), ScriptedBus{3, vst3::kAux, 0x7}},
         {stereo_bus()},
         {true, 1},
         0,
         "invalid audio configuration: sidechain bus 1 has 3 channels"},
        {"wide output",
         {stereo_bus()},
         {ScriptedBus{10, vst3::kMain, 0x3FF}},
         {},
         vst3::kResultFalse,
         "invalid audio configuration: audio output bus 0 requires 10 channels (max 8)"},
        {"wide aux input",
         {stereo_bus(), ScriptedBus{9, vst3::kAux, 0x1FF}},
         {stereo_bus()},
         {},
         0,
         "invalid audio configuration: audio input bus 1 requires 9 channels (max 8)"},
        {"6 channels without arrangement", {six}, {stereo_bus()}, {}, vst3::kResultFalse, nullptr},
    };
    for (const auto& c : cases) {
        ScriptedComponent plugin;
        plugin.buses[in] = c.inputs;
        plugin.buses[out] = c.outputs;
        plugin.arrangement_result = c.arrangement_result;
        // A plug-in that refuses must also keep its buses as they are, so both settings follow
        // from the one status in the row.
        plugin.takes_arrangements = c.arrangement_result == vst3::kResultOk;
        const auto r = negotiate_default_buses(plugin, plugin, c.sidechain);
        // EXPECT rather than ASSERT lets the remaining rows run after a mismatch, and the row's
        // name tells which one failed.
        EXPECT_EQ(error_text(r), c.error ? c.error : "ok") << c.name;
    }
}

TEST(DefaultBuses, Topologies) {
    {
        // No buses at all: nothing is sent.
        ScriptedComponent plugin;
        const auto r = negotiate_default_buses(plugin, plugin, {});
        ASSERT_TRUE(r) << error_text(r);
        // A plug-in without audio buses is a success with an empty topology, not an error.
        EXPECT_EQ(*r, BusTopology{});
        EXPECT_TRUE(plugin.arrangement_calls.empty());
    }
    {
        // A refused stereo request puts the plug-in's own arrangements back; a failed
        // getBusArrangement with 6 channels counts as 0x3F.
        ScriptedComponent plugin;
        plugin.buses[in] = {ScriptedBus{6, vst3::kMain, std::nullopt}};
        plugin.buses[out] = {mono_bus()};
        plugin.arrangement_result = vst3::kResultFalse;
        plugin.takes_arrangements = false;
        const auto r = negotiate_default_buses(plugin, plugin, {});
        ASSERT_TRUE(r) << error_text(r);
        // Each topology entry is a channel count and whether the bus is active. After the refusal
        // the counts are the plug-in's own, 6 and 1, not the 2 that was asked for.
        EXPECT_EQ(*r, (BusTopology{{{6, true}}, {{1, true}}}));
        // The first call asks for stereo on both sides. The second restores what was there before:
        // six low bits for the input and mono for the output.
        EXPECT_EQ(plugin.arrangement_calls,
                  (std::vector<ArrangementCall>{{Arrangements{3}, Arrangements{3}},
                                                {Arrangements{0x3F}, Arrangements{0x80000}}}));
    }
    {
        // Accepted: main buses become stereo; the sidechain is active, other aux buses not.
        // Inputs only: the output array is null.
        ScriptedComponent plugin;
        plugin.buses[in] = {mono_bus(), mono_bus(vst3::kAux), stereo_bus(vst3::kAux)};
        const auto r = negotiate_default_buses(plugin, plugin, {true, 1});
        ASSERT_TRUE(r) << error_text(r);
        // Main input 0 goes from 1 channel to 2, while sidechain 1 keeps its single channel.
        EXPECT_EQ(*r, (BusTopology{{{2, true}, {1, true}, {2, false}}, {}}));
        // The auxiliary buses are part of the request too, with their current masks, because
        // setBusArrangements describes all buses of a direction at once.
        EXPECT_EQ(plugin.arrangement_calls,
                  (std::vector<ArrangementCall>{{Arrangements{3, 0x80000, 3}, std::nullopt}}));
    }
    {
        // Not implemented is taken as it is: no second call.
        ScriptedComponent plugin;
        plugin.buses[in] = {mono_bus()};
        plugin.buses[out] = {mono_bus()};
        // Differs from the plain refusal above, which leads to a second call that restores the
        // arrangements.
        plugin.arrangement_result = vst3::kNotImplemented;
        plugin.takes_arrangements = false;
        const auto r = negotiate_default_buses(plugin, plugin, {});
        ASSERT_TRUE(r) << error_text(r);
        EXPECT_EQ(*r, (BusTopology{{{1, true}}, {{1, true}}}));
        EXPECT_EQ(plugin.arrangement_calls.size(), 1u);
    }
}

// The topology is written by hand, so this test depends on activation alone. Input 1 plays the
// sidechain: an auxiliary input marked active.
TEST(DefaultBuses, Activation) {
    ScriptedComponent plugin;
    plugin.buses[in] = {stereo_bus(), stereo_bus(vst3::kAux), stereo_bus(vst3::kAux)};
    plugin.buses[out] = {stereo_bus(), stereo_bus(vst3::kAux)};
    plugin.buses[in][2].activate_result = vst3::kResultFalse; // not activated: ignored
    // A main bus that fails to activate is tolerated even though the topology marks it active, so
    // the call below must still succeed.
    plugin.buses[out][0].activate_result = vst3::kInternalError;
    const BusTopology topology{{{2, true}, {2, true}, {2, false}}, {{2, true}, {2, false}}};
    ASSERT_TRUE(activate_default_buses(plugin, topology));
    // Inputs come before outputs, in index order. Inactive buses get an explicit call with false
    // instead of being left in whatever state the plug-in chose.
    EXPECT_EQ(plugin.activate_calls, (std::vector<ActivateCall>{{0, in, 0, true},
                                                                {0, in, 1, true},
                                                                {0, in, 2, false},
                                                                {0, out, 0, true},
                                                                {0, out, 1, false}}));

    // An active sidechain is the exception: its activation status is reported as an error.
    plugin.buses[in][1].activate_result = vst3::kResultFalse;
    EXPECT_EQ(error_text(activate_default_buses(plugin, topology)),
              "VST3 ABI call `activateBus(sidechain)` failed with status 1");
}

// One row of the requested layout table. A request pairs an arrangement with a bus index for each
// direction, and an arrangement of nullopt means keep what the bus has.
struct RequestedCase {
    const char* name;
    std::vector<ScriptedBus> inputs;
    std::vector<ScriptedBus> outputs;
    AudioLayoutRequest request;
    vst3::tresult arrangement_result;
    // Whether the plug-in adopts what it is asked for, set apart from its status so that a row can
    // answer with a failure and still change its buses.
    bool takes;
    const char* error;
    // The expected number of setBusArrangements calls. Zero in a failing row shows that the
    // request was turned down before the plug-in was touched.
    std::size_t arrangement_calls;
};

TEST(RequestedLayout, Cases) {
    // 65 channels are more than a 64-bit speaker mask has bits for.
    ScriptedBus wide{65, vst3::kMain, std::nullopt};
    ScriptedBus odd_type = stereo_bus();
    odd_type.bus_type = 5;
    ScriptedBus event_media = stereo_bus();
    event_media.media_type = vst3::kEvent;
    // Two channels are declared, but the mono mask has a single bit.
    ScriptedBus lying{2, vst3::kMain, vst3::kMono};
    ScriptedBus info_fails = stereo_bus();
    info_fails.info_result = vst3::kInternalError;
    // On this path a missing arrangement is an error when it is needed, whereas the default path
    // builds a mask from the channel count.
    ScriptedBus no_arrangement{2, vst3::kMain, std::nullopt};
    const ScriptedBus empty_aux{0, vst3::kAux, vst3::SpeakerArrangement{0}};
    const ScriptedBus negative_aux{-1, vst3::kAux, std::nullopt};
    // What the plug-in reports afterwards outweighs an answer of 1: the row that adopts the
    // request succeeds and the row that keeps stereo fails. Other failing statuses, such as 2, are
    // errors at once. Buses the request does not mention are validated as well, which is why
    // several rows fail with an empty request. A bus without an arrangement also blocks a change
    // to its neighbour, since the call needs a mask for both.
    const RequestedCase cases[] = {
        {"16 inputs", repeat(stereo_bus(), 16), {}, {}, 0, true, nullptr, 0},
        {"17 inputs",
         repeat(stereo_bus(), 17),
         {},
         {},
         0,
         true,
         "invalid audio configuration: plugin reported 17 Input buses (max 16)",
         0},
        {"already in place",
         {stereo_bus()},
         {mono_bus()},
         {{{vst3::kStereo, 0}}, {{std::nullopt, 0}}},
         0,
         true,
         nullptr,
         0},
        {"answer 1 but reports the request",
         {mono_bus()},
         {stereo_bus()},
         {{{vst3::kStereo, 0}}, {{vst3::kStereo, 0}}},
         vst3::kResultFalse,
         true,
         nullptr,
         1},
        {"refused and kept",
         {stereo_bus()},
         {stereo_bus()},
         {{}, {{vst3::kMono, 0}}},
         vst3::kResultFalse,
         false,
         "invalid audio configuration: Output bus 0 requested speaker arrangement Some(80000), "
         "plugin reports Some(3)",
         1},
        {"bad status",
         {stereo_bus()},
         {},
         {{{vst3::kMono, 0}}, {}},
         vst3::kInvalidArgument,
         false,
         "VST3 ABI call `setBusArrangements` failed with status 2",
         1},
        {"output bus 0 twice",
         {},
         {stereo_bus()},
         {{}, {{std::nullopt, 0}, {vst3::kStereo, 0}}},
         0,
         true,
         "VST3 Output bus 0 is bound more than once",
         0},
        {"missing bus",
         {stereo_bus()},
         {},
         {{{vst3::kStereo, 1}}, {}},
         0,
         true,
         "VST3 Input bus 1 is unavailable for audio",
         0},
        {"empty arrangement",
         {stereo_bus()},
         {},
         {{{0, 0}}, {}},
         0,
         true,
         "invalid audio configuration: Input bus 0 needs a nonempty speaker arrangement",
         0},
        {"no arrangement to keep",
         {no_arrangement},
         {},
         {{{std::nullopt, 0}}, {}},
         0,
         true,
         "invalid audio configuration: Input bus 0 needs a nonempty speaker arrangement",
         0},
        {"another bus without arrangement",
         {stereo_bus(), no_arrangement},
         {},
         {{{vst3::kMono, 0}}, {}},
         0,
         true,
         "invalid audio configuration: plugin omitted the speaker arrangement for Input bus 1",
         0},
        {"65 channels",
         {wide},
         {},
         {},
         0,
         true,
         "invalid audio configuration: invalid BusInfo for Input bus 0",
         0},
        {"event media",
         {},
         {event_media},
         {},
         0,
         true,
         "invalid audio configuration: invalid BusInfo for Output bus 0",
         0},
        {"bus type 5",
         {odd_type},
         {},
         {},
         0,
         true,
         "invalid audio configuration: unknown bus type 5 for Input bus 0",
         0},
        {"mask against channels",
         {lying},
         {},
         {},
         0,
         true,
         "invalid audio configuration: Input bus 0 reports 2 channels but its speaker mask is "
         "0x80000",
         0},
        {"info fails",
         {},
         {info_fails},
         {},
         0,
         true,
         "VST3 ABI call `getBusInfo(audio)` failed with status 4",
         0},
        // A bus of no channels is a real (if silent) bus; fewer than none is not.
        {"empty aux output", {}, {stereo_bus(), empty_aux}, {}, 0, true, nullptr, 0},
        {"negative channels",
         {},
         {stereo_bus(), negative_aux},
         {},
         0,
         true,
         "invalid audio configuration: invalid BusInfo for Output bus 1",
         0},
    };
    for (const auto& c : cases) {
        ScriptedComponent plugin;
        plugin.buses[in] = c.inputs;
        plugin.buses[out] = c.outputs;
        plugin.arrangement_result = c.arrangement_result;
        plugin.takes_arrangements = c.takes;
        // Negotiation writes into the request it is given, so each row works on a copy.
        auto request = c.request;
        const auto r = negotiate_requested_layout(plugin, plugin, request);
        EXPECT_EQ(error_text(r), c.error ? c.error : "ok") << c.name;
        EXPECT_EQ(plugin.arrangement_calls.size(), c.arrangement_calls) << c.name;
        // The returned counts cover all the plug-in's buses, not just the requested ones: 16
        // inputs with an empty request give 16 and 0.
        if (r) {
            EXPECT_EQ(r->first, c.inputs.size()) << c.name;
            EXPECT_EQ(r->second, c.outputs.size()) << c.name;
        }
    }

    ScriptedComponent negative;
    // Overrides the count directly, since a vector of buses cannot have a negative size.
    negative.reported_count[out] = -1;
    AudioLayoutRequest empty;
    EXPECT_EQ(error_text(negotiate_requested_layout(negative, negative, empty)),
              "invalid audio configuration: plugin reported -1 Output buses (max 16)");
}

// Walks the requested path in its real order of negotiate, activate and confirm, then changes the
// plug-in between steps to see that each step notices.
TEST(RequestedLayout, CompletionActivationAndConfirmation) {
    ScriptedComponent plugin;
    plugin.buses[in] = {mono_bus(), stereo_bus(vst3::kAux)};
    plugin.buses[out] = {stereo_bus()};
    // Input 0 must become stereo, output 0 is left open, and auxiliary input 1 is not mentioned at
    // all.
    AudioLayoutRequest request{{{vst3::kStereo, 0}}, {{std::nullopt, 0}}};
    const auto counts = negotiate_requested_layout(plugin, plugin, request);
    ASSERT_TRUE(counts) << error_text(counts);
    // One call carries the full set: the new mask for input 0 and the present masks for input 1
    // and output 0.
    EXPECT_EQ(plugin.arrangement_calls,
              (std::vector<ArrangementCall>{{Arrangements{3, 3}, Arrangements{3}}}));
    // The open output request now carries what the plug-in reported.
    EXPECT_EQ(request.outputs[0].arrangement, vst3::kStereo);

    ASSERT_TRUE(activate_requested_buses(plugin, request));
    // Only buses named in the request are activated. Input 1 gets no call, not even one with
    // false, unlike on the default path.
    EXPECT_EQ(plugin.activate_calls,
              (std::vector<ActivateCall>{{0, in, 0, true}, {0, out, 0, true}}));

    const auto topology =
        confirm_requested_layout(plugin, plugin, request, counts->first, counts->second);
    ASSERT_TRUE(topology) << error_text(topology);
    // The unrequested input still appears in the topology, marked inactive, so indices keep
    // matching the plug-in's buses.
    EXPECT_EQ(*topology, (BusTopology{{{2, true}, {2, false}}, {{2, true}}}));

    // The plug-in changed its buses after activation.
    plugin.buses[in].pop_back();
    // One input remains where negotiation counted two.
    EXPECT_EQ(error_text(confirm_requested_layout(plugin, plugin, request, 2, 1)),
              "invalid audio configuration: plugin changed its audio bus counts during "
              "preparation");
    // The count must be right again, or the check would stop there and not reach the arrangement
    // of input 0.
    plugin.buses[in].push_back(stereo_bus(vst3::kAux));
    plugin.buses[in][0] = mono_bus();
    EXPECT_EQ(error_text(confirm_requested_layout(plugin, plugin, request, 2, 1)),
              "invalid audio configuration: Input bus 0 requested speaker arrangement Some(3), "
              "plugin reports Some(80000)");

    // Input 0 still activates, then output 0 fails. Here a failing main output is an error, while
    // default activation tolerates it.
    plugin.buses[out][0].activate_result = vst3::kResultFalse;
    EXPECT_EQ(error_text(activate_requested_buses(plugin, request)),
              "VST3 ABI call `activateBus(audio)` failed with status 1");

    // A failed negotiation leaves the request as it was.
    AudioLayoutRequest open{{{std::nullopt, 0}, {std::nullopt, 0}}, {}};
    // It fails because input 0 is bound twice. The first entry could already have been filled with
    // the mono mask by then, so the next check makes sure it was not.
    EXPECT_FALSE(negotiate_requested_layout(plugin, plugin, open));
    EXPECT_EQ(open.inputs[0].arrangement, std::nullopt);
}

// A snapshot succeeds even when a bus reports no arrangement; the gap is kept as nullopt beside
// the declared 6 channels instead of being filled with a derived mask.
TEST(RequestedLayout, SnapshotFields) {
    ScriptedComponent plugin;
    plugin.buses[in] = {stereo_bus(), ScriptedBus{6, vst3::kAux, std::nullopt}};
    const auto snapshot = read_bus_snapshot(plugin, plugin);
    ASSERT_TRUE(snapshot) << error_text(snapshot);
    ASSERT_EQ(snapshot->inputs.size(), 2u);
    EXPECT_TRUE(snapshot->outputs.empty());
    const auto& aux = snapshot->inputs[1];
    EXPECT_EQ(aux.arrangement, std::nullopt);
    EXPECT_EQ(aux.name, "B");
    EXPECT_EQ(aux.channels, 6);
    EXPECT_EQ(aux.bus, 1);
    EXPECT_EQ(aux.bus_type, 1);
    EXPECT_FALSE(aux.default_active);
    EXPECT_TRUE(snapshot->inputs[0].default_active);
    EXPECT_EQ(snapshot->inputs[0].arrangement, vst3::kStereo);
}

TEST(BusArrangement, CurrentAndChannelCount) {
    ScriptedComponent plugin;
    // Buses 0 to 3 report no arrangement, so their masks must come from the channel count. Bus 4
    // has a mask that disagrees with its count, and bus 5 answers with an empty mask.
    plugin.buses[in] = {
        ScriptedBus{1, vst3::kMain, std::nullopt},  ScriptedBus{2, vst3::kMain, std::nullopt},
        ScriptedBus{70, vst3::kMain, std::nullopt}, ScriptedBus{0, vst3::kMain, std::nullopt},
        ScriptedBus{5, vst3::kMain, 0x7},           ScriptedBus{2, vst3::kMain, 0}};
    // One channel maps to the mono mask 0x80000, not to the lowest bit as filling from below would
    // give.
    EXPECT_EQ(current_bus_arrangement(plugin, plugin, in, 0), vst3::kMono);
    EXPECT_EQ(current_bus_arrangement(plugin, plugin, in, 1), vst3::kStereo);
    // 70 channels are capped at 63 low bits, which leaves the top bit clear.
    EXPECT_EQ(current_bus_arrangement(plugin, plugin, in, 2), 0x7FFFFFFFFFFFFFFFull);
    EXPECT_EQ(current_bus_arrangement(plugin, plugin, in, 3), std::nullopt);
    // Index 9 is past the six buses, which gives no arrangement just as a bus without channels
    // does.
    EXPECT_EQ(current_bus_arrangement(plugin, plugin, in, 9), std::nullopt);
    // An empty arrangement answered as a success says nothing: BusInfo's count decides.
    EXPECT_EQ(current_bus_arrangement(plugin, plugin, in, 5), vst3::kStereo);
    // The last argument is a fallback mask counted by its bits. Bus 5 has an empty mask, so
    // BusInfo's 2 is used and not the 4 bits of 0xF.
    EXPECT_EQ(bus_channel_count(plugin, plugin, in, 5, 0xF), 2u);
    EXPECT_EQ(bus_channel_count(plugin, plugin, in, 4, 0), 3u);   // the mask wins
    // Zero channels from BusInfo is a valid answer, so the fallback's two bits are not used.
    EXPECT_EQ(bus_channel_count(plugin, plugin, in, 3, 3), 0u);   // then BusInfo
    EXPECT_EQ(bus_channel_count(plugin, plugin, in, 9, 0xF), 4u); // then the fallback
}

} // namespace
