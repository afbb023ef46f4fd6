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

} // namespace arranger::detail
