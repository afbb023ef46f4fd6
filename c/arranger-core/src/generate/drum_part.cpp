/*
 * Builds a song's drum hits by one of two roads, then finishes them through shared stages. With a
 * catalog recipe the hits come from the catalog score over its own bar grid; without one, groove
 * timing is generated span by span, sorted, converted from seconds to ticks and dressed up by the
 * phrase stages. Either way a single vector of hits then passes through fills, placement and a
 * sort, in that order. Catalog parts are also normalised and put through the playability limits. A
 * stage that reports an error ends the work, and the caller gets that error instead of hits.
 */
#include "arranger/generate/drum_part.hpp"
#include "arranger/generate/shaping.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <optional>

#include "arranger/bassline/line_records.hpp"
#include "arranger/generate/catalog_composition/clock.hpp"
#include "arranger/generate/catalog_composition/score.hpp"
#include "arranger/generate/drum_score.hpp"
#include "arranger/generate/performance/embellish.hpp"
#include "arranger/generate/performance/policy.hpp"
#include "arranger/generate/phrase/motif.hpp"
#include "arranger/generate/placement.hpp"
#include "arranger/generate/song_spans.hpp"
#include "arranger/playability/entry/limits.hpp"
#include "base/draw.hpp"
#include "sequencer/model/song.hpp"

namespace arranger {

namespace {

// Indexed by drum density, with larger densities capped at the last entry by drum_groove_request.
// A preset ghost level of 0.4 becomes 0.18, 0.4 or 0.54.
constexpr std::array<float, 3> ghost_density_factors = {0.45f, 1.0f, 1.35f};
// XORed into the variation seed so that fill draws are keyed apart from draws that use the plain
// seed.
constexpr std::uint64_t fill_salt = 0x2324a626000000; // "FILL"
constexpr std::uint16_t hand_recovery_ms = 55;
constexpr std::uint16_t foot_recovery_ms = 70;

// The finite test is needed because std::clamp hands a NaN straight back. Infinity also becomes 0
// here, not the 0.45 ceiling.
float clamp_swing(float swing) {
    return std::isfinite(swing) ? std::clamp(swing, 0.0f, 0.45f) : 0.0f;
}

// Density 0 halves the subdivision, 2 doubles it up to 8, and other values keep it, with a floor
// of 1 throughout. From 3 this gives 1, 6 and 3; from 6 it gives 3, 8 and 6. Doubling in int keeps
// a large byte from wrapping before the clamp.
std::uint8_t drum_subdivision_for(std::uint8_t h, std::uint8_t density) {
    switch (density) {
    case 0:
        return std::max<std::uint8_t>(static_cast<std::uint8_t>(h / 2), 1);
    case 2:
        return static_cast<std::uint8_t>(std::clamp(2 * static_cast<int>(h), 1, 8));
    default:
        return std::max<std::uint8_t>(h, 1);
    }
}

// Moves the elements out of more, so the caller must not read them afterwards.
void append_steps(std::vector<GrooveHit>& steps, std::vector<GrooveHit>& more) {
    steps.insert(steps.end(), std::make_move_iterator(more.begin()),
                 std::make_move_iterator(more.end()));
}

// The hits of the drum pattern road, before embellishment, fills and placement.
std::expected<std::vector<DrumHit>, AccompanimentError>
compose_pattern_hits(const sequencer::Song& song, float tempo, const MeasureGrid& grid,
                     const StyleEngine& engine, const GenerationOptions& options) {
    std::vector<DrumSection> sections;
    sections.reserve(grid.sections.size());
    for (const SectionMeasures& measures : grid.sections) {
        const sequencer::Section& section = song.sections[measures.section_index];
        sections.push_back({section.label, measures.spans,
                            song_seconds(song, tempo, section.start_tick),
                            song_seconds(song, tempo, section.end_tick),
                            groove_role_of_section_kind(section.section_kind)});
    }

    const GrooveRequest request = drum_groove_request(song, tempo, engine, options);
    auto pattern = compose_drum_pattern(sections, grid.unplaced, request);
    if (!pattern)
        return std::unexpected(AccompanimentError::drums(pattern.error()));

    // Shaping depends on the pattern and the intensity, not on the single step, so it is worked
    // out once for the whole loop.
    const HitShaping shaping =
        shape_hits(drum_shaping_weights(engine.drum_pattern), options.intensity);
    const float gate = shaping.gate_factor;
    const float accent_offset = shaping.accent_offset;
    const float plain_offset = shaping.plain_offset;
    const float scale = shaping.velocity_scale;

    const SongLookup lookup(song);
    std::vector<DrumHit> hits;
    hits.reserve(pattern->steps.size());
    for (const GrooveHit& step : pattern->steps) {
        DrumHit hit;
        // A step that starts at or past the end of the song is pulled back to its last tick, so no
        // hit begins outside the song.
        hit.tick = std::min(seconds_to_song_ticks(song, tempo, step.start),
                            base::saturating_sub(song.length_ticks, 1));
        // The end lies at least one tick after the start, even when both times round to the same
        // tick, and never past the song's end.
        const base::Tick end = std::min(std::max(base::saturating_add(hit.tick, 1),
                                                 seconds_to_song_ticks(song, tempo, step.end)),
                                        song.length_ticks);
        // The gate shortens the sounding part: a step from tick 480 to 600 with a gate of 0.5 gets
        // a length of 60.
        const base::Tick gated = base::round_to_tick(
            static_cast<double>(base::saturating_sub(end, hit.tick)) * static_cast<double>(gate));
        // The outer limits keep the length at 1 or more after rounding down to zero, and keep the
        // hit from ringing past the song's end.
        hit.length =
            std::min(std::max<base::Tick>(gated, 1),
                     std::max<base::Tick>(base::saturating_sub(song.length_ticks, hit.tick), 1));
        const sequencer::ChordEvent* chord = lookup.chord_at(hit.tick);
        const sequencer::Section* section = lookup.section_at(hit.tick);
        const std::uint8_t level = level_byte(step.strength);
        // A hit that falls outside the sections still needs a kind, because the velocity scaling
        // below depends on it. Its section_id is then left unset.
        hit.section_kind = section ? section->section_kind : sequencer::default_section_kind;
        const std::uint8_t scaled = section_scaled_velocity(level, hit.section_kind);
        // The section scaling is applied first, on the byte level; the intensity scale and the
        // accent or plain offset then multiply that result.
        hit.velocity =
            velocity_from_float(static_cast<float>(scaled) * scale *
                                (1.0f + (step.accent != 0 ? accent_offset : plain_offset)));
        hit.accent = step.accent != 0;
        hit.variant = step.role;
        hit.kit_piece = kit_piece_from_code(step.piece).value_or(KitPiece::Kick);
        hit.fill = false;
        if (chord != nullptr)
            hit.chord_id = chord->id;
        if (section != nullptr)
            hit.section_id = section->id;
        hits.push_back(std::move(hit));
    }
    return hits;
}

} // namespace

// Builds a request from the preset alone, in 4/4. A row beyond the preset table falls back to row
// 0, and row 0 leaves the request's default tempo in place. drum_groove_request starts from this
// result and overrides the parts a song decides.
GrooveRequest drum_pattern_request(std::uint8_t drum_pattern) {
    const std::uint8_t row = drum_pattern < drum_pattern_preset_count ? drum_pattern : 0;
    const DrumPatternPreset& preset = drum_pattern_preset(row);
    GrooveRequest request;
    // The list is emptied first so that the default pieces do not appear twice once each code is
    // added.
    request.kit_pieces.clear();
    for (std::uint8_t code = 0; code < kit_piece_count; ++code)
        request.kit_pieces.push_back(code);
    request.clock_kind = 1;
    if (row != 0 && preset.preset_tempo && std::isfinite(*preset.preset_tempo) &&
        *preset.preset_tempo > 0.0f)
        request.tempo =
            std::clamp(*preset.preset_tempo, sequencer::min_tempo_bpm, sequencer::max_tempo_bpm);
    if (row == 9)
        request.feel = rhythm::GrooveFeel::swing(2.0f);
    request.max_steps = std::clamp<std::uint64_t>(preset.step_limit, 1, 256);
    request.swing_amount = clamp_swing(preset.swing);
    request.numerator = 4;
    request.denominator = 4;
    request.subdivisions = std::clamp<std::uint8_t>(preset.subdivision, 1, 16);
    request.intensity = preset.base_intensity;
    request.ghost_level = preset.ghost_level;
    request.section_start_accent = row != 9;
    request.groove_type = row;
    return request;
}

// Replaces the preset's tempo, feel, swing, meter and subdivision with those of the song and
// style, while step limit, groove type and section start accent stay as the preset set them.
GrooveRequest drum_groove_request(const sequencer::Song& song, float tempo,
                                  const StyleEngine& engine, const GenerationOptions& options) {
    GrooveRequest request = drum_pattern_request(engine.drum_pattern);
    const DrumPatternPreset& preset = drum_pattern_preset(engine.drum_pattern);
    request.tempo = tempo;
    request.feel = engine.groove_feel;
    request.swing_amount = clamp_swing(engine.swing);
    const std::uint8_t numerator = song.time_signature.numerator;
    // A zero numerator would leave a bar without beats, so it counts as 1.
    request.numerator = numerator == 0 ? 1 : std::min<std::uint8_t>(numerator, 32);
    const std::uint8_t denominator = song.time_signature.denominator;
    // Only the powers of two from 1 to 32 are kept. A denominator of 8 stays, while 0, 6 and 64
    // all become 4.
    request.denominator =
        std::has_single_bit(denominator) && denominator <= 32 ? denominator : std::uint8_t{4};
    request.subdivisions = drum_subdivision_for(engine.drum_subdivision, options.drum_density);
    request.intensity = std::clamp(preset.base_intensity * engine.drum_intensity, 0.0f, 1.25f);
    const float ghost_factor =
        ghost_density_factors[std::min<std::size_t>(options.drum_density, 2)];
    // The cap matters at high density: a preset level of 0.7 times 1.35 is 0.945 and is held at
    // 0.85.
    request.ghost_level = std::clamp(preset.ghost_level * ghost_factor, 0.0f, 0.85f);

    return request;
}

// Generates each section's spans in order, then the spans that belong to no section, and stops at
// the first timing error. The first span of each group is flagged through i == 0, and every span
// of a group receives the same time window.
std::expected<DrumPattern, DrumPatternError>
compose_drum_pattern(const std::vector<DrumSection>& sections,
                     const std::vector<ChordSpan>& unplaced, const GrooveRequest& request) {
    DrumPattern pattern;
    for (const DrumSection& section : sections) {
        const std::optional<std::string> label = section.label;
        for (std::size_t i = 0; i < section.spans.size(); ++i) {
            auto timing = generate_groove_timing(
                section.spans[i], request, label, section.groove_role, i == 0,
                SectionWindow{section.start_seconds, section.end_seconds});
            if (!timing)
                return std::unexpected(timing.error());
            append_steps(pattern.steps, timing->hits);
        }
    }
    // Loose spans have no section to give them a window, so the window is the earliest start and
    // latest end among them.
    if (!unplaced.empty()) {
        // A NaN running bound gives way to the next value.
        float low = unplaced.front().start_seconds;
        float high = unplaced.front().end_seconds;
        for (const ChordSpan& span : unplaced) {
            if (std::isnan(low) || span.start_seconds < low)
                low = span.start_seconds;
            if (std::isnan(high) || span.end_seconds > high)
                high = span.end_seconds;
        }
        for (std::size_t i = 0; i < unplaced.size(); ++i) {
            auto timing = generate_groove_timing(unplaced[i], request, std::nullopt,
                                                 loose_span_role, i == 0, SectionWindow{low, high});
            if (!timing)
                return std::unexpected(timing.error());
            append_steps(pattern.steps, timing->hits);
        }
    }
    // Sections and loose spans were appended group by group, so a loose span lying between two
    // sections is still out of time order here.
    sort_groove_hits_by_time(pattern.steps);
    if (pattern.steps.empty())
        pattern.warnings.emplace_back("drum part contains no hits");
    return pattern;
}

// Chooses the points where fills may lead in and passes each to plan_performance_fills together
// with the hits. A section's end is always a point; inside it, every fourth bar is a candidate
// that a draw keyed by its tick accepts or rejects.
void pick_hashed_grid_ticks(const sequencer::Song& song, const StyleEngine& engine,
                            const GenerationOptions& options, std::vector<DrumHit>& hits) {
    // Written as a negated comparison so that a NaN fill level also returns here.
    if (!(options.fill_level > 0.0f) || song.sections.empty())
        return;
    // Ticks in one bar: with 480 ticks per quarter, 4/4 gives 1920 and 6/8 gives 1440. The inner
    // maximum avoids a division by zero.
    const std::uint32_t bar = static_cast<std::uint32_t>(song.time_signature.numerator) *
                              song.ticks_per_quarter * 4u /
                              std::max<std::uint32_t>(song.time_signature.denominator, 1);
    // A step of zero would keep the loop below on the same tick for ever.
    const base::Tick step = std::max<base::Tick>(4u * bar, 1);
    const double p = static_cast<double>(engine.fill_probability);
    const std::uint64_t h = options.variation_seed ^ fill_salt;
    const double fill_level = static_cast<double>(options.fill_level);
    for (const sequencer::Section& section : song.sections) {
        if (base::saturating_add(section.start_tick, 1) >= section.end_tick)
            continue;
        std::vector<base::Tick> points;
        for (base::Tick t = base::saturating_add(section.start_tick, step);
             t < section.end_tick && t != base::tick_max; t = base::saturating_add(t, step)) {
            // With p at 1 and a draw of 0.5 the threshold is 1 - 0.5, so a fill level of 0.5 is
            // accepted and 0.4 is not. A smaller p raises the threshold and makes inner fills
            // rarer.
            if (p > 0.0 && fill_level >= 1.0 - (base::draw_unit(h, t, 0) * 0.5 + 0.25) * p)
                points.push_back(t);
        }
        points.push_back(section.end_tick);
        for (const base::Tick point : points)
            plan_performance_fills(song, engine, options, hits,
                                   FillPoint{section, point, song.ticks_per_quarter});
    }
}

std::expected<std::vector<DrumHit>, AccompanimentError>
compose_catalog_drum_part(const sequencer::Song& song, const StyleEngine& engine,
                          const GenerationOptions& options) {
    auto grid = catalog_bar_grid(song);
    if (!grid)
        return std::unexpected(grid.error());
    return build_catalog_drum_score(song, engine, options, *grid);
}

std::expected<std::vector<DrumHit>, AccompanimentError>
compose_drum_part(const sequencer::Song& song, float tempo,
                  std::span<const std::size_t> chord_indices, const StyleEngine& engine,
                  const GenerationOptions& options, float limit_tempo) {
    if (!chord_indices_valid(song, chord_indices))
        return std::unexpected(chord_index_error());
    std::vector<DrumHit> hits;
    if (engine.catalog_recipe) {
        auto score = compose_catalog_drum_part(song, engine, options);
        if (!score)
            return std::unexpected(score.error());
        hits = std::move(*score);
    } else {
        const auto grid = measure_grid(song, tempo, chord_indices);
        if (!grid)
            return std::unexpected(chord_index_error());
        auto pattern_hits = compose_pattern_hits(song, tempo, *grid, engine, options);
        if (!pattern_hits)
            return std::unexpected(pattern_hits.error());
        hits = std::move(*pattern_hits);
        // A phrase recipe replaces this embellishment, but compose_phrase_answer runs with or
        // without one.
        if (!engine.phrase_recipe)
            embellish_drums(song, engine, options, hits);
        compose_phrase_answer(song, engine, options, hits);
    }
    pick_hashed_grid_ticks(song, engine, options, hits);
    // Has to follow the fill stage, since it rewrites only hits already marked as fills.
    if (engine.catalog_recipe)
        adapt_catalog_fills(code_of(*engine.catalog_recipe), hits);
    if (auto placed = place_drum_hits(song, engine, options, hits); !placed)
        return std::unexpected(placed.error());
    sort_events_by_tick_and_order(hits);
    if (!engine.catalog_recipe)
        return hits;
    // The hits have been through placement since adapt_catalog_fills normalised them, so the
    // limits on pieces and hands per tick are applied again before the playability stage.
    normalize_drum_score(hits);
    auto limited = enforce_drum_playability_limits(hand_recovery_ms, foot_recovery_ms, song, tempo,
                                                   hits, limit_tempo);
    if (!limited)
        return std::unexpected(limited.error());
    return hits;
}

} // namespace arranger
