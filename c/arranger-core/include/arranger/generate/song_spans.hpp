#pragma once
// The small song lookups every finishing pass of the bass and drum parts shares: the first
// chord and the first section that hold a tick (chords and sections may overlap, so "first in
// song order" is the rule everywhere), the written bar of the initial meter, the groove feel
// applied to a grid tick, and the velocity byte of a rounded level.

#include <cstdint>
#include <optional>

#include "arranger/style/manifest.hpp"
#include "base/ticks.hpp"
#include "sequencer/model/song.hpp"

namespace arranger {

/// start + length, saturating.
[[nodiscard]] base::Tick chord_end(const sequencer::ChordEvent& chord);

/// The first chord with start <= tick < its end; null when none holds the tick.
[[nodiscard]] const sequencer::ChordEvent* chord_at(const sequencer::Song& song, base::Tick tick);

/// The first section with start <= tick < end; null when none holds the tick.
[[nodiscard]] const sequencer::Section* section_at(const sequencer::Song& song, base::Tick tick);

/// chord_at and section_at for many ticks of one song: a binary search when the chords (or
/// sections) are sorted and do not overlap, where the first holder is the only one; the
/// linear scan otherwise. The song must outlive the lookup.
class SongLookup {
public:
    explicit SongLookup(const sequencer::Song& song);
    [[nodiscard]] const sequencer::Song& song() const { return *song_; }
    [[nodiscard]] const sequencer::ChordEvent* chord_at(base::Tick tick) const;
    [[nodiscard]] const sequencer::Section* section_at(base::Tick tick) const;

private:
    const sequencer::Song* song_;
    bool chords_ordered_ = false;
    bool sections_ordered_ = false;
};

/// Ticks of one bar of the song's initial meter: Q × numerator × 4 / denominator (integer
/// division). At least 1 on a validated song.
[[nodiscard]] base::Tick song_bar_ticks(const sequencer::Song& song);

/// The tick under the engine's groove feel at the song's resolution and initial meter; the
/// tick itself without a feel or when the feel cannot place it.
[[nodiscard]] base::Tick uniform_feel_tick(const sequencer::Song& song, const StyleEngine& engine,
                                           base::Tick tick);

/// clamp(round(v), 1, 127) in single precision, half away from zero; NaN gives 1.
[[nodiscard]] std::uint8_t velocity_from_float(float v);

/// clamp(round(v), 1, 127) in double precision, half away from zero; NaN gives 1.
[[nodiscard]] std::uint8_t velocity_from_double(double v);

/// Whether a note or hit belongs to the chord: its chord id is present and equal to the id.
[[nodiscard]] inline bool same_chord(const std::optional<std::string>& chord_id,
                                     const sequencer::ChordEvent& chord) {
    return chord_id.has_value() && *chord_id == chord.id;
}

} // namespace arranger
