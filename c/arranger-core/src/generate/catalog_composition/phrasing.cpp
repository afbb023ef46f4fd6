/*
 * Varies where bass notes fall by moving or dropping pattern ticks and by choosing pickup slots.
 * The choices are drawn from the seed and the four-bar phrase, so the bars of a phrase follow one
 * plan. Changes to a tick are checked against its chord: a note on a chord's start stays, and a
 * note is not moved out of the chord it belongs to.
 */
#include "arranger/generate/catalog_composition/phrasing.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "arranger/generate/song_spans.hpp"
#include "base/draw.hpp"

namespace arranger {

namespace {

constexpr std::uint8_t samba = 46;
constexpr std::uint8_t cool_jazz = 23;
constexpr std::uint8_t modern_hip_hop = 29;
constexpr std::uint64_t phrasing_salt = 0x28242920800000;

bool is_never_phrased(std::uint8_t kind) {
    switch (kind) {
    case 21:
    case 22:
    case 23:
    case 26:
    case 29:
    case 32:
    case 33:
    case 34:
    case 35:
    case 40:
    case 43:
    case 44:
    case 45:
    case 46:
    case 47:
        return true;
    default:
        return false;
    }
}

} // namespace

base::Tick samba_bass_tick(const sequencer::Song& song, const StyleEngine& engine,
                           std::uint8_t kind, const CatalogGrid& grid, base::Tick tick) {
    return samba_bass_tick(SongLookup(song), engine, kind, grid, tick);
}

base::Tick samba_bass_tick(const SongLookup& lookup, const StyleEngine& engine, std::uint8_t kind,
                           const CatalogGrid& grid, base::Tick tick) {
    const sequencer::Song& song = lookup.song();
    if (kind != samba || !engine.groove_feel ||
        engine.groove_feel->kind == rhythm::GrooveFeelKind::Straight)
        return tick;
    const auto& ts = song.time_signature;
    const bool compound = ts.denominator >= 8 && ts.numerator % 3 == 0;
    if (grid.bars.empty() && compound)
        return tick;
    const CatalogBar bar = catalog_bar_at(grid, tick);
    if (bar.beat == 0)
        return tick;
    // Beats are counted from the bar start when the bar has a slot offset, otherwise from tick 0.
    const base::Tick base = bar.slot_offset ? bar.start : 0;
    // Only a tick exactly three quarters into a beat moves, to the half: with a beat of 480, 360
    // becomes 240.
    if (4 * (base::saturating_sub(tick, base) % bar.beat) != 3 * bar.beat)
        return tick;
    const sequencer::ChordEvent* chord = lookup.chord_at(tick);
    if (chord == nullptr || chord->start_tick == tick)
        return tick;
    const base::Tick quarter_beat = bar.beat / 4;
    // The first test keeps the unsigned subtraction from wrapping; the second keeps the note
    // inside its chord.
    if (tick < quarter_beat || tick - quarter_beat < chord->start_tick)
        return tick;
    return tick - quarter_beat;
}

PhrasedTick apply_catalog_phrasing(std::uint8_t kind, std::uint64_t seed, const CatalogBar& bar,
                                   base::Tick tick) {
    if (is_never_phrased(kind) || bar.beat == 0)
        return {true, tick};
    const base::Tick from_start = base::saturating_sub(tick, bar.start);
    // Notes on a beat are exempt, so the rephrasing touches only what lies between beats.
    if (from_start % bar.beat == 0)
        return {true, tick};
    const std::uint64_t slot = from_start * 8 / bar.beat;
    const std::int64_t s = static_cast<std::int64_t>(slot % 32);
    const bool h = (bar.index / 2) % 2 == 1;
    const double u = base::draw_unit(seed, bar.index / 4, phrasing_salt);
    // A draw of 0.5 gives choice 3. The upper bound keeps the result valid even if the draw
    // reached 1. Choice 0 requests no shift.
    const auto r = std::min<std::uint64_t>(static_cast<std::uint64_t>(std::floor(u * 6.0)), 5);
    std::int64_t shift = 0;
    switch (r) {
    case 1:
        // Drops off-beat notes in the second beat of each pair, slots 8 to 15 of every 16.
        if (slot % 16 >= 8)
            return {false, tick};
        break;
    case 2:
        shift = -2;
        break;
    case 3:
        shift = 2;
        break;
    case 4:
        // In the first two bars of a phrase, notes in the first half of a 32-slot group move a
        // quarter beat earlier and the rest later; the last two bars do the reverse.
        shift = (s < 16) == h ? 2 : -2;
        break;
    case 5:
        // Keeps the first half of the group in the first two bars of a phrase and the second half
        // in the last two.
        if ((s >= 16) != h)
            return {false, tick};
        break;
    default:
        break;
    }
    // The clamp keeps a moved note in its own group and off that group's first slot. Slot 36 moved
    // back by two splits into 4 and 32, giving 2 + 32 = 34.
    const std::uint64_t moved =
        static_cast<std::uint64_t>(std::clamp<std::int64_t>(s + shift, 2, 30)) +
        (slot - static_cast<std::uint64_t>(s));
    const base::Tick offset = moved * bar.beat / 8;
    // A slot beyond a short bar's end falls back to the original tick.
    if (offset < bar.length)
        return {true, bar.start + offset};
    return {true, tick};
}

PhrasedTick phrase_catalog_tick(const sequencer::Song& song, std::uint8_t kind, std::uint64_t seed,
                                const CatalogBar& bar, base::Tick tick) {
    return phrase_catalog_tick(SongLookup(song), kind, seed, bar, tick);
}

PhrasedTick phrase_catalog_tick(const SongLookup& song, std::uint8_t kind, std::uint64_t seed,
                                const CatalogBar& bar, base::Tick tick) {
    const sequencer::ChordEvent* chord = song.chord_at(tick);
    if (chord != nullptr && chord->start_tick == tick)
        return {true, tick};
    const PhrasedTick phrased = apply_catalog_phrasing(kind, seed, bar, tick);
    // A dropped note stays dropped; the chord checks below apply only to moved ones.
    if (!phrased.keep)
        return phrased;
    if (chord == nullptr)
        return {true, tick};
    if (phrased.tick >= chord->start_tick && phrased.tick < chord_end(*chord))
        return phrased;
    return {true, tick};
}

std::pair<std::uint64_t, std::uint64_t> catalog_pickup_slots(std::uint8_t kind, std::uint64_t seed,
                                                             std::uint64_t phrase,
                                                             std::uint64_t half,
                                                             std::uint8_t density) {
    static constexpr std::array<std::uint64_t, 3> firsts = {4, 8, 12};
    static constexpr std::array<std::uint64_t, 3> seconds = {20, 24, 28};
    static constexpr std::array<std::uint64_t, 6> hip_hop_firsts = {2, 4, 6, 8, 10, 14};
    static constexpr std::array<std::uint64_t, 5> hip_hop_seconds = {18, 22, 24, 26, 30};
    const bool hip_hop = kind == modern_hip_hop;
    const std::uint64_t n = hip_hop ? hip_hop_firsts.size() : firsts.size();
    const std::uint64_t m = hip_hop ? hip_hop_seconds.size() : seconds.size();
    // Adding the half moves to the next entry, so the two halves of a phrase use different first
    // slots.
    const std::uint64_t f = (catalog_pick(seed, phrase, first_pickup_salt, n) + half) % n;
    std::uint64_t v = catalog_pick(seed, phrase, second_pickup_salt, m) + half;
    // One subtraction is enough as long as half is 0 or 1: a draw of 2 from three entries plus 1
    // wraps to 0.
    if (v >= m)
        v -= m;
    std::uint64_t first = hip_hop ? hip_hop_firsts[f] : firsts[f];
    std::uint64_t second = hip_hop ? hip_hop_seconds[v] : seconds[v];
    // Order matters when the caller places a single pickup, as it uses the first of the pair.
    // Swapping puts that pickup at slot 18 or later, in the second half of the group.
    const bool swap = kind == cool_jazz ? density != 2 : density == 0;
    if (swap)
        std::swap(first, second);
    return {first, second};
}

} // namespace arranger
