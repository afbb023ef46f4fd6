#pragma once
// The window's body below the title bar: the status line along the bottom edge (instrument,
// session status, bar position; a "Reconnect" control while the audio output is unavailable)
// and the player above it. The frame's action is handed back exactly once even when the
// toolkit lays a frame out in several passes.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "player_kit/surface.hpp"
#include "rudez/ui/context.hpp"
#include "rudez/ui/ui.hpp"

namespace player_kit {

/// The status bar's id, stable so the toolkit keeps its interaction state across frames.
inline constexpr std::string_view status_bar_id = "ostinel-status";
/// The body needs this much room before it stops scrolling.
inline constexpr float body_min_width = 745.0f;
inline constexpr float body_scroll_width = 790.0f; // the content width of a narrow body
inline constexpr float body_min_height = 480.0f;
inline constexpr float host_body_min_height = 506.0f;

/// The player itself, laid out in the region it is given; returns the action it chose (code
/// 28 for none). The panels supply it; an empty function draws nothing.
using PlayerBody = std::function<UiAction(rudez::Ui&, const PlayerView&, EditState&)>;

/// "Electric bass  ·  Ready", or "Audio unavailable  ·  Reconnect" while the output is
/// unavailable, in the catalogue's language.
[[nodiscard]] std::string status_text(const rudez::Catalogue& catalogue, bool audio_unavailable,
                                      std::string_view status_key);

/// "01  /  04": the bar of the playback position and the take's bar count, four quarter notes
/// to a bar, each at least two digits; empty without a prepared score.
[[nodiscard]] std::string position_text(const player::PreparedScore* score, double position);

/// Where the player goes in an available rectangle: directly when it is at least 745 wide and
/// as high as the minimum, else in a scroll area whose content has the size given.
struct BodyLayout {
    bool scrolls = false;
    rudez::Vec2 content_size; // the whole rectangle when it does not scroll
    friend bool operator==(const BodyLayout&, const BodyLayout&) = default;
};
[[nodiscard]] BodyLayout body_layout(rudez::Vec2 available, bool host_mode) noexcept;

/// The action to apply in this pass. `slot` keeps an action across a pass the toolkit drops;
/// the first pass of a frame clears it, a later action replaces it, and the final pass hands
/// it out once.
[[nodiscard]] UiAction take_final_pass_action(UiAction& slot, bool first_pass, bool will_discard,
                                              const UiAction& action) noexcept;
[[nodiscard]] UiAction take_final_pass_action(UiAction& slot, const rudez::Context& ctx,
                                              const UiAction& action) noexcept;

/// What the status line hands back: nothing, a request to reconnect, or the body's action.
struct StatusLineResult {
    bool reconnect = false;
    UiAction action; // code 28 when the body chose nothing
};

/// The status bar (left out in host mode), then the body. While the audio output is
/// unavailable a click on the bar, or its keyboard activation, asks to reconnect at once and
/// the body is not drawn in that frame.
StatusLineResult show_status_line(rudez::Ui& ui, const PlayerView& view, EditState& edit,
                                  const PlayerBody& body);

/// The body, scrolling in both directions when it lacks room.
UiAction show_scrolling_body(rudez::Ui& ui, const PlayerView& view, EditState& edit,
                             const PlayerBody& body);

/// The status line and body of one frame; its action (a reconnect request becomes code 24),
/// delivered once through `slot`.
UiAction show_status_and_body(UiAction& slot, rudez::Ui& ui, const PlayerView& view,
                              EditState& edit, const PlayerBody& body);

} // namespace player_kit
