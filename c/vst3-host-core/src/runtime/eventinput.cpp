/*
 * Checks the events meant for one block and turns MIDI controller input into parameter changes.
 * check_event_input tests notes, routed events and controllers against the selected event buses,
 * their channel counts and the block length, and stops at the first one that does not fit.
 * map_controller_events looks each controller up in a prepared map and fills a list supplied by
 * the caller, sorted by parameter and time. Both report problems as HostError values, and neither
 * changes the incoming events.
 */
#include "vst3_host/runtime/eventinput.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vst3_host {

namespace {

// Needs a selection sorted by bus index. lower_bound finds the first bus not below the wanted one,
// so the equality test is still required: with buses 0 and 2, looking for 1 lands on 2 and gives
// null. The result points into the selection.
const EventBusInfo* selected_bus(const std::vector<EventBusInfo>& selection,
                                 std::int64_t bus) noexcept {
    if (bus < 0)
        return nullptr;
    const auto found = std::lower_bound(
        selection.begin(), selection.end(), bus,
        [](const EventBusInfo& info, std::int64_t wanted) { return info.bus < wanted; });
    return found != selection.end() && found->bus == bus ? &*found : nullptr;
}

// The error carries unsigned fields, so negative values are reported as 0 instead of wrapping to
// huge numbers.
HostError invalid_event(std::int64_t bus, std::int64_t offset) {
    return HostError{host_error::InvalidInputEvent{
        static_cast<std::uint32_t>(std::max<std::int64_t>(bus, 0)),
        static_cast<std::uint64_t>(std::max<std::int64_t>(offset, 0))}};
}

// The channel count is an exclusive bound: a bus with 16 channels accepts 0 to 15.
bool on_channel(const EventBusInfo& bus, std::int64_t channel) noexcept {
    return channel >= 0 && channel < bus.channels;
}

// Writing the value test as a negated range also rejects NaN. Kind 0 is limited by the controller
// table size; other kinds need a bank and controller that fit in 7 bits.
bool controller_record_valid(const ControllerInput& c, std::uint64_t frames) noexcept {
    const auto& a = c.address;
    if (a.bus < 0 || c.channel > 15 || c.offset >= frames || !(c.value >= 0 && c.value <= 1))
        return false;
    if (a.kind == 0)
        return a.controller < midi1_controller_numbers;
    return (a.bank & 0x80) == 0 && (a.controller & 0x80) == 0;
}

// Packs kind from bit 0, bank from bit 8 and controller from bit 16: kind 2, bank 3, controller 5
// gives 0x050302.
ControllerKey key_of(const ControllerAddress& a) noexcept {
    if (a.kind == 0)
        return ControllerKey::midi1(a.controller);
    return ControllerKey{static_cast<std::uint32_t>(a.kind) |
                         static_cast<std::uint32_t>(a.bank) << 8 |
                         static_cast<std::uint32_t>(a.controller & 0xFF) << 16};
}

} // namespace

std::expected<void, HostError> check_event_input(const EventInputState& state,
                                                 const EventInputRequest& request,
                                                 std::uint64_t frames) noexcept {
    // With no selection and nothing routed, this check does not apply, and notes or controllers in
    // the request are not examined here.
    if (request.routed.empty() && state.selection == nullptr)
        return {};
    if (!state.processing || state.selection == nullptr || !state.io_unchanged)
        return std::unexpected(HostError{host_error::EventInputsNeedPreparation{}});
    if (request.routed_source) {
        const RoutedSource& source = *request.routed_source;
        if (source.sample_rate != state.sample_rate)
            return std::unexpected(
                HostError{host_error::RoutingRateMismatch{source.sample_rate, state.sample_rate}});
        if (source.frames != frames)
            return std::unexpected(
                HostError{host_error::RoutingFrameMismatch{source.frames, frames}});
    }
    // The sum saturates instead of wrapping, since a wrapped total could look small enough to pass
    // the capacity test. Controllers are not counted because they become parameter changes, not
    // list entries.
    const std::size_t total =
        request.notes.size() > std::numeric_limits<std::size_t>::max() - request.routed.size()
            ? std::numeric_limits<std::size_t>::max()
            : request.notes.size() + request.routed.size();
    if (total > state.list_capacity)
        return std::unexpected(HostError{host_error::EventInputStorageExceeded{}});

    const auto& selection = *state.selection;
    // Plain notes carry no bus of their own and go to bus 0, so a single note fails the request if
    // bus 0 is not selected.
    const EventBusInfo* bus0 = selected_bus(selection, 0);
    for (const NoteInput& note : request.notes)
        if (bus0 == nullptr || !on_channel(*bus0, note.channel))
            return std::unexpected(invalid_event(0, note.position));
    for (const PendingEvent& routed : request.routed) {
        const vst3::Event& e = routed.event;
        const EventBusInfo* bus = selected_bus(selection, e.bus_index);
        // The sign is tested before the cast; otherwise a negative position would become a large
        // unsigned number.
        bool ok = bus != nullptr && routed.position >= 0 &&
                  static_cast<std::uint64_t>(routed.position) < frames;
        if (ok) {
            switch (e.type) {
            case vst3::kNoteOnEvent:
                ok = on_channel(*bus, e.note_on.channel);
                break;
            case vst3::kNoteOffEvent:
                ok = on_channel(*bus, e.note_off.channel);
                break;
            case vst3::kPolyPressureEvent:
                ok = on_channel(*bus, e.poly_pressure.channel);
                break;
            // Other event types are checked for bus and position only.
            default:
                break;
            }
        }
        if (!ok)
            return std::unexpected(invalid_event(e.bus_index, routed.position));
    }
    for (const ControllerInput& c : request.controllers) {
        const EventBusInfo* bus = selected_bus(selection, c.address.bus);
        // The offset is capped at the int64 maximum because invalid_event takes a signed value.
        if (bus == nullptr || !on_channel(*bus, c.channel))
            return std::unexpected(invalid_event(
                c.address.bus, static_cast<std::int64_t>(std::min<std::uint64_t>(
                                   c.offset, std::numeric_limits<std::int64_t>::max()))));
    }
    return {};
}

// Returns the generation that the changes were mapped against. The caller must reserve capacity in
// changes beforehand, as it is the limit for the block. The list is cleared first, so an early
// return does not leave results from the previous block.
std::expected<std::uint32_t, HostError>
map_controller_events(const MidiControllerMap* map, std::uint32_t current_generation,
                      std::span<const ControllerInput> controllers, std::uint64_t frames,
                      std::span<const AutomationLane> lanes,
                      std::vector<ControllerChange>& changes) noexcept {
    changes.clear();
    if (controllers.empty())
        return current_generation;
    if (map == nullptr)
        return std::unexpected(HostError{host_error::MidiMappingNotPrepared{}});
    // Assignments made for another parameter layout could point at the wrong parameters, so a
    // stale map is refused.
    if (map->layout_generation() != current_generation)
        return std::unexpected(HostError{host_error::MidiMappingChanged{}});
    for (std::size_t i = 0; i < controllers.size(); ++i) {
        const ControllerInput& c = controllers[i];
        // Must come before the lookup, which casts the bus to unsigned and relies on it being
        // non-negative.
        if (!controller_record_valid(c, frames))
            return std::unexpected(HostError{host_error::InvalidControllerEvent{i}});
        const auto assigned = find_midi_assignments(
            *map, key_of(c.address), static_cast<std::uint32_t>(c.address.bus), c.channel);
        for (const MidiAssignment& a : assigned) {
            // Automation takes priority: a parameter that already has a lane in this block ignores
            // the controller.
            if (lanes_contain_parameter(lanes, a.parameter))
                continue;
            // Stopping at capacity keeps push_back from reallocating, so this noexcept function
            // does not allocate here.
            if (changes.size() >= changes.capacity())
                return std::unexpected(
                    HostError{host_error::ControllerBlockLimit{changes.capacity()}});
            changes.push_back({c.offset, c.value, i, a.parameter});
        }
    }
    // Brings changes for the same parameter and position together before the dedup step. The input
    // index breaks ties, because std::sort alone does not preserve arrival order.
    std::sort(changes.begin(), changes.end(),
              [](const ControllerChange& a, const ControllerChange& b) {
                  if (a.parameter != b.parameter)
                      return a.parameter < b.parameter;
                  if (a.position != b.position)
                      return a.position < b.position;
                  return a.sequence < b.sequence;
              });
    dedup_controller_changes(changes);
    return current_generation;
}

} // namespace vst3_host
