#include "playability/fretboard/search.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "playability/fretboard/reachability.hpp"

namespace arranger::fingering_detail {

namespace {

using base::Tick;

// A semitone of octave substitution costs far more than any hand movement, so a written pitch
// is always preferred when it can be reached.
constexpr std::uint64_t substitution_cost_per_semitone = 10000;
constexpr std::uint64_t unreachable = TransitionTable::forbidden;

// A string offers a pitch class at one fret of 1..=11, or at the open string and fret 12: at
// most 12 hand positions for the open string and 4 for fret 12, by two plucking fingers, so 32
// candidates; four strings give at most 128, and a candidate's index fits in a byte.
constexpr std::size_t max_layer_size = 128;

using Candidates = std::vector<FretCandidate>;
using LayerCosts = std::array<std::uint64_t, max_layer_size>;

/// The ways to play one note, in table order (fret position, hand position, plucking finger),
/// with the runs of candidates that share a fret position: a run has one string, one pitch and
/// one fretted state, so the played interval and the strings crossed are tested once per run.
/// Within a run every hand position comes as two candidates in a row, one per plucking finger.
struct CandidateSet {
    Candidates candidates;
    /// The first index of every run, then the set's size.
    std::vector<std::uint8_t> run_starts;
};

CandidateSet candidate_set(Candidates candidates) {
    CandidateSet set;
    for (std::size_t e = 0; e < candidates.size(); ++e) {
        if (e == 0 || candidates[e].string != candidates[e - 1].string ||
            candidates[e].fret != candidates[e - 1].fret) {
            set.run_starts.push_back(static_cast<std::uint8_t>(e));
        }
    }
    set.run_starts.push_back(static_cast<std::uint8_t>(candidates.size()));
    set.candidates = std::move(candidates);
    return set;
}

/// One kept note of the search: its candidates and, for each, the index of its cheapest
/// predecessor in the layer below, stored from `first_link` on in the shared link list.
struct Layer {
    std::uint32_t event_index = 0;
    std::uint32_t first_link = 0;
    const CandidateSet* set = nullptr;
};

bool is_optional(const BassNote& note) {
    return !note.accent &&
           (note.step_kind == BassStepKind::PassingTone ||
            note.step_kind == BassStepKind::GhostNote || note.step_kind == BassStepKind::Approach);
}

std::uint64_t distance(std::uint8_t a, std::uint8_t b) {
    return static_cast<std::uint64_t>(std::abs(int{a} - int{b}));
}

unsigned apart(std::uint8_t a, std::uint8_t b) {
    return static_cast<unsigned>(std::abs(int{a} - int{b}));
}

std::size_t interval_index(const FretCandidate& a, const FretCandidate& b) {
    return static_cast<std::size_t>(int{b.midi} - int{a.midi} + TransitionTable::widest_interval);
}

/// The costs of an opening note: the substitution distance, then lower hand positions first.
bool open_layer(const Candidates& candidates, std::uint8_t written, LayerCosts& costs) {
    for (std::size_t e = 0; e < candidates.size(); ++e) {
        const FretCandidate& c = candidates[e];
        costs[e] = substitution_cost_per_semitone * distance(c.midi, written) + c.hand_position;
    }
    return !candidates.empty();
}

/// A transition table with its hand-shift entries also laid out by signed hand positions moved
/// (hand_positions - 1 + N's minus P's), and the facts of the note pair it was made from.
struct StepTable {
    TransitionTable table;
    std::array<std::array<std::uint64_t, 2 * hand_positions - 1>, 2> by_offset{};
    NotePair facts;
};

/// The tables of the last few note pairs. A table reads nothing of its pair but these facts and
/// the search's timing, and a line's rhythm repeats a few gaps and lengths, so most pairs find
/// theirs already made.
class StepTables {
public:
    const StepTable& of(const NotePair& pair, const Timing& timing) {
        for (std::size_t k = 0; k < made_; ++k)
            if (same_facts(pair, tables_[k].facts))
                return tables_[k];
        StepTable& step = tables_[next_];
        next_ = (next_ + 1) % tables_.size();
        made_ = std::min(made_ + 1, tables_.size());
        step.table = make_transition_table(pair, timing);
        for (std::size_t fretted = 0; fretted < 2; ++fretted) {
            for (std::size_t d = 0; d < hand_positions; ++d) {
                step.by_offset[fretted][hand_positions - 1 + d] = step.table.shift[fretted][d];
                step.by_offset[fretted][hand_positions - 1 - d] = step.table.shift[fretted][d];
            }
        }
        step.facts = pair;
        return step;
    }

private:
    static bool same_facts(const NotePair& a, const NotePair& b) {
        return a.attack_gap == b.attack_gap && a.free_after_end == b.free_after_end &&
               a.max_cut == b.max_cut && a.approach_from == b.approach_from &&
               a.passing_bounded == b.passing_bounded && a.octave_exact == b.octave_exact &&
               (!a.octave_exact || a.written_interval == b.written_interval);
    }

    std::array<StepTable, 8> tables_;
    std::size_t made_ = 0;
    std::size_t next_ = 0;
};

/// The costs of a note's candidates, each through its cheapest predecessor of the layer below
/// (whose unreachable candidates cost `unreachable`), and the index of that predecessor; true
/// when any candidate is reachable. A transition's cost is the sum of its three table entries.
///
/// The sum is taken run by run on both sides. Within a run of the layer below, the two
/// candidates of one hand position share the hand-shift entry, so for each plucking finger of a
/// run of this note the cheaper of the two (the first on a tie) is found once per hand position
/// and serves every candidate of that run with that finger; each candidate then adds only the
/// shift entry per hand position. The totals are the same sums in the same order of
/// predecessors, so the cheapest and the earliest on a tie stay as they were.
bool expand_layer(const CandidateSet& below, const LayerCosts& below_costs, const CandidateSet& set,
                  std::uint8_t written, const StepTable& step, LayerCosts& costs,
                  std::uint8_t* links) {
    const TransitionTable& table = step.table;
    const Candidates& from_candidates = below.candidates;
    const Candidates& candidates = set.candidates;
    LayerCosts best;
    std::array<std::uint8_t, max_layer_size> from{};
    std::fill_n(best.begin(), candidates.size(), unreachable);
    // Per hand position of a run below: the cheaper of its two candidates for each plucking
    // finger of the current run, and which one it was.
    constexpr std::size_t most_hands = max_layer_size / 2;
    std::array<std::array<std::uint64_t, most_hands>, 2> pair_cost;
    std::array<std::array<std::uint8_t, most_hands>, 2> pair_from;
    std::array<std::uint8_t, most_hands> pair_slot;
    for (std::size_t q = 0; q + 1 < set.run_starts.size(); ++q) {
        const std::size_t c_first = set.run_starts[q];
        const std::size_t c_end = set.run_starts[q + 1];
        const FretCandidate& c_head = candidates[c_first];
        const std::size_t fingers = std::min<std::size_t>(2, c_end - c_first);
        for (std::size_t r = 0; r + 1 < below.run_starts.size(); ++r) {
            const std::size_t first = below.run_starts[r];
            const std::size_t end = below.run_starts[r + 1];
            const FretCandidate& head = from_candidates[first];
            const std::uint64_t interval = table.interval[interval_index(head, c_head)];
            const auto& crossing = table.crossing[apart(head.string, c_head.string)];
            // A run that the interval or the strings crossed rule out cannot give a total below
            // `unreachable`, so it is passed over whole.
            if (interval >= unreachable || std::min(crossing[0], crossing[1]) >= unreachable)
                continue;
            const std::uint64_t other_finger = interval + crossing[0];
            const std::uint64_t same_finger = interval + crossing[1];
            const auto& shift = step.by_offset[head.fretted ? 1 : 0];
            const std::size_t hands = (end - first) / 2;
            // The run's hand positions each moved up by hand_positions - 1, so that the shift entry
            // towards a candidate's hand position h is read at (that slot - h).
            for (std::size_t k = 0; k < hands; ++k)
                pair_slot[k] = static_cast<std::uint8_t>(
                    from_candidates[first + 2 * k].hand_position + hand_positions - 1);
            for (std::size_t f = 0; f < fingers; ++f) {
                const std::uint8_t finger = candidates[c_first + f].plucking_finger;
                for (std::size_t k = 0; k < hands; ++k) {
                    const std::size_t p = first + 2 * k;
                    const std::uint64_t t0 =
                        below_costs[p] +
                        (from_candidates[p].plucking_finger == finger ? same_finger : other_finger);
                    const std::uint64_t t1 =
                        below_costs[p + 1] + (from_candidates[p + 1].plucking_finger == finger
                                                  ? same_finger
                                                  : other_finger);
                    pair_cost[f][k] = t1 < t0 ? t1 : t0;
                    pair_from[f][k] = static_cast<std::uint8_t>(t1 < t0 ? p + 1 : p);
                }
            }
            for (std::size_t e = c_first; e < c_end; ++e) {
                const FretCandidate& c = candidates[e];
                const std::size_t f =
                    c.plucking_finger == candidates[c_first].plucking_finger ? 0 : 1;
                const auto& row = pair_cost[f];
                std::uint64_t e_best = best[e];
                std::uint8_t e_from = from[e];
                for (std::size_t k = 0; k < hands; ++k) {
                    const std::uint64_t total =
                        row[k] + shift[static_cast<std::size_t>(pair_slot[k] - c.hand_position)];
                    e_from = total < e_best ? pair_from[f][k] : e_from;
                    e_best = total < e_best ? total : e_best;
                }
                best[e] = e_best;
                from[e] = e_from;
            }
        }
    }
    bool reached = false;
    for (std::size_t e = 0; e < candidates.size(); ++e) {
        links[e] = from[e];
        if (best[e] < unreachable) {
            costs[e] =
                best[e] + substitution_cost_per_semitone * distance(candidates[e].midi, written);
            reached = true;
        } else {
            costs[e] = unreachable;
        }
    }
    return reached;
}

/// The ticks by which P must be cut for the hand to move `positions` hand positions: a fretted
/// note holds the hand until it ends, an open string frees it at the attack.
Tick hand_overlap(bool fretted, unsigned positions, const NotePair& pair, const Timing& timing) {
    const Tick free = fretted ? pair.free_after_end : pair.attack_gap;
    return base::saturating_sub(timing.shift[positions], free);
}

FretboardError unreachable_note(const BassNote& note, std::size_t index) {
    return FretboardError{FretboardError::RequiredNoteUnreachable{index, note.tick}};
}

FretboardError internal_error(const char* text) {
    return FretboardError{FretboardError::InvalidTimeline{text}};
}

/// The candidates of every pitch class, and of every pitch alone (the same candidates in the
/// same order) for notes that must keep their written pitch.
struct CandidateTables {
    std::array<CandidateSet, 12> by_class;
    std::array<CandidateSet, highest_bass_midi - lowest_bass_midi + 1> by_pitch;
};

/// The candidate tables for a hand: they depend only on its technique and width, so the last
/// hand's stay made for the next search on the same thread.
std::expected<const CandidateTables*, FretboardError>
candidate_tables(const BassHandOptions& options) {
    struct Made {
        bool valid = false;
        BassTechnique technique = BassTechnique::Fingerstyle;
        std::uint8_t hand_width = 0;
        CandidateTables tables;
    };
    thread_local Made made;
    if (made.valid && made.technique == options.technique && made.hand_width == options.hand_width)
        return &made.tables;
    made.valid = false;
    made.tables = CandidateTables{};
    const fret::Tuning tuning = fret::standard_bass_tuning();
    for (std::uint8_t pc = 0; pc < 12; ++pc) {
        Candidates candidates = bass_fret_candidates(options, tuning, pc);
        if (candidates.size() > max_layer_size)
            return std::unexpected(internal_error("a pitch class has at most 128 candidates"));
        std::array<Candidates, 3> octaves;
        for (const FretCandidate& c : candidates)
            octaves[(c.midi - lowest_bass_midi) / 12].push_back(c);
        for (Candidates& octave : octaves) {
            if (!octave.empty()) {
                const std::uint8_t midi = octave.front().midi;
                made.tables.by_pitch[midi - lowest_bass_midi] = candidate_set(std::move(octave));
            }
        }
        made.tables.by_class[pc] = candidate_set(std::move(candidates));
    }
    made.valid = true;
    made.technique = options.technique;
    made.hand_width = options.hand_width;
    return &made.tables;
}

} // namespace

Tick Timing::ceil_ticks(double ms) const {
    return base::ms_to_ticks_ceil(ms, tempo, ticks_per_quarter);
}

Tick Timing::attack_ticks(unsigned strings_crossed, bool same_finger) const {
    if (strings_crossed < attack.size())
        return attack[strings_crossed][same_finger ? 1 : 0];
    const unsigned ms = options->crossing_ms * strings_crossed +
                        (same_finger ? options->repeat_ms : options->attack_ms);
    return ceil_ticks(static_cast<double>(ms));
}

Timing make_timing(const BassHandOptions& options, float tempo_ceiling,
                   std::uint16_t ticks_per_quarter, std::uint16_t release_ms) {
    Timing t;
    t.options = &options;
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

NotePair make_note_pair(const BassNote& previous, const BassNote& current, const Timing& timing,
                        PhraseRelease release) {
    NotePair pair;
    pair.previous = &previous;
    pair.current = &current;
    pair.written_interval = int{*current.pitch} - int{*previous.pitch};
    pair.attack_gap = base::saturating_sub(current.tick, previous.tick);
    pair.free_after_end =
        base::saturating_sub(current.tick, base::saturating_add(previous.tick, previous.duration));
    const Tick kept = base::mul_div_ceil(previous.duration, release.retained_gate_percent, 100)
                          .value_or(previous.duration);
    pair.max_cut = std::min(timing.release_ticks, base::saturating_sub(previous.duration, kept));
    if (release.contour_rules) {
        const int written = std::abs(pair.written_interval);
        pair.approach_from = previous.step_kind == BassStepKind::Approach;
        pair.passing_bounded = (previous.step_kind == BassStepKind::PassingTone ||
                                current.step_kind == BassStepKind::PassingTone) &&
                               written <= 7;
        pair.octave_exact = (previous.step_kind == BassStepKind::Octave ||
                             current.step_kind == BassStepKind::Octave) &&
                            written == 12;
    }
    return pair;
}

TransitionTable make_transition_table(const NotePair& pair, const Timing& timing) {
    TransitionTable table;
    // The written contour: an approach resolves by step, passing motion stays bounded, a
    // written octave keeps its exact signed interval; and no leap beyond the hand's.
    int widest = std::min<int>(timing.options->leap_semitones, TransitionTable::widest_interval);
    if (pair.approach_from)
        widest = std::min(widest, 2);
    if (pair.passing_bounded)
        widest = std::min(widest, 7);
    table.interval.fill(TransitionTable::forbidden);
    const auto at = [](int interval) {
        return static_cast<std::size_t>(interval + TransitionTable::widest_interval);
    };
    if (pair.octave_exact) {
        if (std::abs(pair.written_interval) <= widest)
            table.interval[at(pair.written_interval)] = 0;
    } else {
        std::fill(table.interval.begin() + static_cast<std::ptrdiff_t>(at(-widest)),
                  table.interval.begin() + static_cast<std::ptrdiff_t>(at(widest)) + 1, 0);
    }
    for (unsigned strings = 0; strings < TransitionTable::strings; ++strings) {
        for (const unsigned same : {0u, 1u}) {
            const bool recovered = pair.attack_gap >= timing.attack[strings][same];
            table.crossing[strings][same] =
                recovered ? 2u * same + 5u * strings : TransitionTable::forbidden;
        }
    }
    for (const bool fretted : {false, true}) {
        for (unsigned positions = 0; positions < hand_positions; ++positions) {
            const Tick overlap = hand_overlap(fretted, positions, pair, timing);
            const bool allowed = (fretted || overlap == 0) && overlap <= pair.max_cut;
            table.shift[fretted ? 1 : 0][positions] =
                allowed ? 20u * positions + (overlap > 0 ? 1u : 0u) : TransitionTable::forbidden;
            table.overlap[fretted ? 1 : 0][positions] = overlap;
        }
    }
    return table;
}

std::optional<Transition> fingering_transition_cost(const FretCandidate& a, const FretCandidate& b,
                                                    const NotePair& pair, const Timing& timing) {
    const auto in_table = [](const FretCandidate& c) {
        return c.midi >= lowest_bass_midi && c.midi <= highest_bass_midi && c.string >= 1 &&
               c.string <= TransitionTable::strings && c.hand_position >= 1 &&
               c.hand_position <= hand_positions;
    };
    if (!in_table(a) || !in_table(b))
        return std::nullopt;
    const TransitionTable table = make_transition_table(pair, timing);
    const unsigned positions = apart(a.hand_position, b.hand_position);
    const std::uint64_t cost =
        table.interval[interval_index(a, b)] +
        table.crossing[apart(a.string, b.string)][a.plucking_finger == b.plucking_finger ? 1 : 0] +
        table.shift[a.fretted ? 1 : 0][positions];
    if (cost >= TransitionTable::forbidden)
        return std::nullopt;
    return Transition{cost, table.overlap[a.fretted ? 1 : 0][positions]};
}

std::expected<FingeringPath, FretboardError>
search_fingering_path(const BassHandOptions& options, std::uint16_t ticks_per_quarter,
                      const std::vector<BassNote>& notes, PhraseRelease release,
                      float tempo_ceiling) {
    const Timing timing =
        make_timing(options, tempo_ceiling, ticks_per_quarter, release.release_ms);
    const auto tables = candidate_tables(options);
    if (!tables)
        return std::unexpected(tables.error());
    const auto& by_class = (*tables)->by_class;
    const auto& by_pitch = (*tables)->by_pitch;
    const auto candidates_of = [&](const BassNote& note) -> const CandidateSet& {
        return options.octave_substitution ? by_class[*note.pitch % 12]
                                           : by_pitch[*note.pitch - lowest_bass_midi];
    };

    std::size_t most_links = 0;
    for (const BassNote& note : notes) {
        if (!note.pitch || *note.pitch < lowest_bass_midi || *note.pitch > highest_bass_midi)
            return std::unexpected(internal_error("input is validated"));
        most_links += candidates_of(note).candidates.size();
    }
    // Only the costs of the last layer and of the last required note's layer are kept (a
    // blocked note searches again from the latter); the links of every layer stay for the walk
    // back, in one list reserved up front so that it never grows by copying.
    std::vector<Layer> layers;
    layers.reserve(notes.size());
    std::vector<std::uint8_t> links;
    links.reserve(most_links);
    LayerCosts last_costs{};
    LayerCosts anchor_costs{};
    LayerCosts costs{};
    StepTables steps;
    FingeringPath path;
    // Retained layers up to and including the last required note.
    std::size_t anchor = 0;

    const auto expand = [&](std::size_t i) {
        const Candidates& candidates = candidates_of(notes[i]).candidates;
        links.resize(links.size() + candidates.size());
        std::uint8_t* own_links = links.data() + links.size() - candidates.size();
        if (layers.empty())
            return open_layer(candidates, *notes[i].pitch, costs);
        const Layer& below = layers.back();
        const NotePair pair = make_note_pair(notes[below.event_index], notes[i], timing, release);
        return expand_layer(*below.set, last_costs, candidates_of(notes[i]), *notes[i].pitch,
                            steps.of(pair, timing), costs, own_links);
    };

    for (std::size_t i = 0; i < notes.size(); ++i) {
        const std::size_t first_link = links.size();
        bool reached = expand(i);
        const bool optional = is_optional(notes[i]);
        if (!reached && optional) {
            links.resize(first_link);
            path.dropped.push_back(i);
            continue;
        }
        if (!reached) {
            // The optional notes kept since the last required note may be what blocks this
            // one: give them up and try again from the last required note.
            if (layers.size() == anchor)
                return std::unexpected(unreachable_note(notes[i], i));
            for (std::size_t l = anchor; l < layers.size(); ++l) {
                path.dropped.push_back(layers[l].event_index);
            }
            links.resize(layers[anchor].first_link);
            layers.resize(anchor);
            last_costs = anchor_costs;
            reached = expand(i);
            if (!reached)
                return std::unexpected(unreachable_note(notes[i], i));
        }
        const CandidateSet& set = candidates_of(notes[i]);
        const std::size_t size = set.candidates.size();
        layers.push_back(Layer{static_cast<std::uint32_t>(i),
                               static_cast<std::uint32_t>(links.size() - size), &set});
        std::copy_n(costs.begin(), size, last_costs.begin());
        if (!optional) {
            anchor = layers.size();
            std::copy_n(costs.begin(), size, anchor_costs.begin());
        }
    }
    std::sort(path.dropped.begin(), path.dropped.end());
    if (layers.empty())
        return path;

    // The cheapest candidate of the last layer (the first on a tie), followed back; each step's
    // cut is worked out again from the same rule its transition was chosen by.
    std::size_t chosen = 0;
    for (std::size_t e = 1; e < layers.back().set->candidates.size(); ++e) {
        if (last_costs[e] < last_costs[chosen])
            chosen = e;
    }
    path.total_cost = last_costs[chosen];
    path.steps.resize(layers.size());
    for (std::size_t l = layers.size(); l-- > 0;) {
        const Layer& layer = layers[l];
        const FretCandidate& candidate = layer.set->candidates[chosen];
        const std::size_t from = links[layer.first_link + chosen];
        Tick overlap = 0;
        if (l > 0) {
            const Layer& below = layers[l - 1];
            const FretCandidate& previous = below.set->candidates[from];
            const NotePair pair =
                make_note_pair(notes[below.event_index], notes[layer.event_index], timing, release);
            overlap =
                hand_overlap(previous.fretted,
                             apart(previous.hand_position, candidate.hand_position), pair, timing);
        }
        path.steps[l] = PathStep{layer.event_index, candidate, overlap};
        chosen = from;
    }
    return path;
}

} // namespace arranger::fingering_detail
