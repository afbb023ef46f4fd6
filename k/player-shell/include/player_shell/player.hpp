#pragma once
// The player's part of each frame below the title bar: the view model the panels read, the
// status line and body, and the one action of the frame, applied here or handed back to the
// application.

#include "player_kit/status_line.hpp"
#include "player_kit/surface.hpp"
#include "player_shell/controller.hpp"
#include "rudez/ui/context.hpp"
#include "rudez/ui/ui.hpp"

namespace player_shell {

/// What the UI actions read of the window's context and ask of it.
class ContextActionHost final : public player_kit::ActionHost {
public:
    explicit ContextActionHost(rudez::Context& ctx) : ctx_(ctx) {}
    bool pointer_held() const override;
    void set_language(std::uint8_t language) override;
    bool dark_style() const override;
    void apply_appearance(bool dark) override;
    void request_repaint() override;

private:
    rudez::Context& ctx_;
};

/// The view model of this frame.
[[nodiscard]] player_kit::PlayerView build_player_view(const PlayerController& controller,
                                                       rudez::Context& ctx);

/// The guide window while the controller has it open.
void show_guide_window(PlayerController& controller, rudez::Ui& ui);

/// Draws the player (in host mode with the toolbar panel on top) and decides the frame's
/// action: the queued one from the menus and shortcuts beats the body's; none from a pass the
/// toolkit drops or while an opened file waits. Reconnect, output route and plug-in choice
/// (and save and WAV export while an insert slot exists) come back for the application;
/// everything else is applied here and none is returned.
/// `applied`, when given, receives the code of the action carried out here (None otherwise).
player_kit::UiAction show_player(PlayerController& controller, rudez::Ui& ui,
                                 const player_kit::PlayerBody& body = {},
                                 player_kit::UiCode* applied = nullptr);

} // namespace player_shell
