#pragma once
// Where the phrase answers of a four-bar phrase sit in the bar: one of five sixteenth slots off
// the beat, early or late in the bar, drawn once per phrase, so that every bar of a phrase
// answers in the same place and the next phrase may answer elsewhere.

#include <array>
#include <bit>
#include <cstdint>

#include "base/draw.hpp"

namespace arranger {

/// Answer slots, in sixteenths of the bar.
inline constexpr std::array<std::uint8_t, 5> early_answer_slots = {2, 3, 5, 6, 7};
inline constexpr std::array<std::uint8_t, 5> late_answer_slots = {9, 10, 11, 13, 14};
inline constexpr std::array<std::uint8_t, 6> off_beat_answer_slots = {1, 3, 7, 9, 11, 15};

/// The 64-bit salt of a phrase draw: the tag word, already combined with its index, rotated
/// left by 23 bits.
[[nodiscard]] constexpr std::uint64_t phrase_salt(std::uint64_t word) {
    return std::rotl(word, 23);
}

/// A choice among n keyed by the seed and the phrase.
[[nodiscard]] constexpr std::uint64_t phrase_draw(std::uint64_t seed, std::uint64_t phrase,
                                                  std::uint64_t salt, std::uint64_t n) {
    return base::draw_choice(seed, phrase, salt, n);
}

/// The slot 0..=15 of an answer: form 0 early, 1 late; with shift (the second half of a
/// phrase) a draw may move it two sixteenths later, at most to the last one.
[[nodiscard]] std::uint8_t pick_motif_variant(std::uint64_t seed, std::uint64_t phrase,
                                              std::uint8_t form, bool shift);

} // namespace arranger
