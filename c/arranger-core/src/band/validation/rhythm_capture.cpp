/*
 * Performs a song's rhythm controls on the bass and drums of an accompaniment plan, keeps the
 * unperformed source next to the result, and later proves the result by performing that source
 * again. Preparation checks the plan and the clocks, runs the controls and attaches a capture;
 * application writes the outcome into a copy of the plan and sets its schema version. The two
 * checks and the replay work from the capture alone, so a stored plan can be tested without
 * composing it anew. Plans passed in are never modified, and failures come back as error values.
 */
#include "arranger/band/validation/rhythm_capture.hpp"

#include <bit>

#include "arranger/band/validation/plan.hpp"
#include "band/rhythm_controls/run.hpp"

namespace arranger {

namespace {

RhythmControlError source_error(base::Cause<AccompanimentError> cause) {
    return {RhythmControlError::Source{std::move(cause)}};
}

// The first matching test wins, so a plan with both a chart capture and performed parts gets the
// chart capture schema. The answer depends on which fields are still set, so it has to be asked
// after any clearing.
std::uint32_t derived_schema(const AccompanimentPlan& plan) {
    if (plan.chart_capture)
        return chart_capture_schema;
    if (plan.sampled_seed_locks || plan_has_section_sources(plan))
        return section_source_schema;
    if (!plan.performed_parts.empty())
        return 2;
    return uniform_plan_schema;
}

// Whether the song's bass or drum lane holds an instruction once normalised.
bool has_band_instructions(const sequencer::Song& song) {
    // Instructions that cannot be normalised count as none, so a replay of such a song ends in the
    // binding error rather than in an error of its own.
    const auto normalised =
        sequencer::build_playback_instructions(song.playback_instructions, song.length_ticks);
    if (!normalised)
        return false;
    for (const auto& i : *normalised)
        if (i.lane != sequencer::InstructionLane::Comping)
            return true;
    return false;
}

} // namespace

std::string SectionRhythmError::message() const {
    return std::visit([](const auto& e) { return e.message(); }, value);
}

AccompanimentPlan begin_section_arrangement(const AccompanimentPlan& plan) {
    return plan;
}

std::expected<RhythmControls, RhythmControlError>
prepare_rhythm_controls(const sequencer::Song& song, float tempo, const AccompanimentPlan& plan,
                        const ControlAdmission& admission) {
    if (auto valid = validate_accompaniment_plan(plan); !valid)
        return std::unexpected(RhythmControlError::message_of(std::move(valid.error())));
    if (plan.rhythm_controls)
        return std::unexpected(RhythmControlError::message_of(
            "prepare controls from the captured ordinary source, not an already performed "
            "score"));
    // The guitar is composed after the controls, by its own interpreter over the performed
    // song; a plan that already holds one was finished past this stage.
    if (plan.guitar_capture)
        return std::unexpected(
            RhythmControlError::message_of("guitar needs its independent captured interpreter"));
    // The tempo is compared bit for bit, with no tolerance: 120 and the next float above it
    // already count as different clocks.
    if (std::bit_cast<std::uint32_t>(plan.tempo_bpm) != std::bit_cast<std::uint32_t>(tempo) ||
        plan.numerator != song.time_signature.numerator ||
        plan.denominator != song.time_signature.denominator ||
        plan.ticks_per_quarter != song.ticks_per_quarter || plan.length_ticks != song.length_ticks)
        return std::unexpected(
            RhythmControlError::message_of("source song and ordinary score clocks differ"));
    // The bass and drums are taken before any control touches them. A replay starts from these
    // notes, so storing performed ones here would apply the controls twice.
    CapturedSource source{capture_ordinary_source(song, tempo), plan.bass, plan.drums};
    bool had_instructions = false;
    // The call reports through had_instructions whether there was anything to perform. Only then
    // is a capture attached, and its absence is how apply_section_rhythm_controls knows to leave
    // the plan alone. The source is moved into the capture after the run has finished reading it.
    auto controls = run_controls(source, admission, had_instructions);
    if (controls && had_instructions)
        controls->capture = RhythmCapture{std::move(source), admission, controls->bass_origins,
                                          controls->drum_origins, rhythm_capture_schema};
    return controls;
}

std::expected<AccompanimentPlan, SectionRhythmError>
apply_section_rhythm_controls(const AccompanimentPlan& plan, const sequencer::Song& song,
                              float tempo, const ControlAdmission& admission) {
    auto prepared = prepare_rhythm_controls(song, tempo, plan, admission);
    if (!prepared)
        return std::unexpected(SectionRhythmError{std::move(prepared.error())});
    AccompanimentPlan copy = plan;
    // Without a capture the copy goes back unchanged, schema version included.
    if (!prepared->capture)
        return copy;
    copy.bass = prepared->bass;
    copy.drums = prepared->drums;
    // This move comes last because the bass and drums above are copied out of the same object.
    copy.rhythm_controls = std::move(*prepared);
    // A stored keyboard capture holds the plan's own stage while the plan itself stays at the
    // keyboard schema; the stage moves there.
    const std::uint32_t stage = copy.chart_capture ? chart_capture_schema : rhythm_controls_schema;
    if (copy.keyboard_capture)
        copy.keyboard_capture->saved_schema_version = stage;
    else
        copy.schema_version = stage;
    // The finished copy is validated again, since new notes, controls and schema version must
    // agree with each other and not just with the input plan.
    if (auto valid = validate_accompaniment_plan(copy); !valid)
        return std::unexpected(SectionRhythmError{
            AccompanimentError::invalid_song(base::HeldError(std::move(valid.error())))});
    return copy;
}

// Takes a plan back to the stage before controls and guitar. The bass and drums are left as they
// are, so for a performed plan the caller has to put the captured source notes back itself, as
// both callers here do when there is a capture.
AccompanimentPlan strip_plan_for_replanning(const AccompanimentPlan& plan) {
    AccompanimentPlan copy = plan;
    copy.rhythm_controls.reset();
    copy.guitar_capture.reset();
    reset_plan_section_flags(copy);
    const auto guitar_off = [](GenerationOptions& options) {
        options.guitar.reset();
        options.guitar_locked = false;
    };
    guitar_off(copy.options);
    // Each section style carries its own options, so clearing only the plan's options would leave
    // the guitar on in those sections.
    for (auto& entry : copy.section_styles)
        guitar_off(entry.second.options);
    // Derived last, from the fields that survived the resets above.
    copy.schema_version = derived_schema(copy);
    return copy;
}

std::expected<AccompanimentPlan, AccompanimentError>
revalidate_plan_sources(const AccompanimentPlan& plan) {
    // The plan must pass twice: first as stored, then stripped with its source bass and drums
    // restored. The stripped form is what the caller receives.
    if (auto valid = validate_accompaniment_plan(plan); !valid)
        return std::unexpected(std::move(valid.error()));
    AccompanimentPlan stripped = strip_plan_for_replanning(plan);
    if (plan.rhythm_controls && plan.rhythm_controls->capture) {
        stripped.bass = plan.rhythm_controls->capture->source.bass;
        stripped.drums = plan.rhythm_controls->capture->source.drums;
    }
    if (auto valid = validate_accompaniment_plan(stripped); !valid)
        return std::unexpected(std::move(valid.error()));
    return stripped;
}

std::expected<RhythmControls, RhythmControlError>
replay_captured_rhythm(const RhythmControls& controls) {
    if (!controls.capture || controls.capture->schema != rhythm_capture_schema)
        return std::unexpected(source_error("unsupported rhythm playback capture schema"));
    const RhythmCapture& capture = *controls.capture;
    // The result is computed afresh from the captured source and admission; nothing performed that
    // is stored in controls is reused.
    auto performed = apply_bass_rhythm_controls(capture.source, capture.admission);
    if (!performed)
        return std::unexpected(std::move(performed.error()));
    // Origins tie each performed note to its source, so they must match the stored ones. A capture
    // whose instructions are all for comping is refused too, even if the origins agree. The notes
    // themselves are not compared here; check_plan_rhythm_capture does that.
    if (!has_band_instructions(capture.source.song) ||
        performed->bass_origins != capture.bass_origins ||
        performed->drum_origins != capture.drum_origins)
        return std::unexpected(source_error("captured rhythm control/origin binding differs"));
    performed->capture = capture;
    return performed;
}

std::expected<void, RhythmControlError> check_plan_rhythm_capture(const RhythmControls& controls,
                                                                  const AccompanimentPlan& plan) {
    if (!controls.capture)
        return std::unexpected(source_error("unsupported rhythm playback capture schema"));
    const sequencer::Song& captured = controls.capture->source.song;
    if (std::bit_cast<std::uint32_t>(plan.tempo_bpm) !=
            std::bit_cast<std::uint32_t>(captured.tempo_bpm) ||
        plan.numerator != captured.time_signature.numerator ||
        plan.denominator != captured.time_signature.denominator ||
        plan.ticks_per_quarter != captured.ticks_per_quarter ||
        plan.length_ticks != captured.length_ticks)
        return std::unexpected(source_error("captured rhythm clock differs from its plan"));
    // The source notes must form a valid plan on their own before the replay is worth running.
    AccompanimentPlan stripped = strip_plan_for_replanning(plan);
    stripped.bass = controls.capture->source.bass;
    stripped.drums = controls.capture->source.drums;
    if (auto valid = validate_accompaniment_plan(stripped); !valid)
        return std::unexpected(source_error(std::move(valid.error())));
    auto performed = replay_captured_rhythm(controls);
    if (!performed)
        return std::unexpected(std::move(performed.error()));
    // Comparing the plan's notes with the replayed ones catches edits made to the bass or drums
    // after the controls were applied.
    if (plan.bass != performed->bass || !drum_parts_equal(plan.drums, performed->drums))
        return std::unexpected(
            source_error("performed rhythm events differ from captured instructions"));
    return {};
}

std::expected<void, RhythmControlError>
check_captured_rhythm_matches_song(const RhythmControls& controls, const sequencer::Song& song,
                                   float tempo) {
    if (!controls.capture)
        return std::unexpected(source_error("unsupported rhythm playback capture schema"));
    // The title and the schema version may change without touching what was captured.
    const sequencer::Song& captured = controls.capture->source.song;
    // Here the tempo is compared by value, unlike the bitwise clock checks above: zeros of either
    // sign match, and a NaN never does.
    if (!(tempo == captured.tempo_bpm) || !song_contents_equal(song, captured))
        return std::unexpected(
            source_error("captured rhythm harmony/sections/controls differ from current "
                         "performed song"));
    // Only the success of the replay matters; the performed notes are dropped.
    auto replayed = replay_captured_rhythm(controls);
    if (!replayed)
        return std::unexpected(std::move(replayed.error()));
    return {};
}

// Order counts: the same hits in a different sequence are unequal.
bool drum_parts_equal(const std::vector<DrumHit>& a, const std::vector<DrumHit>& b) {
    return a == b;
}

} // namespace arranger
