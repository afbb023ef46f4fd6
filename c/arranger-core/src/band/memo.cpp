/*
 * Answers a drum-part request from a small ring of earlier answers when the inputs match, and
 * otherwise composes the part with compose_drum_part. Each entry owns copies of the inputs beside
 * the result, so a match rests on comparing values and never on the identity of a song or engine.
 */
#include "arranger/band/memo.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>

#include "arranger/band/rhythm_controls/types.hpp"
#include "arranger/generate/drum_part.hpp"

namespace arranger {

namespace {

struct DrumAnswer {
    sequencer::Song song;
    // The caller passes only a span, whose storage may be gone when this entry is next compared,
    // so the indices are copied.
    std::vector<std::size_t> chord_indices;
    StyleEngine engine;
    GenerationOptions options;
    std::uint32_t tempo = 0; // the floats' bits: a tempo is compared exactly
    std::uint32_t limit_tempo = 0;
    std::expected<std::vector<DrumHit>, AccompanimentError> result;
};

} // namespace

// One take asks for its drums at the chart's tempo and at the style's fastest; the oldest answer
// makes room for a new one.
struct CompositionMemoScope::Memo : MemoRing<DrumAnswer, 4> {};

CompositionMemoScope::CompositionMemoScope() = default;
CompositionMemoScope::~CompositionMemoScope() = default;

std::expected<std::vector<DrumHit>, AccompanimentError>
remembered_drum_part(const sequencer::Song& song, float tempo,
                     std::span<const std::size_t> chord_indices, const StyleEngine& engine,
                     const GenerationOptions& options, float limit_tempo) {
    // Bit patterns keep 0.0f and -0.0f apart and let a NaN match the same NaN, neither of which ==
    // on floats would do.
    const std::uint32_t tempo_bits = std::bit_cast<std::uint32_t>(tempo);
    const std::uint32_t limit_bits = std::bit_cast<std::uint32_t>(limit_tempo);
    return MemoScope<CompositionMemoScope::Memo>::remembered(
        [&](const DrumAnswer& answer) {
            // The two integer comparisons go first and the song last, so a different tempo is
            // settled without walking chords and sections.
            return answer.tempo == tempo_bits && answer.limit_tempo == limit_bits &&
                   std::ranges::equal(answer.chord_indices, chord_indices) &&
                   answer.options == options && answer.engine == engine &&
                   songs_equal(answer.song, song);
        },
        [&] { return compose_drum_part(song, tempo, chord_indices, engine, options, limit_tempo); },
        [&](const auto& result) {
            return DrumAnswer{song,       {chord_indices.begin(), chord_indices.end()},
                              engine,     options,
                              tempo_bits, limit_bits,
                              result};
        });
}

} // namespace arranger
