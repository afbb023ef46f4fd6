/*
 * Converts between seconds and beat positions in both directions. The factories check their input
 * before building a clock, and the two queries branch on the variant: a tempo is one linear
 * formula, while a beat map picks one interval and interpolates inside it. Results pass through a
 * finiteness check on the way out, so overflow or a degenerate hand-built clock ends in nullopt
 * rather than in infinity or NaN.
 */
#include "rhythm/clock/beats.hpp"

#include <algorithm>
#include <cmath>

#include "base/ticks.hpp"

namespace rhythm {
namespace {

// The smallest magnitude that rounds to infinity as a float (the largest float plus half an
// ulp, where the tie goes to infinity): below it the narrowing is exact IEEE rounding.
constexpr double float_overflow = 0x1.ffffffp127;

// The range test must come before the cast, because a double that rounds past the largest float
// would otherwise come back as infinity.
std::optional<float> narrow_finite(double v) noexcept {
    if (!std::isfinite(v) || std::fabs(v) >= float_overflow)
        return std::nullopt;
    return static_cast<float>(v);
}

std::optional<double> finite(double v) noexcept {
    if (!std::isfinite(v))
        return std::nullopt;
    return v;
}

// A hand-built clock may hold fewer than two times; such a map answers nothing.
const std::vector<float>* usable_times(const BeatClock& clock) noexcept {
    const auto* map = std::get_if<BeatClock::BeatMap>(&clock.time_base);
    const std::vector<float>* times = map != nullptr ? map->beat_times.get() : nullptr;
    return times != nullptr && times->size() >= min_beat_map_times ? times : nullptr;
}

} // namespace

std::optional<BeatClock> new_beat_clock(float bpm, float offset_seconds) {
    // Positive subnormal tempos pass: they are slow, not invalid.
    if (!std::isfinite(bpm) || !(bpm > 0.0f) || !std::isfinite(offset_seconds)) {
        return std::nullopt;
    }
    return BeatClock{BeatClock::Tempo{bpm, offset_seconds}};
}

std::optional<BeatClock> new_beat_clock(std::span<const float> beat_times) {
    if (beat_times.size() < min_beat_map_times || beat_times.size() > max_beat_map_times) {
        return std::nullopt;
    }
    for (std::size_t i = 0; i < beat_times.size(); ++i) {
        if (!std::isfinite(beat_times[i]))
            return std::nullopt;
        if (i > 0) {
            // The interval is what beat_at_time divides by, in single precision.
            const float gap = beat_times[i] - beat_times[i - 1];
            // Equal times would leave a zero interval to divide by. Two finite times can also lie
            // too far apart for a float: -3e38 followed by 3e38 has an infinite gap and is
            // refused.
            if (!(beat_times[i] > beat_times[i - 1]) || !std::isfinite(gap))
                return std::nullopt;
        }
    }
    return BeatClock{BeatClock::BeatMap{
        std::make_shared<const std::vector<float>>(beat_times.begin(), beat_times.end())}};
}

std::optional<double> beat_at_time(const BeatClock& clock, float seconds) noexcept {
    if (!std::isfinite(seconds))
        return std::nullopt;
    if (const auto* tempo = std::get_if<BeatClock::Tempo>(&clock.time_base)) {
        // At 120 bpm with offset 1, second 3 gives (3 - 1) * 120 / 60 = beat 4.
        return finite((static_cast<double>(seconds) - tempo->offset_seconds) * tempo->bpm / 60.0);
    }
    const auto* times = usable_times(clock);
    if (times == nullptr)
        return std::nullopt;
    const std::vector<float>& t = *times;
    const auto after = std::upper_bound(t.begin(), t.end(), seconds);
    // The interval starts at the last time not after seconds, or at 0 when seconds precedes them
    // all. The cap at size - 2 keeps t[k + 1] valid and reuses the last interval beyond the end.
    // With times 0, 0.5, 1.5, second 2.5 first gives k = 2, capped to 1, then 1 + 2.0 / 1.0 = beat
    // 3.
    std::size_t k = after == t.begin() ? 0 : static_cast<std::size_t>(after - t.begin()) - 1;
    k = std::min(k, t.size() - 2);
    const float into = seconds - t[k];
    const float interval = t[k + 1] - t[k];
    return finite(static_cast<double>(k) +
                  static_cast<double>(into) / static_cast<double>(interval));
}

std::optional<float> time_at_beat(const BeatClock& clock, double beat) noexcept {
    if (!std::isfinite(beat))
        return std::nullopt;
    if (const auto* tempo = std::get_if<BeatClock::Tempo>(&clock.time_base)) {
        return narrow_finite(beat * 60.0 / tempo->bpm + tempo->offset_seconds);
    }
    const auto* times = usable_times(clock);
    if (times == nullptr)
        return std::nullopt;
    const std::vector<float>& t = *times;
    // Capping k leaves the excess in beat - k, which stretches the last interval. With times 0,
    // 0.5, 1.5, beat 3 uses k = 1 and gives 0.5 + 1.0 * 2 = 2.5 seconds, the inverse of
    // beat_at_time.
    const std::uint64_t whole = base::saturating_tick_from(std::floor(beat));
    const auto k = static_cast<std::size_t>(std::min<std::uint64_t>(whole, t.size() - 2));
    const float interval = t[k + 1] - t[k];
    return narrow_finite(static_cast<double>(t[k]) +
                         static_cast<double>(interval) * (beat - static_cast<double>(k)));
}

} // namespace rhythm
