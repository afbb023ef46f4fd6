/*
 * Generates the bass notes of a single chord span and provides the two passes that finish a joined
 * line. A span is checked, divided into cells by a pattern or a planned grid, and each cell is
 * timed by plain swing or a groove feel before it becomes a note. Times are in seconds and are
 * held inside the span. The sorting pass must run before the connecting pass, which rewrites
 * approach notes by looking at the notes on either side.
 */
#include "arranger/bassline/bass_line_sections.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "arranger/bassline/jazz/walking.hpp"
#include "arranger/bassline/lines/line_section.hpp"
#include "arranger/bassline/pitch_rules.hpp"

namespace arranger {
namespace {

// The most cells one chord span may receive; a larger cap would let one long span ask for an
// unbounded cell list.
constexpr std::uint64_t slot_cap_limit = 256;

// Both ends are allowed: 1 and 3 pass, while NaN and infinities do not.
bool valid_swing_ratio(float ratio) {
    return std::isfinite(ratio) && ratio >= 1.0f && ratio <= 3.0f;
}

// The number of steps a span receives. A span that is a hair longer than a whole number of
// steps (float noise from seconds computed off ticks) must not gain a sliver step, so values
// within a small relative tolerance of an integer round to it; the rest round up.
std::uint64_t step_count(const BassLineOptions& options, float s, float e, float span) {
    double n = 0.0;
    if (options.tempo_bpm) {
        const double subdivision = options.subdivision == 0 ? 1.0 : options.subdivision;
        // Steps per second. At tempo 120 with subdivision 2 the rate is 4, so a 2 second span
        // gives 8 steps and a 2.1 second span gives 8.4, rounded up to 9.
        const double rate =
            subdivision * std::fmax(static_cast<double>(*options.tempo_bpm), 1.0) / 60.0;
        const double raw = rate * std::fmax(static_cast<double>(span), 0.01);
        // The tolerance grows with the times themselves because float spacing does. For a span
        // from 100 to 102 at a rate of 4 it is 202 / 2^21 * 4, about 0.0004 of a step, so 8.0002
        // steps still count as 8. It never exceeds a hundredth of a step.
        const double magnitude = std::fmax(
            std::fmax(std::fabs(static_cast<double>(s)) + std::fabs(static_cast<double>(e)),
                      static_cast<double>(span)),
            0.01);
        const double tolerance = std::fmin(magnitude * 0x1p-21 * rate, 0.01);
        const double nearest = std::round(raw);
        n = std::fabs(raw - nearest) <= tolerance ? nearest : std::ceil(raw);
        n = std::fmax(n, 1.0);
    } else {
        // Without a tempo the span gets at least one full pass of the pattern, or more steps if
        // more beats fall inside it.
        n = static_cast<double>(line_pattern_rows(options.mode).size());
        if (options.beat_times.size() >= 2) {
            std::size_t inside = 0;
            // The final beat time is left out of the count, as it only closes the last interval.
            // The small margin keeps a beat lying on the end of the span from being counted here
            // as well as in the next span.
            for (std::size_t i = 0; i + 1 < options.beat_times.size(); ++i) {
                const float t = options.beat_times[i];
                if (t >= s - 0.000001f && t < e - 0.000001f)
                    ++inside;
            }
            n = std::fmax(n, static_cast<double>(inside));
        }
    }
    const std::uint64_t cap = std::max<std::uint64_t>(options.max_slots, 1);
    // NaN and values past the cap both end at the cap; the cap is at most a few hundred.
    if (!(n < static_cast<double>(cap)))
        return cap;
    return std::max<std::uint64_t>(static_cast<std::uint64_t>(n), 1);
}

} // namespace

std::expected<std::vector<LineNote>, BassLineError>
generate_bass_line_section(const ChordSpan& span, const BassLineOptions& options,
                           const std::optional<std::string>& section_label,
                           std::uint8_t groove_role) {
    const auto timing = [] { return std::unexpected(BassLineError::invalid_timing()); };
    if (!std::isfinite(span.start_seconds) || !std::isfinite(span.end_seconds) ||
        !std::isfinite(options.intensity)) {
        return timing();
    }
    // This branch returns before the groove and max_slots checks below, so those do not apply to
    // it. The lone span is wrapped in a chart as a loose span, which is why the label and role are
    // written onto the notes afterwards.
    if (options.mode == BassLineMode::jazz_walking) {
        BassLineChart chart;
        chart.loose_spans.push_back(span);
        auto notes = generate_walking_bass(chart, options, 0);
        if (!notes)
            return std::unexpected(notes.error());
        for (auto& note : *notes) {
            note.section_label = section_label;
            note.groove_role = groove_role;
        }
        return notes;
    }
    if (options.groove && options.groove->kind == rhythm::GrooveFeelKind::Swing &&
        !valid_swing_ratio(options.groove->ratio)) {
        return timing();
    }
    if (options.max_slots > slot_cap_limit)
        return timing();
    const auto chord = harmony::parse_chord_symbol(span.label);
    if (!chord)
        return std::unexpected(bass_error_from_chord_error(chord.error()));

    // A reversed or empty span becomes a hundredth of a second starting at the earlier time: 5 to
    // 3 turns into 3 to 3.01. This keeps the length, and so the step, above zero.
    const float s = std::fmin(span.start_seconds, span.end_seconds);
    const float e = std::fmax(s + 0.01f, span.end_seconds);
    const float length = e - s;
    const std::uint64_t n = step_count(options, s, e, length);
    const float d = length / static_cast<float>(n);

    // A chord bass of 12 or more is not a pitch class, so the root is used instead.
    const std::uint8_t anchor_class = chord->bass < 12 ? chord->bass : chord->root;
    const auto anchor = nearest_bass_position(anchor_class, options, BassPositionMetric::Height, 0);
    if (!anchor)
        return std::unexpected(anchor.error());

    std::vector<LineCell> cells;
    // The planned grid sets its own cells, so the step count n does not shape them; only the swing
    // offset still uses d.
    if (options.mode == BassLineMode::country_two_beat) {
        auto grid = plan_line_section_grid(options, s, e);
        if (!grid)
            return std::unexpected(grid.error());
        cells = std::move(*grid);
    } else {
        cells = expand_line_pattern(line_pattern_rows(options.mode), s, e, d, 0, n);
    }
    const auto clock = section_feel_clock(options);
    if (!clock)
        return std::unexpected(clock.error());

    std::vector<LineNote> notes;
    notes.reserve(cells.size());
    for (std::size_t i = 0; i < cells.size(); ++i) {
        const LineCell& cell = cells[i];
        const float t0 = cell.start;
        const float t1 = cell.end;
        float start = t0;
        float end = t1;
        if (!options.groove) {
            // Every second cell is delayed by a share of the step: with d at 0.25 and swing at 0.1
            // it starts 0.025 seconds late. The start stays a quarter step short of the span end,
            // and the end is rebuilt from the gate so that the note keeps its length where there
            // is room.
            if (i % 2 == 1 && options.swing > 0.0f && options.subdivision != 1) {
                start = std::min(t0 + options.swing * d, e - d / 4.0f);
                end = std::min(e, start + d * cell.gate);
            }
            end = std::max(start + 0.01f, end);
        } else if (options.subdivision == 1) {
            // One note per beat has no off-beat to move, so the groove leaves the times alone and
            // only a minimum length is enforced.
            end = std::max(t0 + 0.001f, t1);
        } else {
            const auto felt_start = apply_feel_to_time(*clock, options, *options.groove, t0);
            if (!felt_start)
                return std::unexpected(felt_start.error());
            const auto felt_end = apply_feel_to_time(*clock, options, *options.groove, t1);
            if (!felt_end)
                return std::unexpected(felt_end.error());
            // The feel can push a time out of the span, so both ends are clamped. The inner min
            // matters because std::clamp is undefined when its lower bound is above its upper one.
            start = std::clamp(*felt_start, s, e - 0.001f);
            end = std::clamp(*felt_end, std::min(start + 0.001f, e), e);
        }
        // The minimum lengths added above may reach past the span, so the end is cut once more.
        end = std::min(e, end);
        auto note = shape_line_section_notes(*chord, *anchor, cell.velocity, cell.role,
                                             cell.articulation, cell.accent, options, start, end);
        if (!note)
            return std::unexpected(note.error());
        // At very large times a thousandth of a second is lost to float rounding, leaving start
        // equal to end. One such note fails the whole span.
        if (!std::isfinite(note->start) || !std::isfinite(note->end) ||
            !(note->start < note->end)) {
            return timing();
        }
        note->section_label = section_label;
        note->groove_role = groove_role;
        notes.push_back(std::move(*note));
    }
    return notes;
}

void sort_line_notes_by_beat(std::vector<LineNote>& notes) {
    // Partial ordering: a NaN is neither below nor above anything, so it keeps its place
    // among equals.
    std::stable_sort(notes.begin(), notes.end(), [](const LineNote& a, const LineNote& b) {
        // Earlier start first, then earlier end; notes equal in both keep the order in which they
        // were generated.
        if (a.start < b.start)
            return true;
        if (b.start < a.start)
            return false;
        return a.end < b.end;
    });
}

void add_line_connecting_notes(std::vector<LineNote>& notes, const BassLineOptions& options) {
    // This is the walking_jazz pattern, not jazz_walking, whose notes come from the walking
    // generator.
    if (options.mode != BassLineMode::walking_jazz)
        return;
    for (std::size_t i = 0; i + 1 < notes.size(); ++i) {
        LineNote& note = notes[i];
        const LineNote& next = notes[i + 1];
        if (note.role != BassStepKind::Approach || next.role != BassStepKind::Root)
            continue;
        // The approach must lead almost directly into the root: a 0.4 second note allows a gap of
        // up to 0.21 seconds. Overlapping notes pass, and the negated test also skips a NaN.
        const float gap = next.start - note.end;
        if (!(gap <= std::fmax(note.end - note.start, 0.01f) * 0.5f + 0.01f))
            continue;
        if (next.position.pitch.pitch_class >= 12)
            continue;
        const int p = next.position.pitch.midi;
        const int c = next.position.pitch.pitch_class;
        // The candidates are judged by their distance from the note before the approach. The first
        // note of a line has none, so the root stands in, both candidates are one semitone away
        // and the lower wins if it can be played.
        const int reference = i > 0 ? static_cast<int>(notes[i - 1].position.pitch.midi) : p;
        std::optional<fret::FretPosition> chosen;
        int chosen_distance = 0;
        // The lower neighbour is tried first and keeps a tie.
        for (const int offset : {-1, 1}) {
            // Adding 12 keeps the remainder from going negative: pitch class 0 with offset -1
            // becomes 11.
            const auto position = nearest_bass_position(
                static_cast<std::uint8_t>((c + offset + 12) % 12), options,
                BassPositionMetric::Distance, static_cast<std::int16_t>(p + offset));
            // The search may settle on another octave, which would no longer be a semitone step,
            // so only the exact pitch is accepted.
            if (!position || position->pitch.midi != p + offset)
                continue;
            const int distance = std::abs(p + offset - reference);
            // With the previous note at 48 and the root at 45, 44 is 4 away and 46 is 2 away, so
            // 46 replaces 44.
            if (!chosen || distance < chosen_distance) {
                chosen = *position;
                chosen_distance = distance;
            }
        }
        // If neither neighbour can be played the note keeps its old position; this is not an
        // error.
        if (chosen)
            note.position = *chosen;
    }
}

} // namespace arranger
