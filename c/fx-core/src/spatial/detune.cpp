/*
 * Shifts the pitch of two voices by letting their read positions slide through a stereo delay
 * history. A voice that has slid too far looks for a similar stretch of waveform on the other side
 * of its base delay and crossfades there. A level follower then ducks each voice on sudden attacks
 * before it is panned into the wet sum. The filtered input enters the history after both voices
 * have read, and the dry signal bypasses the filters. Parameters are cached in the state, so
 * setting them must come before a reset, which reads the delays from that cache.
 */
#include "fx/spatial/detune.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <limits>
#include <numbers>
#include <tuple>

#include "fx/helpers.hpp"
#include "fx/multiband/crossover.hpp"

namespace fx {

namespace {

// Positions in the parameter array. Voice B has no names here: its detune is slot 3 and its delay,
// level and pan are slots 7, 8 and 9, reached through the helpers below.
enum : std::size_t {
    dry_level = 0,
    wet_level = 1,
    voice_a_detune = 2,
    voice_a_delay = 4,
    voice_a_level = 5,
    voice_a_pan = 6,
    wet_low_cut = 10,
    wet_high_cut = 11,
    drift_depth = 12,
    drift_rate = 13,
    protection = 14,
    recovery_ms = 15,
    voice_input = 16,
};

constexpr std::size_t window_taps = 32;
constexpr double window_seconds = 0.008;
constexpr int coarse_steps = 48;
// Fine steps are an eighth of a coarse one, so seven each way stop just short of the neighbouring
// coarse points, which have been scored already.
constexpr int fine_reach = 7;
constexpr double expected_pull = 0.002;
constexpr double history_ms = 147.0;
constexpr double jump_limit_ms = 13.0;
constexpr double fade_ms = 6.0;

// Voice v's detune, delay, level and pan sit 3 apart for delay/level/pan and 1 apart for
// detune.
std::size_t detune_of(std::size_t v) {
    return voice_a_detune + v;
}
std::size_t delay_of(std::size_t v) {
    return voice_a_delay + 3 * v;
}
std::size_t level_of(std::size_t v) {
    return voice_a_level + 3 * v;
}
std::size_t pan_of(std::size_t v) {
    return voice_a_pan + 3 * v;
}

float read(const DetuneReader& reader, double d) {
    return read_detune_voice(reader.left, reader.right, reader.voice, reader.blend, d);
}

} // namespace

// Voice 0 reads the left history and voice 1 the right, with blend mixing in the opposite channel.
// A blend of 0.5 gives both voices an equal mix of the two, and 0 skips the second read.
float read_detune_voice(const HistoryBuffer& left, const HistoryBuffer& right, std::size_t voice,
                        float blend, double d) {
    assert(voice < 2 && "detune voice outside A and B");
    const bool on_right = voice >= 1;
    const float a = read_history_cubic(on_right ? right : left, d);
    if (blend == 0.0f) {
        return a;
    }
    return a + blend * (read_history_cubic(on_right ? left : right, d) - a);
}

// Finds the delay between lo and hi where the audio best matches the audio at reference. It scores
// a coarse grid, then a finer one around the winner, and finally fits a parabola through the peak
// for a position between grid points.
double search_detune_alignment(const DetuneReader& reader, double lo, double hi, double reference,
                               double expected, double sample_rate) {
    // The 32 probes cover 8 ms, so they sit 12 samples apart at 48 kHz.
    const double step = sample_rate * window_seconds / static_cast<double>(window_taps);
    std::array<double, window_taps> window{};
    double energy = 0.0;
    for (std::size_t k = 0; k < window_taps; ++k) {
        window[k] = read(reader, reference + static_cast<double>(k) * step);
        energy += window[k] * window[k];
    }
    // Near silence there is nothing to match, so the expected position is as good as any other.
    // The return also keeps the score's divisor above zero.
    if (energy < 1e-8) {
        return expected;
    }
    const double span = hi - lo;
    const auto score = [&](double x) {
        double s = 0.0;
        double p = 0.0;
        for (std::size_t k = 0; k < window_taps; ++k) {
            const double v = read(reader, x + static_cast<double>(k) * step);
            s += v * v;
            p += window[k] * v;
        }
        // A zero-width interval has only one place to land: no pull to weigh.
        const double pull = span > 0.0 ? expected_pull * std::abs(x - expected) / span : 0.0;
        // Reaches 1 for identical windows and falls for a mismatch in level as well as in shape:
        // the same wave at half amplitude scores 2 · 0.5 / 1.25 = 0.8. The small pull settles near
        // ties in favour of the expected position.
        return 2.0 * p / (s + energy) - pull;
    };
    double best = expected;
    double best_score = score(expected);
    const auto consider = [&](double x) {
        const double s = score(x);
        if (s > best_score) {
            best = x;
            best_score = s;
        }
    };
    const double coarse = span / coarse_steps;
    for (int k = 0; k <= coarse_steps; ++k) {
        consider(lo + k * coarse);
    }
    const double centre = best;
    const double fine = coarse / 8.0;
    for (int k = -fine_reach; k <= fine_reach; ++k) {
        consider(std::clamp(centre + k * fine, lo, hi));
    }
    // The parabola needs a scored neighbour on both sides, so a peak at the edge of the range is
    // returned as it is.
    if (best >= lo + fine && best <= hi - fine) {
        const double sa = score(best - fine);
        const double sb = score(best + fine);
        const double curvature = sa - 2.0 * best_score + sb;
        if (curvature < -1e-9) {
            // Offset of the parabola's top: scores of 0.90, 1.00 and 0.96 give 0.5 · -0.06 /
            // -0.14, about 0.21 of a fine step toward the higher neighbour. Nearly flat peaks are
            // filtered out above, as the division would magnify noise.
            return best + fine * std::clamp(0.5 * (sa - sb) / curvature, -0.5, 0.5);
        }
    }
    return best;
}

std::expected<StereoHistoryLayout, StorageError> plan_stereo_detune_layout(double sample_rate) {
    return plan_stereo_history_layout(history_ms, history_ms, sample_rate);
}

StereoDetuneState
instantiate_stereo_detune(const StereoHistoryLayout& layout,
                          std::span<const double, stereo_detune_parameter_count> values) {
    StereoDetuneState state;
    std::tie(state.left, state.right) = allocate_stereo_history(layout);
    state.sample_rate = static_cast<float>(layout.sample_rate);
    for (std::size_t c = 0; c < 2; ++c) {
        state.low_cut_filters[c] = dsp::new_state_variable_filter(state.sample_rate);
        state.high_cut_filters[c] = dsp::new_state_variable_filter(state.sample_rate);
    }
    const float fs = state.sample_rate;
    state.c5 = 1.0f - std::exp(-1000.0f / (5.0f * fs));
    state.c7 = 1.0f - std::exp(-1000.0f / (7.0f * fs));
    state.c36 = 1.0f - std::exp(-1000.0f / (36.0f * fs));
    // NaN compares unequal to everything, so the first call treats each parameter as changed and
    // computes all derived values. The reset that follows depends on the values stored by that
    // call.
    state.values.fill(std::numeric_limits<double>::quiet_NaN());
    set_stereo_detune_parameters(state, values);
    reset_stereo_detune(state);
    return state;
}

void set_stereo_detune_parameters(StereoDetuneState& state,
                                  std::span<const double, stereo_detune_parameter_count> values) {
    // Written as a negated equality so that a NaN on either side counts as a change.
    const auto differs = [&](std::size_t i) { return !(values[i] == state.values[i]); };
    bool any = false;
    for (std::size_t i = 0; i < stereo_detune_parameter_count; ++i) {
        any = any || differs(i);
    }
    if (!any) {
        return;
    }
    if (differs(wet_low_cut) || differs(wet_high_cut)) {
        state.low_cut = values[wet_low_cut];
        for (std::size_t c = 0; c < 2; ++c) {
            if (state.low_cut > 0.0) {
                dsp::set_state_variable_filter(state.low_cut_filters[c], state.low_cut,
                                               crossover_q);
            } else {
                // A cutoff of 0 bypasses the low cut. Clearing its memory keeps stale audio from
                // sounding when it is switched on again.
                state.low_cut_filters[c].ic1eq = 0.0;
                state.low_cut_filters[c].ic2eq = 0.0;
            }
            dsp::set_state_variable_filter(state.high_cut_filters[c], values[wet_high_cut],
                                           crossover_q);
        }
    }
    for (std::size_t v = 0; v < 2; ++v) {
        DetuneVoice& voice = state.voices[v];
        if (differs(detune_of(v))) {
            // Detune is in cents: 1200 doubles the ratio, and 10 gives about 1.0058.
            voice.ratio = std::exp2(values[detune_of(v)] / 1200.0);
        }
        if (differs(pan_of(v))) {
            // Maps pan from -1 to 1 onto 0 to 1, and the square roots keep the summed power
            // constant: the centre gives 0.707 on both sides. A pan beyond that range would yield
            // NaN.
            const auto q = static_cast<float>((values[pan_of(v)] + 1.0) / 2.0);
            voice.gain_left = std::sqrt(1.0f - q);
            voice.gain_right = std::sqrt(q);
        }
    }
    if (differs(recovery_ms)) {
        state.recovery = static_cast<float>(
            1.0 - std::exp(-1000.0 / (values[recovery_ms] * double{state.sample_rate})));
    }
    // Copied last because differs compares against the old values throughout the function.
    std::copy(values.begin(), values.end(), state.values.begin());
}

void reset_stereo_detune(StereoDetuneState& state) {
    const double fs = state.sample_rate;
    for (std::size_t v = 0; v < 2; ++v) {
        DetuneVoice& voice = state.voices[v];
        voice.fading = false;
        voice.base = state.values[delay_of(v)] * fs * 0.001;
        voice.offset = 0.0;
        // The voices start at different points of the drift cycle, so they do not waver in unison
        // after a reset.
        voice.drift_phase = v == 0 ? 0.0 : 0.37;
        voice.fast = 0.0f;
        voice.slow = 0.0f;
        voice.hold = 0.0f;
    }
    state.voice_input = static_cast<float>(state.values[voice_input]);
    clear_history(state.left);
    clear_history(state.right);
    for (auto* group : {&state.low_cut_filters, &state.high_cut_filters}) {
        for (dsp::StateVariableFilter& filter : *group) {
            filter.ic1eq = 0.0;
            filter.ic2eq = 0.0;
        }
    }
}

namespace {

void start_fade(DetuneVoice& voice, double base, double offset, std::uint64_t length) {
    // The old position has to be saved before base and offset are overwritten. A length of 0
    // leaves fading off, which makes the move immediate and avoids dividing by zero later.
    voice.fade_from = voice.base + voice.offset;
    voice.fade_step = 0;
    voice.fade_length = length;
    voice.fading = length > 0;
    voice.base = base;
    voice.offset = offset;
}

} // namespace

std::pair<float, float> process_stereo_detune(StereoDetuneState& state, float left, float right) {
    const auto& p = state.values;
    const auto target_input = static_cast<float>(p[voice_input]);
    state.voice_input += (target_input - state.voice_input) * state.c5;
    // The smoothing alone would only creep toward its target. Snapping lets the blend reach
    // exactly 0, where the second history read is skipped.
    if (std::abs(state.voice_input - target_input) < 1e-6f) {
        state.voice_input = target_input;
    }
    const float blend = 0.5f * state.voice_input;
    const double fs = state.sample_rate;
    const double widest = jump_limit_ms * fs * 0.001;
    const auto fade_length = static_cast<std::uint64_t>(std::round(fade_ms * fs * 0.001));
    const auto guard = static_cast<float>(0.78 * p[protection]);

    float wet_left = 0.0f;
    float wet_right = 0.0f;
    for (std::size_t v = 0; v < 2; ++v) {
        DetuneVoice& voice = state.voices[v];
        const double drift = v == 0 ? 1.0 : std::numbers::sqrt2;
        const double phase = voice.drift_phase;
        voice.drift_phase += drift * p[drift_rate] / fs;
        if (voice.drift_phase >= 1.0) {
            voice.drift_phase -= 1.0;
        }
        double ratio = voice.ratio;
        bool still = false;
        if (p[drift_depth] == 0.0) {
            still = std::abs(1.0 - ratio) < 1e-8;
        } else {
            ratio *= std::exp2(p[drift_depth] * std::sin(2.0 * std::numbers::pi * phase) / 1200.0);
        }
        // Samples of delay gained per frame. A ratio above 1 makes it negative, so the delay
        // shrinks and the pitch rises.
        const double sigma = 1.0 - ratio;
        const double target = p[delay_of(v)] * fs * 0.001;

        // One fade runs at a time. A delay change that arrives during a fade is picked up
        // afterwards, because the target is compared again on each frame.
        if (!voice.fading) {
            // Tying the limit to the base delay makes a shrinking voice start its jump while about
            // 42 percent of that delay is left.
            const double limit = std::min(0.58 * voice.base, widest);
            if (target != voice.base) {
                // A voice without detune would otherwise stay at whatever offset it had reached,
                // so it fades back to its set delay.
                start_fade(voice, target, 0.0, fade_length);
            } else if (still && std::abs(voice.offset) > 0.01) {
                // The sign test leaves a voice alone while it is sliding back toward its base.
                start_fade(voice, voice.base, 0.0, fade_length);
            } else if (std::abs(voice.offset) >= limit && sigma * voice.offset > 0.0) {
                const double jump = std::copysign(limit, voice.offset);
                // With a base of 1440 samples at 48 kHz, an offset of +624 hits the 13 ms cap. The
                // search then covers 816 to 1658.4 and expects 1034.4.
                const double a = target - jump;
                const double b = target + 0.35 * jump;
                const DetuneReader reader{state.left, state.right, v, blend};
                const double landing =
                    search_detune_alignment(reader, std::min(a, b), std::max(a, b),
                                            voice.base + voice.offset, target - 0.65 * jump, fs);
                start_fade(voice, target, landing - target, fade_length);
            }
        }

        float y = read_detune_voice(state.left, state.right, v, blend, voice.base + voice.offset);
        if (!still) {
            voice.offset += sigma;
        }
        if (voice.fading) {
            const float o = read_detune_voice(state.left, state.right, v, blend, voice.fade_from);
            // The outgoing position keeps sliding too, so both sides of the crossfade stay at the
            // shifted pitch.
            if (!still) {
                voice.fade_from += sigma;
            }
            const float x =
                static_cast<float>(voice.fade_step) / static_cast<float>(voice.fade_length);
            const float w = crossfade_weight(x);
            if (++voice.fade_step >= voice.fade_length) {
                voice.fading = false;
            }
            y = o + (y - o) * w;
        }

        const float decayed = (1.0f - state.c7) * voice.fast;
        const float level = std::abs(y);
        // Jumps to a new peak at once and decays over about 7 ms, while slow trails it over about
        // 36 ms.
        voice.fast = flush_subnormal(level > decayed ? level : decayed);
        voice.slow = flush_subnormal(voice.slow + (voice.fast - voice.slow) * state.c36);
        // Measures an attack by how far the fast level exceeds the slow one. A steady tone gives
        // 0, while a jump from silence to 0.5 gives about 0.975. The 0.012 keeps very quiet
        // signals from registering and the divisor above zero.
        const float t =
            std::clamp((voice.fast - 1.36f * voice.slow) / (voice.fast + 0.012f), 0.0f, 1.0f);
        voice.hold = std::max(t, (1.0f - state.recovery) * voice.hold);
        if (voice.hold < 1e-8f) {
            voice.hold = 0.0f;
        }
        // At protection 1 and full hold the voice keeps 0.22 of its level.
        const float k =
            y * static_cast<float>(p[level_of(v)] * p[wet_level]) * (1.0f - voice.hold * guard);
        wet_left += k * voice.gain_left;
        wet_right += k * voice.gain_right;
    }

    const std::array<float, 2> inputs{left, right};
    for (std::size_t c = 0; c < 2; ++c) {
        double u = inputs[c];
        if (state.low_cut > 0.0) {
            dsp::StateVariableFilter& f = state.low_cut_filters[c];
            const dsp::StateVariableOutputs out = dsp::step_state_variable_filter(f, u, true);
            // Subtracting the band and low parts from the input leaves the high-pass output.
            u = u - f.k * out.band - out.low;
        }
        u = dsp::step_state_variable_filter(state.high_cut_filters[c], u, true).low;
        push_history(c == 0 ? state.left : state.right, flush_subnormal(static_cast<float>(u)));
    }
    const auto dry = static_cast<float>(p[dry_level]);
    return {left * dry + wet_left, right * dry + wet_right};
}

} // namespace fx
