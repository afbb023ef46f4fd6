#include "fx/loudness/reconstruction.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <numbers>

namespace fx {

namespace {

constexpr std::size_t taps = reconstruction_taps;
constexpr std::size_t phases = reconstruction_phases;

double sinc(double x) {
    return x == 0.0 ? 1.0 : std::sin(std::numbers::pi * x) / (std::numbers::pi * x);
}

ReconstructionTable build_table() {
    ReconstructionTable table{};
    table[64 * phases] = 1.0f;
    for (std::size_t i = 1; i < phases; ++i) {
        std::array<double, taps> h{};
        double sum = 0.0;
        for (std::size_t j = 0; j < taps; ++j) {
            const double a = static_cast<double>(j) - 64.0;
            h[j] = sinc(a + static_cast<double>(i) / 8.0) * sinc(a / 64.0);
            sum += h[j];
        }
        for (std::size_t j = 0; j < taps; ++j) {
            table[j * phases + i] = static_cast<float>(h[j] / sum);
        }
    }
    return table;
}

StepBoundTable build_step_bounds(const ReconstructionTable& table) {
    StepBoundTable bounds{};
    for (std::size_t i = 0; i < phases; ++i) {
        float left = 0.0f;
        float right = 0.0f;
        for (std::size_t j = 0; j < 64; ++j) {
            left += table[j * phases + i];
        }
        for (std::size_t j = 64; j < taps; ++j) {
            right += table[j * phases + i];
        }
        // The bound relies on both halves of every phase being non-negative and summing to 1.
        assert(left >= 0.0f && right >= 0.0f && std::fabs(left + right - 1.0f) <= 1e-6f);
        (void)left;
        (void)right;
    }
    for (std::size_t b = 0; b < 128; ++b) {
        float largest = 0.0f;
        for (std::size_t i = 0; i < phases; ++i) {
            float sum = 0.0f;
            if (b < 64) {
                for (std::size_t j = 0; j <= b; ++j) {
                    sum += table[j * phases + i];
                }
            } else {
                for (std::size_t j = b + 1; j < taps; ++j) {
                    sum += table[j * phases + i];
                }
            }
            largest = std::max(largest, std::fabs(sum));
        }
        bounds[b] = largest + 2.5e-4f;
    }
    return bounds;
}

} // namespace

const ReconstructionTable& reconstruction_table() {
    static const ReconstructionTable table = build_table();
    return table;
}

const StepBoundTable& step_bound_table() {
    static const StepBoundTable bounds = build_step_bounds(reconstruction_table());
    return bounds;
}

TruePeakReconstructor new_true_peak_reconstructor() {
    TruePeakReconstructor r;
    r.table = &reconstruction_table();
    r.step_bounds = &step_bound_table();
    return r;
}

void clear_true_peak_reconstructor(TruePeakReconstructor& r) {
    r.frames.fill({});
    r.steps.fill(0.0f);
    r.write = 0;
    r.non_silent = 0;
}

TruePeakEstimate reconstruct_true_peak(TruePeakReconstructor& r, const ReconstructionFrame& frame,
                                       std::size_t split, float ceiling) {
    assert(split >= 1 && split <= 128);
    split = std::clamp<std::size_t>(split, 1, 128);
    const std::size_t w = r.write;
    const ReconstructionFrame& p = r.frames[(w + taps - 1) % taps];
    float step = 0.0f;
    for (std::size_t c = 0; c < 2; ++c) {
        const float x = frame[c];
        const float y = frame[2 + c];
        const float px = p[c];
        const float py = p[2 + c];
        const float s = split == 128 ? std::fabs(x - y - py) + std::fabs(px - py) + std::fabs(y)
                                     : std::fabs((x - y) - (px - py)) + std::fabs(y - py);
        step = std::max(step, s);
    }
    r.steps[w] = step;
    r.steps[w + taps] = step;
    const auto loud = [](const ReconstructionFrame& f) { return f[0] != 0.0f || f[1] != 0.0f; };
    if (loud(r.frames[w])) {
        --r.non_silent;
    }
    if (loud(frame)) {
        ++r.non_silent;
    }
    r.frames[w] = frame;
    r.frames[w + taps] = frame;
    r.write = (w + 1) % taps;
    if (r.non_silent == 0) {
        return {};
    }

    const ReconstructionFrame* window = &r.frames[r.write];
    const float* steps = &r.steps[r.write];
    float m = 0.0f;
    for (std::size_t f = 63; f <= 64; ++f) {
        for (std::size_t c = 0; c < 2; ++c) {
            m = std::max(m,
                         std::fabs(window[f][c] - window[f][2 + c]) + std::fabs(window[f][2 + c]));
        }
    }
    float s = 0.0f;
    for (std::size_t k = 0; k < 128; ++k) {
        s += steps[k + 1] * (*r.step_bounds)[k];
    }
    if (ceiling > 1.00025f * m + s) {
        return {};
    }

    // Per part (0 first, 1 second), phase and channel: D = Σ (X − Y)·h and R = Σ Y·h.
    std::array<std::array<std::array<float, 2>, phases>, 2> d{};
    std::array<std::array<std::array<float, 2>, phases>, 2> rr{};
    const ReconstructionTable& table = *r.table;
    for (std::size_t j = 0; j < taps; ++j) {
        const std::size_t part = j < split ? 0 : 1;
        const ReconstructionFrame& f = window[j];
        for (std::size_t i = 0; i < phases; ++i) {
            const float h = table[j * phases + i];
            for (std::size_t c = 0; c < 2; ++c) {
                d[part][i][c] += (f[c] - f[2 + c]) * h;
                rr[part][i][c] += f[2 + c] * h;
            }
        }
    }
    TruePeakEstimate out;
    std::array<float, 2> peaks{};
    for (std::size_t i = 0; i < phases; ++i) {
        for (std::size_t c = 0; c < 2; ++c) {
            peaks[c] = std::max(peaks[c], std::fabs(d[0][i][c] + d[1][i][c]) +
                                              std::fabs(rr[0][i][c]) + std::fabs(rr[1][i][c]));
            out.previous_block = out.previous_block || rr[0][i][c] != 0.0f;
            out.current_block = out.current_block || d[0][i][c] != 0.0f || d[1][i][c] != 0.0f;
            out.next_block = out.next_block || rr[1][i][c] != 0.0f;
        }
    }
    out.peak_left = peaks[0];
    out.peak_right = peaks[1];
    return out;
}

} // namespace fx
