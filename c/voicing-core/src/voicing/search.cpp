/*
 * Builds and ranks two-hand voicings of one chord. voice_chord parses the text, checks the ranges,
 * and forms a single left hand that all candidates share. It then asks voice_right_hand for one
 * right hand per inversion, works out which essential pitch classes neither hand sounds, scores
 * the pair, sorts by score and cuts the list. The left hand has to come first, because a slash
 * bass sets the lowest key the right hand may use. Nothing is kept between calls.
 */
#include "voicing/voicing/search.hpp"

#include <algorithm>
#include <cmath>

namespace voicing {

namespace {

constexpr std::uint8_t perfect_fifth = 7;

bool range_is_valid(KeyRange r) {
    return r.low <= r.high && r.low >= 0 && r.high <= 127;
}

KeyRange intersect(KeyRange a, KeyRange b) {
    return {std::max(a.low, b.low), std::min(a.high, b.high)};
}

// A request for 0 counts as 1, so a list cut to this size keeps at least one entry if it had any.
std::size_t clamp_count(std::uint64_t value, std::uint64_t most) {
    return static_cast<std::size_t>(std::max<std::uint64_t>(1, std::min(value, most)));
}

// Picks the bass nearest MIDI 40, then the optional fifth nearest 47 and octave nearest 52. For C
// in 28 to 60 with both options this gives 36, 43 and 48. Without a slash bass, a missing root is
// tolerated and the fifth alone can form the hand.
std::optional<KeyboardHand> voice_left_hand(const harmony::ChordSymbol& chord,
                                            std::uint8_t bass_class, KeyRange left,
                                            const KeyboardVoicingRequest& request) {
    std::vector<KeyNote> notes;
    const auto bass = nearest_note_in_range(left, bass_class, 40);
    if (bass)
        notes.push_back(*bass);
    else if (chord.bass != harmony::no_bass)
        return std::nullopt; // a slash bass must sound
    // Searching upward from the bass keeps it the lowest note. If no higher key of its class fits,
    // the octave search finds the bass again and push_distinct_note drops it.
    const KeyRange above{bass ? bass->midi : left.low, left.high};
    if (request.add_fifth && std::ranges::any_of(chord.intervals, [](std::uint8_t i) {
            return i % 12 == perfect_fifth;
        }))
        if (const auto fifth = nearest_note_in_range(
                above, static_cast<std::uint8_t>((chord.root + perfect_fifth) % 12), 47))
            push_distinct_note(notes, *fifth);
    if (request.add_octave)
        if (const auto octave = nearest_note_in_range(above, bass_class, 52))
            push_distinct_note(notes, *octave);
    std::ranges::stable_sort(notes, {}, &KeyNote::midi);
    // The cut follows the sort, so the highest notes go first: 34, 41, 46 with two notes per hand
    // becomes 34, 41.
    notes.resize(std::min(notes.size(), clamp_count(request.notes_per_hand, 3)));
    if (notes.empty())
        return std::nullopt;
    return finish_hand(std::move(notes));
}

// The chord's intervals sorted, with an interval dropped where it repeats the pitch class of the
// one kept before it; never empty.
std::vector<std::uint8_t> voicing_intervals(const harmony::ChordSymbol& chord) {
    std::vector<std::uint8_t> sorted = chord.intervals;
    std::ranges::stable_sort(sorted);
    std::vector<std::uint8_t> out;
    for (const std::uint8_t interval : sorted)
        if (out.empty() || interval % 12 != out.back() % 12)
            out.push_back(interval);
    if (out.empty())
        out.push_back(0);
    return out;
}

// Stacks chord tones upward from a root near middle C, starting at the tone numbered by the
// inversion. The result can hold fewer notes than asked for, or none, when the range lacks keys
// for the tones.
std::vector<KeyNote> voice_right_hand(const harmony::ChordSymbol& chord,
                                      const std::vector<std::uint8_t>& intervals,
                                      std::size_t inversion, KeyRange right,
                                      const KeyboardVoicingRequest& request) {
    // If the range has no key of the root's class, 60 still serves as the reference point for the
    // other tones.
    const auto anchor_note = nearest_note_in_range(right, chord.root, 60);
    const int anchor = anchor_note ? anchor_note->midi : 60;
    const std::size_t n = intervals.size();
    // The count never exceeds the number of intervals, so the loop below visits each interval at
    // most once.
    const std::size_t count = std::max<std::size_t>(
        1, std::min({static_cast<std::size_t>(std::min<std::uint64_t>(request.notes_per_hand, 8)),
                     n, std::size_t{8}}));
    std::vector<KeyNote> notes;
    for (std::size_t k = 0; k < count; ++k) {
        const std::size_t p = (k + inversion) % n;
        // Tones that wrap round to the start move up an octave. For intervals 0, 4, 7 from anchor
        // 60, inversion 1 aims at 64, 67 and then 60 + 12 = 72.
        const int interval = intervals[p] + (p < inversion ? 12 : 0);
        const auto pitch_class = static_cast<std::uint8_t>((chord.root + interval % 12) % 12);
        // The target may lie outside the range; the nearest key of the class inside it is used
        // instead. Two tones can then land on the same key, which is stored once.
        if (const auto note = nearest_note_in_range(right, pitch_class, anchor + interval))
            push_distinct_note(notes, *note);
    }
    if (request.close_gaps)
        close_hand_gaps(notes, right);
    std::ranges::stable_sort(notes, {}, &KeyNote::midi);
    return notes;
}

} // namespace

// For 60, 64, 67 over a single bass with nothing missing, the mean is 63.67, so inversion 0 costs
// 0.08 × 0.33, about 0.027. Spans up to 15 on the right and 12 on the left add nothing.
float score_keyboard_voicing(const KeyboardHand& left, const KeyboardHand& right,
                             std::size_t missing_count, std::uint64_t inversion) noexcept {
    float sum = 0.0f;
    for (const KeyNote& note : right.notes)
        sum += static_cast<float>(note.midi);
    // The floor of 1 avoids dividing by zero for an empty hand, whose mean then counts as 0.
    const float mean = sum / static_cast<float>(std::max<std::size_t>(1, right.notes.size()));
    const float right_penalty = 0.8f * static_cast<float>(std::max(0, right.span - 15));
    const float left_penalty = 0.5f * static_cast<float>(std::max(0, left.span - 12));
    const float base = (12.0f * static_cast<float>(missing_count) + right_penalty) + left_penalty;
    return (0.08f * std::fabs(mean - 64.0f) + base) + static_cast<float>(inversion);
}

std::expected<std::vector<KeyboardVoicing>, VoicingError>
voice_chord(std::string_view chord_text, const KeyboardVoicingRequest& request) {
    const auto parsed = harmony::parse_chord_symbol(chord_text);
    if (!parsed)
        return std::unexpected(VoicingError{VoicingError::Harmony{parsed.error()}});
    const harmony::ChordSymbol& chord = *parsed;

    const KeyRange keyboard = request.keyboard_range;
    // Each range is checked before any are intersected, and the overlap tests ensure that both
    // intersections below hold at least one key.
    if (!range_is_valid(keyboard) || !range_is_valid(request.left_range) ||
        !range_is_valid(request.right_range) ||
        std::max(keyboard.low, request.left_range.low) >
            std::min(keyboard.high, request.left_range.high) ||
        std::max(keyboard.low, request.right_range.low) >
            std::min(keyboard.high, request.right_range.high))
        return std::unexpected(VoicingError{VoicingError::InvalidRange{}});
    const KeyRange left_range = intersect(request.left_range, keyboard);
    KeyRange right_range = intersect(request.right_range, keyboard);

    // Without a slash bass the root takes the bass role.
    const std::uint8_t bass_class = chord.bass != harmony::no_bass ? chord.bass : chord.root;
    const auto left = voice_left_hand(chord, bass_class, left_range, request);
    if (!left)
        return std::unexpected(VoicingError{VoicingError::NoVoicing{}});
    if (chord.bass != harmony::no_bass) {
        // The right hand never sounds below a slash bass.
        right_range.low = std::max(right_range.low, left->notes.front().midi);
        // Raising the floor can empty the range, as with a bass of 60 and a right range ending at
        // 55.
        if (right_range.low > right_range.high)
            return std::unexpected(VoicingError{VoicingError::NoVoicing{}});
    }

    const std::vector<std::uint8_t> intervals = voicing_intervals(chord);
    const std::vector<harmony::PitchClass> essential =
        harmony::essential_chord_pitch_classes(chord);
    std::vector<KeyboardVoicing> candidates;
    // There are at most four inversions and never more than there are intervals, so a triad gives
    // three.
    for (std::size_t i = 0; i < std::min<std::size_t>(4, intervals.size()); ++i) {
        std::vector<KeyNote> notes = voice_right_hand(chord, intervals, i, right_range, request);
        if (notes.empty())
            continue;
        KeyboardHand right = finish_hand(std::move(notes));
        std::vector<std::uint8_t> sounded;
        // The cast gives both list elements the same pointer type, which the braced list needs.
        for (const KeyboardHand* hand : {&*left, static_cast<const KeyboardHand*>(&right)})
            for (const KeyNote& note : hand->notes)
                sounded.push_back(note.pitch_class);
        // Both std::unique and the binary search below rely on this order. Tones of either hand
        // count as sounded, so the left hand can supply a class the right one omits.
        std::ranges::sort(sounded);
        sounded.erase(std::unique(sounded.begin(), sounded.end()), sounded.end());
        std::vector<std::uint8_t> missing;
        for (const harmony::PitchClass pc : essential)
            if (!std::ranges::binary_search(sounded, pc))
                missing.push_back(pc);
        // The score is taken before the right hand and the missing list are moved into the
        // candidate.
        const float score = score_keyboard_voicing(*left, right, missing.size(), i);
        candidates.push_back(KeyboardVoicing{chord.text, *left, std::move(right),
                                             std::move(sounded), std::move(missing), i, score});
    }
    // Scores that do not compare count as equal, so the order stays the inversion order.
    std::ranges::stable_sort(candidates, [](const KeyboardVoicing& a, const KeyboardVoicing& b) {
        return a.score < b.score;
    });
    // Cutting after the sort keeps the best. The limit is at least 1, so an empty list here means
    // that no inversion produced a right hand.
    candidates.resize(std::min(candidates.size(), clamp_count(request.result_limit, 64)));
    if (candidates.empty())
        return std::unexpected(VoicingError{VoicingError::NoVoicing{}});
    return candidates;
}

} // namespace voicing
