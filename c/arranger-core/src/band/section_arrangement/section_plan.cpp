// The section arrangement plan: a song played through a performance sequence, composed source
// section by source section and joined along the performed timeline.

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "arranger/band/section_arrangement/group_oracle.hpp"
#include "arranger/band/section_arrangement/plan.hpp"
#include "arranger/band/section_sources.hpp"
#include "arranger/band/uniform.hpp"
#include "arranger/band/validation/plan.hpp"
#include "arranger/playability/drum_recovery/witness.hpp"
#include "sequencer/model/song.hpp"

namespace arranger {

namespace {

// The same pair of recovery times must go to building a drum witness and to verifying it, so both
// witness functions read these constants.
constexpr std::uint16_t hand_recovery_ms = 55;
constexpr std::uint16_t foot_recovery_ms = 70;
constexpr float highest_tempo = sequencer::max_tempo_bpm;
// Decides which basses are composed again at the ceiling. segments.cpp holds its own constant with
// this value for its sampled performance fallback, so a change here has to be weighed there too.
constexpr std::uint32_t catalog_recipe_revision = 4;

// Planning and the ceiling reference both fetch their source here, so a section is composed from
// the same material each time on a given road.
std::expected<sequencer::Song, AccompanimentError>
road_source(const sequencer::Song& song, const std::string& id, SectionRoad road) {
    return road == SectionRoad::Practice ? source_song_for_section(song, id)
                                         : resolve_section_source(song, id);
}

// A null previous plan means that nothing is carried over; the planner passes one only when bass
// or drums are locked.
std::expected<AccompanimentPlan, AccompanimentError>
compose_on_road(const sequencer::Song& source, float tempo, const StyleManifest& manifest,
                const GenerationOptions& options, const AccompanimentPlan* previous,
                SectionRoad road) {
    return road == SectionRoad::Practice
               ? generate_practice_section(source, tempo, manifest, options, previous)
               : apply_chart_source_pulse_policy(source, tempo, manifest, options, previous);
}

// Checks every settings entry, including sections the performance does not play, before anything
// is compiled. Meter points are refused on the practice road and accepted on the chart road, while
// playback instructions are refused on both.
std::expected<void, AccompanimentError> admit(const sequencer::Song& song,
                                              const BandSettings& settings,
                                              const AccompanimentPlan* previous, SectionRoad road) {
    for (const auto& [id, entry] : settings)
        if (entry.options.guitar || entry.options.guitar_locked)
            return std::unexpected(section_arrangement_error(
                "guitar source composition requires the shared guitar planner adapter"));
    if (previous != nullptr && previous->guitar_capture)
        return std::unexpected(section_arrangement_error(
            "guitar source composition requires the shared guitar planner adapter"));
    if (road == SectionRoad::Practice &&
        (!song.meter_points.empty() || !song.playback_instructions.empty()))
        return std::unexpected(AccompanimentError::invalid_song(
            "slow-practice section generation does not yet admit meter maps or played "
            "controls; they cannot be discarded"));
    if (road == SectionRoad::Chart && !song.playback_instructions.empty())
        return std::unexpected(AccompanimentError::invalid_song(
            "chart source generation requires ordinary captured notes; apply played controls "
            "independently on the performed clock"));
    return {};
}

// The previous plan cut to the section's first previous play, after the chart road has proven
// the source is still where and what it was.
std::expected<AccompanimentPlan, AccompanimentError>
previous_section_plan(const sequencer::Song& song, const std::string& id,
                      const sequencer::Song& source, const GenerationOptions& options,
                      const AccompanimentPlan* previous, SectionRoad road) {
    if (previous == nullptr)
        return std::unexpected(AccompanimentError::incompatible_lock(
            "locked section tracks require a previous accompaniment"));
    const auto found =
        std::ranges::find(previous->performed_parts, id, &sequencer::PerformedPart::section_id);
    if (found == previous->performed_parts.end())
        return std::unexpected(AccompanimentError::incompatible_lock(
            "the previous plan has no verifiable mapping for this locked section"));
    // The chart lock holds only if a capture rebuilt from today's song, at the section's present
    // start tick and with the requested pulse revision and mode, equals the one stored in the
    // previous plan. Any difference ends in an error, so locked notes are not carried onto a
    // source that has changed. The practice road skips this comparison.
    if (road == SectionRoad::Chart) {
        auto section = find_source_section(song, id);
        if (!section)
            return std::unexpected(section.error());
        if (!options.chart_pulse)
            return std::unexpected(
                section_arrangement_error("a chart source lock needs its explicit pulse policy"));
        auto capture = capture_chart_source(
            source, section->start_tick, options.chart_pulse->revision, options.chart_pulse->mode);
        if (!capture)
            return std::unexpected(capture.error());
        const bool same = previous->chart_capture &&
                          previous->chart_capture->sources.contains(id) &&
                          previous->chart_capture->sources.at(id) == *capture;
        if (!same)
            return std::unexpected(AccompanimentError::incompatible_lock(
                "locked source changed its canonical address, meter map, grouping, phase or "
                "player pulse"));
    }
    return extract_guitar_segments(*previous, *found);
}

// The ceiling reference of each source: its bass composed again at the ceiling when it is a
// repairable catalogue bass planned at another tempo, else its own bass.
std::expected<std::map<std::string, std::vector<BassNote>>, AccompanimentError>
ceiling_bass_map(const sequencer::Song& song, float tempo, const PlannedSections& planned,
                 const BandSettings& resolved, float ceiling, SectionRoad road) {
    std::map<std::string, std::vector<BassNote>> out;
    for (const auto& [id, plan] : planned) {
        // All the conditions must hold: an unlocked bass, a manifest with a catalogue recipe of
        // the expected revision, and a ceiling that differs from the tempo. Passing the tempo
        // itself as the ceiling therefore returns every section's own bass, which the planner
        // relies on for its second attempt.
        const bool recompose = !plan.options.bass_locked && plan.manifest && ceiling != tempo &&
                               plan.manifest->recipe_revision == catalog_recipe_revision &&
                               plan.manifest->engine.catalog_recipe.has_value();
        if (!recompose) {
            out.emplace(id, plan.bass);
            continue;
        }
        auto source = road_source(song, id, road);
        if (!source)
            return std::unexpected(source.error());
        GenerationOptions options = plan.options;
        // The locks are cleared because this composition gets no previous plan to take locked
        // parts from. Only the bass of the result is kept.
        options.bass_locked = false;
        options.drums_locked = false;
        options.guitar_locked = false;
        options.keys_locked = false;
        const SectionStyle& style = resolved.at(id);
        auto composed = compose_on_road(*source, ceiling, *style.manifest, options, nullptr, road);
        if (!composed)
            return std::unexpected(composed.error());
        out.emplace(id, std::move(composed->bass));
    }
    return out;
}

} // namespace

// The lowest style maximum wins, but the result is not below the played tempo. With maxima of 140
// and 120, a tempo of 100 gives 120 and a tempo of 130 gives 130. Plans without a manifest set no
// limit, so if none has one the result is the larger of the tempo and the highest tempo allowed.
float section_tempo_ceiling(const PlannedSections& planned, float tempo) {
    float m = highest_tempo;
    for (const auto& [id, plan] : planned) {
        if (!plan.manifest)
            continue;
        m = std::min(m, alt_time_tempo_ceiling(plan.options.alt_time, plan.manifest->maximum_bpm));
    }
    return std::max(tempo, m);
}

// Empty revisions are skipped: empty, 2 and 1 give 2, and the result is empty only when no section
// has one.
std::optional<std::uint32_t> max_sampled_performance_revision(const PlannedSections& planned) {
    std::optional<std::uint32_t> out;
    for (const auto& [id, plan] : planned)
        if (plan.sampled_performance && (!out || *plan.sampled_performance > *out))
            out = plan.sampled_performance;
    return out;
}

// Walks performed parts rather than sources, so a section played three times adds its bass and
// drum counts three times. The planner's running counts, by contrast, take each source once.
std::expected<std::pair<std::uint64_t, std::uint64_t>, AccompanimentError>
sum_performed_note_counts(const std::vector<sequencer::PerformedPart>& sections,
                          const PlannedSections& planned) {
    std::pair<std::uint64_t, std::uint64_t> totals{0, 0};
    for (const auto& section : sections) {
        const auto plan = planned.find(section.section_id);
        if (plan == planned.end())
            return std::unexpected(
                section_arrangement_error("internal: performed section unplanned"));
        auto added = add_section_note_counts(totals.first, totals.second, plan->second.bass.size(),
                                             plan->second.drums.size());
        if (!added)
            return std::unexpected(added.error());
        totals = *added;
    }
    return totals;
}

// Does nothing for a plan without section sources. Otherwise the played tempo is passed in both
// tempo positions, so this road proves the drums at the speed they are played, not at the ceiling.
std::expected<void, AccompanimentError>
witness_section_drum_recovery(const sequencer::Song& performed, float tempo,
                              const AccompanimentPlan& plan) {
    if (!plan_has_section_sources(plan))
        return {};
    auto witness = build_drum_recovery_witness(hand_recovery_ms, foot_recovery_ms, performed, tempo,
                                               plan.drums, tempo);
    if (!witness)
        return std::unexpected(witness.error());
    return verify_drum_recovery_witness(hand_recovery_ms, foot_recovery_ms, performed, tempo,
                                        plan.drums, tempo, *witness);
}

std::expected<void, AccompanimentError>
witness_chart_drum_recovery(const sequencer::Song& performed, float tempo,
                            const AccompanimentPlan& plan, float tempo_ceiling) {
    // Sorts a copy by tick and then by kit piece, leaving the plan's own order alone. Hits that
    // share both keep their relative order. Build and verify must receive this same ordering,
    // since the witness is made from it.
    std::vector<DrumHit> drums = plan.drums;
    std::ranges::stable_sort(drums, [](const DrumHit& a, const DrumHit& b) {
        if (a.tick != b.tick)
            return a.tick < b.tick;
        return static_cast<std::uint8_t>(a.kit_piece) < static_cast<std::uint8_t>(b.kit_piece);
    });
    auto witness = build_drum_recovery_witness(hand_recovery_ms, foot_recovery_ms, performed, tempo,
                                               drums, tempo_ceiling);
    if (!witness)
        return std::unexpected(witness.error());
    return verify_drum_recovery_witness(hand_recovery_ms, foot_recovery_ms, performed, tempo, drums,
                                        tempo_ceiling, *witness);
}

// The sort is stable, so notes on the same tick stay in the order in which they were appended.
void sort_bass_part_by_tick(std::vector<BassNote>& notes) {
    std::ranges::stable_sort(notes, {}, &BassNote::tick);
}

void sort_drum_part_by_tick(std::vector<DrumHit>& hits) {
    std::ranges::stable_sort(hits, {}, &DrumHit::tick);
}

// Composes each distinct source section once, proves that the bass of the whole performance can be
// reached, then lays the drums along the performed timeline and validates the result. The order
// matters: the ceiling needs all the sections planned, the reachability check supplies the final
// bass, and the drum witnesses need the combined, sorted drums. Every failure returns an error and
// no partial plan.
std::expected<AccompanimentPlan, AccompanimentError> plan_section_arrangement(
    const sequencer::Song& song, const sequencer::PerformanceSequence& sequence, float tempo,
    const BandSettings& settings, const AccompanimentPlan* previous, SectionRoad road) {
    if (auto admitted = admit(song, settings, previous, road); !admitted)
        return std::unexpected(admitted.error());
    auto compiled = sequencer::compile_performance(song, sequence);
    if (!compiled)
        return std::unexpected(AccompanimentError::invalid_song(std::move(compiled.error())));
    // These are references into the compiled result, which has to stay alive until the function
    // returns.
    const sequencer::Song& performed = compiled->song;
    const auto& parts = compiled->parts;
    const bool identity = compiled->is_linear;
    // The written song has already passed this test, but composing and joining work on the
    // compiled performance, which carries meter points of its own and is tested again.
    if (road == SectionRoad::Practice &&
        (!performed.meter_points.empty() || !performed.playback_instructions.empty()))
        return std::unexpected(AccompanimentError::invalid_song(
            "slow-practice section generation requires a uniform phase-aligned performance; use "
            "the meter-aware adapter for partial/reordered timing"));
    // An empty performance must stop here, because the combined plan is later started from the
    // first part.
    if (parts.empty() || settings.size() > max_plan_sections)
        return std::unexpected(section_arrangement_error(
            "section arrangements require a bounded, nonempty performance"));
    // The previous plan is validated whole before any section is cut out of it.
    if (previous != nullptr)
        if (auto valid = validate_accompaniment_plan(*previous); !valid)
            return std::unexpected(valid.error());

    // Both maps are keyed by source section and filled together, so later lookups by a part's
    // section id find an entry in each.
    PlannedSections planned;
    BandSettings resolved;
    std::uint64_t running_bass = 0;
    std::uint64_t running_drums = 0;
    for (const auto& part : parts) {
        const std::string& id = part.section_id;
        // A repeat reuses the first composition: a performance of A A B A composes two sections.
        if (planned.contains(id))
            continue;
        const auto entry = settings.find(id);
        if (entry == settings.end())
            return std::unexpected(section_arrangement_error(
                fmt::format("missing band settings for section '{}'", id)));
        auto manifest = resolve_section_style_manifest(entry->second);
        if (!manifest)
            return std::unexpected(manifest.error());
        const GenerationOptions& options = entry->second.options;
        if (auto valid = validate_generation_options(options); !valid)
            return std::unexpected(valid.error());
        auto source = road_source(song, id, road);
        if (!source)
            return std::unexpected(source.error());
        std::optional<AccompanimentPlan> before;
        // Only a bass or drum lock needs the earlier plan. A keys lock alone does not cause a cut,
        // and the section is then composed without a previous plan.
        if (options.bass_locked || options.drums_locked) {
            auto cut = previous_section_plan(song, id, *source, options, previous, road);
            if (!cut)
                return std::unexpected(cut.error());
            before = std::move(*cut);
        }
        auto plan =
            compose_on_road(*source, tempo, *manifest, options, before ? &*before : nullptr, road);
        if (!plan)
            return std::unexpected(plan.error());
        // Stops an oversized arrangement while sections are still being composed, before the
        // repeats are counted.
        auto counted = add_section_note_counts(running_bass, running_drums, plan->bass.size(),
                                               plan->drums.size());
        if (!counted)
            return std::unexpected(counted.error());
        std::tie(running_bass, running_drums) = *counted;
        // Keeps the resolved manifest rather than the raw settings entry, so the ceiling reference
        // and the finished plan use the style the section was composed with.
        resolved.emplace(id, SectionStyle{entry->second.style_id, *manifest, options});
        planned.emplace(id, std::move(*plan));
    }

    // Run for its error alone; the totals are dropped. It comes before the reachability check so
    // that a performance with too many notes is refused first.
    if (auto totals = sum_performed_note_counts(parts, planned); !totals)
        return std::unexpected(totals.error());
    // Looks at all the settings, so a slow-practice option on a section that is not performed
    // counts too.
    const bool practising = std::ranges::any_of(
        settings, [](const auto& e) { return e.second.options.slow_practice.has_value(); });
    const float ceiling = section_tempo_ceiling(planned, tempo);
    auto references = ceiling_bass_map(song, tempo, planned, resolved, ceiling, road);
    if (!references)
        return std::unexpected(references.error());
    // The first attempt measures the line against the basses composed for the ceiling tempo.
    auto reachable =
        check_source_reachability(performed, tempo, parts, identity, planned, ceiling, *references);
    if (!reachable && practising && ceiling != tempo) {
        // A chart practised below its style's range plays at its own tempo: when no repair
        // makes the line the style would play at its fastest fit one hand, the practised line
        // is proven at the tempo it is played at.
        auto own = ceiling_bass_map(song, tempo, planned, resolved, tempo, road);
        if (!own)
            return std::unexpected(own.error());
        // Replaces the first result, so if this attempt fails as well its error is the one
        // reported.
        reachable =
            check_source_reachability(performed, tempo, parts, identity, planned, tempo, *own);
    }
    if (!reachable)
        return std::unexpected(reachable.error());

    // Starts as a copy of the first performed section's plan. Single-valued fields not overwritten
    // below, such as the style, manifest and options, therefore describe that section, while the
    // per-section maps hold the rest.
    AccompanimentPlan combined = planned.at(parts.front().section_id);
    combined.sampled_performance = max_sampled_performance_revision(planned);
    combined.section_performance_laws.clear();
    // Zero records that a section has no sampled performance; segment extraction turns it back
    // into an empty value.
    for (const auto& [id, plan] : planned)
        combined.section_performance_laws.emplace(id, plan.sampled_performance.value_or(0));
    combined.length_ticks = performed.length_ticks;
    if (road == SectionRoad::Chart) {
        combined.schema_version = chart_capture_schema;
        combined.numerator = performed.time_signature.numerator;
        combined.denominator = performed.time_signature.denominator;
    } else {
        // The practice road needs the section source schema only when some section practises
        // slowly; the chart road has its own schema.
        combined.schema_version = practising ? section_source_schema : 2;
    }
    // This bass already covers the whole performance, so the loop over the parts places drums
    // only.
    combined.bass = std::move(reachable->bass);
    combined.drums.clear();
    // Cleared so that the first section's notices, copied with its plan, do not appear a second
    // time without their section prefix.
    combined.notices.clear();
    for (const auto& [id, plan] : planned)
        for (auto& line : format_prefixed_lines(plan.notices, id))
            combined.notices.push_back(std::move(line));
    combined.notices.insert(combined.notices.end(), reachable->report.begin(),
                            reachable->report.end());

    for (const auto& part : parts) {
        const AccompanimentPlan& plan = planned.at(part.section_id);
        // Checked before the part's hits are appended, with the bass already at its full size.
        if (auto bounded = check_section_note_totals(combined.bass.size(),
                                                     combined.drums.size() + plan.drums.size());
            !bounded)
            return std::unexpected(bounded.error());
        // In a linear performance the section id is label enough. Otherwise the label comes from
        // the step and occurrence, so that repeats of a source can be told apart.
        const std::string label =
            identity ? part.section_id : performance_section_id(part.step_id, part.occurrence);
        for (const DrumHit& hit : plan.drums) {
            DrumHit copy = hit;
            // A hit at tick 480 in a part starting at 7680 lands on 8160. The addition stops at
            // the largest tick instead of wrapping round to an early one.
            copy.tick = base::saturating_add(hit.tick, part.performance_start);
            copy.section_id = label;
            if (!identity)
                copy.chord_id = performed_chord_id(part, hit.chord_id);
            combined.drums.push_back(std::move(copy));
        }
    }
    sort_bass_part_by_tick(combined.bass);
    sort_drum_part_by_tick(combined.drums);
    combined.section_styles = std::move(resolved);
    combined.performed_parts = parts;

    if (road == SectionRoad::Chart) {
        // Drops the capture inherited from the first section before the combined plan is handed
        // over to build one for the whole performance. Styles and performed parts are set by then,
        // and the capture receives them with the plan.
        combined.chart_capture.reset();
        auto capture = capture_chart_clock(song, performed, combined);
        if (!capture)
            return std::unexpected(capture.error());
        combined.chart_capture = std::move(*capture);
        // Uses the section ceiling even when the bass was accepted at the played tempo.
        if (auto witnessed = witness_chart_drum_recovery(performed, tempo, combined, ceiling);
            !witnessed)
            return std::unexpected(witnessed.error());
    } else if (auto witnessed = witness_section_drum_recovery(performed, tempo, combined);
               !witnessed) {
        return std::unexpected(witnessed.error());
    }
    if (auto valid = validate_accompaniment_plan(combined); !valid)
        return std::unexpected(valid.error());
    return combined;
}

} // namespace arranger
