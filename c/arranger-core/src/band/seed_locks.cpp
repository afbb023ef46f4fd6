/*
 * Settles which bass and drum seeds a plan records: its own, from its options, or those of the
 * previous plan for a locked voice. check_sampled_source_locks validates both plans, derives seeds
 * for each section when the plan has section styles and once for the whole plan otherwise, then
 * stores them, sets the schema version and validates again. A lock is honoured only while the
 * clock and the source it was drawn on are unchanged. Both derivations end in apply_seed_locks,
 * which makes the choice voice by voice.
 */
#include "arranger/band/seed_locks.hpp"

#include <algorithm>
#include <bit>
#include <string>
#include <tuple>

#include "arranger/band/validation/plan.hpp"

namespace arranger {
namespace {

std::unexpected<AccompanimentError> lock_error(std::string text) {
    return std::unexpected(AccompanimentError::incompatible_lock(std::move(text)));
}

// A section may be performed several times; the first part in plan order stands for it. The
// pointer reaches into the plan and lasts only as long as its list of parts is left alone.
const sequencer::PerformedPart* first_part(const AccompanimentPlan& plan, const std::string& id) {
    const auto found =
        std::find_if(plan.performed_parts.begin(), plan.performed_parts.end(),
                     [&](const sequencer::PerformedPart& part) { return part.section_id == id; });
    return found == plan.performed_parts.end() ? nullptr : &*found;
}

// Tempo compared by its bits: a lock is only as good as the exact clock it was drawn on.
bool same_section_clock(const AccompanimentPlan& a, const AccompanimentPlan& b) {
    return std::bit_cast<std::uint32_t>(a.tempo_bpm) == std::bit_cast<std::uint32_t>(b.tempo_bpm) &&
           a.ticks_per_quarter == b.ticks_per_quarter && a.numerator == b.numerator &&
           a.denominator == b.denominator;
}

// Null means either that the plan has no chart capture or that the capture lacks this section.
const CapturedChartSource* chart_entry(const AccompanimentPlan& plan, const std::string& id) {
    if (!plan.chart_capture)
        return nullptr;
    const auto found = plan.chart_capture->sources.find(id);
    return found == plan.chart_capture->sources.end() ? nullptr : &found->second;
}

SeedLockFlags lock_flags(const GenerationOptions& options) {
    return {options.bass_locked, options.drums_locked};
}

std::expected<std::map<std::string, SectionSeeds>, AccompanimentError>
derive_section_seeds(const AccompanimentPlan& plan, const AccompanimentPlan* previous) {
    std::map<std::string, SectionSeeds> seeds;
    for (const auto& [id, style] : plan.section_styles) {
        const SeedLockFlags flags = lock_flags(style.options);
        std::optional<SectionSeeds> before;
        // Sections without a lock skip every comparison with the previous plan, so they may move
        // or change clock freely.
        if (flags.bass_locked || flags.drums_locked) {
            if (!previous)
                return lock_error("locked sampled source has no previous capture");
            const sequencer::PerformedPart* part = first_part(plan, id);
            if (!part)
                return lock_error("sampled source has no canonical mapping");
            const sequencer::PerformedPart* old = first_part(*previous, id);
            if (!old)
                return lock_error("locked sampled source has no previous canonical mapping");
            const CapturedChartSource* entry = chart_entry(plan, id);
            const CapturedChartSource* old_entry = chart_entry(*previous, id);
            // Two entries are compared by value, two absent ones count as equal, and an entry on
            // one side only counts as a change.
            const bool same_chart =
                entry && old_entry ? *entry == *old_entry : !entry && !old_entry;
            // Position counts as well as length: a section moved from 0..1920 to 1920..3840 loses
            // its lock although it is just as long.
            if (part->source_start != old->source_start || part->source_end != old->source_end ||
                !same_section_clock(plan, *previous) || !same_chart)
                return lock_error("locked sampled source clock/geometry changed");
            before = lookup_section_seeds(*previous, id);
        }
        const SectionSeeds own = option_seeds(style.options);
        // If the previous plan yielded no seeds for a locked section, before is empty and this
        // call returns the error.
        auto locked = apply_seed_locks(own.first, own.second, flags, before);
        if (!locked)
            return std::unexpected(locked.error());
        seeds.emplace(id, *locked);
    }
    return seeds;
}

std::expected<SectionSeeds, AccompanimentError>
derive_plan_seeds(const AccompanimentPlan& plan, const AccompanimentPlan* previous) {
    const SeedLockFlags flags = lock_flags(plan.options);
    std::optional<SectionSeeds> before;
    if (flags.bass_locked || flags.drums_locked) {
        if (!previous)
            return lock_error("locked sampled voice has no previous capture");
        // A previous plan arranged by sections cannot lend its seeds to a whole-plan voice, and
        // the clock, the length and the chart capture must all be the same.
        if (!previous->section_styles.empty() || !same_section_clock(plan, *previous) ||
            plan.length_ticks != previous->length_ticks ||
            chart_captures_differ(plan.chart_capture, previous->chart_capture))
            return lock_error("locked sampled voice changed its global clock/source address space");
        // Recorded seeds come before those of the options, because the previous plan may itself
        // have been locked. If its own bass seed was 9 but it held 5 through a lock, 5 is what
        // must be passed on.
        before = previous->sampled_seed_locks
                     ? SectionSeeds{previous->sampled_seed_locks->bass_seed,
                                    previous->sampled_seed_locks->drum_seed}
                     : option_seeds(previous->options);
    }
    const SectionSeeds own = option_seeds(plan.options);
    return apply_seed_locks(own.first, own.second, flags, before);
}

} // namespace

std::expected<SectionSeeds, AccompanimentError>
apply_seed_locks(std::uint64_t bass_seed, std::uint64_t drum_seed, SeedLockFlags locks,
                 const std::optional<SectionSeeds>& previous) {
    // Without any lock the previous seeds are not read and may be empty.
    if ((locks.bass_locked || locks.drums_locked) && !previous)
        return lock_error("captured sampled-seed locks require a verifiable previous voice");
    // In a pair the first seed is the bass and the second the drums. With own seeds {1, 2},
    // previous {7, 8} and only the bass locked, the result is {7, 2}.
    if (locks.bass_locked)
        bass_seed = previous->first;
    if (locks.drums_locked)
        drum_seed = previous->second;
    return SectionSeeds{bass_seed, drum_seed};
}

std::expected<AccompanimentPlan, AccompanimentError>
check_sampled_source_locks(AccompanimentPlan plan, const AccompanimentPlan* previous) {
    // Both plans are validated before any seed is derived, since the comparisons below rely on
    // their fields being consistent.
    if (auto valid = validate_accompaniment_plan(plan); !valid)
        return std::unexpected(valid.error());
    if (previous)
        if (auto valid = validate_accompaniment_plan(*previous); !valid)
            return std::unexpected(valid.error());
    SampledSeedLocks locks;
    if (!plan.section_styles.empty()) {
        auto sections = derive_section_seeds(plan, previous);
        if (!sections)
            return std::unexpected(sections.error());
        locks.section_seeds = std::move(*sections);
        // With section styles the plan-wide pair is still filled, straight from the plan's
        // options; locks act only on the section seeds here.
        std::tie(locks.bass_seed, locks.drum_seed) = option_seeds(plan.options);
    } else {
        auto seeds = derive_plan_seeds(plan, previous);
        if (!seeds)
            return std::unexpected(seeds.error());
        std::tie(locks.bass_seed, locks.drum_seed) = *seeds;
    }
    plan.sampled_seed_locks = std::move(locks);
    // A chart capture decides the schema before rhythm controls do, so a plan with both gets the
    // chart schema.
    plan.schema_version = plan.chart_capture     ? chart_capture_schema
                          : plan.rhythm_controls ? rhythm_controls_schema
                                                 : section_source_schema;
    // The second validation covers the seeds and schema version just written.
    if (auto valid = validate_accompaniment_plan(plan); !valid)
        return std::unexpected(valid.error());
    return plan;
}

// Two absent captures are equal, and one absent capture always differs from a present one.
bool chart_captures_differ(const std::optional<ChartMeterCapture>& a,
                           const std::optional<ChartMeterCapture>& b) {
    if (!a || !b)
        return a.has_value() != b.has_value();
    return a->revision != b->revision || a->meter_points != b->meter_points ||
           a->sources != b->sources;
}

} // namespace arranger
