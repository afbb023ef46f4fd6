/*
 * Reshapes a song's chords to follow its comping instructions, and checks a finished guitar
 * performance against the instructions it captured. The projection cuts the song at chord and
 * control edges and walks the pieces in time order, opening, extending or dropping chords as the
 * control in force demands. Stroke recutting then swaps the strokes under controls for one strum
 * at the start of each Hold or Shot. Validation works backwards from the controls, recomputing
 * which strings must be struck and where held notes must end. The binary searches throughout rely
 * on lists sorted by start tick and free of overlaps.
 */
#include "arranger/guitar/comping_lane.hpp"

#include <algorithm>
#include <set>

#include "arranger/guitar/strum_plan.hpp"
#include "base/ticks.hpp"

namespace arranger {

namespace {

using sequencer::ChordEvent;
using sequencer::InstructionLane;
using sequencer::PlaybackInstruction;
using sequencer::PlaybackKind;

GuitarError control_error(std::string reason) {
    return {GuitarError::Control{std::move(reason)}};
}

// The sum saturates, so an oversized length cannot wrap round to an end that lies before the
// chord's start.
GuitarTick chord_end(const ChordEvent& chord) {
    return base::saturating_add(chord.start_tick, chord.length_ticks);
}

// The instruction with start <= tick < end in a sorted, non-overlapping list.
std::optional<std::size_t> covering(std::span<const GuitarInstruction> list, GuitarTick tick) {
    // upper_bound finds the first instruction starting after the tick, so the only candidate is
    // the one before it. With [0, 480) and [960, 1440), tick 480 steps back to the first entry,
    // fails its end test and yields nothing.
    auto it =
        std::upper_bound(list.begin(), list.end(), tick,
                         [](GuitarTick t, const GuitarInstruction& i) { return t < i.start; });
    if (it == list.begin())
        return std::nullopt;
    --it;
    if (tick < it->end)
        return static_cast<std::size_t>(it - list.begin());
    return std::nullopt;
}

// The chord with start <= tick < end among ordered, non-overlapping chords.
std::optional<std::size_t> covering_chord(std::span<const ChordEvent> chords, GuitarTick tick) {
    auto it = std::upper_bound(chords.begin(), chords.end(), tick,
                               [](GuitarTick t, const ChordEvent& c) { return t < c.start_tick; });
    if (it == chords.begin())
        return std::nullopt;
    --it;
    if (tick < chord_end(*it))
        return static_cast<std::size_t>(it - chords.begin());
    return std::nullopt;
}

// Kinds beyond what a song can carry canonicalise like a Shot: struck, never merged.
PlaybackInstruction playback_form(const GuitarInstruction& g) {
    // Shot is the starting value, so a kind byte without a case of its own, control_shot included,
    // comes out as a Shot.
    PlaybackKind kind = PlaybackKind::shot();
    switch (g.kind) {
    case control_hold_continuation:
        kind = PlaybackKind::hold(false);
        break;
    case control_hold:
        kind = PlaybackKind::hold(true);
        break;
    case control_suppress_attacks:
        kind = PlaybackKind::suppress_attacks();
        break;
    case control_silence:
        kind = PlaybackKind::silence();
        break;
    default:
        break;
    }
    return {g.start, g.end, kind, InstructionLane::Comping};
}

// Folds higher kinds into Shot just as playback_form does, so an instruction that went through the
// playback type and back can be compared with its source.
GuitarInstruction canonical_key(GuitarInstruction g) {
    if (g.kind > control_shot)
        g.kind = control_shot;
    return g;
}

} // namespace

// Hold splits into two bytes by its strike flag, because a continuation rings on without a new
// attack. Whatever is neither Hold, SuppressAttacks nor Silence falls through to control_shot.
std::uint8_t control_kind_byte(const PlaybackKind& kind) noexcept {
    if (const auto* hold = std::get_if<PlaybackKind::Hold>(&kind.value))
        return hold->strike ? control_hold : control_hold_continuation;
    if (std::holds_alternative<PlaybackKind::SuppressAttacks>(kind.value))
        return control_suppress_attacks;
    if (std::holds_alternative<PlaybackKind::Silence>(kind.value))
        return control_silence;
    return control_shot;
}

GuitarInstruction guitar_instruction(const PlaybackInstruction& p) noexcept {
    return {p.start_tick, p.end_tick, control_kind_byte(p.kind), static_cast<std::uint8_t>(p.lane)};
}

// Each piece between neighbouring boundaries lies under one chord and one control at most, so the
// state at its first tick decides the whole piece. With a chord over 0..1920 and a Shot over
// 480..960, the first piece opens guitar-control-0 (0..480), the Shot opens guitar-control-1 at
// 480, and the uncontrolled rest extends that chord to 1920.
GuitarResult<ControlledGuitarLane> project_controlled_guitar_lane(const sequencer::Song& song) {
    if (auto capacity = check_song_input_capacity(song); !capacity)
        return std::unexpected(capacity.error());
    if (auto valid = sequencer::validate_song(song); !valid)
        return std::unexpected(guitar_song_error(std::move(valid.error())));
    // Chords may touch but not overlap. covering_chord needs this, since its binary search looks
    // at one candidate only.
    for (std::size_t i = 1; i < song.chords.size(); ++i)
        if (song.chords[i].start_tick < chord_end(song.chords[i - 1]))
            return std::unexpected(guitar_song_error(
                "controlled guitar requires ordered, nonoverlapping authored harmony"));
    auto built =
        sequencer::build_playback_instructions(song.playback_instructions, song.length_ticks);
    if (!built)
        return std::unexpected(guitar_song_error(std::move(built.error())));

    ControlledGuitarLane lane;
    std::vector<PlaybackInstruction> silences;
    // Silences are also kept in playback form because they alone go back into the projected song.
    // The other comping controls take effect through the reshaped chord list.
    for (const PlaybackInstruction& p : *built) {
        if (p.lane != InstructionLane::Comping)
            continue;
        lane.instructions.push_back(guitar_instruction(p));
        if (std::holds_alternative<PlaybackKind::Silence>(p.kind.value))
            silences.push_back(p);
    }
    const std::span<const GuitarInstruction> controls = lane.instructions;
    const std::span<const ChordEvent> chords = song.chords;

    // The set sorts the edges and merges equal ones, so no piece is empty. Adding 0 and the song
    // length covers stretches before the first and after the last chord or control.
    std::set<GuitarTick> boundary_set = {0, song.length_ticks};
    for (const ChordEvent& c : chords) {
        boundary_set.insert(c.start_tick);
        boundary_set.insert(chord_end(c));
    }
    for (const GuitarInstruction& i : controls) {
        boundary_set.insert(i.start);
        boundary_set.insert(i.end);
    }
    const std::vector<GuitarTick> boundaries(boundary_set.begin(), boundary_set.end());

    std::vector<ChordEvent> projected;
    // The chord now ringing, empty after a Silence or a chordless stretch. Controls that do not
    // strike carry this chord on, not the one written at their tick.
    std::optional<std::size_t> sounding; // source chord index
    // Tells the first piece of a control from its later ones, so a Hold cut by a chord change
    // strikes once.
    std::optional<std::size_t> previous_control;
    // Opens a fresh chord even when the previous one has the same source, which keeps repeated
    // strikes on one chord apart. The id comes from the running count, so it is unique in the
    // lane, and source_chord_ids leads back to the authored chord.
    auto start_new = [&](std::size_t source, GuitarTick g, GuitarTick n) -> GuitarResult<void> {
        if (projected.size() == max_projected_chords)
            return std::unexpected(
                bounded_preparation_error("controlled harmonic projection capacity"));
        ChordEvent chord = chords[source];
        chord.id = "guitar-control-" + std::to_string(projected.size());
        chord.start_tick = g;
        chord.length_ticks = n - g;
        lane.source_chord_ids[chord.id] = chords[source].id;
        projected.push_back(std::move(chord));
        sounding = source;
        return {};
    };
    // Extends the last projected chord only when it ends exactly at this piece and stems from the
    // same authored chord; otherwise a new one opens. After a Silence the ends do not meet, so the
    // harmony returns as a new chord.
    auto continue_chord = [&](std::optional<std::size_t> source, GuitarTick g,
                              GuitarTick n) -> GuitarResult<void> {
        if (!source) {
            sounding.reset();
            return {};
        }
        if (!projected.empty()) {
            ChordEvent& last = projected.back();
            if (chord_end(last) == g && lane.source_chord_ids[last.id] == chords[*source].id) {
                last.length_ticks = n - last.start_tick;
                sounding = source;
                return {};
            }
        }
        return start_new(*source, g, n);
    };

    for (std::size_t b = 0; b + 1 < boundaries.size(); ++b) {
        const GuitarTick g = boundaries[b];
        const GuitarTick n = boundaries[b + 1];
        const std::optional<std::size_t> control = covering(controls, g);
        // Default construction means success, so branches that only clear the sounding chord leave
        // it alone.
        GuitarResult<void> step;
        if (!control) {
            step = continue_chord(covering_chord(chords, g), g, n);
        } else if (control != previous_control) {
            const GuitarInstruction& j = controls[*control];
            switch (j.kind) {
            case control_silence:
                // Nothing is projected here, which leaves a gap in the chord list for the length
                // of the Silence.
                sounding.reset();
                break;
            case control_hold_continuation: {
                // previous_control belongs to the piece just before this one, so an uncontrolled
                // gap leaves it empty and breaks the chain. The test on sounding also refuses a
                // continuation with no harmony left to carry.
                const bool chained =
                    previous_control &&
                    (controls[*previous_control].kind == control_hold_continuation ||
                     controls[*previous_control].kind == control_hold) &&
                    controls[*previous_control].end == g;
                if (!chained || !sounding)
                    return std::unexpected(
                        control_error("a hold continuation requires its contiguous captured "
                                      "guitar strike; a clipped source cannot manufacture one"));
                step = continue_chord(sounding, g, n);
                break;
            }
            case control_hold:
            case control_shot:
            case control_struck: {
                // A strike takes the chord written at its own start, not the one still ringing
                // from before.
                const auto chord = covering_chord(chords, g);
                if (!chord)
                    return std::unexpected(
                        control_error("a guitar strike needs concrete harmony at its exact start"));
                if (is_no_chord_event(chords[*chord]))
                    return std::unexpected(control_error(
                        "a guitar strike over N.C. must be authored as Silence, not an invented "
                        "chord"));
                step = start_new(*chord, g, n);
                break;
            }
            default:
                // Suppressed attacks let the sounding harmony ring on. If nothing sounds, for
                // instance right after a Silence, no chord is projected.
                step = continue_chord(sounding, g, n);
                break;
            }
        } else if (controls[*control].kind == control_silence) {
            sounding.reset();
        } else {
            // Later pieces keep the harmony the control began with. A Hold over 0..1920 struck on
            // chord A still projects A to 1920 even if chord B is written from 960.
            step = continue_chord(sounding, g, n);
        }
        if (!step)
            return std::unexpected(step.error());
        // Stored even when no control covers the piece, so that the next control is seen as new.
        previous_control = control;
    }

    // The copy keeps the rest of the song, while chords and playback instructions are replaced
    // outright; instructions of other lanes do not survive. Because both lists are rewritten, the
    // result is validated again before it is returned.
    lane.song = song;
    lane.song.chords = std::move(projected);
    lane.song.playback_instructions = std::move(silences);
    if (auto valid = sequencer::validate_song(lane.song); !valid)
        return std::unexpected(guitar_song_error(std::move(valid.error())));
    return lane;
}

// Chords and stroke rows are paired by index, and rows of N.C. chords or without a matching chord
// are returned unchanged. In the others, strokes covered by any instruction are dropped, and each
// Hold or Shot starting inside the chord adds a full strum at its start. With strokes at 0, 480
// and 960 and a Shot over 480..960, the stroke at 480 is replaced by the fixed strum and the other
// two stay.
std::vector<std::vector<Stroke>>
recut_controlled_strokes(std::span<const ChordEvent> chords,
                         const std::vector<std::vector<Stroke>>& strokes,
                         std::span<const GuitarInstruction> instructions) {
    std::vector<std::vector<Stroke>> out = strokes;
    for (std::size_t c = 0; c < chords.size() && c < out.size(); ++c) {
        const ChordEvent& chord = chords[c];
        if (is_no_chord_event(chord))
            continue;
        std::vector<Stroke> kept;
        for (const Stroke& s : strokes[c])
            if (!covering(instructions, s.tick))
                kept.push_back(s);
        const GuitarTick end = chord_end(chord);
        for (const GuitarInstruction& i : instructions)
            if ((i.kind == control_hold || i.kind == control_shot) && chord.start_tick <= i.start &&
                i.start < end)
                kept.push_back({.tick = i.start,
                                .figure = figure_full_strum,
                                .figure_argument = 0,
                                .up = 0,
                                .accent = 1,
                                .fixed = 1,
                                .optional = 0});
        // The added strums were appended last, so the row must be sorted before unique can find
        // neighbours with equal ticks. The stable sort makes the earlier entry win among
        // duplicates.
        std::stable_sort(kept.begin(), kept.end(),
                         [](const Stroke& a, const Stroke& b) { return a.tick < b.tick; });
        kept.erase(std::unique(kept.begin(), kept.end(),
                               [](const Stroke& a, const Stroke& b) { return a.tick == b.tick; }),
                   kept.end());
        out[c] = std::move(kept);
    }
    return out;
}

// Follows a Hold that starts exactly at the tick through each continuation that begins where the
// previous piece ended. Hold 0..480 with continuations 480..960 and 1000..1200 gives a boundary of
// 960, since the gap ends the chain. Any other kind at that tick, or none, returns a chain that is
// not found.
HoldChain find_hold_chain(std::span<const GuitarInstruction> sorted, GuitarTick tick) {
    auto it =
        std::lower_bound(sorted.begin(), sorted.end(), tick,
                         [](const GuitarInstruction& i, GuitarTick t) { return i.start < t; });
    if (it == sorted.end() || it->start != tick || it->kind != control_hold)
        return {};
    GuitarTick boundary = it->end;
    for (++it; it != sorted.end() && it->start == boundary && it->kind == control_hold_continuation;
         ++it)
        boundary = it->end;
    return {true, boundary};
}

// Checks run from the controls alone, to gestures against controls, to exact note ends. An empty
// instruction list passes at once, so a performance without controls is not examined here.
GuitarResult<void> validate_guitar_controls(const GuitarPerformance& performance) {
    const std::vector<GuitarInstruction>& instructions = performance.instructions;
    if (instructions.empty())
        return {};
    for (const GuitarInstruction& i : instructions)
        if (i.lane != comping_lane)
            return std::unexpected(
                performance_error("a guitar score may only capture comping controls"));
    std::vector<PlaybackInstruction> playback;
    playback.reserve(instructions.size());
    for (const GuitarInstruction& i : instructions)
        playback.push_back(playback_form(i));
    // Rebuilding must reproduce the list entry by entry. Anything the builder would reorder, merge
    // or clip therefore counts as not canonical, and the binary searches below can depend on the
    // order.
    auto rebuilt = sequencer::build_playback_instructions(playback, performance.length);
    if (!rebuilt)
        return std::unexpected(performance_error(std::move(rebuilt.error())));
    if (rebuilt->size() != instructions.size())
        return std::unexpected(performance_error("guitar controls must be canonical"));
    for (std::size_t k = 0; k < instructions.size(); ++k)
        if (guitar_instruction((*rebuilt)[k]) != canonical_key(instructions[k]))
            return std::unexpected(performance_error("guitar controls must be canonical"));

    const std::span<const GuitarInstruction> controls = instructions;
    for (const GuitarGesture& gesture : performance.gestures) {
        const auto cover = covering(controls, gesture.tick);
        bool ok = false;
        if (cover) {
            const GuitarInstruction& c = controls[*cover];
            // A gesture under a control must be that control's own strike: same start tick, a
            // striking kind, and its last onset before the control ends.
            ok = c.start == gesture.tick && is_struck_control(c.kind) && c.end > gesture.last_onset;
        } else {
            auto next = std::upper_bound(
                controls.begin(), controls.end(), gesture.tick,
                [](GuitarTick t, const GuitarInstruction& i) { return t < i.start; });
            // A gesture outside controls must finish before the next one starts. With a gesture at
            // 470 whose last onset is 485, a control starting at 480 fails it.
            ok = next == controls.end() || next->start > gesture.last_onset;
        }
        if (!ok)
            return std::unexpected(
                performance_error("physical guitar sweep crosses a suppressed attack boundary"));
    }

    // Sorted onsets per string let the release check below find the next attack on a string by
    // binary search.
    std::array<std::vector<GuitarTick>, 6> onsets_by_string;
    for (const GuitarNote& note : performance.notes)
        if (note.string < 6)
            onsets_by_string[note.string].push_back(note.onset);
    for (auto& list : onsets_by_string)
        std::sort(list.begin(), list.end());
    // (span index, first onset), by span.
    std::map<std::uint64_t, GuitarTick> first_onsets;
    // Keeps the earliest onset for each span, which need not belong to the first note listed for
    // it.
    for (const GuitarNote& note : performance.notes) {
        auto [it, inserted] = first_onsets.emplace(note.span_index, note.onset);
        if (!inserted)
            it->second = std::min(it->second, note.onset);
    }
    const float ceiling = physical_tempo_ceiling(performance);
    const std::uint16_t tpq = performance.ticks_per_quarter;
    // Ten milliseconds in ticks at the tempo ceiling, the room a string needs between its release
    // and its next attack.
    const GuitarTick repluck_gap = guitar_ms_to_ticks(10, ceiling, tpq);

    for (std::size_t k = 0; k < instructions.size(); ++k) {
        const GuitarInstruction& instruction = instructions[k];
        if (instruction.kind == control_hold_continuation) {
            const bool chained = k > 0 &&
                                 (instructions[k - 1].kind == control_hold ||
                                  instructions[k - 1].kind == control_hold_continuation) &&
                                 instructions[k - 1].end == instruction.start;
            if (!chained)
                return std::unexpected(
                    performance_error("hold continuation lacks its contiguous captured strike"));
            continue;
        }
        if (!is_struck_control(instruction.kind))
            continue;
        // The search assumes gestures are ordered by tick. A strike even one tick away from the
        // control's start counts as missing.
        auto g = std::lower_bound(performance.gestures.begin(), performance.gestures.end(),
                                  instruction.start,
                                  [](const GuitarGesture& x, GuitarTick t) { return x.tick < t; });
        if (g == performance.gestures.end() || g->tick != instruction.start)
            return std::unexpected(
                performance_error("guitar Hold/Shot is missing its exact physical strike"));
        if (g->span_index >= performance.spans.size())
            return std::unexpected(performance_error("gesture span index outside the spans"));
        const HarmonicSpan& span = performance.spans[g->span_index];
        // Sets are compared, so note order and repeats do not matter; the struck strings must
        // equal those the span's shape calls for, with none left out or added.
        std::set<std::uint8_t> struck;
        for (std::uint64_t id : g->note_ids) {
            if (id >= performance.notes.size())
                return std::unexpected(performance_error("gesture note id outside the notes"));
            struck.insert(performance.notes[id].string);
        }
        std::set<std::uint8_t> sounding;
        for (const StrikeString& s : strike_strings(span))
            sounding.insert(s.string);
        if (struck != sounding)
            return std::unexpected(
                performance_error("guitar instruction strike omits a physical chord string"));
        // Only a Hold has a chain to measure, so Shots and other struck kinds are done once their
        // strings have been checked.
        const HoldChain chain = find_hold_chain(controls, instruction.start);
        if (!chain.found)
            continue;
        // The hold rings until the chain or its span ends, whichever comes first, and the next
        // hand change may shorten it further.
        GuitarTick release = std::min(span.end, chain.boundary);
        std::optional<std::pair<std::uint64_t, GuitarTick>> entry;
        // Looks for the next span that has notes, skipping silent ones. In a looping performance
        // the last such span wraps to the first, whose onset is moved one full length later.
        if (auto later = first_onsets.upper_bound(g->span_index); later != first_onsets.end())
            entry = *later;
        else if (performance.witness.loops && !first_onsets.empty())
            entry =
                std::pair{first_onsets.begin()->first,
                          base::saturating_add(first_onsets.begin()->second, performance.length)};
        if (entry) {
            if (entry->first >= performance.spans.size() ||
                span.source_index >= performance.sources.size())
                return std::unexpected(performance_error("span or source index outside the part"));
            const MaterialPreparation prep = material_preparation_ms(
                span_shape(span), span_shape(performance.spans[entry->first]),
                performance.sources[span.source_index].options);
            // Time to move the hand to the next shape is taken off before that shape's first
            // onset. The subtraction saturates at zero, so an early onset cannot wrap to a huge
            // tick.
            release =
                std::min(release, base::saturating_sub(entry->second,
                                                       guitar_ms_to_ticks(prep.ms, ceiling, tpq)));
        }
        // The ids were bounds-checked while the struck strings were gathered, so indexing the
        // notes here stays in range.
        for (std::uint64_t id : g->note_ids) {
            const GuitarNote& note = performance.notes[id];
            if (note.string >= 6)
                return std::unexpected(performance_error("note string outside the six strings"));
            const std::vector<GuitarTick>& onsets = onsets_by_string[note.string];
            auto next = std::upper_bound(onsets.begin(), onsets.end(), note.onset);
            // A string struck again before the common release must stop earlier. With a release of
            // 960, a next onset at 900 and a gap of 10 ticks, the note has to end at exactly 890;
            // without a later onset on that string it ends at 960.
            const GuitarTick expected =
                next == onsets.end() ? release
                                     : std::min(release, base::saturating_sub(*next, repluck_gap));
            if (note.end != expected)
                return std::unexpected(performance_error(
                    "held guitar string release differs from the actual hold and hand-change "
                    "boundary"));
        }
    }
    return {};
}

} // namespace arranger
