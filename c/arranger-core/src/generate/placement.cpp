/*
 * Moves drum hits off their written ticks, then refits their length and velocity to the new place.
 * The settings are built once per call and shared by the whole batch, and a caller may supply its
 * own rule for the tick while length and velocity handling stay the same. Hits are changed in
 * place and are not sorted again here, although their order in time may have changed.
 */
#include "arranger/generate/placement.hpp"

#include <algorithm>

#include "arranger/generate/song_spans.hpp"

namespace arranger {

namespace {
__extension__ typedef __int128 wide;
} // namespace

std::expected<rhythm::Humanize, AccompanimentError>
placement_humanize(const sequencer::Song& song, const StyleEngine& engine,
                   const GenerationOptions& options) {
    const float spread = options.strict_drum_timing ? 0.0f : engine.humanize_scale;
    auto settings = rhythm::new_humanize(options.variation_seed, song.ticks_per_quarter,
                                         options.humanize, spread);
    if (!settings)
        return std::unexpected(AccompanimentError::invalid_options(
            "generation options and style performance controls are validated"));
    return *settings;
}

base::Tick humanized_tick(const sequencer::Song& song, const rhythm::Humanize& settings,
                          base::Tick t0) {
    const auto& ts = song.time_signature;
    const base::Tick q = song.ticks_per_quarter;
    // Numerators divisible by three count as compound from denominator 8 up, so 3/8 is included
    // and 3/4 is not.
    const bool compound = ts.numerator >= 3 && ts.numerator % 3 == 0 && ts.denominator >= 8;
    // The test multiplies instead of dividing, so no beat length is rounded. With 480 ticks per
    // quarter, 4/4 gives t0 * 4 % 1920, a beat each 480 ticks, and 6/8 gives t0 * 8 % 5760, a beat
    // each 720. The 128-bit type keeps the product from overflowing.
    const base::uint128 unit = static_cast<base::uint128>(compound ? 12 : 4) * q;
    const bool on_beat = unit != 0 && (static_cast<base::uint128>(t0) * ts.denominator) % unit == 0;
    const bool on_quarter = q != 0 && t0 % q == 0;

    const sequencer::ChordEvent* chord = chord_at(song, t0);
    const sequencer::Section* section = section_at(song, t0);
    const base::Tick chord_low = chord ? chord->start_tick : 0;
    const base::Tick chord_high = chord ? chord_end(*chord) : song.length_ticks;
    bool anchored = false;
    base::Tick low = chord_low;
    base::Tick high = chord_high;
    if (on_beat || on_quarter) {
        anchored = true;
    } else if (chord != nullptr && t0 == chord->start_tick) {
        anchored = true; // the chord's own span, as the first case gives
    } else {
        anchored = section != nullptr && t0 == section->start_tick;
    }
    // The section narrows the chord's span, so a hit cannot drift over either boundary.
    if (section != nullptr) {
        low = std::max(low, section->start_tick);
        high = std::min(high, section->end_tick);
    }
    if (low >= high)
        return low;
    // A window no longer than a quarter of a quarter note counts as anchored wherever the hit
    // falls in it.
    if (high - low <= q / 4)
        anchored = true;
    const std::int64_t offset = rhythm::humanize_timing_offset(settings, t0, anchored);
    const wide placed = static_cast<wide>(t0) + offset;
    // Signed wide arithmetic lets a negative offset go below tick 0 before clamping. The top is
    // high - 1 because the spans exclude their end tick.
    const wide clamped = std::clamp<wide>(placed, low, high - 1);
    return static_cast<base::Tick>(clamped);
}

std::uint64_t drum_velocity_salt(KitPiece piece) {
    return 0x4452554DULL ^ general_midi_note(piece);
}

std::expected<void, AccompanimentError> place_drum_hits(const sequencer::Song& song,
                                                        const StyleEngine& engine,
                                                        const GenerationOptions& options,
                                                        std::vector<DrumHit>& hits) {
    return place_drum_hits_with(song, engine, options, hits,
                                [&song](const rhythm::Humanize& settings, base::Tick t0) {
                                    return humanized_tick(song, settings, t0);
                                });
}

std::expected<void, AccompanimentError> place_drum_hits_with(const sequencer::Song& song,
                                                             const StyleEngine& engine,
                                                             const GenerationOptions& options,
                                                             std::vector<DrumHit>& hits,
                                                             const TickPlacer& placer) {
    auto settings = placement_humanize(song, engine, options);
    if (!settings)
        return std::unexpected(settings.error());
    for (DrumHit& hit : hits) {
        // The written tick is kept because the section lookup and the velocity draw below depend
        // on it, not on the moved tick.
        const base::Tick t0 = hit.tick;
        hit.tick = placer(*settings, t0);
        base::Tick bound = song.length_ticks;
        if (hit.fill) {
            const sequencer::Section* section = section_at(song, t0);
            bound = section ? section->end_tick : song.length_ticks;
        }
        // A hit placed at or past its bound has no room left, yet still gets length 1.
        hit.length =
            std::max<base::Tick>(1, std::min(hit.length, base::saturating_sub(bound, hit.tick)));
        hit.velocity = rhythm::humanize_velocity(
            *settings, hit.velocity, engine.drum_velocity_variation, t0,
            drum_velocity_salt(hit.kit_piece), hit.variant == stroke::ghost);
    }
    return {};
}

} // namespace arranger
