/*
 * Mixes a signal with the average of one to four delayed copies whose delays are swept by a sine.
 * Each sample is written to a ring buffer, read back at fractional positions with cubic
 * interpolation, and blended with the dry input. Settings are clamped before they are stored, and
 * the buffer length is fixed at creation. Depth and mix glide towards their targets, while other
 * settings take effect on the next sample.
 */
#include "fx/graph/chorus.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <numbers>

namespace fx {

namespace {

constexpr float two_pi = 2.0f * std::numbers::pi_v<float>;
constexpr std::size_t minimum_length = 7; // keeps [2, C − 4] non-empty

float finite_or(float v, float fallback) {
    return std::isfinite(v) ? v : fallback;
}

/// 1 − e^(−1/(t·fs)), or 1 when the time in samples is at most 2^-23.
float glide_coefficient(float seconds, float fs) {
    const float samples = seconds * fs;
    // The negated comparison also sends NaN to the immediate case.
    if (!(samples > 1.1920929e-7f)) {
        return 1.0f;
    }
    return 1.0f - std::exp(-1.0f / samples);
}

// Keeps nonzero equal to the number of non-zero samples in the buffer by removing the overwritten
// sample's share before adding the new one.
void store(ChorusCore& core, float x) {
    float& slot = core.buffer[core.position];
    core.nonzero -= slot != 0.0f ? 1 : 0;
    core.nonzero += x != 0.0f ? 1 : 0;
    slot = x;
}

float at(const ChorusCore& core, std::size_t behind) {
    const std::size_t c = core.buffer.size();
    // Adding c first keeps the unsigned subtraction from wrapping. With 10 slots, position 2 and 5
    // behind, the index is (2 + 10 − 5) % 10 = 7.
    return core.buffer[(core.position + c - behind % c) % c];
}

float process_sample(ChorusCore& core, float x) {
    // Stored before any read, so a distance of 0 means the current input.
    store(core, x);
    core.depth.current += (core.depth.target - core.depth.current) * core.depth.coefficient;
    const ChorusSettings& s = core.settings;
    const float swing = s.excursion * core.depth.current;
    const auto n = static_cast<float>(s.voices);
    const float fs = core.sample_rate;
    // Interpolation reads up to two samples beyond the whole delay, so this limit keeps it from
    // wrapping round to the newest samples.
    const auto highest = static_cast<float>(core.buffer.size() - 4);
    float sum = 0.0f;
    for (std::uint64_t i = 0; i < s.voices; ++i) {
        const auto fi = static_cast<float>(i);
        // Spreads the voices over the sine: three voices at full spread sit a third of a turn
        // apart.
        const float lfo = std::sin(fi * two_pi * s.spread / n + core.phase);
        // Later voices sit 27% of the base delay further back each. With a base of 14 ms, voice 1
        // centres on 17.78 ms, or 853.44 samples at 48000 Hz. Long settings can exceed the 60 ms
        // buffer: 30 ms on voice 3 plus a 12 ms swing asks for 66.3 ms, and the clamp catches
        // this.
        const float d = std::clamp(
            (lfo * swing + (1.0f + 0.27f * fi) * s.base_delay) * fs / 1000.0f, 2.0f, highest);
        const float whole = std::floor(d);
        const float f = d - whole;
        const auto g = static_cast<std::size_t>(whole);
        const float p0 = at(core, g);
        const float p1 = at(core, g + 1);
        const float p2 = at(core, g + 2);
        const float pn = at(core, g - 1);
        // Catmull-Rom cubic: f = 0 yields p0 and f = 1 yields p1, so the output stays continuous
        // as the delay crosses whole samples.
        sum += p0 +
               f * (0.5f * (p1 - pn) + f * ((pn - 2.5f * p0 + 2.0f * p1 - 0.5f * p2) +
                                            f * (-0.5f * pn + 1.5f * p0 - 1.5f * p1 + 0.5f * p2)));
    }
    core.position = core.position + 1 == core.buffer.size() ? 0 : core.position + 1;
    const float wet = sum / n;
    // Wrapping within one turn keeps the phase small, so float precision doesn't degrade over long
    // runs.
    core.phase = std::fmod(core.phase + two_pi * s.rate / fs, two_pi);
    if (core.phase < 0.0f) {
        core.phase += two_pi;
    }
    core.mix.current += (core.mix.target - core.mix.current) * core.mix.coefficient;
    return wet * core.mix.current + (1.0f - core.mix.current) * x;
}

} // namespace

void clamp_chorus_settings(ChorusSettings& s) {
    s.voices = std::clamp<std::uint64_t>(s.voices, 1, 4);
    s.rate = std::clamp(finite_or(s.rate, 0.8f), 0.01f, 16.0f);
    s.depth = std::clamp(finite_or(s.depth, 0.5f), 0.0f, 1.0f);
    s.spread = std::clamp(finite_or(s.spread, 0.7f), 0.0f, 1.0f);
    s.mix = std::clamp(finite_or(s.mix, 0.35f), 0.0f, 1.0f);
    s.base_delay = std::clamp(finite_or(s.base_delay, 14.0f), 1.0f, 30.0f);
    s.excursion = std::clamp(finite_or(s.excursion, 6.0f), 0.0f, 12.0f);
}

std::size_t chorus_core_length(float sample_rate) {
    const float fs = std::max(sample_rate, 1000.0f); // NaN gives 1000
    // Room for 60 ms plus a few samples for interpolation: 2888 at 48000 Hz.
    return static_cast<std::size_t>(std::ceil(0.06f * fs)) + 8;
}

ChorusCore new_chorus(ChorusSettings settings, float sample_rate) {
    return instantiate_chorus(chorus_core_length(sample_rate), settings, sample_rate);
}

ChorusCore instantiate_chorus(std::size_t length, ChorusSettings settings, float sample_rate) {
    assert(length >= minimum_length && "chorus buffer without a delay range");
    const float fs = std::max(sample_rate, 1000.0f);
    clamp_chorus_settings(settings);
    ChorusCore core;
    // Where assertions are disabled, a shorter length is raised to the minimum here.
    core.buffer.assign(std::max(length, minimum_length), 0.0f);
    core.settings = settings;
    core.sample_rate = fs;
    // Current and target start equal, so a new chorus doesn't glide in. Depth uses a 25 ms time
    // constant and mix 15 ms.
    core.depth = {settings.depth, settings.depth, glide_coefficient(0.025f, fs)};
    core.mix = {settings.mix, settings.mix, glide_coefficient(0.015f, fs)};
    return core;
}

// Also writes the clamped values back to the caller. The phase is untouched, so a new rate
// continues from the same point of the sweep.
void set_chorus_parameters(ChorusCore& core, ChorusSettings& settings) {
    clamp_chorus_settings(settings);
    core.settings = settings;
    core.depth.target = settings.depth;
    core.mix.target = settings.mix;
}

void configure_chorus_immediately(ChorusCore& core, ChorusSettings& settings) {
    set_chorus_parameters(core, settings);
    core.depth.current = core.depth.target;
    core.mix.current = core.mix.target;
}

void process_chorus_block(ChorusCore& core, std::span<float> samples) {
    for (float& x : samples) {
        x = process_sample(core, x);
    }
}

void reset_chorus(ChorusCore& core) {
    std::fill(core.buffer.begin(), core.buffer.end(), 0.0f);
    // Must be zeroed along with the buffer, or the incremental count in store would be wrong from
    // then on.
    core.nonzero = 0;
    core.position = 0;
    core.phase = 0.0f;
    core.depth.current = core.depth.target;
    core.mix.current = core.mix.target;
}

} // namespace fx
