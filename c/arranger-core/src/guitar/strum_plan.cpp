/*
 * Turns chord spans into timed strums. A bar grid is built from the song, a recipe yields
 * eighth-note cells for each bar, and the cells that fall inside a span become gestures, whose
 * strings are then spread out as single notes. The time the hand needs to reach the next shape is
 * taken from the end of each span. Required strokes that do not fit end the plan with an error,
 * while optional ones are recorded as omissions. MaterialTransitionTimer answers a related
 * question, whether one shape can follow another in time, from tables computed once.
 */
#include "arranger/guitar/strum_plan.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <span>

#include <fmt/format.h>

#include "base/draw.hpp"
#include "base/ticks.hpp"
#include "rhythm/feel/groove.hpp"

namespace arranger {

namespace {

using sequencer::BarPiece;
using sequencer::InstructionLane;
using sequencer::PlaybackInstruction;
using sequencer::PlaybackKind;

// Salts of the plan's draws.
constexpr std::uint64_t variant_salt = 0x242920a9a2a3aaa8;
// Without its own salt, the turnaround draw of bar 3 would repeat the variant draw of phrase 3,
// since both pass the same seed and the number 3.
constexpr std::uint64_t turnaround_salt = 0x23aaa324800000;
constexpr std::uint64_t velocity_salt = 0x23aaab22800000;

// One stroke in a half bar. The slot counts eighth notes from 0 to 3. Code 0 is a full downstroke,
// 1 a full upstroke, 2 a partial downstroke and 3 a partial upstroke.
struct HalfCell {
    std::uint8_t slot;
    std::uint8_t code; // bit 0 up, >= 2 partial
};

// Four half-bar lists per recipe.
using HalfList = std::span<const HalfCell>;
// Slots rise within each list, which keeps the cells of a bar in time order. Recipes 3, 4 and 6
// begin every list on slot 1 and the others on slot 0. The anchors depend on this: whichever list
// is drawn, a stroke falls on each anchored position.
constexpr HalfCell r0l0[] = {{0, 0}, {2, 0}};
constexpr HalfCell r0l1[] = {{0, 0}, {2, 0}, {3, 1}};
constexpr HalfCell r0l2[] = {{0, 0}, {1, 3}, {3, 1}};
constexpr HalfCell r0l3[] = {{0, 0}, {1, 1}, {2, 0}, {3, 3}};
constexpr HalfCell r1l0[] = {{0, 0}, {2, 0}};
constexpr HalfCell r1l1[] = {{0, 0}, {2, 0}, {3, 3}};
constexpr HalfCell r1l2[] = {{0, 0}, {1, 3}, {2, 0}};
constexpr HalfCell r1l3[] = {{0, 0}, {1, 1}, {3, 1}};
constexpr HalfCell r2l0[] = {{0, 0}, {1, 1}, {2, 0}};
constexpr HalfCell r2l1[] = {{0, 0}, {2, 0}, {3, 1}};
constexpr HalfCell r2l2[] = {{0, 0}, {1, 3}, {3, 1}};
constexpr HalfCell r2l3[] = {{0, 0}, {2, 2}};
constexpr HalfCell r3l0[] = {{1, 1}, {3, 2}};
constexpr HalfCell r3l1[] = {{1, 1}};
constexpr HalfCell r3l2[] = {{1, 1}, {2, 2}, {3, 3}};
constexpr HalfCell r3l3[] = {{1, 1}, {3, 1}};
constexpr HalfCell r4l0[] = {{1, 1}};
constexpr HalfCell r4l1[] = {{1, 0}, {3, 3}};
constexpr HalfCell r4l2[] = {{1, 1}, {3, 2}};
constexpr HalfCell r4l3[] = {{1, 0}};
constexpr HalfCell r5l0[] = {{0, 0}, {2, 2}};
constexpr HalfCell r5l1[] = {{0, 0}, {2, 0}, {3, 1}};
constexpr HalfCell r5l2[] = {{0, 0}, {1, 3}, {2, 0}};
constexpr HalfCell r5l3[] = {{0, 0}, {3, 3}};
constexpr HalfCell r6l0[] = {{1, 1}, {3, 1}};
constexpr HalfCell r6l1[] = {{1, 1}};
constexpr HalfCell r6l2[] = {{1, 1}, {3, 3}};
constexpr HalfCell r6l3[] = {{1, 1}, {3, 2}};
constexpr HalfCell r7l0[] = {{0, 0}, {3, 1}};
constexpr HalfCell r7l1[] = {{0, 0}, {2, 2}, {3, 1}};
constexpr HalfCell r7l2[] = {{0, 0}, {1, 3}, {3, 1}};
constexpr HalfCell r7l3[] = {{0, 0}, {2, 3}};
constexpr HalfCell r8l0[] = {{0, 0}};
constexpr HalfCell r8l1[] = {{0, 0}, {3, 3}};
constexpr HalfCell r8l2[] = {{0, 0}, {2, 2}};
constexpr HalfCell r8l3[] = {{0, 0}, {1, 3}};

// Indexed by recipe and then by list number. Its size is also the bound recipe_strum_cells checks
// a recipe against.
constexpr std::array<std::array<HalfList, 4>, 9> recipe_lists = {{
    {r0l0, r0l1, r0l2, r0l3},
    {r1l0, r1l1, r1l2, r1l3},
    {r2l0, r2l1, r2l2, r2l3},
    {r3l0, r3l1, r3l2, r3l3},
    {r4l0, r4l1, r4l2, r4l3},
    {r5l0, r5l1, r5l2, r5l3},
    {r6l0, r6l1, r6l2, r6l3},
    {r7l0, r7l1, r7l2, r7l3},
    {r8l0, r8l1, r8l2, r8l3},
}};

// [variant][bar mod 4] -> (first half list, second half list).
constexpr std::array<std::array<std::array<std::uint8_t, 2>, 4>, 8> half_bar_selection = {{
    {{{0, 0}, {0, 0}, {0, 2}, {3, 1}}},
    {{{0, 1}, {0, 1}, {2, 1}, {3, 0}}},
    {{{0, 2}, {0, 2}, {1, 2}, {3, 1}}},
    {{{1, 0}, {1, 0}, {1, 3}, {2, 0}}},
    {{{1, 2}, {1, 2}, {0, 3}, {2, 2}}},
    {{{2, 0}, {2, 0}, {3, 1}, {0, 2}}},
    {{{2, 1}, {2, 1}, {3, 2}, {1, 3}}},
    {{{3, 0}, {3, 0}, {0, 2}, {1, 1}}},
}};

// A stroke that holds the recipe's pulse. Position counts eighths over the whole bar, 0 to 7.
// Anchored strokes are never partial and are not dropped for being late.
struct Anchor {
    std::uint8_t position;
    bool accent;
};

// The arrays are static so that the returned span stays valid after the call. Recipes 0, 1 and 2
// use the plain pair on positions 0 and 4.
std::span<const Anchor> anchors(std::uint8_t recipe) {
    static constexpr Anchor r3[] = {{1, true}, {5, true}};
    static constexpr Anchor r4[] = {{1, false}, {5, true}};
    static constexpr Anchor r5[] = {{0, true}, {4, true}};
    static constexpr Anchor r6[] = {{1, true}, {5, true}};
    static constexpr Anchor r7[] = {{0, true}, {4, false}};
    static constexpr Anchor r8[] = {{0, true}};
    static constexpr Anchor plain[] = {{0, true}, {4, true}};
    switch (recipe) {
    case 3:
        return r3;
    case 4:
        return r4;
    case 5:
        return r5;
    case 6:
        return r6;
    case 7:
        return r7;
    case 8:
        return r8;
    default:
        return plain;
    }
}

// Funk, jazz and the reggae family choke their strums; the rest let them ring.
constexpr std::uint64_t gate_percent(std::uint8_t recipe) {
    return (recipe == 3 || recipe == 4 || recipe == 6) ? 55 : 85;
}

GuitarError control_error(std::string reason) {
    return {GuitarError::Control{std::move(reason)}};
}

sequencer::TimingError outside_range(GuitarTick start, GuitarTick end, GuitarTick length) {
    return {sequencer::TimingError::InvalidRange{start, end, length}};
}

bool is_comping(const PlaybackInstruction& instruction) {
    return instruction.lane == InstructionLane::Comping;
}

// The end is exclusive, so a stroke exactly where an instruction ends is allowed. The kind is not
// looked at, because prepare_guitar_metric_grid has already refused any comping instruction other
// than Silence.
bool inside_comping_instruction(const sequencer::Song& song, GuitarTick tick) {
    for (const PlaybackInstruction& p : song.playback_instructions)
        if (is_comping(p) && p.start_tick <= tick && tick < p.end_tick)
            return true;
    return false;
}

// A single instruction has to contain the whole range; two that meet in the middle do not count.
bool comping_covers(const sequencer::Song& song, GuitarTick start, GuitarTick end) {
    for (const PlaybackInstruction& p : song.playback_instructions)
        if (is_comping(p) && p.start_tick <= start && end <= p.end_tick)
            return true;
    return false;
}

GuitarTick ticks_at(double ms, float ceiling, std::uint16_t tpq) {
    return guitar_ms_to_ticks(ms, ceiling, tpq);
}

// Open and muted strings are ignored, as they say nothing about where the hand is. Empty when no
// string is fretted.
std::optional<std::uint8_t> lowest_fretted(const fret::FrettedVoicing& shape) {
    std::optional<std::uint8_t> low;
    for (const fret::StringFret& f : shape.frets)
        if (f.is_fretted() && (!low || f.fret < *low))
            low = f.fret;
    return low;
}

// The change units of one string: two when it is fretted at another fret, one when only one
// of the shapes frets it.
std::uint32_t string_change_units(fret::StringFret a, fret::StringFret b) {
    // Fret 3 to fret 5 costs 2, fret 3 to open costs 1, and open to muted costs 0. Six strings
    // therefore add up to 12 at most.
    if (a.is_fretted() && b.is_fretted())
        return a.fret == b.fret ? 0 : 2;
    return a.is_fretted() || b.is_fretted() ? 1 : 0;
}

// The preparation in milliseconds of a change of `units` strings with the hand moving `shift`
// frets; a change of no string needs none and is not priced here.
std::uint32_t preparation_ms(const GuitarOptions& timings, std::uint32_t shift,
                             std::uint32_t units) {
    // For example, with 10 ms per fret, 5 ms per string and a base of 20 ms, a shift of 2 frets
    // and 3 units take 20 + 15 + 20 = 55 ms.
    return timings.shift_per_fret_ms * shift + timings.change_per_string_ms * units +
           timings.preparation_base_ms;
}

// Collects the attacks of one span over every bar fragment it touches. The result is sorted with
// no two cells on the same tick, so build_strum_plan can measure the gap from each cell to the
// next. Turnarounds that do not fit are appended to `omissions`.
GuitarResult<std::vector<GestureCell>>
place_on_grid(const sequencer::Song& song, const MetricGrid& grid, const HarmonicSpan& span,
              const CapturedGuitarSource& source, GuitarTick prepared_end,
              GuitarTick full_sweep_ticks, std::vector<GuitarOmission>& omissions) {
    const rhythm::GrooveFeel feel = guitar_groove_feel(source);
    const std::uint16_t tpq = song.ticks_per_quarter;
    const GuitarTick gate_ticks =
        ticks_at(source.options.minimum_gate_ms, source.tempo_ceiling, tpq);
    if (!(span.start <= span.end && span.end <= grid.end))
        return std::unexpected(guitar_song_error(outside_range(span.start, span.end, grid.end)));
    // The last tick at which a full sweep plus the minimum gate still ends by prepared_end. With
    // prepared_end 1920, a sweep of 50 and a gate of 100 it is 1770. It saturates at 0 when the
    // window is shorter than that.
    const GuitarTick latest_attack =
        base::saturating_sub(prepared_end, base::saturating_add(full_sweep_ticks, gate_ticks));
    const sequencer::TimeSignature four_four{4, 4};
    auto swung = [&](GuitarTick straight) -> GuitarResult<GuitarTick> {
        auto t = rhythm::swing_tick(feel, straight, tpq, four_four);
        if (!t)
            return std::unexpected(guitar_song_error(std::move(t.error())));
        return *t;
    };

    std::vector<GestureCell> cells;
    for (const BarPiece& fragment : grid.fragments) {
        // Half-open overlap test: a fragment that only touches the span at one end is skipped.
        if (!(fragment.start_tick < span.end && span.start < fragment.end_tick))
            continue;
        // A fragment can begin inside its bar. One that starts at tick 2400 with an offset of 480
        // belongs to a bar starting at 1920, and cell positions count from there.
        const GuitarTick bar_start = fragment.start_tick - fragment.position.offset_ticks;
        const std::uint64_t bar = fragment.position.bar;
        auto strum = recipe_strum_cells(source.pattern_family, source.options.variation_seed, bar);
        if (!strum)
            return std::unexpected(strum.error());
        // The offset test drops cells that belong to the part of the bar before this fragment,
        // which would otherwise be placed outside it. The end of the span and of the fragment are
        // exclusive.
        auto fits = [&](GuitarTick offset, GuitarTick tick) {
            return offset >= fragment.position.offset_ticks && tick >= span.start &&
                   tick < span.end && tick < fragment.end_tick;
        };
        for (const StrumCell& cell : *strum) {
            // Positions are eighths: position 3 at 480 ticks per quarter is 3 * 480 / 2 = 720
            // before swing. Multiplying first avoids losing half a tick at each position when the
            // resolution is odd.
            auto offset = swung(static_cast<GuitarTick>(cell.position) * tpq / 2);
            if (!offset)
                return std::unexpected(offset.error());
            const GuitarTick tick = base::saturating_add(bar_start, *offset);
            if (!fits(*offset, tick) || inside_comping_instruction(song, tick))
                continue;
            // A late unanchored cell is dropped without an omission. A late anchored one is kept,
            // and build_strum_plan reports an error if it really has no room.
            if (!cell.anchored && tick > latest_attack)
                continue;
            cells.push_back({tick, cell.direction, cell.partial, cell.accent, gesture_required});
        }
        // Bars count from 0, so 3, 7, 11 and so on close a four-bar phrase. The fragment that ends
        // the song counts as well, even in mid-phrase.
        const bool phrase_end =
            bar % 4 == 3 || fragment.end_tick == static_cast<GuitarTick>(song.length_ticks);
        // Written as a negated comparison so that a NaN fill also means no turnaround.
        if (!(source.options.fill > 0.0f) || !phrase_end)
            continue;
        const double u = base::draw_unit(source.options.variation_seed, bar, turnaround_salt);
        // The bar's threshold is 0.25 plus 0.65 times the draw. A fill of 0.5 passes for u up to
        // about 0.38 and a fill of 0.9 for u up to 1, while below 0.25 no turnaround is placed.
        if (!(static_cast<double>(source.options.fill) >= u * 0.65 + 0.25))
            continue;
        // The last eighth of the bar, position 7: tick 1680 at 480 ticks per quarter, before
        // swing.
        auto offset = swung(7 * static_cast<GuitarTick>(tpq) / 2);
        if (!offset)
            return std::unexpected(offset.error());
        const GuitarTick tick = base::saturating_add(bar_start, *offset);
        if (!fits(*offset, tick))
            continue;
        // A recipe stroke already on this tick takes precedence, and nothing is recorded as
        // omitted.
        if (std::any_of(cells.begin(), cells.end(),
                        [&](const GestureCell& c) { return c.tick == tick; }))
            continue;
        if (tick <= latest_attack && !inside_comping_instruction(song, tick)) {
            // A partial upstroke without accent. The optional kind is what lets build_strum_plan
            // leave it out instead of failing.
            cells.push_back({tick, 1, true, false, gesture_optional_turnaround});
        } else {
            omissions.push_back(
                {span.chord_id,
                 "optional turnaround does not fit the authored preparation/control rest", tick});
        }
    }
    // A span without strokes is accepted only when one comping silence covers all of it. Otherwise
    // the chord would go unplayed unnoticed, so it is an error.
    if (cells.empty()) {
        if (comping_covers(song, span.start, span.end))
            return cells;
        return std::unexpected(GuitarError{GuitarError::Chord{
            span.chord_id, span.chord_text,
            "harmonic span contains no admitted metric guitar attack; unsupported short/phase "
            "placement"}});
    }
    // The sort has to be stable and come before std::unique: among cells on the same tick, the one
    // placed first then survives. Unique compares neighbours only.
    std::stable_sort(cells.begin(), cells.end(),
                     [](const GestureCell& a, const GestureCell& b) { return a.tick < b.tick; });
    cells.erase(
        std::unique(cells.begin(), cells.end(),
                    [](const GestureCell& a, const GestureCell& b) { return a.tick == b.tick; }),
        cells.end());
    return cells;
}

// Preparation rests only mark time for the hand to move, and build_strum_plan already ends notes
// by prepared_end. Disabled-source rests do not cut notes either.
bool rest_blocks_notes(const GuitarRest& rest) {
    return rest.kind != rest_preparation && rest.kind != rest_disabled_source;
}

} // namespace

// The player's option wins over the style's groove, and straight time is the last resort.
rhythm::GrooveFeel guitar_groove_feel(const CapturedGuitarSource& source) {
    if (source.options.groove_feel)
        return *source.options.groove_feel;
    if (source.style.engine.groove_feel)
        return *source.style.engine.groove_feel;
    return rhythm::GrooveFeel::straight();
}

fret::FrettedVoicing span_shape(const HarmonicSpan& span) {
    return {span.string_pitches, span.strings};
}

// Splits the song into bar fragments and refuses what the planner cannot handle: a meter other
// than 4/4, uneven beat groups, comping controls other than Silence, or too much work. The other
// functions here count on these checks having passed.
GuitarResult<MetricGrid> prepare_guitar_metric_grid(const sequencer::Song& song) {
    auto clock = sequencer::song_clock(song);
    if (!clock)
        return std::unexpected(guitar_song_error(std::move(clock.error())));
    // The clock may run past the song's length but must not stop short of it. The grid's end is
    // the clock's length, which place_on_grid uses to bound spans.
    if (clock->length_ticks() < song.length_ticks)
        return std::unexpected(
            guitar_song_error(outside_range(0, song.length_ticks, clock->length_ticks())));
    MetricGrid grid;
    grid.end = clock->length_ticks();
    sequencer::BarCursor cursor = sequencer::BarCursor::whole(*clock);
    while (auto piece = cursor.next_bar_position()) {
        // Tested before the push, so the list never goes past the limit, and a song with endless
        // bars is stopped early.
        if (grid.fragments.size() == max_metric_fragments)
            return std::unexpected(bounded_preparation_error("at most4096 physical bar fragments"));
        const sequencer::TimeSignature meter = piece->position.meter;
        if (meter.numerator != 4 || meter.denominator != 4)
            return std::unexpected(
                GuitarError{GuitarError::Meter{meter.numerator, meter.denominator}});
        // No grouping, or one group of four, is accepted. A grouping such as 2+2 is refused even
        // though it adds up to four.
        const auto& groups = piece->position.beat_groups;
        if (groups.size() > 1 || (groups.size() == 1 && groups[0] != 4))
            return std::unexpected(
                control_error("authored nonuniform beat grouping not yet supported"));
        grid.fragments.push_back(std::move(*piece));
    }
    std::uint64_t no_chords = 0;
    for (const sequencer::ChordEvent& chord : song.chords)
        no_chords += is_no_chord_event(chord) ? 1 : 0;
    // Estimates the work as 16 * (chords + fragments) * (no-chords + instructions + 64). With 32
    // chords, 32 fragments and no controls that is 16 * 64 * 64 = 65536. Saturating arithmetic
    // makes an overflow land above the budget instead of wrapping to a small number.
    const std::uint64_t scan = base::saturating_mul(
        base::saturating_mul(16, base::saturating_add(song.chords.size(), grid.fragments.size())),
        base::saturating_add(base::saturating_add(no_chords, song.playback_instructions.size()),
                             64));
    if (scan > metric_scan_budget)
        return std::unexpected(bounded_preparation_error("metric/control preparation scan budget"));
    for (const PlaybackInstruction& p : song.playback_instructions) {
        // Refusing the other kinds here means later code can read any comping instruction as
        // silence.
        if (is_comping(p) && !std::holds_alternative<PlaybackKind::Silence>(p.kind.value))
            return std::unexpected(control_error("comping Hold/Shot/SuppressAttacks need their "
                                                 "explicit guitar gesture adapter; not discarded"));
    }
    return grid;
}

// Lays out one bar of a recipe as cells in rising position, 0 to 7. The result depends only on
// recipe, seed and bar, so two fragments of the same bar get the same strokes.
GuitarResult<std::vector<StrumCell>> recipe_strum_cells(std::uint8_t recipe, std::uint64_t seed,
                                                        std::uint64_t bar) {
    // Recipes past the nine listed have no half-bar lists, so this check also guards the table
    // lookup below.
    if (recipe >= recipe_lists.size())
        return std::unexpected(performance_error("catalog-v2 pattern in legacy vocabulary"));
    const double u = base::draw_unit(seed, bar / 4, variant_salt);
    // For example, u = 0.4 gives 3.2 and so variant 3. The minimum keeps a draw of exactly 1.0
    // inside the eight rows.
    const auto v = std::min<std::uint64_t>(7, static_cast<std::uint64_t>(u * 8.0));
    // In each variant the first two bars of a phrase use the same pair of lists; bars three and
    // four bring the change.
    const auto& halves = half_bar_selection[v][bar % 4];
    const std::span<const Anchor> table = anchors(recipe);
    std::vector<StrumCell> cells;
    for (std::size_t half = 0; half < 2; ++half) {
        for (const HalfCell& h : recipe_lists[recipe][halves[half]]) {
            StrumCell cell;
            // The second half adds four eighths, so slot 1 becomes position 5.
            cell.position = static_cast<std::uint8_t>(h.slot + 4 * half);
            cell.direction = h.code & 1;
            const auto anchor = std::find_if(table.begin(), table.end(), [&](const Anchor& a) {
                return a.position == cell.position;
            });
            // An anchor sets the accent and ignores the partial bit. Cells off the anchors take
            // partial from the code and no accent.
            if (anchor != table.end()) {
                cell.anchored = true;
                cell.accent = anchor->accent;
            } else {
                cell.partial = h.code >= 2;
            }
            cells.push_back(cell);
        }
    }
    return cells;
}

// Prepares the grid again at each call. To place many spans, prepare it once and use
// place_on_grid, as build_strum_plan does.
GuitarResult<std::vector<GestureCell>>
place_span_gestures(const sequencer::Song& song, const HarmonicSpan& span,
                    const CapturedGuitarSource& source, GuitarTick prepared_end,
                    GuitarTick full_sweep_ticks, std::vector<GuitarOmission>& omissions) {
    auto grid = prepare_guitar_metric_grid(song);
    if (!grid)
        return std::unexpected(grid.error());
    return place_on_grid(song, *grid, span, source, prepared_end, full_sweep_ticks, omissions);
}

// Prices the move between two shapes. Identical shapes, and shapes that differ only in open or
// muted strings, cost nothing, not even the base time. The shift is the distance between the
// lowest fretted positions: from fret 3 to fret 5 it is 2.
MaterialPreparation material_preparation_ms(const fret::FrettedVoicing& a,
                                            const fret::FrettedVoicing& b,
                                            const GuitarOptions& timings) {
    if (a.frets == b.frets && a.pitches == b.pitches)
        return {};
    std::uint32_t units = 0;
    for (std::size_t s = 0; s < 6; ++s)
        units += string_change_units(a.frets[s], b.frets[s]);
    if (units == 0)
        return {};
    const auto low_a = lowest_fretted(a);
    const auto low_b = lowest_fretted(b);
    // Without a fretted string in one of the shapes there is no hand position to measure from, so
    // only the string changes and the base time count.
    const std::uint32_t shift =
        (low_a && low_b) ? static_cast<std::uint32_t>(std::abs(int{*low_b} - int{*low_a})) : 0;
    return {preparation_ms(timings, shift, units), static_cast<std::uint8_t>(shift),
            static_cast<std::uint8_t>(units)};
}

// Builds a complete timer for a single question. To test many pairs in the same context, keep one
// MaterialTransitionTimer and call admits.
bool check_material_transition_timing(const TransitionTimingContext& context, std::size_t i,
                                      std::size_t j, const fret::FrettedVoicing& a,
                                      const fret::FrettedVoicing& b) {
    return MaterialTransitionTimer(context).admits(i, j, a, b);
}

// Converts every duration admits may need into ticks up front, so testing a pair is mostly table
// lookups. The tables hold for this context's timings, ceiling and resolution only.
MaterialTransitionTimer::MaterialTransitionTimer(const TransitionTimingContext& context)
    : context_(context) {
    const GuitarOptions& t = context.timings;
    const float ceiling = context.tempo_ceiling;
    const std::uint16_t tpq = context.ticks_per_quarter;
    sweep_ = ticks_at(t.sweep_per_string_ms, ceiling, tpq);
    gate_ = ticks_at(t.minimum_gate_ms, ceiling, tpq);
    // Indexed by the number of strings the pick has to travel back, from the last string of one
    // stroke to the first of the next.
    for (std::size_t d = 0; d < pick_return_.size(); ++d)
        pick_return_[d] =
            ticks_at(t.pick_recovery_ms + t.pick_recovery_per_string_ms * static_cast<double>(d),
                     ceiling, tpq);
    // Column 0 stands for no string change and costs nothing at any shift, matching the early
    // returns in material_preparation_ms.
    const GuitarTick none = ticks_at(0, ceiling, tpq);
    for (std::uint32_t shift = 0; shift < shifts; ++shift) {
        preparation_[shift][0] = none;
        for (std::uint32_t u = 1; u < units; ++u)
            preparation_[shift][u] = ticks_at(preparation_ms(t, shift, u), ceiling, tpq);
    }
}

// Tells whether shape b at span j can follow shape a at span i. Three things must hold: the pick
// gets back in time, the last string of a rings for its minimum gate within span i, and the hand
// reaches b before its start. It assumes a stroke from the lowest to the highest sounding string.
bool MaterialTransitionTimer::admits(std::size_t i, std::size_t j, const fret::FrettedVoicing& a,
                                     const fret::FrettedVoicing& b) const {
    const TransitionTimingContext& context = context_;
    // An index out of range means "not possible", not an error. No end is needed for j, because
    // only the end of span i is read.
    if (i >= context.span_starts.size() || j >= context.span_starts.size() ||
        i >= context.span_ends.size())
        return false;
    // One pass over the strings gathers what the preparation and the pick need of both shapes.
    std::uint32_t change = 0;
    // In these five variables -1 means that no such string or fret has been found yet.
    int low_a = -1;
    int low_b = -1;
    int first_a = -1;
    int last_a = -1;
    int first_b = -1;
    for (std::size_t s = 0; s < 6; ++s) {
        const fret::StringFret fa = a.frets[s];
        const fret::StringFret fb = b.frets[s];
        change += string_change_units(fa, fb);
        if (fa.is_fretted() && (low_a < 0 || fa.fret < low_a))
            low_a = fa.fret;
        if (fb.is_fretted() && (low_b < 0 || fb.fret < low_b))
            low_b = fb.fret;
        if (fa.sounds()) {
            first_a = first_a < 0 ? static_cast<int>(s) : first_a;
            last_a = static_cast<int>(s);
        }
        if (fb.sounds() && first_b < 0)
            first_b = static_cast<int>(s);
    }
    // Equal shapes change no string, and so need no preparation either.
    GuitarTick prep = preparation_[0][0];
    if (change != 0) {
        const std::uint32_t shift =
            low_a >= 0 && low_b >= 0 ? static_cast<std::uint32_t>(std::abs(low_b - low_a)) : 0;
        // A shift or change beyond the table is worked out directly with the same formula, so the
        // table's size affects speed and not the answer.
        prep = shift < shifts && change < units
                   ? preparation_[shift][change]
                   : ticks_at(preparation_ms(context.timings, shift, change), context.tempo_ceiling,
                              context.ticks_per_quarter);
    }
    // When j is not after i the move wraps round the loop, so b starts in the next pass. In a song
    // of 7680 ticks a first span at 0 then starts at 7680. A single span that follows itself is
    // handled the same way.
    const GuitarTick next_start =
        j > i ? context.span_starts[j]
              : base::saturating_add(context.song_length, context.span_starts[j]);
    // A shape without sounding strings is treated as if it sat on string 0, which gives it no
    // sweep.
    const auto a_low = static_cast<std::uint8_t>(first_a < 0 ? 0 : first_a);
    const auto a_high = static_cast<std::uint8_t>(first_a < 0 ? 0 : last_a);
    const auto b_low = static_cast<std::uint8_t>(first_b < 0 ? 0 : first_b);
    // When the last string is struck: for strings 1 to 5 with 5 ticks per string, 4 * 5 = 20 ticks
    // after the span starts.
    const GuitarTick last_onset =
        base::saturating_add(context.span_starts[i], base::saturating_mul(sweep_, a_high - a_low));
    const GuitarTick release = base::saturating_add(last_onset, gate_);
    const GuitarTick pick_return = pick_return_[static_cast<std::size_t>(std::abs(a_high - b_low))];
    // Arriving exactly on the next start is in time, here and in the hand test below.
    if (base::saturating_add(last_onset, pick_return) > next_start)
        return false;
    if (release > context.span_ends[i])
        return false;
    // If a has fretted strings the hand must hold them until the release. With only open strings
    // it is free to move from the start of the span.
    const GuitarTick ready =
        base::saturating_add(low_a >= 0 ? release : context.span_starts[i], prep);
    return ready <= next_start;
}

// Adds notes, gestures, preparation rests and omissions to a performance whose sources, spans and
// silence rests are already set. An error can leave it partly filled, so the caller must discard
// it then. No spans means nothing to play and counts as success.
GuitarResult<void> build_strum_plan(GuitarPerformance& performance, const sequencer::Song& song,
                                    const StrumParameters& parameters) {
    if (performance.spans.empty())
        return {};
    if (performance.sources.empty())
        return std::unexpected(performance_error("strum plan without a captured source"));
    auto grid = prepare_guitar_metric_grid(song);
    if (!grid)
        return std::unexpected(grid.error());
    const GuitarOptions& options = parameters.options;
    const float ceiling = parameters.tempo_ceiling;
    const std::uint16_t tpq = song.ticks_per_quarter;
    const GuitarTick sweep = ticks_at(options.sweep_per_string_ms, ceiling, tpq);
    const std::uint64_t pct = gate_percent(parameters.recipe);
    // Maps intensity 0..1 to a factor of 0.45..1.0, so the quietest setting still sounds.
    const double loudness = static_cast<double>(options.intensity) * 0.55 + 0.45;
    const std::size_t span_count = performance.spans.size();

    for (std::size_t i = 0; i < span_count; ++i) {
        const HarmonicSpan span = performance.spans[i];
        // Stays empty for the last span of a song that does not loop; such a span needs no
        // preparation time and can ring to its end.
        std::optional<GuitarTick> next_start;
        const HarmonicSpan* next = nullptr;
        if (i + 1 < span_count) {
            next = &performance.spans[i + 1];
            next_start = next->start;
        } else if (options.loops != 0) {
            next = &performance.spans[0];
            // On a loop the last span prepares for the first one, one song length later. The
            // checked addition turns an overflow into an error instead of a start that lies in the
            // past.
            next_start = base::checked_add(next->start, song.length_ticks);
            if (!next_start)
                return std::unexpected(bounded_preparation_error("loop tick overflow"));
        }
        GuitarTick prepared_end = span.end;
        if (next != nullptr) {
            const GuitarTick prep =
                ticks_at(material_preparation_ms(span_shape(span), span_shape(*next), options).ms,
                         ceiling, tpq);
            // The hand leaves early enough to be ready on time: with the next start at 1920 and
            // 100 ticks of preparation, notes must end by 1820. If a gap between the spans already
            // covers the move, the span keeps its own end.
            prepared_end = std::min(base::saturating_sub(*next_start, prep), span.end);
            if (prepared_end < span.end)
                performance.rests.push_back({prepared_end, span.end, rest_preparation});
        }
        // The list is in string order, which the subtractions of first from last string below
        // depend on. The minimum of two strings also leaves a partial stroke at least one.
        const std::vector<StrikeString> strings = strike_strings(span);
        if (strings.size() < 2)
            return std::unexpected(performance_error("chord shape with fewer than two strings"));
        // Measured over string numbers, so a muted string between two sounding ones still takes
        // its share of the sweep.
        const GuitarTick full_sweep =
            base::saturating_mul(sweep, strings.back().string - strings.front().string);
        std::vector<GuitarOmission> omissions;
        auto cells = place_on_grid(song, *grid, span, performance.sources.front(), prepared_end,
                                   full_sweep, omissions);
        if (!cells)
            return std::unexpected(cells.error());
        for (GuitarOmission& o : omissions)
            performance.witness.omissions.push_back(std::move(o));

        for (std::size_t c = 0; c < cells->size(); ++c) {
            const GestureCell& cell = (*cells)[c];
            const bool last = c + 1 == cells->size();
            // The stroke's room runs to the next cell, or to the end of the span for the last one.
            const GuitarTick next_tick = last ? span.end : (*cells)[c + 1].tick;
            std::vector<StrikeString> stroke = strings;
            if (cell.partial) {
                // A partial stroke takes the highest-numbered strings: two of them when three or
                // more sound, and one when only two do.
                const std::size_t keep = std::min<std::size_t>(strings.size(), 3) - 1;
                stroke.assign(strings.end() - static_cast<std::ptrdiff_t>(keep), strings.end());
            }
            const GuitarTick stroke_sweep =
                stroke.empty()
                    ? 0
                    : base::saturating_mul(sweep, stroke.back().string - stroke.front().string);
            const GuitarTick gap = base::saturating_sub(next_tick, cell.tick);
            // A stroke holds for the recipe's share of the gap, but at least for the minimum gate
            // plus its sweep. With a gap of 480, 55 percent gives 264 ticks and 85 percent gives
            // 408.
            const GuitarTick held =
                std::max(base::saturating_mul(pct, gap) / 100,
                         base::saturating_add(parameters.gate_ticks, stroke_sweep));
            // The wish to hold yields to the hand's move and to the ten milliseconds left free
            // before the next stroke.
            GuitarTick gate_end =
                std::min({base::saturating_add(cell.tick, held), prepared_end,
                          base::saturating_sub(next_tick, parameters.ten_ms_ticks)});
            if (last)
                gate_end = std::min(gate_end, span.end);
            // Direction 1 strikes from the highest string number down. The reversal has to follow
            // the sweep calculation, which subtracts the front string from the back one.
            if (cell.direction == 1)
                std::reverse(stroke.begin(), stroke.end());
            // Shortens the stroke at a silence that begins after it. Silences that have already
            // begun are caught in the note loop instead.
            for (const GuitarRest& rest : performance.rests)
                if (rest_blocks_notes(rest) && rest.start > cell.tick)
                    gate_end = std::min(gate_end, rest.start);
            // The last string struck must still get the full minimum gate, so the sweep is added
            // to it.
            const GuitarTick needed = base::saturating_add(
                base::saturating_add(cell.tick, stroke_sweep), parameters.gate_ticks);
            if (gate_end < needed || stroke.empty()) {
                // An optional turnaround is given up and noted in the witness; a required stroke
                // without room ends the whole plan.
                if (cell.kind == gesture_optional_turnaround) {
                    performance.witness.omissions.push_back(
                        {span.chord_id,
                         "optional turnaround has no minimum gate before next gesture/preparation",
                         cell.tick});
                    continue;
                }
                return std::unexpected(physical_witness_error(
                    cell.tick,
                    fmt::format("required/style gesture has no{}ms gate plus sweep before "
                                "hand/control boundary",
                                options.minimum_gate_ms)));
            }
            const std::uint64_t g = performance.gestures.size();
            const double base_velocity = cell.accent ? 96.0 : 76.0;
            // Drawn once per stroke and shared by its strings, so the variation moves the stroke
            // as a whole.
            const double u = base::draw_unit(options.variation_seed, cell.tick, velocity_salt);
            GuitarGesture gesture;
            gesture.index = g;
            gesture.span_index = i;
            gesture.tick = cell.tick;
            gesture.direction = cell.direction;
            gesture.optional = cell.kind & 1;
            const std::uint8_t first_string = stroke.front().string;
            for (std::size_t k = 0; k < stroke.size(); ++k) {
                const StrikeString& s = stroke[k];
                // Strings start one sweep step apart per string number, counted from the first one
                // struck. An upstroke over strings 5 and 3 sounds them at +0 and +2 steps; the
                // absolute value makes both directions count forwards.
                const GuitarTick onset = base::saturating_add(
                    cell.tick, base::saturating_mul(static_cast<GuitarTick>(std::abs(
                                                        int{s.string} - int{first_string})),
                                                    sweep));
                for (const GuitarRest& rest : performance.rests)
                    if (rest_blocks_notes(rest) && rest.start <= onset && onset < rest.end)
                        return std::unexpected(control_error(
                            "a silence boundary cuts through an in-flight strum; no partial "
                            "substitute emitted"));
                // Refuses the note that would get id 65536, so ids stay within 0..65535.
                if (performance.notes.size() > 65535)
                    return std::unexpected(bounded_preparation_error("guitar note count"));
                // Each later string is 1.5 softer, and the draw shifts the stroke by up to 3
                // either way. At full intensity an accented stroke with u = 0.5 starts at 96 and
                // its third string gets 93.
                const double v = std::round(
                    loudness * (base_velocity + (u - 0.5) * 6.0 - 1.5 * static_cast<double>(k)));
                GuitarNote note;
                note.span_id = span.chord_id;
                note.section_id = span.section_id;
                // The id is the note's index in the list, which is what the gesture's note_ids
                // refer to.
                note.id = note.order = performance.notes.size();
                note.onset = onset;
                // All strings of a stroke end together although they start one after another.
                note.end = gate_end;
                note.gesture_index = g;
                note.span_index = i;
                note.direction = cell.direction;
                note.string = s.string;
                note.fret = s.fret;
                note.pitch = span.string_pitches[s.string].value_or(0);
                // The clamp keeps the cast within range and stops a soft note from rounding down
                // to 0.
                note.velocity = static_cast<std::uint8_t>(std::clamp(v, 1.0, 127.0));
                gesture.note_ids.push_back(note.id);
                // Overwritten for each string, so it ends up as the onset of the last one struck.
                gesture.last_onset = onset;
                performance.notes.push_back(std::move(note));
            }
            performance.gestures.push_back(std::move(gesture));
        }
    }
    return {};
}

} // namespace arranger
