/*
 * Turns one chord span and a groove request into timed, weighted drum hits. The span is first put
 * in order, then one of three routes fills a shared Placement: an even division of the span, a
 * walk over a beat clock, or the phase groove with its four-bar cycle. The first two ask the
 * template functions what sounds in a slot, while the phase groove carries its own strokes. Pieces
 * absent from the kit are dropped, hits are sorted at the end, and a failure returns an error
 * without partial hits.
 */
#include "arranger/groove/generation/clocking.hpp"

#include "base/ticks.hpp"

#include <algorithm>
#include <array>
#include <bitset>
#include <cmath>
#include <numeric>

#include "bassline/feel_clock.hpp"

namespace arranger {
namespace {

using Item = GrooveTemplateItem;

constexpr std::uint8_t code(KitPiece piece) {
    return static_cast<std::uint8_t>(piece);
}
// The kit pieces the templates name.
constexpr std::uint8_t kick = code(KitPiece::Kick);
constexpr std::uint8_t snare = code(KitPiece::Snare);
constexpr std::uint8_t closed_hat = code(KitPiece::ClosedHat);
constexpr std::uint8_t open_hat = code(KitPiece::OpenHat);
constexpr std::uint8_t pedal_hat = code(KitPiece::PedalHat);
constexpr std::uint8_t ride = code(KitPiece::Ride);
constexpr std::uint8_t crash = code(KitPiece::Crash);
constexpr std::uint8_t tom1 = code(KitPiece::Tom1);
constexpr std::uint8_t tom2 = code(KitPiece::Tom2);
// Rows name a role only where it is not a plain stroke (the default, with accent 0).
constexpr std::uint8_t ghost = groove_role_ghost;
constexpr std::uint8_t main_stroke = groove_role_main;

// One span may not ask for more grid steps than this, however long or finely divided it is.
constexpr double step_budget = 1'000'000.0;
constexpr std::int64_t step_budget_int = 1'000'000;

DrumPatternError timing() {
    return DrumPatternError::invalid_timing();
}

// The triplet ride groove divides a pulse into 3 slots and the others into 4, so a bar of four
// pulses has 12 or 16.
std::uint64_t slots_per_pulse(std::uint8_t groove_type) {
    return groove_type == 3 ? 3 : 4;
}

bool in(std::uint64_t value, std::initializer_list<std::uint64_t> set) {
    return std::find(set.begin(), set.end(), value) != set.end();
}

float clamp_nan_low(float value, float low, float high) {
    // fmax/fmin return the number when one operand is NaN, so NaN lands on the low bound.
    return std::fmin(std::fmax(value, low), high);
}

// Gives how far the build has come, so slot 8 of 16 is 0.5. A slot beyond the window gives more
// than 1, and the divisor is at least 1 so an empty window cannot divide by zero.
float build_position(std::uint64_t section_slot, std::uint64_t section_slots) {
    return static_cast<float>(section_slot) /
           static_cast<float>(std::max<std::uint64_t>(section_slots, 1));
}

// The hat grows from weight 0.46 at the start to 0.64 at position 1. It opens once the position
// passes 0.55, or from the beginning when the section byte is 3 or 4.
Item build_hat(float x, std::uint8_t section_byte) {
    const std::uint8_t piece =
        (section_byte == 3 || section_byte == 4 || x > 0.55f) ? open_hat : closed_hat;
    return Item{.weight = 0.18f * x + 0.46f, .piece = piece, .group = 5};
}

// One bit for each possible byte value means that no piece code can fall outside the set, and
// duplicates in the request do no harm.
struct KitSet {
    std::bitset<256> codes;
    explicit KitSet(const std::vector<std::uint8_t>& pieces) {
        for (const auto code : pieces)
            codes.set(code);
    }
    [[nodiscard]] bool has(std::uint8_t code) const { return codes.test(code); }
};

// Working state for one call of generate_groove_timing. The span, request and label are held by
// reference and must stay alive while hits are added.
struct Placement {
    const ChordSpan& span;
    const GrooveRequest& request;
    const std::optional<std::string>& section_label;
    std::uint8_t section_byte;
    KitSet kit;
    float lo;
    float hi;
    std::vector<GrooveHit> hits;

    void add(const Item& item, float start, float end) {
        hits.push_back(
            make_groove_hit(span, item, request, section_label, start, end, section_byte));
    }
    [[nodiscard]] bool crash_wanted(bool first_span) const {
        return first_span && request.section_start_accent && kit.has(crash);
    }
};

// The feel applied to a grid beat. The triplet ride groove is written on a triplet grid, so its
// beats are first taken back to straight before the requested feel moves them.
std::optional<double> feel_map_beat(const GrooveRequest& request, double beat) {
    if (!request.feel)
        return beat;
    double straight = beat;
    if (request.groove_type == 3) {
        const auto unswung = detail::swing_position(
            rhythm::GrooveFeel::triplet_feel(), request.numerator, request.denominator, true, beat);
        if (!unswung)
            return std::nullopt;
        straight = *unswung;
    }
    return detail::swing_position(*request.feel, request.numerator, request.denominator, false,
                                  straight);
}

std::expected<void, DrumPatternError> place_clock_free(Placement& p, bool first_span) {
    const GrooveRequest& request = p.request;
    const std::uint8_t type = request.groove_type;
    // Groove 0 is laid out in 4 steps, the triplet groove in 12 and the rest in 16. A lower
    // max_steps makes the steps longer instead of cutting the span short, and 0 counts as 1. A
    // two-second span in 16 steps has steps of 0.125 seconds.
    const std::uint64_t g = type == 0 ? 4 : (type == 3 ? 12 : 16);
    const std::uint64_t n = std::min(g, std::max<std::uint64_t>(request.max_steps, 1));
    const float step = (p.hi - p.lo) / static_cast<float>(n);
    // A note fills 45 percent of its step and is cut at the span's end, but it lasts at least 0.01
    // seconds even if that carries it past the end.
    const auto end_of = [&](float start) {
        return std::fmax(start + 0.01f, std::fmin(p.hi, start + 0.45f * step));
    };
    for (std::uint64_t k = 0; k < n; ++k) {
        float start = static_cast<float>(k) * step + p.lo;
        float end = end_of(start);
        if (!request.feel) {
            // Without a feel, odd steps are delayed by a share of the step: at 0.125 seconds per
            // step and swing 0.2, step 1 moves from 0.125 to 0.15. The cap leaves a fifth of a
            // step before the span's end, and the note end is then worked out from the moved
            // start.
            if (k % 2 == 1 && request.swing_amount > 0.0f) {
                start += request.swing_amount * step;
                start = std::fmin(p.hi - 0.2f * step, start);
                end = end_of(start);
            }
        } else {
            // A beat is 1, 3 or 4 steps here, so its length follows from the span and not from the
            // requested tempo.
            const float beat_length = step * (type == 0 ? 1.0f : (type == 3 ? 3.0f : 4.0f));
            const auto to_beat = [&](float t) {
                return static_cast<double>(t - request.clock_offset) /
                       static_cast<double>(beat_length);
            };
            const auto mapped_start = feel_map_beat(request, to_beat(start));
            const auto mapped_end = feel_map_beat(request, to_beat(end));
            if (!mapped_start || !mapped_end)
                return std::unexpected(timing());
            const auto to_seconds = [&](double beat) {
                return static_cast<float>(beat * static_cast<double>(beat_length) +
                                          static_cast<double>(request.clock_offset));
            };
            // The feel may push a note out of the span, so the start is held inside it. This
            // relies on the minimum length of 0.01 seconds set by generate_groove_timing, which
            // keeps the upper limit above the lower.
            start = std::clamp(to_seconds(*mapped_start), p.lo, p.hi - 0.001f);
            end = std::fmin(p.hi, std::fmax(start + 0.001f, to_seconds(*mapped_end)));
        }
        // Groove 0 steps in quarters while the templates count sixteenths, so step 1 reads slot 4,
        // where the snare sits. The step count n is passed as the section length, which makes a
        // build groove rise over this one span.
        const std::uint64_t slot = type == 0 ? 4 * k : k;
        for (const Item& item : groove_template_items(type, slot, n, p.section_byte)) {
            if (p.kit.has(item.piece))
                p.add(item, start, end);
        }
    }
    if (p.crash_wanted(first_span)) {
        const float end = std::fmax(std::fmin(p.hi, p.lo + 0.65f * step), p.lo + 0.01f);
        p.add(Item{.weight = 0.86f, .piece = crash, .group = 6, .role = main_stroke, .accent = 1},
              p.lo, end);
    }
    // The crash is added before this test, so a kit with nothing but a wanted crash still
    // succeeds.
    if (p.hits.empty())
        return std::unexpected(DrumPatternError::no_events());
    return {};
}

// Converts the span to beats, walks the grid of each bar it touches and keeps the hits that start
// inside it. Positions therefore follow the bar lines and not the span's start, so a span
// beginning in mid-bar picks up the pattern there. Unlike the even division, an empty result is
// not an error.
std::expected<void, DrumPatternError> place_on_clock(Placement& p, bool first_span,
                                                     const std::optional<SectionWindow>& window) {
    const GrooveRequest& request = p.request;
    const std::uint8_t type = request.groove_type;
    const auto clock = detail::make_beat_clock(request.clock_kind == 1, request.beat_times,
                                               request.tempo, request.clock_offset);
    if (!clock)
        return std::unexpected(timing());
    const auto b_lo = detail::beat_at(*clock, p.lo);
    const auto b_hi = detail::beat_at(*clock, p.hi);
    const auto grid = detail::pulse_grid(request.numerator, request.denominator);
    if (!b_lo || !b_hi || !std::isfinite(*b_lo) || !std::isfinite(*b_hi) || *b_lo >= *b_hi ||
        !grid) {
        return std::unexpected(timing());
    }
    const detail::PulseGrid& meter = *grid;
    const std::uint64_t w = slots_per_pulse(type);
    const std::int64_t a_q = std::clamp<std::int64_t>(request.subdivisions, 1, 16);
    // Grooves 5 and 6 keep time at half the requested density: 4 subdivisions on a pulse of 1 beat
    // give 2 steps instead of 4.
    const double f = (type == 5 || type == 6) ? 0.5 : 1.0;
    const std::int64_t u0 = std::clamp<std::int64_t>(
        base::saturating_i64(std::round(meter.pulse * static_cast<double>(a_q) * f)), 1, 64);
    // The common multiple lets one loop serve both the timekeeping grid and the template grid.
    // With a pulse of 1 beat, 3 subdivisions and 4 template slots, u is 12: templates fall on each
    // third step and timekeeping on each fourth.
    const std::int64_t u = std::lcm(u0, static_cast<std::int64_t>(w));
    const std::int64_t steps_per_bar = meter.pulses * u;

    const auto touched = detail::bars_touched(meter, *b_lo, *b_hi);
    // The budget is checked twice, on the span itself and then on whole bars, because the loop
    // below visits complete bars even for a short span. The second product uses 128 bits so that
    // it cannot overflow before the comparison.
    if (!touched || static_cast<double>(u) * (*b_hi - *b_lo) / meter.pulse > step_budget)
        return std::unexpected(timing());
    const std::int64_t first = touched->first;
    const std::int64_t last = touched->last;
    const detail::int128 bar_steps =
        (static_cast<detail::int128>(last) - first + 1) * steps_per_bar;
    if (bar_steps > step_budget_int)
        return std::unexpected(timing());

    // These beats bound the section and feed the build position of groove 6; they do not limit
    // where hits may fall.
    std::optional<double> pb_lo;
    std::optional<double> pb_hi;
    if (window) {
        pb_lo = detail::beat_at(*clock, window->start);
        pb_hi = detail::beat_at(*clock, window->end);
    } else {
        // Without a section the window runs from beat 0 to the first bar line at or after the
        // span's end, and never ends before bar 0 does.
        const double bars = std::fmax(std::ceil(*b_hi / meter.bar_length), 1.0);
        const auto window_end = detail::time_at(*clock, bars * meter.bar_length);
        pb_lo = detail::beat_at(*clock, request.clock_offset);
        if (window_end)
            pb_hi = detail::beat_at(*clock, *window_end);
    }
    if (!pb_lo || !pb_hi)
        return std::unexpected(timing());
    // A window of 16 beats at 4 slots per one-beat pulse gives 64 slots. The minimum of 1 covers
    // windows that are empty or reversed.
    const std::uint64_t section_slots = std::max<std::uint64_t>(
        base::round_to_tick(static_cast<double>(w) * (*pb_hi - *pb_lo) / meter.pulse), 1);

    const double note_cap = meter.pulse / static_cast<double>(u0) * 0.8;
    // The swing amount is limited to 0 to 0.45 of a subdivision, with NaN read as 0. An amount of
    // 0.2 at 2 subdivisions per beat delays a note by 0.1 beat.
    const double swing_shift =
        static_cast<double>(clamp_nan_low(request.swing_amount, 0.0f, 0.45f)) /
        static_cast<double>(a_q);
    // Notes last 45 percent of a template slot, which is 0.1125 beat for a one-beat pulse with 4
    // slots. The feel branch also applies note_cap, so that a note stays within 80 percent of a
    // timekeeping step.
    const double note_length = meter.pulse / static_cast<double>(w) * 0.45;
    const std::int64_t template_stride = u / static_cast<std::int64_t>(w);
    const std::int64_t keeping_stride = u / u0;
    // Hats and ride come from the filler on the subdivision grid; ghosts need a grid as fine as
    // the template's, except in the half-time groove, which keeps them from eighths on.
    const bool drop_ghosts = a_q < static_cast<std::int64_t>(w) && !(type == 8 && a_q >= 2);

    std::vector<Item> items;
    for (std::int64_t bar = first; bar <= last; ++bar) {
        for (std::int64_t c = 0; c < steps_per_bar; ++c) {
            const double pos = static_cast<double>(c) / static_cast<double>(u) * meter.pulse +
                               static_cast<double>(bar) * meter.bar_length;
            // Integer division gives the template slot that this step lies in: with u = 12 and w =
            // 4, steps 3, 4 and 5 are all slot 1.
            const auto slot = static_cast<std::uint64_t>(static_cast<std::int64_t>(w) * c / u);
            const auto grid_index = static_cast<std::uint64_t>(c / keeping_stride);
            // Steps before the window opens count as slot 0, so a build starts at its lowest level
            // there.
            const std::uint64_t section_slot = base::round_to_tick(
                static_cast<double>(w) * std::fmax(pos - *pb_lo, 0.0) / meter.pulse);
            const bool on_template = c % template_stride == 0;
            const bool on_keeping = c % keeping_stride == 0;

            items.clear();
            if (on_template) {
                // The build groove needs two positions, the slot within the bar for the pattern
                // and the slot within the section for the rise. groove_template_items takes a
                // single slot and would restart the rise in each bar.
                items = type == 6
                            ? build_pattern_items(slot % 16, section_slot, section_slots,
                                                  p.section_byte)
                            : groove_template_items(type, slot, section_slots, p.section_byte);
                // The templates also contain hats and ride, so these are removed before the filler
                // adds its own; otherwise they would sound twice.
                std::erase_if(items, [&](const Item& item) {
                    return item.piece == closed_hat || item.piece == open_hat ||
                           item.piece == ride || (item.role == groove_role_ghost && drop_ghosts);
                });
            }
            // The filler keeps time on the subdivision grid; the triplet ride groove plays it
            // on its own template grid and nothing in between.
            if (type == 3 ? on_template : on_keeping) {
                if (auto filler = groove_filler_item(type, grid_index, slot, section_slot,
                                                     section_slots, p.section_byte)) {
                    items.push_back(*filler);
                }
            }
            if (items.empty())
                continue;

            // Odd multiples of the subdivision are the ones delayed. Testing against nonzero
            // instead of 1 matters for bars before beat 0, where the remainder of an odd number is
            // -1.
            const double swung =
                base::saturating_i64(std::round(pos * static_cast<double>(a_q))) % 2 != 0
                    ? pos + swing_shift
                    : pos;
            for (const Item& item : items) {
                if (!p.kit.has(item.piece))
                    continue;
                double start = pos;
                double end = 0.0;
                if (!request.feel) {
                    // Kick and main snare strokes stay on the grid while the timekeeping pieces
                    // and ghosts swing around them. The triplet groove is left out because its
                    // grid is already uneven.
                    const bool swings =
                        type != 3 && (item.piece == closed_hat || item.piece == open_hat ||
                                      item.piece == ride || item.role == groove_role_ghost);
                    if (swings)
                        start = swung;
                    end = start + note_length;
                } else {
                    // Start and end are mapped separately, so the feel changes the length of a
                    // note as well as its position.
                    const auto mapped_start = feel_map_beat(request, pos);
                    const auto mapped_end =
                        feel_map_beat(request, pos + std::fmin(note_cap, note_length));
                    if (!mapped_start || !mapped_end)
                        return std::unexpected(timing());
                    start = *mapped_start;
                    end = *mapped_end;
                }
                // The test uses the beat after swing, so a note belongs to the span where it
                // sounds. The range excludes its end, which stops neighbouring spans from both
                // claiming a note on their border, and the small margin absorbs rounding.
                if (!(*b_lo - 0.000001 <= start && start < *b_hi - 0.000001))
                    continue;
                const auto t0 = detail::time_at(*clock, start);
                const auto t1 = detail::time_at(*clock, end);
                if (!t0 || !t1)
                    return std::unexpected(timing());
                // The end is kept at least 0.001 seconds after the start, even where the clock
                // maps both beats to nearly the same time.
                p.add(item, *t0, std::fmax(*t1, *t0 + 0.001f));
            }
        }
    }
    if (p.crash_wanted(first_span)) {
        // The crash starts at the span's start even when that lies off the grid, and its length
        // follows the tempo through the clock.
        const auto crash_end = detail::time_at(*clock, *b_lo + 0.1625);
        if (!crash_end)
            return std::unexpected(timing());
        p.add(Item{.weight = 0.86f, .piece = crash, .group = 6, .role = main_stroke, .accent = 1},
              p.lo, std::fmax(*crash_end, p.lo + 0.01f));
    }
    return {};
}

// Plays a swing pattern whose snare strokes change over a cycle of four bars. It does not use the
// section window, the templates or swing_amount; its timing comes from the feel and the clock.
std::expected<void, DrumPatternError> place_phase_groove(Placement& p, bool first_span) {
    const GrooveRequest& request = p.request;
    // The finiteness tests come first because NaN would pass the range comparisons. Intensity may
    // reach 1.25, since make_groove_hit limits the final strength to 1.
    if (!std::isfinite(request.intensity) || request.intensity < 0.0f ||
        request.intensity > 1.25f || !std::isfinite(request.ghost_level) ||
        request.ghost_level < 0.0f || request.ghost_level > 1.0f) {
        return std::unexpected(timing());
    }
    const auto grid = detail::pulse_grid(request.numerator, request.denominator);
    if (!grid)
        return std::unexpected(timing());
    const detail::PulseGrid& meter = *grid;
    // The phase groove is a swing groove: without a feel it swings 2:1.
    const rhythm::GrooveFeel feel = request.feel.value_or(rhythm::GrooveFeel::swing(2.0f));
    std::optional<rhythm::BeatClock> clock;
    // Kind 1 follows the requested tempo. Other kinds use the beat map, or a fixed tempo of 136
    // when it is empty, so this route also works without timing data.
    if (request.clock_kind == 1) {
        clock = detail::make_beat_clock(true, {}, request.tempo, request.clock_offset);
    } else if (request.beat_times.empty()) {
        clock = detail::make_beat_clock(true, {}, 136.0f, request.clock_offset);
    } else {
        clock = detail::make_beat_clock(false, request.beat_times, 0.0f, 0.0f);
    }
    if (!clock)
        return std::unexpected(timing());
    const auto b_lo = detail::beat_at(*clock, p.lo);
    const auto b_hi = detail::beat_at(*clock, p.hi);
    if (!b_lo || !b_hi || !(*b_lo < *b_hi))
        return std::unexpected(timing());
    const auto touched = detail::bars_touched(meter, *b_lo, *b_hi);
    if (!touched)
        return std::unexpected(timing());
    const std::int64_t first = touched->first;
    const std::int64_t last = touched->last;
    // The factor 8 matches the stroke capacity per pulse, so this bounds the possible hits and not
    // just the pulses.
    if ((static_cast<detail::int128>(last) - first + 1) * meter.pulses * 8 > step_budget_int) {
        return std::unexpected(timing());
    }
    const std::int64_t sub = std::clamp<std::int64_t>(request.subdivisions, 1, 16);
    // The offbeat lies two thirds into a dotted pulse and halfway into a plain one. This is the
    // straight position, which swing_position moves afterwards.
    const double off = meter.dotted ? 2.0 / 3.0 : 0.5;
    const std::int64_t pulses = meter.pulses;

    for (std::int64_t bar = first; bar <= last; ++bar) {
        // The second modulo keeps bars before zero in the cycle: bar -1 gives 3, not -1.
        const std::int64_t m = ((bar % 4) + 4) % 4;
        const auto place = [&](const Item& item, std::int64_t k,
                               double offset) -> std::expected<void, DrumPatternError> {
            if (!p.kit.has(item.piece))
                return {};
            const double straight = static_cast<double>(k) * meter.pulse +
                                    static_cast<double>(bar) * meter.bar_length +
                                    offset * meter.pulse;
            const auto beat = detail::swing_position(feel, request.numerator, request.denominator,
                                                     false, straight);
            if (!beat)
                return std::unexpected(timing());
            const auto t0 = detail::time_at(*clock, *beat);
            if (!t0)
                return std::unexpected(timing());
            // Whole bars are walked, so strokes outside the span are expected and dropped without
            // an error. A clock that fails, or does not advance over the note, ends the whole
            // call.
            if (*t0 < p.lo || *t0 >= p.hi)
                return {};
            const auto t1 = detail::time_at(*clock, *beat + 0.1 * meter.pulse);
            if (!t1 || !(*t1 > *t0))
                return std::unexpected(timing());
            p.add(item, *t0, *t1);
            return {};
        };
        for (std::int64_t k = 0; k < pulses; ++k) {
            const bool odd = k % 2 == 1;
            // At most seven strokes can be pushed for one pulse, so eight places are enough. push
            // does not check the limit, so adding strokes means counting again.
            std::array<std::pair<Item, double>, 8> strokes{};
            std::size_t count = 0;
            const auto push = [&](const Item& item, double offset) {
                strokes[count++] = {item, offset};
            };
            push(odd ? Item{.weight = 0.75f, .piece = ride, .group = 4}
                     : Item{.weight = 0.67f, .piece = ride, .group = 4},
                 0.0);
            if (sub > 1 && odd)
                push(Item{.weight = 0.43f, .piece = ride, .group = 4}, off);
            if (odd)
                push(Item{.weight = 0.56f, .piece = pedal_hat, .group = 4}, 0.0);
            push(k == 0 ? Item{.weight = 0.24f, .piece = kick, .group = 7}
                        : Item{.weight = 0.19f, .piece = kick, .group = 7},
                 0.0);
            if (sub > 1) {
                // The offbeat snare moves one pulse later with each bar of the cycle. With four
                // pulses it falls on pulse 1, 2, 3 and then 0, counted from 0.
                if (k == (m + 1) % pulses)
                    push(Item{.weight = 0.45f, .piece = snare, .group = 7}, off);
                if (m == 2 && k == 0)
                    push(Item{.weight = 0.39f, .piece = snare, .group = 7}, 0.0);
                // The ghost follows one pulse after the snare stroke above, and is left out at
                // exactly 2 subdivisions. Requiring two pulses keeps the two from landing on the
                // same place.
                if (pulses >= 2 && sub != 2 && k == (m + 2) % pulses) {
                    push(Item{.weight = 0.56f, .piece = snare, .group = 1, .role = ghost}, off);
                }
            } else if (m == 3 && k == pulses - 1) {
                push(Item{.weight = 0.37f, .piece = snare, .group = 7}, off);
            }
            for (std::size_t i = 0; i < count; ++i) {
                if (auto placed = place(strokes[i].first, k, strokes[i].second); !placed) {
                    return placed;
                }
            }
        }
    }
    if (p.crash_wanted(first_span))
        p.add(Item{.weight = 0.62f, .piece = crash, .group = 6, .role = main_stroke, .accent = 1},
              p.lo, p.lo + 0.06f);
    return {};
}

} // namespace

// Odd slots are silent, so the build moves in eighths. The slot chooses the pieces and the section
// position sets their weight: at position 0.5 the hat has 0.55, the kick 0.68 and the snare 0.70.
std::vector<GrooveTemplateItem> build_pattern_items(std::uint64_t slot, std::uint64_t section_slot,
                                                    std::uint64_t section_slots,
                                                    std::uint8_t section_byte) {
    std::vector<Item> items;
    const std::uint64_t e = slot;
    if (e % 2 == 1)
        return items;
    const float x = build_position(section_slot, section_slots);
    items.push_back(build_hat(x, section_byte));
    if (in(e, {0, 8}))
        items.push_back(Item{.weight = 0.2f * x + 0.58f, .piece = kick, .group = 5});
    if (in(e, {4, 12}))
        items.push_back(Item{.weight = 0.2f * x + 0.6f,
                             .piece = snare,
                             .group = 5,
                             .role = main_stroke,
                             .accent = 1});
    // Toms join at the same threshold that opens the hat, so both changes arrive together.
    if (x > 0.55f) {
        if (in(e, {6, 10}))
            items.push_back(Item{.weight = 0.16f * x + 0.5f, .piece = tom2, .group = 5});
        if (e == 14)
            items.push_back(Item{.weight = 0.16f * x + 0.5f, .piece = tom1, .group = 5});
    }
    return items;
}

// Returns all the pieces a groove sounds in one slot, whether or not the kit has them; callers do
// that filtering. Slots repeat after 16, or after 12 in the triplet groove. Hats and ride are
// included for the even division, which does not use the filler.
std::vector<GrooveTemplateItem> groove_template_items(std::uint8_t groove_type, std::uint64_t slot,
                                                      std::uint64_t section_slots,
                                                      std::uint8_t section_byte) {
    std::vector<Item> items;
    const std::uint64_t e = slot % 16;
    const bool even = slot % 2 == 0;
    switch (groove_type) {
    case 0:
        items.push_back(Item{.weight = 0.48f, .piece = closed_hat, .group = 7});
        if (in(e, {0, 8}))
            items.push_back(
                Item{.weight = 0.70f, .piece = kick, .group = 7, .role = main_stroke, .accent = 1});
        if (in(e, {4, 12}))
            items.push_back(Item{
                .weight = 0.66f, .piece = snare, .group = 0, .role = main_stroke, .accent = 1});
        break;
    case 1:
        items.push_back(Item{.weight = 0.62f, .piece = closed_hat, .group = 7});
        if (in(e, {0, 8, 14}))
            items.push_back(
                Item{.weight = 0.84f, .piece = kick, .group = 0, .role = main_stroke, .accent = 1});
        if (in(e, {4, 12}))
            items.push_back(Item{
                .weight = 0.82f, .piece = snare, .group = 0, .role = main_stroke, .accent = 1});
        break;
    case 2:
        items.push_back(even ? Item{.weight = 0.52f, .piece = closed_hat, .group = 7}
                             : Item{.weight = 0.36f, .piece = closed_hat, .group = 7});
        if (in(e, {0, 6, 10}))
            items.push_back(
                Item{.weight = 0.78f, .piece = kick, .group = 7, .role = main_stroke, .accent = 1});
        if (in(e, {4, 12}))
            items.push_back(Item{
                .weight = 0.76f, .piece = snare, .group = 0, .role = main_stroke, .accent = 1});
        if (in(e, {3, 7, 11, 15}))
            items.push_back(Item{.weight = 0.38f, .piece = snare, .group = 1, .role = ghost});
        break;
    case 3: {
        // Twelve slots form four triplets. The ride skips the middle of each, slots 1, 4, 7 and
        // 10, and ghost snares fill two of those gaps.
        const std::uint64_t l = slot % 12;
        if (in(l, {0, 6}))
            items.push_back(Item{.weight = 0.70f, .piece = ride, .group = 4});
        if (in(l, {2, 3, 5, 8, 9, 11}))
            items.push_back(Item{.weight = 0.50f, .piece = ride, .group = 4});
        if (in(l, {0, 7}))
            items.push_back(Item{.weight = 0.42f, .piece = kick, .group = 7});
        if (in(l, {3, 9}))
            items.push_back(Item{.weight = 0.48f, .piece = pedal_hat, .group = 4});
        if (in(l, {4, 10}))
            items.push_back(Item{.weight = 0.34f, .piece = snare, .group = 1, .role = ghost});
        break;
    }
    case 4:
        items.push_back(even ? Item{.weight = 0.82f, .piece = kick, .group = 3}
                             : Item{.weight = 0.66f, .piece = kick, .group = 3});
        if (even)
            items.push_back(Item{.weight = 0.55f, .piece = closed_hat, .group = 7});
        if (in(e, {4, 12}))
            items.push_back(Item{
                .weight = 0.90f, .piece = snare, .group = 0, .role = main_stroke, .accent = 1});
        break;
    case 5:
        if (!even)
            break;
        items.push_back(Item{.weight = 0.48f, .piece = closed_hat, .group = 7});
        if (in(e, {0, 4, 8, 12}))
            items.push_back(
                Item{.weight = 0.78f, .piece = kick, .group = 2, .role = main_stroke, .accent = 1});
        if (in(e, {4, 12}))
            items.push_back(Item{
                .weight = 0.72f, .piece = snare, .group = 0, .role = main_stroke, .accent = 1});
        break;
    case 6:
        // The same slot serves as pattern position and section position here, which suits a caller
        // whose steps cover the whole section, as place_clock_free does.
        return build_pattern_items(e, slot, section_slots, section_byte);
    case 7:
        if (!even)
            break;
        items.push_back(Item{.weight = 0.68f, .piece = closed_hat, .group = 7});
        if (in(e, {0, 6, 10}))
            items.push_back(
                Item{.weight = 0.90f, .piece = kick, .group = 7, .role = main_stroke, .accent = 1});
        if (in(e, {4, 12}))
            items.push_back(Item{
                .weight = 0.92f, .piece = snare, .group = 0, .role = main_stroke, .accent = 1});
        break;
    case 8:
        if (in(e, {0, 8})) {
            items.push_back(
                Item{.weight = 0.74f, .piece = kick, .group = 7, .role = main_stroke, .accent = 1});
            items.push_back(Item{.weight = 0.48f, .piece = snare, .group = 1, .role = ghost});
        } else if (in(e, {4, 12})) {
            items.push_back(Item{
                .weight = 0.82f, .piece = snare, .group = 0, .role = main_stroke, .accent = 1});
            items.push_back(Item{.weight = 0.40f, .piece = pedal_hat, .group = 7});
        } else if (in(e, {2, 6, 10, 14})) {
            items.push_back(Item{.weight = 0.48f, .piece = snare, .group = 1, .role = ghost});
        }
        break;
    default:
        // The phase groove (9) has no templates; neither has an unknown type.
        break;
    }
    return items;
}

// Supplies the hat or ride for one timekeeping step, with weights matching the templates. Grooves
// 8 and 9 get nothing from it, so they have no hat or ride from this source.
std::optional<GrooveTemplateItem> groove_filler_item(std::uint8_t groove_type,
                                                     std::uint64_t grid_index, std::uint64_t slot,
                                                     std::uint64_t section_slot,
                                                     std::uint64_t section_slots,
                                                     std::uint8_t section_byte) {
    switch (groove_type) {
    case 0:
    case 5:
        return Item{.weight = 0.48f, .piece = closed_hat, .group = 7};
    case 1:
        return Item{.weight = 0.62f, .piece = closed_hat, .group = 7};
    case 2:
        // Strong and weak hats alternate by the index on the timekeeping grid, so the pattern
        // adapts to the subdivision in use.
        return grid_index % 2 == 0 ? Item{.weight = 0.52f, .piece = closed_hat, .group = 7}
                                   : Item{.weight = 0.36f, .piece = closed_hat, .group = 7};
    case 3:
        // The middle of each triplet rests, as in the template. Slots 0 and 6 of the bar take the
        // stronger ride.
        if (slot % 3 == 1)
            return std::nullopt;
        return slot % 6 == 0 ? Item{.weight = 0.70f, .piece = ride, .group = 4}
                             : Item{.weight = 0.50f, .piece = ride, .group = 4};
    case 4:
        // Groove 4 plays its hat on alternate grid steps, half as often as the kick in its
        // template.
        if (grid_index % 2 == 1)
            return std::nullopt;
        return Item{.weight = 0.55f, .piece = closed_hat, .group = 7};
    case 6:
        return build_hat(build_position(section_slot, section_slots), section_byte);
    case 7:
        return Item{.weight = 0.68f, .piece = closed_hat, .group = 7};
    default:
        return std::nullopt;
    }
}

GrooveHit make_groove_hit(const ChordSpan& span, const GrooveTemplateItem& item,
                          const GrooveRequest& request,
                          const std::optional<std::string>& section_label, float start, float end,
                          std::uint8_t section_byte) {
    // Strength is weight times intensity, with ghosts scaled once more. A ghost of 0.38 at
    // intensity 1 and ghost level 0.5 gives 0.19. The level is held between 0.1 and 0.85, so a
    // level of 0 makes ghosts faint, not silent.
    float strength = item.weight * request.intensity;
    if (item.role == groove_role_ghost)
        strength *= clamp_nan_low(request.ghost_level, 0.1f, 0.85f);
    GrooveHit hit;
    hit.span_label = span.label;
    hit.groups = {item.group};
    hit.section_label = section_label;
    hit.start = start;
    hit.end = end;
    hit.strength = clamp_nan_low(strength, 0.0f, 1.0f);
    hit.accent = item.accent;
    hit.role = item.role;
    hit.piece = item.piece;
    hit.section_byte = section_byte;
    return hit;
}

// Simultaneous hits are ordered by piece code, and the stable sort keeps equal pieces in the order
// they were added, so the result is repeatable.
void sort_groove_hits_by_time(std::vector<GrooveHit>& hits) {
    std::stable_sort(hits.begin(), hits.end(), [](const GrooveHit& a, const GrooveHit& b) {
        if (a.start < b.start)
            return true;
        if (b.start < a.start)
            return false;
        return a.piece < b.piece;
    });
}

std::expected<GrooveTiming, DrumPatternError>
generate_groove_timing(const ChordSpan& span, GrooveRequest request,
                       const std::optional<std::string>& section_label, std::uint8_t section_byte,
                       bool first_span, const std::optional<SectionWindow>& section_window) {
    // A reversed span shrinks to a short one at its earlier time: start 5 and end 3 give 3 to
    // 3.01. If one endpoint is NaN, fmin and fmax take the other; if both are, the finiteness test
    // below fails.
    const float lo = std::fmin(span.start_seconds, span.end_seconds);
    const float hi = std::fmax(span.end_seconds, lo + 0.01f);
    if (!std::isfinite(lo) || !std::isfinite(hi))
        return std::unexpected(timing());
    // Swing ratios run from 1, which is even, to 3, and are checked before a route is chosen so
    // that all three can rely on them.
    if (request.feel && request.feel->kind == rhythm::GrooveFeelKind::Swing &&
        !(std::isfinite(request.feel->ratio) && request.feel->ratio >= 1.0f &&
          request.feel->ratio <= 3.0f)) {
        return std::unexpected(timing());
    }
    Placement placement{span, request, section_label, section_byte, KitSet(request.kit_pieces), lo,
                        hi,   {}};
    std::expected<void, DrumPatternError> placed;
    // The phase groove is tested first because it builds its own clock, whatever the clock kind.
    if (request.groove_type == phase_groove_type) {
        placed = place_phase_groove(placement, first_span);
    } else if (request.clock_kind == 0 && request.beat_times.size() < 2) {
        // Kind 0 without a usable beat map divides the span evenly instead. Other kinds still
        // ask for a beat map, and the clock refuses one of fewer than two times.
        placed = place_clock_free(placement, first_span);
    } else {
        placed = place_on_clock(placement, first_span, section_window);
    }
    if (!placed)
        return std::unexpected(placed.error());
    sort_groove_hits_by_time(placement.hits);
    GrooveTiming result;
    result.hits = std::move(placement.hits);
    // The request was taken by value, so its kit list can be moved into the result. This must wait
    // until placement is finished, because Placement refers to the same request.
    result.kit_pieces = std::move(request.kit_pieces);
    result.window_end = hi;
    result.groove_type = request.groove_type;
    return result;
}

} // namespace arranger
