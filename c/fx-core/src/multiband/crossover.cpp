/*
 * Divides a signal into two or three bands with cascaded state-variable filters so that the bands
 * add up to an all-pass version of the input, with phase shifted but level flat. The three-band
 * splitter applies the two-band split twice, first at the low frequency and then to the upper part
 * at the high one. A compensator filter gives the low band the phase shift that the second split
 * causes in the others, so it must stay tuned to the high crossover.
 */
#include "fx/multiband/crossover.hpp"

#include <algorithm>
#include <cmath>

namespace fx {

namespace {

// Every crossover section stores its integrator states as 0 when they become subnormal.
dsp::StateVariableOutputs step(dsp::StateVariableFilter& filter, double x) {
    return dsp::step_state_variable_filter(filter, x, true);
}

} // namespace

RotaryCrossover new_rotary_crossover(float sample_rate, double frequency) {
    RotaryCrossover crossover{dsp::new_state_variable_filter(sample_rate),
                              dsp::new_state_variable_filter(sample_rate)};
    set_rotary_crossover(crossover, frequency);
    return crossover;
}

void set_rotary_crossover(RotaryCrossover& crossover, double frequency) {
    dsp::set_state_variable_filter(crossover.first, frequency, crossover_q);
    dsp::set_state_variable_filter(crossover.second, frequency, crossover_q);
}

BandPair split_rotary_crossover(RotaryCrossover& crossover, double x) {
    const dsp::StateVariableOutputs first = step(crossover.first, x);
    const dsp::StateVariableOutputs second = step(crossover.second, first.low);
    const double low = second.low;
    // The input minus twice the damped band output is the first filter's all-pass response.
    // Subtracting the low band from it makes low plus high equal that response by construction.
    return {low, x - 2.0 * crossover.first.k * first.band - low};
}

ThreeBandCrossovers clamp_three_band_crossovers(float sample_rate, double low, double high) {
    const double fs = sample_rate;
    // The ceiling is 20000 Hz at a 48000 Hz sample rate, but 3600 Hz at 8000.
    const double top =
        std::isfinite(fs) ? std::min(0.45 * std::clamp(fs, 8000.0, 384000.0), 20000.0) : 20000.0;
    ThreeBandCrossovers out;
    out.high = std::clamp(std::isfinite(high) ? high : 2800.0, 80.0, top);
    // The high frequency is fixed first because low must stay at least a sixth of an octave
    // beneath it: with high at 1000, a requested 950 becomes about 891. As high is never under 80,
    // the upper limit stays above 30 and the clamp bounds remain in order.
    out.low = std::clamp(std::isfinite(low) ? low : 180.0, 30.0,
                         std::min(out.high / 1.122462048309373, 18000.0));
    return out;
}

ThreeBandSplitter new_three_band_splitter(const ThreeBandCrossovers& crossovers,
                                          float sample_rate) {
    ThreeBandSplitter splitter{new_rotary_crossover(sample_rate, crossovers.low),
                               new_rotary_crossover(sample_rate, crossovers.high),
                               dsp::new_state_variable_filter(sample_rate)};
    dsp::set_state_variable_filter(splitter.compensator, crossovers.high, crossover_q);
    return splitter;
}

void set_three_band_splitter(ThreeBandSplitter& splitter, const ThreeBandCrossovers& crossovers) {
    set_rotary_crossover(splitter.low_split, crossovers.low);
    set_rotary_crossover(splitter.high_split, crossovers.high);
    dsp::set_state_variable_filter(splitter.compensator, crossovers.high, crossover_q);
}

void retune_three_band_splitters(std::array<ThreeBandSplitter, 2>& splitters,
                                 ThreeBandCrossovers& crossovers, float sample_rate, double low,
                                 double high) {
    const ThreeBandCrossovers x = clamp_three_band_crossovers(sample_rate, low, high);
    // Comparing the clamped pair means a request that lands on the same limits leaves the filters
    // alone.
    if (x != crossovers) {
        for (ThreeBandSplitter& s : splitters) {
            set_three_band_splitter(s, x);
        }
        crossovers = x;
    }
}

void clear_three_band_splitter(ThreeBandSplitter& splitter) {
    // All five filters hold signal history; missing one would let old audio leak into the next
    // run.
    for (dsp::StateVariableFilter* f :
         {&splitter.low_split.first, &splitter.low_split.second, &splitter.high_split.first,
          &splitter.high_split.second, &splitter.compensator}) {
        dsp::clear_state_variable_filter(*f);
    }
}

ThreeBands split_three_bands(ThreeBandSplitter& splitter, double x) {
    const BandPair first = split_rotary_crossover(splitter.low_split, x);
    const BandPair second = split_rotary_crossover(splitter.high_split, first.high);
    const dsp::StateVariableOutputs phase = step(splitter.compensator, first.low);
    // Mid and high together carry the second split's all-pass response, so the low band gets the
    // same one here. Without it the bands would partly cancel around the high crossover when
    // summed.
    return {first.low - 2.0 * splitter.compensator.k * phase.band, second.low, second.high};
}

} // namespace fx
