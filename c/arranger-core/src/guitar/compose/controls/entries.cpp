/*
 * Supplies the strike for a control entry from the captured canonical score. It goes from the
 * assembled span to its source key, converts the output tick to a tick inside that source through
 * the merged segments, and looks for the one canonical span that sounds there with the same
 * fingering. Zero or several matches are errors, so a strike is never picked by guesswork. The
 * context keeps a running scan total across calls, which makes the budget a limit on the combined
 * work.
 */
#include "arranger/guitar/compose/controls/entries.hpp"

#include <algorithm>
#include <limits>

namespace arranger {
namespace {

// Stops at the maximum, so a huge total cannot wrap round and slip under the budget.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
    return b > std::numeric_limits<std::uint64_t>::max() - a
               ? std::numeric_limits<std::uint64_t>::max()
               : a + b;
}

// The spans belong to different performances, so their source indexes cannot be compared; the
// options of the sources they name are compared instead.
bool same_fingering(const HarmonicSpan& a, const CapturedGuitarSource& a_source,
                    const HarmonicSpan& b, const CapturedGuitarSource& b_source) {
    // Options compare field by field, floats by value (a NaN never matches).
    return a.strings == b.strings && a.string_pitches == b.string_pitches &&
           a.fingering == b.fingering && a.candidate_value == b.candidate_value &&
           a_source.options == b_source.options;
}

} // namespace

GuitarResult<ChordEntryTemplate> compose_control_entry(ControlEntryContext& context,
                                                       const GuitarPerformance& p,
                                                       std::uint64_t span_index, GuitarTick tick) {
    if (span_index >= p.spans.size() || context.sources == nullptr)
        return std::unexpected(performance_error("control entry span index"));
    const HarmonicSpan& span = p.spans[span_index];
    if (span.source_index >= p.sources.size())
        return std::unexpected(performance_error("span names no captured source"));
    const CapturedGuitarSource& source = p.sources[span.source_index];
    // The source's own id takes precedence, and the span's section id serves only when that is
    // absent.
    const std::optional<std::string>& key = source.source_id ? source.source_id : span.section_id;
    if (!key)
        return std::unexpected(source_composition_error("control entry has no canonical source"));
    const auto entry = context.sources->find(*key);
    if (entry == context.sources->end() || !entry->second.performance)
        return std::unexpected(
            source_composition_error("control entry has no captured source score"));
    const CanonicalSource& canonical = entry->second;

    const auto& merged = context.merged_segments;
    // The binary search needs segments ordered by output end. Ends are exclusive: with segments
    // 0..1920 and 1920..3840, tick 1920 selects the second.
    const auto segment = std::partition_point(
        merged.begin(), merged.end(), [&](const SourceSegment& s) { return s.output_end <= tick; });
    if (segment == merged.end() || segment->source_key != *key || segment->output_start > tick ||
        segment->source_start < canonical.span_start) {
        return std::unexpected(
            source_composition_error("control entry has no exact canonical occurrence"));
    }
    // For tick 2040, output start 1920, source start 960 and span start 480, this gives 120 + 480
    // = 600.
    const GuitarTick canonical_tick =
        (tick - segment->output_start) + (segment->source_start - canonical.span_start);

    const GuitarPerformance& c = *canonical.performance;
    // The full cost is charged before the scan begins, so an oversized source is refused without
    // being walked.
    context.scan_total = saturating_add(context.scan_total, c.spans.size());
    context.scan_total = saturating_add(context.scan_total, c.notes.size());
    context.scan_total = saturating_add(context.scan_total, c.gestures.size());
    if (context.scan_total > control_entry_scan_budget)
        return std::unexpected(bounded_preparation_error("control entry source scan"));

    std::optional<std::uint64_t> found;
    for (std::uint64_t i = 0; i < c.spans.size(); ++i) {
        const HarmonicSpan& candidate = c.spans[i];
        if (candidate.start > canonical_tick || canonical_tick >= candidate.end ||
            candidate.source_index >= c.sources.size() ||
            !same_fingering(span, source, candidate, c.sources[candidate.source_index])) {
            continue;
        }
        if (found)
            return std::unexpected(
                source_composition_error("ambiguous captured control fingering"));
        found = i;
    }
    if (!found)
        return std::unexpected(
            source_composition_error("control entry differs from its captured fingering"));
    // Checks the complete source and not just the struck notes, because the identities assigned
    // below must not collide with a captured one.
    for (const GuitarNote& note : c.notes) {
        if (note.order > max_captured_note_order) {
            return std::unexpected(source_composition_error(
                "captured note consumes the reserved control-entry identity namespace"));
        }
    }
    // The strike's notes receive order values of base + 8 * span index + string. Span 3 and string
    // 5 give base + 29; six strings fit in the step of 8, so neighbouring spans cannot overlap.
    auto strike = compose_control_entry_strike(c, *found, canonical_tick);
    if (!strike)
        return std::unexpected(strike.error());
    // Span indexes stay far below 2^61, so the reserved identities cannot wrap.
    for (GuitarNote& note : strike->notes)
        note.order = control_entry_order_base + 8 * *found + note.string;
    return strike;
}

} // namespace arranger
