/*
 * Composes a bass line from a style's catalog recipe in three stages. First the recipe's pattern
 * slots, pickups and chord starts become a set of ticks, each flagged as pickup or not. Then each
 * tick that falls in a readable chord gets a tone near the previous pitch, along with its section,
 * accent and velocity; walking lines also get approach notes and a smoothing pass over all
 * pitches. Last, notes are sorted, thinned to one per tick and given their lengths. The walking
 * pass must come before that thinning, because it reads a list of pitch masks that runs parallel
 * to the notes.
 */
#include "arranger/generate/catalog_composition/bass.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>

#include "arranger/bassline/jazz/walking.hpp"
#include "arranger/generate/catalog_composition/phrasing.hpp"
#include "arranger/generate/song_spans.hpp"
#include "arranger/records/notes.hpp"
#include "base/draw.hpp"
#include "base/error.hpp"
#include "harmony/note/pitch.hpp"

namespace arranger {

namespace {

constexpr std::uint8_t salsa = 47;
constexpr std::uint8_t walking_tone_mode = 3;
constexpr std::uint64_t pitch_word = 0x50495443; // "PITC"
constexpr std::uint64_t walk_word = 0x57414c4b;  // "WALK"
constexpr std::uint64_t approach_salt = 0x21a0a222800000;
// The range spans 28 semitones, so every pitch class occurs in it at least twice.
constexpr std::uint8_t lowest_bass = 28;
constexpr std::uint8_t highest_bass = 55;

AccompanimentError catalog_branch() {
    return AccompanimentError::invalid_options("catalog branch");
}

AccompanimentError too_many_positions() {
    return AccompanimentError::invalid_options(
        "catalog composition supports at most 65536 bass notes");
}

std::uint8_t pickup_count(const CatalogBar& bar, std::uint8_t density, const CatalogRecipe& r) {
    if (!bar.allows_pickups)
        return 0;
    // The lowest density gives one pickup at the end of each four-bar phrase, in bars 3, 7, 11 and
    // so on, and one in the last bar.
    if (density == 0)
        return (bar.index % 4 == 3 || bar.is_last) ? 1 : 0;
    if (density == 1) {
        if (r.bass_tone_mode == walking_tone_mode)
            return 0;
        return (bar.index % 2 == 1 || bar.is_last) ? 1 : 0;
    }
    return (r.bass_tone_mode == walking_tone_mode || r.sparse_pickups) ? 1 : 2;
}

/// A velocity level of the recipe scaled by the style's intensity, the section and the
/// player's intensity and accent.
std::uint8_t catalog_velocity(float base, float style_intensity, std::uint8_t section_kind,
                              float scale, float swing) {
    // Clamping the product before going back to 0..127 caps loud styles: a base of 104 at
    // intensity 1.3 would be 135.2 and becomes 127.
    const float level = std::clamp(base / 127.0f * style_intensity, 0.0f, 1.0f) * 127.0f;
    const float rounded = std::round(level);
    // A NaN intensity passes through the clamp, and converting it to an integer would be
    // undefined, so it becomes 0.
    const auto v = std::isfinite(rounded) ? static_cast<std::uint8_t>(rounded) : std::uint8_t{0};
    const std::uint8_t scaled = section_scaled_velocity(v, section_kind);
    return velocity_from_float(static_cast<float>(scaled) * scale * (1.0f + swing));
}

} // namespace

// Works bar by bar: each pattern slot may be shifted, thinned out at density 0 and rephrased
// before it is stored, then the bar's pickups are added. Chord starts come last so that they
// override whatever the bars left there. The ticks stored are still without swing, which is
// applied when the notes are composed.
std::expected<BassPositions, AccompanimentError>
place_catalog_bass_positions(const sequencer::Song& song, const StyleEngine& engine,
                             const GenerationOptions& options, const CatalogGrid& grid) {
    if (!engine.catalog_recipe)
        return std::unexpected(catalog_branch());
    const std::uint8_t kind = code_of(*engine.catalog_recipe);
    const CatalogRecipe& recipe = catalog_recipe(kind);
    const std::uint64_t seed = options.variation_seed;
    const std::uint8_t density = std::min<std::uint8_t>(options.bass_density, 2);
    const SongLookup lookup(song);
    BassPositions positions;
    // The bar callback can only return a bool, so this flag carries the failure out to the caller.
    bool overflow = false;

    for_each_catalog_bar(grid, [&](const CatalogBar& bar) {
        for (const auto& [tick, slot] :
             expand_pattern_slots(bar, recipe.pattern_bars, recipe.bass_slots.span())) {
            const base::Tick t = samba_bass_tick(lookup, engine, kind, grid, tick);
            if (density == 0) {
                // Slots are eighths of a beat, so the sparse line keeps the first and third beats
                // (slots 0 and 16) and, unless chord changes are anchored, the half beat after
                // each (slots 4 and 20).
                bool keep = slot % 16 == 0 || (slot % 16 == 4 && !recipe.anchor_chord_changes);
                // This kind also keeps the fourth beat, slot 24, and in bars of at most three
                // beats slot 12, since slot 24 would lie beyond such a bar.
                if (kind == salsa)
                    keep =
                        keep || slot % 32 == 24 || (slot % 32 == 12 && bar.length <= 3 * bar.beat);
                if (!keep)
                    continue;
            }
            if (t >= song.length_ticks)
                continue;
            const PhrasedTick phrased = phrase_catalog_tick(lookup, kind, seed, bar, t);
            // Plain assignment means a pattern note clears the pickup flag of any earlier entry on
            // its tick, and two slots phrased to one tick become one note.
            if (phrased.keep)
                positions[phrased.tick] = false;
        }
        const std::uint8_t count = pickup_count(bar, density, recipe);
        // Both draws depend on the four-bar phrase, and the half tells its first two bars from its
        // last two: bar 6 is phrase 1, half 1.
        const auto [p0, p1] =
            catalog_pickup_slots(kind, seed, bar.index / 4, (bar.index / 2) % 2, density);
        const std::array<std::uint64_t, 2> pickups = {p0, p1};
        for (std::uint8_t i = 0; i < count; ++i) {
            // A walking pickup sits half a beat before the bar line, at 1680 in a bar of 1920 with
            // beats of 480. Others convert their slot, so slot 12 gives 720.
            const base::Tick offset = recipe.bass_tone_mode == walking_tone_mode
                                          ? base::saturating_sub(bar.length, bar.beat / 2)
                                          : pickups[i] * bar.beat / 8;
            // Short bars and the song's end drop pickups that do not fit. An existing entry is
            // kept, so a pickup cannot replace a pattern note.
            if (offset < bar.length && base::saturating_add(bar.start, offset) < song.length_ticks)
                positions.try_emplace(bar.start + offset, true);
        }
        if (positions.size() > max_catalog_bass_positions) {
            overflow = true;
            return false;
        }
        return true;
    });
    if (overflow)
        return std::unexpected(too_many_positions());
    if (recipe.anchor_chord_changes) {
        // The first chord gets a note wherever it starts; later ones only where the grid accepts
        // their tick. These additions can pass the limit again, hence the second check.
        for (std::size_t i = 0; i < song.chords.size(); ++i) {
            const base::Tick start = song.chords[i].start_tick;
            if (i == 0 || is_grid_aligned_tick(song, grid, start))
                positions[start] = false;
        }
        if (positions.size() > max_catalog_bass_positions)
            return std::unexpected(too_many_positions());
    }
    return positions;
}

// Scans the whole bass range, so the result lies in 28..55 even when the reference does not. It
// fails only for a class above 11.
std::expected<std::uint8_t, AccompanimentError>
nearest_bass_pitch_of_class(int reference, std::uint8_t pitch_class) {
    std::optional<int> best;
    for (int p = lowest_bass; p <= highest_bass; ++p) {
        if (harmony::pitch_class_of(p) != pitch_class)
            continue;
        // The strict comparison settles ties on the lower pitch: from 36, class 6 is six away at
        // both 30 and 42, and 30 is chosen.
        if (!best || std::abs(p - reference) < std::abs(*best - reference))
            best = p;
    }
    if (!best)
        return std::unexpected(
            AccompanimentError::invalid_options("two octaves contain every class"));
    return static_cast<std::uint8_t>(*best);
}

CatalogDepths catalog_bass_depths(std::uint8_t bass_pattern) {
    constexpr std::array<CatalogDepths, 8> depths = {{{0.14f, 0.18f},
                                                      {0.16f, 0.22f},
                                                      {0.24f, 0.32f},
                                                      {0.08f, 0.16f},
                                                      {0.2f, 0.22f},
                                                      {0.14f, 0.18f},
                                                      {0.12f, 0.18f},
                                                      {0.08f, 0.16f}}};
    // A pattern number beyond the table falls back to the first row instead of reading past the
    // end.
    return bass_pattern < depths.size() ? depths[bass_pattern] : depths[0];
}

namespace {

// Where a note falls: on its chord's start or after it, a pickup or not, its slot in the bar.
struct CatalogPlace {
    bool at_start = false;
    bool pickup = false;
    // Counted in eighths of a beat, so slot 20 belongs to beat index 2.
    std::uint64_t slot = 0;
    std::uint64_t beat_index = 0;
    std::uint64_t phrase = 0;
};

// The velocity shaping of one line, from the player's intensity and the style's accent depth.
struct CatalogTouch {
    float scale = 1.0f;
    float accent_swing = 0.0f;
    float unaccent_swing = 0.0f;
};

// Which of the chord's n tones the note plays: the bass on the chord's start, after it the
// tone mode's figure, a drawn tone on a pickup.
std::uint64_t catalog_tone_index(std::uint8_t mode, const CatalogPlace& place, std::uint64_t seed,
                                 std::uint64_t n) {
    // Index 0 stands for the chord's bass, and a note on the chord's start keeps it whatever the
    // mode or the pickup flag.
    std::uint64_t k = 0;
    if (!place.at_start) {
        switch (mode) {
        case 1:
        case 5:
            // Masking with 2 gives index 0 on beats 0 and 1 and index 2 on beats 2 and 3, in each
            // group of four.
            k = place.beat_index & 2;
            break;
        case walking_tone_mode: {
            constexpr std::array<std::uint64_t, 4> walk = {0, 1, 2, 1};
            k = walk[place.beat_index % 4];
            break;
        }
        case 4:
            // Adding the phrase starts the climb one tone higher every four bars: beat 0 of phrase
            // 1 takes index 1.
            k = place.beat_index + place.phrase;
            break;
        default:
            k = 0;
        }
        // Chords with few tones wrap round, so index 2 of a two-tone chord becomes 0. The caller
        // skips chords without intervals, which keeps n above zero.
        k %= n;
        if (place.pickup)
            k = catalog_pick(seed, place.phrase, std::rotl(place.slot + pitch_word, 23), n);
    }
    return k;
}

// The note's pitch, nearest the previous one, and its step kind, with the octave leap and the
// walking colour tones of their modes. Gives the pitch classes the walk may move the note to.
std::expected<std::uint16_t, AccompanimentError>
choose_catalog_tone(std::uint8_t mode, const CatalogPlace& place, std::uint64_t seed,
                    const harmony::ChordSymbol& symbol, int previous, BassNote& note) {
    const auto& intervals = symbol.intervals;
    const std::uint64_t n = intervals.size();
    const std::uint8_t root = symbol.root;
    const std::uint8_t bass_class = symbol.bass != harmony::no_bass ? symbol.bass : root;
    const std::uint64_t k = catalog_tone_index(mode, place, seed, n);
    // Index 0 takes the slash bass when the chord has one, not the root. Other tones wrap within
    // the octave: root 9 plus interval 4 is class 1.
    const std::uint8_t pitch_class =
        k == 0 ? bass_class : static_cast<std::uint8_t>((root + intervals[k]) % 12);
    auto pitch = nearest_bass_pitch_of_class(previous, pitch_class);
    if (!pitch)
        return std::unexpected(pitch.error());
    note.pitch = *pitch;
    // The kind follows the tone's place in the chord, not its interval, so index 1 counts as the
    // third whatever its distance from the root.
    note.step_kind = k == 0   ? BassStepKind::Root
                     : k == 1 ? BassStepKind::Third
                     : k == 2 ? BassStepKind::Fifth
                              : BassStepKind::PassingTone;
    std::uint16_t mask = 0;
    bool colour = false;
    // Bit 4 of the slot is set in the second half of each beat, so the leap falls off the beat.
    if (mode == 2 && !place.at_start && (place.slot & 4) != 0) {
        // The nearest pitch to 35 lies in 29..40, so adding 12 gives 41..52, still inside the bass
        // range.
        auto low = nearest_bass_pitch_of_class(35, bass_class);
        if (!low)
            return std::unexpected(low.error());
        note.pitch = static_cast<std::uint8_t>(*low + 12);
        note.step_kind = BassStepKind::Octave;
    } else if (mode == walking_tone_mode && !place.at_start && (place.slot & 8) != 0) {
        // On every second beat (bit 8 of the slot) the figure's tone gives way to one drawn from
        // the whole chord. The mask then lists all chord tones and the bass, leaving the planner
        // free to choose another.
        const std::uint64_t kc =
            catalog_pick(seed, place.phrase, std::rotl(place.beat_index + walk_word, 23), n);
        auto coloured = nearest_bass_pitch_of_class(
            previous, static_cast<std::uint8_t>((root + intervals[kc]) % 12));
        if (!coloured)
            return std::unexpected(coloured.error());
        note.pitch = *coloured;
        note.step_kind = BassStepKind::PassingTone;
        colour = true;
        mask = static_cast<std::uint16_t>(1u << bass_class);
        for (std::uint8_t interval : intervals)
            mask = static_cast<std::uint16_t>(mask | (1u << ((root + interval) % 12)));
    }
    // This comes after the mode branches so that a pickup after the chord start is marked passing
    // even if it leapt an octave.
    if (place.pickup && !place.at_start)
        note.step_kind = BassStepKind::PassingTone;
    // Notes other than the drawn walking tones allow just their own class: pitch 43 sets bit 7
    // alone.
    if (!colour)
        mask = static_cast<std::uint16_t>(1u << (*note.pitch % 12));
    return mask;
}

// The note's section, chord, articulation and velocity: chord starts and the half-bar pulse
// are accented, pickups are played lighter.
void fill_catalog_note(const SongLookup& lookup, const sequencer::ChordEvent& chord,
                       const CatalogRecipe& recipe, const StyleEngine& engine,
                       const CatalogBar& bar, base::Tick t, const CatalogPlace& place,
                       const CatalogTouch& touch, BassNote& note) {
    // The section is looked up at the swung tick, so a note pushed across a section boundary
    // belongs to the section where it sounds.
    const sequencer::Section* section = lookup.section_at(note.tick);
    note.section_kind = section ? section->section_kind : sequencer::default_section_kind;
    if (section)
        note.section_id = section->id;
    note.chord_id = chord.id;
    note.articulation = recipe.bass_articulation;

    float base = 0.0f;
    if (place.at_start) {
        // A pickup that lands on a chord start keeps the lighter base level yet still counts as
        // accented.
        base = place.pickup ? 76.0f : 104.0f;
        note.accent = true;
    } else if (place.pickup) {
        base = 76.0f;
        note.accent = false;
    } else {
        // The test uses the tick before swing, since swing could move a note off the exact pulse.
        note.accent = on_half_bar_pulse(bar, t);
        base = note.accent ? 104.0f : 90.0f;
    }
    note.velocity = catalog_velocity(base, engine.bass_intensity, note.section_kind, touch.scale,
                                     note.accent ? touch.accent_swing : touch.unaccent_swing);
    // A placeholder; the real length depends on the following note and is set in the finishing
    // step.
    note.duration = 1;
}

// A walking line's last note of a chord leads into the next chord: a half step above or below
// its first note (the side drawn per phrase), marked passing. Then every pitch of the line is
// planned for smooth motion within its note's classes.
std::expected<void, AccompanimentError>
approach_catalog_walk(const SongLookup& lookup, const CatalogGrid& grid, std::uint64_t seed,
                      std::vector<BassNote>& notes, std::vector<std::uint16_t>& masks) {
    std::vector<bool> locked(notes.size(), false);
    // Writing the bound as i + 1 avoids wrapping below zero when there are no notes.
    for (std::size_t i = 0; i + 1 < notes.size(); ++i) {
        BassNote& a = notes[i];
        const BassNote& b = notes[i + 1];
        // Only the last note before a change of chord qualifies, and one that plays the chord's
        // bass as its root keeps that role.
        if (a.chord_id == b.chord_id || a.step_kind == BassStepKind::Root)
            continue;
        const sequencer::ChordEvent* chord = lookup.chord_at(a.tick);
        // The next note must start exactly where this chord ends; a rest or a late entry in
        // between means no approach.
        if (chord == nullptr || chord_end(*chord) != b.tick)
            continue;
        const int c = *b.pitch % 12;
        const std::uint64_t phrase = catalog_bar_at(grid, a.tick).index / 4;
        const int direction =
            std::floor(2.0 * base::draw_unit(seed, phrase, approach_salt)) == 0.0 ? -1 : 1;
        // Adding 12 keeps the remainder from going negative: a half step below class 0 is 11.
        auto pitch = nearest_bass_pitch_of_class(
            *a.pitch, static_cast<std::uint8_t>((c + direction + 12) % 12));
        if (!pitch)
            return std::unexpected(pitch.error());
        a.pitch = *pitch;
        a.step_kind = BassStepKind::Approach;
        locked[i] = true;
        std::uint16_t mask = 0;
        // The mask covers the half and whole steps on both sides of the target: for class 0 that
        // is 1, 2, 10 and 11.
        for (int step : {1, 2, -1, -2})
            mask = static_cast<std::uint16_t>(mask | (1u << ((c + step + 12) % 12)));
        masks[i] = mask;
    }
    std::vector<std::uint8_t> targets;
    targets.reserve(notes.size());
    for (const BassNote& note : notes)
        targets.push_back(*note.pitch);
    // Targets, masks and locks are matched by index, so all three must have one entry per note, in
    // the same order.
    auto planned = plan_walking_pitches(targets, masks, locked, lowest_bass, highest_bass);
    if (!planned)
        return std::unexpected(AccompanimentError::bass_line(planned.error()));
    for (std::size_t i = 0; i < notes.size() && i < planned->size(); ++i)
        notes[i].pitch = (*planned)[i];
    return {};
}

} // namespace

// Runs the whole sequence from placed ticks to finished notes. Each note depends on the pitch
// before it, so the ticks must be taken in order. An empty result is valid, for instance when no
// chord can be read.
std::expected<std::vector<BassNote>, AccompanimentError>
compose_catalog_bass(const sequencer::Song& song, const StyleEngine& engine,
                     const GenerationOptions& options, const CatalogGrid& grid) {
    if (!engine.catalog_recipe)
        return std::unexpected(catalog_branch());
    auto positions = place_catalog_bass_positions(song, engine, options, grid);
    if (!positions)
        return std::unexpected(positions.error());
    const CatalogRecipe& recipe = catalog_recipe(*engine.catalog_recipe);
    const std::uint64_t seed = options.variation_seed;
    const float intensity = options.intensity;
    const CatalogDepths depths = catalog_bass_depths(engine.bass_pattern);
    // The square root lifts quiet settings: intensity 0.25 gives a scale of 0.7, and 0 still gives
    // 0.4.
    const float scale = 0.4f + 0.6f * std::sqrt(intensity);
    // Intensity 0.5 is neutral. Above it accents grow and other notes shrink by half as much;
    // below it the signs flip and the contrast flattens. A depth of 0.2 at intensity 1 gives +0.1
    // and -0.05.
    const float accent_swing = depths.accent * (intensity - 0.5f);
    const CatalogTouch touch{scale, accent_swing, -0.5f * accent_swing};
    const std::uint8_t mode = recipe.bass_tone_mode;

    const SongLookup lookup(song);
    std::vector<BassNote> notes;
    std::vector<std::uint16_t> masks;
    // Gives the first note a pitch to be near, as it has no predecessor.
    int previous = 36;
    // The positions run through each chord in turn: its symbol is read once for all of them.
    const sequencer::ChordEvent* read_chord = nullptr;
    std::expected<harmony::ChordSymbol, harmony::HarmonyError> symbol;
    for (const auto& [t, pickup] : *positions) {
        const sequencer::ChordEvent* chord = lookup.chord_at(t);
        if (chord == nullptr)
            continue;
        if (chord != read_chord) {
            symbol = harmony::parse_chord_symbol(chord->label);
            read_chord = chord;
        }
        // Unreadable or empty chords leave a rest, and the previous pitch carries over to the next
        // usable chord.
        if (!symbol || symbol->intervals.empty())
            continue;
        const bool at_start = t == chord->start_tick;
        const base::Tick end = chord_end(*chord);

        BassNote note;
        // A chord's first note is not swung. Others are kept within the chord, at the latest on
        // its last tick, so the feel cannot carry a tone into the next harmony.
        note.tick = at_start ? t
                             : std::clamp(catalog_feel_tick(grid, song, engine, t),
                                          chord->start_tick, end - 1);
        // Bar, slot and phrase come from the tick before swing, so the feel does not change which
        // tone is chosen.
        const CatalogBar bar = catalog_bar_at(grid, t);
        const std::uint64_t slot = slot_in_bar(bar, t);
        const CatalogPlace place{at_start, pickup, slot, slot / 8, bar.index / 4};
        auto mask = choose_catalog_tone(mode, place, seed, *symbol, previous, note);
        if (!mask)
            return std::unexpected(mask.error());
        fill_catalog_note(lookup, *chord, recipe, engine, bar, t, place, touch, note);
        previous = *note.pitch;
        notes.push_back(std::move(note));
        masks.push_back(*mask);
    }

    if (mode == walking_tone_mode && !notes.empty())
        OSTINEL_TRY(approach_catalog_walk(lookup, grid, seed, notes, masks));

    finish_catalog_bass_notes(song, recipe, depths.release, options, notes);
    return notes;
}

// Sets the final lengths, so it has to see every note at its final tick. It may remove notes,
// after which lists built alongside them no longer match.
void finish_catalog_bass_notes(const sequencer::Song& song, const CatalogRecipe& recipe,
                               float release_depth, const GenerationOptions& options,
                               std::vector<BassNote>& notes) {
    // Swing can bring two positions onto one tick. Sorting puts them side by side, and only the
    // first is kept.
    stable_sort_events(notes, [](const BassNote& a, const BassNote& b) { return a.tick < b.tick; });
    notes.erase(std::unique(notes.begin(), notes.end(),
                            [](const BassNote& a, const BassNote& b) { return a.tick == b.tick; }),
                notes.end());
    // Lower intensity shortens notes: a release depth of 0.2 at intensity 0.5 gives 0.9, and full
    // intensity gives 1.
    const float factor = 1.0f - (1.0f - options.intensity) * release_depth;
    const SongLookup lookup(song);
    for (std::size_t i = 0; i < notes.size(); ++i) {
        BassNote& note = notes[i];
        const sequencer::ChordEvent* chord = lookup.chord_at(note.tick);
        base::Tick boundary = chord ? chord_end(*chord) : song.length_ticks;
        // A note ends by its chord's end, the next note or the song's end, whichever comes first.
        boundary = std::min(boundary, i + 1 < notes.size() ? notes[i + 1].tick : song.length_ticks);
        const base::Tick gap = base::saturating_sub(boundary, note.tick);
        const base::Tick raw = std::max<base::Tick>(gap, 1) * recipe.gate_percent / 100;
        const base::Tick gated =
            base::round_to_tick(static_cast<double>(raw) * static_cast<double>(factor));
        // The length is at least one tick but does not exceed the gap. With a gap of 480, a gate
        // of 90 percent and a factor of 0.9 it is about 389; with no gap it is 0.
        note.duration = std::min(gap, std::max<base::Tick>(1, gated));
    }
}

} // namespace arranger
