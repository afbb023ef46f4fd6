/*
 * Tests the plug-in object as a host sees it: one reference count behind its interfaces, a fixed
 * set of buses, the checks on setup and activation, and the latency it reports. The host's order
 * of calls is part of what is tested: setupProcessing, then setActive, then setProcessing, with a
 * new setup refused while the object is active. The Instance fixture creates the plug-in and holds
 * its interface pointers, along with the core object for state that the interfaces do not show.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "player_vst_testing/vst_fixtures.hpp"
#include "vst3_host/com/text.hpp"

namespace {

using namespace player_vst_testing;

// Bus names are fixed arrays of 128 UTF-16 units; this makes them comparable with ordinary string
// literals.
std::string text_of(const vst3::String128 s) {
    return vst3_host::string_from_string128(s, 128);
}

TEST(PluginObject, InterfacesShareOneCount) {
    Instance plugin;
    void* obj = nullptr;
    // Four interfaces taken by the fixture plus the creation reference.
    ASSERT_EQ(plugin.processor->queryInterface(vst3::IEditController::iid.data(), &obj),
              vst3::kResultOk);
    EXPECT_EQ(obj, plugin.controller);
    // Five references from the fixture, one from the query above and one from this call make
    // seven.
    EXPECT_EQ(plugin.unknown->addRef(), 7u);
    plugin.unknown->release();
    // Gives back the reference taken through the processor's query. Any interface may do this,
    // because the count is shared.
    plugin.controller->release();
    // IPluginBase is a base of both the component and the controller, so the object has to settle
    // on one; it answers with the component.
    ASSERT_EQ(plugin.unknown->queryInterface(vst3::IPluginBase::iid.data(), &obj), vst3::kResultOk);
    EXPECT_EQ(obj, plugin.component);
    plugin.component->release();
    for (const vst3::Uid* id :
         {&vst3::IConnectionPoint::iid, &vst3::IMidiMapping::iid, &vst3::IUnitInfo::iid}) {
        // Starts as a value that is not null, so the check below proves that a refused query
        // clears the pointer.
        obj = reinterpret_cast<void*>(1);
        EXPECT_EQ(plugin.controller->queryInterface(id->data(), &obj), vst3::kNoInterface);
        EXPECT_EQ(obj, nullptr);
    }
    EXPECT_EQ(plugin.component->queryInterface(nullptr, &obj), vst3::kInvalidArgument);
    EXPECT_EQ(plugin.component->queryInterface(vst3::IComponent::iid.data(), nullptr),
              vst3::kInvalidArgument);
}

TEST(PluginObject, Buses) {
    Instance plugin;
    vst3::IComponent& c = *plugin.component;
    EXPECT_EQ(c.getBusCount(vst3::kAudio, vst3::kInput), 0);
    EXPECT_EQ(c.getBusCount(vst3::kEvent, vst3::kInput), 0);
    EXPECT_EQ(c.getBusCount(vst3::kAudio, vst3::kOutput), 1);
    EXPECT_EQ(c.getBusCount(vst3::kEvent, vst3::kOutput), 1);
    vst3::BusInfo info{};
    ASSERT_EQ(c.getBusInfo(vst3::kEvent, vst3::kOutput, 0, info), vst3::kResultOk);
    EXPECT_EQ(info.channel_count, 16);
    EXPECT_EQ(text_of(info.name), "MIDI");
    EXPECT_EQ(info.bus_type, vst3::kMain);
    EXPECT_EQ(info.flags, vst3::kDefaultActive);
    ASSERT_EQ(c.getBusInfo(vst3::kAudio, vst3::kOutput, 0, info), vst3::kResultOk);
    EXPECT_EQ(info.channel_count, 2);
    EXPECT_EQ(text_of(info.name), "Stereo");
    // There is one audio output, so index 1 is the first out of range; there are no inputs, so
    // even index 0 is refused there.
    EXPECT_EQ(c.getBusInfo(vst3::kAudio, vst3::kOutput, 1, info), vst3::kInvalidArgument);
    EXPECT_EQ(c.getBusInfo(vst3::kAudio, vst3::kInput, 0, info), vst3::kInvalidArgument);
    EXPECT_EQ(c.activateBus(vst3::kAudio, vst3::kInput, 0, 1), vst3::kInvalidArgument);
    EXPECT_EQ(c.activateBus(vst3::kEvent, vst3::kOutput, 0, 0), vst3::kResultOk);
    // The deactivation is remembered in the core and not merely accepted.
    EXPECT_FALSE(plugin.core->event_bus_active);
    vst3::RoutingInfo a{}, b{};
    EXPECT_EQ(c.getRoutingInfo(a, b), vst3::kNotImplemented);

    vst3::SpeakerArrangement arr = 0;
    ASSERT_EQ(plugin.processor->getBusArrangement(vst3::kOutput, 0, arr), vst3::kResultOk);
    EXPECT_EQ(arr, vst3::kStereo);
    EXPECT_EQ(plugin.processor->getBusArrangement(vst3::kInput, 0, arr), vst3::kInvalidArgument);
    EXPECT_EQ(plugin.processor->getBusArrangement(vst3::kOutput, 1, arr), vst3::kInvalidArgument);
    vst3::SpeakerArrangement mono = vst3::kMono, stereo = vst3::kStereo;
    // The only arrangement accepted is no inputs and one stereo output; a mono output or an added
    // input is turned down.
    EXPECT_EQ(plugin.processor->setBusArrangements(nullptr, 0, &mono, 1), vst3::kResultFalse);
    EXPECT_EQ(plugin.processor->setBusArrangements(nullptr, 0, &stereo, 1), vst3::kResultOk);
    EXPECT_EQ(plugin.processor->setBusArrangements(&stereo, 1, &stereo, 1), vst3::kResultFalse);
    // A count of one with a null array must be refused without reading the array.
    EXPECT_EQ(plugin.processor->setBusArrangements(nullptr, 0, nullptr, 1), vst3::kResultFalse);
    EXPECT_EQ(plugin.processor->canProcessSampleSize(vst3::kSample32), vst3::kResultTrue);
    EXPECT_EQ(plugin.processor->canProcessSampleSize(vst3::kSample64), vst3::kResultFalse);
    EXPECT_EQ(plugin.processor->getLatencySamples(), 0u); // no stream yet, nothing delayed
    EXPECT_EQ(plugin.requirements->getProcessContextRequirements(), 0x444u);
}

TEST(PluginObject, ControllerClassIdIsAllZero) {
    Instance plugin;
    char id[16];
    // The fill shows that the id is zeroed even though the call returns kResultFalse.
    std::memset(id, 0x55, 16);
    EXPECT_EQ(plugin.component->getControllerClassId(id), vst3::kResultFalse);
    EXPECT_TRUE(std::all_of(id, id + 16, [](char b) { return b == 0; }));
    EXPECT_EQ(plugin.component->getControllerClassId(nullptr), vst3::kInvalidArgument);
}

TEST(PluginObject, SetupProcessingChecks) {
    Instance plugin;
    // One setup and the answer expected for it; the name labels a failure in the output.
    struct Case {
        const char* name;
        vst3::int32 size;
        vst3::int32 max_block;
        double rate;
        vst3::tresult result;
    };
    // A bad sample size or block length is an invalid argument, while an unsupported rate gives
    // kResultFalse. The largest block accepted is 1048576, and one more is refused. NaN is listed
    // because it compares false with any limit, so a test for too low or too high alone would let
    // it through. The accepted setups come last, so the checks after the loop see the 44100.4 Hz
    // one.
    const Case cases[] = {
        {"64-bit samples", vst3::kSample64, 512, 48000.0, vst3::kInvalidArgument},
        {"block 0", vst3::kSample32, 0, 48000.0, vst3::kInvalidArgument},
        {"block 1048577", vst3::kSample32, 1'048'577, 48000.0, vst3::kInvalidArgument},
        {"15999 Hz", vst3::kSample32, 512, 15999.0, vst3::kResultFalse},
        {"192001 Hz", vst3::kSample32, 512, 192001.0, vst3::kResultFalse},
        {"NaN Hz", vst3::kSample32, 512, std::nan(""), vst3::kResultFalse},
        {"block 1048576", vst3::kSample32, 1'048'576, 48000.0, vst3::kResultOk},
        {"44100.4 Hz", vst3::kSample32, 512, 44100.4, vst3::kResultOk},
    };
    // Nothing has been set up yet, so activation is refused.
    EXPECT_EQ(plugin.component->setActive(1), vst3::kResultFalse);
    for (const Case& c : cases) {
        vst3::ProcessSetup s{vst3::kRealtime, c.size, c.max_block, c.rate};
        EXPECT_EQ(plugin.processor->setupProcessing(s), c.result) << c.name;
        plugin.settle();
    }
    // The tail is two seconds at the stream's rate: twice 44100.4 is 88200.8, reported as 88200
    // whole frames.
    EXPECT_EQ(plugin.processor->getTailSamples(), 88'200u);
    // A setup alone is not enough: processing can start only once the object is active.
    EXPECT_EQ(plugin.processor->setProcessing(1), vst3::kResultFalse);
    ASSERT_EQ(plugin.component->setActive(1), vst3::kResultOk);
    EXPECT_EQ(plugin.setup(), vst3::kInvalidArgument) << "while active";
    EXPECT_EQ(plugin.processor->setProcessing(1), vst3::kResultOk);
    EXPECT_EQ(plugin.processor->setProcessing(0), vst3::kResultOk);
    // Stopping processing does not deactivate the object; only setActive(0) does that.
    EXPECT_TRUE(plugin.core->active);
    EXPECT_TRUE(plugin.core->shared.reset_request->load());
    EXPECT_EQ(plugin.component->setActive(0), vst3::kResultOk);
    EXPECT_FALSE(plugin.core->active);
    EXPECT_EQ(plugin.component->setActive(1), vst3::kResultOk) << "a prepared object stays so";
}

TEST(PluginObject, TwoInstancesKeepSeparateControllers) {
    Instance a;
    Instance b;
    EXPECT_NE(a.holder, b.holder);
    EXPECT_NE(a.core->shared.output_level, b.core->shared.output_level);
    ASSERT_EQ(a.controller->setParamNormalized(0, 0.25), vst3::kResultOk);
    // The other instance still has its starting level. The value is held as a float, so the
    // expected number is 0.85f widened to double; a plain 0.85 would differ by more than the
    // comparison allows.
    EXPECT_DOUBLE_EQ(b.controller->getParamNormalized(0), static_cast<double>(0.85f));
    ASSERT_EQ(a.setup(), vst3::kResultOk);
    // The second instance has had no setup of its own and so reports no tail.
    EXPECT_EQ(b.processor->getTailSamples(), 0u);
    EXPECT_EQ(a.processor->getTailSamples(), 96'000u);
}

TEST(PluginObject, LatencyFollowsTheRackProgramAndTheHostHearsOfChanges) {
    // The host is told the rack's delay and the synthesizer's own at the stream's rate: none
    // below 65.5 kHz, a 64-frame block up to 96 kHz, that block at half the rate and the
    // interpolator's 25 frames above.
    const struct {
        // At 192 kHz a 64-frame block at half the rate lasts 128 frames, and the interpolator's 25
        // make 153.
        double rate;
        vst3::uint32 synthesizer;
    } rates[] = {{48000.0, 0}, {96000.0, 64}, {192000.0, 153}};
    const struct {
        const char* program;
        vst3::uint32 latency;
        // Depends on the row before, so the order of the rows matters: 0 to 42 is told, 42 to 42
        // is not, 42 to 0 is told, 0 to 0 is not.
        bool told; // the host is told of a change, once
    } steps[] = {
        {"Rock Drive", 42, true},       // the drive's four-times oversampler
        {"Tweed Blues", 42, false},     // another drive program: the same delay
        {"Studio DI", 0, true},         // no module that delays
        {"Fretless Horizon", 0, false}, // reverberant and stereo, but nothing late
    };
    for (const auto& r : rates) {
        SCOPED_TRACE(r.rate);
        // A new instance for each rate starts without a rack, so the first program is a change
        // from no rack delay every time.
        Instance plugin;
        RecordingHandler handler;
        ASSERT_EQ(plugin.controller->setComponentHandler(&handler), vst3::kResultOk);
        plugin.start(r.rate);
        // The take plays without a rack.
        EXPECT_EQ(plugin.processor->getLatencySamples(), r.synthesizer);
        for (const auto& step : steps) {
            // Cleared so that the comparison below covers only what this step caused.
            handler.calls.clear();
            MemoryStream state = state_with_program(*plugin.component, step.program);
            ASSERT_EQ(plugin.component->setState(&state), vst3::kResultOk) << step.program;
            const std::vector<std::string> told{"restart 8"};
            // There is no wait after setState, so both the call to the host and the new latency
            // are expected by the time it returns.
            EXPECT_EQ(handler.calls, step.told ? told : std::vector<std::string>{}) << step.program;
            // The two delays add up: at 192 kHz with the first program the host reads 153 + 42 =
            // 195.
            EXPECT_EQ(plugin.processor->getLatencySamples(), r.synthesizer + step.latency)
                << step.program;
        }
        // The handler is destroyed before the plug-in, so it is detached first.
        ASSERT_EQ(plugin.controller->setComponentHandler(nullptr), vst3::kResultOk);
    }
}

} // namespace
