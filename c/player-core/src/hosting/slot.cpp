/*
 * Keeps one plug-in insert slot going, from discovery through loading, editing and bypass to
 * saving and export. A load only starts a discovery, whose receiver waits in `pending`; a later
 * poll takes the result, builds the plug-in, publishes a processor to the output and only then
 * replaces `loaded`. `stored` holds a saved state until its plug-in has loaded, so a slot whose
 * load failed can still be saved. The slot must be polled for a discovery to complete, and the
 * status call does this along with attaching a newly running output.
 */
#include "player/hosting/slot.hpp"

#include <algorithm>
#include <atomic>

#include "player/hosting.hpp"
#include "vst3_host/runtime/programs.hpp"

namespace player {
namespace {

// True while either form of editor, embedded or in its own window, is in use.
bool editor_open(const LoadedInsert& loaded) {
    return (loaded.embedded && loaded.embedded->attached()) ||
           (loaded.window && loaded.window->running());
}

// Not the opposite of editor_open: with no editor at all both are false. It is true when a handle
// is still held but its window has stopped or its view is detached, which tells the poll to clean
// up.
bool editor_closed_by_itself(const LoadedInsert& loaded) {
    return (loaded.window && !loaded.window->running()) ||
           (loaded.embedded && !loaded.embedded->attached());
}

InsertIdentity identity_of(const InsertState& state) {
    return {state.uid, state.vendor};
}

// Turns a stopped output into null, so that finish_insert_load uses the default sample rate and
// publishes nothing instead of failing.
InsertOutput* running_or_none(InsertOutput* output) {
    return output != nullptr && output->running() ? output : nullptr;
}

} // namespace

PluginInsertSlot new_insert_slot(std::string host_name, engine::ListenerHandle listener) {
    PluginInsertSlot slot;
    slot.host_name = std::move(host_name);
    slot.listener = std::move(listener);
    slot.modules = std::make_unique<vst3_host::ModuleRegistry>();
    return slot;
}

// Returns Done as soon as the discovery has started, not when the plug-in is ready;
// poll_insert_slot does the rest.
InsertOutcome load_insert_plugin(PluginInsertSlot& slot, PartRole role,
                                 const std::optional<std::filesystem::path>& bundle,
                                 bool open_editor_after_load) {
    auto started = start_plugin_discovery(role, slot.host_name, bundle, slot.stored, slot.listener,
                                          slot.discovery);
    // An outcome in place of a receiver means nothing was started. The slot is left as it was,
    // including a discovery that is already pending.
    if (auto* outcome = std::get_if<InsertOutcome>(&started))
        return *outcome;
    // A previous receiver is dropped here, which abandons that discovery.
    slot.pending = std::move(std::get<DiscoveryReceiver>(started));
    slot.open_editor_after_load = open_editor_after_load;
    return InsertOutcome::Done;
}

// Takes at most one discovery result and never waits for it. Done means either that nothing is
// pending, that no answer has come yet, or that the load has succeeded.
InsertOutcome poll_insert_slot(PluginInsertSlot& slot, InsertOutput* output, float scale) {
    // An editor the user closed is released here, which also reads the preset again.
    if (slot.loaded && editor_closed_by_itself(*slot.loaded))
        close_insert_editor(slot);
    if (!slot.pending)
        return InsertOutcome::Done;
    auto poll = slot.pending->try_receive();
    if (std::holds_alternative<DiscoveryReceiver::NothingYet>(poll))
        return InsertOutcome::Done;
    // The receiver is spent from here on, whatever the answer was. Clearing it first means that
    // every return below leaves the slot no longer loading.
    slot.pending.reset();
    if (std::holds_alternative<DiscoveryReceiver::Closed>(poll))
        return InsertOutcome::Error;
    auto& result = std::get<DiscoveryResult>(poll);
    if (auto* outcome = std::get_if<InsertOutcome>(&result))
        return *outcome;
    const InsertOutcome finished = finish_insert_load(
        slot, std::get<vst3_host::PluginDescriptor>(result), running_or_none(output));
    if (finished != InsertOutcome::Done)
        return finished;
    // The plug-in is already loaded and published here, so a failure reported by this line
    // concerns only the editor.
    return slot.open_editor_after_load ? open_insert_editor(slot, scale) : InsertOutcome::Done;
}

// Builds the new plug-in completely beside the old one and changes the slot only after the last
// step that can fail. On any error `loaded` and `stored` therefore stay as they were.
InsertOutcome finish_insert_load(PluginInsertSlot& slot,
                                 const vst3_host::PluginDescriptor& descriptor,
                                 InsertOutput* output) {
    const std::uint32_t rate =
        output != nullptr && output->running() ? output->sample_rate() : default_insert_sample_rate;
    // A saved state may only go into the plug-in it came from, matched by uid and vendor; with
    // nothing stored any descriptor is accepted.
    if (slot.stored && !same_insert_identity(identity_of(*slot.stored), descriptor))
        return InsertOutcome::Incompatible;
    auto module = vst3_host::shared_module_for_bundle(*slot.modules, descriptor.bundle_path);
    if (!module)
        return InsertOutcome::Error;
    // Called on the spot, so that both ways of creating the plug-in, with defaults or with the
    // stored state, end in one result to check.
    auto instance = [&]() -> std::expected<vst3_host::HostedPlugin, vst3_host::HostError> {
        if (!slot.stored)
            return vst3_host::instantiate_default(*module, descriptor, slot.host_name,
                                                  insert_max_block, rate);
        // An empty text stands for no controller state; snapshot_insert_state writes it that way,
        // and here it becomes an absent value again.
        std::optional<std::string> controller;
        if (!slot.stored->controller_base64.empty())
            controller = slot.stored->controller_base64;
        return vst3_host::instantiate_with_state(
            *module, descriptor, slot.host_name, vst3_host::InstanceSelections{},
            vst3_host::ProcessingRequest{.sample_rate = static_cast<double>(rate),
                                         .max_block = insert_max_block},
            vst3_host::StatePayload{slot.stored->uid, slot.stored->component_base64, controller});
    }();
    if (!instance)
        return InsertOutcome::Error;
    auto shared = vst3_host::share_hosted_plugin(std::move(*instance));
    if (!shared)
        return InsertOutcome::Error;
    // The bypass and failure flags are shared pointers because build_live_insert hands the same
    // ones to the processor. Bypass starts from the stored state, or off when there is none.
    LoadedInsert loaded{
        .plugin = std::move(*shared),
        .active_preset = std::nullopt,
        .window = std::nullopt,
        .bypassed = std::make_shared<std::atomic<bool>>(slot.stored && slot.stored->bypassed),
        .failed = std::make_shared<std::atomic<bool>>(false),
        .embedded = nullptr,
        .sample_rate = rate,
    };
    refresh_active_preset(loaded);
    // Published before the slot is touched: if the output refuses, only the local `loaded` is
    // destroyed.
    if (output != nullptr && !output->publish_insert(build_live_insert(loaded)))
        return InsertOutcome::Device; // the new plug-in goes; the slot keeps what it had
    // Must run while `loaded` still holds the old plug-in, since the editor belongs to that one.
    close_insert_editor(slot);
    slot.loaded.reset(); // the previous plug-in goes with its last handle
    slot.loaded.emplace(std::move(loaded));
    // The state now lives in the plug-in, and later snapshots read it from there.
    slot.stored.reset();
    return InsertOutcome::Done;
}

// Brings an already loaded plug-in to an output that started later. An empty slot is a success,
// not an error.
InsertOutcome attach_insert_to_output(PluginInsertSlot& slot, InsertOutput& output) {
    if (!slot.loaded)
        return InsertOutcome::Done;
    if (!output.running())
        return InsertOutcome::Device;
    // A plug-in loaded without an output was prepared at the default rate. If, say, it was
    // prepared for 44100 and the output runs at 48000, it must be prepared again before the
    // processor is built with the new rate.
    if (output.sample_rate() != slot.loaded->sample_rate) {
        if (!vst3_host::reprepare_plugin(slot.loaded->plugin, insert_max_block,
                                         output.sample_rate()))
            return InsertOutcome::Error;
        // Recorded only after success, so that a failed attempt is seen as a mismatch again the
        // next time.
        slot.loaded->sample_rate = output.sample_rate();
    }
    if (!output.publish_insert(build_live_insert(*slot.loaded)))
        return InsertOutcome::Device;
    return InsertOutcome::Done;
}

// Tries to embed the editor first and falls back to a separate window. An editor that is already
// open counts as success, so repeated calls do not open a second one.
InsertOutcome open_insert_editor(PluginInsertSlot& slot, float scale) {
    if (!slot.loaded)
        return InsertOutcome::Missing;
    LoadedInsert& loaded = *slot.loaded;
    if (editor_open(loaded))
        return InsertOutcome::Done;
    // Since editor_open was false, a window still held here has stopped running; it is closed
    // before its place is reused.
    if (loaded.window) {
        vst3_host::close_editor_window(*loaded.window);
        loaded.window.reset();
    }
    if (auto embedded = embed_plugin_editor(loaded.plugin, slot.listener, scale)) {
        if (loaded.embedded)
            vst3_host::close_embedded_editor(*loaded.embedded);
        loaded.embedded = std::move(*embedded);
        return InsertOutcome::Done;
    }
    // The limits apply to the separate window only: a scale of 0.5 becomes 0.75 and 4 becomes 3,
    // while embedding gets the scale unchanged.
    auto window =
        vst3_host::spawn_editor_window(loaded.plugin, {.title = loaded.plugin.descriptor().name,
                                                       .scale = std::clamp(scale, 0.75f, 3.0f)});
    if (!window)
        return InsertOutcome::Window;
    loaded.window.emplace(std::move(*window));
    return InsertOutcome::Done;
}

// Does no harm when no editor is open: it then only refreshes the preset name.
void close_insert_editor(PluginInsertSlot& slot) {
    if (!slot.loaded)
        return;
    LoadedInsert& loaded = *slot.loaded;
    // The field is already null when the close call runs, so the slot no longer shows an embedded
    // editor during it.
    if (auto embedded = std::exchange(loaded.embedded, nullptr))
        vst3_host::close_embedded_editor(*embedded);
    if (loaded.window) {
        vst3_host::close_editor_window(*loaded.window);
        loaded.window.reset();
    }
    // The user may have changed the preset in the editor.
    refresh_active_preset(loaded);
}

InsertOutcome remove_insert_plugin(PluginInsertSlot& slot, InsertOutput* output) {
    // Dropped first, so that a late discovery result cannot fill the slot after the removal. This
    // holds even if the output refuses below.
    slot.pending.reset();
    // Publishing null takes the processor out of the output. If that is refused, the plug-in and
    // the stored state stay in the slot.
    if (output != nullptr && slot.loaded && output->running() && !output->publish_insert(nullptr))
        return InsertOutcome::Device;
    close_insert_editor(slot);
    slot.loaded.reset();
    slot.stored.reset();
    return InsertOutcome::Done;
}

// Gives the state to save: the live state of a loaded plug-in, otherwise the stored one unchanged,
// or nothing for an empty slot. While a discovery is pending it fails, because the slot's content
// is not settled.
std::expected<std::optional<InsertState>, InsertOutcome>
snapshot_insert_state(const PluginInsertSlot& slot) {
    if (slot.pending)
        return std::unexpected(InsertOutcome::Error);
    if (!slot.loaded)
        return slot.stored;
    const auto& d = slot.loaded->plugin.descriptor();
    auto payload = vst3_host::snapshot_hosted_state(slot.loaded->plugin);
    if (!payload)
        return std::unexpected(InsertOutcome::Error);
    if (payload->uid != d.uid)
        return std::unexpected(InsertOutcome::Incompatible);
    return InsertState{
        .uid = std::move(payload->uid),
        .name = d.name,
        .vendor = d.vendor,
        .bypassed = slot.loaded->bypassed->load(),
        .component_base64 = std::move(payload->component_base64),
        .controller_base64 = payload->controller_base64.value_or(""),
    };
}

InsertOutcome restore_insert_state(PluginInsertSlot& slot, PartRole role,
                                   std::optional<InsertState> state, InsertOutput* output) {
    // A copy, because the removal below destroys the plug-in that owns the descriptor. Having it
    // lets the same plug-in be reloaded at once, without a new discovery.
    std::optional<vst3_host::PluginDescriptor> kept;
    if (slot.loaded && state &&
        same_insert_identity(identity_of(*state), slot.loaded->plugin.descriptor()))
        kept = slot.loaded->plugin.descriptor();
    if (remove_insert_plugin(slot, output) != InsertOutcome::Done) {
        // The output refused the withdrawal, so it has closed and plays nothing: the plug-in
        // goes and the opened file's state is kept, so that the next save still writes it.
        close_insert_editor(slot);
        slot.loaded.reset();
        slot.stored = std::move(state);
        return InsertOutcome::Device;
    }
    // Must follow the removal, which clears `stored`.
    slot.stored = std::move(state);
    if (!slot.stored)
        return InsertOutcome::Done;
    // If this fails, `stored` is still set and the next save writes it unchanged.
    if (kept)
        return finish_insert_load(slot, *kept, running_or_none(output));
    return load_insert_plugin(slot, role, std::nullopt, false);
}

// An empty recipe means that the export runs without the insert, as for an empty or bypassed slot.
// A plug-in that should sound but is not loaded gives Missing instead, so that it is not left out
// silently.
std::expected<std::optional<vst3_host::ExportRecipe>, InsertOutcome>
capture_insert_for_export(const PluginInsertSlot& slot) {
    if (slot.pending || (!slot.loaded && slot.stored && !slot.stored->bypassed))
        return std::unexpected(InsertOutcome::Missing);
    if (!slot.loaded || slot.loaded->bypassed->load())
        return std::optional<vst3_host::ExportRecipe>{};
    auto recipe = vst3_host::capture_plugin_recipe(slot.loaded->plugin);
    if (!recipe)
        return std::unexpected(InsertOutcome::Error);
    return std::optional<vst3_host::ExportRecipe>(std::move(*recipe));
}

std::unique_ptr<InsertProcessor> build_live_insert(const LoadedInsert& loaded) {
    return new_plugin_insert(loaded.plugin, loaded.sample_rate, loaded.bypassed, loaded.failed,
                             false);
}

void refresh_active_preset(LoadedInsert& loaded) {
    // Cleared first, so every way out without a match leaves no preset name rather than an old
    // one.
    loaded.active_preset.reset();
    const vst3_host::ActivePreset active = vst3_host::active_preset_index(loaded.plugin);
    if (active.kind != vst3_host::ActivePreset::Kind::index ||
        active.index > vst3_host::max_active_preset_index)
        return;
    for (auto& entry : vst3_host::plugin_program_list(loaded.plugin))
        if (entry.index == active.index) {
            loaded.active_preset = std::move(entry.name);
            return;
        }
}

// Meant to be called repeatedly: it advances the slot's work and then reports it. The status key
// stays until another result replaces it, so an error remains visible over later calls that find
// nothing new.
InsertSlotStatus insert_slot_status(InsertSlotOwner& owner, InsertOutput* output, float scale) {
    if (output != nullptr && output->running() && !owner.output_attached) {
        // Set before the attempt and not undone on failure, so that a refused attach is not
        // repeated on every call.
        owner.output_attached = true;
        owner.status_key = insert_status_key(attach_insert_to_output(owner.slot, *output));
    }
    if (const InsertOutcome polled = poll_insert_slot(owner.slot, output, scale);
        polled != InsertOutcome::Done)
        owner.status_key = insert_status_key(polled);
    // Reading and clearing in one step reports each raised failure once and loses none raised in
    // between.
    if (owner.slot.loaded && owner.slot.loaded->failed->exchange(false))
        owner.status_key = "vstError";
    const PluginInsertSlot& slot = owner.slot;
    InsertSlotStatus status;
    if (slot.loaded) {
        status.plugin_name = slot.loaded->plugin.descriptor().name;
        status.active_preset = slot.loaded->active_preset;
        status.bypassed = slot.loaded->bypassed->load();
    }
    if (slot.stored)
        status.stored_name = slot.stored->name;
    status.status_key = owner.status_key;
    status.loading = slot.pending.has_value();
    return status;
}

void select_insert_plugin(InsertSlotOwner& owner, PartRole role, std::optional<InsertState> state,
                          InsertOutput* output) {
    owner.status_key =
        insert_status_key(restore_insert_state(owner.slot, role, std::move(state), output));
}

// Changes the flag shared with the processor, so nothing is rebuilt or published again. Snapshots
// and exports read the same flag.
void toggle_insert_bypass(PluginInsertSlot& slot) {
    if (slot.loaded)
        slot.loaded->bypassed->store(!slot.loaded->bypassed->load());
}

} // namespace player
