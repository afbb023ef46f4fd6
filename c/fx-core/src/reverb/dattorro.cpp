/*
 * Runs a stereo plate reverb one sample at a time. A layout is first planned from the sample rate,
 * with the delay lengths scaled and the storage summed, and the reverb is then built from that
 * layout. For each sample the mono sum passes a predelay and four all-passes into a tank of four
 * delay lines, whose damped and modulated outputs are mixed, scaled by the decay and written back.
 * The same tank outputs make the left and right wet signals. The setters clamp and store values,
 * which the next processed sample reads.
 */
#include "fx/reverb/dattorro.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace fx {

namespace {

// Lengths here are in samples at 48 kHz; scaled converts them to the running rate, so 147 becomes
// 135 at 44.1 kHz.
constexpr std::array<std::uint64_t, 4> input_lengths_48k{147, 112, 384, 282};
constexpr std::array<std::uint64_t, 4> tank_all_pass_lengths_48k{142, 107, 379, 277};
constexpr std::array<std::uint64_t, 4> tank_line_lengths_48k{672, 4453, 1800, 3720};
constexpr std::array<std::uint64_t, 2> output_lengths_48k{677, 913};
constexpr std::uint64_t excursion_48k = 4;
constexpr std::uint64_t predelay_48k = 3072;
// Radians each LFO advances per sample at 48 kHz. The unequal steps keep the four from moving
// together.
constexpr std::array<float, 4> lfo_increments_48k{0.00053f, 0.00089f, 0.00101f, 0.00121f};
constexpr float two_pi = 2.0f * std::numbers::pi_v<float>;
constexpr std::array<float, 4> lfo_starts{0.0f, std::numbers::pi_v<float> / 3.0f,
                                          2.0f * std::numbers::pi_v<float> / 3.0f,
                                          std::numbers::pi_v<float>};
constexpr float maximum_predelay_ms = 200.0f;

double plate_rate(double sample_rate) {
    // std::clamp alone would let NaN through, so a non-finite rate falls back to 48 kHz first.
    return std::isfinite(sample_rate) ? std::clamp(sample_rate, 8000.0, 384000.0) : 48000.0;
}

std::uint64_t scaled(std::uint64_t length_48k, double fs) {
    const double x = std::round(static_cast<double>(length_48k) * fs / 48000.0);
    // A delay of zero would leave a buffer with no slot to read, so one sample is the least.
    return std::max(static_cast<std::uint64_t>(x), std::uint64_t{1});
}

template <std::size_t N>
std::array<std::uint64_t, N> scaled_all(const std::array<std::uint64_t, N>& lengths, double fs) {
    std::array<std::uint64_t, N> out{};
    for (std::size_t i = 0; i < N; ++i) {
        out[i] = scaled(lengths[i], fs);
    }
    return out;
}

float damping_coefficient_for(float damping, double fs) {
    // The cutoff falls as damping rises: 0 gives 11000 Hz and 0.999 gives about 1510 Hz. More
    // damping thus means a smaller coefficient and a darker tail.
    const float cutoff = (1.0f - damping) * 9500.0f + 1500.0f;
    return 1.0f - std::exp(-two_pi * cutoff / static_cast<float>(fs));
}

/// y = d − g × x with d read at the delay; the written slot receives x + g × y.
float run_all_pass(PlateAllPass& stage, float x) {
    // The slot about to be overwritten holds the oldest sample, so the delay equals the buffer's
    // length. It must be read before push_history replaces it.
    const float d = stage.line.samples[stage.line.write_position];
    const float y = d - stage.coefficient * x;
    push_history(stage.line, x + stage.coefficient * y);
    return y;
}

float step(PlateSmoother& smoother) {
    // Closes a fixed share of the remaining gap per call, so the glide time holds only with one
    // call per sample.
    smoother.current += (smoother.target - smoother.current) * smoother.coefficient;
    return smoother.current;
}

PlateAllPass new_all_pass(std::uint64_t length, float coefficient) {
    return {new_history_buffer(length), coefficient};
}

} // namespace

// Works out sizes without allocating, so a failure shows before a buffer exists.
std::expected<PlateReverbLayout, StorageError> plan_plate_reverb_layout(double sample_rate) {
    const double fs = plate_rate(sample_rate);
    PlateReverbLayout layout;
    layout.sample_rate = fs;
    layout.input_diffusers = scaled_all(input_lengths_48k, fs);
    layout.tank_all_passes = scaled_all(tank_all_pass_lengths_48k, fs);
    layout.tank_lines = scaled_all(tank_line_lengths_48k, fs);
    layout.left_outputs = scaled_all(output_lengths_48k, fs);
    layout.right_outputs = layout.left_outputs;
    layout.excursion = scaled(excursion_48k, fs);
    // Longer than the largest predelay the setter admits: at 48 kHz this is 3072 + 9600 = 12672
    // samples, while 200 ms needs 9600.
    layout.predelay_length =
        scaled(predelay_48k, fs) + static_cast<std::uint64_t>(std::floor(fs)) / 5;
    // Twice the rate halves the phase step, so the LFOs keep their speed in time.
    const float ratio = 48000.0f / static_cast<float>(fs);
    for (std::size_t i = 0; i < 4; ++i) {
        layout.lfo_increments[i] = lfo_increments_48k[i] * ratio;
    }
    StorageSize total;
    const auto add = [&total](std::uint64_t samples) {
        // A sample takes four bytes; checking first stops the product from wrapping round to a
        // small size.
        if (samples > UINT64_MAX / 4) {
            return false;
        }
        const auto sum = sum_storage_sizes({total, StorageSize{samples * 4, 1}});
        if (!sum) {
            return false;
        }
        total = *sum;
        return true;
    };
    bool fits = true;
    for (const std::uint64_t n : layout.input_diffusers) {
        fits = fits && add(n);
    }
    for (const std::uint64_t b : layout.tank_all_passes) {
        // The modulated read reaches back up to b + excursion samples, so the buffer needs one
        // slot more: 142 with an excursion of 4 gets 147. instantiate_plate_reverb must use the
        // same sum, or the planned storage no longer matches.
        fits = fits && add(b + layout.excursion + 1);
    }
    for (const std::uint64_t n : layout.tank_lines) {
        fits = fits && add(n);
    }
    for (const std::uint64_t n : layout.left_outputs) {
        fits = fits && add(n);
    }
    for (const std::uint64_t n : layout.right_outputs) {
        fits = fits && add(n);
    }
    fits = fits && add(layout.predelay_length);
    if (!fits) {
        return std::unexpected(StorageError::capacity_overflow());
    }
    layout.storage = total;
    return layout;
}

std::expected<std::uint64_t, std::string> plate_reverb_storage_bytes(double sample_rate) {
    const auto layout = plan_plate_reverb_layout(sample_rate);
    if (!layout) {
        return std::unexpected(std::string(plate_layout_error));
    }
    return layout->storage.bytes;
}

PlateReverb instantiate_plate_reverb(const PlateReverbLayout& layout) {
    const double fs = layout.sample_rate;
    PlateReverb reverb;
    reverb.sample_rate = fs;
    // Starting coefficients only: process_plate_reverb rewrites those of the input and tank
    // all-passes on each sample. The 0.5 of the output stages stays as set here.
    const std::array<float, 4> input_scales{0.75f, 0.75f, 0.625f, 0.625f};
    for (std::size_t i = 0; i < 4; ++i) {
        reverb.input_diffusers[i] = new_all_pass(layout.input_diffusers[i], input_scales[i]);
        reverb.tank_all_passes[i] =
            new_all_pass(layout.tank_all_passes[i] + layout.excursion + 1, 0.618f);
        reverb.tank_lines[i] = new_history_buffer(layout.tank_lines[i]);
    }
    // Kept apart from the buffer lengths, which are longer by the excursion and one; the LFO
    // offset is added to these.
    reverb.tank_base_delays = layout.tank_all_passes;
    for (std::size_t i = 0; i < 2; ++i) {
        reverb.left_outputs[i] = new_all_pass(layout.left_outputs[i], 0.5f);
        reverb.right_outputs[i] = new_all_pass(layout.right_outputs[i], 0.5f);
    }
    reverb.predelay_line = new_history_buffer(layout.predelay_length);
    reverb.lfo_phases = lfo_starts;
    reverb.lfo_increments = layout.lfo_increments;
    reverb.excursion = layout.excursion;
    reverb.tone = new_wet_tone_stage(static_cast<float>(fs));
    reverb.damping_coefficient = damping_coefficient_for(reverb.damping, fs);
    // Sets a slow 25 Hz follower, whose value process_plate_reverb subtracts to keep DC from
    // building up in the tank.
    reverb.dc_coefficient = 1.0f - std::exp(-two_pi * 25.0f / static_cast<float>(fs));
    // Both diffusion glides have a time constant of 18 ms: 864 samples at 48 kHz, for a
    // coefficient of about 0.00116.
    const float samples = static_cast<float>(std::max(fs, 1.0) * 0.018);
    const float coefficient =
        samples <= 1.0f / 8388608.0f ? 1.0f : 1.0f - std::exp(-1.0f / samples);
    reverb.input_diffusion.coefficient = coefficient;
    reverb.tank_diffusion.coefficient = coefficient;
    return reverb;
}

std::expected<PlateReverb, std::string> new_plate_reverb(double sample_rate) {
    const auto layout = plan_plate_reverb_layout(sample_rate);
    if (!layout) {
        return std::unexpected(std::string(plate_layout_error));
    }
    return instantiate_plate_reverb(*layout);
}

void set_plate_damping(PlateReverb& reverb, double damping) {
    // A non-finite value keeps the old damping, as in the other setters.
    if (std::isfinite(damping)) {
        reverb.damping = static_cast<float>(std::clamp(damping, 0.0, 0.999));
    }
    reverb.damping_coefficient = damping_coefficient_for(reverb.damping, reverb.sample_rate);
}

void set_plate_diffusion(PlateReverb& reverb, double input_diffusion, double tank_diffusion) {
    if (std::isfinite(input_diffusion)) {
        reverb.input_diffusion.target = static_cast<float>(std::clamp(input_diffusion, 0.0, 1.0));
    }
    if (std::isfinite(tank_diffusion)) {
        reverb.tank_diffusion.target = static_cast<float>(std::clamp(tank_diffusion, 0.0, 1.0));
    }
    // Before the first sample there is no sound to disturb, so the new values apply at once;
    // later, step glides to them.
    if (!reverb.processed) {
        reverb.input_diffusion.current = reverb.input_diffusion.target;
        reverb.tank_diffusion.current = reverb.tank_diffusion.target;
    }
}

void set_plate_parameters(PlateReverb& reverb, double decay, double dry_wet, double predelay_ms) {
    if (std::isfinite(decay)) {
        // Held below one so that the decay takes some level away on each pass through the tank.
        reverb.decay = static_cast<float>(std::clamp(decay, 0.0, 0.999));
    }
    if (std::isfinite(dry_wet)) {
        reverb.dry_wet = static_cast<float>(std::clamp(dry_wet, 0.0, 1.0));
    }
    if (std::isfinite(predelay_ms)) {
        reverb.predelay_ms =
            static_cast<float>(std::clamp(predelay_ms, 0.0, double{maximum_predelay_ms}));
    }
}

std::pair<float, float> process_plate_reverb(PlateReverb& reverb, float left, float right) {
    reverb.processed = true;
    const auto fs = static_cast<float>(reverb.sample_rate);

    HistoryBuffer& predelay = reverb.predelay_line;
    // Taken before the push, so p is the slot of the newest sample and n = 0 reads the input just
    // written.
    const std::uint64_t p = predelay.write_position;
    push_history(predelay, (left + right) * 0.5f);
    const auto wanted = static_cast<std::uint64_t>(reverb.predelay_ms * fs / 1000.0f);
    // The cap keeps the unsigned subtraction below from wrapping. A predelay of 100 ms at 48 kHz
    // gives n = 4800.
    const std::uint64_t n = std::min(wanted, predelay.length - 1);
    const float u = predelay.samples[(predelay.length - n + p) % predelay.length];

    const float input_diffusion = step(reverb.input_diffusion);
    // At zero diffusion the coefficients are 0 and each stage is a plain delay.
    const float g1 = 0.75f * input_diffusion;
    const float g2 = 0.625f * input_diffusion;
    const std::array<float, 4> input_coefficients{g1, g1, g2, g2};
    float z = u;
    for (std::size_t i = 0; i < 4; ++i) {
        reverb.input_diffusers[i].coefficient = input_coefficients[i];
        z = run_all_pass(reverb.input_diffusers[i], z);
    }

    const float gt = 0.618f * step(reverb.tank_diffusion);
    std::array<float, 4> y{};
    for (std::size_t i = 0; i < 4; ++i) {
        const HistoryBuffer& line = reverb.tank_lines[i];
        // The four lines are all read in this loop before the next one writes to them, so no
        // output depends on a half-updated tank.
        const float r = line.samples[line.write_position];
        float& s = reverb.damping_states[i];
        float& h = reverb.dc_states[i];
        s += (r - s) * reverb.damping_coefficient;
        h += (s - h) * reverb.dc_coefficient;
        const float e = s - h;

        const float theta = reverb.lfo_phases[i];
        reverb.lfo_phases[i] += reverb.lfo_increments[i];
        // Wrapping keeps the phase small enough for the tiny float steps to register; one
        // subtraction is enough, as a step is far below two_pi.
        if (reverb.lfo_phases[i] > two_pi) {
            reverb.lfo_phases[i] -= two_pi;
        }
        const auto excursion = static_cast<float>(reverb.excursion);
        // Maps the sine to a whole offset from 0 to the excursion. With an excursion of 4, phase 0
        // gives 2 and pi / 3 gives 3.73, rounded to 4.
        const auto q = std::min(
            static_cast<std::uint64_t>(std::round((std::sin(theta) + 1.0f) * 0.5f * excursion)),
            reverb.excursion);

        PlateAllPass& stage = reverb.tank_all_passes[i];
        stage.coefficient = gt;
        HistoryBuffer& buffer = stage.line;
        const std::uint64_t capacity = buffer.length;
        const std::uint64_t delay = reverb.tank_base_delays[i] + q;
        // Adding the capacity first keeps the unsigned index from passing below zero; the delay is
        // at most capacity - 1.
        const float read = buffer.samples[(capacity + buffer.write_position - delay) % capacity];
        y[i] = read - gt * e;
        push_history(buffer, e + gt * y[i]);
    }

    // Subtracting each output from half the sum keeps the total energy: 1, 0, 0, 0 becomes -0.5,
    // 0.5, 0.5, 0.5, whose squares still add up to 1. The loss is left to the decay and the
    // filters.
    const float half_sum = 0.5f * (y[0] + y[1] + y[2] + y[3]);
    for (std::size_t i = 0; i < 4; ++i) {
        const float f = (half_sum - y[i]) * reverb.decay;
        push_history(reverb.tank_lines[i], i % 2 == 0 ? f + z : f);
    }

    // Each side hears a different half of the tank, which turns the mono input into a stereo tail.
    float wet_left = 0.7f * (y[0] + y[1]);
    float wet_right = 0.7f * (y[2] + y[3]);
    for (std::size_t i = 0; i < 2; ++i) {
        wet_left = run_all_pass(reverb.left_outputs[i], wet_left);
        wet_right = run_all_pass(reverb.right_outputs[i], wet_right);
    }
    const auto [tl, tr] = process_wet_tone_stage_f32(reverb.tone, wet_left, wet_right);
    const float m = reverb.dry_wet;
    return {tl * m + left * (1.0f - m), tr * m + right * (1.0f - m)};
}

// Silences the buffers and returns the moving state to its start, but keeps the parameters and the
// coefficients derived from them.
void reset_plate_reverb(PlateReverb& reverb) {
    for (auto* group : {&reverb.input_diffusers, &reverb.tank_all_passes}) {
        for (PlateAllPass& stage : *group) {
            clear_history(stage.line);
        }
    }
    for (auto* group : {&reverb.left_outputs, &reverb.right_outputs}) {
        for (PlateAllPass& stage : *group) {
            clear_history(stage.line);
        }
    }
    for (HistoryBuffer& line : reverb.tank_lines) {
        clear_history(line);
    }
    clear_history(reverb.predelay_line);
    reverb.damping_states = {};
    reverb.dc_states = {};
    reverb.lfo_phases = lfo_starts;
    reverb.input_diffusion.current = reverb.input_diffusion.target;
    reverb.tank_diffusion.current = reverb.tank_diffusion.target;
    reset_wet_tone_stage(reverb.tone);
    // Lets the next set_plate_diffusion apply at once again, as on a new reverb.
    reverb.processed = false;
}

} // namespace fx
