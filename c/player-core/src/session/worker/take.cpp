/*
 * Turns settings into a score for one instrument. The style is resolved and looked up first,
 * because the generation options depend on it; then the chord chart is parsed, laid out as a
 * performance and composed for the band. The resulting plan and song are finally made into the
 * parts of the profile's role. Each stage returns its own kind of error, and the first failure
 * ends the work.
 */
#include "player/session/worker/take.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "arranger/band/compose.hpp"
#include "arranger/guitar/style_tables.hpp"
#include "arranger/style/registry.hpp"
#include "player/chart/grid.hpp"
#include "player/parts/performance.hpp"
#include "sequencer/model/sequence.hpp"

namespace player {

namespace {

bool in_unit_range(float v) {
    return v >= 0.0f && v <= 1.0f; // false for NaN
}

// A density of 0.3 gives band 0, 0.5 gives band 1, and 0.67 already gives band 2.
std::uint8_t density_band(float density) {
    if (density < 0.335f)
        return 0;
    return density < 0.67f ? 1 : 2;
}

std::uint8_t hand_code(HandPosition hand) {
    return static_cast<std::uint8_t>(hand);
}

// The keys count their hand positions from the first: natural sits between first and second.
std::uint8_t keys_hand_code(HandPosition hand) {
    switch (hand) {
    case HandPosition::Natural:
        return 1;
    case HandPosition::First:
        return 0;
    case HandPosition::Second:
        return 2;
    case HandPosition::Third:
        return 3;
    }
    // Reached only by a value outside the enumerators, which is then treated as Natural.
    return 1;
}

// Drum takes alternate their fill density so that neighbouring take numbers sound apart.
constexpr std::array<float, 4> drum_take_fill_scale = {1.0f, 0.5f, 0.83f, 0.67f};

// Only the hand and the playing mode depend on the arguments; the other values are the same for
// every guitar take.
arranger::GuitarOptions guitar_take_options(const Settings& take, bool style_flag) {
    arranger::GuitarOptions guitar;
    guitar.groove_feel = std::nullopt;
    guitar.variation_seed = arranger::default_variation_seed;
    guitar.allow_barre = 1;
    guitar.open_strings = {40, 45, 50, 55, 59, 64};
    guitar.capo = 0;
    guitar.fret_min = 0;
    guitar.fret_max = 12;
    guitar.hand_span = 4;
    guitar.minimum_strings = 3;
    guitar.intensity = 0.82f;
    guitar.fill = 0.35f;
    guitar.minimum_gate_ms = 60;
    guitar.sweep_per_string_ms = 6;
    guitar.pick_recovery_ms = 45;
    guitar.pick_recovery_per_string_ms = 3;
    guitar.shift_per_fret_ms = 18;
    guitar.change_per_string_ms = 8;
    guitar.preparation_base_ms = 8;
    guitar.loops = 1;
    guitar.hand = hand_code(take.hand);
    // An even take number adds 2 and the style flag adds 1. Take 3 without the flag gives 4, take
    // 4 without it gives 6, and take 4 with it gives 7.
    guitar.playing_mode =
        static_cast<std::uint8_t>(4 + (style_flag ? 1 : 0) + (take.take % 2 == 0 ? 2 : 0));
    guitar.revision = 2;
    guitar.trailing = 2;
    return guitar;
}

} // namespace

std::expected<arranger::GenerationOptions, SessionError>
build_generation_options(const InstrumentProfile& profile, const Settings& take,
                         const arranger::StyleManifest& style) {
    // The arithmetic below relies on both values lying in 0..=1; a NaN is refused here as well.
    if (!in_unit_range(take.density) || !in_unit_range(take.effort))
        return std::unexpected(SessionError{SessionError::InvalidHandPosition{}});

    arranger::GenerationOptions options = arranger::default_generation_options();
    options.intensity = take.effort;
    options.fill_level = take.density;
    // Less effort means looser playing: an effort of 1 gives 0.16, 0.5 gives 0.25 and 0 gives
    // 0.34.
    options.humanize = 0.16f + 0.18f * (1.0f - take.effort);
    const std::uint8_t band = density_band(take.density);

    // Each role sets only its own seed offset, so a new take number reseeds the requested part and
    // leaves the other players' offsets at their defaults.
    switch (profile.role) {
    case PartRole::Bass:
        options.bass_seed_offset = take.take;
        options.bass_hand = hand_code(take.hand);
        options.bass_density = band;
        break;
    case PartRole::Drums:
        options.drum_seed_offset = take.take;
        options.drum_hand = hand_code(take.hand);
        options.drum_density = band;
        options.drum_change_touch = true;
        // Replaces the fill level set above. At density 0.8, take 4 keeps 0.8, while take 5 uses
        // the scale 0.5 and gets 0.4.
        options.fill_level = take.density * drum_take_fill_scale[take.take % 4];
        break;
    case PartRole::Guitar: {
        options.guitar_seed_offset = take.take;
        auto flag = arranger::guitar_style_option_flag(style);
        if (!flag)
            return std::unexpected(SessionError{SessionError::Guitar{std::move(flag.error())}});
        options.guitar = guitar_take_options(take, *flag);
        break;
    }
    case PartRole::Keys: {
        options.keys_seed_offset = take.take;
        // Replaces the effort set above with a fixed value; for the keys, effort acts through the
        // touch and the humanize amount. An effort of 0.5 rounds 127.5 up to a touch of 128.
        options.intensity = 0.5f;
        // In 0..=255 already for an effort in 0..=1; the clamp only documents the range.
        const float touch = std::clamp(std::round(take.effort * 255.0f), 0.0f, 255.0f);
        options.keys_controls.touch = static_cast<std::uint8_t>(touch);
        options.keyboard = arranger::KeyboardSettings{band, keys_hand_code(take.hand), 0};
        break;
    }
    }
    return arranger::normalize_generation_options(std::move(options));
}

std::expected<PreparedTake, SessionError> prepare_take_arrangement(const InstrumentProfile& profile,
                                                                   const Settings& take) {
    const std::optional<std::string> style_text = resolve_style_id(take, profile.scenes);
    if (!style_text)
        return std::unexpected(SessionError{SessionError::UnknownScene{}});
    const auto registry = arranger::builtin_style_registry();
    if (!registry)
        return std::unexpected(SessionError{SessionError::Internal{registry.error()}});
    auto id = arranger::parse_style_id(*style_text);
    if (!id)
        return std::unexpected(SessionError{SessionError::Style{std::move(id.error())}});
    auto style = arranger::lookup_style(**registry, *id);
    if (!style)
        return std::unexpected(SessionError{SessionError::Style{std::move(style.error())}});
    const arranger::StyleManifest& manifest = **style;

    auto options = build_generation_options(profile, take, manifest);
    if (!options)
        return std::unexpected(std::move(options.error()));
    auto song = parse_chord_chart(take.chart, take.bpm);
    if (!song)
        return std::unexpected(SessionError{SessionError::Chart{std::move(song.error())}});

    // Below the style's range the band practises slowly at the chart's tempo; above it the band
    // is composed at the style's fastest tempo and plays at the chart's.
    if (song->tempo_bpm < manifest.minimum_bpm)
        options->slow_practice = 1;
    // With a style limited to 140, a chart at 180 is composed at 140 and a chart at 120 at 120.
    // The song keeps its own tempo either way.
    const float composition_tempo = std::min(song->tempo_bpm, manifest.maximum_bpm);

    const sequencer::PerformanceSequence sequence = sequencer::default_performance_sequence(*song);
    auto performed = sequencer::compile_performance(*song, sequence);
    if (!performed)
        return std::unexpected(SessionError{SessionError::Sequence{std::move(performed.error())}});
    arranger::BandArrangement band = arranger::compose_band(
        *song, sequence, performed->song, composition_tempo, manifest, *options, nullptr);
    // Handled before the plan is taken out, because std::get throws when the variant holds
    // something other than Arranged.
    if (const arranger::BandError* refusal = band.refusal())
        return std::unexpected(SessionError{SessionError::Composition{*refusal}});
    return PreparedTake{std::move(*song),
                        std::move(std::get<arranger::BandArrangement::Arranged>(band.value).plan)};
}

// Composes one take number over the whole song. The worker calls it once for the base take and
// once for each variation it still lacks, and merges the results itself, so the variations are
// cleared here and the number passed in replaces the one in the settings.
std::expected<PreparedScore, SessionError> prepare_session_score(const Settings& take,
                                                                 const InstrumentProfile& profile,
                                                                 std::uint32_t take_number) {
    Settings one = take;
    one.take = take_number;
    one.variations.clear();
    auto prepared = prepare_take_arrangement(profile, one);
    if (!prepared)
        return std::unexpected(std::move(prepared.error()));
    // The song carries the chart's tempo, which the parts play at.
    auto score =
        build_performance_parts(&prepared->song, prepared->arrangement, profile.role, true);
    if (!score)
        return std::unexpected(SessionError{SessionError::Parts{std::move(score.error())}});
    return std::move(*score);
}

} // namespace player
