/*
 * Generates a bass and drum plan for a whole song in one style and one meter. The main path
 * refuses requests that need another adapter, validates the song, sorts out its usable chords,
 * composes or copies the two parts, then assembles and validates the plan. A non-zero ALT TIME
 * mode takes a detour: the song is moved to a grid of half or twice the ticks, the main path runs
 * again on it with the mode cleared, and the notes are mapped back to the source clock. Locked
 * parts come from a previous plan, which must share the song's clock.
 */
#include "arranger/band/uniform.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <tuple>

#include <fmt/format.h>

#include "arranger/band/memo.hpp"
#include "arranger/band/section_sources.hpp"
#include "arranger/band/validation/mapping.hpp"
#include "arranger/band/validation/plan.hpp"
#include "arranger/generate/bass_part.hpp"
#include "arranger/generate/drum_part.hpp"
#include "arranger/generate/drum_score.hpp"
#include "arranger/generate/touch.hpp"
#include "arranger/playability/entry/limits.hpp"
#include "harmony/note/pitch.hpp"
#include "sequencer/model/song.hpp"

namespace arranger {

namespace {

// Indexed by ALT TIME mode. Ticks and tempo are scaled by the same factor, so real time is kept:
// in mode 1, 1920 ticks at 120 bpm become 960 ticks at 60 bpm.
constexpr std::array<float, 3> alt_time_factors = {1.0f, 0.5f, 2.0f};
constexpr std::uint16_t bass_recovery_ms = 30;
constexpr std::uint8_t bass_max_leap = 12;
constexpr std::uint16_t hand_recovery_ms = 55;
constexpr std::uint16_t foot_recovery_ms = 70;

AccompanimentError options_error(const char* text) {
    return AccompanimentError::invalid_options(text);
}

// Locked parts and ALT TIME both need the tracks composed afresh on one clock.
bool any_part_locked(const GenerationOptions& options) {
    return options.bass_locked || options.drums_locked;
}

// A previous plan's chart, keyboard or guitar capture belongs to the road that made it: this
// generator would drop it silently, so such a plan is refused like the request itself.
std::expected<void, AccompanimentError> refuse_specific_roads(const GenerationOptions& options,
                                                              const AccompanimentPlan* previous) {
    if (options.chart_pulse || (previous != nullptr && previous->chart_capture))
        return std::unexpected(
            options_error("chart pulse generation requires its explicit captured source adapter"));
    // A previous plan with section sources matters only under a lock, when its notes would be
    // copied. The captures tested around this are refused with or without one.
    if (options.slow_practice ||
        (any_part_locked(options) && previous != nullptr && plan_has_section_sources(*previous)))
        return std::unexpected(
            options_error("slow-practice generation requires the explicit source-aware adapter"));
    if (options.keyboard || options.keys_locked ||
        (previous != nullptr && previous->keyboard_capture))
        return std::unexpected(
            options_error("keyboard requires explicit shared planner/source composition"));
    if (options.guitar || options.guitar_locked ||
        (previous != nullptr && previous->guitar_capture))
        return std::unexpected(
            options_error("guitar requires explicit shared planner/source composition"));
    return {};
}

// The playability limits a catalogue style's parts keep after an ALT TIME run, on the source
// song's clock.
std::expected<void, AccompanimentError>
limit_alt_time_parts(const sequencer::Song& source, float tempo, const CapturedStyle& style,
                     const GenerationOptions& options, std::uint8_t mode, AccompanimentPlan& plan) {
    // The notes are back on the source clock here, so the ceiling is expressed in source tempo as
    // well.
    const float ceiling = alt_time_tempo_ceiling(mode, style.manifest.maximum_bpm);
    auto bass = enforce_bass_playability_limits(bass_recovery_ms, bass_max_leap, source, tempo,
                                                plan.bass, ceiling);
    if (!bass)
        return std::unexpected(bass.error());
    // Mapping back can bring separate hits onto one tick (in mode 2, ticks 5 and 6 both land on
    // 3), so the score is normalized before its limits are checked.
    normalize_drum_score(plan.drums);
    auto drums = enforce_drum_playability_limits(hand_recovery_ms, foot_recovery_ms, source, tempo,
                                                 plan.drums, ceiling);
    if (!drums)
        return std::unexpected(drums.error());
    // Gates are trimmed last, against the bass notes as the limits have left them.
    trim_bass_gates_before_next_note(source, tempo, options, plan.bass);
    return {};
}

std::expected<AccompanimentPlan, AccompanimentError>
generate_alt_time(const sequencer::Song& song, float tempo, CapturedStyle style,
                  const GenerationOptions& options, bool allow_silent, float tempo_factor,
                  float played_tempo) {
    auto validated = validate_generation_options(options);
    if (!validated)
        return std::unexpected(validated.error());
    // A previous part was composed on one grid and cannot be mixed with parts composed on another,
    // so locks are refused and no previous plan is passed further.
    if (any_part_locked(*validated))
        return std::unexpected(AccompanimentError::incompatible_lock(
            "ALT TIME recomposes the metrical clock; unlock tracks before changing its "
            "interpretation"));
    const std::uint8_t mode = validated->alt_time;
    auto reclocked = apply_alt_time(mode, song, tempo);
    if (!reclocked)
        return std::unexpected(reclocked.error());
    GenerationOptions inner = *validated;
    inner.bass_locked = false;
    inner.drums_locked = false;
    // Clearing the mode ends the recursion; with it set, the call below would come straight back
    // here.
    inner.alt_time = 0;
    const bool catalogue = style.engine.catalog_recipe.has_value();
    // The style is passed as a copy because its manifest is needed again for the limits. The tempo
    // factor is scaled with the grid: a style maximum of 200 becomes 100 in mode 1, where the song
    // itself runs at half tempo.
    auto plan = generate_uniform_accompaniment(
        *reclocked, reclocked->tempo_bpm, style, inner, nullptr, allow_silent,
        tempo_factor * alt_time_factor(mode), reclocked->tempo_bpm);
    if (!plan)
        return std::unexpected(plan.error());
    // Must come before the limits, which measure the notes against the source song and its tempo.
    if (auto moved = alt_time_source_clock(mode, song, tempo, played_tempo, *plan); !moved)
        return std::unexpected(moved.error());
    if (catalogue)
        if (auto limited = limit_alt_time_parts(song, tempo, style, inner, mode, *plan); !limited)
            return std::unexpected(limited.error());
    // The plan came back with mode 0 in its options. The requested mode is put back so that the
    // plan records how it was made.
    plan->options = inner;
    plan->options.alt_time = mode;
    // The limits may have changed the parts since the last validation, so the finished plan is
    // checked once more.
    if (auto valid = validate_accompaniment_plan(*plan); !valid)
        return std::unexpected(valid.error());
    return plan;
}

} // namespace

// A mode beyond the table acts like mode 0 instead of reading past its end.
float alt_time_factor(std::uint8_t mode) noexcept {
    return mode < alt_time_factors.size() ? alt_time_factors[mode] : 1.0f;
}

// Gives the highest source tempo that stays within the sequencer's maximum after scaling. Mode 2
// halves that maximum, mode 1 doubles it, and the style's own maximum applies if it is lower. A
// NaN maximum leaves only the scaled one.
float alt_time_tempo_ceiling(std::uint8_t mode, float maximum_bpm) noexcept {
    const float scaled = sequencer::max_tempo_bpm / alt_time_factor(mode);
    return std::isnan(maximum_bpm) ? scaled : std::min(scaled, maximum_bpm);
}

// A chosen groove feel replaces the style's, and swing is zeroed so that the style's own swing is
// not added to it. The change is made on a copy; the manifest stored in the plan keeps its values.
StyleEngine effective_engine(const StyleEngine& engine, const GenerationOptions& options) {
    StyleEngine effective = engine;
    if (options.groove_feel) {
        effective.groove_feel = options.groove_feel;
        effective.swing = 0.0f;
    }
    return effective;
}

std::expected<AccompanimentPlan, AccompanimentError>
generate_uniform_accompaniment(const sequencer::Song& song, float tempo, CapturedStyle style,
                               const GenerationOptions& options, const AccompanimentPlan* previous,
                               bool allow_silent, float tempo_factor, float played_tempo) {
    if (auto refused = refuse_specific_roads(options, previous); !refused)
        return std::unexpected(refused.error());
    if (auto valid = sequencer::validate_song(song); !valid)
        return std::unexpected(AccompanimentError::from_song_error(valid.error()));
    // The finished plan holds a single time signature, so a song whose meter changes or whose
    // playback jumps cannot be represented and is refused.
    if (!song.meter_points.empty() || !song.playback_instructions.empty())
        return std::unexpected(AccompanimentError::invalid_song(
            "meter maps and playback instructions require a meter-aware generation adapter; this "
            "compatibility generator cannot discard musical timing"));
    // Leaves before the options are validated here, because the ALT TIME path validates them
    // itself. The previous plan is not handed over.
    if (options.alt_time != 0)
        return generate_alt_time(song, tempo, std::move(style), options, allow_silent, tempo_factor,
                                 played_tempo);

    auto validated = validate_generation_options(options);
    if (!validated)
        return std::unexpected(validated.error());
    const StyleEngine engine = effective_engine(style.engine, *validated);
    auto harmony = check_supported_harmony(song, engine, allow_silent);
    if (!harmony)
        return std::unexpected(harmony.error());
    if (previous != nullptr) {
        // The previous plan is validated even when nothing is locked, since the
        // sampled-performance choice also reads it. Its clock has to match only when a part will
        // be copied.
        if (auto valid = validate_accompaniment_plan(*previous); !valid)
            return std::unexpected(valid.error());
        if (any_part_locked(*validated) && !plan_matches_song_clock(song, tempo, *previous))
            return std::unexpected(AccompanimentError::incompatible_lock(
                "tempo, meter, resolution, and length must match the song"));
    } else if (any_part_locked(*validated)) {
        return std::unexpected(options_error("track locks require a previous plan"));
    }
    // The style's maximum follows the tempo factor but never passes the sequencer's limit.
    const float ceiling =
        std::min(tempo_factor * style.manifest.maximum_bpm, sequencer::max_tempo_bpm);
    auto parts = compose_policy_parts(song, tempo, engine, *validated, previous, *harmony, ceiling);
    if (!parts)
        return std::unexpected(parts.error());
    // Has to run before the manifest is moved into the plan below, because it reads that manifest.
    const SampledPerformance sampled =
        plan_sampled_performance(&style.manifest, previous, *validated);

    AccompanimentPlan plan;
    plan.schema_version = uniform_plan_schema;
    plan.style_id = style.id;
    plan.timbre = style.timbre;
    plan.style_family = code_of(style.family);
    plan.manifest = std::move(style.manifest);
    // This is the tempo of playback, which can differ from the one used for composing. It is also
    // the value plan_matches_song_clock compares when this plan later serves as the previous one.
    plan.tempo_bpm = played_tempo;
    plan.numerator = song.time_signature.numerator;
    plan.denominator = song.time_signature.denominator;
    plan.ticks_per_quarter = song.ticks_per_quarter;
    plan.length_ticks = song.length_ticks;
    plan.options = *validated;
    plan.bass = std::move(parts->bass);
    plan.drums = std::move(parts->drums);
    plan.notices = std::move(harmony->notices);
    if (sampled.present)
        plan.sampled_performance = sampled.revision;
    if (auto valid = validate_accompaniment_plan(plan); !valid)
        return std::unexpected(valid.error());
    return plan;
}

// Each part is either copied from the previous plan, composed, or left empty. The harmony must
// have been computed from this same song, because its chords are positions in the song's chord
// list.
std::expected<PolicyParts, AccompanimentError>
compose_policy_parts(const sequencer::Song& song, float tempo, const StyleEngine& engine,
                     const GenerationOptions& options, const AccompanimentPlan* previous,
                     const SupportedHarmony& harmony, float tempo_ceiling) {
    // A lock is only reached with a previous plan; its absence is a caller's fault.
    const auto missing_previous = [] {
        return AccompanimentError::invalid_options("a locked track needs its previous plan");
    };
    PolicyParts parts;
    if (options.bass_locked) {
        if (previous == nullptr)
            return std::unexpected(missing_previous());
        // A locked part is copied whole, and the bass options of the new request are not
        // consulted.
        parts.bass = previous->bass;
    } else if (!harmony.silent) {
        // Silent harmony skips this branch, and the bass stays empty.
        auto bass = compose_bass_part(song, tempo, harmony.chords, engine,
                                      instrument_options(options, options.bass_seed_offset,
                                                         options.bass_touch, options.bass_controls),
                                      tempo_ceiling);
        if (!bass)
            return std::unexpected(bass.error());
        parts.bass = std::move(*bass);
    }
    if (options.drums_locked) {
        if (previous == nullptr)
            return std::unexpected(missing_previous());
        parts.drums = previous->drums;
    } else if (!harmony.silent || engine.catalog_recipe) {
        // A catalogue style composes its drums even when the harmony is silent. Other styles reach
        // this only with harmony, so both of their parts stay empty in a silent section.
        auto drums =
            remembered_drum_part(song, tempo, harmony.chords, engine,
                                 instrument_options(options, options.drum_seed_offset,
                                                    options.drum_touch, options.drum_controls),
                                 tempo_ceiling);
        if (!drums)
            return std::unexpected(drums.error());
        parts.drums = std::move(*drums);
    }
    // Applies to whichever drum part was chosen above, a copied one included.
    apply_drum_touch(song, options, parts.drums);
    return parts;
}

// Collects the positions of chords whose labels can be parsed and decides whether a song without
// any is acceptable. An unreadable label is not an error in itself; it adds a notice, and the
// chord is passed over.
std::expected<SupportedHarmony, AccompanimentError>
check_supported_harmony(const sequencer::Song& song, const StyleEngine& engine, bool allow_silent) {
    SupportedHarmony harmony;
    for (std::size_t i = 0; i < song.chords.size(); ++i) {
        const sequencer::ChordEvent& chord = song.chords[i];
        if (harmony::parse_chord_symbol(chord.label))
            harmony.chords.push_back(i);
        else
            harmony.notices.push_back(
                fmt::format("chord {} ({}) was retained in the song but omitted from generation",
                            chord.id, chord.label));
    }
    // Also true for a song with no chords at all, where the clearing below changes nothing.
    const bool all_no_chord_kind =
        std::all_of(song.chords.begin(), song.chords.end(), [](const sequencer::ChordEvent& c) {
            return c.kind == sequencer::SongChordKind::NoChord;
        });
    // Chords marked as no-chord are dropped even if their labels parse, so that such a section
    // counts as silent.
    if (allow_silent && all_no_chord_kind)
        harmony.chords.clear();
    const bool catalogue = engine.catalog_recipe.has_value();
    // The test for a non-empty list is needed because all_of is true for an empty one, and a song
    // without chords would then pass as deliberate silence.
    const bool explicit_silence =
        catalogue && !song.chords.empty() &&
        std::all_of(song.chords.begin(), song.chords.end(), sequencer::is_no_chord_symbol);
    // An empty list is accepted in two cases: the caller allows silence, or a catalogue style is
    // given a song made up wholly of no-chord symbols.
    if (harmony.chords.empty() && !allow_silent && !explicit_silence)
        return std::unexpected(AccompanimentError::invalid_song(
            "at least one supported chord is required to generate accompaniment"));
    // Deliberate silence brings no notice, since nothing the user wrote was lost.
    if (harmony.chords.empty() && allow_silent && !explicit_silence)
        harmony.notices.emplace_back(
            catalogue ? "This section has no supported harmony; bass stays silent while the "
                        "written drum part continues."
                      : "This section has no supported harmony; its legacy band part stays "
                        "silent.");
    // Silence written into a song without allow_silent leaves this false, so both composers are
    // still called, with an empty chord list.
    harmony.silent = allow_silent && harmony.chords.empty();
    return harmony;
}

// Maps one source tick to the ALT TIME grid, for both modes despite the name. In mode 1, 960
// becomes 480 and 961 is refused, because rounding would shift a boundary. In mode 2, 480 becomes
// 960.
std::expected<base::Tick, AccompanimentError> check_half_time_boundaries(std::uint8_t mode,
                                                                         base::Tick tick) {
    if (mode == 1) {
        if (tick % 2 != 0)
            return std::unexpected(options_error(
                "Half-time would lose a chord or section boundary at this tick resolution"));
        return tick / 2;
    }
    if (mode == 2) {
        // Doubling 2^63 would wrap a 64-bit tick to 0, so it is refused from there on.
        if (tick >= (base::Tick{1} << 63))
            return std::unexpected(options_error("ALT TIME timeline overflowed"));
        return tick * 2;
    }
    return tick;
}

// Returns the song on the ALT TIME grid. Resolution and time signature stay as they are, so the
// number of bars changes: at 480 ticks per quarter, a 4/4 bar of 1920 ticks fills half a bar in
// mode 1 and two bars in mode 2.
std::expected<sequencer::Song, AccompanimentError>
apply_alt_time(std::uint8_t mode, const sequencer::Song& song, float tempo) {
    if (auto valid = sequencer::validate_song(song); !valid)
        return std::unexpected(AccompanimentError::from_song_error(valid.error()));
    if (mode != 0 && (!song.meter_points.empty() || !song.playback_instructions.empty()))
        return std::unexpected(options_error(
            "ALT TIME is unavailable for songs with meter maps or playback instructions"));
    sequencer::Song clocked = copy_song_for_generation(song);
    // The re-clocked song is a song of its own, on another grid and at another tempo.
    clocked.tempo_bpm = tempo * alt_time_factor(mode);
    // Changes the tick in place only on success. The first boundary that cannot be mapped ends the
    // whole attempt, and since the work is on a copy, no half-mapped song gets out.
    const auto remap = [mode](base::Tick& tick) -> std::expected<void, AccompanimentError> {
        auto mapped = check_half_time_boundaries(mode, tick);
        if (!mapped)
            return std::unexpected(mapped.error());
        tick = *mapped;
        return {};
    };
    if (auto mapped = remap(clocked.length_ticks); !mapped)
        return std::unexpected(mapped.error());
    for (sequencer::ChordEvent& chord : clocked.chords) {
        if (auto start = remap(chord.start_tick); !start)
            return std::unexpected(start.error());
        // Mapping start and length separately gives the same end as mapping the end itself,
        // because the boundary mapping is exact.
        if (auto length = remap(chord.length_ticks); !length)
            return std::unexpected(length.error());
    }
    for (sequencer::Section& section : clocked.sections) {
        if (auto start = remap(section.start_tick); !start)
            return std::unexpected(start.error());
        if (auto end = remap(section.end_tick); !end)
            return std::unexpected(end.error());
    }
    // A song that was valid may break a rule once its tempo and ticks are scaled, so the result is
    // validated again, with the mode named as the cause.
    if (auto valid = sequencer::validate_song(clocked); !valid)
        return std::unexpected(AccompanimentError::invalid_options(
            SongErrorInContext{"ALT TIME is unavailable: ", std::move(valid.error())}));
    return clocked;
}

// Takes a note's span back from the ALT TIME grid, so mode 2 halves and mode 1 doubles. Unlike the
// way out it cannot fail: it rounds and clamps. In mode 2, start 5 and length 4 end at 9; these
// map to 3 and 5, giving length 2.
std::pair<base::Tick, base::Tick> map_alt_time_span(std::uint8_t mode, base::Tick start,
                                                    base::Tick length, base::Tick song_length) {
    const base::Tick end = base::saturating_add(start, length);
    // The last tick a note may start on. The saturating subtraction gives 0 for a song of length
    // 0.
    const base::Tick last = base::saturating_sub(song_length, 1);
    // Adding the remainder rounds up without forming t + 1, which would overflow at the largest
    // tick.
    const auto half_up = [](base::Tick t) { return t / 2 + t % 2; };
    base::Tick mapped_start = 0;
    base::Tick mapped_end = 0;
    if (mode == 2) {
        mapped_start = std::min(half_up(start), last);
        mapped_end = std::min(half_up(end), song_length);
    } else if (mode == 1) {
        mapped_start = std::min(base::saturating_mul(start, 2), last);
        // A product too large for a tick saturates and is then clamped to the end of the song.
        mapped_end = std::min(base::saturating_mul(end, 2), song_length);
    } else {
        mapped_start = std::min(start, last);
        mapped_end = std::min(end, song_length);
    }
    // Rounding can join both ends: in mode 2, start 5 and length 1 map to 3 and 3. Such a note
    // keeps a length of 1.
    return {mapped_start, mapped_end > mapped_start ? mapped_end - mapped_start : 1};
}

// Moves a plan composed on the ALT TIME grid onto the source song's clock, changing it in place.
// On an early error the notes have not been touched.
std::expected<void, AccompanimentError> alt_time_source_clock(std::uint8_t mode,
                                                              const sequencer::Song& source,
                                                              float tempo, float played_tempo,
                                                              AccompanimentPlan& plan) {
    if (mode != 0 && plan.chart_capture)
        return std::unexpected(
            options_error("captured chart ALT requires an explicit scaled source clock"));
    // The re-clocked song is thrown away; the call only confirms that this source can be used in
    // this mode.
    if (auto reclocked = apply_alt_time(mode, source, tempo); !reclocked)
        return std::unexpected(reclocked.error());
    const base::Tick length = source.length_ticks;
    // Both old values are read before either is assigned, so the new tick cannot disturb the
    // duration.
    for (BassNote& note : plan.bass)
        std::tie(note.tick, note.duration) =
            map_alt_time_span(mode, note.tick, note.duration, length);
    for (DrumHit& hit : plan.drums)
        std::tie(hit.tick, hit.length) = map_alt_time_span(mode, hit.tick, hit.length, length);
    // The clock fields must follow the notes, otherwise the plan would describe source ticks with
    // the length and tempo of the other grid.
    plan.tempo_bpm = played_tempo;
    plan.numerator = source.time_signature.numerator;
    plan.denominator = source.time_signature.denominator;
    plan.ticks_per_quarter = source.ticks_per_quarter;
    plan.length_ticks = length;
    return validate_accompaniment_plan(plan);
}

// Decides whether locked parts may be copied, so the tempo must match bit for bit; the smallest
// difference refuses the lock.
bool plan_matches_song_clock(const sequencer::Song& song, float tempo,
                             const AccompanimentPlan& plan) {
    return std::bit_cast<std::uint32_t>(tempo) == std::bit_cast<std::uint32_t>(plan.tempo_bpm) &&
           song.time_signature.numerator == plan.numerator &&
           song.time_signature.denominator == plan.denominator &&
           song.ticks_per_quarter == plan.ticks_per_quarter &&
           song.length_ticks == plan.length_ticks;
}

// Chooses whether a plan carries a sampled-performance revision, and which. Only a manifest with a
// catalogue recipe at recipe revision 4 qualifies; without a previous plan it gets revision 3.
SampledPerformance plan_sampled_performance(const StyleManifest* manifest,
                                            const AccompanimentPlan* previous,
                                            const GenerationOptions& options) {
    if (manifest == nullptr)
        return {false, 3};
    const bool catalogue =
        manifest->engine.catalog_recipe.has_value() && manifest->recipe_revision == 4;
    if (previous == nullptr || !catalogue)
        return {catalogue, 3};
    // The bass lock is tested first and decides even if the drums are locked too. It takes over
    // the previous plan's state, including having no revision at all.
    if (options.bass_locked)
        return {previous->sampled_performance.has_value(),
                previous->sampled_performance.value_or(3)};
    if (!options.drums_locked)
        return {true, 3};
    if (previous->sampled_performance)
        return {true, *previous->sampled_performance};
    // Reached when only the drums are locked and the previous plan had no revision: the new plan
    // does carry one, but it is 1 and not 3.
    return {true, 1};
}

} // namespace arranger
