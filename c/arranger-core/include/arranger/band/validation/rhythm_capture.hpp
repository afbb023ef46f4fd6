#pragma once
// Rhythm captures on a plan: preparing and attaching performed controls, stripping captures for
// re-planning, and proving, whenever a plan is validated or reused, that its bass and drum parts
// are exactly what replaying the captured controls on the captured parts yields.

#include <expected>
#include <string>
#include <variant>
#include <vector>

#include "arranger/band/plan.hpp"
#include "arranger/band/rhythm_controls/controls.hpp"
#include "arranger/records/errors.hpp"
#include "arranger/records/notes.hpp"
#include "sequencer/model/song.hpp"

namespace arranger {

/// Prepares the controls of an ordinary plan (validated, not yet performed, with the song's
/// clock at `tempo`, the tempo it is composed at); the result carries its capture when the song
/// has a bass or drum instruction.
[[nodiscard]] std::expected<RhythmControls, RhythmControlError>
prepare_rhythm_controls(const sequencer::Song& song, float tempo, const AccompanimentPlan& plan,
                        const ControlAdmission& admission);

/// A failure of the section rhythm controls: the preparation's own error, or the plan that
/// carries the controls failing its validation.
struct SectionRhythmError {
    std::variant<RhythmControlError, AccompanimentError> value;
    [[nodiscard]] std::string message() const;
    friend bool operator==(const SectionRhythmError&, const SectionRhythmError&) = default;
};

/// A full copy of the plan, the start of a section arrangement.
[[nodiscard]] AccompanimentPlan begin_section_arrangement(const AccompanimentPlan& plan);

/// A copy of the plan that carries the song's performed rhythm controls (schema 5, or 6 with a
/// chart capture; a stored keyboard capture takes that stage in place of the plan) when the song
/// has any, else a plain copy. The song's parts are composed at `tempo` (BPM).
[[nodiscard]] std::expected<AccompanimentPlan, SectionRhythmError>
apply_section_rhythm_controls(const AccompanimentPlan& plan, const sequencer::Song& song,
                              float tempo, const ControlAdmission& admission);

/// A copy without rhythm controls, keyboard or guitar, its schema version derived again.
[[nodiscard]] AccompanimentPlan strip_plan_for_replanning(const AccompanimentPlan& plan);

/// A validated, stripped copy of a previous plan, with its parts as captured before controls.
[[nodiscard]] std::expected<AccompanimentPlan, AccompanimentError>
revalidate_plan_sources(const AccompanimentPlan& plan);

/// The plan's parts are what replaying its captured controls yields.
[[nodiscard]] std::expected<void, RhythmControlError>
check_plan_rhythm_capture(const RhythmControls& controls, const AccompanimentPlan& plan);

/// The captured song equals the song composed at `tempo` (title and schema version aside) and
/// still replays.
[[nodiscard]] std::expected<void, RhythmControlError>
check_captured_rhythm_matches_song(const RhythmControls& controls, const sequencer::Song& song,
                                   float tempo);

/// The controls made again from their capture, with that capture attached.
[[nodiscard]] std::expected<RhythmControls, RhythmControlError>
replay_captured_rhythm(const RhythmControls& controls);

/// Equal length and every hit equal in every field.
[[nodiscard]] bool drum_parts_equal(const std::vector<DrumHit>& a, const std::vector<DrumHit>& b);

} // namespace arranger
