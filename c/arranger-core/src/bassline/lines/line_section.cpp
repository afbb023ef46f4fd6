/*
 * Supplies the shared parts from which bass lines are built: pattern tables, time cells, beat
 * clocks and fretboard positions. A pattern becomes cells either through expand_line_pattern,
 * which lays rows on evenly spaced slots, or through plan_line_section_grid, which aligns the
 * two-beat pattern with bars on the beat clock. shape_line_section_notes turns a role, a chord and
 * an anchor position into a note, using nearest_bass_position to find where to play it.
 * section_feel_clock makes the clock that both the grid and apply_feel_to_time need to move
 * between seconds and beats. Nothing is kept between calls.
 */
#include "arranger/bassline/lines/line_section.hpp"

#include "harmony/note/pitch.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <optional>

#include "bassline/feel_clock.hpp"

namespace arranger {
namespace {

using A = BassArticulation;
using R = BassStepKind;

// line_pattern_rows hands out spans over these tables without copying, which works because they
// live as long as the program. A table's length is the length of its cycle in expand_line_pattern,
// so this single row repeats on each slot.
constexpr std::array<LinePatternRow, 1> neutral_rows{{{0.72f, 0.95f, R::Root, A::Sustain, true}}};
constexpr std::array<LinePatternRow, 4> rock_rows{{
    {0.86f, 0.78f, R::Root, A::Pick, true},
    {0.74f, 0.72f, R::Root, A::Pick, false},
    {0.78f, 0.72f, R::Fifth, A::Pick, false},
    {0.76f, 0.72f, R::Root, A::Pick, false},
}};
// Sounding notes and ghost notes alternate, so the even slots carry the line and the odd ones only
// the pulse.
constexpr std::array<LinePatternRow, 8> funk_rows{{
    {0.88f, 0.48f, R::Root, A::Slap, true},
    {0.38f, 0.35f, R::GhostNote, A::Ghost, false},
    {0.82f, 0.45f, R::Octave, A::Pop, true},
    {0.32f, 0.35f, R::GhostNote, A::Ghost, false},
    {0.76f, 0.48f, R::Fifth, A::Finger, false},
    {0.30f, 0.35f, R::GhostNote, A::Ghost, false},
    {0.78f, 0.45f, R::Octave, A::Pop, false},
    {0.28f, 0.35f, R::GhostNote, A::Ghost, false},
}};
constexpr std::array<LinePatternRow, 4> walking_jazz_rows{{
    {0.76f, 0.88f, R::Root, A::Legato, true},
    {0.68f, 0.82f, R::Third, A::Legato, false},
    {0.70f, 0.82f, R::Fifth, A::Legato, false},
    {0.66f, 0.82f, R::Approach, A::Legato, false},
}};
constexpr std::array<LinePatternRow, 4> metal_rows{{
    {0.94f, 0.55f, R::Root, A::PalmMute, true},
    {0.78f, 0.45f, R::Root, A::PalmMute, false},
    {0.82f, 0.45f, R::Root, A::PalmMute, false},
    {0.86f, 0.55f, R::Octave, A::Pick, true},
}};
constexpr std::array<LinePatternRow, 4> pop_rows{{
    {0.78f, 0.78f, R::Root, A::Finger, true},
    {0.62f, 0.62f, R::Fifth, A::Finger, false},
    {0.70f, 0.62f, R::Octave, A::Finger, false},
    {0.66f, 0.72f, R::Root, A::Finger, false},
}};
// plan_line_section_grid reads rows 0 and 1 by index, so this table needs at least two rows.
constexpr std::array<LinePatternRow, 2> country_rows{{
    {0.82f, 0.68f, R::Root, A::Finger, true},
    {0.68f, 0.62f, R::Fifth, A::Finger, false},
}};

// The grid's bar count is bounded so that one span can never ask for an unbounded cell list.
constexpr std::int64_t grid_pulse_budget = 1'000'000;

LineCell cell_from_row(const LinePatternRow& row, float start, float end) {
    return {start, end, row.velocity, row.gate, row.role, row.articulation, row.accent};
}

// Span times arrive as 32-bit seconds rounded from exact tick times, so a chord that starts on
// a downbeat may lie up to half a float step after or before it: at 19.2 s and 100 BPM that is
// already more than a microbeat, and the error grows with the time. The grid tests therefore
// allow the beats that a few float steps (2^-21 of the time) cover at each span boundary, never
// less than a microbeat and never more than a quarter pulse so that neighbouring pulses stay
// apart. The allowance depends on the boundary alone, so a time shared by two spans gives its
// downbeat to exactly one of them.
constexpr double float_time_tolerance = 0x1p-21;
constexpr double least_beat_allowance = 1e-6;

// Turns the rounding error of a time in seconds into beats. At 19.2 s the step is about 9e-6 s,
// roughly 1.5e-5 beats at 100 BPM, which is above the floor and so is used as it is. At time zero
// the step is zero and the floor applies.
std::optional<double> rounding_allowance(const rhythm::BeatClock& clock, float seconds, double beat,
                                         double pulse) {
    const float step =
        static_cast<float>(std::fabs(static_cast<double>(seconds)) * float_time_tolerance);
    const auto later = detail::beat_at(clock, seconds + step);
    const auto earlier = detail::beat_at(clock, seconds - step);
    if (!later || !earlier)
        return std::nullopt;
    // The clock may run at different rates before and after the boundary, so both sides are
    // measured and the wider one counts.
    const double width = std::fmax(std::fabs(*later - beat), std::fabs(beat - *earlier));
    return std::fmin(std::fmax(width, least_beat_allowance), pulse / 4.0);
}

} // namespace

std::span<const LinePatternRow> line_pattern_rows(BassLineMode mode) {
    switch (mode) {
    case BassLineMode::neutral:
        return neutral_rows;
    case BassLineMode::rock_eighth_drive:
        return rock_rows;
    case BassLineMode::funk_octave_ghost:
        return funk_rows;
    case BassLineMode::walking_jazz:
        return walking_jazz_rows;
    case BassLineMode::metal_low_pedal:
        return metal_rows;
    case BassLineMode::pop_pocket:
        return pop_rows;
    case BassLineMode::country_two_beat:
        return country_rows;
    case BassLineMode::jazz_walking:
        // This mode has no table; it gets the empty span below, which expand_line_pattern turns
        // into no cells.
        break;
    }
    return {};
}

// Lays the rows on slots first_slot up to, but not including, end_slot. Slots are numbered from
// span_start whatever first_slot is, so an expansion that begins at slot 6 of a four-row pattern
// begins with row 2. The slot range alone decides how many cells come out; the span end only
// shortens them.
std::vector<LineCell> expand_line_pattern(std::span<const LinePatternRow> rows, float span_start,
                                          float span_end, float slot_length, std::size_t first_slot,
                                          std::size_t end_slot) {
    std::vector<LineCell> cells;
    if (rows.empty() || end_slot <= first_slot)
        return cells;
    cells.reserve(end_slot - first_slot);
    for (std::size_t i = first_slot; i < end_slot; ++i) {
        const LinePatternRow& row = rows[i % rows.size()];
        // Each start is computed from the slot number instead of being added up, so rounding does
        // not build up along the span. With a span start of 10 and slots of 0.25 s, slot 3 starts
        // at 10.75, and a gate of 0.72 ends it at 10.93.
        const float start = span_start + static_cast<float>(i) * slot_length;
        // fmin keeps the span end when the candidate is not a number.
        const float end = std::fmin(span_end, start + slot_length * row.gate);
        cells.push_back(cell_from_row(row, start, end));
    }
    return cells;
}

// Places the two-beat pattern on the bars that the span touches and clips each cell to the span.
// Cells follow the metre, not the span start, so a chord that enters in mid-bar gets its first
// cell at the next cell position. An empty list is a valid result; only unusable timing is an
// error.
std::expected<std::vector<LineCell>, BassLineError>
plan_line_section_grid(const BassLineOptions& options, float span_start, float span_end) {
    const auto fail = [] { return std::unexpected(BassLineError::invalid_timing()); };
    const auto grid = detail::pulse_grid(options.numerator, options.denominator);
    if (!grid)
        return fail();
    const double pulse = grid->pulse;
    const std::int64_t pulses = grid->pulses;
    const double bar_length = grid->bar_length;

    const auto clock = section_feel_clock(options);
    if (!clock)
        return std::unexpected(clock.error());
    const auto b0 = detail::beat_at(*clock, span_start);
    const auto b1 = detail::beat_at(*clock, span_end);
    if (!b0 || !b1 || !std::isfinite(*b0) || !std::isfinite(*b1) || *b0 >= *b1)
        return fail();
    const auto slack0 = rounding_allowance(*clock, span_start, *b0, pulse);
    const auto slack1 = rounding_allowance(*clock, span_end, *b1, pulse);
    if (!slack0 || !slack1 || !std::isfinite(*slack0) || !std::isfinite(*slack1))
        return fail();
    // Both limits move earlier by their allowance, and the test below includes the lower one but
    // not the upper one. If a shared boundary meant for beat 32 reads 32.000002, both spans
    // compute the same limit just below 32: the earlier span leaves that downbeat out and the
    // later one takes it.
    const double lower = *b0 - *slack0;
    const double upper = *b1 - *slack1;

    const auto bars = detail::bars_touched(*grid, *b0, *b1);
    if (!bars)
        return fail();
    const std::int64_t first = bars->first;
    const std::int64_t last = bars->last;
    std::vector<LineCell> cells;
    if (first > last)
        return cells;
    // The count is formed in 128 bits, as the difference of two extreme 64-bit bar numbers could
    // overflow.
    const detail::int128 bar_count = static_cast<detail::int128>(last) - first + 1;
    // Dividing the budget avoids a product that might overflow. With four pulses to the bar, up to
    // 250,000 bars are accepted.
    if (bar_count > grid_pulse_budget / pulses)
        return fail();

    const auto rows = line_pattern_rows(BassLineMode::country_two_beat);
    // Short bars take a cell per pulse; longer ones pair their pulses, an odd last pulse alone.
    const std::int64_t pulses_per_cell = pulses < 4 ? 1 : 2;
    for (std::int64_t bar = first; bar <= last; ++bar) {
        for (std::int64_t k = 0; k < pulses; k += pulses_per_cell) {
            // Five pulses give cells of 2, 2 and 1, while a bar of three gives three single cells.
            const std::int64_t cell_pulses = std::min(pulses_per_cell, pulses - k);
            const double m = static_cast<double>(bar) * bar_length + static_cast<double>(k) * pulse;
            if (m < lower || m >= upper)
                continue;
            // The first row marks the downbeat; the remaining cells in the bar all use the second.
            const LinePatternRow& row = rows[k == 0 ? 0 : 1];
            const auto start = detail::time_at(*clock, m);
            // The gate applies to the whole cell, so a paired cell sounds for twice as many beats
            // as a single one with the same row.
            const auto end =
                detail::time_at(*clock, m + static_cast<double>(row.gate) *
                                                static_cast<double>(cell_pulses) * pulse);
            if (!start || !end)
                return fail();
            // A downbeat admitted by the allowance may lie just before the span, so its start is
            // pulled up to the span start.
            const float s = std::fmax(span_start, *start);
            const float e = std::fmin(span_end, *end);
            // A cell left without length by the clipping is dropped, and the rest of the grid goes
            // on.
            if (e > s)
                cells.push_back(cell_from_row(row, s, e));
        }
    }
    return cells;
}

// Makes the clock from the tempo or beat times in the options. Whether a tempo was given is passed
// separately from its value, so the 0 that stands in for a missing tempo is not taken for a real
// one. Any failure is reported as invalid timing.
std::expected<rhythm::BeatClock, BassLineError> section_feel_clock(const BassLineOptions& options) {
    auto clock = detail::make_beat_clock(options.tempo_bpm.has_value(), options.beat_times,
                                         options.tempo_bpm.value_or(0.0f), options.start_offset);
    if (!clock)
        return std::unexpected(BassLineError::invalid_timing());
    return std::move(*clock);
}

// Applies a groove feel to a time by converting it to a beat, shifting the beat and converting
// back. The same clock must serve both conversions, or the time would move even without any feel.
std::expected<float, BassLineError> apply_feel_to_time(const rhythm::BeatClock& clock,
                                                       const BassLineOptions& options,
                                                       rhythm::GrooveFeel feel, float time) {
    const auto beat = detail::beat_at(clock, time);
    if (!beat)
        return std::unexpected(BassLineError::invalid_timing());
    const auto felt =
        detail::swing_position(feel, options.numerator, options.denominator, false, *beat);
    if (!felt)
        return std::unexpected(BassLineError::invalid_timing());
    const auto result = detail::time_at(clock, *felt);
    if (!result)
        return std::unexpected(BassLineError::invalid_timing());
    return *result;
}

// Scores a position, lower being better. The Distance metric counts semitones from the target in
// either direction; otherwise the height above the lowest open string counts and the target is
// ignored. A pitch exactly on target costs 0.6 at fret 5 but -0.35 on an open string when those
// are allowed, so equal pitches are settled by hand position.
float score_bass_position(const fret::FretPosition& position, BassPositionMetric metric,
                          std::int16_t target, const BassLineOptions& options) {
    const int midi = position.pitch.midi;
    const int d = metric == BassPositionMetric::Distance
                      ? std::abs(midi - target)
                      : midi - static_cast<int>(fret::lowest_open_string(options.tuning).midi);
    float score = 0.12f * static_cast<float>(position.fret) + static_cast<float>(d);
    if (options.prefer_low_strings)
        score += 0.08f * static_cast<float>(position.string);
    if (options.allow_open_strings && position.fret == 0)
        score += -0.35f;
    return score;
}

// Finds the best place on the neck for a pitch class, in whichever octave scores lowest. The
// target only steers the choice, so the result can lie far from it when nothing nearer is
// playable.
std::expected<fret::FretPosition, BassLineError>
nearest_bass_position(std::uint8_t pitch_class, const BassLineOptions& options,
                      BassPositionMetric metric, std::int16_t target) {
    std::optional<fret::FretPosition> best;
    float best_score = 0.0f;
    for (const auto& position :
         fret::positions_of_pitch_class(options.tuning, pitch_class, options.max_fret)) {
        if (position.fret == 0 && !options.allow_open_strings)
            continue;
        const float score = score_bass_position(position, metric, target, options);
        // The first of the minimal positions by (score, fret, string); a NaN score compares
        // equal, so it never displaces anything on its own.
        bool better = !best;
        if (!better) {
            if (score < best_score) {
                better = true;
            } else if (!(best_score < score)) {
                // On equal scores the lower fret wins, then the lower string number, so the result
                // does not depend on the order in which positions are listed.
                better = position.fret < best->fret ||
                         (position.fret == best->fret && position.string < best->string);
            }
        }
        if (better) {
            best = position;
            best_score = score;
        }
    }
    if (!best)
        return std::unexpected(BassLineError::no_bass_position());
    return *best;
}

// Chooses a position for the role and fills in the note. Ghost notes reuse the anchor; the other
// roles set a pitch class and a target pitch near the anchor, then search the neck. The section
// label and groove role are not set here.
std::expected<LineNote, BassLineError>
shape_line_section_notes(const harmony::ChordSymbol& chord, const fret::FretPosition& anchor,
                         float velocity, BassStepKind role, BassArticulation articulation,
                         bool accent, const BassLineOptions& options, float start, float end) {
    LineNote note;
    if (role == BassStepKind::GhostNote) {
        // A ghost is a muted stroke where the hand already is.
        note.position = anchor;
        // A ghost lasts at most 0.02 s, and less if its cell ends sooner.
        end = std::fmin(end, start + 0.02f);
    } else {
        const int root = chord.root;
        // A bass value of 12 or more means the chord names no separate bass, so the root takes its
        // place. Root, Sustain and Octave play this note, while the remaining pitched roles count
        // from the root.
        const int bass = chord.bass < 12 ? chord.bass : root;
        const int a = anchor.pitch.midi;
        // Returns the first interval, in the chord's own order, that the test accepts, or -1 when
        // none does. Zero could not signal a miss, since it is the root's own interval.
        const auto first_interval = [&](auto accept) -> int {
            for (const std::uint8_t interval : chord.intervals) {
                if (accept(static_cast<int>(interval)))
                    return interval;
            }
            return -1;
        };
        int pitch_class = bass;
        int target = a;
        switch (role) {
        case BassStepKind::Root:
        case BassStepKind::Sustain:
        case BassStepKind::GhostNote:
            break;
        case BassStepKind::Fifth: {
            // The range covers altered fifths too. With root 0, a first match of 6 and an anchor
            // at 36, the class is 6 and the target 42. A chord without such an interval falls back
            // to its root near the anchor.
            int t = first_interval([](int i) { return i >= 6 && i <= 8; });
            if (t < 0)
                t = 0;
            pitch_class = root + t;
            target = a + t;
            break;
        }
        case BassStepKind::Octave:
            target = a + 12;
            break;
        case BassStepKind::Third: {
            int t = first_interval([](int i) { return i == 3 || i == 4; });
            // A chord with neither third uses its fourth or second instead, whichever it lists
            // first, and finally the root.
            if (t < 0)
                t = first_interval([](int i) { return i == 5 || i == 2; });
            if (t < 0)
                t = 0;
            pitch_class = root + t;
            target = a + t;
            break;
        }
        case BassStepKind::PassingTone:
            pitch_class = root + 2;
            target = a + 2;
            break;
        case BassStepKind::Approach:
            // Eleven semitones up is the same pitch class as one semitone below the root.
            pitch_class = root + 11;
            target = a + 2;
            break;
        }
        // The sum of root and interval can pass 11, so it is folded back into one octave first:
        // root 9 with a fifth of 7 gives 16, which is class 4.
        const auto position =
            nearest_bass_position(harmony::pitch_class_of(pitch_class), options,
                                  BassPositionMetric::Distance, static_cast<std::int16_t>(target));
        if (!position)
            return std::unexpected(position.error());
        note.position = *position;
    }
    // Ghosts sound at half strength on top of the intensity scaling. The product may exceed 1 and
    // is clamped below.
    const float scaled =
        velocity * options.intensity * (role == BassStepKind::GhostNote ? 0.5f : 1.0f);
    note.start = start;
    note.end = end;
    note.velocity = std::fmax(0.0f, std::fmin(1.0f, scaled));
    note.accent = accent;
    note.role = role;
    note.articulation = articulation;
    return note;
}

} // namespace arranger
