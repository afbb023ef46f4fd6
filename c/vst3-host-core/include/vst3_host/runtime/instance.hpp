#pragma once
// One instantiated VST3 class: its component, processor and controller, the host objects handed
// to it, the queues and buffers its process calls use, and the processing state it was
// prepared for. Everything the render path touches is reserved here, at creation or
// preparation; the audio thread reaches the instance only through a SharedPlugin's lock, which
// it merely tries.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vst3/gui.hpp"
#include "vst3/vst.hpp"
#include "vst3_host/bundle/module.hpp"
#include "vst3_host/bundle/registry.hpp"
#include "vst3_host/com/handler.hpp"
#include "vst3_host/com/params.hpp"
#include "vst3_host/com/state.hpp"
#include "vst3_host/error.hpp"
#include "vst3_host/model/descriptor.hpp"
#include "vst3_host/runtime/buses.hpp"
#include "vst3_host/runtime/eventbuses.hpp"
#include "vst3_host/runtime/events.hpp"
#include "vst3_host/runtime/midimapping.hpp"
#include "vst3_host/runtime/topology.hpp"

namespace vst3_host {

inline constexpr double min_sample_rate = 8000;
inline constexpr double max_sample_rate = 384000;
inline constexpr std::uint64_t min_prepared_block = 64;
inline constexpr std::uint64_t max_prepared_block = 8192;
/// Edits from the plug-in's controller kept between two blocks.
inline constexpr std::size_t instance_pending_edits = ComponentHandler::max_pending_edits;
/// Queues the pending edits of one block may open beyond those of lanes and controllers.
inline constexpr std::size_t pending_edit_queues = 128;
/// Mapped controller changes one block may carry.
inline constexpr std::size_t instance_mapped_changes = 4096;
/// Restart flags that make an offline render unusable: reload, I/O and latency changes.
inline constexpr std::uint32_t bounce_restart_flags = 0xB;

struct ProcessingRequest {
    double sample_rate = 48000;
    std::uint64_t max_block = 512; // clamped to 64..=8192
    bool offline = false;          // process mode kOffline instead of kRealtime
};

/// What the host chooses at creation beyond the class.
struct InstanceSelections {
    std::optional<AudioLayoutRequest> planar_layout; // none: a stereo insert
    SidechainRequest sidechain;                      // stereo inserts only
    std::optional<std::vector<std::uint32_t>> event_inputs;
    EventCaptureConfig capture;
};

struct PluginSetup;

class HostedPlugin {
public:
    HostedPlugin(HostedPlugin&&) noexcept = default;
    HostedPlugin& operator=(HostedPlugin&&) = delete;
    HostedPlugin(const HostedPlugin&) = delete;
    /// Stops processing, disconnects and terminates the plug-in, then lets go of every
    /// reference, the module last.
    ~HostedPlugin();

    [[nodiscard]] const PluginDescriptor& descriptor() const noexcept { return descriptor_; }
    [[nodiscard]] double sample_rate() const noexcept { return sample_rate_; }
    [[nodiscard]] std::uint64_t max_block() const noexcept { return max_block_; }
    [[nodiscard]] bool active() const noexcept { return active_; }
    [[nodiscard]] bool processing() const noexcept { return processing_; }
    [[nodiscard]] bool offline() const noexcept { return offline_; }
    [[nodiscard]] bool separate_controller() const noexcept { return separate_; }
    [[nodiscard]] bool connected() const noexcept { return connected_; }
    [[nodiscard]] std::uint32_t io_generation_seen() const noexcept { return io_generation_seen_; }
    [[nodiscard]] ComponentHandler& component_handler() const noexcept { return *handler_; }
    [[nodiscard]] vst3::IComponent& component() const noexcept { return *component_; }
    [[nodiscard]] vst3::IAudioProcessor& processor() const noexcept { return *processor_; }
    [[nodiscard]] vst3::IEditController* controller() const noexcept { return controller_.get(); }
    [[nodiscard]] ParameterChanges& input_parameter_changes() const noexcept { return *changes_; }
    [[nodiscard]] EventList& input_events() const noexcept { return *events_; }
    [[nodiscard]] const std::optional<MidiControllerMap>& midi_mapping() const noexcept {
        return midi_mapping_;
    }
    [[nodiscard]] const std::optional<EventCapture>& output_capture() const noexcept {
        return capture_;
    }
    [[nodiscard]] const std::optional<std::vector<EventBusInfo>>& event_inputs() const noexcept {
        return event_buses_;
    }
    [[nodiscard]] const BusBufferSet& prepared_buses() const noexcept { return buses_; }
    [[nodiscard]] const SharedModulePtr& module() const noexcept { return module_; }

private:
    HostedPlugin() = default;
    friend std::expected<HostedPlugin, HostError>
    instantiate_plugin(const SharedModulePtr& module, const PluginDescriptor& descriptor,
                       std::string_view host_name, const InstanceSelections& selections,
                       const ProcessingRequest& request, const std::optional<PluginState>& state);
    friend std::expected<void, HostError>
    prepare_processing(HostedPlugin& plugin, std::uint64_t max_block, double sample_rate);
    friend void stop_processing(HostedPlugin& plugin) noexcept;
    friend std::expected<void, HostError> prepare_midi_mapping(HostedPlugin& plugin,
                                                               const MidiMappingConfig& config);
    friend struct RenderAccess;
    friend std::expected<PluginSetup, HostError> describe_plugin_setup(const HostedPlugin&);

    PluginDescriptor descriptor_;
    SharedModulePtr module_;
    ComPtr<HostApplication> host_;
    ComPtr<ComponentHandler> handler_;
    ComPtr<vst3::IComponent> component_;
    ComPtr<vst3::IAudioProcessor> processor_;
    ComPtr<vst3::IEditController> controller_;
    ComPtr<ParameterChanges> changes_;
    ComPtr<EventList> events_;
    PendingEditBuffer pending_;
    std::vector<ControllerChange> mapped_changes_; // reserved with the MIDI mapping
    std::optional<MidiControllerMap> midi_mapping_;
    std::optional<AudioLayoutRequest> planar_layout_;
    SidechainRequest sidechain_;
    std::optional<std::vector<std::uint32_t>> event_selection_;
    std::optional<std::vector<EventBusInfo>> event_buses_; // read at each preparation
    std::optional<EventCapture> capture_;
    BusBufferSet buses_;
    std::optional<BusTopology> buses_topology_; // what buses_ was built for
    double sample_rate_ = 0;
    std::uint64_t max_block_ = min_prepared_block;
    std::uint32_t io_generation_seen_ = 0;
    std::uint16_t max_automation_lanes_ = automation_lane_limit;
    bool separate_ = false;
    bool connected_ = false;
    bool active_ = false;
    bool processing_ = false;
    bool offline_ = false;
};

/// Creates, restores (when a state is given) and prepares one instance. A failure releases
/// whatever was made so far.
[[nodiscard]] std::expected<HostedPlugin, HostError>
instantiate_plugin(const SharedModulePtr& module, const PluginDescriptor& descriptor,
                   std::string_view host_name, const InstanceSelections& selections,
                   const ProcessingRequest& request, const std::optional<PluginState>& state);
/// A stereo insert in realtime mode without selections or state.
[[nodiscard]] std::expected<HostedPlugin, HostError>
instantiate_default(const SharedModulePtr& module, const PluginDescriptor& descriptor,
                    std::string_view host_name, std::uint64_t max_block, double sample_rate);
/// Decodes a saved insert state against the class first (its failure returned unchanged).
[[nodiscard]] std::expected<HostedPlugin, HostError>
instantiate_with_state(const SharedModulePtr& module, const PluginDescriptor& descriptor,
                       std::string_view host_name, const InstanceSelections& selections,
                       const ProcessingRequest& request, const std::optional<StatePayload>& saved);

/// Prepares for a rate and block size; an unchanged request on a prepared instance is free. A
/// failure leaves the instance neither active nor processing.
[[nodiscard]] std::expected<void, HostError>
prepare_processing(HostedPlugin& plugin, std::uint64_t max_block, double sample_rate);
void stop_processing(HostedPlugin& plugin) noexcept;
/// Reads the controller mapping and grows the parameter queues when it needs more.
[[nodiscard]] std::expected<void, HostError> prepare_midi_mapping(HostedPlugin& plugin,
                                                                  const MidiMappingConfig& config);

/// The handle the insert slot, the audio thread and editors share. The instance is released
/// when the last clone goes.
class SharedPlugin {
public:
    struct Locked {
        std::mutex lock;
        HostedPlugin plugin;
    };
    [[nodiscard]] const PluginDescriptor& descriptor() const noexcept { return descriptor_; }
    [[nodiscard]] Locked& locked() const noexcept { return *plugin_; }
    /// While set, renders leave their blocks untouched.
    [[nodiscard]] std::atomic<bool>& suspended() const noexcept { return *suspended_; }
    /// 1 processes fully; at or below 0 leaves blocks untouched; between mixes the dry input.
    [[nodiscard]] std::atomic<float>& wet() const noexcept { return *wet_; }

private:
    friend std::expected<SharedPlugin, HostError> share_hosted_plugin(HostedPlugin plugin);
    SharedPlugin() = default;
    PluginDescriptor descriptor_;
    std::shared_ptr<Locked> plugin_;
    std::shared_ptr<std::atomic<bool>> suspended_;
    std::shared_ptr<std::atomic<float>> wet_;
};

[[nodiscard]] std::expected<SharedPlugin, HostError> share_hosted_plugin(HostedPlugin plugin);
/// Waits for the lock, then prepares.
[[nodiscard]] std::expected<void, HostError>
reprepare_plugin(const SharedPlugin& shared, std::uint64_t max_block, double sample_rate);
[[nodiscard]] std::expected<StatePayload, HostError>
snapshot_hosted_state(const SharedPlugin& shared);
[[nodiscard]] std::expected<std::uint32_t, HostError>
plugin_latency_samples(const SharedPlugin& shared);

/// Everything needed to create the same instance again.
struct PluginSetup {
    PluginDescriptor descriptor;
    std::string host_name;
    InstanceSelections selections;
    std::optional<MidiMappingConfig> midi_mapping;
    SharedModulePtr module;
};

[[nodiscard]] std::expected<PluginSetup, HostError>
describe_plugin_setup(const HostedPlugin& plugin);
/// The setup with the state the instance has now (component and a separate controller).
[[nodiscard]] std::expected<std::pair<PluginSetup, PluginState>, HostError>
describe_hosted_plugin(const SharedPlugin& shared);

/// A plug-in's editor view with a reference on its module, which stays loaded while the view
/// lives; the view is released first.
struct EditorView {
    SharedModulePtr module;
    ComPtr<vst3::IPlugView> view;
};
/// None without a controller or when the controller gives no "editor" view.
[[nodiscard]] std::optional<EditorView> create_editor_view(const HostedPlugin& plugin);

/// What an editor window starts from: its own clone of the handle and the view.
struct EditorHandle {
    SharedPlugin plugin;
    EditorView editor;
};
[[nodiscard]] std::optional<EditorHandle> open_editor_handle(const SharedPlugin& shared);

/// The out-of-memory failure of a reservation the render path depends on.
[[nodiscard]] HostError out_of_memory();

} // namespace vst3_host
