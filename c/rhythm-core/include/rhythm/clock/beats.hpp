#pragma once
// The beat clock: seconds to beats and back, for a constant tempo or for a list of measured
// beat times (a played performance whose tempo drifts).

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <variant>
#include <vector>

namespace rhythm {

inline constexpr std::size_t min_beat_map_times = 2;
inline constexpr std::size_t max_beat_map_times = 131072;

struct BeatClock {
    /// Beat 0 at offset_seconds, a constant bpm.
    struct Tempo {
        double bpm = 120.0;
        double offset_seconds = 0.0;
    };
    /// Beat k at beat_times[k]. The times are shared, not borrowed, so a clock may outlive
    /// the list it was built from.
    struct BeatMap {
        std::shared_ptr<const std::vector<float>> beat_times;
    };
    std::variant<Tempo, BeatMap> time_base;
};

/// A constant-tempo clock: bpm finite and above 0, offset finite.
[[nodiscard]] std::optional<BeatClock> new_beat_clock(float bpm, float offset_seconds);

/// A beat-map clock from 2..=131072 finite, strictly increasing times whose neighbouring
/// differences are finite. The times are copied.
[[nodiscard]] std::optional<BeatClock> new_beat_clock(std::span<const float> beat_times);

/// The beat position at a time; beat maps extrapolate along their first and last interval.
/// Fails for a non-finite time or result.
[[nodiscard]] std::optional<double> beat_at_time(const BeatClock& clock, float seconds) noexcept;

/// The time of a beat position. Fails for a non-finite beat or a result a float cannot hold.
[[nodiscard]] std::optional<float> time_at_beat(const BeatClock& clock, double beat) noexcept;

} // namespace rhythm
