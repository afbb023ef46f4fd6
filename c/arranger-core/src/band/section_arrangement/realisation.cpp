/*
 * Settles the bass line of a generated accompaniment plan. For a style on the catalog recipe it
 * obtains a reference bass composed at a ceiling tempo, has the plan's bass admitted against it,
 * applies touch with the resulting witness, settles the touched line and validates the plan; other
 * plans go straight to the touch step. A song with meter points takes a longer route to its
 * reference: it is recomposed on a nominal timeline, generated there, and its events are carried
 * back to the song's own ticks.
 */
#include "arranger/band/section_arrangement/realisation.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "arranger/band/bass_touch.hpp"
#include "arranger/band/uniform.hpp"
#include "arranger/band/validation/plan.hpp"
#include "arranger/generate/bass_part.hpp"
#include "arranger/generate/catalog_reachability/admission.hpp"
#include "arranger/generate/catalog_reachability/played.hpp"
#include "arranger/generate/song_spans.hpp"
#include "arranger/playability/entry/limits.hpp"
#include "arranger/style/registry.hpp"

namespace arranger {

namespace {

// A manifest with another revision skips admission and settling in realize_catalog_style and gets
// the touch step alone.
constexpr std::uint32_t catalog_recipe_revision = 4;
constexpr std::string_view padding_prefix = "chord meter-padding:";

// Carries one list back; `length` names the event's gate field.
template <class Event, class Length>
void carry_back(const sequencer::Song& song, const PhaseAwareComposition& composition,
                std::vector<Event>& events, Length length) {
    // Survivors are collected apart and replace the list at the end, in their original order; an
    // event is dropped by not being copied.
    std::vector<Event> kept;
    kept.reserve(events.size());
    for (Event& e : events) {
        // Taking the first segment that ends after the tick relies on the segments being ordered
        // by nominal_end. The end is exclusive, so a tick equal to nominal_end belongs to a later
        // segment. The start test below catches ticks that fall in a gap.
        const auto segment = std::ranges::find_if(
            composition.segments, [&](const MeterSegment& s) { return s.nominal_end > e.tick; });
        if (segment == composition.segments.end() || e.tick < segment->nominal_start ||
            e.*length == 0)
            continue;
        // The gate is cut at the segment's end, because the material after it may sit elsewhere on
        // the song's timeline. Saturating addition keeps a huge gate from wrapping to a small end.
        // As the tick lies before nominal_end and the gate is not zero, at least one tick remains.
        const base::Tick end =
            std::min(base::saturating_add(e.tick, e.*length), segment->nominal_end);
        e.*length = end - e.tick;
        // The offset inside the segment is kept while its origin changes. With nominal bounds 1920
        // to 3840 and actual_start 1440, an event at 2000 with gate 2000 ends at 3840, so its gate
        // becomes 1840 and its tick 1440 + 80 = 1520. The gate is computed first because it needs
        // the nominal tick.
        e.tick = segment->actual_start + (e.tick - segment->nominal_start);
        // An id without an entry in chord_sources is cleared rather than left naming a chord of
        // the composition.
        if (e.chord_id) {
            const auto source = composition.chord_sources.find(*e.chord_id);
            e.chord_id = source == composition.chord_sources.end()
                             ? std::nullopt
                             : std::optional<std::string>(source->second);
        }
        // The lookup uses the tick just rewritten, so it has to follow the move.
        const sequencer::Section* section = section_at(song, e.tick);
        e.section_id = section ? std::optional<std::string>(section->id) : std::nullopt;
        e.section_kind = section ? section->section_kind : sequencer::default_section_kind;
        kept.push_back(std::move(e));
    }
    events = std::move(kept);
}

std::optional<BassInstrumentFamily> captured_family(const AccompanimentPlan& plan) {
    if (!plan.timbre)
        return std::nullopt;
    return bass_instrument_family_from_code(plan.timbre->bass.family);
}

// The bass of an accompaniment composed at the ceiling tempo on a song with meter points.
std::expected<std::vector<BassNote>, AccompanimentError>
metered_ceiling_bass(const sequencer::Song& song, float ceiling, const StyleManifest& manifest,
                     const GenerationOptions& options) {
    // The checks up to the style test run before any composing, so a song or option this route
    // cannot handle is refused with its own error.
    if (auto valid = sequencer::validate_song(song); !valid)
        return std::unexpected(AccompanimentError::from_song_error(valid.error()));
    auto validated = validate_generation_options(options);
    if (!validated)
        return std::unexpected(std::move(validated.error()));
    if (!song.playback_instructions.empty())
        return std::unexpected(AccompanimentError::invalid_song(
            "playback instructions require the shared sound/product control adapter; they "
            "cannot be discarded during meter-aware generation"));
    if (validated->alt_time != 0)
        return std::unexpected(AccompanimentError::invalid_options(
            "phase-aware ALT TIME needs an explicit scaled meter map; use normal bar length"));
    if (auto supported = check_style_supports_song(song, ceiling, manifest); !supported)
        return std::unexpected(std::move(supported.error()));
    auto composition = compose_phase_aware_meter(song);
    if (!composition)
        return std::unexpected(std::move(composition.error()));
    // The generator is given the composed song, so the events stay on the composition's timeline
    // until they are carried back below.
    auto ceiling_plan = generate_uniform_accompaniment(
        composition->song, ceiling, capture_style_manifest(manifest.id, manifest), *validated,
        nullptr, false, 1.0f, ceiling);
    if (!ceiling_plan)
        return std::unexpected(std::move(ceiling_plan.error()));
    AccompanimentPlan& plan2 = *ceiling_plan;
    std::erase_if(plan2.notices,
                  [](const std::string& text) { return text.starts_with(padding_prefix); });
    // From here the events are on the song's ticks, so the plan's tempo, meter and length are set
    // to match. The limits, trimming and validation that follow are given the song itself and need
    // the plan on the same timeline.
    carry_back_from_composition(song, *composition, plan2.bass, plan2.drums);
    plan2.tempo_bpm = ceiling;
    plan2.numerator = song.time_signature.numerator;
    plan2.denominator = song.time_signature.denominator;
    plan2.ticks_per_quarter = song.ticks_per_quarter;
    plan2.length_ticks = song.length_ticks;
    if (auto limited = enforce_bass_playability_limits(30, 12, song, ceiling, plan2.bass,
                                                       manifest.maximum_bpm);
        !limited)
        return std::unexpected(std::move(limited.error()));
    // The drums are not returned, but the whole plan is validated below, so they are limited as
    // well and a failure here also fails the bass.
    if (auto limited = enforce_drum_playability_limits(55, 70, song, ceiling, plan2.drums,
                                                       manifest.maximum_bpm);
        !limited)
        return std::unexpected(std::move(limited.error()));
    trim_bass_gates_before_next_note(song, ceiling, *validated, plan2.bass);
    if (auto valid = validate_accompaniment_plan(plan2); !valid)
        return std::unexpected(std::move(valid.error()));
    return std::move(plan2.bass);
}

} // namespace

// The result does not fall below the song's tempo: a bound of 180 gives 180 for a song at 120, and
// 200 for a song at 200. A NaN bound yields the song's tempo unchanged.
float catalog_tempo_ceiling(float song_tempo, std::uint8_t alt_time, float maximum_bpm) {
    const float smaller = alt_time_tempo_ceiling(alt_time, maximum_bpm);
    if (std::isnan(smaller))
        return song_tempo;
    return std::max(song_tempo, smaller);
}

void carry_back_from_composition(const sequencer::Song& song,
                                 const PhaseAwareComposition& composition,
                                 std::vector<BassNote>& bass, std::vector<DrumHit>& drums) {
    carry_back(song, composition, bass, &BassNote::duration);
    carry_back(song, composition, drums, &DrumHit::length);
}

std::expected<void, AccompanimentError> realize_catalog_style(const sequencer::Song& song,
                                                              float tempo, AccompanimentPlan& plan,
                                                              const StyleManifest& manifest) {
    // A locked bass leaves here too, so nothing below replaces or settles it.
    if (manifest.recipe_revision != catalog_recipe_revision || !manifest.engine.catalog_recipe ||
        plan.options.bass_locked)
        return apply_plan_bass_touch(song, tempo, plan, nullptr);
    const auto family = captured_family(plan);
    if (!family)
        return std::unexpected(AccompanimentError::invalid_options(
            "new catalog bass requires its captured instrument"));
    const float ceiling = catalog_tempo_ceiling(tempo, plan.options.alt_time, manifest.maximum_bpm);

    std::vector<BassNote> reference;
    // In both cases a copy of the plan's own bass serves as the reference. Exact float comparison
    // works because catalog_tempo_ceiling returns one of its candidates without rounding.
    if (*family == BassInstrumentFamily::Synth || ceiling == tempo) {
        reference = plan.bass;
    } else {
        // The locks are cleared on a copy, leaving the plan's own options as they were.
        GenerationOptions options = plan.options;
        options.bass_locked = false;
        options.drums_locked = false;
        options.guitar_locked = false;
        options.keys_locked = false;
        if (song.meter_points.empty()) {
            auto ceiling_plan = generate_uniform_accompaniment(
                song, ceiling, capture_style_manifest(manifest.id, manifest), options, nullptr,
                false, 1.0f, ceiling);
            if (!ceiling_plan)
                return std::unexpected(std::move(ceiling_plan.error()));
            reference = std::move(ceiling_plan->bass);
        } else {
            auto metered = metered_ceiling_bass(song, ceiling, manifest, options);
            if (!metered)
                return std::unexpected(std::move(metered.error()));
            reference = std::move(*metered);
        }
    }

    auto admitted = admit_catalog_bass_reachability(song, tempo, *family, plan.bass, reference,
                                                    ceiling, catalog_bass_hand_settings());
    if (!admitted)
        return std::unexpected(AccompanimentError::invalid_options(base::HeldError(
            StyleBassAdmissionError{manifest.id.value, false, std::move(admitted.error())})));
    // Admission can succeed without a witness, and touch then gets a null pointer. Otherwise the
    // pointer looks into `admitted`, which has to outlive the touch call.
    const BassReachabilityWitness* witness = *admitted ? &**admitted : nullptr;
    if (auto touched = apply_plan_bass_touch(song, tempo, plan, witness); !touched)
        return touched;
    // The admission proves the line before its touch, and a synth line not at all; the take
    // fingers the touched line at the song's tempo, so that line is settled against the same
    // rule.
    settle_played_bass(song, tempo, *family, plan.bass);
    // Validation comes last because touch and settling both work on the bass after its admission.
    return validate_accompaniment_plan(plan);
}

} // namespace arranger
