#include "bassline/feel_clock.hpp"

#include <cmath>
#include <limits>

namespace arranger::detail {

std::optional<rhythm::BeatClock>
make_beat_clock(bool constant_tempo, std::span<const float> beat_times, float tempo, float offset) {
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

std::optional<std::int64_t> floor_to_i64(double value) {
    const double f = std::floor(value);
    // -2^63 is exact in a double; 2^63 is the first value past the range.
    if (!(f >= -9223372036854775808.0 && f < 9223372036854775808.0))
        return std::nullopt;
    return static_cast<std::int64_t>(f);
}

std::int64_t nearest_i64(double value) {
    const double r = std::round(value);
    if (std::isnan(r))
        return 0;
    if (r <= -9223372036854775808.0)
        return std::numeric_limits<std::int64_t>::min();
    if (r >= 9223372036854775808.0)
        return std::numeric_limits<std::int64_t>::max();
    return static_cast<std::int64_t>(r);
}

} // namespace arranger::detail
