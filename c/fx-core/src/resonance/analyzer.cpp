/*
 * Finds narrow resonances in a stereo signal and cuts them with up to four moving notches. Each
 * frame goes to the analyser, which decimates it, fills a ring and spreads copying and
 * transforming over many calls. When a transform completes, the picked peaks are matched to
 * notches, which sets target depths and frequencies. The per-frame code glides towards those
 * targets and filters the input through the notches in series. Settings, analyser and notches
 * share one ResonanceState, and parameters may be set between frames.
 */
#include "fx/resonance/analyzer.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "fx/spatial/buffer.hpp"

namespace fx {

namespace {

constexpr std::uint64_t copies_per_frame = 32;
constexpr std::size_t transform_steps_per_frame = 128;
constexpr double anti_alias_ratio = 0.39;

// Positions in the parameter span. The caller's value order must agree with them, and applied is
// compared by the same positions.
enum : std::size_t {
    detection_low = 0,
    detection_high = 1,
    maximum_cut = 2,
    prominence = 3,
    detector_floor = 4,
    notch_q = 5,
    persistence = 6,
    attack_ms = 7,
    release_ms = 8,
    parallel_mix = 9,
    difference_listen = 10,
};

// A quarter of the size makes successive analyses overlap by 75%. The minimum of 1 keeps the
// countdown from being reloaded with zero.
std::uint64_t hop_of(std::uint64_t size) {
    return std::max<std::uint64_t>(size / 4, 1);
}

// Share of the remaining distance covered per frame: 5 ms at 48000 Hz is 240 frames, so about
// 0.0042. A time of 0 gives 1, an immediate jump.
double coefficient_for(double ms, float fs) {
    return static_cast<float>(1.0 - std::exp(-1000.0 / (ms * double{fs})));
}

ResonanceNotch new_resonance_notch(float sample_rate) {
    ResonanceNotch notch;
    notch.left = dsp::new_state_variable_filter(sample_rate);
    notch.right = dsp::new_state_variable_filter(sample_rate);
    return notch;
}

// Drops the filter memory but keeps its coefficients, so the filter can go on at the same tuning.
void clear_states(dsp::StateVariableFilter& filter) {
    filter.ic1eq = 0.0;
    filter.ic2eq = 0.0;
}

} // namespace

ResonanceLayout plan_resonance_layout(float sample_rate) {
    ResonanceLayout layout;
    layout.sample_rate = sample_rate;
    // Rates below 72000 Hz are analysed as they are; 96000 Hz gives 2 and is analysed at 48000 Hz.
    const float ratio = std::floor(sample_rate / 36000.0f);
    // Saturating: NaN and negatives give 0, which the max lifts to 1.
    std::uint64_t d = 0;
    // Converting a float this large to a 64-bit integer would be undefined, so it is caught first.
    if (ratio >= 18446744073709551616.0f) {
        d = std::numeric_limits<std::uint64_t>::max();
    } else if (ratio > 0.0f) {
        d = static_cast<std::uint64_t>(ratio);
    }
    layout.decimation = std::max<std::uint64_t>(d, 1);
    layout.analysis_rate = double{sample_rate} / static_cast<double>(layout.decimation);
    // The size is the next power of two that makes bins no wider than 38 Hz. At 48000 Hz the
    // wanted 1264 becomes 2048, with bins of about 23.4 Hz. The power of two is also what lets the
    // ring index wrap with a mask.
    const double wanted = std::ceil(layout.analysis_rate / 38.0);
    std::uint64_t n = 1;
    if (wanted >= 2.0) {
        while (static_cast<double>(n) < wanted && n < (std::uint64_t{1} << 62)) {
            n *= 2;
        }
    }
    layout.size = n;
    return layout;
}

ResonanceAnalyser new_resonance_analyser(const ResonanceLayout& layout) {
    ResonanceAnalyser a;
    a.layout = layout;
    const auto n = static_cast<std::size_t>(layout.size);
    if (auto plan = dsp::prepare_fft(n)) {
        a.plan = std::move(*plan);
    }
    // Twice the analysis size, so new samples can keep arriving while the frame is copied out in
    // small portions.
    a.ring.assign(2 * n, {0.0f, 0.0f});
    a.window.reserve(n);
    fill_hann_window(a.window, n, 0, n);
    a.real.assign(n, 0.0f);
    a.imaginary.assign(n, 0.0f);
    a.power.assign(n / 2 + 1, 0.0);
    // One entry longer than power, because the prefix sums begin with a zero.
    a.cumulative.assign(n / 2 + 2, 0.0);
    const double cutoff = anti_alias_ratio * layout.analysis_rate;
    for (auto& bank : a.anti_alias) {
        bank = new_butterworth_12(layout.sample_rate, cutoff);
    }
    // The first analysis waits for a full frame of real samples; later ones follow every hop.
    a.countdown = layout.size;
    return a;
}

// Keeps the plan, window and buffers. The transform arrays need no clearing because the next copy
// overwrites them whole.
void reset_resonance_analyser(ResonanceAnalyser& a) {
    for (auto& bank : a.anti_alias) {
        for (dsp::StateVariableFilter& section : bank) {
            clear_states(section);
        }
    }
    std::fill(a.ring.begin(), a.ring.end(), std::array<float, 2>{0.0f, 0.0f});
    a.write_index = 0;
    a.decimation_counter = 0;
    a.phase = ResonanceAnalyser::Phase::Idle;
    a.countdown = a.layout.size;
}

// Yields peaks only on the call that completes a transform, and nothing on the others. Spreading
// the work this way keeps the cost of a single frame bounded.
std::optional<ResonancePeaks> push_resonance_analyser(ResonanceAnalyser& a, float left, float right,
                                                      const ResonanceSettings& settings) {
    const std::uint64_t n = a.layout.size;
    if (a.plan.size != n) {
        return std::nullopt; // a size below 2 cannot be analysed
    }
    if (a.layout.decimation > 1) {
        // Both filters see every input frame, including those dropped afterwards, or their state
        // would not match the signal.
        left = static_cast<float>(run_butterworth_lowpass(a.anti_alias[0], left));
        right = static_cast<float>(run_butterworth_lowpass(a.anti_alias[1], right));
        // Everything past this point runs at the decimated rate, so the copy and transform budgets
        // count analysed samples, not input frames.
        if (++a.decimation_counter < a.layout.decimation) {
            return std::nullopt;
        }
        a.decimation_counter = 0;
    }
    const std::uint64_t mask = 2 * n - 1;
    a.ring[a.write_index] = {left, right};
    a.write_index = (a.write_index + 1) & mask;

    if (--a.countdown == 0) {
        a.countdown = hop_of(n);
        a.phase = ResonanceAnalyser::Phase::Copying;
        // write_index points one past the newest sample, so stepping back n lands on the oldest of
        // the last n. Adding 2 * n first keeps the unsigned subtraction from wrapping.
        a.frame_start = (a.write_index + 2 * n - n) & mask;
        a.copy_position = 0;
    }
    if (a.phase == ResonanceAnalyser::Phase::Copying) {
        // A size of 2048 takes 64 calls to copy.
        const std::uint64_t end = std::min(a.copy_position + copies_per_frame, n);
        for (std::uint64_t i = a.copy_position; i < end; ++i) {
            const auto& pair = a.ring[(a.frame_start + i) & mask];
            a.real[i] = pair[0] * a.window[i];
            a.imaginary[i] = pair[1] * a.window[i];
        }
        a.copy_position = end;
        if (end == n) {
            a.phase = ResonanceAnalyser::Phase::Transforming;
            // The budgeted transform resumes from this record, so it must start fresh for each
            // frame.
            a.progress = {};
        }
        return std::nullopt;
    }
    if (a.phase != ResonanceAnalyser::Phase::Transforming ||
        !dsp::fft_forward_budgeted(a.plan, a.real, a.imaginary, a.progress,
                                   transform_steps_per_frame)) {
        return std::nullopt;
    }
    a.phase = ResonanceAnalyser::Phase::Idle;
    // One complex transform carried both channels (left real, right imaginary); the
    // conjugate-symmetric parts separate them again.
    const double scale = (2.0 / static_cast<double>(n)) * (2.0 / static_cast<double>(n));
    a.cumulative[0] = 0.0;
    for (std::uint64_t k = 0; k <= n / 2; ++k) {
        // The mirror bin; the remainder maps bin 0 onto itself instead of past the end.
        const std::uint64_t m = (n - k) % n;
        const double re_k = a.real[k];
        const double re_m = a.real[m];
        const double im_k = a.imaginary[k];
        const double im_m = a.imaginary[m];
        const double p_left = (im_k - im_m) * (im_k - im_m) + (re_k + re_m) * (re_k + re_m);
        const double p_right = (re_k - re_m) * (re_k - re_m) + (im_k + im_m) * (im_k + im_m);
        // Taking the louder channel lets a resonance on one side alone trigger a cut, which then
        // applies to both.
        a.power[k] = scale * std::max(p_left, p_right);
        a.cumulative[k + 1] = a.cumulative[k] + a.power[k];
    }
    return pick_resonance_peaks(a.power, a.cumulative, settings,
                                a.layout.analysis_rate / static_cast<double>(n));
}

ResonanceState instantiate_resonance(const ResonanceLayout& layout,
                                     std::span<const double, resonance_parameter_count> values) {
    ResonanceState state;
    state.analyser = new_resonance_analyser(layout);
    state.sample_rate = layout.sample_rate;
    for (ResonanceNotch& notch : state.notches) {
        notch = new_resonance_notch(layout.sample_rate);
    }
    state.fast_release = coefficient_for(2.5, layout.sample_rate);
    state.glide = coefficient_for(7.0, layout.sample_rate);
    state.settings = {0.0, 0.0, 0.0, 0.0, 0.0, 1.0};
    state.listen = dsp::new_smoothed_value(values[difference_listen], 4.0, layout.sample_rate);
    // NaN equals nothing, so the following call sees every parameter as changed and computes the
    // attack and release coefficients for the first time.
    state.applied.fill(std::numeric_limits<double>::quiet_NaN());
    set_resonance_parameters(state, values);
    return state;
}

void set_resonance_parameters(ResonanceState& state,
                              std::span<const double, resonance_parameter_count> values) {
    const auto differs = [&](std::size_t i) { return !(values[i] == state.applied[i]); };
    bool any = false;
    for (std::size_t i = 0; i < resonance_parameter_count; ++i) {
        any = any || differs(i);
    }
    if (!any) {
        return;
    }
    ResonanceSettings& s = state.settings;
    const double top = std::min(0.42 * double{state.sample_rate}, 12500.0);
    s.detection_high = std::clamp(values[detection_high], 300.0, top);
    // The band always spans at least a semitone.
    s.detection_low = std::clamp(values[detection_low], 90.0,
                                 std::min(s.detection_high / 1.059463094359, 10000.0));
    s.prominence = values[prominence];
    s.floor = values[detector_floor];
    s.maximum_cut = values[maximum_cut];
    s.notch_q = values[notch_q];
    state.mix = values[parallel_mix];
    state.persistence = values[persistence];
    if (differs(attack_ms)) {
        state.attack = coefficient_for(values[attack_ms], state.sample_rate);
    }
    if (differs(release_ms)) {
        state.release = coefficient_for(values[release_ms], state.sample_rate);
    }
    // A non-finite value leaves the previous target, since it would otherwise spread through the
    // smoothed value into the output.
    if (std::isfinite(values[difference_listen])) {
        state.listen.target = values[difference_listen];
    }
    // Must come last, because differs compares against the previous values.
    std::copy(values.begin(), values.end(), state.applied.begin());
}

// Settings stay in force. The listen fade jumps to its target, and the zeroed counter makes the
// next frame refresh the filter coefficients.
void reset_resonance(ResonanceState& state) {
    reset_resonance_analyser(state.analyser);
    for (ResonanceNotch& notch : state.notches) {
        notch = new_resonance_notch(state.sample_rate);
    }
    state.listen.current = state.listen.target;
    state.frame_counter = 0;
}

namespace {

// Converts a cut into the share of the signal to remove: 6 dB gives about 0.5, and 0 dB gives 0.
double linear_depth(double cut_db) {
    return 1.0 - std::pow(10.0, -0.05 * cut_db);
}

} // namespace

// First lets existing notches claim peaks near them, then gives the leftover peaks to free
// notches, deepest first. The peaks are taken by value because claimed ones are erased along the
// way.
void apply_resonance_peaks(ResonanceState& state, ResonancePeaks peaks) {
    const double bin =
        state.analyser.layout.analysis_rate / static_cast<double>(state.analyser.layout.size);
    // Time between analyses: a quarter of the size divided by the rate equals 250 / bin. With bins
    // of 23.4 Hz that is about 10.7 ms.
    const double hop_ms = 250.0 / bin;
    const double tolerance = 1.4 * bin;
    const double q = state.settings.notch_q;

    for (ResonanceNotch& notch : state.notches) {
        // A target frequency of 0 marks a notch that is not in use.
        if (notch.target_frequency == 0.0) {
            continue;
        }
        // Half the notch bandwidth, but no less than 1.4 bins. At 1000 Hz with a q of 10 the reach
        // is 50 Hz.
        const double window = std::max(notch.target_frequency / (2.0 * q), tolerance);
        ResonancePeak* nearest = nullptr;
        for (ResonancePeak& peak : peaks) {
            const double distance = std::abs(peak.frequency - notch.target_frequency);
            // An erased peak has a cut of 0, so two notches cannot claim the same one.
            if (peak.cut > 0.0 && distance < window &&
                (nearest == nullptr ||
                 distance < std::abs(nearest->frequency - notch.target_frequency))) {
                nearest = &peak;
            }
        }
        if (nearest != nullptr) {
            // Age counts unbroken matching in milliseconds and restarts at 0 when a releasing
            // notch is caught again.
            notch.age = notch.matched ? std::min(notch.age + hop_ms, 500.0) : 0.0;
            notch.matched = true;
            notch.forced = false;
            notch.target_frequency = nearest->frequency;
            // With hops of 10.7 ms and a persistence of 30, the cut begins on the third match
            // after opening, at an age of 32 ms.
            notch.target_depth = notch.age >= state.persistence ? linear_depth(nearest->cut) : 0.0;
            *nearest = {};
        } else {
            // The frequency is kept while the cut fades, so the filter does not move during
            // release. The notch is given up once its depth is exactly 0.
            notch.target_depth = 0.0;
            notch.age = 0.0;
            notch.matched = false;
            if (notch.depth == 0.0) {
                notch.target_frequency = 0.0;
            }
        }
    }

    // Deepest first; equal cuts keep their slot order. An insertion sort: stable without the
    // scratch buffer a library stable sort may allocate.
    std::array<std::size_t, 4> order{0, 1, 2, 3};
    for (std::size_t i = 1; i < order.size(); ++i) {
        for (std::size_t j = i; j > 0 && peaks[order[j]].cut > peaks[order[j - 1]].cut; --j) {
            std::swap(order[j], order[j - 1]);
        }
    }
    for (const std::size_t index : order) {
        const ResonancePeak& peak = peaks[index];
        if (!(peak.cut > 0.0)) {
            continue;
        }
        // A notch this close to fully released can be taken over without waiting for it to reach
        // 0.
        auto free =
            std::find_if(state.notches.begin(), state.notches.end(),
                         [](const ResonanceNotch& n) { return !n.matched && n.depth < 0.0002; });
        if (free != state.notches.end()) {
            ResonanceNotch& notch = *free;
            // Set directly, without gliding from the old place, and with cleared filters so
            // nothing rings on from the previous resonance.
            notch.frequency = peak.frequency;
            notch.target_frequency = peak.frequency;
            notch.depth = 0.0;
            notch.age = 0.0;
            for (dsp::StateVariableFilter* filter : {&notch.left, &notch.right}) {
                dsp::set_state_variable_filter(*filter, peak.frequency, q);
                clear_states(*filter);
            }
            notch.matched = true;
            // A new notch has age 0, so it cuts at once only when persistence asks for no waiting.
            notch.target_depth = 0.0 >= state.persistence ? linear_depth(peak.cut) : 0.0;
            continue;
        }
        // No notch is free: hurry the shallowest releasing one; the peak waits for a later
        // analysis.
        ResonanceNotch* shallowest = nullptr;
        for (ResonanceNotch& notch : state.notches) {
            // Skipping notches already hurried makes each further waiting peak speed up a
            // different one.
            if (!notch.matched && !notch.forced &&
                (shallowest == nullptr || notch.depth < shallowest->depth)) {
                shallowest = &notch;
            }
        }
        if (shallowest != nullptr) {
            shallowest->forced = true;
        }
    }
}

std::pair<float, float> process_resonance(ResonanceState& state, float left, float right) {
    if (const auto peaks = push_resonance_analyser(state.analyser, left, right, state.settings)) {
        apply_resonance_peaks(state, *peaks);
    }
    const double q = state.settings.notch_q;
    // Filter coefficients are recomputed on one frame in eight to save work, while depth and
    // frequency move every frame.
    const bool refresh = state.frame_counter == 0;
    double yl = left;
    double yr = right;
    for (ResonanceNotch& notch : state.notches) {
        // Also skips a matched notch still waiting out its persistence, so its filters stay idle
        // until it has a depth to reach.
        if (notch.depth == 0.0 && notch.target_depth == 0.0) {
            continue;
        }
        // The larger coefficient is the faster one, so hurrying cannot slow down a release that is
        // already quick.
        const double release =
            notch.forced ? std::max(state.release, state.fast_release) : state.release;
        notch.depth += (notch.target_depth - notch.depth) *
                       (notch.depth < notch.target_depth ? state.attack : release);
        // The fade approaches 0 without reaching it. Snapping it lets the skip test pass and lets
        // apply_resonance_peaks release the notch.
        if (notch.depth < 1e-7 && notch.target_depth == 0.0) {
            notch.depth = 0.0;
            clear_states(notch.left);
            clear_states(notch.right);
            continue;
        }
        notch.frequency += (notch.target_frequency - notch.frequency) * state.glide;
        const auto cut = [&](dsp::StateVariableFilter& filter, double y) {
            if (refresh) {
                dsp::set_state_variable_filter(filter, notch.frequency, q);
            }
            const dsp::StateVariableOutputs out = dsp::step_state_variable_filter(filter, y, true);
            // The band output times k has unity gain at the centre, so the level there falls to 1
            // - depth; a depth of 0.5 halves it.
            return y - notch.depth * filter.k * out.band;
        };
        yl = cut(notch.left, yl);
        yr = cut(notch.right, yr);
    }
    state.frame_counter = (state.frame_counter + 1) % 8;
    const double w = dsp::advance_smoothed_value(state.listen);
    // Returns the input untouched, though the notches have still run and stay current for when the
    // mix rises.
    if (w == 0.0 && state.mix == 0.0) {
        return {left, right};
    }
    const auto finish = [&](double x, double y) {
        // Fades between the treated signal and what was taken out. With x = 1, y = 0.6 and a mix
        // of 0.5, removed is 0.2 and base 0.8; w = 0 gives 0.8 and w = 1 gives 0.2.
        const double removed = (x - y) * state.mix;
        const double base = x - removed;
        return static_cast<float>(base + (removed - base) * w);
    };
    return {finish(left, yl), finish(right, yr)};
}

// Mirrors the buffers that new_resonance_analyser allocates, so a change to their sizes or element
// types must be made in both places.
std::expected<StorageSize, StorageError> resonance_storage_size(const ResonanceLayout& layout) {
    const std::uint64_t n = layout.size;
    // A one-point analysis has no transform and so no tables.
    const auto tables = n < 2 ? std::expected<dsp::FftStorage, dsp::FftError>(dsp::FftStorage{})
                              : dsp::fft_storage_requirement(static_cast<std::size_t>(n));
    if (!tables) {
        return std::unexpected(StorageError::capacity_overflow());
    }
    constexpr std::uint64_t limit = std::numeric_limits<std::uint64_t>::max();
    // 16 * n is the largest multiple of n used in the sum, so this one check covers the others.
    if (n > limit / 16) {
        return std::unexpected(StorageError::capacity_overflow());
    }
    // An empty table counts as no block.
    const auto block = [](std::uint64_t bytes) { return StorageSize{bytes, bytes > 0 ? 1u : 0u}; };
    const std::uint64_t swap_bytes = sizeof(std::pair<std::uint32_t, std::uint32_t>);
    return sum_storage_sizes({
        StorageSize{sizeof(ResonanceState), 1},
        block(16 * n),          // ring
        block(4 * n),           // window
        block(4 * n),           // real
        block(4 * n),           // imaginary
        block(8 * (n / 2 + 1)), // power
        block(8 * (n / 2 + 2)), // cumulative
        block(4 * tables->cosine_count),
        block(4 * tables->sine_count),
        block(swap_bytes * tables->swap_count),
    });
}

} // namespace fx
