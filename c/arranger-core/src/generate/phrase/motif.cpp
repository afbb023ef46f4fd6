/*
 * Reworks a finished bass line and drum part around small rhythmic motifs that repeat over
 * four-bar phrases. Bass notes are thinned for some recipes, re-pitched to chord tones, joined by
 * motif notes, given new approach pitches and, for walking recipes, planned again as a whole line.
 * The drum side drops and recolours hits, then adds answers on slots drawn with the same seed,
 * phrase and form as the bass motif, so both parts meet on the same positions. Bar index divided
 * by four selects the phrase, and bit 1 of the bar index marks its second half. Without a phrase
 * recipe, neither part is changed.
 */
#include "arranger/generate/phrase/motif.hpp"

#include <algorithm>
#include <cstdlib>

#include "arranger/bassline/jazz/walking.hpp"
#include "arranger/generate/phrase/selection.hpp"
#include "arranger/generate/song_spans.hpp"
#include "harmony/note/pitch.hpp"

namespace arranger {

namespace {

// Each pass mixes its own word into the draw, so passes that share a seed and a phrase do not make
// linked choices.
constexpr std::uint64_t pitch_word = 0x50495443;         // "PITC": chord-tone pass
constexpr std::uint64_t harm_word = 0x4841524D;          // "HARM": motif notes
constexpr std::uint64_t ending_word = 0x454E4449;        // "ENDI": approach pass
constexpr std::uint64_t metal_word = 0x4D45544C;         // "METL": recipe 15 recolouring
constexpr std::uint64_t density_salt = 0x2222a729800000; // "DENS" rotated
constexpr std::uint64_t voice_salt = 0x2b27a4a1800000;   // "VOIC" rotated

// Range passed to the chord-tone search, the approach candidates and the walking planner.
constexpr std::uint8_t lowest_bass = 28;
constexpr std::uint8_t highest_bass = 55;

bool is_walking_recipe(std::uint8_t r) {
    return r == 11 || r == 12 || r == 13;
}

bool is_hat(KitPiece p) {
    return p == KitPiece::ClosedHat || p == KitPiece::OpenHat;
}

base::Tick distance(base::Tick a, base::Tick b) {
    return a > b ? a - b : b - a;
}

/// The chord's pitch classes as a 12-bit mask; none when the label does not parse.
std::optional<std::uint16_t> chord_class_mask(std::string_view label) {
    auto symbol = harmony::parse_chord_symbol(label);
    if (!symbol)
        return std::nullopt;
    std::uint16_t mask = 0;
    // Wraps each tone into one octave: root 7 with intervals 0, 4 and 7 sets bits 7, 11 and 2, a
    // mask of 2180.
    for (std::uint8_t interval : symbol->intervals)
        mask = static_cast<std::uint16_t>(mask | (1u << ((symbol->root + interval) % 12)));
    return mask;
}

void thin_bass(const sequencer::Song& song, std::uint8_t r, base::Tick bar,
               std::vector<BassNote>& notes) {
    const base::Tick q = song.ticks_per_quarter;
    // Notes on a chord's first tick survive in any case, so a chord change never loses its bass
    // note. Recipe 3 also keeps beats and the last half quarter of a bar as a pickup; the other
    // recipes keep every second quarter, counted from the start of the song and not of the bar.
    std::erase_if(notes, [&](const BassNote& n) {
        const sequencer::ChordEvent* chord = chord_at(song, n.tick);
        if (chord != nullptr && chord->start_tick == n.tick)
            return false;
        if (r == 3)
            return !(n.tick % q == 0 || n.tick % bar >= bar - q / 2);
        return n.tick % (2 * q) != 0;
    });
    // Removed notes leave holes, so each remaining note is stretched to 9/10 of the way to the
    // next note or the end of its chord, whichever comes first. A gap of 960 ticks gives a
    // duration of 864, and the minimum is one tick. This relies on notes being in tick order.
    for (std::size_t i = 0; i < notes.size(); ++i) {
        base::Tick end = i + 1 < notes.size() ? notes[i + 1].tick : song.length_ticks;
        if (const sequencer::ChordEvent* chord = chord_at(song, notes[i].tick))
            end = std::min(end, chord_end(*chord));
        notes[i].duration =
            std::max<base::Tick>(base::saturating_sub(end, notes[i].tick) * 9 / 10, 1);
    }
}

// Walks the line once and steers each new pitch by the one before it, so a change made early in
// the line affects later notes. Ghost notes and notes without a pitch are skipped and do not count
// as the previous pitch.
void chord_tone_pass(const sequencer::Song& song, std::uint8_t r, std::uint64_t seed,
                     base::Tick bar, std::vector<BassNote>& notes) {
    const base::Tick q = song.ticks_per_quarter;
    // Supplies a starting reference of 36 when the line is empty or its first note has no pitch.
    int previous = (!notes.empty() && notes[0].pitch) ? *notes[0].pitch : 36;
    for (BassNote& n : notes) {
        if (!n.pitch || n.step_kind == BassStepKind::GhostNote)
            continue;
        const sequencer::ChordEvent* chord = chord_at(song, n.tick);
        if (chord == nullptr)
            continue;
        const int p0 = *n.pitch;
        const bool at_start = n.tick == chord->start_tick;
        const bool approach = n.step_kind == BassStepKind::Approach;
        if (!at_start && is_walking_recipe(r) && approach) {
            previous = *n.pitch; // left as it is, octave step included
            continue;
        }
        // The walking recipes re-pitch quarters too; the others keep the notes on the beat.
        if (!at_start && !approach && (is_walking_recipe(r) || n.tick % q != 0)) {
            // Position in the bar in eighths of the bar: tick 720 in a bar of 1920 gives 3.
            const base::Tick e = (n.tick % bar) * 8 / bar;
            const base::Tick b = n.tick / bar;
            // The second half of a phrase reads the positions backwards, so eighth 1 uses the draw
            // of eighth 6. The contour is thereby mirrored while still coming from the same few
            // draws.
            const base::Tick slot_value = (b & 2) != 0 ? 7 - e : e;
            const std::uint64_t k =
                phrase_draw(seed, b / 4, phrase_salt(slot_value + pitch_word), 4);
            const auto tone =
                nearest_chord_tone(chord->label, previous, k, lowest_bass, highest_bass);
            // A tone more than a fifth from the previous note is refused, and the note then keeps
            // its pitch and step kind.
            if (tone && std::abs(static_cast<int>(*tone) - previous) <= 7) {
                n.pitch = *tone;
                n.step_kind = BassStepKind::PassingTone;
            }
        }
        // Tests and raises the pitch the note had on entry, so for recipe 7 this overrides any
        // tone chosen just above. An off-beat 40 becomes 52.
        if (r == 7 && p0 <= 48 && n.tick % q != 0) {
            n.pitch = static_cast<std::uint8_t>(p0 + 12);
            n.step_kind = BassStepKind::Octave;
        }
        previous = *n.pitch;
    }
}

// Places up to two extra notes in a bar, each copied from an earlier note under the same chord. It
// needs notes sorted by tick, and it keeps them sorted after each insertion because the searches
// in the next round depend on that order.
void motif_notes(const sequencer::Song& song, const StyleEngine& engine,
                 const GenerationOptions& options, base::Tick bar, std::vector<BassNote>& notes) {
    const base::Tick q = song.ticks_per_quarter;
    const std::uint64_t seed = options.variation_seed;
    for (base::Tick e = 0, b = 0; e < song.length_ticks; e = base::saturating_add(e, bar), ++b) {
        const std::uint64_t phrase = b / 4;
        const bool sparse = options.bass_density == 0;
        // At density 0 bars 0, 2, 4 stay as they are, and the other bars get one motif note
        // instead of two.
        if (sparse && b % 2 == 0)
            continue;
        for (std::uint8_t form = 0; form < (sparse ? 1 : 2); ++form) {
            const std::uint8_t slot = pick_motif_variant(seed, phrase, form, (b & 2) != 0);
            // Slots are sixteenths of the bar: slot 6 in a bar of 1920 lies 720 ticks in, before
            // the feel moves it.
            const base::Tick v = phrase_feel_tick(song, engine, e + slot * bar / 16);
            if (v >= std::min(song.length_ticks, base::saturating_add(e, bar)))
                continue;
            const sequencer::ChordEvent* chord = chord_at(song, v);
            if (chord == nullptr)
                continue;
            // Searching from the back finds the latest sounding note at or before v. Without one
            // under this chord there is nothing to derive chord, section or velocity from, so the
            // slot is skipped.
            auto tmpl = std::find_if(notes.rbegin(), notes.rend(), [&](const BassNote& n) {
                return n.tick <= v && n.pitch && n.step_kind != BassStepKind::GhostNote &&
                       same_chord(n.chord_id, *chord);
            });
            if (tmpl == notes.rend())
                continue;
            // Anything within a sixteenth of a quarter counts as the same place, which is 30 ticks
            // at 480 per quarter.
            auto near = std::find_if(notes.begin(), notes.end(), [&](const BassNote& n) {
                return distance(n.tick, v) <= q / 16;
            });
            // Notes on the beat and ghost notes are never overwritten by a motif.
            if (near != notes.end() &&
                (near->tick % q == 0 || near->step_kind == BassStepKind::GhostNote))
                continue;
            const std::uint64_t k = phrase_draw(seed, phrase, phrase_salt(form + harm_word), 4);
            const auto tone =
                nearest_chord_tone(chord->label, *tmpl->pitch, k, lowest_bass, highest_bass);
            if (!tone)
                continue;
            // A full copy is taken before anything is written, because the template and the note
            // being replaced can be the same element.
            BassNote motif = *tmpl;
            motif.pitch = *tone;
            motif.accent = false;
            motif.step_kind = BassStepKind::PassingTone;
            motif.articulation = BassArticulation::Finger;
            motif.velocity = velocity_from_float(static_cast<float>(tmpl->velocity) * 0.82f);
            if (near != notes.end()) {
                // A replaced note keeps its own tick and duration, so the rhythm and the sort
                // order stay intact and no new sort is needed.
                motif.tick = near->tick;
                motif.duration = near->duration;
                *near = std::move(motif);
                continue;
            }
            // A new note may last until its chord ends or the next note begins. It gets three
            // quarters of that room, so 240 free ticks give 180, and a gap of one tick or less is
            // left empty.
            base::Tick room_end = chord_end(*chord);
            auto later = std::find_if(notes.begin(), notes.end(),
                                      [&](const BassNote& n) { return n.tick > v; });
            if (later != notes.end())
                room_end = std::min(room_end, later->tick);
            if (!(room_end > base::saturating_add(v, 1)))
                continue;
            motif.tick = v;
            motif.duration = std::max<base::Tick>(3 * (room_end - v) / 4, 1);
            notes.push_back(std::move(motif));
            // The insertion may reallocate the vector, so the iterators found above must not be
            // used past this point.
            sort_bass_notes(notes);
        }
    }
}

// Gives each approach note that leads directly into a root a new pitch one or two semitones away
// from that root. Adjacent entries are compared, so the notes must be in playing order.
void approach_pass(const sequencer::Song& song, std::uint64_t seed, base::Tick bar,
                   std::vector<BassNote>& notes) {
    const base::Tick q = song.ticks_per_quarter;
    for (std::size_t i = 0; i + 1 < notes.size(); ++i) {
        BassNote& n = notes[i];
        const BassNote& next = notes[i + 1];
        if (n.step_kind != BassStepKind::Approach || next.step_kind != BassStepKind::Root ||
            !next.pitch)
            continue;
        const int target = *next.pitch;
        // The leap is measured from the note before the approach. At the start of the line, or
        // after a note without a pitch, the target itself serves.
        const int reference = (i > 0 && notes[i - 1].pitch) ? *notes[i - 1].pitch : target;
        std::vector<int> candidates;
        // Candidates must lie in the bass range and fewer than 8 semitones from the reference. If
        // none does, the approach keeps its present pitch.
        for (int c : {target - 2, target - 1, target + 1, target + 2})
            if (c >= lowest_bass && c <= highest_bass && std::abs(c - reference) < 8)
                candidates.push_back(c);
        if (candidates.empty())
            continue;
        // The smoothest options come first, and ties keep the listed order. With target 40 and
        // previous note 43 the order is 42, 41, 39, 38.
        std::stable_sort(candidates.begin(), candidates.end(), [&](int a, int b) {
            return std::abs(a - reference) < std::abs(b - reference);
        });
        // Draws among the three closest at most, so 38 in that case cannot be chosen. Limiting the
        // count to the list size keeps the index valid for shorter lists.
        const std::uint64_t k =
            phrase_draw(seed, (n.tick / bar) / 4, phrase_salt((n.tick / q) ^ ending_word),
                        std::min<std::uint64_t>(candidates.size(), 3));
        n.pitch = static_cast<std::uint8_t>(candidates[k]);
    }
}

// Hands the whole line to the walking planner, with three parallel lists that share the index of
// the notes. A line that is empty or has a note without a pitch is left alone and reported as
// success.
std::expected<void, AccompanimentError> walking_repitch(const sequencer::Song& song,
                                                        std::vector<BassNote>& notes) {
    if (notes.empty() || !std::all_of(notes.begin(), notes.end(),
                                      [](const BassNote& n) { return n.pitch.has_value(); }))
        return {};
    std::vector<std::uint8_t> targets;
    std::vector<std::uint16_t> masks;
    std::vector<bool> approach;
    for (std::size_t i = 0; i < notes.size(); ++i) {
        const BassNote& n = notes[i];
        targets.push_back(*n.pitch);
        // By default a note may use just its own pitch class. Notes on a chord's first tick and
        // root notes stay at this, so the planner can move them by octaves but cannot change the
        // harmony.
        std::uint16_t mask = static_cast<std::uint16_t>(1u << (*n.pitch % 12));
        const sequencer::ChordEvent* chord = chord_at(song, n.tick);
        // Other notes may take any tone of the chord. A label that does not parse leaves the
        // single-class mask in place.
        if (chord != nullptr && n.tick != chord->start_tick && n.step_kind != BassStepKind::Root)
            mask = chord_class_mask(chord->label).value_or(mask);
        masks.push_back(mask);
        // An approach is flagged as such just when a root follows directly, the same condition
        // approach_pass uses.
        approach.push_back(n.step_kind == BassStepKind::Approach && i + 1 < notes.size() &&
                           notes[i + 1].step_kind == BassStepKind::Root);
    }
    auto planned = plan_walking_pitches(targets, masks, approach, lowest_bass, highest_bass);
    // On failure no planned pitch has been written, but the changes of the earlier passes remain
    // in notes.
    if (!planned)
        return std::unexpected(AccompanimentError::bass_line(planned.error()));
    for (std::size_t i = 0; i < notes.size() && i < planned->size(); ++i)
        notes[i].pitch = (*planned)[i];
    return {};
}

} // namespace

// Finds the pitch of one chord tone that lies closest to a reference. The result is empty when the
// label does not parse, has no intervals, or has no such pitch between low and high.
std::optional<std::uint8_t> nearest_chord_tone(std::string_view label, int reference,
                                               std::uint64_t index, int low, int high) {
    auto symbol = harmony::parse_chord_symbol(label);
    if (!symbol || symbol->intervals.empty())
        return std::nullopt;
    // The modulo lets callers draw from a fixed count of four whatever the chord size: index 3 on
    // a three-note chord wraps to the first interval.
    const int pitch_class =
        (symbol->root + symbol->intervals[index % symbol->intervals.size()]) % 12;
    std::optional<std::uint8_t> best;
    for (int p = std::max(low, 0); p <= std::min(high, 127); ++p) {
        if (harmony::pitch_class_of(p) != pitch_class)
            continue;
        // The strict comparison in a rising scan sends ties to the lower pitch: for pitch class 0
        // and reference 42, both 36 and 48 are 6 away and 36 wins.
        if (!best || std::abs(p - reference) < std::abs(static_cast<int>(*best) - reference))
            best = static_cast<std::uint8_t>(p);
    }
    return best;
}

base::Tick phrase_feel_tick(const sequencer::Song& song, const StyleEngine& engine,
                            base::Tick tick) {
    return uniform_feel_tick(song, engine, tick);
}

// Runs the passes on notes in place, and their order matters. Thinning comes first because it
// would delete the off-beat motif notes, approaches are set once their neighbours have pitches,
// and the walking planner comes last so that it takes those results as its targets.
std::expected<void, AccompanimentError> compose_bass_motif(const sequencer::Song& song,
                                                           const StyleEngine& engine,
                                                           const GenerationOptions& options,
                                                           std::vector<BassNote>& notes) {
    if (!engine.phrase_recipe)
        return {};
    const std::uint8_t r = *engine.phrase_recipe;
    const base::Tick bar = song_bar_ticks(song);
    // The passes divide by both values, so zero must be refused before the first one runs.
    if (bar == 0 || song.ticks_per_quarter == 0)
        return std::unexpected(AccompanimentError::invalid_options("song is validated"));
    if (r == 3 || r == 6 || r == 9)
        thin_bass(song, r, bar, notes);
    chord_tone_pass(song, r, options.variation_seed, bar, notes);
    motif_notes(song, engine, options, bar, notes);
    if (notes.size() >= 2)
        approach_pass(song, options.variation_seed, bar, notes);
    if (is_walking_recipe(r))
        return walking_repitch(song, notes);
    return {};
}

void compose_phrase_answer(const sequencer::Song& song, const StyleEngine& engine,
                           const GenerationOptions& options, std::vector<DrumHit>& hits) {
    if (!engine.phrase_recipe)
        return;
    const std::uint8_t r = *engine.phrase_recipe;
    const base::Tick bar = song_bar_ticks(song);
    const base::Tick q = song.ticks_per_quarter;
    if (bar == 0 || q == 0)
        return;
    const std::uint64_t seed = options.variation_seed;

    // Clears room before answers are added, so new strokes are not affected. Recipe 12 keeps its
    // off-beat rides in the last bar of each phrase, while recipe 13 drops them throughout.
    std::erase_if(hits, [&](const DrumHit& h) {
        const bool off_quarter = h.tick % q != 0;
        switch (r) {
        case 12:
            return h.kit_piece == KitPiece::Ride && off_quarter && (h.tick / bar) % 4 != 3;
        case 13:
            return h.kit_piece == KitPiece::Ride && off_quarter;
        case 6:
            // The extra test avoids a modulo by zero when a quarter is a single tick.
            if (is_hat(h.kit_piece))
                return q / 2 != 0 && h.tick % (q / 2) != 0;
            if (h.kit_piece == KitPiece::Kick)
                return h.tick % bar != 0 && h.tick % bar != bar / 2;
            return false;
        case 9:
            return h.kit_piece == KitPiece::ClosedHat && off_quarter;
        default:
            return false;
        }
    });

    for (DrumHit& h : hits) {
        const base::Tick b = h.tick / bar;
        if ((r == 6 || r == 13) && h.kit_piece == KitPiece::Snare)
            h.variant = 3;
        // Splits each quarter in two: at 480 ticks, hats before 240 close and the rest open.
        if (r == 7 && is_hat(h.kit_piece))
            h.kit_piece = h.tick % q < q / 2 ? KitPiece::ClosedHat : KitPiece::OpenHat;
        if (r == 15 && (is_hat(h.kit_piece) || h.kit_piece == KitPiece::Ride) && h.tick % q != 0) {
            constexpr KitPiece colours[] = {KitPiece::ClosedHat, KitPiece::OpenHat, KitPiece::Ride};
            // The draw depends on the phrase and the eighth within the bar, so the colour pattern
            // repeats in the four bars of a phrase. Tick 720 at 480 per quarter is eighth 3.
            const base::Tick eighth = (h.tick % bar) / std::max<base::Tick>(q / 2, 1);
            h.kit_piece = colours[phrase_draw(seed, b / 4, phrase_salt(eighth + metal_word), 3)];
        }
        // Moves the hats to the ride for the second half of each phrase.
        if (r == 3 && is_hat(h.kit_piece) && (b & 2) != 0)
            h.kit_piece = KitPiece::Ride;
    }

    const bool snare_answers = r == 11 || r == 12 || r == 13 || r == 14 || r == 16;
    for (base::Tick e = 0, b = 0; e < song.length_ticks; e = base::saturating_add(e, bar), ++b) {
        const std::uint64_t phrase = b / 4;
        // Density 0 gives one answer in every second bar, density 1 gives two per bar and higher
        // values give three.
        const std::uint8_t count =
            options.drum_density == 0 ? (b % 2 == 1 ? 1 : 0) : (options.drum_density == 1 ? 2 : 3);
        const std::uint64_t a = phrase_draw(seed, phrase, density_salt, 6);
        const std::uint64_t voice = phrase_draw(seed, phrase, voice_salt, 3);
        const base::Tick bar_end = base::saturating_add(e, bar);
        for (std::uint8_t i = 0; i < count; ++i) {
            // The first two answers use the same slot choice as the bass motif, and the third
            // comes from a separate off-beat table.
            const std::uint8_t slot = i < 2 ? pick_motif_variant(seed, phrase, i, (b & 2) != 0)
                                            : off_beat_answer_slots[a];
            const base::Tick t = phrase_feel_tick(song, engine, e + slot * bar / 16);
            // Checked after the feel has been applied: an answer that lands exactly on a quarter,
            // or past its bar or the song, is dropped.
            if (t >= std::min(song.length_ticks, bar_end) || t % q == 0)
                continue;
            const sequencer::ChordEvent* chord = chord_at(song, t);
            const sequencer::Section* section = section_at(song, t);
            if (chord == nullptr || section == nullptr)
                continue;
            // Without snare answers the kick is the normal voice. The tom replaces it for the
            // second answer in the second half of a phrase when the voice draw is 0, about one
            // phrase in three.
            const KitPiece piece = snare_answers                            ? KitPiece::Snare
                                   : (i == 1 && voice == 0 && (b & 2) != 0) ? KitPiece::Tom1
                                                                            : KitPiece::Kick;
            // Answers added earlier in this loop are in hits as well, so two slots that fall
            // together do not double a stroke.
            const bool crowded = std::any_of(hits.begin(), hits.end(), [&](const DrumHit& h) {
                return h.kit_piece == piece && distance(h.tick, t) <= q / 16;
            });
            if (crowded)
                continue;
            if (piece == KitPiece::Snare || piece == KitPiece::Tom1) {
                // A drummer has two hands, so a snare or tom is skipped when two hits not played
                // by foot already share its exact tick.
                const auto hands = std::count_if(hits.begin(), hits.end(), [&](const DrumHit& h) {
                    return h.tick == t && !is_foot_piece(h.kit_piece);
                });
                if (hands >= 2)
                    continue;
            }
            std::optional<std::uint8_t> same;
            std::optional<std::uint8_t> any;
            for (const DrumHit& h : hits) {
                if (h.tick < e || h.tick >= bar_end)
                    continue;
                any = std::max(any.value_or(0), h.velocity);
                if (h.kit_piece == piece)
                    same = std::max(same.value_or(0), h.velocity);
            }
            // Follows the loudest hit of the same piece in the bar, then the loudest hit of any
            // kind, ghosts included, then 1 in an empty bar.
            const std::uint8_t reference = same ? *same : any.value_or(1);
            DrumHit answer;
            answer.chord_id = chord->id;
            answer.section_id = section->id;
            answer.tick = t;
            // An eighth of a quarter long, at least one tick, but cut at the end of the chord or
            // section. With 480 ticks per quarter that is 60.
            answer.length = std::min({base::saturating_sub(chord_end(*chord), t),
                                      std::max<base::Tick>(q / 8, 1),
                                      base::saturating_sub(section->end_tick, t)});
            answer.accent = false;
            answer.fill = false;
            // Repeats the variant that recipe 13 gave its existing snares, since the recolouring
            // loop has already run.
            answer.variant = (r == 13 && piece == KitPiece::Snare) ? 3 : 0;
            answer.kit_piece = piece;
            answer.section_kind = section->section_kind;
            // The third answer is softer than the first two: a reference of 100 gives 60, 60 and
            // 40 before conversion.
            answer.velocity =
                velocity_from_float(static_cast<float>(reference) * (i < 2 ? 0.6f : 0.4f));
            hits.push_back(std::move(answer));
        }
    }
}

} // namespace arranger
