/*
 * Selects, describes and activates event buses on a VST3 component, and manages the storage that
 * captures its output events and parameter changes. A capture is made by configure_event_capture,
 * which checks the limits and allocates. Its buses are then activated on the component and their
 * descriptions installed in the event list. Around each block, begin_event_capture_block hands out
 * the targets and complete_event_capture_block closes them and records the frame count.
 * CaptureState ties these steps together: off turns reset and completion into no-ops, empty means
 * ready, and completed means that a block was closed successfully.
 */
#include "vst3_host/runtime/eventbuses.hpp"

#include <algorithm>

#include "vst3_host/com/text.hpp"

namespace vst3_host {

namespace {

HostError bus_unavailable(vst3::BusDirection direction, std::uint32_t index) {
    if (direction == vst3::kInput)
        return HostError{host_error::EventInputBusUnavailable{index}};
    return HostError{host_error::EventOutputBusUnavailable{index}};
}

HostError unavailable_processor() {
    return HostError{host_error::SharedProcessorUnavailable{}};
}

} // namespace

// Sorting puts repeats side by side for adjacent_find: {3, 1, 3} becomes {1, 3, 3} and bus 3 is
// reported. The ascending order also matters later, because event input checks look buses up by
// binary search.
std::expected<std::vector<std::uint32_t>, HostError>
check_event_input_selection(std::vector<std::uint32_t> selection) {
    std::sort(selection.begin(), selection.end());
    if (const auto repeated = std::adjacent_find(selection.begin(), selection.end());
        repeated != selection.end())
        return std::unexpected(HostError{host_error::EventInputBusRepeated{*repeated}});
    return selection;
}

// Best effort: a component without event inputs is left alone and a failed activation is ignored.
void activate_first_event_input(vst3::IComponent& component) noexcept {
    if (component.getBusCount(vst3::kEvent, vst3::kInput) >= 1)
        (void)component.activateBus(vst3::kEvent, vst3::kInput, 0, 1);
}

// A null selection means every bus that the component reports, while an empty one means none.
// Results follow the order of the selection, so a sorted selection gives a sorted list.
std::expected<std::vector<EventBusInfo>, HostError>
read_event_buses(vst3::IComponent& component, vst3::BusDirection direction,
                 const std::vector<std::uint32_t>* selection) {
    const bool input = direction == vst3::kInput;
    const vst3::int32 count = component.getBusCount(vst3::kEvent, direction);
    // A negative count has to be caught before the casts below, which would turn it into a huge
    // size.
    if (count < 0)
        return std::unexpected(input ? HostError{host_error::EventInputBusUnavailable{0}}
                                     : HostError{host_error::InvalidOutputCapture{}});
    std::vector<EventBusInfo> buses;
    std::vector<std::uint32_t> all;
    try {
        buses.reserve(selection != nullptr ? selection->size() : static_cast<std::size_t>(count));
        if (selection == nullptr) {
            all.resize(static_cast<std::size_t>(count));
            for (std::size_t i = 0; i < all.size(); ++i)
                all[i] = static_cast<std::uint32_t>(i);
        }
    } catch (...) {
        return std::unexpected(input ? HostError{host_error::EventInputStorageExceeded{}}
                                     : HostError{host_error::OutputCaptureReserveFailed{}});
    }
    for (const std::uint32_t index : selection != nullptr ? *selection : all) {
        // Checked before the call, so the component is asked only about indices below its own
        // count; this also keeps the cast to int32 in range.
        if (index >= static_cast<std::uint32_t>(count))
            return std::unexpected(bus_unavailable(direction, index));
        vst3::BusInfo info{};
        const vst3::tresult result =
            component.getBusInfo(vst3::kEvent, direction, static_cast<vst3::int32>(index), info);
        if (result != vst3::kResultOk)
            return std::unexpected(abi_call_failed(
                input ? "getBusInfo(event input)" : "getBusInfo(event output)", result));
        // A successful result code is not enough: the description must also match the requested
        // media type and direction and have a non-negative channel count.
        if (info.media_type != vst3::kEvent || info.direction != direction ||
            info.channel_count < 0)
            return std::unexpected(bus_unavailable(direction, index));
        buses.push_back({string_from_string128(info.name, 128), info.channel_count, index,
                         (info.flags & vst3::kDefaultActive) != 0});
    }
    return buses;
}

std::expected<void, HostError> activate_event_buses(vst3::IComponent& component,
                                                    vst3::BusDirection direction,
                                                    const std::vector<std::uint32_t>* selection) {
    // Reading the descriptions first means that a bad index or a failed query is reported before
    // any bus is activated.
    auto buses = read_event_buses(component, direction, selection);
    if (!buses)
        return std::unexpected(std::move(buses.error()));
    for (const EventBusInfo& bus : *buses) {
        const vst3::tresult result =
            component.activateBus(vst3::kEvent, direction, static_cast<vst3::int32>(bus.bus), 1);
        if (result != vst3::kResultOk)
            return std::unexpected(abi_call_failed(direction == vst3::kInput
                                                       ? "activateBus(event input)"
                                                       : "activateBus(event output)",
                                                   result));
    }
    return {};
}

// Takes the config by value so that it can sort the bus list and keep it in the capture. Storage
// is created only for the parts that were asked for, and a failed allocation step returns its
// error without a capture.
std::expected<EventCapture, HostError> configure_event_capture(EventCaptureConfig config) {
    std::sort(config.output_buses.begin(), config.output_buses.end());
    const bool buses = !config.output_buses.empty();
    // Event capacity and buses must come together, and data or text storage needs buses too.
    // Queues and points must both be zero or both be set, so 4 queues with 0 points is refused.
    // The last test relies on the sort above to find repeated buses.
    const bool consistent =
        (config.events != 0) == buses &&
        (buses || (config.data_bytes == 0 && config.text_units == 0)) &&
        (config.parameter_queues != 0) == (config.parameter_points != 0) &&
        config.events <= max_capture_capacity && config.parameter_queues <= max_capture_capacity &&
        config.parameter_points <= max_capture_capacity &&
        std::adjacent_find(config.output_buses.begin(), config.output_buses.end()) ==
            config.output_buses.end();
    if (!consistent)
        return std::unexpected(HostError{host_error::InvalidOutputCapture{}});
    EventCapture capture;
    if (!buses && config.parameter_queues == 0) {
        capture.config = std::move(config);
        return capture; // nothing to capture
    }
    if (buses) {
        auto list = create_output_event_list(static_cast<std::size_t>(config.events),
                                             static_cast<std::size_t>(config.data_bytes),
                                             static_cast<std::size_t>(config.text_units));
        if (!list)
            return std::unexpected(std::move(list.error()));
        capture.events = std::move(*list);
    }
    if (config.parameter_queues != 0) {
        auto changes =
            create_output_parameter_changes(static_cast<std::size_t>(config.parameter_queues),
                                            static_cast<std::size_t>(config.parameter_points));
        if (!changes)
            return std::unexpected(std::move(changes.error()));
        capture.parameters = std::move(*changes);
    }
    capture.config = std::move(config);
    // Set only after both stores exist, so a capture in this state is ready for its first block.
    capture.state = CaptureState::empty;
    return capture;
}

// The capture stays configured and can be used for another block; a capture that is off has
// nothing to clear.
void reset_event_capture(EventCapture& capture) noexcept {
    if (capture.state == CaptureState::off)
        return;
    capture.state = CaptureState::empty;
    capture.frames = 0;
    if (capture.events)
        capture.events->reset_output_events();
    if (capture.parameters)
        capture.parameters->reset();
}

// Parameter-only captures have no event list and need no bus, so they succeed at once.
std::expected<void, HostError> activate_event_capture_buses(const EventCapture& capture,
                                                            vst3::IComponent& component) {
    if (!capture.events)
        return {};
    return activate_event_buses(component, vst3::kOutput, &capture.config.output_buses);
}

// Gives the event list the descriptions of the selected output buses, read from the component
// itself. This does not activate them; activate_event_capture_buses does that.
std::expected<void, HostError> install_event_capture_buses(EventCapture& capture,
                                                           vst3::IComponent& component) {
    if (!capture.events)
        return {};
    auto buses = read_event_buses(component, vst3::kOutput, &capture.config.output_buses);
    if (!buses)
        return std::unexpected(std::move(buses.error()));
    return capture.events->set_output_event_buses(*buses);
}

// The targets are borrowed pointers to objects owned by the capture, so it must stay alive until
// the block is completed. Each part is opened with the same start and length.
std::expected<CaptureTargets, HostError> begin_event_capture_block(EventCapture& capture,
                                                                   std::uint64_t start,
                                                                   std::int32_t frames) noexcept {
    CaptureTargets targets;
    if (capture.events) {
        if (!capture.events->begin_output_block(start, frames))
            return std::unexpected(unavailable_processor());
        targets.events = capture.events.get();
    }
    if (capture.parameters) {
        if (!capture.parameters->begin_block(start, frames))
            return std::unexpected(unavailable_processor());
        targets.parameters = capture.parameters.get();
    }
    return targets;
}

std::expected<void, HostError> complete_event_capture_block(EventCapture& capture,
                                                            std::uint64_t frames) noexcept {
    if (capture.state == CaptureState::off)
        return {};
    // Both results are computed before either is tested, so a failure in the event list does not
    // leave the parameter block open.
    const bool events_done = !capture.events || capture.events->finish_output_block();
    const bool parameters_done = !capture.parameters || capture.parameters->end_block();
    if (!events_done || !parameters_done) {
        // A half-finished block is thrown away whole, so a reader does not see events without
        // their matching parameter changes.
        reset_event_capture(capture);
        return std::unexpected(unavailable_processor());
    }
    capture.state = CaptureState::completed;
    capture.frames = frames;
    return {};
}

} // namespace vst3_host
