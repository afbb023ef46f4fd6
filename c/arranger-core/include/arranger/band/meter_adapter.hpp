#pragma once
// The phase-aware meter adapter. Catalogue composition and the uniform generator work on songs
// with one meter and no meter map; this adapter serves a song whose meter map is uniform 4/4
// but whose bars are cut, restarted or shifted by meter points: every real bar piece is laid
// onto a grid of whole nominal 4/4 bars, nominal gaps are filled with silent padding chords,
// and the caller gets a nominal song without a meter map plus the segments that map nominal
// ticks back to real ones. Other meters, beat groups and overlapping chords are refused.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <string>
#include <vector>

#include "arranger/records/errors.hpp"
#include "base/ticks.hpp"
#include "sequencer/model/song.hpp"

namespace arranger {

/// Most nominal bars one composition may hold.
inline constexpr base::Tick max_nominal_bars = 4096;

/// A stretch played at the same speed in both timelines (ends exclusive, equal lengths): a
/// nominal tick t inside it is the real tick actual_start + (t - nominal_start).
struct MeterSegment {
    base::Tick nominal_start = 0;
    base::Tick nominal_end = 0;
    base::Tick actual_start = 0;
    base::Tick actual_end = 0;

    friend bool operator==(const MeterSegment&, const MeterSegment&) = default;
};

struct PhaseAwareComposition {
    /// The nominal song: no meter map, whole 4/4 bars, padding between the real pieces.
    sequencer::Song song;
    /// In timeline order.
    std::vector<MeterSegment> segments;
    /// Composed nominal chord id -> the source chord it was cut from (padding has none).
    std::map<std::string, std::string> chord_sources;
};

/// The nominal song and its segments; every refusal of the adapter's own is InvalidSong.
[[nodiscard]] std::expected<PhaseAwareComposition, AccompanimentError>
compose_phase_aware_meter(const sequencer::Song& song);

/// The silent chord "meter-padding:{n}" ("N.C.", no-chord kind) over [start, end).
[[nodiscard]] sequencer::ChordEvent meter_padding_events(base::Tick start, base::Tick end,
                                                         std::size_t n);

} // namespace arranger
