#include "material/search/traversal.hpp"

#include <algorithm>
#include <bit>
#include <optional>

namespace fret::detail {

namespace {

bool contains(const std::vector<std::uint8_t>& classes, std::uint8_t pc) {
    return std::find(classes.begin(), classes.end(), pc) != classes.end();
}

std::uint16_t class_mask(const std::vector<std::uint8_t>& classes) {
    std::uint16_t mask = 0;
    for (const std::uint8_t pc : classes)
        if (pc < 12)
            mask = static_cast<std::uint16_t>(mask | (1U << pc));
    return mask;
}

std::int32_t total_order_key(float f) {
    const auto bits = std::bit_cast<std::int32_t>(f);
    // Negative floats order backwards in their bit pattern; flipping their magnitude bits
    // gives one signed order over all values, NaNs included.
    return bits ^ static_cast<std::int32_t>(static_cast<std::uint32_t>(bits >> 31) >> 1);
}

std::uint8_t shape_byte(const StringFret& sf) {
    switch (sf.kind) {
    case StringFretKind::Muted:
        return 0;
    case StringFretKind::Open:
        return 1;
    case StringFretKind::Fretted:
        break;
    }
    return static_cast<std::uint8_t>(sf.fret + 1);
}

// The comfort score of a shape from its lowest and highest fretted frets (-1 when nothing is
// fretted), the weight of its open strings, its fingers and barre, in the fixed order of
// operations of single precision.
float comfort_score(const VoicingSearchRequest& request, int low, int high, unsigned open_weight,
                    std::uint64_t highest_finger, bool barre, std::uint8_t lowest_pitch_class) {
    const float span = low < 0 ? 0.0f : static_cast<float>(high - low);
    const float lowest_fret = low < 0 ? 0.0f : static_cast<float>(low);
    const float a = 0.8f * static_cast<float>(highest_finger);
    const float b = 1.4f * span + a;
    const float c = 0.25f * lowest_fret + b;
    const float d = (barre ? 1.5f : 0.0f) + c;
    float score = -0.4f * static_cast<float>(open_weight) + d;
    if (request.bass_pitch_class == no_pitch_class && request.root_pitch_class != no_pitch_class &&
        lowest_pitch_class != request.root_pitch_class)
        score += 2.0f;
    return score;
}

// One choice of one string with what it contributes to the shape, worked out once per search
// rather than at every shape that holds it.
struct Choice {
    StringFret fret;
    std::uint8_t pitch = 0;       // the sounding pitch when the choice sounds
    std::uint16_t class_bit = 0;  // its pitch class as a bit; 0 when muted
    bool foreign = false;         // sounds a class outside the material on a free string
    std::uint8_t open_weight = 0; // the string's weight when it rings open
};

class Walker {
public:
    Walker(const VoicingSearchRequest& request,
           const std::array<std::vector<StringFret>, 6>& options,
           const std::function<bool()>& cancel)
        : request_(request), cancel_(cancel), allowed_(class_mask(request.allowed_pitch_classes)) {
        for (const std::uint8_t pc : request.required_pitch_classes) {
            if (pc < 12)
                required_ = static_cast<std::uint16_t>(required_ | (1U << pc));
            else
                unreachable_ = true; // no sounding pitch is of that class
        }
        for (std::size_t s = 0; s < 6; ++s) {
            const StringConstraintKind kind = request.string_constraints[s].kind;
            const bool constrained =
                kind == StringConstraintKind::Open || kind == StringConstraintKind::Pinned;
            choices_[s].reserve(options[s].size());
            for (const StringFret& option : options[s]) {
                Choice c;
                c.fret = option;
                if (option.sounds()) {
                    c.pitch = static_cast<std::uint8_t>(request.open_pitches[s] +
                                                        (option.is_fretted() ? option.fret : 0));
                    const unsigned pc = c.pitch % 12u;
                    c.class_bit = static_cast<std::uint16_t>(1U << pc);
                    c.foreign = ((allowed_ >> pc) & 1U) == 0 && !constrained;
                }
                if (option.kind == StringFretKind::Open)
                    c.open_weight = request.open_string_weights[s];
                choices_[s].push_back(c);
            }
            // The fretted choices can be searched by fret when they follow every other choice
            // in rising fret order, as the search's own option lists do.
            const std::vector<Choice>& list = choices_[s];
            std::size_t first = 0;
            while (first < list.size() && !list[first].fret.is_fretted())
                ++first;
            bool rising = true;
            for (std::size_t k = first + 1; k < list.size(); ++k)
                rising = rising && list[k].fret.is_fretted() &&
                         list[k - 1].fret.fret <= list[k].fret.fret;
            first_fretted_[s] = rising ? first : list.size();
        }
    }

    Traversal run() {
        visit<0>(Partial{});
        return std::move(out_);
    }

private:
    // What the strings chosen so far add up to: enough to judge a complete shape without
    // walking its strings again.
    struct Partial {
        std::uint8_t sounding = 0;
        bool gap = false;
        std::int16_t low_fret = 99;
        std::int16_t high_fret = -1;
        std::uint16_t classes = 0;
        std::int16_t lowest = 256; // lowest sounding pitch, 256 while nothing sounds
        std::int16_t highest = -1;
        std::uint8_t foreign = 0;
        // The fretted strings, how many of them stop the lowest fret, and the open strings'
        // weight: what the least possible score of the shape needs.
        std::uint8_t fretted = 0;
        std::uint8_t at_low = 0;
        std::uint16_t open_weight = 0;
    };

    bool stopped() const { return out_.result.truncated || out_.cancelled; }

    template <std::size_t depth> void visit(const Partial& at) {
        VoicingSearchResult& r = out_.result;
        ++r.nodes_visited;
        if (r.nodes_visited % 128 == 0 && cancel_ && cancel_()) {
            out_.cancelled = true;
            return;
        }
        if (r.nodes_visited > voicing_search_node_limit ||
            r.voicings_examined >= voicing_search_shape_limit) {
            r.truncated = true;
            return;
        }
        if (at.sounding + (6 - depth) < request_.min_strings)
            return;
        if constexpr (depth == 6) {
            ++r.voicings_examined;
            evaluate(at);
        } else {
            walk_choices<depth>(at);
        }
    }

    template <std::size_t depth> void walk_choices(const Partial& at) {
        const std::vector<Choice>& list = choices_[depth];
        // A choice skipped here is one the hand window or the gap rule refuses: trying it would
        // visit nothing, so only the choices that pass are walked, in their order.
        const bool only_muted = at.gap && !request_.interior_mutes_allowed;
        const std::size_t fretted = first_fretted_[depth];
        for (std::size_t k = 0; k < fretted; ++k) {
            if (!try_choice<depth>(at, list[k], only_muted))
                return;
        }
        if (fretted == list.size() || only_muted)
            return;
        // Rising frets: the window refuses a prefix below the highest fret held and, past it,
        // everything from the first refused fret on.
        auto k = list.begin() + static_cast<std::ptrdiff_t>(fretted);
        if (at.high_fret >= 0)
            k = std::partition_point(k, list.end(), [&](const Choice& c) {
                return c.fret.fret < at.high_fret && !within_span(at, c.fret.fret);
            });
        for (; k != list.end(); ++k) {
            if (!within_span(at, k->fret.fret))
                return;
            if (!try_choice<depth>(at, *k, false))
                return;
        }
    }

    std::uint8_t sounding_pitch(std::size_t s) const {
        return static_cast<std::uint8_t>(request_.open_pitches[s] +
                                         (shape_[s].is_fretted() ? shape_[s].fret : 0));
    }

    bool within_span(const Partial& at, std::uint8_t fret) const {
        return std::max<int>(at.high_fret, fret) - std::min<int>(at.low_fret, fret) <=
               request_.max_span;
    }

    // Walks one choice of the string at `depth`; false once the walk must stop.
    template <std::size_t depth>
    bool try_choice(const Partial& at, const Choice& choice, bool only_muted) {
        const StringFret option = choice.fret;
        if (option.sounds() && only_muted)
            return true;
        Partial next = at;
        // A string that frets nothing leaves the span as it was, and every span held so far
        // fits the window.
        if (option.is_fretted()) {
            if (option.fret < next.low_fret)
                next.at_low = 1;
            else if (option.fret == next.low_fret)
                ++next.at_low;
            next.low_fret = std::min<std::int16_t>(next.low_fret, option.fret);
            next.high_fret = std::max<std::int16_t>(next.high_fret, option.fret);
            if (next.high_fret - next.low_fret > request_.max_span)
                return true;
            ++next.fretted;
        }
        next.open_weight = static_cast<std::uint16_t>(next.open_weight + choice.open_weight);
        shape_[depth] = option;
        if (option.sounds()) {
            ++next.sounding;
            next.classes = static_cast<std::uint16_t>(next.classes | choice.class_bit);
            next.lowest = std::min<std::int16_t>(next.lowest, choice.pitch);
            next.highest = std::max<std::int16_t>(next.highest, choice.pitch);
            next.foreign = static_cast<std::uint8_t>(next.foreign + (choice.foreign ? 1 : 0));
        } else {
            next.gap = at.gap || at.sounding > 0;
        }
        visit<depth + 1>(next);
        return !stopped();
    }

    void evaluate(const Partial& at) {
        const VoicingSearchRequest& q = request_;
        if (unreachable_ || (required_ & ~at.classes) != 0)
            return;
        if (at.highest < 0)
            return; // nothing sounds: min_strings >= 1 prunes this before it gets here
        const auto lowest = static_cast<std::uint8_t>(at.lowest);
        const auto highest = static_cast<std::uint8_t>(at.highest);
        const auto low_pc = static_cast<std::uint8_t>(lowest % 12);
        const auto high_pc = static_cast<std::uint8_t>(highest % 12);
        if (q.bass_pitch_class != no_pitch_class && low_pc != q.bass_pitch_class)
            return;
        if (q.top_pitch_class != no_pitch_class && high_pc != q.top_pitch_class)
            return;
        if (q.top_pitch && highest != *q.top_pitch)
            return;
        // A class outside the material may still sound as the named bass or top note.
        for (std::size_t s = 0; at.foreign > 0 && s < 6; ++s) {
            if (!shape_[s].sounds())
                continue;
            const std::uint8_t pitch = sounding_pitch(s);
            const auto pc = static_cast<std::uint8_t>(pitch % 12);
            if ((allowed_ >> pc) & 1U)
                continue;
            if (pitch == lowest && pc == q.bass_pitch_class)
                continue;
            if (pitch == highest && (pc == q.top_pitch_class || q.top_pitch))
                continue;
            const StringConstraintKind kind = q.string_constraints[s].kind;
            if (kind == StringConstraintKind::Open || kind == StringConstraintKind::Pinned)
                continue;
            return;
        }
        if (cannot_be_kept(at, low_pc))
            return;
        auto fingering = assign_chord_fingers(shape_, q.barre_allowed);
        if (!fingering)
            return;
        const VoicingRank rank = rank_voicing(q, shape_, *fingering, low_pc);
        FrettedVoicing voicing;
        voicing.frets = shape_;
        for (std::size_t s = 0; s < 6; ++s)
            if (shape_[s].sounds())
                voicing.pitches[s] = sounding_pitch(s);

        VoicingCandidate c;
        for (const auto& p : voicing.pitches) {
            if (p && !contains(c.pitch_classes, static_cast<std::uint8_t>(*p % 12)))
                c.pitch_classes.push_back(static_cast<std::uint8_t>(*p % 12));
        }
        c.fingering = std::move(fingering->assignments);
        c.voicing = voicing;
        c.score = rank.score;
        c.barre = fingering->barre;
        c.difficulty = rank.difficulty;
        keep(std::move(c));
    }

    // Once the collection is full, a shape whose least possible score already ranks after the
    // last kept candidate is not kept whatever its fingering: the fingering is not worked out.
    // Every finger off the barre needs a finger of its own, and a barre only adds to the score,
    // so the score with the fewest fingers the shape can take and no barre is never above its
    // real one (the score only grows with the finger count and the barre, rounding included).
    bool cannot_be_kept(const Partial& at, std::uint8_t low_pc) const {
        const auto& kept = out_.result.candidates;
        if (kept.size() < request_.result_limit || kept.empty())
            return false;
        const std::uint64_t fewest =
            at.fretted == 0 ? 0 : std::uint64_t{at.fretted} - at.at_low + 1;
        const int low = at.fretted == 0 ? -1 : at.low_fret;
        const float floor =
            comfort_score(request_, low, at.high_fret, at.open_weight, fewest, false, low_pc);
        return floor > kept.back().score;
    }

    // The bounded collection: the result_limit least candidates in result order.
    void keep(VoicingCandidate c) {
        auto& kept = out_.result.candidates;
        if (kept.size() >= request_.result_limit && !candidate_before(c, kept.back()))
            return;
        kept.insert(std::upper_bound(kept.begin(), kept.end(), c, candidate_before), std::move(c));
        if (kept.size() > request_.result_limit)
            kept.pop_back();
    }

    const VoicingSearchRequest& request_;
    const std::function<bool()>& cancel_;
    // The request's pitch classes as bit sets, for the checks made once per shape.
    std::uint16_t allowed_ = 0;
    std::uint16_t required_ = 0;
    bool unreachable_ = false;
    std::array<std::vector<Choice>, 6> choices_;
    // Where each string's fretted choices begin in rising fret order; the list's size when
    // they do not, and every choice is then tried in turn.
    std::array<std::size_t, 6> first_fretted_{};
    StringFrets shape_{};
    Traversal out_;
};

} // namespace

std::vector<StringFret> string_options(const VoicingSearchRequest& request, std::size_t string) {
    const StringConstraint c = request.string_constraints[string];
    switch (c.kind) {
    case StringConstraintKind::Muted:
        return {StringFret::muted()};
    case StringConstraintKind::Open:
        return {StringFret::open()};
    case StringConstraintKind::Pinned:
        return {StringFret::fretted(c.fret)};
    case StringConstraintKind::Free:
        break;
    }
    std::vector<StringFret> options{StringFret::muted()};
    for (int f = 0; f <= request.fret_max; ++f) {
        if (f >= 1 && f < request.fret_min)
            continue;
        const int pitch = request.open_pitches[string] + f;
        const auto pc = static_cast<std::uint8_t>(pitch % 12);
        const bool offered = contains(request.allowed_pitch_classes, pc) ||
                             pc == request.bass_pitch_class || pc == request.top_pitch_class ||
                             (request.top_pitch && pitch == *request.top_pitch);
        if (offered)
            options.push_back(f == 0 ? StringFret::open()
                                     : StringFret::fretted(static_cast<std::uint8_t>(f)));
    }
    return options;
}

VoicingRank rank_voicing(const VoicingSearchRequest& request, const StringFrets& frets,
                         const ChordFingering& fingering, std::uint8_t lowest_pitch_class) {
    int low = -1;
    int high = -1;
    unsigned open_weight = 0;
    for (std::size_t s = 0; s < 6; ++s) {
        if (frets[s].is_fretted()) {
            low = low < 0 ? frets[s].fret : std::min<int>(low, frets[s].fret);
            high = std::max<int>(high, frets[s].fret);
        } else if (frets[s].kind == StringFretKind::Open) {
            open_weight += request.open_string_weights[s];
        }
    }
    const bool barre = fingering.barre.has_value();
    const float score = comfort_score(request, low, high, open_weight, fingering.highest_finger,
                                      barre, lowest_pitch_class);
    const float span = low < 0 ? 0.0f : static_cast<float>(high - low);

    VoicingRank rank{score, VoicingDifficulty::Hard};
    const int highest_fret_played = high < 0 ? 0 : high;
    if (highest_fret_played < 4 && span < 4.0f && !barre && score <= 5.5f)
        rank.difficulty = VoicingDifficulty::Easy;
    else if (span < 5.0f && score <= 11.5f)
        rank.difficulty = VoicingDifficulty::Medium;
    return rank;
}

bool candidate_before(const VoicingCandidate& a, const VoicingCandidate& b) {
    const std::int32_t ka = total_order_key(a.score);
    const std::int32_t kb = total_order_key(b.score);
    if (ka != kb)
        return ka < kb;
    for (std::size_t s = 0; s < 6; ++s) {
        const std::uint8_t x = shape_byte(a.voicing.frets[s]);
        const std::uint8_t y = shape_byte(b.voicing.frets[s]);
        if (x != y)
            return x < y;
    }
    return false;
}

Traversal traverse_voicing_space(const VoicingSearchRequest& request,
                                 const std::array<std::vector<StringFret>, 6>& options,
                                 const std::function<bool()>& cancel) {
    return Walker(request, options, cancel).run();
}

} // namespace fret::detail
