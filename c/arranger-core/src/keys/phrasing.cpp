/*
 * Turns planned chord spans into timed, weighted keyboard notes, rests and pedal spans.
 * Composition checks the song and controls, plans the harmony, phrases it and validates the
 * result. Phrasing cuts each span at bar lines, lays a grid of candidate onsets over each piece
 * and lets the chosen pattern accept or refuse each one. The accepted hits of a span are collected
 * first and rendered together, because the length of a note depends on where the next hit falls.
 * Variation comes from a hash of position, seed and span index, so equal input gives equal output.
 */
#include "arranger/keys/phrasing.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <optional>
#include <tuple>

#include "arranger/keys/validation.hpp"
#include "base/draw.hpp"
#include "rhythm/feel/groove.hpp"
#include "sequencer/timing/entry/bars.hpp"

namespace arranger {

namespace {

using base::Tick;

enum class HitMode : std::uint8_t { full, top_two, one_note };

struct Hit {
    HitMode mode = HitMode::full;
    std::uint8_t arpeggio = 0;
    Tick onset = 0;
    bool accented = false;
};

struct Setup {
    Tick length = 0;
    std::uint64_t tpq = 960;
    double ticks_per_ms = 0.0;
    bool lifted = false;
    int velocity_base = 0;
    Tick min_gap = 0;
    double roll_max = 0.0;
    std::int64_t pedal_start_offset = 0;
    std::int64_t pedal_end_offset = 0;
    bool use_pedal = true;
};

Tick saturate_tick(double value) {
    // The negated test also sends NaN to 0. The upper literal rounds to 2 to the power 64 as a
    // double, so whatever reaches the cast fits in 64 bits.
    if (!(value > 0.0))
        return 0;
    if (value >= 18446744073709551615.0)
        return std::numeric_limits<Tick>::max();
    return static_cast<Tick>(value);
}

Tick saturate_tick(float value) {
    return saturate_tick(static_cast<double>(value));
}

// The three section levels: lifted sections play louder and fuller, quiet ones softer.
Setup phrasing_setup(const sequencer::Song& song, float tempo, const KeyboardOptions& options,
                     Tick length) {
    Setup s;
    s.length = length;
    s.tpq = song.ticks_per_quarter;
    // At 960 ticks per quarter and tempo 120 this is 1.92, which makes the minimum gap of 50 ms 96
    // ticks and the largest roll step 40 ticks.
    s.ticks_per_ms =
        static_cast<double>(song.ticks_per_quarter) * static_cast<double>(tempo) / 60000.0;
    int base = 35;
    if (!song.sections.empty()) {
        const std::uint8_t code = song.sections.front().section_kind;
        if (code == 3 || code == 4 || code == 5) {
            base = 41;
            s.lifted = true;
        } else if (code == 1 || code == 7 || code == 9) {
            base = 28;
        }
    }
    const float raised = std::round(options.intensity * 52.0f);
    s.velocity_base =
        static_cast<int>(std::clamp(static_cast<float>(base) + raised, -32768.0f, 32767.0f));
    s.min_gap = saturate_tick(std::ceil(50.0 * s.ticks_per_ms));
    s.roll_max = std::round(21.0 * s.ticks_per_ms);
    // The accent balance shifts the pedal, limited to 1/32 of a quarter at the start and 1/24 at
    // the end. With 960 ticks per quarter, tempo 120 and balance 1, x is 35, so the offsets become
    // 60 + 30 = 90 and -80 - 35 = -115. A negative balance turns both terms round, for 30 and -45
    // at balance -1.
    const Tick x = saturate_tick(
        std::round(s.ticks_per_ms * static_cast<double>(std::fabs(options.accent_balance)) * 18.0));
    const auto tpq = static_cast<std::int64_t>(s.tpq);
    const auto start_term = static_cast<std::int64_t>(std::min<Tick>(s.tpq / 32, x));
    const auto end_term = static_cast<std::int64_t>(std::min<Tick>(s.tpq / 24, x));
    const bool forward = options.accent_balance >= 0.0f;
    s.pedal_start_offset = tpq / 16 + (forward ? start_term : -start_term);
    s.pedal_end_offset = -tpq / 12 + (forward ? -end_term : end_term);
    s.use_pedal = options.pattern != 3 && options.articulation != 2;
    return s;
}

Tick offset_by(Tick tick, std::int64_t offset) {
    return tick + static_cast<Tick>(offset); // wrapping, as the pedal offsets are applied
}

// Which hit, if any, a pattern plays on candidate i of a bar.
std::optional<Hit> pattern_hit(const KeyboardOptions& o, bool lifted, std::size_t i, std::size_t n,
                               std::uint32_t h, bool on_beat, bool pick,
                               const std::array<std::uint8_t, 8>& arpeggio) {
    const std::size_t half = n / 2;
    const std::uint8_t d = o.density;
    const auto full = [] { return Hit{HitMode::full}; };
    const auto top = [] { return Hit{HitMode::top_two}; };
    const auto note = [&] { return Hit{HitMode::one_note, arpeggio[i % 8]}; };
    // Here i counts candidates within one piece of a bar, so a chord that enters mid-bar starts
    // its pattern again at 0. A pattern number outside 1 to 4 plays nothing.
    switch (o.pattern) {
    // The downbeat always sounds. The middle gets a second full chord in lifted sections or when h
    // is even; otherwise two notes fall one candidate earlier. With n = 8 that means candidate 4
    // or candidate 3, and density 2 adds 2 and 6.
    case 1: {
        if (i == 0)
            return full();
        if (d == 0)
            return std::nullopt;
        if (i == half && n >= 3 && (lifted || h % 2 == 0))
            return full();
        if (!lifted && h % 2 == 1 && i + 1 == half)
            return top();
        if ((d == 2 && i % 4 == 2) || pick)
            return top();
        return std::nullopt;
    }
    // An arpeggio. Density 0 keeps the first candidate and those on a beat, density 1 plays single
    // notes on every candidate, and density 2 puts a full chord in the middle and two notes on
    // every fourth candidate.
    case 2: {
        if (!(i == 0 || d >= 1 || on_beat))
            return std::nullopt;
        if (lifted && i == 0)
            return full();
        if (d <= 1)
            return note();
        if (i == half)
            return full();
        if (i % 4 == 3)
            return top();
        return note();
    }
    case 3: {
        const auto at_least_one = [&]() -> std::optional<Hit> {
            if (i % 4 == 3 || pick)
                return top();
            if (d == 2 && (i == half || i % 4 == 1))
                return top();
            return std::nullopt;
        };
        // About one unlifted bar in three is syncopated when density is above 0. With four or more
        // candidates the downbeat stays silent and candidate 1 answers it; shorter pieces keep
        // their opening chord, as they have too little room to shift it.
        if (!lifted && d >= 1 && h % 3 == 0) { // a syncopated bar
            if (n < 4 && i == 0)
                return full();
            if (n >= 4 && i == 1)
                return top();
            if (n >= 4 && i == 0)
                return std::nullopt;
            return at_least_one();
        }
        if (i == 0)
            return full();
        if (d == 0)
            return pick ? std::optional(top()) : std::nullopt;
        return at_least_one();
    }
    case 4:
        if (i == 0)
            return full();
        if (i == half && n >= 4 && (lifted || d == 2))
            return top();
        return std::nullopt;
    default:
        return std::nullopt;
    }
}

struct Accent {
    int velocity = 0;
    double timing_ms = 0.0;
};

// Gives velocity and delay per note, both later scaled by the size of the balance. A negative
// balance favours the top note, which sounds on time while the lower ones lag and soften. Zero or
// above lets the lowest played note lead and the others follow.
Accent accent_profile(float balance, bool top, bool first, bool accented) {
    if (balance < 0.0f) {
        if (top)
            return {5, 0.0};
        if (first)
            return {-4, 10.5};
        return {-8, 5.5};
    }
    if (first)
        return {accented ? 8 : 3, 0.0};
    if (top)
        return {4, 3.8};
    return {accented ? 2 : -5, 2.4};
}

int articulation_offset(std::uint8_t articulation, bool lowest_left, bool top, bool accented) {
    switch (articulation) {
    case 0:
        return lowest_left ? -22 : -17;
    case 2:
        return accented ? 13 : -7;
    case 3:
        return top ? 8 : -6;
    default:
        return 0;
    }
}

// The notes of one span's hits, in hit order.
void play_hits(const Setup& s, const KeyboardOptions& o, const KeyboardHarmonySpan& span,
               std::uint64_t k, const std::vector<Hit>& hits, std::vector<KeyboardEvent>& events) {
    const KeyboardShape& shape = span.notes;
    const std::size_t len = shape.size();
    for (std::size_t x = 0; x < hits.size(); ++x) {
        const Hit& hit = hits[x];
        // The last hit may ring up to the end of the span, so no hit carries over into the next
        // chord.
        const Tick next = x + 1 < hits.size() ? hits[x + 1].onset : span.end;
        const std::uint32_t h2 = keys_hash(hit.onset, o.variation_seed, k);
        Tick delay = 0;
        // Only hits off the accents drift, by 0 to 10 ms times looseness, and by no more than a
        // sixth of the distance to the next hit, which keeps the hits in order.
        if (!hit.accented && !o.quantized)
            delay = std::min<Tick>(base::saturating_sub(next, hit.onset) / 6,
                                   saturate_tick(static_cast<double>(h2 % 11) * s.ticks_per_ms *
                                                 static_cast<double>(o.looseness)));
        const Tick onset = hit.onset + delay;
        int w = 79;
        switch (o.pattern) {
        case 2:
            w = 81;
            break;
        case 3:
            w = 49;
            break;
        case 4:
            w = 98;
            break;
        default:
            w = hit.accented ? 79 : 58;
            break;
        }
        // From here w is the percentage of the available room that a note fills. Articulation 0
        // lengthens it, capping first at 85 so that the result stays at 99 or less; 58 becomes 72
        // and 98 becomes 99.
        if (o.articulation == 2)
            w = 37;
        else if (o.articulation == 0 && o.pattern != 3)
            w = std::min(w, 85) + 14;
        const Tick room = base::saturating_sub(next, onset);
        // Pattern 3 is also capped at two fifths of a quarter, so long gaps do not stretch its
        // stabs. With 960 ticks per quarter and 960 ticks of room, 49 percent would be 470, but
        // the note lasts 384.
        const Tick limit = o.pattern == 3 ? std::max<Tick>(1, 2 * s.tpq / 5) : room;
        const Tick gate = std::max<Tick>(1, std::min(limit, room * static_cast<Tick>(w) / 100));
        const Tick end = onset + gate;
        const auto roll_step =
            static_cast<Tick>(std::min(s.roll_max, static_cast<double>(gate / 6)));
        const double scale =
            1.0 + (static_cast<double>(h2 % 17) - 8.0) * 0.036 * static_cast<double>(o.looseness);
        const int base_velocity = s.velocity_base + (hit.accented ? static_cast<int>(h2 % 9) + 9
                                                                  : static_cast<int>(h2 % 9) - 4);
        const std::size_t first_event = events.size();
        for (std::size_t j = 0; j < len; ++j) {
            if (hit.mode == HitMode::top_two && j + 2 < len)
                continue;
            if (hit.mode == HitMode::one_note && j != hit.arpeggio % len)
                continue;
            const std::uint8_t note = shape[j];
            const bool lowest_left = j == 0 && note < 61;
            const bool top = j == len - 1;
            const bool first = hit.mode == HitMode::top_two ? j + 2 == len : j == 0;
            Accent accent;
            if (o.accent_balance != 0.0f && hit.mode != HitMode::one_note)
                accent = accent_profile(o.accent_balance, top, first, hit.accented);
            const double magnitude = std::fabs(static_cast<double>(o.accent_balance));
            const int velocity_accent =
                static_cast<int>(std::round(static_cast<double>(accent.velocity) * magnitude));
            const double timing =
                o.quantized || o.articulation == 3 ? 0.0 : accent.timing_ms * magnitude * scale;
            // The lag is held to a sixth of the gate, so a note still starts before the shared
            // end.
            Tick offset =
                std::min<Tick>(gate / 6, saturate_tick(std::round(timing * s.ticks_per_ms)));
            // Rolled notes replace the accent delay with evenly spaced starts from the lowest
            // played note upwards. A gate of 758 allows a step of 126, but a roll_max of 40 wins,
            // placing four notes at 0, 40, 80 and 120. Because the step is at most a sixth of the
            // gate, the fourth note starts no later than halfway through it.
            if (o.articulation == 3 && hit.mode != HitMode::one_note) {
                const std::size_t rank = hit.mode == HitMode::top_two ? j - (len - 2) : j;
                offset = static_cast<Tick>(rank) * roll_step; // a rolled chord
            }
            // Sums the section level, hash variation, articulation, accent and voice weight, then
            // limits the result to 18 to 119. With a base of 74 and no other adjustments, the top
            // note gets 77, a low bottom note 64 and inner notes 71.
            const int velocity =
                std::clamp(base_velocity +
                               articulation_offset(o.articulation, lowest_left, top, hit.accented) +
                               velocity_accent +
                               (top           ? 3
                                : lowest_left ? -10
                                              : -3),
                           18, 119);
            events.push_back(KeyboardEvent{onset + offset, end, note,
                                           static_cast<std::uint8_t>(velocity),
                                           static_cast<std::uint8_t>(lowest_left ? 0 : 1)});
        }
        // Delays can make an upper note start before a lower one, so the notes of this hit are put
        // back in start order, with pitch deciding ties.
        std::stable_sort(events.begin() + static_cast<std::ptrdiff_t>(first_event), events.end(),
                         [](const KeyboardEvent& a, const KeyboardEvent& b) {
                             return std::tie(a.start, a.note) < std::tie(b.start, b.note);
                         });
    }
}

} // namespace

// Mixes a position, the seed and the span index into 32 repeatable bits. Phrasing passes the bar
// number for choices that hold for a whole bar, while play_hits passes an onset for choices that
// belong to one hit.
std::uint32_t keys_hash(std::uint64_t value, std::uint64_t seed,
                        std::uint64_t span_index) noexcept {
    const std::uint64_t z = (std::rotl(value, 25) ^ seed) + span_index * base::golden_gamma;
    return static_cast<std::uint32_t>(base::splitmix64(z));
}

std::expected<KeyboardPerformance, KeysError>
phrase_keyboard_comping(const sequencer::Song& song, float tempo,
                        const std::vector<KeyboardHarmonySpan>& harmony, const KeyboardOptions& o) {
    const auto clock = sequencer::song_clock(song);
    if (!clock)
        return std::unexpected(KeysError{clock.error()});
    const Setup s = phrasing_setup(song, tempo, o, clock->length_ticks());
    // Kind 1 selects swing directly. Other codes are limited to 255 before narrowing, so that 257
    // cannot wrap round to 1, and an unknown code plays straight.
    const rhythm::GrooveFeel feel{
        o.groove_kind == 1
            ? rhythm::GrooveFeelKind::Swing
            : rhythm::groove_feel_kind_from_code(
                  static_cast<std::uint8_t>(std::min<std::uint32_t>(o.groove_kind, 255)))
                  .value_or(rhythm::GrooveFeelKind::Straight),
        o.swing_ratio};
    // Shared by all spans and charged for every candidate, including those a pattern refuses, so
    // it bounds the work done as well as the notes produced.
    std::size_t budget = max_keyboard_onsets;
    KeyboardPerformance out;
    for (std::uint64_t k = 0; k < harmony.size(); ++k) {
        const KeyboardHarmonySpan& span = harmony[k];
        if (span.notes.empty()) {
            out.rests.push_back({span.start, span.end});
            continue;
        }
        if (span.end < span.start || span.end > s.length)
            return std::unexpected(KeysError{sequencer::TimingError{
                sequencer::TimingError::InvalidRange{span.start, span.end, s.length}}});
        auto cursor = sequencer::BarCursor::over(*clock, span.start, span.end);
        if (!cursor)
            return std::unexpected(KeysError{std::move(cursor.error())});
        const bool last_span = k + 1 == harmony.size();
        std::vector<Hit> hits;
        while (const auto piece = cursor->next_bar_position()) {
            const sequencer::BarPosition& bar = piece->position;
            const Tick c0 = piece->start_tick;
            const Tick width = piece->end_tick - piece->start_tick;
            const Tick o0 = bar.offset_ticks;
            // False for eighth-note meters such as 6/8, 9/8 and 12/8 without explicit beat groups.
            // Those step in whole pulses with a beat every three, while other meters are split
            // into half pulses.
            const bool simple = !(bar.meter.denominator == 8 && bar.meter.numerator % 3 == 0 &&
                                  bar.meter.numerator >= 6 && bar.beat_groups.empty());
            // A subdivision of 2 halves the pulse and 0.5 doubles it. With a 960-tick unit,
            // subdivision 1 and a simple meter, the step is 480, which gives eight candidates in a
            // 3840-tick bar.
            const Tick pulse = saturate_tick(static_cast<float>(bar.unit_ticks) / o.subdivision);
            const Tick beat = std::max<Tick>(1, pulse);
            const Tick step = simple ? std::max<Tick>(1, pulse / 2) : beat;
            std::vector<Tick> candidates{c0};
            // The grid is anchored to the bar rather than to the chord, so it starts at the last
            // grid line at or before the entry. For o0 = 600 and step 480 that is 480, which
            // counts only if swing moves it past 600. The strict lower bound also stops the chord
            // start, already in the list, from being added twice.
            for (Tick g = o0 / step * step; g < o0 + width; g += step) {
                Tick v = g;
                if (simple)
                    if (const auto swung = rhythm::swing_offset_ticks(feel, g, beat))
                        v = *swung;
                if (o0 < v && v < o0 + width)
                    candidates.push_back(c0 + (v - o0));
            }
            std::vector<Tick> group_starts;
            if (!bar.beat_groups.empty()) {
                Tick at = 0;
                // Holds the start of each group and the end of the last one. Groups of 3, 2 and 2
                // with a 480-tick unit give 0, 1440, 2400 and 3360.
                group_starts.push_back(0);
                for (const std::uint8_t size : bar.beat_groups) {
                    at += size * bar.unit_ticks;
                    group_starts.push_back(at);
                }
            }
            const auto on_beat = [&](Tick tick) {
                const Tick in_bar = o0 + (tick - c0);
                if (!group_starts.empty())
                    return std::ranges::find(group_starts, in_bar) != group_starts.end();
                return in_bar % (simple ? beat : 3 * beat) == 0;
            };
            // One hash serves the whole piece, so the syncopation, middle-chord and pickup choices
            // agree across its candidates. Including k lets two chords in the same bar differ.
            const std::uint32_t h = keys_hash(bar.bar, o.variation_seed, k);
            const std::size_t n = candidates.size();
            const auto a = static_cast<std::uint8_t>(1 + h % 2);
            const auto b = static_cast<std::uint8_t>(2 - h % 2);
            // An odd h gives 0, 1, 2, 1, 0, 2, 1, 2 and an even one swaps the 1s and 2s. These are
            // indices into the shape, reduced modulo its size when played, so a two-note shape
            // reads 2 as its bottom note.
            const std::array<std::uint8_t, 8> arpeggio = {0, b, a, b, 0, a, b, a};
            const auto chance = static_cast<std::uint32_t>(100.0f * o.pickup_chance);
            for (std::size_t i = 0; i < n; ++i) {
                if (budget <= 1)
                    return std::unexpected(
                        KeysError{"Keyboard arrangement exceeds the event limit."});
                --budget;
                const Tick onset = candidates[i];
                // The last hit may lie in the previous bar, so the gap also holds across bar
                // lines. A candidate that comes too soon is skipped before the pattern sees it.
                if (!hits.empty() && onset - hits.back().onset < s.min_gap)
                    continue;
                // A pickup can fall on the last candidate of any piece with at least four, not
                // just before a chord change, but never in the final span. A chance of 0.25
                // accepts the hash remainders 0 to 24.
                const bool pick = i + 1 == n && n >= 4 && !last_span && h % 100 < chance &&
                                  o.pickup_chance > 0.0f;
                const bool beat_hit = on_beat(onset);
                if (auto hit = pattern_hit(o, s.lifted, i, n, h, beat_hit, pick, arpeggio)) {
                    hit->onset = onset;
                    hit->accented = beat_hit || i == 0;
                    hits.push_back(*hit);
                }
            }
        }
        play_hits(s, o, span, k, hits, out.events);
        if (out.events.size() > max_keyboard_events)
            return std::unexpected(KeysError{"Too many keyboard notes."});
        // The span must last at least a quarter. The start moves in by at most 3/32 of a quarter
        // and the end by at most 1/8, so the pedal still goes down before it comes up and the
        // negative end offset cannot wrap below zero.
        if (s.use_pedal && span.end - span.start >= s.tpq && !hits.empty())
            out.pedals.push_back({offset_by(span.start, s.pedal_start_offset),
                                  offset_by(span.end, s.pedal_end_offset)});
    }
    return out;
}

std::expected<KeyboardComping, KeysError>
compose_keyboard_comping(const sequencer::Song& song, float tempo, const KeyboardOptions& o) {
    if (const auto valid = sequencer::validate_song(song); !valid)
        return std::unexpected(KeysError{valid.error()});
    const auto within = [](float v) { return v >= 0.0f && v <= 1.0f; };
    // The range tests are written so that NaN fails them, since any comparison with NaN is false.
    // Pattern 0 is refused because phrasing has no notes for it.
    if (o.pattern == 0 || o.density > 2 || !(std::fabs(o.accent_balance) <= 1.0f) ||
        !(o.subdivision == 2.0f || o.subdivision == 0.5f || o.subdivision == 1.0f) ||
        !within(o.intensity) || !within(o.pickup_chance) || !within(o.looseness))
        return std::unexpected(
            KeysError{"Keyboard needs a resolved pattern and bounded controls."});
    if (o.groove_kind == 1 &&
        !(std::isfinite(o.swing_ratio) && o.swing_ratio >= 1.0f && o.swing_ratio <= 3.0f))
        return std::unexpected(
            KeysError{rhythm::GrooveError{rhythm::GrooveError::Kind::InvalidSwingRatio}});
    auto harmony = plan_keyboard_harmony(song);
    if (!harmony)
        return std::unexpected(std::move(harmony.error()));
    auto phrasing = phrase_keyboard_comping(song, tempo, *harmony, o);
    if (!phrasing)
        return std::unexpected(std::move(phrasing.error()));
    // The harmony is moved only now, after phrasing has finished reading it.
    KeyboardComping comping{song.meter_points,
                            std::move(*harmony),
                            std::move(*phrasing),
                            song.length_ticks,
                            song.ticks_per_quarter,
                            song.time_signature.numerator,
                            song.time_signature.denominator};
    if (auto valid = validate_keyboard_comping(comping); !valid)
        return std::unexpected(std::move(valid.error()));
    return comping;
}

} // namespace arranger
