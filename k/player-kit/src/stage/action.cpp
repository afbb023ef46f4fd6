/*
 * Runs the playable stage: it draws the neck, turns touches and Enter into notes to audition, and
 * returns at most one per frame. Pointer notes come from the hit that paint_stage_neck reports,
 * keyboard notes from find_sounding_note at the current position. What was last played and what is
 * being touched are kept in the context's temporary storage between frames, for the flash and to
 * keep a held touch from repeating.
 */
#include "player_kit/stage/action.hpp"

#include "player_kit/stage/neck.hpp"

#include <base/ticks.hpp>
#include <rudez/ui/animation.hpp>
#include <rudez/ui/context.hpp>
#include <rudez_studio/components/instrument/controls.hpp>

#include <algorithm>
#include <array>
#include <cmath>

namespace player_kit {

using rudez::Rect;
using rudez::Vec2;

namespace {

constexpr rudez::Color32 stage_fill = rudez::Color32::hex(0x0C1012);

// All four edges count as inside, so a pointer exactly on the right or bottom border still makes
// contact.
bool inside_with_edges(Rect r, Vec2 p) noexcept {
    return p.x >= r.min.x && p.x <= r.max.x && p.y >= r.min.y && p.y <= r.max.y;
}

} // namespace

bool SoundingFilter::accepts(const player::ScoreNote& note) const noexcept {
    switch (kind) {
    case Kind::OnString:
        return note.lane == string;
    case Kind::Unfingered:
        return !note.fret.has_value();
    case Kind::Any:
        break;
    }
    return true;
}

// Walks backwards from the last note that has started, so of several sounding notes the one with
// the latest start wins. The binary search needs the notes sorted by start.
std::optional<player::ScoreNote> find_sounding_note(const StageInput& input,
                                                    SoundingFilter filter) {
    if (!input.score)
        return std::nullopt;
    const player::PreparedScore& score = *input.score;
    const auto tpq = static_cast<player::Tick>(score.ticks_per_quarter);
    // The position is in quarters: 2.5 at 480 ticks per quarter is tick 1200. The saturating
    // conversion keeps extreme positions within the range of Tick.
    const player::Tick p =
        base::saturating_tick_from(std::trunc(static_cast<double>(tpq) * input.position));
    // A fifth of a quarter, 96 ticks at 480. While stopped, a note that starts up to this much
    // later is also considered.
    const player::Tick m = tpq / 5;
    const player::Tick limit = base::saturating_add(p, input.playing ? 0 : m);
    const auto candidates =
        std::upper_bound(score.notes.begin(), score.notes.end(), limit,
                         [](player::Tick t, const player::ScoreNote& n) { return t < n.start; });
    std::size_t examined = 0;
    // The cap bounds the work per call, so a long note with too many later starts after it is not
    // found.
    for (auto it = candidates; it != score.notes.begin() && examined < sounding_search_limit;
         ++examined) {
        const player::ScoreNote& n = *--it;
        player::Tick end = std::max(n.end, base::saturating_add(n.start, m));
        // A fretted note ends at its release during playback, unless the release lies after its
        // end. With end 1440 and release 1400, tick 1410 is silent while playing but still inside
        // the note when stopped. Other cases use a length of at least m.
        if (input.playing && n.fret)
            end = n.release && *n.release <= n.end ? *n.release : n.end;
        if (p < end && filter.accepts(n))
            return n;
    }
    return std::nullopt;
}

std::string pitch_name(std::uint8_t midi) {
    static constexpr std::array<std::string_view, 12> names{"C",  "C♯", "D",  "E♭", "E",  "F",
                                                            "F♯", "G",  "A♭", "A",  "B♭", "B"};
    // 60 % 12 is 0 and 60 / 12 - 1 is 4, so 60 reads C4; 0 reads C-1.
    std::string text(names[midi % 12]);
    text += std::to_string(static_cast<int>(midi / 12) - 1);
    return text;
}

// The result is a view into the caller's text, so it lives no longer than that text. "ab12"
// becomes "ab", and a text of digits alone becomes empty.
std::string_view strip_trailing_digits(std::string_view text) noexcept {
    while (!text.empty() && text.back() >= '0' && text.back() <= '9')
        text.remove_suffix(1);
    return text;
}

std::optional<player::AuditionNote> show_stage_action(const StageInput& input, rudez::Ui& ui,
                                                      Rect rect, rudez::Id id) {
    rudez::Context& ctx = ui.ctx();
    const rudez::Painter painter = ui.painter().with_clip(rect);
    painter.rect_filled(rect, 0.0f, stage_fill);

    const rudez::Response response = ui.interact(rect, id, rudez::Sense::click_and_drag());
    const double now = ctx.time();

    // Where the pointer touches: a press (or a keyboard activation) uses the interaction's
    // pointer; a hover only shows where a touch would land.
    std::optional<Vec2> position;
    bool pressed = false;
    if (response.keyboard_activated || response.pressed || response.clicked) {
        position = response.pointer_pos;
        pressed = true;
    } else if (response.hovered) {
        position = ctx.pointer_pos();
    }
    StageContact contact;
    if (position && inside_with_edges(rect, *position)) {
        contact.contact = true;
        contact.pointer = *position;
    }

    const rudez::Id memory = id.with("last-contact");
    if (const auto* last = ctx.data().get_temp<StageLastContact>(memory)) {
        contact.last_note = last->note;
        // Falls from 1 at the moment of the audition to 0 after stage_flash_seconds; the clamp
        // holds it at 0 from then on.
        contact.flash = static_cast<float>(
            std::clamp(1.0 - (now - last->time) / stage_flash_seconds, 0.0, 1.0));
    }

    // Must run before contact.hit and contact.hit_note are read below, as nothing else in this
    // function sets them.
    paint_stage_neck(ctx, painter, rect.shrink(1.0f), input, contact);

    // Ending the touch forgets the touched pair, so the same spot can sound again on the next
    // press. StageLastContact is stored under the same id but as another type, so it stays and the
    // flash can finish.
    if (!pressed)
        ctx.data().remove_temp<StageTouchedPair>(memory);
    rudez_studio::paint_control_focus(ctx, painter, rect, response, input.accent);
    // Keeps frames coming while the flash fades; the value itself is not drawn.
    const bool flashing = contact.flash > 0.0f;
    rudez::animate_transition(rudez::Easing::Smoothstep, ctx, id.with("down"), !flashing, false,
                              static_cast<float>(stage_flash_seconds), flashing ? 1.0f : 0.0f);

    // The kit turns Enter (and Space) on the focused stage into a keyboard activation; an
    // Enter the kit left over is taken here.
    bool keyboard_due = response.keyboard_activated;
    // Keys are taken only while the stage has focus; the short circuit leaves Enter in the input
    // for others otherwise.
    if (response.has_focus &&
        ctx.input().take_key_events(rudez::Modifiers::none(), rudez::Key::Enter))
        keyboard_due = true;

    std::optional<player::AuditionNote> result;
    std::optional<std::string> tooltip;
    if (contact.hit) {
        if (response.hovered)
            ctx.set_cursor(rudez::CursorIcon::PointingHand);
        if (pressed) {
            ctx.request_focus(id);
            const StageTouchedPair pair{contact.hit_note.key, contact.hit_note.lane};
            const auto* touched = ctx.data().get_temp<StageTouchedPair>(memory);
            // A held touch sounds once. Sliding to another key or lane changes the pair and gives
            // a new audition.
            if (touched == nullptr || *touched != pair) {
                ctx.data().insert_temp(memory, pair);
                ctx.data().insert_temp(memory, StageLastContact{now, contact.hit_note});
                result = contact.hit_note;
            }
        }
    } else if (response.hovered) {
        tooltip = input.hint;
    }

    // A note from the pointer takes precedence, so one frame does not yield two auditions. If no
    // note sounds at the position, Enter has no result.
    if (!result && keyboard_due && input.score) {
        if (const auto note = find_sounding_note(input, SoundingFilter::any())) {
            const player::AuditionNote audition{enter_audition_ms, note->pitch, note->lane,
                                                note->velocity, 0};
            ctx.data().insert_temp(memory, StageLastContact{now, audition});
            result = audition;
        }
    }
    if (result)
        ctx.request_repaint(); // the next frame starts the flash of this audition
    ui.widget_info(response, rudez::WidgetKind::Other, input.role_name + " · " + input.hint,
                   std::nullopt, std::nullopt, std::move(tooltip));
    return result;
}

} // namespace player_kit
