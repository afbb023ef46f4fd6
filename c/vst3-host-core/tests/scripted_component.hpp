/*
 * Answers the VST3 bus queries from lists that a test fills in. getBusCount, getBusInfo and
 * getBusArrangement read those lists; activateBus logs the request and returns the bus's scripted
 * result; setBusArrangements logs the request, may rewrite the audio buses, and then returns its
 * own scripted result. A query made after setBusArrangements therefore sees the layout that call
 * left behind. The lists are indexed directly by bus direction without a range check, so the
 * direction must be kInput or kOutput.
 */
#pragma once
// A component and audio processor in one object whose buses and answers a test scripts
// directly, so bus negotiation is exercised without loading a module.

#include <bit>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "vst3/vst.hpp"

namespace vst3_test {

// The order of the first three fields matters, because stereo_bus and mono_bus fill them by
// position. The channel count and the arrangement are separate answers, so a test can make
// getBusInfo and getBusArrangement disagree.
struct ScriptedBus {
    std::int32_t channels = 2;
    vst3::BusType bus_type = vst3::kMain;
    std::optional<vst3::SpeakerArrangement> arrangement = vst3::kStereo; // none: call fails
    vst3::tresult info_result = vst3::kResultOk;
    vst3::tresult activate_result = vst3::kResultOk;
    vst3::MediaType media_type = vst3::kAudio;
};

// A null array and an empty one stay distinct: a non-null pointer with a count of 0 is recorded as
// an empty vector, not as a missing value.
struct ArrangementCall {
    std::optional<std::vector<vst3::SpeakerArrangement>> inputs; // none: a null array
    std::optional<std::vector<vst3::SpeakerArrangement>> outputs;
    friend bool operator==(const ArrangementCall&, const ArrangementCall&) = default;
};

struct ActivateCall {
    vst3::MediaType type;
    vst3::BusDirection direction;
    std::int32_t index;
    bool state;
    friend bool operator==(const ActivateCall&, const ActivateCall&) = default;
};

class ScriptedComponent final : public vst3::IComponent, public vst3::IAudioProcessor {
public:
    std::vector<ScriptedBus> buses[2];             // audio buses by direction
    std::vector<ScriptedBus> event_buses[2];       // event buses by direction
    // Only getBusCount uses this. getBusInfo still checks the index against the list, so a
    // reported count of 3 over one bus makes indexes 1 and 2 answer kInvalidArgument.
    std::optional<std::int32_t> reported_count[2]; // a count other than the list's
    std::optional<std::int32_t> reported_event_count[2];
    vst3::tresult arrangement_result = vst3::kResultOk;
    // Independent of arrangement_result, so a call can be refused and still change the buses, or
    // succeed and change nothing.
    bool takes_arrangements = true; // whether a setBusArrangements call changes the buses
    std::vector<ArrangementCall> arrangement_calls;
    std::vector<ActivateCall> activate_calls;

    // FUnknown: never asked during negotiation.
    vst3::tresult queryInterface(const char*, void** obj) override {
        if (obj != nullptr)
            *obj = nullptr;
        return vst3::kNoInterface;
    }
    // References are not counted and release deletes nothing, so the object's lifetime stays with
    // the test that created it.
    vst3::uint32 addRef() override { return 1; }
    vst3::uint32 release() override { return 1; }

    vst3::tresult initialize(vst3::FUnknown*) override { return vst3::kResultOk; }
    vst3::tresult terminate() override { return vst3::kResultOk; }
    vst3::tresult getControllerClassId(char*) override { return vst3::kNotImplemented; }
    vst3::tresult setIoMode(vst3::IoMode) override { return vst3::kResultOk; }
    vst3::int32 getBusCount(vst3::MediaType type, vst3::BusDirection dir) override {
        // Any media type other than kEvent is answered from the audio lists.
        if (type == vst3::kEvent)
            return reported_event_count[dir].value_or(
                static_cast<vst3::int32>(event_buses[dir].size()));
        return reported_count[dir].value_or(static_cast<vst3::int32>(buses[dir].size()));
    }
    vst3::tresult getBusInfo(vst3::MediaType type, vst3::BusDirection dir, vst3::int32 index,
                             vst3::BusInfo& info) override {
        auto& list = type == vst3::kEvent ? event_buses[dir] : buses[dir];
        if (index < 0 || static_cast<std::size_t>(index) >= list.size())
            return vst3::kInvalidArgument;
        const auto& bus = list[static_cast<std::size_t>(index)];
        // A scripted failure returns before anything is written, so the caller's info keeps its
        // old contents.
        if (bus.info_result != vst3::kResultOk)
            return bus.info_result;
        // Comes from the script, not from the type asked for: an entry in event_buses reports
        // kAudio unless the test sets its media_type.
        info.media_type = bus.media_type;
        info.direction = dir;
        info.channel_count = bus.channels;
        info.name[0] = u'B';
        info.name[1] = 0;
        info.bus_type = bus.bus_type;
        // The first bus of each list is the only one marked active by default.
        info.flags = index == 0 ? vst3::kDefaultActive : 0;
        return vst3::kResultOk;
    }
    vst3::tresult getRoutingInfo(vst3::RoutingInfo&, vst3::RoutingInfo&) override {
        return vst3::kNotImplemented;
    }
    vst3::tresult activateBus(vst3::MediaType type, vst3::BusDirection dir, vst3::int32 index,
                              vst3::TBool state) override {
        // Logged before the index check, so out-of-range and refused requests are recorded too.
        activate_calls.push_back({type, dir, index, state != 0});
        auto& list = type == vst3::kEvent ? event_buses[dir] : buses[dir];
        if (index < 0 || static_cast<std::size_t>(index) >= list.size())
            return vst3::kInvalidArgument;
        return list[static_cast<std::size_t>(index)].activate_result;
    }
    vst3::tresult setActive(vst3::TBool) override { return vst3::kResultOk; }
    vst3::tresult setState(vst3::IBStream*) override { return vst3::kResultOk; }
    vst3::tresult getState(vst3::IBStream*) override { return vst3::kResultOk; }

    vst3::tresult setBusArrangements(vst3::SpeakerArrangement* inputs, vst3::int32 num_ins,
                                     vst3::SpeakerArrangement* outputs,
                                     vst3::int32 num_outs) override {
        ArrangementCall call;
        // The arrays belong to the caller, so their values are copied for the test to inspect
        // after the call.
        if (inputs != nullptr)
            call.inputs.emplace(inputs, inputs + num_ins);
        if (outputs != nullptr)
            call.outputs.emplace(outputs, outputs + num_outs);
        // Recorded whatever the result will be. The log takes a copy because the call is still
        // read below.
        arrangement_calls.push_back(call);
        if (takes_arrangements) {
            apply(buses[vst3::kInput], call.inputs);
            apply(buses[vst3::kOutput], call.outputs);
        }
        return arrangement_result;
    }
    vst3::tresult getBusArrangement(vst3::BusDirection dir, vst3::int32 index,
                                    vst3::SpeakerArrangement& arr) override {
        auto& list = buses[dir];
        if (index < 0 || static_cast<std::size_t>(index) >= list.size())
            return vst3::kInvalidArgument;
        const auto& bus = list[static_cast<std::size_t>(index)];
        // Without a scripted arrangement the query fails and leaves arr unchanged.
        if (!bus.arrangement)
            return vst3::kResultFalse;
        arr = *bus.arrangement;
        return vst3::kResultOk;
    }
    vst3::tresult canProcessSampleSize(vst3::int32) override { return vst3::kResultOk; }
    vst3::uint32 getLatencySamples() override { return 0; }
    vst3::tresult setupProcessing(vst3::ProcessSetup&) override { return vst3::kResultOk; }
    vst3::tresult setProcessing(vst3::TBool) override { return vst3::kResultOk; }
    vst3::tresult process(vst3::ProcessData&) override { return vst3::kResultOk; }
    vst3::uint32 getTailSamples() override { return 0; }

private:
    static void apply(std::vector<ScriptedBus>& list,
                      const std::optional<std::vector<vst3::SpeakerArrangement>>& wanted) {
        if (!wanted)
            return;
        // Stops at the shorter of the two lists: one arrangement for two buses leaves the second
        // bus as it was, and a third arrangement for two buses is ignored.
        for (std::size_t i = 0; i < list.size() && i < wanted->size(); ++i) {
            list[i].arrangement = (*wanted)[i];
            // Each speaker is one bit, so the set bits give the channel count: stereo, with left
            // and right set, gives 2. This keeps getBusInfo in step with the new arrangement.
            list[i].channels = std::popcount((*wanted)[i]);
        }
    }
};

inline ScriptedBus stereo_bus(vst3::BusType type = vst3::kMain) {
    return ScriptedBus{2, type, vst3::kStereo};
}
inline ScriptedBus mono_bus(vst3::BusType type = vst3::kMain) {
    return ScriptedBus{1, type, vst3::kMono};
}

} // namespace vst3_test
