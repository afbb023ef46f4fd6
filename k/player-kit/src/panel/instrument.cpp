/*
 * Lays out the instrument area, with the stage on top and a control band along the bottom. The
 * band holds either the sound panel or four playing panels, depending on a flag kept in the
 * context's temporary data. That flag is written by toggle_voice_panel_section and read again on
 * each draw, and both sides reach it through the same id. Panels report through one shared action,
 * so a later panel can replace what the stage asked for.
 */
#include "player_kit/panel/instrument.hpp"

#include "player_kit/panel/gesture.hpp"
#include "player_kit/panel/mood.hpp"
#include "player_kit/panel/phrasing.hpp"
#include "player_kit/panel/sound.hpp"
#include "player_kit/panel/technique.hpp"
#include "widgets/controls.hpp"

#include <rack/bass/loader.hpp>
#include <rudez_studio/components/instrument/controls.hpp>
#include <rudez_studio/components/instrument/materials.hpp>

#include <algorithm>

namespace player_kit {

using rudez::Color32;
using rudez::Rect;
namespace studio = rudez_studio;
using namespace panel_detail;

namespace {

// The per-role tag text of the voice panel key; the player only ever shows the bass, whose
// tag is its badge.
std::string_view role_tag(std::uint8_t role) noexcept {
    return role == static_cast<std::uint8_t>(player::PartRole::Bass) ? "OL–01" : "";
}

} // namespace

// The band is 140 high for areas below about 296 and 235 for areas above about 497. In between it
// scales, so 400 gives 189.2 and leaves 210.8 for the stage.
float instrument_band_height(float h) noexcept {
    return std::clamp(0.473f * h, 140.0f, 235.0f);
}

// Built from a fixed root, not from the current ui, so code holding just a context and a role
// finds the same flag. Roles other than bass share one tag and hence one id.
rudez::Id voice_panel_id(rudez::Context&, std::uint8_t role) {
    // One window is one viewport, whose root region is "root".
    return rudez::Id::make("root").with("voice-panel").with(role_tag(role));
}

// A flag that was never stored counts as closed.
bool load_panel_flag(rudez::Context& ctx, rudez::Id id) {
    const bool* flag = ctx.data().get_temp<bool>(id);
    return flag != nullptr && *flag;
}

// Sets the state to the given value; it does not flip it. Closing also drops the stored reference
// to the presets loader, so the next opening does not find the old one. The flag is read while
// drawing, hence the repaint request.
void toggle_voice_panel_section(rudez::Context& ctx, std::uint8_t role, bool open) {
    const rudez::Id id = voice_panel_id(ctx, role);
    ctx.data().insert_temp(id, open);
    if (!open)
        ctx.data().remove_temp<std::shared_ptr<rack::LocalProgramsLoader>>(id.with("presets"));
    ctx.request_repaint();
}

StageInput stage_input(const PlayerView& view, const EditState& edit) {
    StageInput in;
    in.role_name = translate(view, "bass");
    in.hint = translate(view, "press");
    in.score = view.score;
    in.position = view.position;
    in.accent = accent_of(view);
    in.effort = edit.settings.effort;
    in.role = static_cast<std::uint8_t>(view.defaults.role);
    in.playing = view.playing;
    return in;
}

void show_instrument_area(rudez::Ui& ui, const PlayerView& view, EditState& edit,
                          UiAction& action) {
    const Rect A = ui.available_rect();
    const float x0 = A.min.x, y0 = A.min.y, x1 = A.max.x, y1 = A.max.y;
    const float e = instrument_band_height(y1 - y0);
    const float ys = y1 - e;
    const rudez::Painter p = ui.painter().with_clip(A);
    if (studio::is_drawable(A))
        studio::paint_engraved_line(p, rect(x0 + 10.0f, y0 + 6.0f, x1 - 10.0f, ys - 6.0f));

    const StageInput stage = stage_input(view, edit);
    if (const auto note =
            show_stage_action(stage, ui, rect(x0 + 12.0f, y0 + 8.0f, x1 - 12.0f, ys - 8.0f),
                              ui.id().with("player-contact")))
        action = audition_action(*note);

    const Rect band = rect(x0, ys, x1, y1);
    const auto role = static_cast<std::uint8_t>(view.defaults.role);
    if (load_panel_flag(ui.ctx(), voice_panel_id(ui.ctx(), role))) {
        show_sound_panel(ui, band, view, edit, action);
    } else if (studio::is_drawable(band)) {
        const float w = x1 - x0;
        // With w = 1000 the columns meet at 225, 514 and 765.
        const float xa = x0 + 0.225f * w, xb = x0 + 0.514f * w, xc = x0 + 0.765f * w;
        studio::paint_panel_surface_picture({panel_style_for_view(view).face, 0}, ui.ctx(), p, band,
                                            ui.id().with("playing-style-face"));
        show_mood_dial(ui, rect(x0, ys, xa, y1), view, edit, action);
        show_gesture_panel(ui, rect(xa, ys, xb, y1), view, edit, action);
        show_phrasing_panel(ui, rect(xb, ys, xc, y1), view, edit, action);
        show_technique_panel(ui, rect(xc, ys, x1, y1), view, edit, action);
        // Drawn after the panels because the lines sit on their shared edges and could be painted
        // over.
        for (const float x : {xa, xb, xc})
            p.line({x, ys + 6.0f}, {x, y1 - 6.0f}, 1.0f, Color32::hex(0x333C4D));
    }
    // The area was only looked up at the start; this claims it from the parent ui.
    ui.allocate_space(A.size());
}

} // namespace player_kit
