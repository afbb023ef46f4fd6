#include "fx/multiband/crossover.hpp"

#include <algorithm>
#include <cmath>

#include "fx/helpers.hpp"

namespace fx {

SvfOutputs step_state_variable_filter(fft::StateVariableFilter& filter, double x) {
    const double v3 = x - filter.ic2eq;
    const double band = filter.a1 * filter.ic1eq + filter.a2 * v3;
    const double low = filter.ic2eq + filter.a2 * filter.ic1eq + filter.a3 * v3;
    filter.ic1eq = flush_subnormal(2.0 * band - filter.ic1eq);
    filter.ic2eq = flush_subnormal(2.0 * low - filter.ic2eq);
    return {band, low};
}

RotaryCrossover new_rotary_crossover(float sample_rate, double frequency) {
    RotaryCrossover crossover{fft::new_state_variable_filter(sample_rate),
                              fft::new_state_variable_filter(sample_rate)};
    set_rotary_crossover(crossover, frequency);
    return crossover;
}

void set_rotary_crossover(RotaryCrossover& crossover, double frequency) {
    fft::set_state_variable_filter(crossover.first, frequency, crossover_q);
    fft::set_state_variable_filter(crossover.second, frequency, crossover_q);
}

BandPair split_rotary_crossover(RotaryCrossover& crossover, double x) {
    const SvfOutputs first = step_state_variable_filter(crossover.first, x);
    const SvfOutputs second = step_state_variable_filter(crossover.second, first.low);
    const double low = second.low;
    return {low, x - 2.0 * crossover.first.k * first.band - low};
}

ThreeBandCrossovers clamp_three_band_crossovers(float sample_rate, double low, double high) {
    const double fs = sample_rate;
    const double top =
        std::isfinite(fs) ? std::min(0.45 * std::clamp(fs, 8000.0, 384000.0), 20000.0) : 20000.0;
    ThreeBandCrossovers out;
    out.high = std::clamp(std::isfinite(high) ? high : 2800.0, 80.0, top);
    out.low = std::clamp(std::isfinite(low) ? low : 180.0, 30.0,
                         std::min(out.high / 1.122462048309373, 18000.0));
    return out;
}

ThreeBandSplitter new_three_band_splitter(const ThreeBandCrossovers& crossovers,
                                          float sample_rate) {
    ThreeBandSplitter splitter{new_rotary_crossover(sample_rate, crossovers.low),
                               new_rotary_crossover(sample_rate, crossovers.high),
                               fft::new_state_variable_filter(sample_rate)};
    fft::set_state_variable_filter(splitter.compensator, crossovers.high, crossover_q);
    return splitter;
}

void set_three_band_splitter(ThreeBandSplitter& splitter, const ThreeBandCrossovers& crossovers) {
    set_rotary_crossover(splitter.low_split, crossovers.low);
    set_rotary_crossover(splitter.high_split, crossovers.high);
    fft::set_state_variable_filter(splitter.compensator, crossovers.high, crossover_q);
}

void clear_three_band_splitter(ThreeBandSplitter& splitter) {
    for (fft::StateVariableFilter* f :
         {&splitter.low_split.first, &splitter.low_split.second, &splitter.high_split.first,
          &splitter.high_split.second, &splitter.compensator}) {
        f->ic1eq = 0.0;
        f->ic2eq = 0.0;
    }
}

ThreeBands split_three_bands(ThreeBandSplitter& splitter, double x) {
    const BandPair first = split_rotary_crossover(splitter.low_split, x);
    const BandPair second = split_rotary_crossover(splitter.high_split, first.high);
    const SvfOutputs phase = step_state_variable_filter(splitter.compensator, first.low);
    return {first.low - 2.0 * splitter.compensator.k * phase.band, second.low, second.high};
}

} // namespace fx
