#include "arranger/playability/fretboard/memo.hpp"
#include "arranger/records/memo_ring.hpp"

#include <bit>
#include <cstdint>
#include <vector>

#include "playability/fretboard/search.hpp"

namespace arranger {

struct FingeringMemoScope::Memo {
    struct Answer {
        BassHandOptions options;
        std::uint16_t ticks_per_quarter = 0;
        std::vector<BassNote> notes;
        PhraseRelease release;
        std::uint32_t tempo_ceiling = 0; // the float's bits: a tempo is compared exactly
        std::expected<fingering_detail::FingeringPath, FretboardError> result;
    };
    // A take fingers a handful of lines; the oldest answer makes room for a new one.
    MemoRing<Answer, 8> ring;
};

namespace {

thread_local FingeringMemoScope::Memo* active_memo = nullptr;

} // namespace

FingeringMemoScope::FingeringMemoScope() {
    if (active_memo == nullptr) {
        memo_ = new Memo;
        active_memo = memo_;
    }
}

FingeringMemoScope::~FingeringMemoScope() {
    if (memo_ != nullptr) {
        active_memo = nullptr;
        delete memo_;
    }
}

namespace fingering_detail {

std::expected<FingeringPath, FretboardError>
remembered_fingering_path(const BassHandOptions& options, std::uint16_t ticks_per_quarter,
                          const std::vector<BassNote>& notes, PhraseRelease release,
                          float tempo_ceiling) {
    FingeringMemoScope::Memo* memo = active_memo;
    if (memo == nullptr)
        return search_fingering_path(options, ticks_per_quarter, notes, release, tempo_ceiling);
    const std::uint32_t tempo_bits = std::bit_cast<std::uint32_t>(tempo_ceiling);
    for (const FingeringMemoScope::Memo::Answer& answer : memo->ring.answers)
        if (answer.tempo_ceiling == tempo_bits && answer.ticks_per_quarter == ticks_per_quarter &&
            answer.release == release && answer.options == options && answer.notes == notes)
            return answer.result;
    auto result = search_fingering_path(options, ticks_per_quarter, notes, release, tempo_ceiling);
    FingeringMemoScope::Memo::Answer answer{options, ticks_per_quarter, notes,
                                            release, tempo_bits,        result};
    memo->ring.keep(std::move(answer));
    return result;
}

} // namespace fingering_detail

} // namespace arranger
