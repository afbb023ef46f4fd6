#pragma once
// Guitar assembly: the guitar part of a performed song copied window by window out of guitar
// parts already planned and proven for their canonical sources. Nothing is re-planned or
// invented; a window that would cut a sounding note or a sweep in flight is refused, and so is
// anything carrying instructions other than silences.

#include <span>

#include "arranger/guitar/sources.hpp"
#include "sequencer/model/song.hpp"

namespace arranger {

/// The performed part, renumbered into one self-contained performance clocked at `tempo` (BPM),
/// which every source must have been planned at; with `verify` it is proven by the verifier and
/// its stored witness re-proved before it is returned.
[[nodiscard]] GuitarResult<GuitarPerformance>
assemble_guitar_from_sources(const sequencer::Song& song, float tempo,
                             const CanonicalSourceMap& sources,
                             std::span<const SourceSegment> segments, bool verify);

/// A copy of a captured guitar's canonical source map.
[[nodiscard]] CanonicalSourceMap collect_canonical_guitar_sources(const CapturedGuitar& captured);

/// The first chord event of the song that contains the tick.
[[nodiscard]] const sequencer::ChordEvent* chord_owner_at(const sequencer::Song& song,
                                                          GuitarTick tick);

} // namespace arranger
