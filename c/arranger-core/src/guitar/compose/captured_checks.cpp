/*
 * Decides whether a captured guitar composition is acceptable, and builds a rest-only performance
 * for a song that consists of explicit no-chord events. The main validation runs in a fixed order:
 * membership, schema contract, canonical sources, note budget, repeated admission, and last the
 * mapping of segments onto output ticks. The contract step hands two results forward: the expected
 * schema code, which limits the schemas the canonical sources may have, and a flag that turns on
 * an exact rest comparison at the end. The first failure ends the validation, so later steps can
 * rely on what earlier ones established.
 */
#include "arranger/guitar/compose/captured_checks.hpp"

#include <algorithm>
#include <limits>

#include "arranger/guitar/admission/verifier.hpp"
#include "arranger/guitar/catalog/score/physical.hpp"

namespace arranger {
namespace {

// Shared by the contract check and the source schema loop, so both refusals read the same.
const std::string contract_text =
    "instruction-bearing guitar requires an explicit new captured-source composition contract";
const std::string options_disagree_text = "captured guitar source clock/options disagree";

std::unexpected<AccompanimentError> data_failure(std::string text) {
    return std::unexpected(guitar_data_error(std::move(text)));
}

bool has_chart_pulse_source(const GuitarPerformance& p) {
    return std::any_of(p.sources.begin(), p.sources.end(), [](const CapturedGuitarSource& s) {
        return s.chart_pulse != no_chart_pulse;
    });
}

// Two absent feels agree, but an absent and a present one do not. The ratio counts only for Swing,
// so two feels of another shared kind agree even when their ratios differ.
bool groove_feels_agree(const std::optional<rhythm::GrooveFeel>& a,
                        const std::optional<rhythm::GrooveFeel>& b) {
    if (!a || !b)
        return !a && !b;
    if (a->kind != b->kind)
        return false;
    return a->kind != rhythm::GrooveFeelKind::Swing || a->ratio == b->ratio;
}

/// The options a captured source was planned with against its canonical configuration.
bool source_options_agree(const GuitarOptions& o, const GuitarOptions& c) {
    // The options' revision is not compared here; check_canonical_source holds the performance's
    // policy revision against the configuration instead. A new planning option has to be added to
    // this list, or a mismatch in it will pass unnoticed.
    return o.variation_seed == c.variation_seed && o.intensity == c.intensity && o.fill == c.fill &&
           o.loops == c.loops && o.playing_mode == c.playing_mode && o.hand == c.hand &&
           o.allow_barre == c.allow_barre && o.open_strings == c.open_strings && o.capo == c.capo &&
           o.fret_min == c.fret_min && o.fret_max == c.fret_max && o.hand_span == c.hand_span &&
           o.minimum_strings == c.minimum_strings && o.minimum_gate_ms == c.minimum_gate_ms &&
           o.sweep_per_string_ms == c.sweep_per_string_ms &&
           o.pick_recovery_ms == c.pick_recovery_ms &&
           o.pick_recovery_per_string_ms == c.pick_recovery_per_string_ms &&
           o.shift_per_fret_ms == c.shift_per_fret_ms &&
           o.change_per_string_ms == c.change_per_string_ms &&
           o.preparation_base_ms == c.preparation_base_ms &&
           groove_feels_agree(o.groove_feel, c.groove_feel);
}

/// Step 3's composition contract; `chart_capture` is set when the capture passes by its one
/// exception with every entry ordinary.
std::expected<void, AccompanimentError> check_contract(const CapturedGuitar& captured,
                                                       std::uint32_t& code, bool& chart_capture) {
    const GuitarPerformance& p = captured.performance;
    // Parts other than 4 use their own number as the expected schema. Part 4 expects 3 as soon as
    // one chart-pulse source appears, in the assembled performance or in a canonical one, and 2
    // otherwise.
    if (captured.part == 4) {
        code = has_chart_pulse_source(p) || guitar_has_chart_pulse_bars(captured.canonical_sources)
                   ? 3
                   : 2;
    } else {
        code = captured.part;
    }
    if (p.schema_revision == code)
        return {};
    const bool bare = p.sources.empty() && p.notes.empty() && p.gestures.empty() && p.spans.empty();
    // An empty instruction list also counts as rests only, because all_of is true for an empty
    // range.
    const bool rests_only = std::all_of(p.instructions.begin(), p.instructions.end(),
                                        [](const GuitarInstruction& i) { return i.kind == 3; });
    // A chart capture that came out as pure silence has no sources, notes, gestures or spans, so
    // it may carry schema 1, or schema 2 with nothing but kind 3 instructions, where 3 is
    // expected. For example, part 3 with schema 1 and only rests passes here, while a single note
    // makes it fail.
    const bool exception_shape =
        code == 3 && bare && (p.schema_revision == 1 || (p.schema_revision == 2 && rests_only));
    if (exception_shape && guitar_entries_valid(captured.canonical_sources)) {
        chart_capture = true;
        return {};
    }
    return data_failure(contract_text);
}

std::expected<void, AccompanimentError> check_canonical_source(const CapturedGuitar& captured,
                                                               const std::string& key,
                                                               const CanonicalSource& source) {
    // The span must hold at least one tick, and a configuration must be present exactly when the
    // source is enabled.
    if (key.empty() || source.span_start >= source.span_end ||
        source.enabled() != source.configuration.has_value()) {
        return data_failure("invalid captured guitar source identity/configuration");
    }
    // A source without a performance has nothing more to compare; its rest is derived later from
    // the segment alone.
    if (!source.performance)
        return {};
    const GuitarOptions& configuration = *source.configuration;
    if (auto valid = validate_guitar_configuration(configuration); !valid)
        return std::unexpected(valid.error());
    // Part 1 takes whichever revision the configuration check accepts, while the other parts
    // insist on revision 2.
    if (captured.part != 1 && configuration.revision != 2) {
        return data_failure("controlled guitar composition requires captured catalog sources; a "
                            "legacy source lock is not reinterpreted");
    }
    const GuitarPerformance& p = *source.performance;
    if (auto again = reverify_guitar_admission(p); !again)
        return std::unexpected(guitar_error_text(again.error()));
    // The performance uses ticks local to its source, so its length must equal the span's width: a
    // span from 960 to 2880 needs a length of 1920. Tempo and resolution must match the assembled
    // performance because segments are mapped without any rescaling.
    if (p.length != source.span_end - source.span_start ||
        !(p.tempo == captured.performance.tempo) ||
        p.ticks_per_quarter != captured.performance.ticks_per_quarter ||
        p.policy_revision != configuration.revision) {
        return data_failure(options_disagree_text);
    }
    // Each source inside the performance has to match, since one performance may hold several with
    // their own options.
    for (const CapturedGuitarSource& s : p.sources) {
        if (!source_options_agree(s.options, configuration))
            return data_failure(options_disagree_text);
    }
    return {};
}

} // namespace

AccompanimentError guitar_data_error(std::string text) {
    return AccompanimentError::invalid_options(std::move(text));
}

// Wraps the whole guitar error instead of flattening it to text, so the typed error travels inside
// the invalid-options error.
AccompanimentError guitar_error_text(const GuitarError& error) {
    return AccompanimentError::invalid_options(base::HeldError(error));
}

// Entries without a performance pass, and so does an empty map.
bool guitar_entries_valid(const CanonicalSourceMap& sources) {
    return std::all_of(sources.begin(), sources.end(), [](const auto& entry) {
        return !entry.second.performance || is_ordinary_guitar_source(*entry.second.performance);
    });
}

bool guitar_has_chart_pulse_bars(const CanonicalSourceMap& sources) {
    return std::any_of(sources.begin(), sources.end(), [](const auto& entry) {
        return entry.second.performance && has_chart_pulse_source(*entry.second.performance);
    });
}

// Replays the segments in order, derives the rests each one should produce, and consumes the
// captured rests one by one with a cursor. Order, bounds, kind and count must all agree.
// Neighbouring rests are not merged, so a silence cut by a segment boundary must appear as two
// rests.
std::expected<void, AccompanimentError>
validate_chart_guitar_silence(const CapturedGuitar& captured) {
    const std::string differs =
        "chart guitar silence differs from its exact canonical rest mapping";
    const std::vector<GuitarRest>& rests = captured.performance.rests;
    std::size_t next = 0;
    // The cursor advances only on an exact match, so a missing, extra or altered rest stops the
    // replay at that point.
    const auto take = [&](const GuitarRest& expected) {
        if (next >= rests.size() || rests[next] != expected)
            return false;
        ++next;
        return true;
    };
    for (const SourceSegment& segment : captured.segments) {
        const auto entry = captured.canonical_sources.find(segment.source_key);
        // These bounds keep the subtractions for r0 and r1 from going below zero.
        if (entry == captured.canonical_sources.end() ||
            segment.source_start < entry->second.span_start ||
            segment.source_end < segment.source_start) {
            return data_failure(differs);
        }
        const CanonicalSource& source = entry->second;
        // A source without a performance is silent for the whole segment, which gives one rest
        // across its output range.
        if (!source.performance) {
            if (!take({segment.output_start, segment.output_end, rest_disabled_source}))
                return data_failure(differs);
            continue;
        }
        const GuitarTick r0 = segment.source_start - source.span_start;
        const GuitarTick r1 = segment.source_end - source.span_start;
        for (const GuitarRest& rest : source.performance->rests) {
            // The rest is clipped to the segment's window and then moved to output ticks. With r0
            // = 480, r1 = 960 and output start 1920, a rest from 0 to 720 is clipped to 480..720
            // and lands on 1920..2160.
            const GuitarTick start = std::max(rest.start, r0);
            const GuitarTick end = std::min(rest.end, r1);
            // A rest that lies outside the window, or only touches its edge, leaves nothing to
            // match.
            if (start >= end)
                continue;
            // r0 <= start, so the shift never goes below the output start.
            const GuitarRest mapped{start - r0 + segment.output_start,
                                    end - r0 + segment.output_start, rest.kind};
            if (!take(mapped))
                return data_failure(differs);
        }
    }
    // Rests left after the last segment have no canonical origin.
    if (next != rests.size())
        return data_failure("chart guitar silence contains an uncaptured rest");
    return {};
}

// Turns each no-chord event into one rest and requires the events to cover the song from tick 0 to
// its end without gap or overlap. Lengths 1920 and 1920 starting at 0 and 1920 fit a song of 3840
// ticks; a second start at 1900 or 2000 is refused.
GuitarResult<GuitarPerformance> check_guitar_harmonic_silence(const sequencer::Song& song,
                                                              float tempo,
                                                              std::uint32_t policy_revision,
                                                              bool loops) {
    if (auto capacity = check_song_input_capacity(song); !capacity)
        return std::unexpected(capacity.error());
    if (auto valid = sequencer::validate_song(song); !valid)
        return std::unexpected(GuitarError{GuitarError::Song{std::move(valid.error())}});
    GuitarPerformance p;
    GuitarTick t = 0;
    for (const sequencer::ChordEvent& chord : song.chords) {
        if (!is_no_chord_event(chord) || chord.start_tick != t) {
            return std::unexpected(
                performance_error("harmonic silence requires contiguous explicit N.C. coverage"));
        }
        // The sum saturates instead of wrapping, so an oversized length cannot come round to a
        // small, plausible end.
        const GuitarTick end = chord.length_ticks > std::numeric_limits<GuitarTick>::max() - t
                                   ? std::numeric_limits<GuitarTick>::max()
                                   : t + chord.length_ticks;
        p.rests.push_back({t, end, rest_no_chord});
        t = end;
    }
    if (t != song.length_ticks)
        return std::unexpected(
            performance_error("harmonic silence must cover the complete source"));
    p.length = song.length_ticks;
    p.schema_revision = 1;
    p.policy_revision = policy_revision;
    p.witness.policy_revision = policy_revision;
    p.witness.tempo_ceiling = tempo;
    p.witness.loops = loops;
    p.tempo = tempo;
    p.numerator = song.time_signature.numerator;
    p.denominator = song.time_signature.denominator;
    p.ticks_per_quarter = song.ticks_per_quarter;
    p.meter_points = song.meter_points;
    // Sealing comes last, after each field above has been filled in.
    if (auto sealed = seal_guitar_performance(p); !sealed)
        return std::unexpected(sealed.error());
    return p;
}

std::expected<void, AccompanimentError>
validate_captured_guitar_sources(const CapturedGuitar& captured) {
    const GuitarPerformance& p = captured.performance;
    if (captured.part < 1 || captured.part > 4 || !captured.style || captured.segments.empty() ||
        captured.segments.size() > max_captured_guitar_segments) {
        return data_failure("invalid captured guitar source membership or revision");
    }
    // Part 4 and the explicit control policy must occur together, and part 4 also needs at least
    // one instruction.
    if ((captured.part == 4) != captured.explicit_control_policy ||
        (captured.part == 4 && p.instructions.empty())) {
        return data_failure("captured control entries require part4 and their explicit policy");
    }
    std::uint32_t code = 1;
    bool chart_capture = false;
    if (auto contract = check_contract(captured, code, chart_capture); !contract)
        return contract;
    // This pass looks at schemas alone and finishes before the loop below repeats admission for
    // individual sources. Canonical sources may not carry instructions of their own.
    for (const auto& [key, source] : captured.canonical_sources) {
        if (!source.performance)
            continue;
        const GuitarPerformance& s = *source.performance;
        // Code 3 admits schema 3 and also ordinary schema 1 sources, so the two can be mixed;
        // codes 1 and 2 admit schema 1 only.
        const bool schema_ok = code == 3 ? s.schema_revision == 3 || (s.schema_revision == 1 &&
                                                                      is_ordinary_guitar_source(s))
                                         : s.schema_revision == 1;
        if (!s.instructions.empty() || !schema_ok)
            return data_failure(contract_text);
    }
    for (const auto& [key, source] : captured.canonical_sources) {
        if (auto checked = check_canonical_source(captured, key, source); !checked)
            return checked;
    }
    // The budget covers the sum over all sources, not each one separately.
    std::uint64_t notes = 0;
    for (const auto& [key, source] : captured.canonical_sources) {
        if (source.performance)
            notes += source.performance->notes.size(); // list sizes cannot reach 2^64
    }
    if (notes > captured_guitar_note_budget)
        return data_failure("captured guitar sources exceed the note budget");
    if (auto again = reverify_guitar_admission(p); !again)
        return std::unexpected(guitar_error_text(again.error()));
    // The segments must tile the output: each starts where the previous one ended, and the final
    // end must equal the performance length. Source and output widths must be equal, so a segment
    // can move material but not stretch it.
    GuitarTick t = 0;
    for (const SourceSegment& segment : captured.segments) {
        const auto entry = captured.canonical_sources.find(segment.source_key);
        if (entry == captured.canonical_sources.end())
            return data_failure("uncaptured guitar segment source");
        const CanonicalSource& source = entry->second;
        if (segment.source_start < source.span_start || segment.source_end > source.span_end ||
            segment.source_start >= segment.source_end || segment.output_start != t ||
            segment.output_end < segment.output_start ||
            segment.output_end - segment.output_start !=
                segment.source_end - segment.source_start) {
            return data_failure("invalid captured guitar source/output mapping");
        }
        t = segment.output_end;
    }
    if (t != p.length)
        return data_failure("captured guitar mapping length mismatch");
    // The mapping has been proven sound by now, so the rest comparison works on segments that tile
    // the output.
    if (chart_capture)
        return validate_chart_guitar_silence(captured);
    return {};
}

} // namespace arranger
