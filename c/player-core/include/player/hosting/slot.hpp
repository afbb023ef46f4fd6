#pragma once
// The control-side home of the one VST3 plug-in the program hosts as an insert on an
// instrument. It lives on the GUI thread: it finds plug-ins through the discovery thread,
// instantiates them, hands their processor to the instrument output, opens their editor, and
// keeps the insert state of a plug-in it holds but has not loaded. Every operation answers an
// InsertOutcome; host errors met on the way are mapped, never shown.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "engine/api.hpp"
#include "player/hosting/discovery.hpp"
#include "player/model/document.hpp"
#include "player/model/role.hpp"
#include "player/stream/hosted_insert.hpp"
#include "player/stream/insert.hpp"
#include "vst3_host/bundle/registry.hpp"
#include "vst3_host/editor/embedded.hpp"
#include "vst3_host/editor/linux.hpp"
#include "vst3_host/runtime/instance.hpp"
#include "vst3_host/runtime/recipe.hpp"

namespace player {

/// The instrument output as the slot uses it.
class InsertOutput {
public:
    virtual ~InsertOutput() = default;
    [[nodiscard]] virtual bool running() const = 0;
    [[nodiscard]] virtual std::uint32_t sample_rate() const = 0;
    /// Hands the processor (none: withdraws the insert) to the audio thread; false when the
    /// output refuses it because it has closed.
    virtual bool publish_insert(std::unique_ptr<InsertProcessor> processor) = 0;
};

inline constexpr std::uint32_t default_insert_sample_rate = 48000;
inline constexpr std::uint64_t insert_max_block = 512;

struct LoadedInsert {
    vst3_host::SharedPlugin plugin;
    std::optional<std::string> active_preset;
    std::optional<vst3_host::EditorWindow> window;
    SharedFlag bypassed; // also held by the audio thread's insert
    SharedFlag failed;   // set by the audio thread's insert
    std::shared_ptr<vst3_host::EmbeddedEditor> embedded;
    std::uint32_t sample_rate = default_insert_sample_rate; // the rate it is prepared for
};

/// The insert slot (the audio side's mailbox payload is InsertSlot).
struct PluginInsertSlot {
    std::optional<DiscoveryReceiver> pending; // present: loading
    bool open_editor_after_load = false;
    std::string host_name;
    std::optional<LoadedInsert> loaded;
    std::optional<InsertState> stored; // held but not loaded
    engine::ListenerHandle listener;
    std::unique_ptr<vst3_host::ModuleRegistry> modules;
    std::optional<DiscoverySetup> discovery; // none: the running program's
};

struct InsertSlotStatus {
    std::optional<std::string> plugin_name;
    std::optional<std::string> active_preset;
    std::optional<std::string> stored_name;
    std::optional<std::string_view> status_key;
    bool loading = false;
    bool bypassed = false;
};

/// The slot with the two fields its owner keeps beside it.
struct InsertSlotOwner {
    PluginInsertSlot slot;
    std::optional<std::string_view> status_key;
    bool output_attached = false;
};

[[nodiscard]] PluginInsertSlot new_insert_slot(std::string host_name,
                                               engine::ListenerHandle listener);

[[nodiscard]] InsertOutcome load_insert_plugin(PluginInsertSlot& slot, PartRole role,
                                               const std::optional<std::filesystem::path>& bundle,
                                               bool open_editor_after_load);
[[nodiscard]] InsertOutcome poll_insert_slot(PluginInsertSlot& slot, InsertOutput* output,
                                             float scale);
[[nodiscard]] InsertOutcome finish_insert_load(PluginInsertSlot& slot,
                                               const vst3_host::PluginDescriptor& descriptor,
                                               InsertOutput* output);
[[nodiscard]] InsertOutcome attach_insert_to_output(PluginInsertSlot& slot, InsertOutput& output);
[[nodiscard]] InsertOutcome open_insert_editor(PluginInsertSlot& slot, float scale);
void close_insert_editor(PluginInsertSlot& slot);
[[nodiscard]] InsertOutcome remove_insert_plugin(PluginInsertSlot& slot, InsertOutput* output);
[[nodiscard]] std::expected<std::optional<InsertState>, InsertOutcome>
snapshot_insert_state(const PluginInsertSlot& slot);
[[nodiscard]] InsertOutcome restore_insert_state(PluginInsertSlot& slot, PartRole role,
                                                 std::optional<InsertState> state,
                                                 InsertOutput* output);
/// None: the export renders without the insert.
[[nodiscard]] std::expected<std::optional<vst3_host::ExportRecipe>, InsertOutcome>
capture_insert_for_export(const PluginInsertSlot& slot);
[[nodiscard]] std::unique_ptr<InsertProcessor> build_live_insert(const LoadedInsert& loaded);
void refresh_active_preset(LoadedInsert& loaded);

[[nodiscard]] InsertSlotStatus insert_slot_status(InsertSlotOwner& owner, InsertOutput* output,
                                                  float scale);
void select_insert_plugin(InsertSlotOwner& owner, PartRole role, std::optional<InsertState> state,
                          InsertOutput* output);
/// Inverts the loaded plug-in's bypass; nothing without one.
void toggle_insert_bypass(PluginInsertSlot& slot);

} // namespace player
