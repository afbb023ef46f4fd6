#pragma once
// The kit's palette: fourteen colour tokens and three switches, installed once per interface
// context and optionally overridden for a region and everything nested in it.

#include "rudez/ui/context.hpp"
#include "rudez/ui/ui.hpp"

#include <memory>

namespace rudez {

struct Theme {
    Color32 background;         // window and panel ground
    Color32 surface;            // cards, bars, inactive controls
    Color32 raised;             // popups, windows, text fields
    Color32 text;               // normal text
    Color32 muted;              // secondary text
    Color32 border;             // outlines and separators
    Color32 accent;             // selection, focus, primary actions
    Color32 accent_strong;      // links, active text and strokes
    Color32 on_accent;          // text on accent fills
    Color32 accent_soft;        // fills of pressed and open controls
    Color32 subtle;             // quiet fills
    Color32 danger;             // errors
    Color32 success;            // confirmations
    Color32 warning;            // warnings
    bool reduce_motion = false; // animations off
    bool dark = true;           // the palette is a dark one
    bool comfortable = true;    // the roomier density; off is compact

    friend bool operator==(const Theme&, const Theme&) = default;
};

/// The built-in palettes, the kit's fallback (accent_soft mixed from surface and accent).
Theme builtin_dark_theme();
Theme builtin_light_theme();

/// A theme and the style object it was applied to. Whatever a region later changes in its own
/// style shows through when the record is read against that region's live style.
struct StoredTheme {
    std::shared_ptr<const Style> snapshot;
    Theme theme;
};

inline constexpr const char* global_theme_key = "rudez-theme";
inline constexpr const char* scoped_theme_tag = "rudez-scoped-theme";

/// Makes `theme` the context's global theme and rewrites its style; `flat` squares all corners.
/// Calling it again with an equal theme changes nothing.
void install_theme(const Theme& theme, Context& ctx, bool flat);
/// The theme in force for a region: its nearest scoped theme, else the global one (both read
/// against the region's live style), else one derived from that style.
Theme theme_for_ui(const Ui& ui);
/// The global theme read against the context's current style, or one derived from it.
Theme theme_for_context(Context& ctx);
/// Applies a theme to a style the caller owns, keeping that style's flatness.
void apply_theme_visuals(const Theme& theme, Style& style);
/// A theme read back from a style.
Theme derive_theme(const Style& style);
/// A stored record for a region's scoped theme: the theme and the style current for it.
std::shared_ptr<const StoredTheme> make_scoped_theme(const Theme& theme,
                                                     std::shared_ptr<const Style> style);

} // namespace rudez
