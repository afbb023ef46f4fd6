#pragma once
// The one rule that says whether a bass line is shown on the neck as it is played: the hand of
// the line's family, every note kept at its written pitch, a note let go early where the hand
// must shift. The take fingers its bass part by it, and band composition settles every catalogue
// line it composes against it, so that a line composed at a tempo its style plays always comes
// out fingered. Pure.

#include <optional>
#include <vector>

#include "arranger/generate/catalog_reachability/admission.hpp"
#include "arranger/records/notes.hpp"
#include "base/ticks.hpp"
#include "sequencer/model/song.hpp"

namespace arranger {

/// How one note of a played bass line is fingered.
struct PlayedBassFingering {
    std::optional<base::Tick> release; // where the note lets go early, if it does
    FretCandidate candidate;
    friend bool operator==(const PlayedBassFingering&, const PlayedBassFingering&) = default;
};

/// One entry per note of `notes` (absent for a note left unfingered), or absent as a whole when
/// the line cannot be fingered exactly as written at `tempo` (BPM, the tempo the song plays
/// at). The hand is the band's own (catalog_bass_hand_settings) for `family`, without octave
/// substitution. With `refine` a synth line is fingered by a finger hand, a leap into a new song
/// section may exceed the hand's leap limit, and a second attempt may release notes early.
[[nodiscard]] std::optional<std::vector<std::optional<PlayedBassFingering>>>
finger_played_bass(const sequencer::Song& song, float tempo, BassInstrumentFamily family,
                   const std::vector<BassNote>& notes, bool refine);

/// Changes `notes` as little as it takes for finger_played_bass (refined) to finger them at
/// `tempo`: a note that keeps the fretting hand from shifting in time is let go early (by
/// at most half its length), and a note the hand still cannot reach is left out. A line that is
/// fingered already, or that no hand plays (an unpitched note, mixed finger and pick attacks),
/// stays as it is.
void settle_played_bass(const sequencer::Song& song, float tempo, BassInstrumentFamily family,
                        std::vector<BassNote>& notes);

} // namespace arranger
