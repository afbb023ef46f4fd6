/*
 * Creates a hosted plug-in, brings it into the processing state, and takes it down again.
 * instantiate_plugin builds the component, controller, queues and event list, restores a saved
 * state if there is one, and ends in prepare_processing, which negotiates buses, activates and
 * starts the plug-in. The same preparation runs again for a new block size or rate. The flags
 * active_ and processing_ record how far the plug-in got, and both stop_processing and the
 * destructor depend on them. SharedPlugin puts the instance behind a lock, which the functions
 * taking a SharedPlugin hold for their whole plug-in call.
 */
#include "vst3_host/runtime/instance.hpp"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>
#include <limits>
#include <new>

#include "vst3_host/com/application.hpp"
#include "vst3_host/com/text.hpp"

namespace vst3_host {

HostError out_of_memory() {
    return HostError{host_error::Io{std::make_error_code(std::errc::not_enough_memory)}};
}

namespace {

// A request outside the supported range is moved to the nearest limit rather than refused, so a
// block of 0 becomes min_prepared_block.
std::uint64_t clamp_block(std::uint64_t max_block) {
    return std::clamp(max_block, min_prepared_block, max_prepared_block);
}

} // namespace

HostedPlugin::~HostedPlugin() {
    if (!component_)
        return; // moved from
    // Processing has to end before the two halves are disconnected and terminated.
    stop_processing(*this);
    // Undoes the connection in both directions while both objects are still alive. connected_ is
    // false if no connection was made, and then there is nothing to undo.
    if (connected_ && controller_) {
        const auto component_point = component_.query<vst3::IConnectionPoint>();
        const auto controller_point = controller_.query<vst3::IConnectionPoint>();
        if (component_point && controller_point) {
            component_point->disconnect(controller_point.get());
            controller_point->disconnect(component_point.get());
        }
    }
    // The handler is detached first so that the controller no longer holds a callback into an
    // object released further down.
    if (controller_) {
        controller_->setComponentHandler(nullptr);
        // A controller that is the same object as the component is terminated by
        // terminate_component below, so terminating it here as well would do it twice.
        if (separate_)
            if (const auto base = controller_.query<vst3::IPluginBase>())
                base->terminate();
    }
    terminate_component(component_);
    // The plug-in's references go before the host's own objects; the module last.
    component_.reset();
    processor_.reset();
    controller_.reset();
    midi_mapping_.reset();
    host_.reset();
    handler_.reset();
    changes_.reset();
    events_.reset();
    capture_.reset();
    module_.reset();
}

// Goes down in the reverse order of the start: processing off, then inactive. Each flag is cleared
// with its step, so a second call does nothing, and a plug-in that failed halfway is undone just
// as far as it got.
void stop_processing(HostedPlugin& plugin) noexcept {
    if (plugin.processing_) {
        plugin.processor_->setProcessing(0);
        plugin.processing_ = false;
    }
    if (plugin.active_) {
        plugin.component_->setActive(0);
        plugin.active_ = false;
    }
}

// Takes the plug-in from any state to active and processing. The order is fixed: stop, negotiate
// buses, set up, activate buses, activate the component, build buffers, start processing. Callers
// sharing the plug-in must hold its lock.
std::expected<void, HostError> prepare_processing(HostedPlugin& plugin, std::uint64_t max_block,
                                                  double sample_rate) {
    // The finite test is needed because NaN compares false against both limits and would pass
    // them.
    if (!std::isfinite(sample_rate) || sample_rate < min_sample_rate ||
        sample_rate > max_sample_rate)
        return std::unexpected(HostError{
            host_error::InvalidAudioConfiguration{fmt::format("invalid rate {}", sample_rate)}});
    const std::uint64_t block = clamp_block(max_block);
    ComponentHandler& handler = *plugin.handler_;
    // A running plug-in is left alone if the request fits what it was prepared for. One prepared
    // for 1024 samples at 44100 also serves 512 samples at 44100.2, and its stored rate and block
    // size stay as they were. An I/O change reported since then forces the full path.
    if (plugin.active_ && plugin.processing_ && std::abs(plugin.sample_rate_ - sample_rate) < 0.5 &&
        plugin.max_block_ >= block && handler.io_changes() == plugin.io_generation_seen_)
        return {};

    handler.invalidate_midi_mapping(); // a mapping read before is stale now
    // Bus arrangements and the process setup may be changed only while the plug-in is inactive.
    stop_processing(plugin);
    // Errors from here on go through this helper, so a failed preparation leaves the plug-in
    // stopped and a later call cannot take the early return above.
    auto fail = [&](HostError error) -> std::expected<void, HostError> {
        stop_processing(plugin);
        return std::unexpected(std::move(error));
    };
    if (plugin.capture_)
        reset_event_capture(*plugin.capture_);
    // Read before the negotiation, so that a change the plug-in reports while its buses are being
    // read shows up as a difference at the end.
    std::uint32_t generation = handler.io_changes();

    vst3::IComponent& component = *plugin.component_;
    vst3::IAudioProcessor& processor = *plugin.processor_;
    std::optional<BusTopology> topology;
    std::pair<std::size_t, std::size_t> planar_counts;
    // A requested layout yields just the channel counts at this point, and its topology is read
    // back after activation. The default path has its topology right away.
    if (plugin.planar_layout_) {
        auto counts = negotiate_requested_layout(component, processor, *plugin.planar_layout_);
        if (!counts)
            return fail(std::move(counts.error()));
        planar_counts = *counts;
    } else {
        auto negotiated = negotiate_default_buses(component, processor, plugin.sidechain_);
        if (!negotiated)
            return fail(std::move(negotiated.error()));
        topology = std::move(*negotiated);
    }

    vst3::ProcessSetup setup{plugin.offline_ ? vst3::kOffline : vst3::kRealtime, vst3::kSample32,
                             static_cast<vst3::int32>(block), sample_rate};
    // Unlike setActive and setProcessing below, this call must return kResultOk; kNotImplemented
    // counts as a failure.
    if (const auto r = processor.setupProcessing(setup); r != vst3::kResultOk)
        return fail(abi_call_failed("setupProcessing", r));

    const auto activated = plugin.planar_layout_
                               ? activate_requested_buses(component, *plugin.planar_layout_)
                               : activate_default_buses(component, *topology);
    if (!activated)
        return fail(activated.error());
    // With a selection exactly those event inputs are activated; without one the first event input
    // is used.
    if (plugin.event_selection_) {
        if (auto events = activate_event_buses(component, vst3::kInput, &*plugin.event_selection_);
            !events)
            return fail(std::move(events.error()));
    } else {
        activate_first_event_input(component);
    }
    if (plugin.capture_)
        if (auto capture = activate_event_capture_buses(*plugin.capture_, component); !capture)
            return fail(std::move(capture.error()));

    // Plug-ins may leave this call unimplemented, so kNotImplemented counts as success.
    if (const auto r = component.setActive(1); r != vst3::kResultOk && r != vst3::kNotImplemented)
        return fail(abi_call_failed("setActive(1)", r));
    // Set before anything else can fail, so that fail() sends the matching setActive(0).
    plugin.active_ = true;

    if (plugin.planar_layout_) {
        // The layout is read again just below, so changes reported up to here are covered by that
        // reading. Taking the count before the reading still catches a change that arrives during
        // it.
        generation = handler.io_changes();
        auto confirmed = confirm_requested_layout(component, processor, *plugin.planar_layout_,
                                                  planar_counts.first, planar_counts.second);
        if (!confirmed)
            return fail(std::move(confirmed.error()));
        topology = std::move(*confirmed);
    }
    if (plugin.capture_)
        if (auto installed = install_event_capture_buses(*plugin.capture_, component); !installed)
            return fail(std::move(installed.error()));
    // Read after activation, so the stored buses describe the plug-in as it will run.
    if (plugin.event_selection_) {
        auto buses = read_event_buses(component, vst3::kInput, &*plugin.event_selection_);
        if (!buses)
            return fail(std::move(buses.error()));
        plugin.event_buses_ = std::move(*buses);
    }
    // Belongs to the topology just read. The early return and the last check below both compare
    // against it.
    plugin.io_generation_seen_ = generation;

    // Buffers are rebuilt only when the topology differs from the one they were made for. topology
    // holds a value on both paths by now.
    if (!plugin.buses_topology_ || !bus_buffers_match(plugin.buses_, *topology)) {
        auto built = build_bus_buffers(*topology, static_cast<std::size_t>(block));
        if (!built)
            return fail(out_of_memory());
        plugin.buses_ = std::move(*built);
        plugin.buses_topology_ = std::move(*topology);
    }
    // Also needed for buffers that were kept, since the block size may have changed while the
    // topology did not.
    if (!resize_bus_buffers(plugin.buses_, static_cast<std::size_t>(block)))
        return fail(out_of_memory());

    if (const auto r = processor.setProcessing(1);
        r != vst3::kResultOk && r != vst3::kNotImplemented)
        return fail(abi_call_failed("setProcessing(1)", r));
    plugin.processing_ = true;

    // A report that came in after the count was taken means the buffers may no longer fit the
    // plug-in's buses. The caller gets AudioLayoutNeedsPreparation and has to prepare again.
    if (handler.io_changes() != plugin.io_generation_seen_)
        return fail(HostError{host_error::AudioLayoutNeedsPreparation{}});
    // Stored only after full success, since these values say what the running plug-in was prepared
    // for.
    plugin.sample_rate_ = sample_rate;
    plugin.max_block_ = block;
    // Restarts the plug-in asked for while it was being set up are answered by this
    // preparation; an offline render only refuses those that come later.
    handler.clear_restart_flags(bounce_restart_flags);
    return {};
}

// Checks the identifier, event inputs and capture settings before it creates anything, then fills
// a HostedPlugin step by step. Each early return after that drops the local plugin, whose
// destructor undoes the part already built.
std::expected<HostedPlugin, HostError>
instantiate_plugin(const SharedModulePtr& module, const PluginDescriptor& descriptor,
                   std::string_view host_name, const InstanceSelections& selections,
                   const ProcessingRequest& request, const std::optional<PluginState>& state) {
    try {
        const auto class_id = parse_vst3_uid(descriptor.uid);
        if (!class_id)
            return std::unexpected(class_id.error());
        std::optional<std::vector<std::uint32_t>> event_selection;
        if (selections.event_inputs) {
            auto checked = check_event_input_selection(*selections.event_inputs);
            if (!checked)
                return std::unexpected(std::move(checked.error()));
            event_selection = std::move(*checked);
        }
        auto capture = configure_event_capture(selections.capture);
        if (!capture)
            return std::unexpected(std::move(capture.error()));

        auto created = create_component(*module, *class_id, host_name);
        if (!created)
            return std::unexpected(std::move(created.error()));

        HostedPlugin plugin;
        plugin.descriptor_ = descriptor;
        plugin.module_ = module;
        plugin.host_ = std::move(created->host);
        plugin.component_ = std::move(created->component);
        plugin.processor_ = std::move(created->processor);
        // The handler must exist before the controller is created, because create_controller takes
        // it.
        plugin.handler_ = new_component_handler();
        if (!plugin.handler_)
            return std::unexpected(out_of_memory());
        // From here on, dropping `plugin` terminates and releases what exists.
        auto controller =
            create_controller(*module, plugin.component_, plugin.host_, plugin.handler_);
        plugin.controller_ = std::move(controller.controller);
        plugin.separate_ = controller.separate;
        plugin.connected_ = controller.connected;

        auto changes = try_new_parameter_changes(instance_parameter_queues);
        if (!changes)
            return std::unexpected(out_of_memory());
        plugin.changes_ = std::move(*changes);
        auto events = new_event_list(instance_input_events);
        if (!events)
            return std::unexpected(out_of_memory());
        plugin.events_ = std::move(*events);
        // Space for the edits is reserved now, and capacity records the limit that goes with it.
        plugin.pending_.edits.reserve(instance_pending_edits);
        plugin.pending_.capacity = instance_pending_edits;

        plugin.planar_layout_ = selections.planar_layout;
        plugin.sidechain_ = selections.sidechain;
        plugin.event_selection_ = std::move(event_selection);
        // capture_ stays empty when capture is off, and prepare_processing uses that to skip all
        // of its capture steps.
        if (capture->state != CaptureState::off)
            plugin.capture_ = std::move(*capture);
        plugin.sample_rate_ = request.sample_rate;
        plugin.max_block_ = clamp_block(request.max_block);
        plugin.offline_ = request.offline;

        // The state goes in before the preparation because it can change buses or latency.
        if (state) {
            if (auto restored = restore_plugin_state(*state, *plugin.component_,
                                                     plugin.controller_.get(), plugin.separate_);
                !restored)
                return std::unexpected(std::move(restored.error()));
            // The preparation that follows reads the buses anew, so restart requests raised by the
            // restore are already answered. Other restart flags are kept.
            plugin.handler_->clear_restart_flags(vst3::kIoChanged | vst3::kLatencyChanged);
        }
        if (auto prepared = prepare_processing(plugin, plugin.max_block_, request.sample_rate);
            !prepared)
            return std::unexpected(std::move(prepared.error()));
        return plugin;
    } catch (const std::bad_alloc&) {
        return std::unexpected(out_of_memory());
    }
}

std::expected<HostedPlugin, HostError>
instantiate_default(const SharedModulePtr& module, const PluginDescriptor& descriptor,
                    std::string_view host_name, std::uint64_t max_block, double sample_rate) {
    return instantiate_plugin(module, descriptor, host_name, {}, {sample_rate, max_block, false},
                              std::nullopt);
}

// The saved state is decoded against the descriptor's identifier first, so a payload that does not
// decode fails before any plug-in is created.
std::expected<HostedPlugin, HostError>
instantiate_with_state(const SharedModulePtr& module, const PluginDescriptor& descriptor,
                       std::string_view host_name, const InstanceSelections& selections,
                       const ProcessingRequest& request, const std::optional<StatePayload>& saved) {
    std::optional<PluginState> state;
    if (saved) {
        auto decoded = decode_insert_state(descriptor.uid, *saved);
        if (!decoded)
            return std::unexpected(std::move(decoded.error()));
        state = std::move(*decoded);
    }
    return instantiate_plugin(module, descriptor, host_name, selections, request, state);
}

// Reads the plug-in's controller assignments and makes room for their queues. The new map is
// stored last, so a failure before that leaves the old map in use.
std::expected<void, HostError> prepare_midi_mapping(HostedPlugin& plugin,
                                                    const MidiMappingConfig& config) {
    ComponentHandler& handler = *plugin.handler_;
    // Taken before the map is read and compared again afterwards. If the plug-in changed its
    // assignments in between, the map may mix old and new answers and is thrown away with
    // MidiMappingChanged.
    const std::uint32_t generation = handler.midi_assignment_changes();
    auto map =
        build_midi_controller_map(*plugin.component_, plugin.controller_.get(), config, generation);
    if (!map)
        return std::unexpected(std::move(map.error()));
    const std::size_t current =
        plugin.midi_mapping_ ? plugin.midi_mapping_->assignments().size() : 0;
    // The queue set is replaced only if the new map has more assignments than the present one.
    // Going from 10 to 40 assignments allocates 40 queues plus those for the automation lanes and
    // pending edits; going from 40 to 10 keeps what is there.
    if (map->assignments().size() > current) {
        // Summed in 64 bits so that the limit test sees the true total.
        const std::uint64_t capacity = std::uint64_t{map->assignments().size()} +
                                       plugin.max_automation_lanes_ + pending_edit_queues;
        if (capacity > max_midi_assignment_limit)
            return std::unexpected(HostError{host_error::MidiMappingInvalid{}});
        auto changes = try_new_parameter_changes(static_cast<std::size_t>(capacity));
        if (!changes)
            return std::unexpected(
                HostError{host_error::MidiMappingLimit{config.assignment_limit}});
        // Checked after the allocation and right before changes_ is replaced, so an outdated map
        // does not replace the queues.
        if (handler.midi_assignment_changes() != generation)
            return std::unexpected(HostError{host_error::MidiMappingChanged{}});
        plugin.changes_ = std::move(*changes);
    } else if (handler.midi_assignment_changes() != generation) {
        return std::unexpected(HostError{host_error::MidiMappingChanged{}});
    }
    try {
        plugin.mapped_changes_.reserve(instance_mapped_changes);
    } catch (const std::bad_alloc&) {
        return std::unexpected(out_of_memory());
    }
    plugin.midi_mapping_ = std::move(*map);
    return {};
}

// The descriptor is copied before the plug-in is moved into the locked block. The suspended flag
// and the wet level live in atomics outside that block, so they can be used without taking the
// lock. They start as not suspended and fully wet.
std::expected<SharedPlugin, HostError> share_hosted_plugin(HostedPlugin plugin) {
    try {
        SharedPlugin shared;
        shared.descriptor_ = plugin.descriptor();
        shared.plugin_ =
            std::shared_ptr<SharedPlugin::Locked>(new SharedPlugin::Locked{{}, std::move(plugin)});
        shared.suspended_ = std::make_shared<std::atomic<bool>>(false);
        shared.wet_ = std::make_shared<std::atomic<float>>(1.0f);
        return shared;
    } catch (const std::bad_alloc&) {
        return std::unexpected(out_of_memory());
    }
}

// The lock is held for the whole preparation, so other functions that take it wait until the
// plug-in has been set up again or has failed.
std::expected<void, HostError> reprepare_plugin(const SharedPlugin& shared, std::uint64_t max_block,
                                                double sample_rate) {
    auto& locked = shared.locked();
    const std::lock_guard guard(locked.lock);
    return prepare_processing(locked.plugin, max_block, sample_rate);
}

// The controller is passed only if it is a separate object. Otherwise null is passed, as the
// component is then the controller too.
std::expected<StatePayload, HostError> snapshot_hosted_state(const SharedPlugin& shared) {
    auto& locked = shared.locked();
    const std::lock_guard guard(locked.lock);
    const HostedPlugin& plugin = locked.plugin;
    return encode_plugin_state(plugin.descriptor().uid, plugin.component(),
                               plugin.separate_controller() ? plugin.controller() : nullptr);
}

std::expected<std::uint32_t, HostError> plugin_latency_samples(const SharedPlugin& shared) {
    auto& locked = shared.locked();
    const std::lock_guard guard(locked.lock);
    return locked.plugin.processor().getLatencySamples();
}

// Takes no lock itself, so a caller working on a shared plug-in must hold it. The host name is
// read back from the host object instead of being stored a second time.
std::expected<PluginSetup, HostError> describe_plugin_setup(const HostedPlugin& plugin) {
    vst3::String128 name{};
    if (const auto r = plugin.host_->getName(name); r != vst3::kResultOk)
        return std::unexpected(abi_call_failed("IHostApplication::getName", r));
    PluginSetup setup;
    setup.descriptor = plugin.descriptor_;
    setup.host_name = string_from_string128(name, 128);
    setup.selections.planar_layout = plugin.planar_layout_;
    setup.selections.sidechain = plugin.sidechain_;
    setup.selections.event_inputs = plugin.event_selection_;
    if (plugin.capture_)
        setup.selections.capture = plugin.capture_->config;
    if (plugin.midi_mapping_)
        setup.midi_mapping = plugin.midi_mapping_->config();
    setup.module = plugin.module_;
    return setup;
}

// Setup and state are taken under one hold of the lock, so no other lock holder can change the
// plug-in between the two.
std::expected<std::pair<PluginSetup, PluginState>, HostError>
describe_hosted_plugin(const SharedPlugin& shared) {
    auto& locked = shared.locked();
    const std::lock_guard guard(locked.lock);
    const HostedPlugin& plugin = locked.plugin;
    auto setup = describe_plugin_setup(plugin);
    if (!setup)
        return std::unexpected(std::move(setup.error()));
    auto state = capture_plugin_state(plugin.component(),
                                      plugin.separate_controller() ? plugin.controller() : nullptr);
    if (!state)
        return std::unexpected(std::move(state.error()));
    return std::pair{std::move(*setup), std::move(*state)};
}

std::optional<EditorView> create_editor_view(const HostedPlugin& plugin) {
    vst3::IEditController* controller = plugin.controller();
    if (controller == nullptr)
        return std::nullopt;
    // createView returns a reference that the caller owns, so it is adopted without adding
    // another. Null means the plug-in has no editor, which is reported as an empty result and not
    // as an error.
    auto view = ComPtr<vst3::IPlugView>::adopt(controller->createView("editor"));
    if (!view)
        return std::nullopt;
    // The module goes along with the view because the view's code lives in it.
    return EditorView{plugin.module(), std::move(view)};
}

// The lock covers the creation of the view only and is released on return, so the handle does not
// keep it.
std::optional<EditorHandle> open_editor_handle(const SharedPlugin& shared) {
    auto& locked = shared.locked();
    const std::lock_guard guard(locked.lock);
    auto editor = create_editor_view(locked.plugin);
    if (!editor)
        return std::nullopt;
    return EditorHandle{shared, std::move(*editor)};
}

} // namespace vst3_host
