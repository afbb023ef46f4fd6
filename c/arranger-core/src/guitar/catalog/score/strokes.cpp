/*
 * Plans where the guitar strokes fall in a song and hands them back as one list per chord. The
 * song is cut into bar fragments, each split into pulses; pattern cells are placed on those pulses
 * with swing, seeded variation and fills, then mapped from pattern time to real ticks.
 * plan_guitar_strokes sorts the result, keeps one stroke per tick, removes those inside comping
 * instructions and gives each chord a strong entry stroke where it can. Random choices depend only
 * on the seed, the pattern bar and a salt, so the same input gives the same plan.
 */
#include <algorithm>

#include "arranger/guitar/catalog/score/builder.hpp"
#include "arranger/guitar/pattern/cells.hpp"
#include "arranger/guitar/strum_plan.hpp"
#include "base/draw.hpp"
#include "base/ticks.hpp"
#include "sequencer/model/song/written_meter.hpp"
#include "sequencer/timing/instructions.hpp"

namespace arranger {

namespace {

using sequencer::BarPiece;
using sequencer::Tick;

// Salts of the stroke planner's draws.
constexpr std::uint64_t variation_salt = 0x23ab1928000000;
// Differs from the salt above so that the two draws stay apart: in bar 0 both use the same seed
// and index, and a shared salt would tie fills to variations.
constexpr std::uint64_t fill_salt = 0x23ab1923000000;

// Tests for bit 2 set and bit 3 clear, which accepts modes 4 to 7 and refuses 0 to 3 and 8.
bool catalog_modes(std::uint8_t mode) {
    return (mode & 0b100) != 0 && (mode & 0b1000) == 0;
}

bool is_comping(const sequencer::PlaybackInstruction& i) {
    return i.lane == sequencer::InstructionLane::Comping;
}

// Groups of two eighths with a three at the end for odd counts, or groups of three for
// compound meters.
std::vector<std::uint8_t> default_grouping(std::uint8_t numerator) {
    std::vector<std::uint8_t> groups;
    // Numerators 6, 9 and 12 become threes only; 3 itself is left to the code below, which also
    // yields a single three.
    if (numerator >= 6 && numerator % 3 == 0) {
        groups.assign(numerator / 3, 3);
        return groups;
    }
    if (numerator < 2)
        return {numerator};
    std::uint8_t left = numerator;
    // Stops at three so that an odd count ends in a group of three: 7 gives 2, 2, 3 and 5 gives 2,
    // 3. The extra test for 2 finishes even counts, so 8 gives four twos.
    while (left > 3 || left == 2) {
        groups.push_back(2);
        left = static_cast<std::uint8_t>(left - 2);
    }
    if (left == 3)
        groups.push_back(3);
    return groups;
}

// The pulse lengths of one fragment's bar.
GuitarResult<std::vector<Tick>> fragment_pulses(const sequencer::Song& song,
                                                const CapturedGuitarSource& source,
                                                const BarPiece& fragment) {
    const sequencer::BarPosition& bar = fragment.position;
    std::vector<Tick> pulses;
    if (source.chart_pulse != no_chart_pulse) {
        // A fragment that ends with the song counts as whole even when it is shorter than its bar,
        // so a song may stop in the middle of its last bar.
        const bool whole = fragment.end_tick == song.length_ticks ||
                           fragment.end_tick - fragment.start_tick == bar.bar_ticks;
        if (bar.offset_ticks != 0 || !whole)
            return std::unexpected(guitar_song_error(
                "new chart-pulse source planning needs a downbeat start and complete "
                "internal bars; captured partial occurrences must use source "
                "composition"));
        const auto pulse = sequencer::style_pulse_from_code(source.chart_pulse);
        auto written = sequencer::prepare_written_meter(
            bar.meter.numerator, bar.meter.denominator, song.ticks_per_quarter, bar.beat_groups,
            source.chart_pulse_revision, pulse.value_or(sequencer::StylePulse::EvenEighths));
        if (!written)
            return std::unexpected(guitar_song_error(std::move(written.error())));
        for (const sequencer::WrittenSpan& span : written->spans) {
            // A span plays one bar of its played meter: one pulse per beat of that meter.
            const std::uint8_t n = span.played_meter.numerator;
            if (n == 0)
                return std::unexpected(performance_error("beat group without subdivisions"));
            const Tick length = span.end_tick - span.start_tick;
            for (std::uint8_t k = 0; k < n; ++k)
                pulses.push_back(length / n);
        }
    } else if (bar.meter.denominator <= 7) {
        // Denominators up to 7 give one pulse per written beat. Finer ones are grouped below, so
        // with a unit of 240 ticks a group of three becomes one pulse of 720.
        pulses.assign(bar.meter.numerator, bar.unit_ticks);
    } else {
        const std::vector<std::uint8_t> groups =
            bar.beat_groups.empty() ? default_grouping(bar.meter.numerator) : bar.beat_groups;
        for (std::uint8_t g : groups)
            pulses.push_back(g * bar.unit_ticks);
    }
    if (pulses.empty())
        return std::unexpected(performance_error("validated nonempty player meter"));
    return pulses;
}

// A pattern-time position in real time for the bar of `fragment`, or none when it falls
// outside the real bar.
std::optional<Tick> real_position(std::uint8_t pulse_scale, const sequencer::BarPosition& bar,
                                  Tick position, std::uint64_t pass) {
    // Two real bars share one pattern bar here, so positions are doubled and each real bar keeps
    // only its own half. With bars of 1920 ticks, position 1200 becomes 2400: the even bar drops
    // it and the odd bar places it at 480.
    if (pulse_scale == pulse_scale_half) {
        const Tick doubled = base::saturating_mul(position, 2);
        const Tick earlier = bar.bar % 2 == 1 ? bar.bar_ticks : 0;
        if (doubled < earlier || doubled - earlier >= bar.bar_ticks)
            return std::nullopt;
        return doubled - earlier;
    }
    // Two pattern bars are squeezed into one real bar, the pass telling which one. With 1920
    // ticks, position 0 of pass 1 lands at 960. Odd totals round up, so 241 in pass 0 becomes 121.
    if (pulse_scale == pulse_scale_double) {
        const Tick total =
            base::saturating_add(position, base::saturating_mul(pass, bar.bar_ticks));
        return total / 2 + total % 2;
    }
    return position;
}

// Bundles what placing a stroke needs. It holds references only, so the song, the source and the
// output vector must outlive it.
struct StrokeContext {
    const sequencer::Song& song;
    const CapturedGuitarSource& source;
    rhythm::GrooveFeel feel;
    std::vector<Stroke>& out;

    // Keeps the stroke when its real position lies inside the fragment.
    void place(const BarPiece& fragment, Tick position, std::uint64_t pass, Stroke stroke) {
        // A fragment may begin inside its bar, so positions before its offset are dropped and the
        // rest are counted from it. With offset 480 and start tick 1000, real position 720 lands
        // at 1240. The end is exclusive, which leaves a stroke on the border to the next fragment.
        const auto real = real_position(source.pulse_scale, fragment.position, position, pass);
        const Tick phase = fragment.position.offset_ticks;
        if (!real || *real < phase)
            return;
        const Tick tick = base::saturating_add(fragment.start_tick, *real - phase);
        if (tick >= fragment.end_tick)
            return;
        stroke.tick = tick;
        out.push_back(stroke);
    }
};

bool ends_a_section(const sequencer::Song& song, Tick end) {
    if (end == song.length_ticks)
        return true;
    return std::any_of(song.sections.begin(), song.sections.end(),
                       [&](const sequencer::Section& s) { return s.end_tick == end; });
}

// Swaps 1 and 4 and moves the others upward or across: 2 and 5 both become 3, and 3 becomes 5. It
// cannot be undone, so it must be applied only once to a stroke.
std::uint8_t remap_mode_three_argument(std::uint8_t argument) {
    switch (argument) {
    case 1:
        return 4;
    case 2:
        return 3;
    case 3:
        return 5;
    case 4:
        return 1;
    case 5:
        return 3;
    default:
        return argument;
    }
}

// Every pattern stroke of the song, unsorted.
GuitarResult<std::vector<Stroke>> pattern_strokes(const sequencer::Song& song,
                                                  const CapturedGuitarSource& source,
                                                  const std::vector<BarPiece>& fragments) {
    const GuitarOptions& options = source.options;
    const std::uint8_t mode = options.playing_mode;
    const bool textures = catalog_modes(mode);
    const bool chart = source.chart_pulse != no_chart_pulse;
    const std::vector<PatternCell> base_cells = select_pattern_cells(source);
    std::vector<Stroke> out;
    StrokeContext context{song, source, guitar_groove_feel(source), out};
    auto swung = [&](Tick offset, Tick pulse) -> GuitarResult<Tick> {
        auto t = rhythm::swing_offset_ticks(context.feel, offset, pulse);
        if (!t)
            return std::unexpected(guitar_song_error(std::move(t.error())));
        return *t;
    };

    // Counts the pulses of earlier fragments so that chart patterns run on across bar lines. With
    // three pulses per bar, the second bar starts on quarter 3 of the pattern instead of 0.
    std::uint64_t pulses_before = 0;
    for (const BarPiece& fragment : fragments) {
        auto pulses = fragment_pulses(song, source, fragment);
        if (!pulses)
            return std::unexpected(pulses.error());
        const std::size_t count = pulses->size();
        const sequencer::BarPosition& bar = fragment.position;
        const bool compound_thirds = !chart && bar.meter.denominator >= 8;

        // Cell choice, variation and fills follow the pattern bar, not the real one. At half scale
        // real bars 6 and 7 both play pattern bar 3; at double scale real bar 3 plays pattern bars
        // 6 and 7 in two passes.
        std::vector<std::uint64_t> pattern_bars;
        if (source.pulse_scale == pulse_scale_half)
            pattern_bars = {bar.bar / 2};
        else if (source.pulse_scale == pulse_scale_double)
            pattern_bars = {bar.bar * 2, bar.bar * 2 + 1};
        else
            pattern_bars = {bar.bar};

        for (std::uint64_t pass = 0; pass < pattern_bars.size(); ++pass) {
            const std::uint64_t s_bar = pattern_bars[pass];
            std::vector<PatternCell> bar_cells, fill_cells;
            if (textures) {
                bar_cells = bar_pattern_cells(source, s_bar);
                fill_cells = fill_pattern_cells(source, s_bar);
            }
            // The index s_bar / 4 keeps one variation for four pattern bars. The three low bits of
            // the number switch three independent changes, so 5 applies the first and the third.
            const auto variation = static_cast<std::uint64_t>(
                8.0 * base::draw_unit(options.variation_seed, s_bar / 4, variation_salt));
            const bool phrase_end = s_bar % 4 == 3;
            // At double scale only the second pass reaches the end of the real bar, so a fill is
            // allowed only there.
            const bool second_half = source.pulse_scale != pulse_scale_double || pass == 1;
            bool filled = false;
            // Fills are considered in the last of every four pattern bars, and in the catalog
            // modes also where a section or the song ends. The fill option is compared with the
            // draw, so a larger value produces fills more often.
            if (options.fill > 0.0f && second_half &&
                (phrase_end || (textures && ends_a_section(song, fragment.end_tick))))
                filled = static_cast<double>(options.fill) >
                         base::draw_unit(options.variation_seed, s_bar, fill_salt);

            Tick pulse_start = 0;
            for (std::size_t p = 0; p < count; ++p) {
                const Tick length = (*pulses)[p];
                const bool last_two = p + 2 >= count;
                const bool fill_pulse = filled && textures && last_two;
                const std::vector<PatternCell>& cells =
                    fill_pulse ? fill_cells : (textures ? bar_cells : base_cells);
                // The last two pulses of a filled bar read quarters 0 and 1 of the fill cells:
                // with four pulses, p = 2 gives 0 and p = 3 gives 1. Adding 2 before subtracting
                // keeps the unsigned result from wrapping. Without a chart, the ordinary pattern
                // starts afresh in each bar.
                const std::uint64_t q =
                    fill_pulse ? p + 2 - count : (chart ? (p + pulses_before) % 4 : p % 4);
                for (PatternCell cell : cells) {
                    if (cell.position / 4 != q)
                        continue;
                    std::uint8_t sixteenth = cell.position % 4;
                    // Variations leave fixed cells and catalog textures alone. They change the
                    // loop's own copy of the cell, so the shared cell list stays intact for later
                    // pulses and bars.
                    if (!textures && !cell.fixed) {
                        if ((variation & 1) != 0 && phrase_end && sixteenth == 2)
                            sixteenth = 3;
                        if ((variation & 2) != 0 && cell.figure == figure_single_string &&
                            (cell.argument == 3 || cell.argument == 5))
                            cell.argument = cell.argument == 3 ? 5 : 3;
                        if ((variation & 4) != 0)
                            cell.up = !cell.up;
                    }
                    Tick offset = 0;
                    // A pulse of three units has no quarter divisions, so the four sixteenths fold
                    // onto thirds as 0, 0, 1, 2. For 720 ticks that gives offsets 0, 0, 240 and
                    // 480. Two cells may share a tick, which plan_guitar_strokes later reduces to
                    // one.
                    if (compound_thirds && length == 3 * bar.unit_ticks) {
                        offset = length * ((3 * Tick{sixteenth}) / 4) / 3;
                    } else {
                        // The straight offset is computed first and then swung: sixteenth 2 of a
                        // 480 tick pulse is 240 before the groove moves it.
                        auto t = swung(length * sixteenth / 4, length);
                        if (!t)
                            return std::unexpected(t.error());
                        offset = *t;
                    }
                    const auto [figure, argument] =
                        map_cell_figure(source, cell.figure, cell.argument);
                    Stroke stroke{.tick = 0,
                                  .figure = figure,
                                  .figure_argument = argument,
                                  .up = static_cast<std::uint8_t>(cell.up),
                                  .accent = static_cast<std::uint8_t>(cell.accent),
                                  .fixed = static_cast<std::uint8_t>(cell.fixed),
                                  .optional = static_cast<std::uint8_t>(fill_pulse)};
                    // Modes 2 and 3 have no fill cells and recolour their ordinary strokes in the
                    // last two pulses instead. Marking them optional records that they belong to a
                    // fill; fixed cells are left as they are.
                    if (filled && (mode == 2 || mode == 3) && !cell.fixed && last_two) {
                        stroke.optional = 1;
                        if (mode == 2)
                            stroke.figure = figure_treble_pair;
                        else if (stroke.figure == figure_single_string)
                            stroke.figure_argument =
                                remap_mode_three_argument(stroke.figure_argument);
                    }
                    context.place(fragment, pulse_start + offset, pass, stroke);
                }
                pulse_start += length;
            }

            // These modes add one upstroke near the bar's end instead of changing existing
            // strokes. Without a chart it falls at seven eighths of the bar, 1680 of 1920 ticks;
            // with one it falls on the swung middle of the last pulse. place still has to convert
            // it from pattern time.
            if (filled && (mode == 0 || mode == 1 || mode == 8)) {
                Tick position = bar.bar_ticks * 7 / 8;
                if (chart) {
                    const Tick last = pulses->back();
                    auto t = swung(last * 2 / 4, last);
                    if (!t)
                        return std::unexpected(t.error());
                    position = base::saturating_sub(bar.bar_ticks, last) + *t;
                }
                context.place(fragment, position, pass,
                              Stroke{.tick = 0,
                                     .figure = mode == 1 ? figure_middle_pair : figure_treble_pair,
                                     .figure_argument = 5,
                                     .up = 1,
                                     .accent = 0,
                                     .fixed = 0,
                                     .optional = 1});
            }
        }
        pulses_before += count;
    }
    return out;
}

} // namespace

// Cuts the song into bar pieces from tick 0 to its end. The clock must reach at least as far as
// the song, otherwise an invalid range error is returned. Exactly max_metric_fragments pieces are
// accepted, and one more is an error.
GuitarResult<std::vector<BarPiece>> check_physical_meter_fragments(const sequencer::Song& song) {
    auto clock = sequencer::song_clock(song);
    if (!clock)
        return std::unexpected(guitar_song_error(std::move(clock.error())));
    if (clock->length_ticks() < song.length_ticks)
        return std::unexpected(guitar_song_error(sequencer::TimingError{
            sequencer::TimingError::InvalidRange{0, song.length_ticks, clock->length_ticks()}}));
    auto cursor = sequencer::BarCursor::over(*clock, 0, song.length_ticks);
    if (!cursor)
        return std::unexpected(guitar_song_error(std::move(cursor.error())));
    std::vector<BarPiece> fragments;
    while (auto piece = cursor->next_bar_position()) {
        if (fragments.size() == max_metric_fragments)
            return std::unexpected(bounded_preparation_error("physical meter fragments"));
        fragments.push_back(std::move(*piece));
    }
    return fragments;
}

// Returns one list per chord event that is not a no-chord event, in song order and possibly empty,
// so the position of a list identifies its chord. Comping instructions other than silence are
// refused before any planning begins.
GuitarResult<std::vector<std::vector<Stroke>>>
plan_guitar_strokes(const sequencer::Song& song, const CapturedGuitarSource& source) {
    for (const sequencer::PlaybackInstruction& i : song.playback_instructions)
        if (is_comping(i) &&
            !std::holds_alternative<sequencer::PlaybackKind::Silence>(i.kind.value))
            return std::unexpected(GuitarError{GuitarError::Control{
                "guitar Hold/Shot/SuppressAttacks requires an explicit performed instruction "
                "adapter"}});
    auto fragments = check_physical_meter_fragments(song);
    if (!fragments)
        return std::unexpected(fragments.error());
    auto strokes = pattern_strokes(song, source, *fragments);
    if (!strokes)
        return std::unexpected(strokes.error());
    // Placing fixed strokes first on a shared tick lets the unique step below keep them, as it
    // retains the first of each run. The stable sort leaves other ties in the order in which the
    // pattern produced them.
    std::stable_sort(strokes->begin(), strokes->end(), [](const Stroke& a, const Stroke& b) {
        return a.tick < b.tick || (a.tick == b.tick && a.fixed > b.fixed);
    });
    strokes->erase(std::unique(strokes->begin(), strokes->end(),
                               [](const Stroke& a, const Stroke& b) { return a.tick == b.tick; }),
                   strokes->end());

    auto rebuilt =
        sequencer::build_playback_instructions(song.playback_instructions, song.length_ticks);
    if (!rebuilt)
        return std::unexpected(guitar_song_error(std::move(rebuilt.error())));
    std::vector<std::pair<Tick, Tick>> comping;
    for (const sequencer::PlaybackInstruction& i : *rebuilt)
        if (is_comping(i))
            comping.emplace_back(i.start_tick, i.end_tick);
    std::sort(comping.begin(), comping.end());
    // Looks only at the last span that starts at or before the tick, so the spans must be sorted
    // and must not overlap. The end is exclusive: for a span from 480 to 960, tick 959 is inside
    // and 960 is not.
    auto inside_comping = [&](Tick tick) {
        const auto after =
            std::upper_bound(comping.begin(), comping.end(), tick,
                             [](Tick t, const auto& span) { return t < span.first; });
        return after != comping.begin() && tick < (after - 1)->second;
    };

    const GuitarOptions& options = source.options;
    const std::uint8_t mode = options.playing_mode;
    const bool textures = catalog_modes(mode);
    const float ceiling = source_tempo_ceiling(source, 2);
    // Time an entry needs before its chord ends. Even modes may strum all six strings, so the five
    // steps between them are added: a gate of 80 ms with a sweep of 12 ms needs 140 ms.
    const double gate_ms = (mode & 1) != 0
                               ? static_cast<double>(options.minimum_gate_ms)
                               : options.minimum_gate_ms + 5.0 * options.sweep_per_string_ms;
    const GuitarTick entry_gate = guitar_ms_to_ticks(gate_ms, ceiling, song.ticks_per_quarter);
    const bool single_entry = mode == 1 || mode == 3 || mode == 5 || mode == 7;
    const std::uint8_t entry_figure = single_entry ? figure_single_string : figure_full_strum;

    std::vector<std::vector<Stroke>> lists;
    for (const sequencer::ChordEvent& chord : song.chords) {
        if (is_no_chord_event(chord))
            continue;
        const Tick end = base::saturating_add(chord.start_tick, chord.length_ticks);
        const auto from = std::lower_bound(strokes->begin(), strokes->end(), chord.start_tick,
                                           [](const Stroke& s, Tick t) { return s.tick < t; });
        std::vector<Stroke> list;
        for (auto it = from; it != strokes->end() && it->tick < end; ++it)
            if (!inside_comping(it->tick))
                list.push_back(*it);
        // The first stroke becomes the entry only if it leaves the full gate before the chord
        // ends. With a gate of 100 and a chord from 0 to 480, a stroke at 240 is promoted. One at
        // 420 would need 520, so a new entry is put in front at 0 and the late stroke stays behind
        // it.
        if (!list.empty() && end >= base::saturating_add(list.front().tick, entry_gate)) {
            Stroke& entry = list.front();
            entry.up = 0;
            entry.accent = 1;
            entry.fixed = 1;
            // Catalog textures keep the figure their cell chose and only lose the optional mark,
            // while the other modes replace it with the standard entry figure.
            if (textures) {
                entry.optional = 0;
            } else {
                entry.figure = entry_figure;
                entry.figure_argument = 0;
            }
        } else if (!inside_comping(chord.start_tick)) {
            list.insert(list.begin(), Stroke{.tick = chord.start_tick,
                                             .figure = entry_figure,
                                             .figure_argument = 0,
                                             .up = 0,
                                             .accent = 1,
                                             .fixed = 1,
                                             .optional = 0});
        }
        // An empty list is stored as well, for a chord whose start and pattern strokes all lie
        // inside comping spans. Skipping it would shift the lists of the chords after it.
        lists.push_back(std::move(list));
    }
    return lists;
}

} // namespace arranger
