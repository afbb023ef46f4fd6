#pragma once
// A take's band arrangement as the prepared score of one instrument role: the keys projected
// from the keyboard capture, the bass fingered and held by articulation, the drums as
// percussion notes, the guitar's chord shapes and string notes; every note with its recorded
// take, then finished.

#include <expected>
#include <string>

#include "arranger/band/plan.hpp"
#include "arranger/keys/projection.hpp"
#include "base/error.hpp"
#include "player/parts/score.hpp"
#include "sequencer/model/song.hpp"

namespace player {

/// The keyboard projection refused the captured keys part. Shown as the arranger shows a song
/// it refuses: "invalid song model: {}" around the projection's message.
struct KeysProjectionError {
    arranger::KeysError error;
    [[nodiscard]] std::string message() const { return "invalid song model: " + error.message(); }
    friend bool operator==(const KeysProjectionError&, const KeysProjectionError&) = default;
};

/// Why a part cannot be built: a text of its own, the keyboard projection's refusal, or the
/// finishing step's error.
using PartsError = base::Cause<KeysProjectionError, ScoreError>;

/// The finished score of `role`, or why there is none: "Score and chart clocks do not match",
/// "No keyboard in this performance", the keyboard projection's refusal, "No guitar in this
/// performance", "Unknown grip setup", "Invalid guitar string", or the finishing error. `song`
/// (may be null) gives the chord labels and the tempo the part plays at, and lets the bass be
/// fingered; its length and resolution must be the arrangement's. Without a song the part plays
/// at the arrangement's tempo. `refine_fingering` is what the session asks for (see
/// finger_bass_part).
[[nodiscard]] std::expected<PreparedScore, PartsError>
build_performance_parts(const sequencer::Song* song, const arranger::AccompanimentPlan& arrangement,
                        PartRole role, bool refine_fingering);

} // namespace player
