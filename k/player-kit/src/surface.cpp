/*
 * Pairs UI codes with the payloads they carry and picks the text key for the status display. Each
 * builder creates an action whose payload kind fits its code, and UiAction::byte hands the payload
 * back only when code and payload kind agree. The functions keep no state between calls.
 */
#include "player_kit/surface.hpp"

namespace player_kit {

AppInfo ostinel_app_info() {
    return AppInfo{"Ostinel",
                   "OL\u2013"
                   "01",
                   {0x48, 0xD7, 0xBC, 0}};
}

std::optional<UiCode> ui_code_from_byte(std::uint8_t byte) noexcept {
    // UiCode::None has to stay the highest enumerator: the cast below sees values from 0 up to
    // None, and a code added after None would be rejected here.
    if (byte > static_cast<std::uint8_t>(UiCode::None))
        return std::nullopt;
    return static_cast<UiCode>(byte);
}

namespace {

bool carries_byte(UiCode code) noexcept {
    return code == UiCode::SetStyle || code == UiCode::Compare || code == UiCode::Language ||
           code == UiCode::PluginChoice;
}

UiAction byte_action(UiCode code, std::uint8_t byte) noexcept {
    return UiAction{code, UiAction::Payload(std::in_place_type<std::uint8_t>, byte)};
}

} // namespace

std::optional<std::uint8_t> UiAction::byte() const noexcept {
    if (!carries_byte(code))
        return std::nullopt;
    if (const auto* b = std::get_if<std::uint8_t>(&payload))
        return *b;
    return std::nullopt;
}

UiAction plain_action(UiCode code) noexcept {
    // These codes need a payload, so a request for one without it gives a default UiAction rather
    // than a half-filled one.
    if (carries_byte(code) || code == UiCode::Audition || code == UiCode::SelectBeats)
        return UiAction{};
    return UiAction{code, {}};
}

UiAction set_style_action(std::uint8_t style) noexcept {
    return byte_action(UiCode::SetStyle, style);
}

UiAction compare_action(std::uint8_t take_index) noexcept {
    return byte_action(UiCode::Compare, take_index);
}

UiAction language_action(std::uint8_t language) noexcept {
    return byte_action(UiCode::Language, language);
}

UiAction plugin_choice_action(std::uint8_t sub_action) noexcept {
    return byte_action(UiCode::PluginChoice, sub_action);
}

UiAction audition_action(const player::AuditionNote& note) noexcept {
    return UiAction{UiCode::Audition, note};
}

UiAction select_beats_action(std::optional<player::Beats> range) noexcept {
    return UiAction{UiCode::SelectBeats,
                    UiAction::Payload(std::in_place_type<UiAction::BeatSelection>, range)};
}

std::string choose_status_key(const std::optional<InsertSlotSummary>& slot,
                              const std::optional<std::string>& controller_key, bool busy,
                              bool audio_unavailable, bool playing) {
    // The first match wins: the slot's state hides the controller's key, which hides busy and
    // audio_unavailable. A slot with nothing to report falls through, so without a controller key
    // a busy panel then shows "thinking".
    if (slot) {
        if (slot->busy)
            return "vstFind";
        if (slot->relink_text)
            return "vstRelink";
        if (slot->status_key)
            return *slot->status_key;
    }
    if (controller_key)
        return *controller_key;
    if (busy)
        return "thinking";
    if (audio_unavailable)
        return "device";
    return playing ? "live" : "idle";
}

} // namespace player_kit
