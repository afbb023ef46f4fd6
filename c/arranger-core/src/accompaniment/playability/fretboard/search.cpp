/*
 * Finds the cheapest playable fingering for a bass line by dynamic programming. Each retained note
 * becomes a layer holding its reachable fret candidates, each with the lowest total cost so far
 * and a link to its predecessor in the layer before. Transitions are ruled out by timing, leap and
 * contour limits, then priced by hand movement. Optional notes may be dropped to keep the line
 * playable, whereas an unreachable required note ends the search with an error. At the end the
 * links are followed back from the cheapest last entry to give the path.
 */
#include "accompaniment/playability/fretboard/search.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "accompaniment/playability/fretboard/reachability.hpp"

namespace arranger::fingering_detail {

namespace {

using base::Tick;

// A semitone of octave substitution costs far more than any hand movement, so a written pitch
// is always preferred when it can be reached.
constexpr std::uint64_t substitution_cost_per_semitone = 10000;

// One way to play a note. The cost is the total from the opening note up to here, and the
// predecessor is an index into the previous layer's entries. The overlap is the time by which the
// previous note must be cut short to reach this candidate.
struct LayerEntry {
    std::uint64_t cost = 0;
    std::uint32_t predecessor = 0;
    Tick overlap = 0;
    FretCandidate candidate;
};

// The event index is kept because dropped notes leave no layer, so a layer's position can differ
// from its note's position in the input.
struct FingeringLayer {
    std::vector<LayerEntry> entries;
    std::size_t event_index = 0;
};

using CandidateTable = std::array<std::vector<FretCandidate>, 12>;

// Only these unaccented ornaments may be given up. An accent makes any note required.
bool is_optional(const BassNote& note) {
    return !note.accent &&
           (note.step_kind == BassStepKind::PassingTone ||
            note.step_kind == BassStepKind::GhostNote || note.step_kind == BassStepKind::Approach);
}

std::uint64_t distance(std::uint8_t a, std::uint8_t b) {
    return static_cast<std::uint64_t>(std::abs(int{a} - int{b}));
}

/// The entries of note `index` against the last retained layer, or as an opening note.
std::vector<LayerEntry> expand_fingering_layer(const std::vector<BassNote>& notes,
                                               std::size_t index,
                                               const std::vector<FingeringLayer>& layers,
                                               const CandidateTable& table, const Timing& timing,
                                               PhraseRelease release) {
    const BassNote& note = notes[index];
    const std::uint8_t written = *note.pitch;
    const bool substitution = timing.options->octave_substitution;
    std::vector<LayerEntry> entries;

    if (layers.empty()) {
        // The table is keyed by pitch class, so it offers the same note in other octaves too. A
        // written 40 played as 28 costs 12 * 10000 = 120000 before its hand position is added;
        // without octave substitution it is skipped.
        for (const FretCandidate& c : table[written % 12]) {
            if (c.midi != written && !substitution)
                continue;
            // Lower hand positions are preferred for an opening note.
            entries.push_back(LayerEntry{
                substitution_cost_per_semitone * distance(c.midi, written) + c.hand_position, 0, 0,
                c});
        }
        return entries;
    }

    const FingeringLayer& last = layers.back();
    // The pair is built from the last retained note, not from the one just before in the input, so
    // timing and interval span any notes dropped between them.
    const NotePair pair = make_note_pair(notes[last.event_index], note, timing, release);
    for (const FretCandidate& c : table[written % 12]) {
        if (c.midi != written && !substitution)
            continue;
        const std::uint64_t base_cost = substitution_cost_per_semitone * distance(c.midi, written);
        std::optional<LayerEntry> best;
        for (std::size_t e = 0; e < last.entries.size(); ++e) {
            const LayerEntry& from = last.entries[e];
            // Transition costs are never negative: a predecessor that cannot beat the best
            // total so far is skipped without testing the transition.
            if (best && from.cost + base_cost >= best->cost)
                continue;
            const auto transition = fingering_transition_cost(from.candidate, c, pair, timing);
            if (!transition)
                continue;
            const std::uint64_t total = from.cost + transition->cost + base_cost;
            // Strictly less: on equal totals the earliest predecessor stays.
            if (!best || total < best->cost) {
                best = LayerEntry{total, static_cast<std::uint32_t>(e), transition->overlap, c};
            }
        }
        // A candidate that no predecessor can reach is left out, so each stored entry has a
        // complete path behind it. An empty result tells the caller that the note cannot be played
        // from here.
        if (best)
            entries.push_back(*best);
    }
    return entries;
}

FretboardError unreachable(const BassNote& note, std::size_t index) {
    return FretboardError{FretboardError::RequiredNoteUnreachable{index, note.tick}};
}

} // namespace

// Rounding up means the time demanded of the hand is never understated.
Tick Timing::ceil_ticks(double ms) const {
    return base::ms_to_ticks_ceil(ms, tempo, ticks_per_quarter);
}

// Uses the precomputed table for the usual string distances and the same formula beyond it, so
// both ways give equal results. The formula here and the one in make_timing must change together.
Tick Timing::attack_ticks(unsigned strings_crossed, bool same_finger) const {
    if (strings_crossed < attack.size())
        return attack[strings_crossed][same_finger ? 1 : 0];
    const unsigned ms = options->crossing_ms * strings_crossed +
                        (same_finger ? options->repeat_ms : options->attack_ms);
    return ceil_ticks(static_cast<double>(ms));
}

Tick Timing::shift_ticks(unsigned positions) const {
    if (positions < shift.size())
        return shift[positions];
    return ceil_ticks(static_cast<double>(options->shift_ms_per_fret * positions));
}

// Keeps a pointer to the options, which must outlive the returned timing.
Timing make_timing(const BassHandOptions& options, float tempo_ceiling,
                   std::uint16_t ticks_per_quarter, std::uint16_t release_ms) {
    Timing t;
    t.options = &options;
    // Tempo and resolution have to be set before the tables are filled, because ceil_ticks reads
    // both.
    t.tempo = static_cast<double>(tempo_ceiling);
    t.ticks_per_quarter = static_cast<double>(ticks_per_quarter);
    for (unsigned s = 0; s < t.attack.size(); ++s) {
        t.attack[s][0] =
            t.ceil_ticks(static_cast<double>(options.crossing_ms * s + options.attack_ms));
        t.attack[s][1] =
            t.ceil_ticks(static_cast<double>(options.crossing_ms * s + options.repeat_ms));
    }
    for (unsigned d = 0; d < t.shift.size(); ++d) {
        t.shift[d] = t.ceil_ticks(static_cast<double>(options.shift_ms_per_fret * d));
    }
    // The release budget alone rounds down: a cut never exceeds what the player allows.
    t.release_ticks = base::saturating_tick_from(
        std::floor(base::ms_tick_quotient(release_ms, t.tempo, t.ticks_per_quarter)));
    return t;
}

// Both notes must have a pitch, since it is dereferenced without a test; the search checks this
// before expanding a note. The pair also points at both notes and must not outlive them.
NotePair make_note_pair(const BassNote& previous, const BassNote& current, const Timing& timing,
                        PhraseRelease release) {
    NotePair pair;
    pair.previous = &previous;
    pair.current = &current;
    pair.written_interval = int{*current.pitch} - int{*previous.pitch};
    pair.attack_gap = base::saturating_sub(current.tick, previous.tick);
    pair.free_after_end =
        base::saturating_sub(current.tick, base::saturating_add(previous.tick, previous.duration));
    // The part of the gate to keep rounds up, so the cut stays within the allowance: a duration of
    // 101 at 90 percent keeps 91 and may lose 10, or less if the release budget is smaller. If the
    // product cannot be computed, the whole duration is kept and no cut is allowed.
    const Tick kept = base::mul_div_ceil(previous.duration, release.retained_gate_percent, 100)
                          .value_or(previous.duration);
    pair.max_cut = std::min(timing.release_ticks, base::saturating_sub(previous.duration, kept));
    if (release.contour_rules) {
        const int written = std::abs(pair.written_interval);
        pair.approach_from = previous.step_kind == BassStepKind::Approach;
        // The bound applies only when the written interval is itself within 7 semitones, and the
        // octave rule only when it is exactly 12. A wider written leap is thus not rejected for
        // being what was asked for.
        pair.passing_bounded = (previous.step_kind == BassStepKind::PassingTone ||
                                current.step_kind == BassStepKind::PassingTone) &&
                               written <= 7;
        pair.octave_exact = (previous.step_kind == BassStepKind::Octave ||
                             current.step_kind == BassStepKind::Octave) &&
                            written == 12;
    }
    return pair;
}

// Returns nothing when the move is impossible, which is different from a high cost. All limits are
// tested before the price is computed, so cost only ranks moves that can be played.
std::optional<Transition> fingering_transition_cost(const FretCandidate& a, const FretCandidate& b,
                                                    const NotePair& pair, const Timing& timing) {
    const int played_interval = int{b.midi} - int{a.midi};
    const int played = std::abs(played_interval);
    // The written contour: an approach resolves by step, passing motion stays bounded, a
    // written octave keeps its exact signed interval.
    if (pair.approach_from && played > 2)
        return std::nullopt;
    if (pair.passing_bounded && played > 7)
        return std::nullopt;
    if (pair.octave_exact && played_interval != pair.written_interval)
        return std::nullopt;
    if (played > timing.options->leap_semitones)
        return std::nullopt;

    const unsigned strings = static_cast<unsigned>(std::abs(int{b.string} - int{a.string}));
    const bool same = a.plucking_finger == b.plucking_finger;
    // The plucking hand needs this much time between attacks; crossing more strings lengthens it,
    // and reusing a finger switches to the repeat time.
    if (pair.attack_gap < timing.attack_ticks(strings, same))
        return std::nullopt;

    const unsigned positions =
        static_cast<unsigned>(std::abs(int{b.hand_position} - int{a.hand_position}));
    const Tick shift = timing.shift_ticks(positions);
    // A fretted note holds the hand until it ends; an open string frees it at the attack.
    const Tick free = a.fretted ? pair.free_after_end : pair.attack_gap;
    // The part of the shift that does not fit into the free time: a shift of 50 ticks with 30 free
    // overlaps by 20, which passes only if the previous note may be cut by at least 20.
    const Tick overlap = base::saturating_sub(shift, free);
    // For an open string the free time is already the whole gap between attacks, so cutting the
    // note would gain nothing.
    if (!a.fretted && overlap > 0)
        return std::nullopt;
    if (overlap > pair.max_cut)
        return std::nullopt;

    // Position changes dominate. Reusing the finger, moving 2 positions, crossing 1 string and
    // needing a cut cost 2 + 40 + 5 + 1 = 48.
    const std::uint64_t cost =
        2u * (same ? 1u : 0u) + 20u * positions + 5u * strings + (overlap > 0 ? 1u : 0u);
    return Transition{cost, overlap};
}

std::expected<FingeringPath, FretboardError>
search_fingering_path(const BassHandOptions& options, std::uint16_t ticks_per_quarter,
                      const std::vector<BassNote>& notes, PhraseRelease release,
                      float tempo_ceiling) {
    // All limits are converted to ticks at the tempo ceiling, where a given time in milliseconds
    // takes the most ticks, so a path found here also has enough time at slower tempos.
    const Timing timing =
        make_timing(options, tempo_ceiling, ticks_per_quarter, release.release_ms);
    CandidateTable table;
    const fret::Tuning tuning = fret::standard_bass_tuning();
    for (std::uint8_t pc = 0; pc < 12; ++pc)
        table[pc] = bass_fret_candidates(options, tuning, pc);

    std::vector<FingeringLayer> layers;
    layers.reserve(notes.size());
    FingeringPath path;
    // Retained layers up to and including the last required note.
    std::size_t anchor = 0;

    for (std::size_t i = 0; i < notes.size(); ++i) {
        if (!notes[i].pitch) {
            return std::unexpected(
                FretboardError{FretboardError::InvalidTimeline{"input is validated"}});
        }
        std::vector<LayerEntry> entries =
            expand_fingering_layer(notes, i, layers, table, timing, release);
        const bool optional = is_optional(notes[i]);
        // An unreachable optional note adds no layer, so the next note connects straight to the
        // last retained one.
        if (entries.empty() && optional) {
            path.dropped.push_back(i);
            continue;
        }
        if (entries.empty()) {
            // The optional notes kept since the last required note may be what blocks this
            // one: give them up and try again from the last required note.
            if (layers.size() == anchor)
                return std::unexpected(unreachable(notes[i], i));
            for (std::size_t l = anchor; l < layers.size(); ++l) {
                path.dropped.push_back(layers[l].event_index);
            }
            layers.resize(anchor);
            // If no required note has been kept yet, the layers are now empty and this note is
            // treated as an opening note.
            entries = expand_fingering_layer(notes, i, layers, table, timing, release);
            if (entries.empty())
                return std::unexpected(unreachable(notes[i], i));
        }
        layers.push_back(FingeringLayer{std::move(entries), i});
        // Marks this required note as kept for good; later retries can remove only the layers
        // after it.
        if (!optional)
            anchor = layers.size();
    }
    // Notes given up on a retry are recorded after ones dropped earlier. If note 3 was kept, 4
    // dropped, and 5 then forces 3 out, the list reads 4, 3 until it is sorted.
    std::sort(path.dropped.begin(), path.dropped.end());
    // With no notes, or with all of them dropped, the result is a path without steps and not an
    // error.
    if (layers.empty())
        return path;
    if (layers.back().entries.empty()) {
        return std::unexpected(
            FretboardError{FretboardError::InvalidTimeline{"retained layers are nonempty"}});
    }

    // The cheapest entry of the last layer (the first on a tie), followed back.
    const std::vector<LayerEntry>& last = layers.back().entries;
    std::size_t chosen = 0;
    for (std::size_t e = 1; e < last.size(); ++e) {
        if (last[e].cost < last[chosen].cost)
            chosen = e;
    }
    path.total_cost = last[chosen].cost;
    path.steps.resize(layers.size());
    // Each predecessor indexes the layer just before, so the walk has to go from last to first.
    // The opening layer's predecessor is a placeholder that is read but never used.
    for (std::size_t l = layers.size(); l-- > 0;) {
        const LayerEntry& entry = layers[l].entries[chosen];
        path.steps[l] = PathStep{layers[l].event_index, entry.candidate, entry.overlap};
        chosen = entry.predecessor;
    }
    return path;
}

} // namespace arranger::fingering_detail
