#pragma once
// The kit's progress bar: a known fraction with an optional percentage, or ongoing work of
// unknown length shown by a band sweeping back and forth. It has an optional header row
// (label left, value text or percentage right), takes its colours from the theme and eases its
// fill; the little state it needs lives in the context's data store under its widget id.

#include "rudez/language.hpp"
#include "rudez/theme.hpp"
#include "rudez/ui/ui.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace rudez {

enum class ProgressTone : std::uint8_t { Neutral, Accent, Success, Warning, Danger };

struct ProgressBar {
    std::optional<std::string> label;            // left of the header row
    std::optional<std::string> value_text;       // right of the header row, instead of a percentage
    std::optional<std::string> accessible_label; // reported instead of the label
    std::uint64_t id_salt = 0;                   // with the Ui's id, the widget id
    float progress = 0.0f;                       // fraction done; not a number counts as 0
    float height = 6.0f;                         // points
    ProgressTone tone = ProgressTone::Accent;
    bool busy = false; // unknown amount of work: no fraction, no percentage
    bool show_percentage = false;
};

/// Draws the bar at the Ui's layout position and returns the bar's own response (not the
/// header row's).
Response show_progress_bar(Ui& ui, const ProgressBar& bar);

/// The whole percent a bar shows: 100 only when complete, else round(progress × 100) in 0..99.
int progress_percent(float progress) noexcept;

/// "99%", or with a no-break space "99 %" in German, French, Spanish and Russian; an absent
/// language counts as English.
std::string format_percent(std::optional<LanguageCode> language, int percent);

Color32 progress_tone_colour(const Theme& theme, ProgressTone tone) noexcept;

/// Paints the track and the fill (or the busy band) into `rect`.
void paint_progress_track(const ProgressBar& bar, Ui& ui, Rect rect, Id widget, const Theme& theme,
                          Color32 fill);

struct GradientStop {
    float position = 0.0f; // 0..1 across the rectangle
    Color32 colour;
};
/// Appends a horizontal gradient over `rect` through the stops (in increasing position).
void add_gradient_band(ColouredMesh& mesh, Rect rect, std::span<const GradientStop> stops);

} // namespace rudez
