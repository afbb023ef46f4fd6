/*
 * Decides whether a performance needs guitar and obtains one canonical guitar score for each
 * distinct section it plays. check_guitar_lock answers first: capture is needed, the plan stays
 * without guitar, or the request is refused. capture_band_guitar then walks the performed parts
 * and, for each new section, copies the locked entry of the previous plan, stores an empty entry
 * where guitar is off, or plans a new score. The map it returns is keyed by section id, so repeats
 * of a section share one score.
 */
#include "arranger/band/guitar_capture.hpp"

#include <algorithm>
#include <bit>

#include "arranger/band/rhythm_controls/controls.hpp"
#include "arranger/band/section_sources.hpp"
#include "arranger/band/seed_locks.hpp"
#include "arranger/band/validation/guitar_capture_checks.hpp"
#include "arranger/guitar/catalog/boundaries/admission.hpp"
#include "arranger/guitar/catalog/score/builder.hpp"
#include "arranger/guitar/catalog/score/physical.hpp"
#include "arranger/guitar/comping_lane.hpp"
#include "arranger/guitar/compose/captured_checks.hpp"
#include "arranger/guitar/planning/recipe.hpp"

namespace arranger {
namespace {

const std::string incompatible_lock_text =
    "The locked guitar source has incompatible harmony, clock, tuning, physical limits or "
    "renderer. Unlock guitar before changing those inputs.";

// A section without its own entry uses the band settings. The returned reference points into one
// of the two arguments, so both must outlive its use.
const SectionStyle& settings_of(const BandSettings& sections, const SectionStyle& band,
                                const std::string& id) {
    const auto found = sections.find(id);
    return found != sections.end() ? found->second : band;
}

// An empty result means guitar is off for the section. Enabled options go through
// effective_guitar_options here, so planning and the lock comparison work from the same effective
// values.
std::optional<GuitarOptions> configuration_of(const GenerationOptions& options) {
    if (!options.guitar)
        return std::nullopt;
    return effective_guitar_options(*options.guitar, options);
}

std::unexpected<BandError> refuse(std::string text) {
    return std::unexpected(BandError::refused(std::move(text)));
}

template <base::DisplayError E> std::unexpected<BandError> refuse(E error) {
    return std::unexpected(BandError{std::move(error)});
}

// The previously planned bars and chords must still be what the resolved source holds.
bool previous_entry_reusable(const CanonicalSource& before, const sequencer::Section& section,
                             const GuitarOptions& now, const GenerationOptions& options,
                             const sequencer::Song& song, float tempo,
                             const sequencer::Song& source) {
    // Both optionals are dereferenced unchecked, so the caller must have tested them.
    // reuse_locked_entry does that before it calls.
    const GuitarPerformance& p = *before.performance;
    const GuitarOptions& then = *before.configuration;
    // One difference in window, revision, setup, tempo, resolution or meter is enough to reject
    // the entry. Tempos are compared by bit pattern, so a value that differs in its last bit
    // already counts as a change.
    if (before.span_start != section.start_tick || before.span_end != section.end_tick ||
        then.revision != now.revision || !same_guitar_setup(then, now) ||
        std::bit_cast<std::uint32_t>(p.tempo) != std::bit_cast<std::uint32_t>(tempo) ||
        p.ticks_per_quarter != song.ticks_per_quarter ||
        p.numerator != source.time_signature.numerator ||
        p.denominator != source.time_signature.denominator)
        return false;
    // Each captured bar has to agree with the current options on whether a chart pulse is in use
    // and, if it is, on both mode and revision. A score planned without a pulse therefore cannot
    // be kept once one is switched on, nor the reverse.
    for (const CapturedGuitarSource& bar : p.sources) {
        const bool pulsed = bar.chart_pulse != no_chart_pulse;
        if (pulsed != options.chart_pulse.has_value())
            return false;
        if (pulsed && (bar.chart_pulse != static_cast<std::uint8_t>(options.chart_pulse->mode) ||
                       bar.chart_pulse_revision != options.chart_pulse->revision))
            return false;
    }
    // Each harmonic span of the score must find a chord with the same id, label, start and end. A
    // chord starting at 960 with length 480 matches a span from 960 to 1440; lengthening it to 960
    // moves the end to 1920 and the lock is refused.
    return std::all_of(p.spans.begin(), p.spans.end(), [&](const HarmonicSpan& span) {
        return std::any_of(
            source.chords.begin(), source.chords.end(), [&](const sequencer::ChordEvent& chord) {
                return chord.id == span.chord_id && chord.label == span.chord_text &&
                       chord.start_tick == span.start &&
                       base::saturating_add(chord.start_tick, chord.length_ticks) == span.end;
            });
    });
}

// Returns a copy of the earlier entry, leaving the previous plan untouched. The tests run in an
// order that makes the later dereferences valid: the entry is found first, then both
// configurations and the performance are known to exist, and just then are the contents compared.
// The copy keeps the configuration it was captured with, not the current one.
std::expected<CanonicalSource, BandError>
reuse_locked_entry(const sequencer::Song& song, float tempo, const sequencer::Section& section,
                   const std::optional<GuitarOptions>& configuration,
                   const GenerationOptions& options, const AccompanimentPlan* previous) {
    const CanonicalSource* before = nullptr;
    if (previous && previous->guitar_capture) {
        const auto& entries = previous->guitar_capture->canonical_sources;
        if (const auto found = entries.find(section.id); found != entries.end())
            before = &found->second;
    }
    if (!before)
        return refuse("The locked guitar source has no captured previous performance.");
    if (!configuration)
        return refuse("A disabled guitar source cannot preserve an enabled guitar lock.");
    if (!before->configuration)
        return refuse("The previous guitar source was disabled.");
    if (!before->performance)
        return refuse("The locked guitar source has no score.");
    // The source is resolved from the current song, so edits to chords or meter since the earlier
    // plan show up in the comparison.
    auto source = resolve_section_source(song, section.id);
    if (!source)
        return refuse(std::move(source.error()));
    if (!previous_entry_reusable(*before, section, *configuration, options, song, tempo, *source))
        return refuse(incompatible_lock_text);
    return *before;
}

std::expected<CanonicalSource, BandError>
plan_section_guitar(const sequencer::Song& song, float tempo, const sequencer::Section& section,
                    const SectionStyle& settings, const GuitarOptions& configuration) {
    const GenerationOptions& options = settings.options;
    // The revision 1 planner called below has no parameter for the alternate time, whereas the
    // revision 2 builder receives it, so the setting is refused here instead of being dropped.
    if (configuration.revision == 1 && options.alt_time != 0)
        return refuse("Guitar does not yet support ALT TIME; choose normal time or disable guitar "
                      "for this source. The existing song and tracks are retained.");
    auto resolved = resolve_section_source(song, section.id);
    if (!resolved)
        return refuse(std::move(resolved.error()));
    auto manifest = resolve_section_style_manifest(settings);
    if (!manifest)
        return refuse(std::move(manifest.error()));
    // Playback instructions are cleared on a copy before the source is captured, so the canonical
    // score does not depend on the controls played over the section.
    sequencer::Song plain = *resolved;
    plain.playback_instructions.clear();
    const sequencer::Song source = capture_ordinary_source(plain, tempo);
    // Slow practice plans the guitar at the tempo the section's bass and drums are generated
    // at, inside the style's range. Every guitar time is planned at the style's ceiling, so the
    // part stays playable at the composition tempo, slower, to which it is clocked back below.
    const float planning =
        options.slow_practice == 1u ? practice_planning_tempo(tempo, manifest->minimum_bpm) : tempo;

    // A source with no chords at all, or with nothing but no-chord events, counts as not harmonic
    // and takes the silence route below.
    const bool harmonic = std::any_of(source.chords.begin(), source.chords.end(),
                                      [](const auto& chord) { return !is_no_chord_event(chord); });
    GuitarResult<GuitarPerformance> score;
    if (!harmonic) {
        // The silence check is given revision 1 or 2, so a revision other than 2 is passed as 1.
        // It still yields a performance, which keeps a silent section distinct from one with
        // guitar disabled.
        score = check_guitar_harmonic_silence(source, planning, configuration.revision == 2 ? 2 : 1,
                                              configuration.loops != 0);
    } else if (!options.chart_pulse) {
        // Without a chart pulse, revision 2 is built with no control lane and with the
        // no_chart_pulse marker that previous_entry_reusable later looks for. Other revisions use
        // the older call, which takes neither.
        score = configuration.revision == 2
                    ? build_catalog_guitar_score(source, planning, *manifest, configuration,
                                                 options.alt_time, nullptr, 0, no_chart_pulse)
                    : plan_catalog_guitar(source, planning, *manifest, configuration);
    } else if (configuration.revision != 2) {
        return refuse("The chart pulse clock requires a captured catalog guitar source. The "
                      "existing source is retained.");
    } else {
        // With a chart pulse, the mode and revision are handed on to the score builder; a later
        // lock check compares these two values with the options then in force.
        score = plan_captured_guitar(source, planning, *manifest, options.alt_time, configuration,
                                     options.chart_pulse->revision,
                                     static_cast<std::uint8_t>(options.chart_pulse->mode));
    }
    if (!score)
        return refuse(std::move(score.error()));
    // The score has to carry the requested tempo, not the planning tempo, because a later lock
    // compares it bit for bit with the song's tempo. If a score planned at 80 is meant for 60, its
    // tempo becomes 60. Sealing follows the assignment so that it covers the value actually
    // stored.
    if (std::bit_cast<std::uint32_t>(score->tempo) != std::bit_cast<std::uint32_t>(tempo)) {
        score->tempo = tempo;
        if (auto sealed = seal_guitar_performance(*score); !sealed)
            return refuse(std::move(sealed.error()));
    }
    // Admission is verified on the score in its final form, after a possible change of tempo, and
    // for silent scores too. A refusal here discards the score.
    if (auto again = reverify_guitar_admission(*score); !again)
        return refuse(std::move(again.error()));
    // The configuration is stored beside the score because a later lock compares it with the
    // options then in force.
    return CanonicalSource{section.start_tick, section.end_tick, std::move(*score), configuration};
}

} // namespace

// One comping instruction anywhere in the song is enough, whatever its kind. A silence instruction
// counts here, although plan_captured_guitar leaves it out of its own test.
bool has_guitar_controls(const sequencer::Song& song) {
    return std::any_of(song.playback_instructions.begin(), song.playback_instructions.end(),
                       [](const sequencer::PlaybackInstruction& instruction) {
                           return instruction.lane == sequencer::InstructionLane::Comping;
                       });
}

// Keeps one segment per performed part, in order and with repeats. A section played twice gives
// two segments with the same section id and their own performance positions.
std::vector<SourceSegment>
performed_guitar_segments(const std::vector<sequencer::PerformedPart>& parts) {
    std::vector<SourceSegment> segments;
    segments.reserve(parts.size());
    for (const sequencer::PerformedPart& part : parts)
        segments.push_back({part.step_id, part.section_id, part.source_start, part.source_end,
                            part.performance_start, part.performance_end, 0});
    return segments;
}

// The plan is taken by value, and GuitarCaptureNeeded does not hand it back, so a caller that
// continues with the capture must keep its own copy.
std::expected<GuitarLockDecision, BandError>
check_guitar_lock(const sequencer::CompiledPerformance& performed, const SectionStyle& band,
                  const BandSettings& sections, const AccompanimentPlan* previous,
                  AccompanimentPlan plan) {
    const auto options = [&](const sequencer::PerformedPart& part) -> const GenerationOptions& {
        return settings_of(sections, band, part.section_id).options;
    };
    const bool any_guitar =
        std::any_of(performed.parts.begin(), performed.parts.end(),
                    [&](const auto& part) { return options(part).guitar.has_value(); });
    const bool any_lock =
        std::any_of(performed.parts.begin(), performed.parts.end(),
                    [&](const auto& part) { return options(part).guitar_locked; });
    // Enabled guitar is tested before locks, which leaves mixed cases to the capture. If section A
    // has guitar and section B is locked without it, the answer here is that capture is needed,
    // and reuse_locked_entry then refuses B.
    if (any_guitar)
        return GuitarCaptureNeeded{};
    if (any_lock)
        return refuse("A guitar lock requires an enabled compatible captured guitar source; it "
                      "cannot silently disable the locked part.");
    // Sampled seed locks of the previous plan still have to be checked when no guitar is played,
    // as this branch is the last step the plan takes here.
    if (previous && previous->sampled_seed_locks) {
        auto checked = check_sampled_source_locks(std::move(plan), previous);
        if (!checked)
            return refuse(std::move(checked.error()));
        return KeepWithoutGuitar{std::move(*checked)};
    }
    return KeepWithoutGuitar{std::move(plan)};
}

std::expected<CanonicalSourceMap, BandError>
capture_band_guitar(const sequencer::Song& song, float tempo,
                    const sequencer::CompiledPerformance& performed, const SectionStyle& band,
                    const BandSettings& sections, bool guitar_controls,
                    const AccompanimentPlan* previous) {
    CanonicalSourceMap sources;
    // Counts notes over distinct sections in 64 bits. A repeated section adds nothing the second
    // time, because its part is skipped before the count.
    std::uint64_t notes = 0;
    for (const sequencer::PerformedPart& part : performed.parts) {
        const std::string& id = part.section_id;
        // For parts A, B, A the third one finds its entry and is skipped, so A is planned once and
        // both of its parts refer to the same score.
        if (sources.contains(id))
            continue;
        const auto section = std::find_if(song.sections.begin(), song.sections.end(),
                                          [&](const sequencer::Section& s) { return s.id == id; });
        if (section == song.sections.end())
            return refuse("Guitar refers to a missing canonical source section.");
        const SectionStyle& settings = settings_of(sections, band, id);
        const std::optional<GuitarOptions> configuration = configuration_of(settings.options);
        // This comes before the lock is considered, so a locked section is held to revision 2 as
        // well when guitar controls are played.
        if (guitar_controls && configuration && configuration->revision != 2)
            return refuse("Played guitar controls require the catalog guitar capture and its "
                          "matching physical admission.");
        std::expected<CanonicalSource, BandError> entry;
        // The lock is tested before the disabled case. In the opposite order, a locked section
        // with guitar off would get an empty entry instead of a refusal.
        if (settings.options.guitar_locked)
            entry = reuse_locked_entry(song, tempo, *section, configuration, settings.options,
                                       previous);
        else if (!configuration)
            entry =
                CanonicalSource{section->start_tick, section->end_tick, std::nullopt, std::nullopt};
        else
            entry = plan_section_guitar(song, tempo, *section, settings, *configuration);
        if (!entry)
            return std::unexpected(entry.error());
        // An entry without a performance adds zero. A total equal to the budget still passes; one
        // note more refuses the whole capture.
        notes += entry->performance ? entry->performance->notes.size() : 0;
        if (notes > band_guitar_note_budget)
            return refuse("Canonical guitar sources exceed the shared note budget.");
        sources.emplace(id, std::move(*entry));
    }
    const bool catalog = std::any_of(sources.begin(), sources.end(), [](const auto& entry) {
        return entry.second.configuration && entry.second.configuration->revision == 2;
    });
    // Boundary admission waits until the map is complete, since it takes the sources together with
    // the order in which they are performed. It is skipped when guitar controls are played or when
    // no source has revision 2. The ids of locked sections are passed along with it.
    if (!guitar_controls && catalog) {
        const std::vector<SourceSegment> segments = performed_guitar_segments(performed.parts);
        const std::set<std::string> locked = locked_guitar_sections(sources, sections, band);
        if (auto admitted = admit_guitar_source_boundaries(
                sources, segments, performed.song.length_ticks, true, locked);
            !admitted)
            return refuse(std::move(admitted.error()));
    }
    return sources;
}

GuitarResult<GuitarPerformance>
plan_captured_guitar(const sequencer::Song& source, float tempo, const StyleManifest& style,
                     std::uint8_t pulse_scale, const GuitarOptions& configuration,
                     std::uint32_t chart_pulse_revision, std::uint8_t chart_pulse) {
    // Only a comping instruction other than silence makes the source controlled. A source whose
    // comping lane holds nothing but silence is built as an ordinary one.
    const bool controlled =
        std::any_of(source.playback_instructions.begin(), source.playback_instructions.end(),
                    [](const sequencer::PlaybackInstruction& instruction) {
                        return instruction.lane == sequencer::InstructionLane::Comping &&
                               !std::holds_alternative<sequencer::PlaybackKind::Silence>(
                                   instruction.kind.value);
                    });
    if (!controlled)
        return build_catalog_guitar_score(source, tempo, style, configuration, pulse_scale, nullptr,
                                          chart_pulse_revision, chart_pulse);
    auto lane = project_controlled_guitar_lane(source);
    if (!lane)
        return std::unexpected(lane.error());
    // The projected song replaces the source, and the lane goes along by pointer. The lane is a
    // local, so that pointer is valid just until this function returns.
    return build_catalog_guitar_score(lane->song, tempo, style, configuration, pulse_scale, &*lane,
                                      chart_pulse_revision, chart_pulse);
}

// Looks at sections present in the source map, so a lock set for a section that is not performed
// has no effect. Sections without their own settings take the band's lock.
std::set<std::string> locked_guitar_sections(const CanonicalSourceMap& sections,
                                             const BandSettings& settings,
                                             const SectionStyle& band) {
    std::set<std::string> locked;
    for (const auto& entry : sections)
        if (settings_of(settings, band, entry.first).options.guitar_locked)
            locked.insert(entry.first);
    return locked;
}

} // namespace arranger
