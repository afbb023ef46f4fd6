/*
 * Checks a chord-voicing request, then runs the depth-first traversal over each string's options.
 * Bounds come first, since the pitch arithmetic relies on them; then a pitch-class mask rejects
 * requests whose required notes could never sound. A search that hits its limits still succeeds,
 * with the result marked truncated.
 */
#include "fret/material/search/entry.hpp"

#include "material/search/traversal.hpp"

namespace fret {

namespace {

// Gives no bit from 12 up: such a class adds nothing to the mask, yet fails the search when it is
// required.
constexpr std::uint16_t pitch_class_bit(unsigned pc) {
    return pc < 12 ? static_cast<std::uint16_t>(1u << pc) : std::uint16_t{0};
}

} // namespace

std::expected<VoicingSearchResult, VoicingSearchError>
search_chord_voicings(const VoicingSearchRequest& q) {
    bool bounds_ok = q.fret_min <= q.fret_max && q.fret_max <= 24 && q.max_span <= 8 &&
                     q.min_strings >= 1 && q.min_strings <= 6 && q.result_limit >= 1 &&
                     q.result_limit <= 256;
    // Keeps the highest reachable pitch within 127: with fret_max 24, an open string may be at
    // most 103.
    for (const std::uint8_t open : q.open_pitches)
        bounds_ok = bounds_ok && int{open} <= 127 - int{q.fret_max};
    if (!bounds_ok)
        return std::unexpected(VoicingSearchError{"Invalid physical voicing search bounds"});

    std::uint16_t mask = 0;
    for (const std::uint8_t pc : q.allowed_pitch_classes)
        mask |= pitch_class_bit(pc);
    if (q.bass_pitch_class != no_pitch_class)
        mask |= pitch_class_bit(q.bass_pitch_class);
    if (q.top_pitch_class != no_pitch_class)
        mask |= pitch_class_bit(q.top_pitch_class);
    if (q.top_pitch)
        mask |= pitch_class_bit(*q.top_pitch % 12u);
    for (std::size_t s = 0; s < 6; ++s) {
        const StringConstraint& c = q.string_constraints[s];
        if (c.kind == StringConstraintKind::Pinned) {
            // string_options offers a pinned fret without testing the window, so it is tested
            // here.
            if (c.fret == 0 || c.fret < q.fret_min || c.fret > q.fret_max)
                return std::unexpected(
                    VoicingSearchError{"A pinned fret lies outside the hand window"});
            mask |= pitch_class_bit((q.open_pitches[s] + c.fret) % 12u);
        } else if (c.kind == StringConstraintKind::Open) {
            mask |= pitch_class_bit(q.open_pitches[s] % 12u);
        }
    }
    for (const std::uint8_t pc : q.required_pitch_classes) {
        if ((mask & pitch_class_bit(pc)) == 0)
            return std::unexpected(
                VoicingSearchError{"Required notes are outside the allowed material"});
    }

    std::array<std::vector<StringFret>, 6> options;
    for (std::size_t s = 0; s < 6; ++s)
        options[s] = detail::string_options(q, s);
    const std::function<bool()> never = [] { return false; };
    detail::Traversal t = detail::traverse_voicing_space(q, options, never);
    if (t.cancelled)
        return std::unexpected(VoicingSearchError{"Voicing search cancelled"});
    // A member is not moved implicitly on return; without the move the candidates would be copied.
    return std::move(t.result);
}

} // namespace fret
