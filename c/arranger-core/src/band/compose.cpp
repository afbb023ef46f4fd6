/*
 * Builds a complete band arrangement around a song, with bass and drums first, then guitar, then
 * keys. Bass and drums are composed on songs stripped of their playback instructions, by a road
 * chosen from the options and the previous plan. The finishing stage compiles the performance
 * again from the full song, applies the bass and drum instructions, and hands the plan on through
 * guitar to keys. A failure at any of these stages becomes a refusal carrying its error. The
 * remaining functions reopen earlier plans, split a plan by section and map source ticks to
 * performed ones.
 */
#include "arranger/band/compose.hpp"

#include <algorithm>
#include <set>

#include <fmt/format.h>

#include "arranger/band/entry.hpp"
#include "arranger/band/guitar_capture.hpp"
#include "arranger/band/keys_part.hpp"
#include "arranger/band/validation/rhythm_capture.hpp"
#include "arranger/guitar/admission/verifier.hpp"
#include "arranger/playability/drum_kit/types.hpp"
#include "arranger/playability/fretboard/memo.hpp"
#include "arranger/style/registry.hpp"
#include "base/ticks.hpp"

namespace arranger {
namespace {

BandArrangement refused(BandError error) {
    return {BandArrangement::Refused{std::move(error)}};
}

BandArrangement refused(std::string text) {
    return refused(BandError::refused(std::move(text)));
}

bool has_lane(const sequencer::Song& song, sequencer::InstructionLane lane) {
    return std::ranges::any_of(song.playback_instructions,
                               [&](const auto& instruction) { return instruction.lane == lane; });
}

// The roads compose on songs without played controls; a song is copied only when it has some.
const sequencer::Song& without_instructions(const sequencer::Song& song,
                                            std::optional<sequencer::Song>& copy) {
    if (song.playback_instructions.empty())
        return song;
    // The result refers either to the caller's song or to this copy, so the caller must keep both
    // alive while it uses the reference.
    copy = song;
    copy->playback_instructions.clear();
    return *copy;
}

// One entry per step of the effective sequence; a later step of the same section replaces the
// earlier (they carry the same values here).
BandSettings section_settings(const sequencer::Song& song,
                              const sequencer::PerformanceSequence& sequence,
                              const StyleManifest& manifest, const GenerationOptions& options) {
    BandSettings settings;
    for (const auto& step : sequencer::effective_performance_sequence(sequence, song).steps)
        settings.insert_or_assign(step.section_id,
                                  SectionStyle{manifest.id.value, manifest, options});
    return settings;
}

// Gives every section the same style and options. The sequence is made effective first, so that
// the settings and the arrangement are built from the same steps.
std::expected<AccompanimentPlan, AccompanimentError>
plan_sections(const sequencer::Song& song, const sequencer::PerformanceSequence& sequence,
              float tempo, const StyleManifest& manifest, const GenerationOptions& options,
              const AccompanimentPlan* previous, SectionRoad road) {
    const sequencer::PerformanceSequence effective =
        sequencer::effective_performance_sequence(sequence, song);
    return plan_section_arrangement(song, effective, tempo,
                                    section_settings(song, effective, manifest, options), previous,
                                    road);
}

// Bass and drums on the songs without played controls: the chart road when a chart pulse is
// asked for, the practice road for slow practice (or a track locked against a practice plan),
// else the uniform generator.
std::expected<AccompanimentPlan, AccompanimentError>
compose_road(const sequencer::Song& song, const sequencer::PerformanceSequence& sequence,
             const sequencer::Song& performed, float tempo, const StyleManifest& manifest,
             const StyleRegistry& registry, const GenerationOptions& generation,
             const AccompanimentPlan* adopted) {
    // The order decides: a chart pulse wins over slow practice, and both win over the locks
    // examined below.
    if (generation.chart_pulse)
        return plan_sections(song, sequence, tempo, manifest, generation, adopted,
                             SectionRoad::Chart);
    if (generation.slow_practice)
        return plan_band_sections(song, sequence, tempo, manifest, generation, adopted);
    // With neither track locked, an adopted plan leads to regeneration from it, and no plan to a
    // fresh generation.
    if (!generation.bass_locked && !generation.drums_locked)
        return adopted ? regenerate_accompaniment_for_style(performed, tempo, manifest.id,
                                                            generation, *adopted, registry)
                       : generate_accompaniment_for_style(performed, tempo, manifest.id, generation,
                                                          registry);
    // Without a previous plan the generator refuses the locks: there is nothing to keep.
    if (!adopted)
        return generate_accompaniment_for_style(performed, tempo, manifest.id, generation,
                                                registry);
    // The locks have to be honoured in the form the kept plan has: one built from section sources
    // is planned by section again, any other goes through the uniform generator.
    if (plan_has_section_sources(*adopted))
        return plan_band_sections(song, sequence, tempo, manifest, generation, adopted);
    return regenerate_accompaniment_for_style(performed, tempo, manifest.id, generation, *adopted,
                                              registry);
}

// The kept hand model of the played bass instructions, agreed across every source section.
std::expected<std::optional<BassHandOptions>, BandError>
agree_bass_hand(const std::vector<AccompanimentPlan>& sections) {
    std::optional<BassHandOptions> kept;
    for (const AccompanimentPlan& section : sections) {
        // A section without a timbre, or with an unknown family code, is judged as a finger-played
        // bass.
        const BassInstrumentFamily family =
            section.timbre ? bass_instrument_family_from_code(section.timbre->bass.family)
                                 .value_or(BassInstrumentFamily::Finger)
                           : BassInstrumentFamily::Finger;
        auto model = select_bass_hand_model(family, section.bass, catalog_bass_hand_settings());
        if (!model)
            return std::unexpected(BandError{std::move(model.error())});
        // A section may yield no hand model; it then places no demand on the others. If none
        // yields one, the result is empty and not an error.
        if (!*model)
            continue;
        if (!kept) {
            kept = **model;
        } else if (**model == *kept) {
            continue;
        } else if ((*model)->technique != kept->technique) {
            // Differing models are tolerated only within one technique, since a single model has
            // to serve the whole performance.
            return std::unexpected(BandError::refused(
                "Played bass instructions across finger/pick source changes need an admitted "
                "technique transition; the existing arrangement is retained."));
        } else if (family == BassInstrumentFamily::Acoustic) {
            // Among differing models of one technique, an acoustic section's model replaces the
            // kept one, so the last such section decides. A differing model from any other family
            // is passed over and the earlier one stays.
            kept = **model;
        }
    }
    return kept;
}

// The limb planner admits the played drums unless every source section plays kit 4.
std::optional<DrumKitModel> wanted_drum_kit(const std::vector<AccompanimentPlan>& sections) {
    constexpr std::uint8_t unplanned_kit = 4;
    // A section without a timbre counts as needing the planner, and a single such section is
    // enough to have the whole performance planned.
    const bool wanted = std::ranges::any_of(sections, [](const AccompanimentPlan& section) {
        return !section.timbre || section.timbre->drums.kit != unplanned_kit;
    });
    if (!wanted)
        return std::nullopt;
    DrumKitModel kit = default_drum_kit_model();
    kit.double_kick = true;
    return kit;
}

// The song's bass and drum instructions applied to the plan's parts and admitted physically at
// `tempo`, the tempo the parts are composed at.
std::expected<AccompanimentPlan, BandError>
apply_band_rhythm_controls(const sequencer::CompiledPerformance& performed, float tempo,
                           AccompanimentPlan plan) {
    // Without instructions for either lane the plan is returned as it came, with no section split
    // and no admission.
    const bool bass = has_lane(performed.song, sequencer::InstructionLane::Bass);
    const bool drums = has_lane(performed.song, sequencer::InstructionLane::Drums);
    if (!bass && !drums)
        return plan;
    auto sections = collect_section_plans(plan);
    if (!sections)
        return std::unexpected(BandError{std::move(sections.error())});
    ControlAdmission admission;
    if (bass) {
        auto hand = agree_bass_hand(*sections);
        if (!hand)
            return std::unexpected(std::move(hand.error()));
        // The hand is set only for bass instructions and the kit only for drum instructions. The
        // other one stays at its default, so a technique conflict between sections cannot refuse a
        // song that has drum instructions alone.
        admission.hand = *hand;
    }
    if (drums)
        admission.drum_kit = wanted_drum_kit(*sections);
    // The ceiling is the composing tempo itself, so the controlled parts are admitted for this
    // tempo and not for the style's maximum.
    admission.tempo_ceiling = tempo;
    admission.preparation_ms = 32;
    auto controlled = apply_section_rhythm_controls(plan, performed.song, tempo, admission);
    if (!controlled)
        return std::unexpected(BandError{std::move(controlled.error())});
    return std::move(*controlled);
}

} // namespace

// Leaves the bass and drum choices, including their locks, and puts guitar and keys back to
// neutral values. The generators then see no request for parts that are added in later stages.
GenerationOptions band_generation_options(const GenerationOptions& options) {
    GenerationOptions copy = options;
    copy.guitar.reset();
    copy.keyboard.reset();
    copy.keys_controls = {};
    copy.keys_touch = 1;
    copy.keys_seed_offset = 0;
    copy.guitar_locked = false;
    copy.keys_locked = false;
    return copy;
}

BandArrangement compose_band(const sequencer::Song& song,
                             const sequencer::PerformanceSequence& sequence,
                             const sequencer::Song& performed, float tempo, StyleManifest manifest,
                             const GenerationOptions& options, const AccompanimentPlan* previous) {
    // Both scopes are held until the function returns, so they also span the finishing stage
    // called at the end.
    const VerifierMemoScope proofs;
    const FingeringMemoScope fingerings;

    // Compares only the performed song's own time signature with the style's list and ignores
    // later meter points. A request with a chart pulse skips this test.
    if (!options.chart_pulse) {
        const sequencer::TimeSignature meter = performed.time_signature;
        if (std::ranges::find(manifest.supported_time_signatures, meter) ==
            manifest.supported_time_signatures.end())
            return refused(fmt::format(
                "Style '{}' does not support {}/{}. Your source and chart are retained. Choose a "
                "compatible style or edit the chart meter before generating.",
                manifest.metadata.display_name, meter.numerator, meter.denominator));
    }

    StyleRegistry registry;
    // The id is copied here because the next statement moves the manifest away. From then on the
    // manifest is read from the registry.
    const StyleId style_id = manifest.id;
    if (auto registered = register_style_manifest(registry, std::move(manifest)); !registered)
        return refused(BandError{std::move(registered.error())});
    const auto registered_manifest = lookup_style(registry, style_id);
    if (!registered_manifest)
        return refused(BandError{registered_manifest.error()});

    // A reopened copy serves the bass and drum road, while the caller's previous plan goes
    // unchanged to the guitar and keys stages. An earlier plan that cannot be reopened refuses the
    // whole request.
    std::optional<AccompanimentPlan> adopted;
    if (previous) {
        auto reopened = adopt_previous_plan(*previous);
        if (!reopened)
            return refused(BandError{std::move(reopened.error())});
        adopted = std::move(*reopened);
    }

    const GenerationOptions generation = band_generation_options(options);
    // Declared before the references below and kept to the end of the function, because those
    // references may point into them.
    std::optional<sequencer::Song> song_copy;
    std::optional<sequencer::Song> performed_copy;
    const sequencer::Song& plain_song = without_instructions(song, song_copy);
    const sequencer::Song& plain_performed = without_instructions(performed, performed_copy);

    auto road = compose_road(plain_song, sequence, plain_performed, tempo, **registered_manifest,
                             registry, generation, adopted ? &*adopted : nullptr);
    if (!road)
        return refused(BandError{std::move(road.error())});

    // Here the full options are used again, with guitar and keys, and the original song with its
    // instructions is passed on. The stripped versions were meant for the road alone.
    const SectionStyle band{style_id.value, **registered_manifest, options};
    return finish_band_parts(song, sequence, tempo, band, {}, previous, std::move(*road));
}

// Takes a plan that has bass and drums and adds what is left. The steps build on each other:
// instructions change the rhythm parts first, the guitar is worked out on that result, and the
// keys receive the plan with the guitar settled.
BandArrangement finish_band_parts(const sequencer::Song& song,
                                  const sequencer::PerformanceSequence& sequence, float tempo,
                                  const SectionStyle& band, const BandSettings& sections,
                                  const AccompanimentPlan* previous, AccompanimentPlan plan) {
    const VerifierMemoScope proofs;
    // Compiled from the song as given, so the performed song still has the playback instructions
    // that the steps below look for.
    auto performed = sequencer::compile_performance(song, sequence);
    if (!performed)
        return refused(BandError{std::move(performed.error())});

    auto controlled = apply_band_rhythm_controls(*performed, tempo, std::move(plan));
    if (!controlled)
        return refused(std::move(controlled.error()));

    // Guitar is captured from source sections, so a performance without parts offers nothing to
    // capture from. The test looks at the band's own options and not at the settings of single
    // sections.
    if (performed->parts.empty() && band.options.guitar)
        return refused(
            "Guitar requires an explicit reusable source section; add a section before enabling "
            "it.");

    AccompanimentPlan working = begin_section_arrangement(*controlled);
    auto decision = check_guitar_lock(*performed, band, sections, previous, working);
    if (!decision)
        return refused(std::move(decision.error()));
    // The lock check can settle the guitar question by itself. Its plan then goes straight to the
    // keys, and neither capture nor finishing is run.
    if (auto* keep = std::get_if<KeepWithoutGuitar>(&*decision))
        return compose_band_keys(song, tempo, *performed, band, sections, previous,
                                 std::move(keep->plan));
    const bool guitar_controls = has_guitar_controls(performed->song);
    auto sources =
        capture_band_guitar(song, tempo, *performed, band, sections, guitar_controls, previous);
    if (!sources)
        return refused(std::move(sources.error()));
    // Sources and working plan are moved in and must not be read afterwards; the finished plan
    // takes their place.
    auto finished = finish_band_guitar(*performed, tempo, band, sections, guitar_controls,
                                       std::move(*sources), previous, std::move(working));
    if (!finished)
        return refused(std::move(finished.error()));
    return compose_band_keys(song, tempo, *performed, band, sections, previous,
                             std::move(*finished));
}

// The last stage, which both guitar outcomes lead to. It is the only place here that returns an
// arranged result, so a new path has to end here as well.
BandArrangement compose_band_keys(const sequencer::Song& song, float tempo,
                                  const sequencer::CompiledPerformance& performed,
                                  const SectionStyle& band, const BandSettings& sections,
                                  const AccompanimentPlan* previous, AccompanimentPlan plan) {
    auto keys =
        compose_keys_part(song, tempo, performed, band, sections, previous, std::move(plan));
    if (!keys)
        return refused(BandError{std::move(keys.error())});
    return {BandArrangement::Arranged{std::move(*keys)}};
}

std::expected<AccompanimentPlan, AccompanimentError>
plan_band_sections(const sequencer::Song& song, const sequencer::PerformanceSequence& sequence,
                   float tempo, const StyleManifest& manifest, const GenerationOptions& options,
                   const AccompanimentPlan* previous) {
    return plan_sections(song, sequence, tempo, manifest, options, previous, SectionRoad::Practice);
}

std::expected<AccompanimentPlan, AccompanimentError>
adopt_previous_plan(const AccompanimentPlan& plan) {
    // A plan with rhythm controls is checked again against its sources, which can fail. Any other
    // plan is simply reopened, which cannot.
    if (!plan.rhythm_controls)
        return reopen_ordinary_plan(plan);
    return revalidate_plan_sources(plan);
}

// Returns a copy reduced to its bass and drum side: the guitar capture is dropped, guitar and keys
// are switched off in all stored options, and the schema version is set to match what remains.
AccompanimentPlan reopen_ordinary_plan(const AccompanimentPlan& plan) {
    AccompanimentPlan working = begin_section_arrangement(plan);
    reset_plan_section_flags(working);
    working.guitar_capture.reset();
    // The first match wins, so a chart capture outranks rhythm controls, and these outrank section
    // sources. A version 3 plan with none of them falls back to 2 if it has performed parts and to
    // 1 if not; other versions stay as they are.
    if (working.chart_capture)
        working.schema_version = chart_capture_schema;
    else if (working.rhythm_controls)
        working.schema_version = rhythm_controls_schema;
    else if (working.sampled_seed_locks || plan_has_section_sources(working))
        working.schema_version = section_source_schema;
    else if (working.schema_version == 3)
        working.schema_version = working.performed_parts.empty() ? 1 : 2;
    const auto switch_off = [](GenerationOptions& options) {
        options = band_generation_options(options);
    };
    switch_off(working.options);
    // Each section stores options of its own, so clearing only the plan's would leave guitar and
    // keys requested there.
    for (auto& entry : working.section_styles)
        switch_off(entry.second.options);
    return working;
}

// Gives one plan for each distinct section in order of first appearance. A performance of A, B, A
// yields two plans, the first taken from the earlier A.
std::expected<std::vector<AccompanimentPlan>, AccompanimentError>
collect_section_plans(const AccompanimentPlan& plan) {
    // Without performed parts the whole plan stands as a single section, so callers get an entry
    // to examine in this case too.
    if (plan.performed_parts.empty())
        return std::vector<AccompanimentPlan>{begin_section_arrangement(plan)};
    std::vector<AccompanimentPlan> sections;
    std::set<std::string> seen;
    for (const sequencer::PerformedPart& part : plan.performed_parts) {
        if (!seen.insert(part.section_id).second)
            continue;
        auto section = extract_guitar_segments(plan, part);
        if (!section)
            return std::unexpected(std::move(section.error()));
        sections.push_back(std::move(*section));
    }
    return sections;
}

// Maps a source tick and length to a performed start and length within one span. With a span from
// 3840 to 5760 performed at 1920, tick 3900 and length 3000 are clipped at 5760 and give start
// 1980 and length 1860. The part beyond the span is dropped and not continued in the next one.
std::optional<std::pair<std::uint64_t, std::uint64_t>>
map_span_through_segments(const std::vector<sequencer::TimelineSpan>& spans, std::uint64_t tick,
                          std::uint64_t length) {
    // Finds the first span ending after the tick, which requires the spans to be sorted by source
    // end. Since ends are exclusive, a tick exactly on an end moves on to a later span.
    const auto span =
        std::ranges::upper_bound(spans, tick, std::less<>{}, &sequencer::TimelineSpan::source_end);
    // The span found may begin after the tick, which then lies in a gap between spans and has no
    // performed place.
    if (span == spans.end() || tick < span->source_start)
        return std::nullopt;
    const auto end = base::checked_add(tick, length);
    if (!end)
        return std::nullopt;
    const std::uint64_t clipped = std::min(*end, span->source_end);
    // Only a length of zero gets this far without covering anything, because the span is already
    // known to end after the tick. It gives no result instead of an empty span.
    if (clipped <= tick)
        return std::nullopt;
    // Like the end above, the performed start is added with an overflow check, and a sum that does
    // not fit gives no result instead of a wrapped tick.
    const auto start = base::checked_add(span->performance_start, tick - span->source_start);
    if (!start)
        return std::nullopt;
    return std::pair{*start, clipped - tick};
}

} // namespace arranger
