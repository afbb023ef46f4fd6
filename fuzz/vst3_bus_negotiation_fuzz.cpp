// A plug-in answers the host's bus negotiation however it likes: counts, bus information,
// arrangements and result codes all come from the input. Properties: a default topology has
// one entry per reported bus (at most 16 a direction), no bus wider than 8 channels, the main
// buses active and nothing else but the sidechain; a requested layout that succeeds has every
// requested bus carrying a nonempty arrangement that the plug-in reports, and its confirmed
// topology activates exactly the requested buses; event buses that are read come in the order
// asked for, each an index below the count with a channel count of at least 0.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "vst3_host/runtime/eventbuses.hpp"
#include "vst3_host/runtime/topology.hpp"

namespace {

// Aborting does not depend on NDEBUG the way assert does, so a broken property stops the run in a
// release build too.
void require(bool condition) {
    if (!condition)
        std::abort();
}

// One object plays both the component and the processor, so the two share one stream of answers.
// An answer depends on how many bytes earlier calls have drawn, and the same question asked twice
// may be answered differently.
class FuzzComponent final : public vst3::IComponent, public vst3::IAudioProcessor {
public:
    FuzzComponent(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    // Builds a value byte by byte, starting over when the input runs out. With 3 bytes, a first
    // 64-bit read takes bytes 0, 1, 2, 0, 1, 2, 0, 1 and the next read starts at byte 2. With no
    // bytes the value stays zero, and the size test keeps the remainder from dividing by zero.
    template <class T> T next() {
        T v{};
        for (std::size_t i = 0; i < sizeof v && size_ > 0; ++i) {
            reinterpret_cast<std::uint8_t*>(&v)[i] = data_[cursor_ % size_];
            ++cursor_;
        }
        return v;
    }

    vst3::tresult queryInterface(const char*, void** obj) override {
        *obj = nullptr;
        return vst3::kNoInterface;
    }
    // The object lives on the stack of the entry function, so the counts are constant and a
    // release destroys nothing.
    vst3::uint32 addRef() override { return 1; }
    vst3::uint32 release() override { return 1; }
    vst3::tresult initialize(vst3::FUnknown*) override { return vst3::kResultOk; }
    vst3::tresult terminate() override { return vst3::kResultOk; }
    vst3::tresult getControllerClassId(char*) override { return vst3::kNotImplemented; }
    vst3::tresult setIoMode(vst3::IoMode) override { return vst3::kResultOk; }
    vst3::int32 getBusCount(vst3::MediaType, vst3::BusDirection) override {
        // The remainder keeps the sign, so counts run from -19 to 19: a byte of -128 gives -8.
        // Negative counts and counts above the limit of 16 both occur.
        return static_cast<vst3::int32>(next<std::int8_t>()) % 20;
    }
    vst3::tresult getBusInfo(vst3::MediaType, vst3::BusDirection dir, vst3::int32,
                             vst3::BusInfo& info) override {
        info.media_type = next<std::uint8_t>() % 8 == 0 ? vst3::kEvent : vst3::kAudio;
        // One byte value in eight reports the opposite direction, as 1 - dir swaps 0 and 1.
        info.direction = next<std::uint8_t>() % 8 == 0 ? 1 - dir : dir;
        info.channel_count = static_cast<vst3::int32>(next<std::int8_t>());
        info.bus_type = next<std::uint8_t>() % 3;
        info.flags = next<std::uint8_t>();
        // The whole name is filled from the input, so it may have no terminating zero.
        for (auto& unit : info.name)
            unit = static_cast<vst3::TChar>(next<std::uint16_t>());
        // The result is drawn after the fields are written, so a refused call still leaves data in
        // info.
        return next<std::uint8_t>() % 6 == 0 ? vst3::kResultFalse : vst3::kResultOk;
    }
    vst3::tresult getRoutingInfo(vst3::RoutingInfo&, vst3::RoutingInfo&) override {
        return vst3::kNotImplemented;
    }
    vst3::tresult activateBus(vst3::MediaType, vst3::BusDirection, vst3::int32,
                              vst3::TBool) override {
        return next<std::uint8_t>() % 4 == 0 ? vst3::kResultFalse : vst3::kResultOk;
    }
    vst3::tresult setActive(vst3::TBool) override { return vst3::kResultOk; }
    vst3::tresult setState(vst3::IBStream*) override { return vst3::kResultOk; }
    vst3::tresult getState(vst3::IBStream*) override { return vst3::kResultOk; }
    vst3::tresult setBusArrangements(vst3::SpeakerArrangement*, vst3::int32,
                                     vst3::SpeakerArrangement*, vst3::int32) override {
        // Gives codes from -1 to 6; a byte of 1 becomes 0, which is kResultOk. The arrangements
        // passed in are not stored, so a later getBusArrangement may contradict an accepted call.
        return static_cast<vst3::tresult>(next<std::uint8_t>() % 8) - 1;
    }
    vst3::tresult getBusArrangement(vst3::BusDirection, vst3::int32,
                                    vst3::SpeakerArrangement& arr) override {
        // Half of the selector bytes give a mask of at most 8 speakers, the others a full 64-bit
        // mask. Bytes 2 and 3 give the mask 3; an empty mask is possible too.
        arr = next<std::uint8_t>() % 2 == 0 ? next<std::uint8_t>() : next<std::uint64_t>();
        return next<std::uint8_t>() % 4 == 0 ? vst3::kResultFalse : vst3::kResultOk;
    }
    vst3::tresult canProcessSampleSize(vst3::int32) override { return vst3::kResultOk; }
    vst3::uint32 getLatencySamples() override { return 0; }
    vst3::tresult setupProcessing(vst3::ProcessSetup&) override { return vst3::kResultOk; }
    vst3::tresult setProcessing(vst3::TBool) override { return vst3::kResultOk; }
    vst3::tresult process(vst3::ProcessData&) override { return vst3::kResultOk; }
    vst3::uint32 getTailSamples() override { return 0; }

private:
    // Borrowed from the fuzzer's buffer, which must outlive this object.
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t cursor_ = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vst3_host;
    // Four bytes steer the host's side and the rest become the plug-in's answers. With exactly
    // four, the plug-in answers from zeros and reports no buses.
    if (size < 4)
        return 0;
    FuzzComponent plugin(data + 4, size - 4);

    // The sidechain bus is 0 to 3, so it may name the main bus or lie past the end of the list.
    const SidechainRequest sidechain{(data[0] & 1) != 0, static_cast<std::uint32_t>(data[1] % 4)};
    // A negotiation that gives no topology is a valid outcome; the properties bind only a topology
    // that is returned.
    if (const auto topology = negotiate_default_buses(plugin, plugin, sidechain)) {
        for (const auto* list : {&topology->inputs, &topology->outputs}) {
            require(list->size() <= 16);
            for (std::size_t i = 0; i < list->size(); ++i) {
                require((*list)[i].channels <= 8);
                const bool side =
                    list == &topology->inputs && sidechain.requested && i == sidechain.bus;
                // With a sidechain on bus 2, inputs 0 and 2 must be active and the others not.
                // Outputs have no such exception.
                require((*list)[i].active == (i == 0 || side));
                if (side)
                    require((*list)[i].channels == 1 || (*list)[i].channels == 2);
            }
        }
        (void)activate_default_buses(plugin, *topology);
    }

    AudioLayoutRequest request;
    // Odd entries ask for mask 3, left and right, while even ones leave the arrangement open. A
    // count of 3 gives open, 3, open on buses 0, 1 and 2.
    for (std::uint8_t i = 0; i < data[2] % 4; ++i)
        request.inputs.push_back(
            {i % 2 == 0 ? std::optional<vst3::SpeakerArrangement>{} : vst3::SpeakerArrangement{3},
             static_cast<std::uint32_t>(i)});
    for (std::uint8_t i = 0; i < data[3] % 4; ++i)
        request.outputs.push_back({std::nullopt, static_cast<std::uint32_t>(i)});
    // The request is read again afterwards, so a successful call must have filled in the open
    // arrangements in place.
    if (const auto counts = negotiate_requested_layout(plugin, plugin, request)) {
        for (const auto* list : {&request.inputs, &request.outputs})
            for (const auto& r : *list)
                require(r.arrangement.has_value() && *r.arrangement != 0);
        if (const auto topology =
                confirm_requested_layout(plugin, plugin, request, counts->first, counts->second)) {
            require(topology->inputs.size() == counts->first);
            require(topology->outputs.size() == counts->second);
            // The requested buses are numbered from 0 without gaps, so being requested is the same
            // as i < size: with 2 requested out of 5, buses 0 and 1 are active.
            for (std::size_t i = 0; i < topology->inputs.size(); ++i)
                require(topology->inputs[i].active == (i < request.inputs.size()));
            for (std::size_t i = 0; i < topology->outputs.size(); ++i)
                require(topology->outputs[i].active == (i < request.outputs.size()));
        }
    }

    // The two indices may repeat or descend: bytes 8 and 1 select buses 3 and 1, and the answer
    // must keep that order.
    const std::vector<std::uint32_t> selection{static_cast<std::uint32_t>(data[0] % 5),
                                               static_cast<std::uint32_t>(data[1] % 5)};
    for (const auto direction : {vst3::kInput, vst3::kOutput}) {
        // The top bit does not affect data[2] % 4, so this choice is independent of the number of
        // requested inputs.
        const bool selected = (data[2] & 0x80) != 0;
        if (const auto buses =
                read_event_buses(plugin, direction, selected ? &selection : nullptr)) {
            for (std::size_t i = 0; i < buses->size(); ++i) {
                require((*buses)[i].channels >= 0);
                require(selected ? (*buses)[i].bus == selection[i] : (*buses)[i].bus == i);
            }
            if (selected)
                require(buses->size() == selection.size());
        }
    }
    return 0;
}
