/*
 * Builds and searches the table that says which plug-in parameters a MIDI controller drives.
 * build_midi_controller_map checks the configured event buses, asks the controller through
 * IMidiMapping2 or else IMidiMapping, and passes each answer to add_midi_assignment, the one place
 * where entries are checked and stored. The finished table is sorted by bus, channel, key and
 * parameter, and find_midi_assignments depends on that order. Running out of memory is reported as
 * a reached limit, because these functions are noexcept.
 */
#include "vst3_host/runtime/midimapping.hpp"

#include <algorithm>
#include <new>

#include "vst3_host/com/ptr.hpp"

namespace vst3_host {

namespace {

HostError invalid() {
    return HostError{host_error::MidiMappingInvalid{}};
}
HostError over_limit(std::uint64_t limit) {
    return HostError{host_error::MidiMappingLimit{limit}};
}

/// Order of (bus, channel, key) without the parameter.
std::strong_ordering address_order(const MidiAssignment& a, std::uint32_t bus, std::uint8_t channel,
                                   ControllerKey key) noexcept {
    if (const auto c = a.bus <=> bus; c != 0)
        return c;
    if (const auto c = a.channel <=> channel; c != 0)
        return c;
    return a.key.order(key);
}

// The parameter breaks ties, which places identical entries side by side for the removal of
// duplicates and gives the table one fixed order.
bool table_less(const MidiAssignment& a, const MidiAssignment& b) noexcept {
    if (const auto c = address_order(a, b.bus, b.channel, b.key); c != 0)
        return c < 0;
    return a.parameter < b.parameter;
}

// Links an entry type to the list type its interface call expects, so one reading function serves
// both kinds of assignment.
template <class Entry> struct AssignmentList;
template <> struct AssignmentList<vst3::Midi1ControllerParamIDAssignment> {
    using Type = vst3::Midi1ControllerParamIDAssignmentList;
};
template <> struct AssignmentList<vst3::Midi2ControllerParamIDAssignment> {
    using Type = vst3::Midi2ControllerParamIDAssignmentList;
};

/// Asks one of IMidiMapping2's lists and adds its entries; `key_of` gives an entry's key or
/// fails.
template <class Entry, class Ask, class KeyOf>
std::expected<void, HostError>
read_assignment_list(std::uint32_t count, Entry blank, Ask ask, std::string_view call, KeyOf key_of,
                     std::span<const EventInputBus> buses, std::vector<MidiAssignment>& assignments,
                     std::uint64_t limit) noexcept {
    if (count == 0)
        return {};
    std::vector<Entry> entries;
    try {
        // The array starts out with blank entries holding -1 and no_parameter. An entry the
        // plug-in counted but did not fill in is then refused below instead of being read as bus
        // 0, channel 0.
        entries.assign(count, blank);
    } catch (...) {
        return std::unexpected(over_limit(limit));
    }
    // The list only points at entries; the plug-in writes its answers straight into that storage.
    typename AssignmentList<Entry>::Type list{count, entries.data()};
    if (const vst3::tresult result = ask(list); result != vst3::kResultOk)
        return std::unexpected(abi_call_failed(call, result));
    for (const Entry& e : entries) {
        const std::expected<ControllerKey, HostError> key = key_of(e);
        if (!key)
            return std::unexpected(key.error());
        if (auto added = add_midi_assignment(assignments, buses, limit, e.bus_index, e.channel,
                                             *key, e.p_id);
            !added)
            return added;
    }
    return {};
}

} // namespace

// For kind 0 the bank must be 0 and the number in range. Other kinds need two bits of the packed
// value to be clear.
bool ControllerKey::valid() const noexcept {
    if (kind() == 0)
        return bank() == 0 && number() < midi1_controller_numbers;
    return (bits & 0x8000) == 0 && (bits & 0x800000) == 0;
}

// The kind comes first, so keys of different kinds never compare equal. Kind 0 needs no bank
// comparison because a valid key of that kind has bank 0.
std::strong_ordering ControllerKey::order(ControllerKey other) const noexcept {
    if (const auto c = kind() <=> other.kind(); c != 0)
        return c;
    if (kind() == 0)
        return number() <=> other.number();
    if (const auto c = bank() <=> other.bank(); c != 0)
        return c;
    return index() <=> other.index();
}

std::expected<EventInputBus, HostError> event_input_bus_info(vst3::IComponent& component,
                                                             std::uint32_t index) noexcept {
    const vst3::int32 count = component.getBusCount(vst3::kEvent, vst3::kInput);
    // The sign is tested before the cast, since a negative count would turn into a huge unsigned
    // one and let any index through.
    if (count <= 0 || index >= static_cast<std::uint32_t>(count))
        return std::unexpected(invalid());
    vst3::BusInfo info{};
    const vst3::tresult result =
        component.getBusInfo(vst3::kEvent, vst3::kInput, static_cast<vst3::int32>(index), info);
    if (result != vst3::kResultOk)
        return std::unexpected(abi_call_failed("getBusInfo(event input)", result));
    if (info.media_type != vst3::kEvent || info.direction != vst3::kInput || info.channel_count < 0)
        return std::unexpected(invalid());
    // A larger channel count is cut to max_event_bus_channels before it is narrowed to a byte.
    return EventInputBus{index, static_cast<std::uint8_t>(std::min<vst3::int32>(
                                    info.channel_count, max_event_bus_channels))};
}

// Bus and channel come in as wide signed values so that a -1 from the plug-in is still visible
// here and can be refused before narrowing. buses must be sorted by bus number for the search.
std::expected<void, HostError> add_midi_assignment(std::vector<MidiAssignment>& assignments,
                                                   std::span<const EventInputBus> buses,
                                                   std::uint64_t limit, std::int64_t bus,
                                                   std::int64_t channel, ControllerKey key,
                                                   vst3::ParamID parameter) noexcept {
    if (bus < 0 || channel < 0 || channel >= max_event_bus_channels || parameter == no_parameter ||
        !key.valid())
        return std::unexpected(invalid());
    const auto found = std::lower_bound(
        buses.begin(), buses.end(), bus,
        [](const EventInputBus& b, std::int64_t wanted) { return b.bus < wanted; });
    // Skipped without an error, and before the limit is tested, so entries for other buses use up
    // no room.
    if (found == buses.end() || found->bus != bus)
        return {}; // a bus the host did not configure
    // For a configured bus a channel it does not have is an error: with 4 channels, channel 3 is
    // accepted and channel 4 is refused.
    if (channel >= found->channels)
        return std::unexpected(invalid());
    if (assignments.size() >= limit)
        return std::unexpected(over_limit(limit));
    try {
        assignments.push_back(
            {key, static_cast<std::uint32_t>(bus), static_cast<std::uint8_t>(channel), parameter});
    } catch (...) {
        return std::unexpected(over_limit(limit));
    }
    return {};
}

// The older interface has no list to fetch, so each controller number is asked for on each channel
// of each bus. That makes channels times midi1_controller_numbers calls per bus.
std::expected<void, HostError> scan_midi_mapping(vst3::IMidiMapping& mapping,
                                                 std::span<const EventInputBus> buses,
                                                 std::vector<MidiAssignment>& assignments,
                                                 std::uint64_t limit) noexcept {
    for (const EventInputBus& bus : buses) {
        for (std::uint8_t channel = 0; channel < bus.channels; ++channel) {
            for (std::uint16_t number = 0; number < midi1_controller_numbers; ++number) {
                // Reset for each question. If the plug-in reports success without writing an
                // answer, no_parameter remains and the entry is refused.
                vst3::ParamID answer = no_parameter;
                const vst3::tresult result = mapping.getMidiControllerAssignment(
                    static_cast<vst3::int32>(bus.bus), channel,
                    static_cast<vst3::CtrlNumber>(number), answer);
                // These results mean that the controller has no assignment. Any other failure ends
                // the scan.
                if (result == vst3::kResultFalse || result == vst3::kInvalidArgument ||
                    result == vst3::kNotImplemented)
                    continue;
                if (result != vst3::kResultOk)
                    return std::unexpected(abi_call_failed("getMidiControllerAssignment", result));
                if (auto added = add_midi_assignment(assignments, buses, limit, bus.bus, channel,
                                                     ControllerKey::midi1(number), answer);
                    !added)
                    return added;
            }
        }
    }
    return {};
}

// Produces a complete map or an error, with no partial result. layout_generation is stored with
// the map to tell which state of the plug-in it belongs to.
std::expected<MidiControllerMap, HostError>
build_midi_controller_map(vst3::IComponent& component, vst3::FUnknown* controller,
                          const MidiMappingConfig& config,
                          std::uint32_t layout_generation) noexcept {
    try {
        MidiControllerMap map;
        map.config_ = config;
        map.generation_ = layout_generation;
        const std::uint64_t limit = config.assignment_limit;
        // A copy is sorted, so the stored config keeps the caller's order. Sorting brings repeated
        // buses together for the check below and gives buses the order add_midi_assignment needs.
        auto selected = config.event_input_buses;
        std::sort(selected.begin(), selected.end());
        if (limit > max_midi_assignment_limit ||
            std::adjacent_find(selected.begin(), selected.end()) != selected.end())
            return std::unexpected(invalid());

        std::vector<EventInputBus> buses;
        buses.reserve(selected.size());
        for (const std::uint32_t index : selected) {
            auto bus = event_input_bus_info(component, index);
            if (!bus)
                return std::unexpected(bus.error());
            buses.push_back(*bus);
        }

        auto& assignments = map.assignments_;
        // Without configured buses or without a controller the map is valid but empty.
        if (!buses.empty() && controller != nullptr) {
            const auto unknown = ComPtr<vst3::FUnknown>::share(controller);
            // IMidiMapping2 is preferred, and the older interface is asked only if it is not
            // offered.
            if (const auto mapping2 = unknown.query<vst3::IMidiMapping2>()) {
                const std::uint32_t midi1 =
                    mapping2->getNumMidi1ControllerAssignments(vst3::kInput);
                const std::uint32_t midi2 =
                    mapping2->getNumMidi2ControllerAssignments(vst3::kInput);
                // Widened before adding so that two large counts cannot wrap, and tested before
                // either list is allocated.
                if (std::uint64_t{midi1} + midi2 > limit)
                    return std::unexpected(over_limit(limit));
                auto read1 = read_assignment_list(
                    midi1, vst3::Midi1ControllerParamIDAssignment{no_parameter, -1, -1, -1},
                    [&](const vst3::Midi1ControllerParamIDAssignmentList& list) {
                        return mapping2->getMidi1ControllerAssignments(vst3::kInput, list);
                    },
                    "getMidi1ControllerAssignments",
                    [](const vst3::Midi1ControllerParamIDAssignment& e)
                        -> std::expected<ControllerKey, HostError> {
                        // Narrowing would turn the blank value -1 into 65535, so negative numbers
                        // are refused first.
                        if (e.controller < 0)
                            return std::unexpected(invalid());
                        return ControllerKey::midi1(static_cast<std::uint16_t>(e.controller));
                    },
                    buses, assignments, limit);
                if (!read1)
                    return std::unexpected(read1.error());
                auto read2 = read_assignment_list(
                    midi2, vst3::Midi2ControllerParamIDAssignment{no_parameter, -1, -1, {0, 0xFF}},
                    [&](const vst3::Midi2ControllerParamIDAssignmentList& list) {
                        return mapping2->getMidi2ControllerAssignments(vst3::kInput, list);
                    },
                    "getMidi2ControllerAssignments",
                    [](const vst3::Midi2ControllerParamIDAssignment& e)
                        -> std::expected<ControllerKey, HostError> {
                        // The top bit says whether the controller is a registered one and the
                        // lower seven bits are the bank, so 0x85 means registered, bank 5. The
                        // blank index 0xFF is masked to 0x7F, but such an entry is still refused
                        // for its bus of -1.
                        const std::uint8_t first = e.controller.bank_and_registered;
                        return ControllerKey::midi2((first & 0x80) != 0, first & 0x7F,
                                                    e.controller.index & 0x7F);
                    },
                    buses, assignments, limit);
                if (!read2)
                    return std::unexpected(read2.error());
            } else if (const auto mapping = unknown.query<vst3::IMidiMapping>()) {
                if (auto scanned = scan_midi_mapping(*mapping, buses, assignments, limit); !scanned)
                    return std::unexpected(scanned.error());
            }
        }

        // Removes exact repeats only. A controller that drives two different parameters keeps both
        // entries.
        std::sort(assignments.begin(), assignments.end(), table_less);
        assignments.erase(std::unique(assignments.begin(), assignments.end()), assignments.end());
        std::vector<vst3::ParamID> ids;
        ids.reserve(assignments.size());
        for (const auto& a : assignments)
            ids.push_back(a.parameter);
        std::sort(ids.begin(), ids.end());
        // Counts parameters, not entries: the ids 7, 3, 7 sort to 3, 7, 7 and give 2.
        map.distinct_ = static_cast<std::size_t>(std::unique(ids.begin(), ids.end()) - ids.begin());
        return map;
    } catch (...) {
        return std::unexpected(over_limit(config.assignment_limit));
    }
}

// Returns every parameter assigned to one bus, channel and key as a neighbouring stretch of the
// table, or an empty span if there is none. The span points into the map, which must outlive it.
std::span<const MidiAssignment> find_midi_assignments(const MidiControllerMap& map,
                                                      ControllerKey key, std::uint32_t bus,
                                                      std::uint8_t channel) noexcept {
    const auto all = map.assignments();
    const auto first =
        std::lower_bound(all.begin(), all.end(), 0, [&](const MidiAssignment& a, int) {
            return address_order(a, bus, channel, key) < 0;
        });
    const auto last = std::upper_bound(first, all.end(), 0, [&](int, const MidiAssignment& a) {
        return address_order(a, bus, channel, key) > 0;
    });
    return {first, last};
}

// Keeps the first change for a parameter at a position and drops those right after it, working in
// place. Changes for parameter 5 at 10, 10 and 12 leave the first and the third. Repeats must be
// next to each other, so the list has to be sorted beforehand, and whichever change should win
// must come first.
void dedup_controller_changes(std::vector<ControllerChange>& changes) noexcept {
    std::size_t kept = 0;
    for (std::size_t i = 0; i < changes.size(); ++i) {
        const bool same_slot = kept > 0 && changes[kept - 1].parameter == changes[i].parameter &&
                               changes[kept - 1].position == changes[i].position;
        if (!same_slot)
            changes[kept++] = changes[i];
    }
    changes.erase(changes.begin() + static_cast<std::ptrdiff_t>(kept), changes.end());
}

} // namespace vst3_host
