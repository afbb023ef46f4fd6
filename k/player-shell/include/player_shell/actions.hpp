#pragma once
// The UI actions: everything the user does that changes more than the working copy of the
// take reaches the controller as one action per frame and is carried out at once, on the main
// thread. A few codes (reconnect, output route, plug-in choice) concern the application object
// and are left to it.

#include "player_kit/surface.hpp"
#include "player_shell/controller.hpp"

namespace player_shell {

/// Carries out one action. `host` is what the action reads of the interface or asks of it.
void apply_ui_action(PlayerController& controller, player_kit::ActionHost& host,
                     const player_kit::UiAction& action);

/// Starts the file job of action 20..23 with the given insert state and, for a WAV export, the
/// factory of the insert's offline instance.
void run_controller_file_action(PlayerController& controller, const player_kit::UiAction& action,
                                std::optional<player::InsertState> insert,
                                player::OfflineInsertFactory insert_factory);

} // namespace player_shell
