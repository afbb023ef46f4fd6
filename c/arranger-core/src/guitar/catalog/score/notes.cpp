/*
 * Turns admitted strikes into single string notes with onset, end and velocity, and groups the
 * notes of each strike into a gesture. A first pass walks the strikes backwards to settle when
 * each string stops, because a note's end depends on the next attack on its string. A second pass
 * walks forwards, computes velocities from accent, direction, mode, hand and a seeded draw, and
 * appends notes and gestures to the performance. Both passes must compute the attack tick in the
 * same way, and the end ticks are stored per strike in string order to link them.
 */
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "arranger/guitar/catalog/score/builder.hpp"
#include "arranger/guitar/style_tables.hpp"
#include "base/draw.hpp"
#include "base/ticks.hpp"

namespace arranger {

namespace {

using base::saturating_add;
using base::saturating_mul;

// Salts of the velocity draws: the style-option modes and every other mode.
constexpr std::uint64_t compact_velocity_salt = 0x23ab1a2b000000;
constexpr std::uint64_t velocity_salt = 0x23ab192b000000;

// Share of the gap to the next strike that a string rings, by pattern family.
std::uint64_t gate_percent(std::uint8_t family) {
    // Entry 0 belongs to family 3, so family 14 reads entry 11 and gives 40. Families outside 3 to
    // 25 use 85.
    static constexpr std::uint8_t from_three[] = {55, 55, 85, 55, 85, 95, 85, 55, 55, 85, 95, 40,
                                                  40, 40, 40, 85, 55, 85, 85, 85, 85, 85, 95};
    if (family >= 3 && family <= 25)
        return from_three[family - 3];
    return 85;
}

// The style's short gate in percent of a quarter in the style-option modes; 0 keeps the
// pattern's gate.
std::uint64_t short_gate_percent(std::uint8_t kind, const GuitarStrike& s) {
    const bool up = s.up != 0;
    const bool accent = s.accent != 0;
    switch (kind) {
    case 0:
        return up ? 40 : 0;
    case 19:
        return accent ? 24 : 14;
    case 20:
        return 31;
    case 21:
    case 22:
        return accent ? 46 : 32;
    case 32:
        return 34;
    case 39:
    case 41:
        return up ? 38 : 0;
    case 26:
    case 46:
    case 47:
        return 38;
    case 43:
        return 14;
    case 44:
        return 21;
    default:
        return 0;
    }
}

// Picking modes let strings ring to the strike's end instead of choking them.
bool lets_ring(std::uint8_t mode, std::uint8_t code, const GuitarStrike& s) {
    // Even modes never ring and modes 1 and 3 do so whatever the figure. Modes 5 and 7 depend on
    // the figure code, and higher odd modes do not ring.
    if ((mode & 1) == 0)
        return false;
    if (mode == 1 || mode == 3)
        return true;
    if (mode != 5 && mode != 7)
        return false;
    if (code > 11)
        return true;
    if (code == 3 || code == 4 || code == 5 || code == 9 || code == 10 || code == 11)
        return false;
    // For these two codes only a bass note, or a single-string figure with argument 0, rings on;
    // their other strikes are choked. Codes 0, 1, 2 and 8 fall through to ringing.
    if (code == 6 || code == 7)
        return s.figure == figure_bass_note ||
               (s.figure == figure_single_string && s.figure_argument == 0);
    return true;
}

// The early break needs the instructions sorted by start; in another order a covering shot could
// be missed. The end tick itself is no longer covered.
bool shot_covers(std::span<const GuitarInstruction> sorted, GuitarTick tick) {
    for (const GuitarInstruction& i : sorted) {
        if (i.start > tick)
            break;
        if (i.kind == control_shot && tick < i.end)
            return true;
    }
    return false;
}

// Number of strings between two strings in either direction. Multiplied by the sweep time, it
// gives the delay of a string after the first one struck.
GuitarTick distance(std::uint8_t a, std::uint8_t b) {
    return static_cast<GuitarTick>(std::abs(int{a} - int{b}));
}

} // namespace

// Appends to p.notes and p.gestures. When boundaries is given, it holds stroke lists by span
// index, and their ticks may shorten gates further; null leaves the strikes alone to decide.
GuitarResult<void> plan_per_string_notes(GuitarPerformance& p,
                                         std::span<const GuitarStrike> strikes,
                                         const std::vector<std::vector<Stroke>>* boundaries) {
    const auto timings = pick_timings(p);
    if (!timings)
        return std::unexpected(performance_error("notes without a captured source"));
    const CapturedGuitarSource& source = p.sources.front();
    const GuitarOptions& options = source.options;
    const std::uint8_t mode = options.playing_mode;
    const bool compact = (mode & 0b110) == 0b110;
    const bool phase_aware = source.chart_pulse == no_chart_pulse;
    const std::uint8_t kind = guitar_style_kind(source.style);
    const std::uint8_t code = guitar_figure_code(source);
    const std::uint64_t pct = gate_percent(source.pattern_family);
    const GuitarTick tpq = p.ticks_per_quarter;
    const GuitarTick gate = timings->minimum_gate;

    // Checked for all strikes up front, because both passes index spans and take the first string
    // without testing again.
    for (const GuitarStrike& s : strikes)
        if (s.span_index >= p.spans.size() || s.strings.empty())
            return std::unexpected(performance_error("strike outside the performance's spans"));

    // Gates, from the last strike back: a later attack on a string cuts the earlier note.
    std::vector<std::vector<GuitarTick>> ends(strikes.size());
    // Holds, per string, the attack tick of the nearest later strike using it. It starts empty, so
    // the last note on a string is not cut by a re-pluck.
    std::array<std::optional<GuitarTick>, 6> later{};
    for (std::size_t i = strikes.size(); i-- > 0;) {
        const GuitarStrike& s = strikes[i];
        // The gap runs to the next strike, or to the span's end for the last strike. A planned
        // stroke strictly after this start can only bring that point nearer, even if it was re-cut
        // or not admitted.
        GuitarTick next = i + 1 < strikes.size() ? strikes[i + 1].start : p.spans[s.span_index].end;
        if (boundaries != nullptr && s.span_index < boundaries->size()) {
            const std::vector<Stroke>& list = (*boundaries)[s.span_index];
            const auto after = std::upper_bound(
                list.begin(), list.end(), s.start,
                [](GuitarTick t, const Stroke& stroke) { return t < stroke.tick; });
            if (after != list.end())
                next = std::min(next, after->tick);
        }
        // Integer arithmetic rounds down: a gap of 480 ticks at 55 percent gives 264. If the next
        // point is not after the start, the gap is 0 and the minimum gate takes over below.
        GuitarTick base_gate = pct * base::saturating_sub(next, s.start) / 100;
        if (compact) {
            const std::uint64_t c = short_gate_percent(kind, s);
            // The style's gate can only shorten the result. With 480 ticks per quarter and 14
            // percent it is 67 ticks.
            if (c != 0)
                base_gate = std::min(base_gate, tpq * c / 100);
        }
        const HoldChain chain = find_hold_chain(p.instructions, s.start);
        const bool pinned = shot_covers(p.instructions, s.start);
        // Without a chart pulse, a shot replaces the gate found so far, including a style's short
        // gate. At 85 percent of a 480-tick quarter it is 408 ticks, whatever the gap.
        if (pinned && phase_aware)
            base_gate = pct * tpq / 100;
        const bool ring = lets_ring(mode, code, s);
        const std::uint8_t first = s.strings.front().string;
        ends[i].reserve(s.strings.size());
        for (const StrikeString& string : s.strings) {
            const GuitarTick attack = saturating_add(
                s.start, saturating_mul(distance(string.string, first), timings->sweep));
            GuitarTick end = s.end;
            // A hold decides the end before ringing, shots or the hand option are considered. The
            // strike's own end still limits it.
            if (chain.found) {
                end = std::min(s.end, chain.boundary);
            } else {
                // A ringing string without a shot keeps the strike's end. Otherwise the gate
                // counts from this string's own attack, so strings reached later in the sweep also
                // stop later, unless the strike ends first.
                if (pinned || !ring)
                    end = std::min(s.end, saturating_add(attack, std::max(base_gate, gate)));
                // Hand 3 limits a note to a quarter of a beat's ticks, for example 120 of 480, but
                // not below the minimum gate. This also shortens strings that would ring.
                if (options.hand == 3 && !pinned)
                    end = std::min(end, saturating_add(attack, std::max(tpq / 4, gate)));
            }
            // The string must be free for the re-pluck gap before it is attacked again. This limit
            // applies to held notes as well.
            if (const auto& next_attack = later[string.string % 6])
                end = std::min(end, base::saturating_sub(*next_attack, timings->repluck_gap));
            // A note that cannot last the minimum gate fails the whole plan instead of being
            // shortened. With a gate of 60 and an attack at 1000, an end of 1059 fails and 1060
            // passes.
            if (end < saturating_add(attack, gate))
                return std::unexpected(physical_witness_error(
                    attack, "per-string gate cannot retain the minimum after actual "
                            "re-pluck/preparation"));
            ends[i].push_back(end);
        }
        // Recorded only after all strings of this strike have their ends, so that the strike is
        // not taken for its own later attack. The formula must match the note onset in the second
        // pass.
        for (const StrikeString& string : s.strings)
            later[string.string % 6] = saturating_add(
                s.start, saturating_mul(distance(string.string, first), timings->sweep));
    }

    // Maps intensity 0 to a factor of 0.45 and intensity 1 to 1.0, so a low intensity softens
    // notes without silencing them.
    const double loudness = 0.45 + 0.55 * static_cast<double>(options.intensity);
    for (std::size_t i = 0; i < strikes.size(); ++i) {
        const GuitarStrike& s = strikes[i];
        const HarmonicSpan& span = p.spans[s.span_index];
        const bool up = s.up != 0;
        const bool accent = s.accent != 0;
        // Taken over the whole shape, not only the struck strings, so a strike that leaves out the
        // top string gets no top-note boost.
        std::optional<std::uint8_t> highest;
        for (const auto& pitch : span.string_pitches)
            if (pitch)
                highest = std::max(highest.value_or(*pitch), *pitch);
        GuitarGesture gesture;
        gesture.index = p.gestures.size();
        gesture.span_index = s.span_index;
        gesture.tick = s.start;
        gesture.direction = s.up;
        gesture.optional = s.optional ? 1 : 0;
        const std::uint8_t first = s.strings.front().string;
        for (std::size_t k = 0; k < s.strings.size(); ++k) {
            const StrikeString& string = s.strings[k];
            const auto pitch = span.string_pitches[string.string % 6];
            if (!pitch)
                return std::unexpected(performance_error("strike on a muted string"));
            if (p.notes.size() >= max_guitar_list_entries)
                return std::unexpected(bounded_preparation_error("guitar note count"));
            const std::uint8_t v = *pitch;
            const double kd = static_cast<double>(k);
            // The draw is keyed by string and start tick, not by a running count, so adding or
            // removing a strike does not change the keys of the others.
            const std::uint64_t index = std::uint64_t{string.string} ^ s.start;
            double u = 0.0;
            if (compact) {
                // The first matching case wins: a strike at the span's start gets 102 even when it
                // is an upstroke or unaccented.
                double b = s.start == span.start ? 102.0 : accent ? 91.0 : up ? 69.0 : 78.0;
                if ((mode & 1) != 0) {
                    // Odd modes lift the top note and hold back the rest. On an unaccented
                    // downstroke inside the span, the top note gets 78 + 9 = 87, an inner note
                    // above 48 gets 74, and a note at 48 or below gets 69.
                    if (v > 48) {
                        if (v == highest)
                            b += 9.0;
                        else if (!accent)
                            b -= 4.0;
                    } else {
                        b -= 9.0;
                    }
                } else {
                    // Strummed modes fade along the sweep: the third string of an unaccented
                    // upstroke inside the span starts from 69 - 2 * 3 = 63.
                    b -= kd * (up ? 3.0 : 2.2);
                    if (v < 49)
                        b -= 4.0;
                }
                // Subtracting one half centres the draw on the base value. Optional strikes vary
                // more widely, with a factor of 8 instead of 5.
                u = (base::draw_unit(options.variation_seed, index, compact_velocity_salt) - 0.5) *
                        (s.optional ? 8.0 : 5.0) +
                    b;
            } else {
                u = (accent ? 96.0 : 76.0) - 1.5 * kd +
                    (base::draw_unit(options.variation_seed, index, velocity_salt) - 0.5) * 6.0;
            }
            switch (options.hand) {
            case 0:
                break;
            case 2:
                u = up ? u * 0.91 : u + ((accent || k == 0) ? 15.0 : 7.0);
                break;
            case 3:
                u = u + (accent ? 7.0 : -6.0);
                break;
            default:
                // Hands other than 0, 2 and 3 soften the stroke and add a further fade per string.
                // A downstroke value of 80 on the second string becomes 80 * 0.81 - 1.7 = 63.1.
                u = u * (up ? 0.73 : 0.81) - 1.7 * kd;
                break;
            }
            // Clamping comes before the narrowing to one byte, so a negative or large value cannot
            // wrap. The lower bound of 1 keeps a planned note from getting velocity 0.
            const double velocity = std::clamp(std::round(u * loudness), 1.0, 127.0);
            GuitarNote note;
            note.span_id = span.chord_id;
            note.section_id = span.section_id;
            // The id is the note's index in p.notes, which holds because the note is appended
            // before the next id is taken. The gesture's note_ids refer to these values.
            note.id = note.order = p.notes.size();
            note.onset = saturating_add(
                s.start, saturating_mul(distance(string.string, first), timings->sweep));
            // Strings are visited in the same order as in the first pass, so entry k is this
            // string's end.
            note.end = ends[i][k];
            note.gesture_index = gesture.index;
            note.span_index = s.span_index;
            note.direction = s.up;
            note.string = string.string;
            note.fret = string.fret;
            note.pitch = v;
            note.velocity = static_cast<std::uint8_t>(velocity);
            gesture.note_ids.push_back(note.id);
            // Overwritten for each string, so it ends up as the onset of the last string listed in
            // the strike.
            gesture.last_onset = note.onset;
            p.notes.push_back(std::move(note));
        }
        p.gestures.push_back(std::move(gesture));
    }
    return {};
}

} // namespace arranger
