/*
 * Adapts the beat clock, swing and meter functions of the rhythm and sequencer code for the bass
 * line code. A clock made here is passed back in to convert between seconds and beats, while the
 * pulse grid supplies the bar length used to find bars. Errors from swing lose their detail and
 * become empty results.
 */
#include "bassline/feel_clock.hpp"

#include <cmath>
#include <limits>

#include "base/ticks.hpp"
#include "sequencer/timing/entry/clock.hpp"

namespace arranger::detail {

std::optional<rhythm::BeatClock>
make_beat_clock(bool constant_tempo, std::span<const float> beat_times, float tempo, float offset) {
    // Each branch ignores the other's inputs: beat_times is not read for a constant tempo, nor
    // tempo and offset for a beat map.
    if (constant_tempo)
        return rhythm::new_beat_clock(tempo, offset);
    return rhythm::new_beat_clock(beat_times);
}

std::optional<double> beat_at(const rhythm::BeatClock& clock, float seconds) {
    return rhythm::beat_at_time(clock, seconds);
}

std::optional<float> time_at(const rhythm::BeatClock& clock, double beat) {
    return rhythm::time_at_beat(clock, beat);
}

std::optional<double> swing_position(rhythm::GrooveFeel feel, std::uint8_t numerator,
                                     std::uint8_t denominator, bool remove, double beat) {
    const auto moved = rhythm::swing_beat_position(
        feel, sequencer::TimeSignature{numerator, denominator},
        remove ? rhythm::SwingDirection::Remove : rhythm::SwingDirection::Apply, beat);
    if (!moved)
        return std::nullopt;
    return *moved;
}

std::optional<PulseGrid> pulse_grid(std::uint8_t numerator, std::uint8_t denominator) {
    if (!sequencer::validate_time_signature(numerator, denominator))
        return std::nullopt;
    PulseGrid grid;
    grid.dotted = counts_dotted_pulses(numerator, denominator);
    // In quarter-note beats, 6/8 gives a pulse of 12 / 8 = 1.5, two pulses and a bar of 3; 3/4
    // gives a pulse of 1, three pulses and also a bar of 3.
    grid.pulse = (grid.dotted ? 12.0 : 4.0) / denominator;
    grid.pulses = grid.dotted ? numerator / 3 : numerator;
    grid.bar_length = static_cast<double>(grid.pulses) * grid.pulse;
    return grid;
}

std::optional<BarRange> bars_touched(const PulseGrid& grid, double start, double end) {
    const auto first = base::checked_i64(std::floor(start / grid.bar_length));
    // With 4-beat bars, 0 to 8 yields bars 0 and 1. The empty range 4 to 4 yields first 1 and last
    // 0, which means no bar.
    const auto last = base::checked_i64(std::floor((end - 1e-9) / grid.bar_length));
    if (!first || !last)
        return std::nullopt;
    return BarRange{*first, *last};
}

} // namespace arranger::detail
