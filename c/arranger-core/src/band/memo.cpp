#include "arranger/band/memo.hpp"
#include "arranger/records/memo_ring.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>

#include "arranger/band/rhythm_controls/types.hpp"
#include "arranger/generate/drum_part.hpp"

namespace arranger {

struct CompositionMemoScope::Memo {
    struct DrumAnswer {
        sequencer::Song song;
        std::vector<std::size_t> chord_indices;
        StyleEngine engine;
        GenerationOptions options;
        std::uint32_t limit_tempo = 0; // the float's bits: a tempo is compared exactly
        std::expected<std::vector<DrumHit>, AccompanimentError> result;
    };
    // One take asks for its drums at the chart's tempo and at the style's fastest; the oldest
    // answer makes room for a new one.
    MemoRing<DrumAnswer, 4> drums;
};

namespace {

thread_local CompositionMemoScope::Memo* active_memo = nullptr;

} // namespace

CompositionMemoScope::CompositionMemoScope() {
    if (active_memo == nullptr) {
        memo_ = new Memo;
        active_memo = memo_;
    }
}

CompositionMemoScope::~CompositionMemoScope() {
    if (memo_ != nullptr) {
        active_memo = nullptr;
        delete memo_;
    }
}

std::expected<std::vector<DrumHit>, AccompanimentError>
remembered_drum_part(const sequencer::Song& song, std::span<const std::size_t> chord_indices,
                     const StyleEngine& engine, const GenerationOptions& options,
                     float limit_tempo) {
    CompositionMemoScope::Memo* memo = active_memo;
    if (memo == nullptr)
        return compose_drum_part(song, chord_indices, engine, options, limit_tempo);
    const std::uint32_t tempo_bits = std::bit_cast<std::uint32_t>(limit_tempo);
    for (const CompositionMemoScope::Memo::DrumAnswer& answer : memo->drums.answers)
        if (answer.limit_tempo == tempo_bits &&
            std::ranges::equal(answer.chord_indices, chord_indices) && answer.options == options &&
            answer.engine == engine && songs_equal(answer.song, song))
            return answer.result;
    auto result = compose_drum_part(song, chord_indices, engine, options, limit_tempo);
    CompositionMemoScope::Memo::DrumAnswer answer{
        song, {chord_indices.begin(), chord_indices.end()}, engine, options, tempo_bits, result};
    memo->drums.keep(std::move(answer));
    return result;
}

} // namespace arranger
