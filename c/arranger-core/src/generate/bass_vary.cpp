/*
 * Adds at most one off-beat chord tone per bar to an existing bass line, for two out of every
 * three variation seeds. In each bar it finds the chord sounding at the chosen spot and the latest
 * pitched note of that chord, then copies that note with a new pitch. The copy either takes over a
 * note already close to the spot or goes into the free space before the next note. A bar that
 * fails a condition is left as it was.
 */
#include "arranger/generate/bass_vary.hpp"

#include <algorithm>

#include "arranger/generate/bass_embellish.hpp"
#include "arranger/generate/song_spans.hpp"
#include "generate/bass_passes.hpp"
#include "harmony/note/pitch.hpp"

namespace arranger {

namespace {

struct Variation {
    base::Tick offset_halves; // offset from the bar start in half quarters
    std::size_t class_index;
    BassStepKind step_kind;
};

} // namespace

void vary_bass(const sequencer::Song& song, const StyleEngine& engine,
               const GenerationOptions& options, std::vector<BassNote>& notes) {
    const std::uint64_t number = (options.variation_seed - default_variation_seed) % 3;
    if (number == 0 || options.bass_density == 0)
        return;
    // The spot is 3 or 5 half quarters into the bar, so with 480 ticks per quarter it lies 720 or
    // 1200 ticks after the bar start, before the feel is applied.
    const Variation variation =
        number == 1 ? Variation{3, 2, BassStepKind::Fifth} : Variation{5, 1, BassStepKind::Third};
    const base::Tick q = song.ticks_per_quarter;
    const base::Tick tolerance = q / 16;

    detail::for_each_song_bar(song, [&](base::Tick start, base::Tick end) {
        const base::Tick t = uniform_feel_tick(
            song, engine, base::saturating_add(start, variation.offset_halves * q / 2));
        if (t >= end || notes.empty())
            return;
        const sequencer::ChordEvent* chord = chord_at(song, t);
        if (chord == nullptr)
            return;
        // The search runs backwards so that the nearest earlier note of the chord wins, which
        // relies on the notes being in tick order.
        auto source = std::find_if(notes.rbegin(), notes.rend(), [&](const BassNote& n) {
            return n.tick <= t && n.pitch.has_value() && n.step_kind != BassStepKind::GhostNote &&
                   same_chord(n.chord_id, *chord);
        });
        if (source == notes.rend())
            return;
        auto symbol = harmony::parse_chord_symbol(chord->label);
        if (!symbol)
            return;
        const auto classes = harmony::chord_pitch_classes(*symbol);
        if (variation.class_index >= classes.size())
            return;
        // A window without a pitch of the class leaves the bar alone rather than writing a
        // pitchless note.
        const auto pitch = nearest_pitch_in_window(*source->pitch, classes[variation.class_index]);
        if (!pitch)
            return;
        BassNote n = *source;
        n.pitch = *pitch;
        n.step_kind = variation.step_kind;
        n.accent = false;

        // A note exactly on a quarter is not taken over, so the pulse stays. Testing q first
        // avoids a remainder by zero.
        auto replaced = std::find_if(notes.begin(), notes.end(), [&](const BassNote& o) {
            const base::Tick d = o.tick > t ? o.tick - t : t - o.tick;
            return d <= tolerance && (q == 0 || o.tick % q != 0) &&
                   o.step_kind != BassStepKind::GhostNote;
        });
        if (replaced != notes.end()) {
            n.tick = replaced->tick;
            n.duration = replaced->duration;
            n.velocity = replaced->velocity;
            *replaced = std::move(n);
            sort_bass_notes(notes);
            return;
        }
        base::Tick room_end = chord_end(*chord);
        auto next =
            std::find_if(notes.begin(), notes.end(), [&](const BassNote& o) { return o.tick > t; });
        if (next != notes.end())
            room_end = std::min(room_end, next->tick);
        // At least two ticks of room are needed: the gap below cannot wrap under zero, and the
        // shortest length, 3 * 2 / 4, is still 1.
        if (!(base::saturating_add(t, 1) < room_end))
            return;
        n.velocity = velocity_from_float(static_cast<float>(source->velocity) * 0.84f);
        n.tick = t;
        n.duration = 3 * (room_end - t) / 4;
        detail::insert_bass_note(notes, std::move(n));
    });
}

} // namespace arranger
