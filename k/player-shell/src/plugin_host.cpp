/*
 * Turns the user's plug-in choices, saves and exports into work on one insert slot and records how
 * it went. handle_plugin_action passes an action through apply_plugin_action, which loads, opens,
 * bypasses or removes a plug-in, or captures its state for a file action, and stores the outcome
 * as the slot's status key. A load is not started here while the slot has an operation pending.
 * AppInsertOutput links a slot to the session's audio stream, reading its rate and handing
 * processors over to it.
 */
#include "player_shell/plugin_host.hpp"

#include <utility>

#include "player/stream/hosted_insert.hpp"
#include "player/stream/insert.hpp"
#include "player_shell/actions.hpp"

namespace player_shell {
namespace {

using player::InsertOutcome;
using player_kit::UiCode;

bool idle(const PluginHostState& host) {
    return !host.slot.slot.pending.has_value();
}

bool loaded(const PluginHostState& host) {
    return host.slot.slot.loaded.has_value();
}

// Passes no path, unlike choose_and_load. It does not look for a pending operation itself, so
// callers test idle() first.
InsertOutcome load_companion(PluginHostState& host) {
    return player::load_insert_plugin(host.slot.slot, player::PartRole::Bass, std::nullopt, true);
}

/// The plug-in file or bundle the user picks; a cancelled or failed dialog loads nothing.
InsertOutcome choose_and_load(PluginHostState& host, PlayerController& c, bool folder) {
    // The pending test comes before the dialog, so the user is not asked to pick something that
    // could not be loaded yet.
    if (!idle(host) || !c.dialog)
        return InsertOutcome::Done;
    player_kit::FileDialogRequest request;
    // A VST3 plug-in can also be a bundle, which is a directory on disk, so picking one takes the
    // folder kind.
    request.kind = folder ? player_kit::FileDialogRequest::Kind::Folder
                          : player_kit::FileDialogRequest::Kind::Open;
    request.title = host.product_name;
    request.extension = "vst3";
    request.filter_name = "VST3";
    const auto chosen = c.dialog->show(request);
    if (!chosen || !*chosen)
        return InsertOutcome::Done;
    return player::load_insert_plugin(host.slot.slot, player::PartRole::Bass, **chosen, true);
}

InsertOutcome plugin_choice(PluginHostState& host, rudez::Context& ctx,
                            player::InsertOutput* output, PlayerController& c,
                            std::uint8_t sub_action) {
    switch (sub_action) {
    case static_cast<std::uint8_t>(PluginChoice::OpenEditor):
        if (loaded(host)) {
            host.first_show = true;
            return player::open_insert_editor(host.slot.slot, ctx.pixels_per_point());
        }
        // With an empty slot, a request for the editor starts a load instead; while an operation
        // is pending it is dropped.
        return idle(host) ? load_companion(host) : InsertOutcome::Done;
    case static_cast<std::uint8_t>(PluginChoice::ChooseFile):
        return choose_and_load(host, c, false);
    case static_cast<std::uint8_t>(PluginChoice::ChooseBundle):
        return choose_and_load(host, c, true);
    case static_cast<std::uint8_t>(PluginChoice::Bypass):
        player::toggle_insert_bypass(host.slot.slot);
        return InsertOutcome::Done;
    case static_cast<std::uint8_t>(PluginChoice::Remove):
        return player::remove_insert_plugin(host.slot.slot, output);
    default:
        // Unlisted values end up here and load the companion even when a plug-in is already
        // loaded, since only a pending operation is tested.
        return idle(host) ? load_companion(host) : InsertOutcome::Done;
    }
}

} // namespace

PluginHostState new_plugin_host_state(std::string product_name, engine::ListenerHandle listener) {
    // product_name is still needed for the state below, so it is moved only there, after this
    // call.
    player::PluginInsertSlot slot = player::new_insert_slot(product_name, std::move(listener));
    return PluginHostState{
        .companion_editor = std::nullopt,
        .companion = rudez::CompanionWindow{},
        .first_show = false,
        .slot = player::InsertSlotOwner{std::move(slot), std::nullopt, false},
        .product_name = std::move(product_name),
    };
}

bool AppInsertOutput::running() const {
    return session_.runtime() != nullptr;
}

std::uint32_t AppInsertOutput::sample_rate() const {
    const auto& runtime = session_.runtime();
    // Without a stream there is no rate to read and the default stands in; running() tells the two
    // cases apart.
    return runtime ? runtime->sample_rate : player::default_insert_sample_rate;
}

bool AppInsertOutput::publish_insert(std::unique_ptr<player::InsertProcessor> processor) {
    const auto& runtime = session_.runtime();
    // On this refusal the processor is not passed on and is destroyed with the parameter.
    if (!runtime || !runtime->insert_capable)
        return false;
    return player::publish_insert_processor(output_.insert_producer(), std::move(processor))
        .has_value();
}

player_kit::InsertSlotSummary insert_slot_summary(const player::InsertSlotStatus& status) {
    player_kit::InsertSlotSummary summary;
    summary.loaded_name = status.plugin_name;
    summary.stored_name = status.stored_name;
    if (status.status_key)
        summary.status_key = std::string(*status.status_key);
    summary.busy = status.loading;
    summary.bypassed = status.bypassed;
    return summary;
}

InsertOutcome apply_plugin_action(PluginHostState& host, rudez::Context& ctx,
                                  player::InsertOutput* output, PlayerController& c,
                                  const player_kit::UiAction& action) {
    switch (action.code) {
    case UiCode::PluginChoice:
        return plugin_choice(host, ctx, output, c, action.byte().value_or(0));
    case UiCode::Save: {
        auto snapshot = player::snapshot_insert_state(host.slot.slot);
        // When the plug-in's state cannot be captured the save stops here, before the file action
        // has started.
        if (!snapshot)
            return snapshot.error();
        run_controller_file_action(c, action, std::move(*snapshot), nullptr);
        return InsertOutcome::Done;
    }
    case UiCode::ExportWav: {
        auto recipe = player::capture_insert_for_export(host.slot.slot);
        // Three results are possible: an error ends the export, an empty recipe exports with an
        // empty factory, and a filled one supplies the plug-in for the render.
        if (!recipe)
            return recipe.error();
        player::OfflineInsertFactory factory;
        // The call moves the recipe out of the lambda, hence mutable, so the factory is good for
        // one build.
        if (*recipe)
            factory = [described = std::move(**recipe)](std::uint32_t rate) mutable {
                return player::build_offline_insert(std::move(described), rate);
            };
        run_controller_file_action(c, action, std::nullopt, std::move(factory));
        return InsertOutcome::Done;
    }
    default:
        return InsertOutcome::Done;
    }
}

void handle_plugin_action(PluginHostState& host, rudez::Context& ctx, player::InsertOutput* output,
                          PlayerController& c, const player_kit::UiAction& action) {
    // Each action replaces the key of the one before, so the slot shows the latest outcome alone.
    host.slot.status_key =
        player::insert_status_key(apply_plugin_action(host, ctx, output, c, action));
    ctx.request_repaint();
}

} // namespace player_shell
