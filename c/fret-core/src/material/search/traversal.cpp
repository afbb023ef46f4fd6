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

class Walker {
public:
    Walker(const VoicingSearchRequest& request,
           const std::array<std::vector<StringFret>, 6>& options,
           const std::function<bool()>& cancel)
        : request_(request), options_(options), cancel_(cancel),
          allowed_(class_mask(request.allowed_pitch_classes)) {
        for (const std::uint8_t pc : request.required_pitch_classes) {
            if (pc < 12)
                required_ = static_cast<std::uint16_t>(required_ | (1U << pc));
            else
                unreachable_ = true; // no sounding pitch is of that class
        }
    }

    Traversal run() {
        visit(0, 0, false);
        return std::move(out_);
    }

private:
    bool stopped() const { return out_.result.truncated || out_.cancelled; }

    void visit(std::size_t depth, std::size_t sounding, bool gap) {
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
        if (sounding + (6 - depth) < request_.min_strings)
            return;
        if (depth == 6) {
            ++r.voicings_examined;
            evaluate();
            return;
        }
        const bool any_sounding = sounding > 0;
        for (const StringFret& option : options_[depth]) {
            if (option.sounds() && gap && !request_.interior_mutes_allowed)
                continue;
            shape_[depth] = option;
            if (fret_span(depth) > request_.max_span)
                continue;
            const bool next_gap = gap || (!option.sounds() && any_sounding);
            visit(depth + 1, sounding + (option.sounds() ? 1 : 0), next_gap);
            if (stopped())
                return;
        }
    }

    int fret_span(std::size_t depth) const {
        int low = 99;
        int high = -1;
        for (std::size_t s = 0; s <= depth; ++s) {
            if (shape_[s].is_fretted()) {
                low = std::min<int>(low, shape_[s].fret);
                high = std::max<int>(high, shape_[s].fret);
            }
        }
        return high < 0 ? 0 : high - low;
    }

    void evaluate() {
        const VoicingSearchRequest& q = request_;
        FrettedVoicing voicing;
        voicing.frets = shape_;
        std::optional<std::uint8_t> lowest;
        std::optional<std::uint8_t> highest;
        for (std::size_t s = 0; s < 6; ++s) {
            if (!shape_[s].sounds())
                continue;
            const auto pitch = static_cast<std::uint8_t>(
                q.open_pitches[s] + (shape_[s].is_fretted() ? shape_[s].fret : 0));
            voicing.pitches[s] = pitch;
            lowest = lowest ? std::min(*lowest, pitch) : pitch;
            highest = highest ? std::max(*highest, pitch) : pitch;
        }
        std::uint16_t sounding_classes = 0;
        for (const auto& p : voicing.pitches)
            if (p)
                sounding_classes = static_cast<std::uint16_t>(sounding_classes | (1U << (*p % 12)));
        if (unreachable_ || (required_ & ~sounding_classes) != 0)
            return;
        if (!lowest)
            return; // nothing sounds: min_strings >= 1 prunes this before it gets here
        const auto low_pc = static_cast<std::uint8_t>(*lowest % 12);
        const auto high_pc = static_cast<std::uint8_t>(*highest % 12);
        if (q.bass_pitch_class != no_pitch_class && low_pc != q.bass_pitch_class)
            return;
        if (q.top_pitch_class != no_pitch_class && high_pc != q.top_pitch_class)
            return;
        if (q.top_pitch && *highest != *q.top_pitch)
            return;
        for (std::size_t s = 0; s < 6; ++s) {
            if (!voicing.pitches[s])
                continue;
            const std::uint8_t pitch = *voicing.pitches[s];
            const auto pc = static_cast<std::uint8_t>(pitch % 12);
            if ((allowed_ >> pc) & 1U)
                continue;
            if (pitch == *lowest && pc == q.bass_pitch_class)
                continue;
            if (pitch == *highest && (pc == q.top_pitch_class || q.top_pitch))
                continue;
            const StringConstraintKind kind = q.string_constraints[s].kind;
            if (kind == StringConstraintKind::Open || kind == StringConstraintKind::Pinned)
                continue;
            return;
        }
        if (cannot_be_kept(low_pc))
            return;
        auto fingering = assign_chord_fingers(shape_, q.barre_allowed);
        if (!fingering)
            return;
        const VoicingRank rank = rank_voicing(q, shape_, *fingering, low_pc);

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
    bool cannot_be_kept(std::uint8_t low_pc) const {
        const auto& kept = out_.result.candidates;
        if (kept.size() < request_.result_limit || kept.empty())
            return false;
        std::size_t fretted = 0;
        std::uint8_t lowest_fret = 0;
        for (const StringFret& sf : shape_)
            if (sf.is_fretted()) {
                lowest_fret = fretted == 0 ? sf.fret : std::min(lowest_fret, sf.fret);
                ++fretted;
            }
        std::size_t at_lowest = 0;
        for (const StringFret& sf : shape_)
            if (sf.is_fretted() && sf.fret == lowest_fret)
                ++at_lowest;
        ChordFingering fewest;
        fewest.highest_finger = fretted == 0 ? 0 : fretted - at_lowest + 1;
        const VoicingRank floor = rank_voicing(request_, shape_, fewest, low_pc);
        return floor.score > kept.back().score;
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
    const std::array<std::vector<StringFret>, 6>& options_;
    const std::function<bool()>& cancel_;
    // The request's pitch classes as bit sets, for the checks made once per shape.
    std::uint16_t allowed_ = 0;
    std::uint16_t required_ = 0;
    bool unreachable_ = false;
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
    const float span = low < 0 ? 0.0f : static_cast<float>(high - low);
    const float lowest_fret = low < 0 ? 0.0f : static_cast<float>(low);
    const bool barre = fingering.barre.has_value();
    const float a = 0.8f * static_cast<float>(fingering.highest_finger);
    const float b = 1.4f * span + a;
    const float c = 0.25f * lowest_fret + b;
    const float d = (barre ? 1.5f : 0.0f) + c;
    float score = -0.4f * static_cast<float>(open_weight) + d;
    if (request.bass_pitch_class == no_pitch_class && request.root_pitch_class != no_pitch_class &&
        lowest_pitch_class != request.root_pitch_class)
        score += 2.0f;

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
