/*
 * Remembers recent fingering searches so that a repeated request with identical inputs can reuse
 * its answer. The lookup hands the memo scope three callbacks: one to match a stored answer, one
 * to run the search and one to pack its result for storage.
 */
#include "arranger/playability/fretboard/memo.hpp"

#include <bit>
#include <cstdint>
#include <vector>

#include "playability/fretboard/search.hpp"

namespace arranger {

namespace {

// Holds every input of the search beside its outcome, error or path. A new search input must be
// added here and to the match below, or answers for different requests would be mixed up.
struct FingeringAnswer {
    BassHandOptions options;
    std::uint16_t ticks_per_quarter = 0;
    std::vector<BassNote> notes;
    PhraseRelease release;
    std::uint32_t tempo_ceiling = 0; // the float's bits: a tempo is compared exactly
    std::expected<fingering_detail::FingeringPath, FretboardError> result;
};

} // namespace

// A take fingers a handful of lines; the oldest answer makes room for a new one.
struct FingeringMemoScope::Memo : MemoRing<FingeringAnswer, 8> {};

// Defaulted here because Memo is a complete type only from this point on.
FingeringMemoScope::FingeringMemoScope() = default;
FingeringMemoScope::~FingeringMemoScope() = default;

namespace fingering_detail {

std::expected<FingeringPath, FretboardError>
remembered_fingering_path(const BassHandOptions& options, std::uint16_t ticks_per_quarter,
                          const std::vector<BassNote>& notes, PhraseRelease release,
                          float tempo_ceiling) {
    const std::uint32_t tempo_bits = std::bit_cast<std::uint32_t>(tempo_ceiling);
    return MemoScope<FingeringMemoScope::Memo>::remembered(
        [&](const FingeringAnswer& answer) {
            // The cheap comparisons come first, so the note lists are compared only when all else
            // agrees.
            return answer.tempo_ceiling == tempo_bits &&
                   answer.ticks_per_quarter == ticks_per_quarter && answer.release == release &&
                   answer.options == options && answer.notes == notes;
        },
        [&] {
            return search_fingering_path(options, ticks_per_quarter, notes, release, tempo_ceiling);
        },
        [&](const auto& result) {
            return FingeringAnswer{options, ticks_per_quarter, notes, release, tempo_bits, result};
        });
}

} // namespace fingering_detail

} // namespace arranger
