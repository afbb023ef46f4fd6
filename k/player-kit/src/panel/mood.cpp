/*
 * Draws a three-position dial that picks one of the player's scenes and turns clicks and drags
 * into edits. show_mood_dial collects at most one wanted scene per pass from its word labels and
 * the dial itself, then hands it to choose_scene, which writes the scene with its density and
 * effort. The drag position between detents lives in the context's temporary data under the dial's
 * id, because the settings hold only whole scene numbers. The style drawer takes the strip below
 * the dial.
 */
#include "player_kit/panel/mood.hpp"

#include "player_kit/panel/style_drawer.hpp"
#include "widgets/controls.hpp"

#include <rudez/ui/context.hpp>
#include <rudez_studio/components/instrument/controls.hpp>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace player_kit {

using rudez::Color32;
using rudez::Rect;
using rudez::Vec2;
namespace studio = rudez_studio;
using namespace panel_detail;

// Density and effort are copied along with the index, so all three stay in step. An index past the
// preset list returns false and leaves the edit untouched.
bool choose_scene(const PlayerView& view, EditState& edit, std::size_t index) {
    if (index >= view.defaults.scenes.size())
        return false;
    const player::ScenePreset& scene = view.defaults.scenes[index];
    edit.settings.scene = static_cast<std::uint8_t>(index);
    edit.settings.density = scene.density;
    edit.settings.effort = scene.effort;
    return true;
}

// Moving right or up raises the position, 20 points to a detent: from 0, 12 points right gives
// 0.6. The result stays within 0 to 2, and NaN fails the comparison and gives 0.
float drag_detent(float position, float dx, float dy) noexcept {
    const float p = position + (dx - dy) / 20.0f;
    return p >= 0.0f ? std::min(p, 2.0f) : 0.0f;
}

float mood_dial_radius(float height, float width) noexcept {
    return std::min(0.217f * height, 0.166f * width);
}

void show_mood_dial(rudez::Ui& ui, Rect r, const PlayerView& view, EditState& edit,
                    UiAction& action) {
    if (!studio::is_drawable(r))
        return;
    rudez::Context& ctx = ui.ctx();
    const float L = r.min.x + 10.0f, R = r.max.x - 10.0f, T = r.min.y + 5.0f, Bt = r.max.y - 5.0f;
    const float hd = (Bt - 29.0f) - T, W = R - L;
    const float rho = mood_dial_radius(hd, W);
    const Vec2 c{(L + R) / 2.0f, (T + Bt - 29.0f) / 2.0f + 0.13f * hd};
    const Color32 accent = accent_of(view);
    const PanelStyle style = panel_style_for_view(view);
    const std::uint8_t start_scene = edit.settings.scene;
    // Scene 1 points straight up and its neighbours lie 1.21 radians to either side, so scene 0
    // sits at about -2.7808.
    const auto theta = [](int i) {
        return static_cast<float>(i - 1) * 1.21f - std::numbers::pi_v<float> / 2.0f;
    };
    const rudez::Painter p = ui.painter().with_clip(r);

    for (int k = 0; k <= 24; ++k) {
        // The 25 ticks start at the angle of scene 0 and span 2.42 radians, which puts the major
        // ticks 0, 12 and 24 exactly on the three scenes.
        const float a = -2.7807965f + static_cast<float>(k) * 2.42f / 24.0f;
        const bool major = k % 12 == 0;
        const Vec2 d{std::cos(a), std::sin(a)};
        const float outer = 1.34f * rho, inner = outer - (major ? 0.29f : 0.076f) * rho;
        p.line(c + d * outer, c + d * inner, major ? 2.0f : 0.8f, colours::cream);
    }

    std::optional<std::size_t> chosen;
    const float label_c = (T + Bt - 29.0f) / 2.0f - 2.0f;
    for (int i = 0; i < 3; ++i) {
        const std::size_t mood = view.defaults.scenes[static_cast<std::size_t>(i)].tag;
        const std::string_view word =
            translate(view, mood < mood_keys.size() ? mood_keys[mood] : "");
        Rect lr;
        if (i == 1) {
            lr = rect(L + W / 4.0f, T + 0.07f * hd, R - W / 4.0f, T + 0.07f * hd + 22.0f);
        } else {
            const float x = (L + R) / 2.0f + (i == 0 ? -0.369f : 0.369f) * W;
            lr = rect(x - 0.13f * W, label_c - 12.5f, x + 0.13f * W, label_c + 12.5f);
        }
        const bool current = start_scene == i;
        plain_label(ui, p, lr, word, 13.0f, current ? accent : colours::cream);
        const rudez::Response lresp = ui.interact(
            lr, ui.id().with("scene").with(static_cast<std::uint64_t>(i)), rudez::Sense::clicks());
        ui.widget_info(lresp, rudez::WidgetKind::RadioButton, std::string(word), current);
        if (lresp.hovered)
            ctx.set_cursor(rudez::CursorIcon::PointingHand);
        const float th = theta(i);
        studio::paint_lamp(p, accent, current,
                           {c.x + 1.5f * rho * std::cos(th), c.y + 1.5f * rho * std::sin(th)},
                           2.7f);
        if (lresp.clicked && edit.settings.scene != i)
            chosen = static_cast<std::size_t>(i);
    }

    const rudez::Id dial_id = ui.id().with("mood-dial");
    const float half = 1.075f * rho;
    const rudez::Response dial = ui.interact(rect(c.x - half, c.y - half, c.x + half, c.y + half),
                                             dial_id, rudez::Sense::click_and_drag());
    const std::string mood_text(translate(view, "mood"));
    ui.widget_info(dial, rudez::WidgetKind::Slider, mood_text, std::nullopt,
                   std::to_string(edit.settings.scene), mood_text);
    // A plain click steps to the next scene and wraps from 2 back to 0.
    if (dial.clicked)
        chosen = (static_cast<std::size_t>(edit.settings.scene) + 1) % 3;
    if (dial.dragged) {
        const rudez::Id detent_id = dial_id.with("detent");
        float pos = static_cast<float>(edit.settings.scene);
        // A new drag starts from the current scene; later passes resume from the stored fraction.
        // Without it, small movements would be rounded away: from 1, 8 points right stores 1.4 and
        // keeps scene 1, and 4 more reach 1.6 and pick scene 2.
        if (!dial.drag_started)
            if (const float* stored = ctx.data().get_temp<float>(detent_id))
                pos = *stored;
        pos = drag_detent(pos, dial.drag_delta.x, dial.drag_delta.y);
        ctx.data().insert_temp(detent_id, pos);
        const auto nearest = static_cast<std::size_t>(std::round(pos));
        if (nearest != edit.settings.scene)
            chosen = nearest;
    }
    // The action is raised only for a real change that choose_scene accepted.
    if (chosen && *chosen != edit.settings.scene && choose_scene(view, edit, *chosen))
        action = plain_action(UiCode::ControlsChanged);

    // The cap uses the scene from the start of the pass, like the labels and lamps, so a change
    // shows on the next pass.
    const float ts = theta(std::min<int>(start_scene, 2));
    studio::paint_control_cap(ctx, p, style.knob_kind, style.highlight, c, rho,
                              {std::cos(ts), std::sin(ts)});
    show_style_drawer(ui, rect(L, Bt - 26.0f, R, Bt - 2.0f), view, edit, action);
}

} // namespace player_kit
