/*
 * Adds a keyboard part to a plan that already exists. Each distinct performed section with a
 * keyboard gets one comping, copied from the previous plan if the keys are locked and composed
 * from the section's source otherwise. Afterwards the keyboard settings are copied into the plan,
 * the compings are stored with the performed segments and the comping instructions, and the plan
 * is validated. If no section yields a comping, the plan is returned as it came.
 */
#include "arranger/band/keys_part.hpp"

#include <algorithm>

#include "arranger/band/keys_options.hpp"
#include "arranger/band/section_sources.hpp"
#include "arranger/band/validation/plan.hpp"
#include "arranger/keys/phrasing.hpp"

namespace arranger {

namespace {

const SectionStyle& style_of(const std::map<std::string, SectionStyle>& sections,
                             const std::string& id, const SectionStyle& band) {
    const auto found = sections.find(id);
    return found != sections.end() ? found->second : band;
}

// A locked keyboard keeps its comping only when the previous plan composed it over the same
// source window and the source's clock, meter and chords are unchanged.
std::expected<KeyboardComping, AccompanimentError>
locked_comping(const AccompanimentPlan* previous, const sequencer::PerformedPart& part,
               const sequencer::Song& source) {
    const auto refuse = [] {
        return std::unexpected(AccompanimentError::incompatible_lock(
            "Keyboard lock needs the same source, chords and meter."));
    };
    if (!previous || !previous->keyboard_capture)
        return refuse();
    const KeyboardCapture& capture = *previous->keyboard_capture;
    // The window may match any segment of the earlier performance, so moving a section within the
    // song does not by itself break the lock. A changed source start or end does.
    const bool same_window =
        std::ranges::any_of(capture.segments, [&](const SourceSegment& segment) {
            return segment.source_key == part.section_id &&
                   segment.source_start == part.source_start &&
                   segment.source_end == part.source_end;
        });
    const auto comping = capture.compings.find(part.section_id);
    // The iterator is compared with end() before it is dereferenced, so a section without an
    // earlier comping is refused like a mismatch.
    if (!same_window || comping == capture.compings.end() ||
        !keys_source_matches_song(comping->second, source))
        return refuse();
    return comping->second;
}

// Copies the keyboard fields alone, so choices for the other instruments already in the plan stay
// as they are.
void take_keyboard_settings(GenerationOptions& to, const GenerationOptions& from) {
    to.keys_controls = from.keys_controls;
    to.keys_seed_offset = from.keys_seed_offset;
    to.keys_locked = from.keys_locked;
    to.keys_touch = from.keys_touch;
    to.keyboard = from.keyboard;
}

} // namespace

std::expected<AccompanimentPlan, AccompanimentError>
compose_keys_part(const sequencer::Song& song, float tempo,
                  const sequencer::CompiledPerformance& performed, const SectionStyle& band,
                  const std::map<std::string, SectionStyle>& sections,
                  const AccompanimentPlan* previous, AccompanimentPlan plan) {
    // Without parts the loop below would not run and the plan would come back with no keyboard, so
    // a request for one is reported as an error instead.
    if (performed.parts.empty() && band.options.keyboard)
        return std::unexpected(
            AccompanimentError::invalid_options("Keyboard needs a source section."));

    std::map<std::string, KeyboardComping> compings;
    for (const sequencer::PerformedPart& part : performed.parts) {
        // For parts A, B, A with keyboards, A is handled at its first part and the third part
        // reuses that comping.
        if (compings.contains(part.section_id))
            continue;
        const SectionStyle& style = style_of(sections, part.section_id, band);
        // Options are validated before the keyboard test, so invalid ones stop the call even for a
        // section without a keyboard. Just the error is used; the code below keeps reading
        // style.options.
        auto options = validate_generation_options(style.options);
        if (!options)
            return std::unexpected(options.error());
        if (!style.options.keyboard)
            continue;
        auto source = resolve_section_source(song, part.section_id);
        if (!source)
            return std::unexpected(source.error());
        // A locked section never falls through to composing: it either keeps its earlier comping
        // or ends the call with an error. Its style manifest is not needed.
        if (style.options.keys_locked) {
            auto kept = locked_comping(previous, part, *source);
            if (!kept)
                return std::unexpected(kept.error());
            compings.emplace(part.section_id, std::move(*kept));
            continue;
        }
        auto manifest = resolve_section_style_manifest(style);
        if (!manifest)
            return std::unexpected(manifest.error());
        auto comping = compose_keyboard_comping(
            *source, tempo,
            keyboard_options_for(style.options, *style.options.keyboard, *manifest));
        if (!comping)
            return std::unexpected(
                AccompanimentError::invalid_song(base::HeldError(std::move(comping.error()))));
        compings.emplace(part.section_id, std::move(*comping));
    }
    if (compings.empty())
        return plan;

    // The plan's own keyboard settings follow its first performed part, or the band when it has
    // none.
    const SectionStyle& first =
        plan.performed_parts.empty()
            ? band
            : style_of(sections, plan.performed_parts.front().section_id, band);
    take_keyboard_settings(plan.options, first.options);
    // Each recorded section gets the settings that apply to it, so the plan agrees with the
    // options its compings were made from.
    for (auto& [id, style] : plan.section_styles)
        take_keyboard_settings(style.options, style_of(sections, id, band).options);

    // Instructions are built from the performed song over its full length, so they use performance
    // positions and not those of a single section.
    auto instructions = sequencer::build_playback_instructions(performed.song.playback_instructions,
                                                               performed.song.length_ticks);
    if (!instructions)
        return std::unexpected(AccompanimentError::invalid_song(std::move(instructions.error())));
    // The capture belongs to the comping lane, so instructions for other lanes are removed from
    // this local list; the performed song keeps them.
    std::erase_if(*instructions, [](const sequencer::PlaybackInstruction& instruction) {
        return instruction.lane != sequencer::InstructionLane::Comping;
    });

    // The effective schema version is read while the plan still has its earlier schema number.
    // Assigning the keyboard schema first would lose that number before the capture could record
    // it. The instructions and compings are moved in and must not be used afterwards.
    plan.keyboard_capture = KeyboardCapture{keyboard_segments(performed.parts),
                                            std::move(*instructions),
                                            std::move(compings),
                                            performed.song.length_ticks,
                                            performed.song.ticks_per_quarter,
                                            effective_schema_version(plan)};
    plan.schema_version = keyboard_capture_schema;
    // Validation comes after both the capture and the schema number are set, so it judges the plan
    // exactly as it is returned.
    if (auto valid = validate_accompaniment_plan(plan); !valid)
        return std::unexpected(valid.error());
    return plan;
}

} // namespace arranger
