#pragma once
// The surface state of the companion window that shows a hosted plug-in's editor, kept between
// frames and emptied whenever the window closes, retargets or has nothing to show.

#include "rudez/language.hpp"
#include "rudez/ui/context.hpp"

#include <cstdint>
#include <optional>

namespace rudez {

struct CompanionWindow {
    std::optional<TextureHandle> texture; // the editor's last presented frame
    std::uint64_t last_frame_serial = 0;  // 0: take whatever the editor presented next
    std::uint32_t requested_width = 0;    // pixels asked of the editor
    std::uint32_t requested_height = 0;
    float scale = 0.0f; // pixels per point last sent
    bool pointer_inside = false;
    bool grab = false; // a pointer button went down inside and is held
    bool editor_focus = false;
    std::optional<bool> last_sent_dark;            // nothing sent yet
    std::optional<std::uint8_t> last_sent_display; // nothing sent yet
    std::optional<LanguageCode> last_sent_language;

    friend bool operator==(const CompanionWindow&, const CompanionWindow&) = default;
};

/// Releases the texture and resets every field, so the next frame sends the appearance and
/// language again even when they did not change.
void reset_companion_window(CompanionWindow& window, Context& ctx);

} // namespace rudez
