#pragma once
// The rhythm controls turn the song's bass and drum instructions into changes of the band's
// generated parts (a Hold sustains the harmony's root, a Shot strikes once, SuppressAttacks and
// Silence remove attacks) and then admit the result physically: an event an instruction created
// must survive the fingering solver and the limb planner. Deterministic, no draws.

#include <cstdint>
#include <expected>
#include <optional>
#include <vector>

#include "arranger/band/rhythm_controls/types.hpp"
#include "sequencer/model/song.hpp"
#include "sequencer/timing/instructions.hpp"

namespace arranger {

/// A deep copy of every field of the song, the attachment included, recorded at `tempo` (BPM),
/// the tempo its parts are composed at.
[[nodiscard]] sequencer::Song capture_ordinary_source(const sequencer::Song& song, float tempo);

/// The whole core on a captured source: validation, bass, drums and the admission. The result
/// carries no capture.
[[nodiscard]] std::expected<RhythmControls, RhythmControlError>
apply_bass_rhythm_controls(const CapturedSource& source, const ControlAdmission& admission);

/// The tempo ceiling covers the song and is at most 320 BPM, the preparation at most 32 ms, the
/// hand options (when present) valid.
[[nodiscard]] std::expected<void, RhythmControlError>
check_control_admission_bounds(const ControlAdmission& admission, const CapturedSource& source);

/// Bounds and spans of the captured bass notes and drum hits.
[[nodiscard]] std::expected<void, RhythmControlError>
check_captured_events(const CapturedSource& source);

/// The captured hits under the drum lane's instructions (in start order).
[[nodiscard]] std::expected<std::vector<ControlledDrumHit>, RhythmControlError>
apply_drum_rhythm_controls(const CapturedSource& source,
                           const std::vector<sequencer::PlaybackInstruction>& drum_instructions);

struct ControlAdmissionOutcome {
    std::vector<std::uint64_t> omitted_bass_origins;
    std::vector<std::uint64_t> omitted_drum_origins;
    std::optional<BassFingering> bass_fingering;
    std::optional<DrumLimbPlan> drum_limb_plan;
};

/// Fingers the bass (when it had instructions and a hand is given) and plans the drum limbs
/// (when they had instructions and a kit is given); the parts become what was admitted.
[[nodiscard]] std::expected<ControlAdmissionOutcome, RhythmControlError>
admit_rhythm_controls(const sequencer::Song& song, const ControlAdmission& admission,
                      std::vector<ControlledBassNote>& bass, std::vector<ControlledDrumHit>& drums,
                      bool has_bass_instructions, bool has_drum_instructions);

} // namespace arranger
