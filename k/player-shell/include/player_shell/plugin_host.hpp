#pragma once
// The standalone program's side of its one VST3 insert plug-in: the slot with its status key
// and handed-to-output flag, the companion editor window's state, and the plug-in actions of a
// frame (the plug-in menu's choices, and saving and WAV export, which take the plug-in's state
// or a fresh instance of it along to the file job). Failures become the status key; nothing
// here draws.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "engine/api.hpp"
#include "player/hosting/slot.hpp"
#include "player/output/instrument_output.hpp"
#include "player/session/worker/controller.hpp"
#include "player_kit/surface.hpp"
#include "player_kit/surface/hosted.hpp"
#include "player_shell/controller.hpp"
#include "rudez/ui/context.hpp"

namespace player_shell {

/// The plug-in menu's sub-actions of UiCode::PluginChoice.
enum class PluginChoice : std::uint8_t {
    OpenEditor = 0,   // "openEffect"
    ChooseFile = 1,   // "chooseVst"
    ChooseBundle = 2, // "vstBundle"
    Bypass = 3,       // "fxBypass"
    Remove = 4,       // "vstRemove"
    Companion = 5,    // "vstReturn", and every higher byte
};

struct PluginHostState {
    /// The embedded editor the companion window shows, by identity; empty when it shows none.
    std::optional<std::weak_ptr<vst3_host::EmbeddedEditor>> companion_editor;
    rudez::CompanionWindow companion;
    bool first_show = false; // the companion window asks for focus once
    /// The slot, the plug-in status key and the handed-to-output flag.
    player::InsertSlotOwner slot;
    std::string product_name; // names the slot and titles the plug-in file dialogs
};

[[nodiscard]] PluginHostState new_plugin_host_state(std::string product_name,
                                                    engine::ListenerHandle listener);

/// The running instrument output as the insert slot sees it: running once its stream has
/// started, at the stream's rate.
class AppInsertOutput final : public player::InsertOutput {
public:
    AppInsertOutput(player::InstrumentOutput& output,
                    const player::PerformanceSession& session) noexcept
        : output_(output), session_(session) {}
    bool running() const override;
    std::uint32_t sample_rate() const override;
    bool publish_insert(std::unique_ptr<player::InsertProcessor> processor) override;

private:
    player::InstrumentOutput& output_;
    const player::PerformanceSession& session_;
};

/// What the interface shows of the slot's status.
[[nodiscard]] player_kit::InsertSlotSummary
insert_slot_summary(const player::InsertSlotStatus& status);

/// Carries out the plug-in part of a frame's action; the outcome to show (Done: nothing).
[[nodiscard]] player::InsertOutcome apply_plugin_action(PluginHostState& host, rudez::Context& ctx,
                                                        player::InsertOutput* output,
                                                        PlayerController& controller,
                                                        const player_kit::UiAction& action);

/// apply_plugin_action, its outcome stored as the status key (Done clears it), and a repaint.
void handle_plugin_action(PluginHostState& host, rudez::Context& ctx, player::InsertOutput* output,
                          PlayerController& controller, const player_kit::UiAction& action);

} // namespace player_shell
