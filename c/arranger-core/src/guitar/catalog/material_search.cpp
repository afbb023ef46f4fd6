/*
 * Turns the chords of a song into one playable guitar shape per harmonic span. Chord events that
 * are not no-chord events are collected, a voicing search supplies candidates for each chord text,
 * the candidates are checked as fretted shapes, and a phrase optimizer picks one candidate index
 * per span. Those indices are then read back against the same candidate lists to fill the result,
 * so spans, steps, material and route must stay parallel. Catalog searches also share material
 * between repeated chord texts and test every offered chord change against real timing; canonical
 * searches use smaller limits and no timing. A catalog search that finds no route is run once more
 * with another result limit.
 */
#include "arranger/guitar/catalog/material_search.hpp"

#include <algorithm>
#include <map>
#include <string>

#include <fmt/format.h>

#include "arranger/guitar/strum_plan.hpp"
#include "base/ticks.hpp"
#include "fret/material/search/realization.hpp"
#include "fret/phrase/optimizer/driver.hpp"
#include "harmony/note/pitch.hpp"

namespace arranger {

namespace {

// The catalog pair is handed to the optimizer through material_budgets when its catalog flag is
// set, the canonical pair otherwise. The step limits below go straight to the arrange calls, after
// the span counts have been checked.
constexpr std::uint64_t catalog_edge_limit = 4'194'304;
constexpr std::uint64_t catalog_path_limit = 64'000'000;
constexpr std::uint64_t canonical_edge_limit = 2'000'000;
constexpr std::uint64_t canonical_path_limit = 16'000'000;
constexpr std::size_t catalog_step_limit = 4096;
constexpr std::size_t canonical_step_limit = 64;

GuitarError chord_error(const sequencer::ChordEvent& chord,
                        base::Cause<fret::VoicingSearchError, harmony::HarmonyError> reason) {
    return {GuitarError::Chord{chord.id, chord.label, std::move(reason)}};
}

// The playing modes whose style option asks for compact, rising shapes (bits 1 and 2 set).
bool style_option_mode(const GuitarOptions& options) {
    // Both bits must be set: modes 6 and 7 pass, while mode 5 (binary 101) leaves 100 after the
    // mask and fails.
    return (options.playing_mode & 0b110) == 0b110;
}

// Builds the request that search_span runs as it stands or tightens for its compact attempt.
// Allowed pitch classes come from all intervals of the chord quality and required ones from its
// essential intervals, so a candidate may leave out a non-essential tone.
fret::VoicingSearchRequest base_request(const harmony::ChordSpelling& chord,
                                        const GuitarOptions& options, bool catalog,
                                        std::uint64_t limit) {
    fret::VoicingSearchRequest q;
    q.allowed_pitch_classes =
        harmony::pitch_classes_from_intervals(chord.root, chord.quality->intervals);
    q.required_pitch_classes =
        harmony::pitch_classes_from_intervals(chord.root, chord.quality->essential_intervals);
    q.result_limit = limit;
    q.string_constraints.fill(fret::StringConstraint::free());
    q.open_string_weights.fill(1);
    // The capo raises every open string, for example 40 with capo 2 becomes 42.
    // realize_fretted_voicings computes the same sums, and the two must agree or the shapes would
    // be checked against a different tuning from the one searched.
    for (std::size_t s = 0; s < 6; ++s)
        q.open_pitches[s] = static_cast<std::uint8_t>(options.open_strings[s] + options.capo);
    q.barre_allowed = options.allow_barre != 0;
    q.interior_mutes_allowed = catalog;
    q.root_pitch_class = chord.root;
    // A chord text without its own bass leaves the bass unconstrained here. The compact attempt in
    // search_span overrides this with the root.
    q.bass_pitch_class = chord.bass == harmony::no_bass ? fret::no_pitch_class : chord.bass;
    q.top_pitch_class = fret::no_pitch_class;
    q.fret_min = options.fret_min;
    q.fret_max = options.fret_max;
    q.max_span = options.hand_span;
    q.min_strings = options.minimum_strings;
    return q;
}

// Pitches rise string by string and the fretted frets lie within three frets.
bool compact_rising(const fret::VoicingCandidate& c) {
    // Holds the last sounding pitch, not the neighbouring string's, so a muted string is skipped.
    // Pitches 45, muted, 52, 57 pass, while 52 followed by 52 fails because the rise must be
    // strict.
    std::optional<std::uint8_t> previous;
    std::optional<std::uint8_t> low, high;
    for (std::size_t s = 0; s < 6; ++s) {
        const auto pitch = c.voicing.pitches[s];
        if (pitch) {
            if (previous && *pitch <= *previous)
                return false;
            previous = pitch;
        }
        const fret::StringFret f = c.voicing.frets[s];
        if (f.is_fretted()) {
            low = std::min(low.value_or(f.fret), f.fret);
            high = std::max(high.value_or(f.fret), f.fret);
        }
    }
    // Strings that are not fretted do not widen the range. Frets 5 to 8 differ by 3 and pass, 5 to
    // 9 fail, and a shape with no fretted string passes because low was never set.
    return !low || *high - *low <= 3;
}

// Finds the candidates for one chord, in up to two searches. The lambda wraps a single search,
// counts it in the tally when one is given, and ties any failure to the chord, so a span that
// falls back to the ordinary request counts twice.
GuitarResult<SpanMaterial> search_span(const sequencer::ChordEvent& chord,
                                       const harmony::ChordSpelling& spelling,
                                       const GuitarOptions& options, bool catalog,
                                       std::uint64_t limit, MaterialSearchTally* tally) {
    auto run = [&](const fret::VoicingSearchRequest& q) -> GuitarResult<SpanMaterial> {
        if (tally != nullptr)
            ++tally->voicing_searches;
        auto found = fret::search_chord_voicings(q);
        if (!found)
            return std::unexpected(chord_error(chord, std::move(found.error())));
        return SpanMaterial{std::move(found->candidates), found->truncated};
    };
    const fret::VoicingSearchRequest ordinary = base_request(spelling, options, catalog, limit);
    // The compact attempt belongs to the first catalog pass. A call with a different limit goes
    // straight to the ordinary request, which lets the retry in search_catalog_material reach
    // shapes that the compact filter had kept out.
    if (catalog && limit == material_result_limit && style_option_mode(options)) {
        fret::VoicingSearchRequest compact = ordinary;
        compact.interior_mutes_allowed = false;
        // Raises the minimum to four strings but keeps a higher minimum from the options: 3
        // becomes 4, 5 stays 5.
        compact.min_strings = std::max<std::uint8_t>(options.minimum_strings, 4);
        if (spelling.bass == harmony::no_bass)
            compact.bass_pitch_class = spelling.root;
        // An error from the compact search ends the span at once. Only an empty list after
        // filtering leads to the ordinary search.
        auto first = run(compact);
        if (!first)
            return first;
        // The filter runs after the result limit has been applied, so a cut-off search may be left
        // with few shapes or none. The truncated flag still describes the search before filtering.
        std::erase_if(first->candidates,
                      [](const fret::VoicingCandidate& c) { return !compact_rising(c); });
        if (!first->candidates.empty())
            return first;
    }
    return run(ordinary);
}

} // namespace

// The returned pointers refer into song.chords, so the song must outlive them and its chord list
// must not be changed while they are in use. Song order is kept, and the anchors passed to the
// catalog search rely on that order.
std::vector<const sequencer::ChordEvent*> collect_harmonic_spans(const sequencer::Song& song) {
    std::vector<const sequencer::ChordEvent*> spans;
    for (const sequencer::ChordEvent& chord : song.chords)
        if (!is_no_chord_event(chord))
            spans.push_back(&chord);
    return spans;
}

// Checks every candidate and keeps their order, so shape k belongs to candidate k. The optimizer
// chooses among shapes and build_harmonic_spans uses that choice as a candidate index. One failing
// shape therefore fails the whole call instead of being dropped, which would shift the later
// indices.
GuitarResult<std::vector<fret::FrettedVoicing>>
realize_fretted_voicings(std::span<const fret::VoicingCandidate> candidates,
                         const GuitarOptions& options) {
    std::array<std::uint8_t, 6> open{};
    for (std::size_t s = 0; s < 6; ++s)
        open[s] = static_cast<std::uint8_t>(options.open_strings[s] + options.capo);
    std::vector<fret::FrettedVoicing> shapes;
    shapes.reserve(candidates.size());
    for (const fret::VoicingCandidate& c : candidates) {
        auto shape = fret::check_fretted_voicing(open, c.voicing.frets);
        if (!shape)
            return std::unexpected(performance_error(std::move(shape.error())));
        shapes.push_back(*shape);
    }
    return shapes;
}

fret::ArrangementBudgets material_budgets(const GuitarOptions& options, bool catalog) {
    fret::ArrangementBudgets b;
    b.candidate_edge_limit = catalog ? catalog_edge_limit : canonical_edge_limit;
    b.path_evaluation_limit = catalog ? catalog_path_limit : canonical_path_limit;
    // In the style option modes the unmatched-note weight falls from 48 to 13 while the span and
    // finger-count weights rise from 1 to 5 and from 1 to 3. This moves the balance from keeping
    // notes between chords towards the shape of each chord.
    const bool compact = style_option_mode(options);
    b.voice_leading_weight = 4;
    b.unmatched_note_weight = compact ? 13 : 48;
    b.bass_motion_weight = 2;
    b.top_motion_weight = 3;
    b.position_shift_weight = 6;
    b.fret_motion_weight = 2;
    b.finger_change_weight = 2;
    b.string_change_weight = 2;
    b.span_weight = compact ? 5 : 1;
    b.finger_count_weight = compact ? 3 : 1;
    b.barre_weight = 1;
    // With loops on, the phrase also has to get from its last chord back to its first. The
    // placement lambda in search_shared_material handles that backward step by adding the song
    // length.
    b.cyclic = options.loops != 0;
    return b;
}

// Entry i of route, material and spans describes the same chord. Lengths are compared first and
// each route index is checked against its own candidate list, so the indexing below stays in
// bounds.
GuitarResult<std::vector<HarmonicSpan>> build_harmonic_spans(
    std::span<const std::size_t> route, std::span<const SpanMaterial* const> material,
    std::span<const sequencer::ChordEvent* const> spans, const sequencer::Song& song) {
    if (route.size() != spans.size() || material.size() != spans.size())
        return std::unexpected(performance_error("route length differs from harmonic spans"));
    std::vector<HarmonicSpan> out;
    out.reserve(spans.size());
    for (std::size_t i = 0; i < spans.size(); ++i) {
        const sequencer::ChordEvent& chord = *spans[i];
        const SpanMaterial& m = *material[i];
        if (route[i] >= m.candidates.size())
            return std::unexpected(performance_error("route candidate outside its step"));
        const fret::VoicingCandidate& c = m.candidates[route[i]];
        HarmonicSpan span;
        span.chord_id = chord.id;
        span.chord_text = chord.label;
        span.fingering = c.fingering;
        span.start = chord.start_tick;
        span.end = base::saturating_add(chord.start_tick, chord.length_ticks);
        // Sections are half-open: a chord starting exactly at a section's end belongs to the next
        // one. The first match wins, and a chord outside all sections keeps the default section
        // id.
        for (const sequencer::Section& section : song.sections) {
            if (section.start_tick <= span.start && span.start < section.end_tick) {
                span.section_id = section.id;
                break;
            }
        }
        span.source_index = 0;
        span.candidate_count = m.candidates.size();
        span.candidate_index = route[i];
        span.string_pitches = c.voicing.pitches;
        span.strings = c.voicing.frets;
        span.candidate_value = c.barre;
        span.search_bound_reached = m.search_bound_reached;
        out.push_back(std::move(span));
    }
    return out;
}

// Runs in three stages: collect material and steps per span, let the optimizer choose a route,
// then build the spans from that route. Anchors and the tempo ceiling are read in the catalog case
// only.
GuitarResult<std::vector<HarmonicSpan>>
search_shared_material(const sequencer::Song& song, const GuitarOptions& options, bool catalog,
                       std::uint64_t result_limit, std::span<const GuitarTick> anchors,
                       float tempo_ceiling, MaterialSearchTally* tally) {
    const std::vector<const sequencer::ChordEvent*> spans = collect_harmonic_spans(song);
    const std::size_t n = spans.size();
    if (catalog && n > max_catalog_harmonic_spans)
        return std::unexpected(
            bounded_preparation_error("catalog source exceeds4096 harmonic spans"));
    if (!catalog && n > max_canonical_harmonic_spans)
        return std::unexpected(
            bounded_preparation_error("at most64 harmonic spans per canonical source"));
    if (catalog && anchors.size() != n)
        return std::unexpected(
            performance_error("catalog anchor count differs from concrete harmonic spans"));
    // A song without harmony is a success with an empty list, returned before the optimizer is
    // called with no steps. In the catalog case the anchors must be empty too, since their count
    // was checked above.
    if (n == 0)
        return std::vector<HarmonicSpan>{};

    // Material found once per chord text in a catalog source and shared by the spans that
    // repeat the text; the reserve keeps every found material where its spans point.
    std::vector<SpanMaterial> found_material;
    // Each span adds at most one entry, so n places are enough for the vector never to reallocate.
    found_material.reserve(n);
    struct Found {
        std::size_t material = 0; // in found_material
        std::size_t step = 0;     // the first step that holds its shapes
    };
    std::map<std::string, Found, std::less<>> cache;
    std::vector<const SpanMaterial*> material;
    std::vector<fret::PhraseStep> steps;
    material.reserve(n);
    steps.reserve(n);
    for (const sequencer::ChordEvent* chord : spans) {
        // A hit reuses the earlier candidates and copies the earlier step. For the texts C, G, C,
        // Am the third span points to material 0 and step 0, and Am then becomes material 2 but
        // step 3, which is why the cache keeps two indices. Sharing by text alone works because
        // options and limit are the same for all spans of a call.
        if (auto hit = cache.find(chord->label); hit != cache.end()) {
            material.push_back(&found_material[hit->second.material]);
            steps.push_back(steps[hit->second.step]);
            continue;
        }
        // Events that is_no_chord_event accepts were dropped during collection. An event that
        // still carries the NoChord kind here has no harmony to search, so it is an error and not
        // a rest.
        if (chord->kind == sequencer::SongChordKind::NoChord)
            return std::unexpected(
                chord_error(*chord, "unresolved evidence is not concrete guitar harmony"));
        auto spelling = harmony::parse_chord_spelling(chord->label);
        if (!spelling)
            return std::unexpected(chord_error(*chord, std::move(spelling.error())));
        auto found = search_span(*chord, *spelling, options, catalog, result_limit, tally);
        if (!found)
            return std::unexpected(found.error());
        if (found->candidates.empty())
            return std::unexpected(chord_error(
                *chord,
                "bounded shared material search found no candidate; other fingerings may exist"));
        auto shapes = realize_fretted_voicings(found->candidates, options);
        if (!shapes)
            return std::unexpected(shapes.error());
        // Both sizes are read before the pushes below, so they are the indices the new entries are
        // about to take. Canonical searches leave the cache empty and search each repeated text
        // again.
        if (catalog)
            cache.emplace(chord->label, Found{found_material.size(), steps.size()});
        found_material.push_back(std::move(*found));
        material.push_back(&found_material.back());
        steps.push_back({std::nullopt, std::move(*shapes)});
    }

    const fret::ArrangementBudgets budgets = material_budgets(options, catalog);
    std::expected<fret::PhraseArrangement, fret::ArrangementError> arranged;
    if (catalog) {
        TransitionTimingContext context;
        context.timings = options;
        context.tempo_ceiling = tempo_ceiling;
        context.ticks_per_quarter = song.ticks_per_quarter;
        context.song_length = song.length_ticks;
        // A span starts at its anchor, not at the chord's own start tick, while its end stays the
        // end of the chord. Later strokes thus shorten the time counted for the span itself.
        context.span_starts.assign(anchors.begin(), anchors.end());
        context.span_ends.reserve(n);
        for (const sequencer::ChordEvent* chord : spans)
            context.span_ends.push_back(
                base::saturating_add(chord->start_tick, chord->length_ticks));
        const MaterialTransitionTimer timer(context);
        // The lambdas hold references to timer and context, so both objects must live until the
        // arrange call below returns.
        const fret::TransitionAdmission admission =
            [&timer](std::size_t i, std::size_t j, const fret::FrettedVoicing& a,
                     const fret::FrettedVoicing& b) { return timer.admits(i, j, a, b); };
        // The timing check reads a transition's place only as its span's length and the
        // distance to the next start, measured from its own start: far from overflow, alike
        // places get alike answers.
        const fret::TransitionPlacement placement =
            [&context](std::size_t i, std::size_t j) -> std::optional<fret::TransitionPlace> {
            constexpr GuitarTick far = GuitarTick{1} << 61;
            if (i >= context.span_starts.size() || j >= context.span_starts.size() ||
                i >= context.span_ends.size())
                return std::nullopt;
            const GuitarTick start = context.span_starts[i];
            const GuitarTick end = context.span_ends[i];
            // A target that is not later than i means the loop back, so its start is moved one
            // song length on. With four chords of 1920 ticks, the step from the last (start 5760,
            // end 7680) to the first gives next = 7680 and the place {1920, 1920}, the same as
            // between neighbouring chords.
            const GuitarTick next =
                j > i ? context.span_starts[j]
                      : base::saturating_add(context.song_length, context.span_starts[j]);
            // Ticks below 2^61 fit a signed 64-bit value and so do their differences. Larger
            // ticks, including saturated ones, get no place.
            if (start >= far || end >= far || next >= far)
                return std::nullopt;
            const auto from_start = [start](GuitarTick tick) {
                return static_cast<std::int64_t>(tick) - static_cast<std::int64_t>(start);
            };
            return fret::TransitionPlace{from_start(end), from_start(next)};
        };
        arranged = fret::arrange_phrase_with_timing(steps, budgets, admission, catalog_step_limit,
                                                    placement);
    } else {
        arranged = fret::arrange_phrase(steps, budgets, canonical_step_limit);
    }
    if (!arranged) {
        // Only a missing route becomes a physical witness error, the kind that
        // search_catalog_material answers with a second pass. Other optimizer errors are passed on
        // as phrase search errors.
        if (arranged.error().is<fret::ArrangementError::NoRoute>())
            return std::unexpected(physical_witness_error(
                0, "no complete shared candidate route fits minimum gates and real chord-change "
                   "preparation at the captured ceiling"));
        return std::unexpected(GuitarError{GuitarError::PhraseSearch{std::move(arranged.error())}});
    }
    return build_harmonic_spans(arranged->selection, material, spans, song);
}

GuitarResult<std::vector<HarmonicSpan>> search_catalog_material(const sequencer::Song& song,
                                                                const GuitarOptions& options,
                                                                std::span<const GuitarTick> anchors,
                                                                float tempo_ceiling,
                                                                MaterialSearchTally* tally) {
    auto first = search_shared_material(song, options, true, material_result_limit, anchors,
                                        tempo_ceiling, tally);
    // Success and errors of any other kind return at once, because the retry is meant for material
    // that held no playable route.
    if (first || !std::holds_alternative<GuitarError::PhysicalWitness>(first.error().value))
        return first;
    // The second pass repeats everything, since the cache lives inside the call, and its searches
    // add to the same tally. Its result is final, whether it succeeds or fails.
    return search_shared_material(song, options, true, material_retry_result_limit, anchors,
                                  tempo_ceiling, tally);
}

} // namespace arranger
