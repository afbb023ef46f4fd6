/*
 * Builds synthetic cabinet impulse responses from a fixed table and averages sets of responses. A
 * build places a unit impulse and a few reflections in a buffer, runs the model's filters over it
 * in table order and normalises the result last, so the level accounts for all filtering. No state
 * outlives a call.
 */
#include "fx/cabinet/response.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "dsp/filters.hpp"
#include "fx/cabinet/normalize.hpp"

namespace fx {

namespace {

enum class Shape : std::uint8_t { low_pass, high_pass, peaking };

// The gain matters for the peaking shape alone; the two pass shapes ignore it.
struct Filter {
    Shape shape = Shape::peaking;
    double frequency = 1000.0; // Hz
    double gain_db = 0.0;
    double q = 0.707;
};

// The delay counts from the direct impulse at sample 0, and a negative gain inverts the
// reflection.
struct Reflection {
    double delay_ms = 0.0;
    double gain = 0.0;
};

// The arrays have fixed sizes so the table can be constexpr; the counts tell how many leading
// entries are in use and must match the initialisers, or filters would be skipped or defaults run.
struct Model {
    std::array<Filter, 8> filters{};
    std::size_t filter_count = 0;
    std::array<Reflection, 4> reflections{};
    std::size_t reflection_count = 0;
    double length_s = 0.0;
};

constexpr Filter lp(double f, double q) {
    return {Shape::low_pass, f, 0.0, q};
}
constexpr Filter hp(double f, double q) {
    return {Shape::high_pass, f, 0.0, q};
}
constexpr Filter pk(double f, double g, double q) {
    return {Shape::peaking, f, g, q};
}

// Indexed directly by the model number, so the order of entries is part of the interface. Each
// entry lists filters, filter count, reflections, reflection count and length in seconds.
constexpr std::array<Model, cabinet_model_count> models{{
    {{lp(4600, 0.9), lp(5400, 0.7), hp(88, 0.85), pk(140, 2.5, 0.9), pk(800, -2, 1.1),
      pk(2400, 3, 1.2), pk(3800, -2.5, 2.4)},
     7,
     {{{0.31, 0.22}, {0.83, -0.14}, {1.9, 0.08}}},
     3,
     0.045},
    {{lp(4200, 1.05), lp(4900, 0.7), hp(96, 0.8), pk(125, 2, 0.9), pk(480, -1.5, 1),
      pk(1600, 2.5, 1.1), pk(3000, 1.5, 1.6), pk(4100, -3, 2.2)},
     8,
     {{{0.4, 0.2}, {1.1, -0.12}, {2.3, 0.07}}},
     3,
     0.05},
    {{lp(5600, 0.8), hp(112, 0.75), pk(190, 1.5, 1), pk(1100, -1.5, 1.2), pk(2600, 3, 1.25),
      pk(4300, 1.5, 2)},
     6,
     {{{0.5, 0.24}, {1.4, -0.16}, {2.9, 0.1}, {4.6, -0.06}}},
     4,
     0.055},
    {{lp(5800, 0.72), hp(90, 0.85), pk(420, -1.8, 1.1), pk(760, -2, 1), pk(3200, 2.8, 1.35),
      pk(4600, 1.5, 2)},
     6,
     {{{0.35, 0.18}, {0.95, -0.1}, {2, 0.06}}},
     3,
     0.04},
    {{lp(4400, 0.85), hp(74, 0.8), pk(110, 2, 0.8), pk(420, 1, 1), pk(900, 1.5, 1.05),
      pk(2700, 1.5, 1.3), pk(3700, -2, 2)},
     7,
     {{{0.45, 0.2}, {1.25, -0.12}, {2.5, 0.08}}},
     3,
     0.05},
    {{lp(3400, 1), lp(4100, 0.7), hp(62, 0.8), pk(150, 2.5, 0.85), pk(700, -1, 1),
      pk(1800, 1, 1.2)},
     6,
     {{{0.6, 0.22}, {1.7, -0.1}, {3.4, 0.08}}},
     3,
     0.06},
    {{hp(165, 1.2), lp(3100, 1.3), pk(640, 3.5, 1.4), pk(1400, 2, 1.5), pk(2500, -2, 1.8)},
     5,
     {{{0.22, 0.3}, {0.65, -0.2}}},
     2,
     0.025},
    {{hp(70, 0.7), lp(6800, 0.7), pk(3000, 1, 1.5)}, 3, {{{0.2, 0.06}}}, 1, 0.02},
}};

dsp::BiquadCoefficientsF32 design(const Filter& f, double fs) {
    // Keeps the corner below Nyquist at low rates: at 8000 Hz a 4600 Hz low pass is designed at
    // 3600 Hz. Design runs in double and only the finished coefficients are narrowed to float.
    const double frequency = std::min(0.45 * fs, f.frequency);
    dsp::BiquadCoefficients c;
    switch (f.shape) {
    case Shape::low_pass:
        c = dsp::design_low_pass(frequency, fs, f.q);
        break;
    case Shape::high_pass:
        c = dsp::design_high_pass(frequency, fs, f.q);
        break;
    case Shape::peaking:
        c = dsp::design_peaking_eq(frequency, f.gain_db, fs, f.q);
        break;
    }
    return {static_cast<float>(c.b0), static_cast<float>(c.b1), static_cast<float>(c.b2),
            static_cast<float>(c.a1), static_cast<float>(c.a2)};
}

// Direct form I from rest; a non-finite output restarts the filter instead of spreading.
void run_biquad(const dsp::BiquadCoefficientsF32& c, std::vector<float>& samples) {
    float x1 = 0.0f, x2 = 0.0f, y1 = 0.0f, y2 = 0.0f;
    for (float& sample : samples) {
        const float x = std::isfinite(sample) ? sample : 0.0f;
        float y = c.b0 * x + c.b1 * x1 + c.b2 * x2 - c.a1 * y1 - c.a2 * y2;
        if (std::isfinite(y)) {
            x2 = x1;
            x1 = x;
            y2 = y1;
            y1 = y;
        } else {
            y = 0.0f;
            // Clearing the history matters because the feedback terms would otherwise carry a bad
            // value into all later samples.
            x1 = x2 = y1 = y2 = 0.0f;
        }
        sample = y;
    }
}

} // namespace

// Fails only for an unknown model. Rates below 8000 are raised, and the result reports the rate
// really used, which may differ from the one requested.
std::expected<CabinetResponse, std::string> build_cabinet_response(CabinetModel model,
                                                                   std::uint32_t sample_rate) {
    if (model >= cabinet_model_count) {
        return std::unexpected("cabinet model must be 0..=7");
    }
    const Model& m = models[model];
    const std::uint32_t rate = std::max<std::uint32_t>(sample_rate, 8000);
    const double fs = rate;
    // A length of 0.045 s at 48000 Hz gives 2160 samples. The minimum of 64 also guarantees that
    // sample 0 exists for the impulse.
    const auto n = std::max<std::size_t>(static_cast<std::size_t>(std::round(m.length_s * fs)), 64);
    std::vector<float> buffer(n, 0.0f);
    buffer[0] = 1.0f;
    for (std::size_t i = 0; i < m.reflection_count; ++i) {
        // A delay of 0.31 ms at 48000 Hz is 14.88, so sample 15. The bound n − 1 keeps a late
        // reflection inside the buffer.
        const auto at = std::min(
            static_cast<std::size_t>(std::round(m.reflections[i].delay_ms * fs / 1000.0)), n - 1);
        // Adding rather than assigning lets reflections that round to the same sample, or to the
        // impulse itself, sum up.
        buffer[at] += static_cast<float>(m.reflections[i].gain);
    }
    for (std::size_t i = 0; i < m.filter_count; ++i) {
        run_biquad(design(m.filters[i], fs), buffer);
    }
    normalize_cabinet_response(buffer, rate);
    CabinetResponse out;
    out.responses.push_back(std::move(buffer));
    out.sample_rate = rate;
    return out;
}

// The first response sets the output length, and an empty first one yields an empty result. Longer
// ones are an error, shorter ones count as zero past their end.
std::expected<std::vector<float>, std::string>
average_cabinet_responses(std::span<const std::vector<float>> responses) {
    if (responses.empty() || responses.front().empty()) {
        return std::vector<float>{};
    }
    const std::size_t m = responses.front().size();
    std::vector<float> sum(m, 0.0f);
    for (const std::vector<float>& r : responses) {
        if (r.size() > m) {
            return std::unexpected("cabinet responses longer than the first");
        }
        for (std::size_t i = 0; i < r.size(); ++i) {
            sum[i] += r[i];
        }
    }
    // Divides by the number of responses, not by how many reach a given sample: a lone 1.0 in the
    // tail of one out of two becomes 0.5.
    const float scale = 1.0f / static_cast<float>(responses.size());
    for (float& x : sum) {
        x *= scale;
    }
    return sum;
}

} // namespace fx
