#pragma once
// One plug-in instance: the VST3 component, audio processor and edit controller in one object,
// with its own player controller (and so its own document and session worker), the engine
// stream the host's audio thread renders, and the editor hub. Nothing is shared between two
// instances.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>

#include "player/stream/render.hpp"
#include "player_shell/controller.hpp"
#include "player_shell/plugin.hpp"
#include "player_vst/hub.hpp"
#include "vst3/vst.hpp"

namespace player_vst {

/// The controller behind its lock. A failure raised while the lock was held poisons it: later
/// users refuse to touch a controller left half-changed.
struct ControllerHolder {
    std::mutex mutex;
    bool poisoned = false;
    player_shell::PlayerController controller;
};

/// What the plug-in asks of its controller, each called with the holder's lock held.
struct PluginOperations {
    std::optional<player::StreamConsumer> (*open_plugin_stream)(player_shell::PlayerController&,
                                                                std::uint32_t sample_rate);
    std::optional<std::string> (*encode_plugin_state)(player_shell::PlayerController&);
    bool (*load_plugin_state)(player_shell::PlayerController&, std::span<const std::uint8_t>);
    void (*apply_editor_context)(player_shell::PlayerController&, rudez::Context&, bool first_frame,
                                 std::uint8_t host_appearance);
    player_shell::EditorInterfaceResult (*run_editor_interface)(player_shell::PlayerController&,
                                                                rudez::Ui&);
};

[[nodiscard]] const PluginOperations& controller_operations() noexcept;

struct SharedController {
    std::shared_ptr<ControllerHolder> holder;
    const PluginOperations* operations = nullptr;
    std::shared_ptr<player::OutputLevel> output_level;
    std::shared_ptr<std::atomic<std::uint8_t>> follow_host;
    /// Set when processing stops; the next render ends every held note and takes it back.
    std::shared_ptr<std::atomic<bool>> reset_request;
};

/// Makes the take steps of a new instance's session (the band composition).
using TakeStepsSource = std::function<player::TakeSteps()>;

/// A controller in host mode with a new empty listener; none when it cannot start.
[[nodiscard]] std::optional<SharedController>
create_shared_controller(const TakeStepsSource& steps) noexcept;

/// The engine stream the process call renders, with the handles it shares.
struct PluginStream {
    player::StreamConsumer stream;
    std::shared_ptr<player::OutputLevel> output_level;
    std::shared_ptr<std::atomic<std::uint8_t>> follow_host;
    std::shared_ptr<std::atomic<bool>> reset_request;
    std::uint32_t sample_rate = 0; // Hz
    float current_gain = 0.0f;     // the gain applied, ramping toward the target
    /// The session's request an offline render last waited for in vain; it is not awaited
    /// again, so a preparation that never ends costs one wait, not one per block.
    std::uint64_t given_up_revision = 0;
};

/// `std::mutex` with the poisoned state the engine lock needs.
struct EngineLock {
    std::mutex mutex;
    std::atomic<bool> poisoned{false};
    std::optional<PluginStream> stream; // under `mutex`
};

struct PluginCore {
    SharedController shared;
    std::shared_ptr<EditorHub> hub;
    EngineLock engine;
    std::uint32_t max_block = 0;   // accepted maxSamplesPerBlock; 0 until prepared
    std::uint32_t sample_rate = 0; // Hz of the prepared stream
    bool active = false;
    bool processing = false;
    bool audio_bus_active = true;
    bool event_bus_active = true;
};

[[nodiscard]] std::unique_ptr<PluginCore> create_plugin_core(SharedController shared);

/// Active and processing off, a reset requested, playing off; with `shut_hub` the editor hub
/// closes too.
void stop_sequence(PluginCore& core, bool shut_hub) noexcept;

/// None outside 16000..=192000 Hz, when the controller lock is poisoned or no stream opens.
[[nodiscard]] std::optional<PluginStream> prepare_plugin_stream(PluginCore& core,
                                                                double sample_rate);

/// The body of IAudioProcessor::process.
[[nodiscard]] vst3::tresult plugin_process(PluginCore& core, vst3::ProcessData* data) noexcept;

/// The Volume texts.
[[nodiscard]] std::string format_volume(double value);
/// The normalized value of a host text of at most 32 UTF-16 units with its terminating zero.
[[nodiscard]] std::optional<double> parse_volume(const vst3::TChar* text);

// The state chunk: a 4-byte native count and that many bytes of the performance document.
inline constexpr std::uint32_t max_state_bytes = 0x8000;
[[nodiscard]] bool read_stream_exact(vst3::IBStream& stream, std::span<std::uint8_t> buffer);
[[nodiscard]] std::optional<std::vector<std::uint8_t>> read_state_chunk(vst3::IBStream* stream);
[[nodiscard]] vst3::tresult write_state_chunk(vst3::IBStream* stream,
                                              std::span<const std::uint8_t> bytes);

/// The state methods' bodies, shared by the component and the edit controller.
[[nodiscard]] vst3::tresult get_plugin_state(PluginCore& core, vst3::IBStream* stream) noexcept;
[[nodiscard]] vst3::tresult set_plugin_state(PluginCore& core, vst3::IBStream* stream) noexcept;

/// A new plug-in object around the core, with one reference, as its FUnknown.
[[nodiscard]] vst3::FUnknown* make_vst_plugin(std::unique_ptr<PluginCore> core);

} // namespace player_vst
