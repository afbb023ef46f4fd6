// A plug-in's event input buses and its controller assignments come from the plug-in: counts,
// bus information, both assignment lists and the answers of the question loop all come from
// the input. Properties: a table that is built holds at most the limit, only configured buses,
// channels below 16, valid keys and real parameter ids, in strictly increasing table order;
// every assignment is found again by its address; and the plug-in's references are balanced.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "vst3_host/runtime/midimapping.hpp"

namespace {

// Unlike assert, this check stays active in builds that define NDEBUG.
void require(bool condition) {
    if (!condition)
        std::abort();
}

// The fuzz bytes are read as an endless ring. The harness and both fake plug-in objects draw from
// the same cursor, so the answer a call gets depends on which calls came before it. Since the
// input never runs out, loops need bounds of their own.
struct Input {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t cursor = 0;
    // Bytes are copied in memory order, so multi-byte values follow the machine's byte order. With
    // three input bytes, the first 32-bit read takes bytes 0, 1, 2 and 0 again.
    template <class T> T next() {
        T v{};
        // The size test keeps the remainder from dividing by zero; an empty input yields zero for
        // each read.
        for (std::size_t i = 0; i < sizeof v && size > 0; ++i) {
            reinterpret_cast<std::uint8_t*>(&v)[i] = data[cursor % size];
            ++cursor;
        }
        return v;
    }
};

// Only the bus count and the bus information come from the input, and the other calls give fixed
// answers. The object lives on the harness's stack, so its reference calls count nothing.
class FuzzComponent final : public vst3::IComponent {
public:
    explicit FuzzComponent(Input& in) : in_(in) {}
    vst3::tresult queryInterface(const char*, void** obj) override {
        *obj = nullptr;
        return vst3::kNoInterface;
    }
    vst3::uint32 addRef() override { return 1; }
    vst3::uint32 release() override { return 1; }
    vst3::tresult initialize(vst3::FUnknown*) override { return vst3::kResultOk; }
    vst3::tresult terminate() override { return vst3::kResultOk; }
    vst3::tresult getControllerClassId(char*) override { return vst3::kNotImplemented; }
    vst3::tresult setIoMode(vst3::IoMode) override { return vst3::kResultOk; }
    vst3::int32 getBusCount(vst3::MediaType, vst3::BusDirection) override {
        // The remainder keeps the sign, so the count runs from -5 to 5 and negative counts occur.
        return static_cast<vst3::int32>(in_.next<std::int8_t>()) % 6;
    }
    vst3::tresult getBusInfo(vst3::MediaType, vst3::BusDirection dir, vst3::int32,
                             vst3::BusInfo& info) override {
        // About one answer in eight has the wrong media type, and one in eight the opposite
        // direction, so a bus can contradict the question asked about it.
        info.media_type = in_.next<std::uint8_t>() % 8 == 0 ? vst3::kAudio : vst3::kEvent;
        info.direction = in_.next<std::uint8_t>() % 8 == 0 ? 1 - dir : dir;
        info.channel_count = static_cast<vst3::int32>(in_.next<std::int8_t>()) % 24;
        // The fields are already written when the result is chosen, so a failing answer still
        // carries plausible information.
        return in_.next<std::uint8_t>() % 8 == 0 ? vst3::kResultFalse : vst3::kResultOk;
    }
    vst3::tresult getRoutingInfo(vst3::RoutingInfo&, vst3::RoutingInfo&) override {
        return vst3::kNotImplemented;
    }
    vst3::tresult activateBus(vst3::MediaType, vst3::BusDirection, vst3::int32,
                              vst3::TBool) override {
        return vst3::kResultOk;
    }
    vst3::tresult setActive(vst3::TBool) override { return vst3::kResultOk; }
    vst3::tresult setState(vst3::IBStream*) override { return vst3::kResultOk; }
    vst3::tresult getState(vst3::IBStream*) override { return vst3::kResultOk; }

private:
    Input& in_;
};

// One object offers two mapping interfaces over a single reference count. The count starts at 0
// because the harness owns the object on its stack, so balanced use brings it back to 0. Bit 0 of
// offers_ enables IMidiMapping and bit 1 enables IMidiMapping2.
class FuzzMapping final : public vst3::IMidiMapping, public vst3::IMidiMapping2 {
public:
    explicit FuzzMapping(Input& in) : in_(in), offers_(in.next<std::uint8_t>() % 4) {}
    int refs = 0;

    vst3::tresult queryInterface(const char* id, void** obj) override {
        *obj = nullptr;
        // Each base has its own subobject, so the pointer must be cast to the requested interface
        // before it is stored as void. A successful query counts one reference, which the caller
        // has to release.
        if ((offers_ & 2) != 0 && std::memcmp(id, vst3::IMidiMapping2::iid.data(), 16) == 0)
            *obj = static_cast<vst3::IMidiMapping2*>(this);
        else if ((offers_ & 1) != 0 && std::memcmp(id, vst3::IMidiMapping::iid.data(), 16) == 0)
            *obj = static_cast<vst3::IMidiMapping*>(this);
        if (*obj == nullptr)
            return vst3::kNoInterface;
        ++refs;
        return vst3::kResultOk;
    }
    vst3::uint32 addRef() override { return static_cast<vst3::uint32>(++refs); }
    vst3::uint32 release() override { return static_cast<vst3::uint32>(--refs); }

    vst3::tresult getMidiControllerAssignment(vst3::int32, vst3::int16, vst3::CtrlNumber,
                                              vst3::ParamID& id) override {
        const std::uint8_t pick = in_.next<std::uint8_t>();
        // Three picks in four report no assignment and draw no further bytes.
        if (pick % 4 != 0)
            return vst3::kResultFalse;
        // Ids stay within 0 to 63, so different questions often get the same parameter. One time
        // in eight the caller's own value is left in place, and the result below may still be
        // success.
        id = in_.next<std::uint8_t>() % 8 == 0 ? id : in_.next<std::uint32_t>() % 64;
        return in_.next<std::uint8_t>() % 16 == 0 ? vst3::kInternalError : vst3::kResultOk;
    }
    vst3::uint32 getNumMidi2ControllerAssignments(vst3::BusDirection) override {
        // The announced count, 0 to 11, is remembered because it limits how many entries the list
        // call fills.
        return midi2_ = in_.next<std::uint8_t>() % 12;
    }
    vst3::tresult
    getMidi2ControllerAssignments(vst3::BusDirection,
                                  const vst3::Midi2ControllerParamIDAssignmentList& list) override {
        // Both the caller's room and the announced count bound the writes. With room for 5 and 11
        // announced, 5 entries are written; without an earlier count call, none are.
        for (std::uint32_t i = 0; i < list.count && i < midi2_; ++i) {
            list.map[i].p_id = in_.next<std::uint32_t>() % 64;
            // Signed remainders give buses from -5 to 5 and channels from -19 to 19 before the
            // cast, so entries outside the accepted ranges are common.
            list.map[i].bus_index = in_.next<std::int8_t>() % 6;
            list.map[i].channel = static_cast<vst3::MidiChannel>(in_.next<std::int8_t>() % 20);
            list.map[i].controller = {in_.next<std::uint8_t>(), in_.next<std::uint8_t>()};
        }
        return in_.next<std::uint8_t>() % 16 == 0 ? vst3::kResultFalse : vst3::kResultOk;
    }
    vst3::uint32 getNumMidi1ControllerAssignments(vst3::BusDirection) override {
        return midi1_ = in_.next<std::uint8_t>() % 12;
    }
    vst3::tresult
    getMidi1ControllerAssignments(vst3::BusDirection,
                                  const vst3::Midi1ControllerParamIDAssignmentList& list) override {
        for (std::uint32_t i = 0; i < list.count && i < midi1_; ++i) {
            list.map[i].p_id = in_.next<std::uint32_t>() % 64;
            list.map[i].bus_index = in_.next<std::int8_t>() % 6;
            list.map[i].channel = static_cast<vst3::MidiChannel>(in_.next<std::int8_t>() % 20);
            // The controller number falls between -139 and 139 before the cast.
            list.map[i].controller = static_cast<vst3::CtrlNumber>(in_.next<std::int16_t>() % 140);
        }
        return in_.next<std::uint8_t>() % 16 == 0 ? vst3::kResultFalse : vst3::kResultOk;
    }

private:
    Input& in_;
    std::uint8_t offers_;
    std::uint32_t midi1_ = 0, midi2_ = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Input in{data, size};
    vst3_host::MidiMappingConfig config;
    const std::uint8_t buses = in.next<std::uint8_t>() % 4;
    // Up to three buses from 0 to 5 are chosen, and repeats are possible.
    for (std::uint8_t i = 0; i < buses; ++i)
        config.event_input_buses.push_back(in.next<std::uint8_t>() % 6);
    config.assignment_limit = in.next<std::uint8_t>() % 40;
    FuzzComponent component(in);
    FuzzMapping mapping(in);
    const auto map = vst3_host::build_midi_controller_map(
        component, static_cast<vst3::IMidiMapping*>(&mapping), config, 1);
    // This comes before the test for a missing table, because a refused build must give back its
    // references as well.
    require(mapping.refs == 0);
    if (!map)
        return 0;
    const auto all = map->assignments();
    require(all.size() <= config.assignment_limit);
    for (std::size_t i = 0; i < all.size(); ++i) {
        const auto& a = all[i];
        bool configured = false;
        for (const auto bus : config.event_input_buses)
            configured = configured || bus == a.bus;
        require(configured && a.channel < 16 && a.key.valid() &&
                a.parameter != vst3_host::no_parameter);
        if (i > 0) {
            const auto& p = all[i - 1];
            // The first field that differs decides: bus, then channel, key and parameter. Bus 1
            // channel 2 thus precedes bus 1 channel 3, whatever their keys. Requiring strictly
            // less also rules out duplicates, and comparing neighbours is enough because the order
            // is transitive.
            const auto order = p.bus != a.bus            ? p.bus <=> a.bus
                               : p.channel != a.channel  ? p.channel <=> a.channel
                               : p.key.order(a.key) != 0 ? p.key.order(a.key)
                                                         : p.parameter <=> a.parameter;
            require(order < 0);
        }
        // Several parameters may share one key, bus and channel, so the lookup can return several
        // entries and this one must be among them.
        bool found = false;
        for (const auto& f : vst3_host::find_midi_assignments(*map, a.key, a.bus, a.channel))
            found = found || f == a;
        require(found);
    }
    return 0;
}
