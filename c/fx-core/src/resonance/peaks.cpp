/*
 * Picks the strongest narrow peaks from a power spectrum and decides how far to cut each. Every
 * bin in the detection band that rises above its neighbours is refined between bins, compared with
 * the mean power around it and turned into a cut in decibels. Prefix sums make those means cheap
 * at any width. The few result slots hold the deepest cuts found so far, in no particular order,
 * and an unused slot has a cut of 0.
 */
#include "fx/resonance/peaks.hpp"

#include <algorithm>
#include <cmath>
#include <compare>
#include <cstdint>

namespace fx {

namespace {

// The lower limit stands for -180 dB and keeps the logarithm of a silent bin finite.
double to_db(double power) {
    return 10.0 * std::log10(std::max(power, 1e-18));
}

/// Mean power of bins [first, last) from the prefix sums; an empty range gives 0.
double mean_power(std::span<const double> cumulative, std::int64_t first, std::int64_t last) {
    if (last <= first) {
        return 0.0;
    }
    const auto a = static_cast<std::size_t>(first);
    const auto b = static_cast<std::size_t>(last);
    return (cumulative[b] - cumulative[a]) / static_cast<double>(last - first);
}

} // namespace

ResonancePeaks pick_resonance_peaks(std::span<const double> power,
                                    std::span<const double> cumulative,
                                    const ResonanceSettings& settings, double bin_width) {
    ResonancePeaks slots{};
    const auto n = static_cast<std::int64_t>(power.size());
    if (n < 3 || cumulative.size() < power.size() + 1 || !(bin_width > 0.0)) {
        return slots;
    }
    const double low = settings.detection_low;
    const double high = settings.detection_high;
    // Bin 0 and the last bin are left out because the peak test reads a neighbour on each side.
    const double first_bin = std::max(std::floor(low / bin_width), 1.0);
    const double last_bin = std::min(std::ceil(high / bin_width), static_cast<double>(n - 2));
    if (!(last_bin >= first_bin)) {
        return slots;
    }
    const auto f0 = static_cast<std::int64_t>(first_bin);
    const auto f1 = static_cast<std::int64_t>(last_bin);
    // About 1.5 dB below the floor, because interpolation can lift a peak above its bin. The exact
    // floor is tested on the refined level.
    const double threshold = 0.7 * std::pow(10.0, settings.floor / 10.0);

    for (std::int64_t k = f0; k <= f1; ++k) {
        const auto i = static_cast<std::size_t>(k);
        // The negated comparisons also reject NaN.
        if (!(power[i] >= threshold) || !(power[i] > power[i - 1]) || !(power[i] > power[i + 1])) {
            continue;
        }
        const double a = to_db(power[i - 1]);
        const double c = to_db(power[i]);
        const double b = to_db(power[i + 1]);
        // Fits a parabola through the three levels. With -12, -6 and -8 dB the peak lies 0.25 bin
        // to the right, at -5.75 dB.
        const double d = std::clamp(0.5 * (a - b) / (a - 2.0 * c + b), -0.5, 0.5);
        const double level = c - 0.25 * (a - b) * d;
        const double frequency = (static_cast<double>(k) + d) * bin_width;
        if (level < settings.floor || frequency < low || frequency > high) {
            continue;
        }

        // The neighbourhood widens with the bin so the background stays comparable across
        // the spectrum; a gap of e bins each side keeps the peak's own skirts out of it.
        std::int64_t e = k / 35;
        e = e < 3 ? 2 : e;
        std::int64_t g = k / 10;
        g = g < 6 ? 5 : g;
        // At bin 100, e is 2, g is 10 and w is 27: the near ranges cover bins 88 to 97 and 103 to
        // 112, the wide ones 73 to 97 and 103 to 127.
        const std::int64_t w = e + std::max<std::int64_t>(k / 4, 10);
        const std::int64_t left_end = k - e;
        const std::int64_t right_start = k + 1 + e;
        const bool has_right = right_start < n;
        const double left_near =
            mean_power(cumulative, std::max<std::int64_t>(k - e - g, 1), left_end);
        const double left_wide = mean_power(cumulative, std::max<std::int64_t>(k - w, 1), left_end);
        const double right_near =
            has_right ? mean_power(cumulative, right_start, std::min(right_start + g, n)) : 0.0;
        const double right_wide =
            has_right ? mean_power(cumulative, right_start, std::min(k + 1 + w, n)) : 0.0;
        // The wide means decide only when more than about 2.2 times the near ones.
        const double background =
            std::max({left_near, right_near, 0.45 * std::max(left_wide, right_wide)});

        // A peak at -20 dB over a background of -40 with a prominence of 8 gives 12 * 0.65 = 7.8
        // dB.
        const double excess =
            std::max((level - to_db(background) - settings.prominence) * 0.65, 0.0);
        // Cuts grow in over the first 12 dB above the floor, so a peak hovering there does not
        // switch a full cut on and off.
        const double fade = std::clamp((level - settings.floor) / 12.0, 0.0, 1.0);
        const double cut = std::min(settings.maximum_cut, excess) * fade;
        if (!(cut > 0.0)) {
            continue;
        }

        // Peaks closer than this would be served by overlapping notches, so the deeper cut wins
        // and a tie keeps the earlier one.
        const double spacing = std::max(frequency / (1.6 * settings.notch_q), 2.25 * bin_width);
        const auto near = [&](const ResonancePeak& slot) {
            return std::abs(slot.frequency - frequency) < spacing;
        };
        if (std::any_of(slots.begin(), slots.end(),
                        [&](const ResonancePeak& slot) { return near(slot) && slot.cut >= cut; })) {
            continue;
        }
        for (ResonancePeak& slot : slots) {
            if (near(slot)) {
                slot = {};
            }
        }
        // Empty slots have the smallest cut and are filled first; after that a new peak must beat
        // the weakest one kept.
        ResonancePeak* weakest = &slots[0];
        for (ResonancePeak& slot : slots) {
            if (std::strong_order(slot.cut, weakest->cut) < 0) {
                weakest = &slot;
            }
        }
        if (cut > weakest->cut) {
            *weakest = {frequency, cut};
        }
    }
    return slots;
}

} // namespace fx
