#pragma once
// A memo of composed parts for work that composes one take several times over: the take numbers
// of one take change only some players' seeds, so the other parts come out the same each time.

#include <cstddef>
#include <expected>
#include <span>
#include <vector>

#include "arranger/generate/options.hpp"
#include "arranger/playability/fretboard/memo.hpp"
#include "arranger/records/errors.hpp"
#include "arranger/records/memo_ring.hpp"
#include "arranger/records/notes.hpp"
#include "arranger/style/manifest.hpp"
#include "sequencer/model/song.hpp"

namespace arranger {

/// While one lives, the drum parts composed on this thread are kept with every input they were
/// composed from, and a request whose inputs all compare equal is answered from them, refusal
/// included. The answer is the same either way; only the work is saved. A scope opened inside
/// another shares the outer one's answers; each thread has its own. The fingering solver keeps
/// its searches for as long (a line proved playable is fingered again by the player).
class CompositionMemoScope {
public:
    CompositionMemoScope();
    ~CompositionMemoScope();
    CompositionMemoScope(const CompositionMemoScope&) = delete;
    CompositionMemoScope& operator=(const CompositionMemoScope&) = delete;

    struct Memo;

private:
    MemoScope<Memo> scope_;
    FingeringMemoScope fingerings_;
};

/// compose_drum_part, answered from the open scope's memo when it holds the same request.
[[nodiscard]] std::expected<std::vector<DrumHit>, AccompanimentError>
remembered_drum_part(const sequencer::Song& song, float tempo,
                     std::span<const std::size_t> chord_indices, const StyleEngine& engine,
                     const GenerationOptions& options, float limit_tempo);

} // namespace arranger
