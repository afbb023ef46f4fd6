/*
 * Lays out, announces and paints a progress bar with an optional header row. `show_progress_bar`
 * reserves the space and registers the widget whether or not it can be seen, then hands the track
 * to `paint_progress_track` only if part of it is visible. The painter keeps the last target in
 * the context's temporary data under the widget id, which lets it tell growth from a fall between
 * frames. Both the steady fill and the busy sweep end up as stops for `add_gradient_band`.
 */
#include "rudez/components/progress_bar.hpp"

#include "rudez/ui/animation.hpp"
#include "rudez/ui/context.hpp"
#include "rudez/ui/painter.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace rudez {
namespace {

constexpr float header_height = 16.0f;
constexpr float header_gap = 5.0f;
constexpr float fill_seconds = 0.2f;
constexpr float sweep_period = 1.9f;

// Only NaN is replaced; an infinity passes through unchanged, so a caller that needs a bounded
// value has to clamp it.
float finite_or_zero(float v) noexcept {
    return std::isnan(v) ? 0.0f : v;
}

} // namespace

int progress_percent(float progress) noexcept {
    progress = finite_or_zero(progress);
    if (progress >= 1.0f)
        return 100;
    // 100 is kept for real completion: 0.996 rounds to 100 but is held at 99. Negative progress
    // gives 0.
    return static_cast<int>(std::clamp(std::round(progress * 100.0f), 0.0f, 99.0f));
}

std::string format_percent(std::optional<LanguageCode> language, int percent) {
    std::string text = std::to_string(percent);
    switch (language.value_or(LanguageCode::En)) {
    case LanguageCode::De:
    case LanguageCode::Fr:
    case LanguageCode::Es:
    case LanguageCode::Ru:
        // The no-break space keeps number and sign on one line; with no language set, the English
        // form without a space is used.
        return text + "\u00A0%";
    default:
        return text + "%";
    }
}

Color32 progress_tone_colour(const Theme& theme, ProgressTone tone) noexcept {
    switch (tone) {
    case ProgressTone::Neutral:
        return theme.muted;
    case ProgressTone::Accent:
        return theme.accent;
    case ProgressTone::Success:
        return theme.success;
    case ProgressTone::Warning:
        return theme.warning;
    case ProgressTone::Danger:
        return theme.danger;
    }
    // Reached only by a value outside the enumerators.
    return theme.accent;
}

// Appends to whatever the mesh already holds: indices are counted from the current vertex count.
// Each stop adds a top and a bottom vertex, and each stop after the first adds two triangles
// joining it to the one before, so five stops give 10 vertices and 24 indices.
void add_gradient_band(ColouredMesh& mesh, Rect rect, std::span<const GradientStop> stops) {
    for (std::size_t i = 0; i < stops.size(); ++i) {
        const float position = std::clamp(finite_or_zero(stops[i].position), 0.0f, 1.0f);
        const float x = rect.min.x + position * rect.width();
        const auto top = static_cast<std::uint32_t>(mesh.vertices.size());
        mesh.vertices.push_back({{x, rect.min.y}, stops[i].colour});
        mesh.vertices.push_back({{x, rect.max.y}, stops[i].colour});
        if (i == 0)
            continue;
        const std::uint32_t prev_top = top - 2, prev_bottom = top - 1, bottom = top + 1;
        mesh.indices.insert(mesh.indices.end(),
                            {prev_top, prev_bottom, top, top, prev_bottom, bottom});
    }
}

void paint_progress_track(const ProgressBar& bar, Ui& ui, Rect rect, Id widget, const Theme& theme,
                          Color32 fill) {
    // Written as negated comparisons so that a NaN size returns too. The width is a divisor
    // further down.
    if (!(rect.width() > 0.0f) || !(rect.height() > 0.0f))
        return;
    Context& ctx = ui.ctx();
    const Painter painter = ui.painter().with_clip(rect);
    const Color32 track = mix(theme.surface, theme.border, 0.72f);
    painter.rect_filled(rect, 0.0f, track);

    const float t = bar.busy ? 0.0f : finite_or_zero(bar.progress);
    // The first frame inserts the current target, so a new bar sees no change. While busy the
    // stored target is 0, so a later partial value counts as growth from empty.
    float& last = ctx.data().get_temp_or_insert(widget.with("last-target"), t);
    const float prev = last;
    last = t;
    // Falling targets, completion and busy bars show at once; only growth eases.
    const bool skip = !ui.is_enabled() || bar.busy || t < prev || t == 1.0f || theme.reduce_motion;
    const float animated = animate_transition(Easing::EaseOutCubic, ctx, widget.with("fill"), skip,
                                              false, fill_seconds, t)
                               .value;
    // Keeps the fill from overshooting the target and from going below zero while it eases.
    const float f = std::min(t, std::max(animated, 0.0f));

    const Color32 highlight =
        theme.dark ? mix(fill, Color32::hex(0xFFFFFF), 0.3f) : mix(fill, theme.text, 0.3f);
    ColouredMesh mesh;
    if (!bar.busy) {
        if (f > 0.0f) {
            // The highlight takes the last 10 units of the fill, but at most 35% of it. On a 200
            // wide track, f = 0.5 starts it at 0.45, while a short f = 0.1 starts it at 0.065
            // instead of 0.05.
            float lead = std::max(0.65f * f, f - 10.0f / rect.width());
            if (std::isnan(lead))
                lead = 0.65f * f;
            const GradientStop stops[] = {
                {0.0f, mix(fill, track, 0.24f)}, {lead, fill}, {f, highlight}};
            add_gradient_band(mesh, rect, stops);
        }
    } else {
        const bool running = ui.is_enabled() && !theme.reduce_motion;
        const float p =
            cycle_phase(ctx, widget.with("busy"), theme.reduce_motion, running, sweep_period);
        // The cosine turns the phase into a smooth trip there and back: 0 gives 0, 0.5 gives 1,
        // and 1 gives 0 again. A bar that isn't running rests in the middle.
        const float d =
            running ? 0.5f - 0.5f * std::cos(2.0f * std::numbers::pi_v<float> * p) : 0.5f;
        // `g` is half the band's width, from 0.1 at the ends to 0.19 in the middle. The centre `c`
        // then moves between g and 1 - g, so the band stays inside the track: d = 0 covers 0 to
        // 0.2, d = 0.5 covers 0.31 to 0.69.
        const float g = 0.1f + 0.09f * (1.0f - std::fabs(2.0f * d - 1.0f));
        const float c = g + (1.0f - 2.0f * g) * d;
        // The outer stops have the track's colour, so the band fades out with no hard edge.
        const GradientStop stops[] = {{c - g, track},
                                      {c - 0.4f * g, fill},
                                      {c, highlight},
                                      {c + 0.4f * g, fill},
                                      {c + g, track}};
        add_gradient_band(mesh, rect, stops);
    }
    painter.mesh(mesh);
}

Response show_progress_bar(Ui& ui, const ProgressBar& bar) {
    const Theme theme = theme_for_ui(ui);
    const Color32 fill = progress_tone_colour(theme, bar.tone);
    // Derived from the caller's `ui`, so two bars in the same `ui` need different salts or they
    // would share one animation state.
    const Id widget = ui.id().with(bar.id_salt);
    UiOptions options;
    options.id_salt = "progress";
    return ui.scope(options, [&](Ui& inner) {
        inner.style_mut().spacing.item_spacing.y = header_gap;
        Context& ctx = inner.ctx();
        const int percent = progress_percent(bar.progress);

        // An explicit value text wins and shows even on a busy bar; the percentage is only a
        // fallback for a bar that isn't busy.
        std::optional<std::string> header = bar.value_text;
        if (!header && bar.show_percentage && !bar.busy)
            header = format_percent(active_language(ctx), percent);

        // An empty header or label still reserves the row, so the layout doesn't jump when its
        // text comes and goes.
        if (header || bar.label) {
            const float width = std::max(inner.available_rect().width(), 0.0f);
            const Rect row = inner.allocate_space({width, header_height});
            if (inner.is_visible() && row.width() > 0.0f && row.height() > 0.0f &&
                row.intersect(inner.clip_rect()).is_positive()) {
                const Painter painter = inner.painter().with_clip(row);
                const float cy = row.center().y;
                float used = 0.0f;
                if (header && !header->empty()) {
                    const FontId font{monospace_family, 11.5f};
                    ImFont* im = ctx.font_for(font, *header);
                    const Vec2 size = text_size(*header, font.size, im);
                    painter.text({row.max.x - size.x, cy - size.y * 0.5f}, *header, font.size,
                                 theme.muted, im);
                    used = size.x + 8.0f;
                }
                // The label gets what the value leaves: a 40 wide value in a 200 wide row takes 48
                // with its gap, leaving 152. Below 12 the label is dropped rather than cut to
                // almost nothing.
                const float left = row.width() - used;
                if (bar.label && !bar.label->empty() && left >= 12.0f) {
                    const FontId font{proportional_family, 12.0f};
                    ImFont* im = ctx.font_for(font, *bar.label);
                    const std::string shown = elide_text(*bar.label, left, font.size, im);
                    const Vec2 size = text_size(shown, font.size, im);
                    painter.text({row.min.x, cy - size.y * 0.5f}, shown, font.size, theme.text, im);
                }
            }
        }

        const float width = std::max(inner.available_rect().width(), 0.0f);
        const Rect rect = inner.allocate_space({width, std::max(bar.height, 0.0f)});
        const Response response = inner.interact(rect, widget, Sense::hover());
        const std::optional<std::string> label =
            bar.accessible_label ? bar.accessible_label : bar.label;
        // A busy bar reports no value, since its percentage would mean nothing.
        inner.widget_info(response, WidgetKind::Progress, label.value_or(""), std::nullopt,
                          bar.busy ? std::nullopt
                                   : std::optional<std::string>(std::to_string(percent)));
        if (inner.is_visible() && rect.intersect(inner.clip_rect()).is_positive())
            paint_progress_track(bar, inner, rect, widget, theme, fill);
        return response;
    });
}

} // namespace rudez
