/*
 * Keyed draws pick the slot, so the same seed, phrase, form and shift flag repeat the choice. Form
 * 0 reads the early list, other forms the late one.
 */
#include "arranger/generate/phrase/selection.hpp"

#include <algorithm>

namespace arranger {

namespace {
constexpr std::uint64_t rhythm_word = 0x52485954;      // "RHYT"
constexpr std::uint64_t shift_salt = 0x20a729ab800000; // "ANSW" rotated
} // namespace

std::uint8_t pick_motif_variant(std::uint64_t seed, std::uint64_t phrase, std::uint8_t form,
                                bool shift) {
    const auto& candidates = form == 0 ? early_answer_slots : late_answer_slots;
    std::uint8_t slot =
        candidates[phrase_draw(seed, phrase, phrase_salt(form + rhythm_word), candidates.size())];
    // Slot 14 would become 16, so the step of two stops at 15.
    if (shift && phrase_draw(seed, phrase, shift_salt, 2) == 1)
        slot = static_cast<std::uint8_t>(std::min(slot + 2, 15));
    return slot;
}

} // namespace arranger
