/*
 * Finds the true peak of a sliding window of frames with a polyphase windowed-sinc kernel, and
 * does the costly filtering only when a cheap upper bound reaches the ceiling. The kernel and the
 * bound weights are computed once and shared by the reconstructors through a pointer. Each call
 * records the step from the previous frame, replaces the oldest frame, then tries the silence
 * test, the cheap bound and the exact sum in that order. Frames and steps are stored twice, one
 * window apart, so the current window can be read without wrapping.
 */
#include "fx/loudness/reconstruction.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace fx {

namespace {

constexpr std::size_t centre_tap = 64;
constexpr float bound_margin = 2.5e-4f;

double sinc(double x) {
    if (x == 0.0) {
        return 1.0;
    }
    const double px = std::numbers::pi * x;
    return std::sin(px) / px;
}

float tap(const ReconstructionTables& t, std::size_t j, std::size_t phase) {
    return t.kernel[j * reconstruction_phases + phase];
}

// Both ends are included. Summing in double keeps the rounding error small next to the tolerance
// of the consistency check.
double phase_sum(const ReconstructionTables& t, std::size_t phase, std::size_t first,
                 std::size_t last) {
    double sum = 0.0;
    for (std::size_t j = first; j <= last; ++j) {
        sum += tap(t, j, phase);
    }
    return sum;
}

// Judges a frame by its first two entries alone.
bool silent(const ReconstructionFrame& frame) {
    return frame[0] == 0.0f && frame[1] == 0.0f;
}

} // namespace

ReconstructionTables build_reconstruction_tables() {
    ReconstructionTables t;
    // Phase 0 falls exactly on the samples, so a single 1 at the centre passes them through
    // unchanged.
    t.kernel[centre_tap * reconstruction_phases] = 1.0f;
    for (std::size_t i = 1; i < reconstruction_phases; ++i) {
        std::array<double, reconstruction_taps> h{};
        double sum = 0.0;
        for (std::size_t j = 0; j < reconstruction_taps; ++j) {
            const double a = static_cast<double>(j) - static_cast<double>(centre_tap);
            // Sinc shifted by i/8 of a sample, under a wider sinc window that reaches zero 64 taps
            // from the centre.
            h[j] = sinc(a + static_cast<double>(i) / 8.0) * sinc(a / 64.0);
            sum += h[j];
        }
        for (std::size_t j = 0; j < reconstruction_taps; ++j) {
            t.kernel[j * reconstruction_phases + i] = static_cast<float>(h[j] / sum);
        }
    }
    for (std::size_t b = 0; b < step_bound_entries; ++b) {
        double largest = 0.0;
        for (std::size_t i = 0; i < reconstruction_phases; ++i) {
            // Rewriting the filter sum in terms of steps between neighbouring frames gives each
            // step the weight of all taps on its outer side: taps 0 to b left of the centre, taps
            // b + 1 onwards right of it. The largest weight over the phases bounds them all.
            const double partial = b < centre_tap ? phase_sum(t, i, 0, b)
                                                  : phase_sum(t, i, b + 1, reconstruction_taps - 1);
            largest = std::max(largest, std::fabs(partial));
        }
        t.step_bounds[b] = static_cast<float>(largest) + bound_margin;
    }
    t.consistent = true;
    for (std::size_t i = 0; i < reconstruction_phases; ++i) {
        const double left = phase_sum(t, i, 0, centre_tap - 1);
        const double right = phase_sum(t, i, centre_tap, reconstruction_taps - 1);
        // The cheap bound needs this. With both halves non-negative and summing to 1, the centre
        // part is a weighted average of the two centre frames and cannot exceed the larger one.
        if (!(left >= 0.0 && right >= 0.0 && std::fabs(left + right - 1.0) <= 1e-6)) {
            t.consistent = false;
        }
    }
    return t;
}

const ReconstructionTables& reconstruction_tables() {
    // A function-local static is initialised exactly once, and other threads wait for it.
    static const ReconstructionTables tables = build_reconstruction_tables();
    return tables;
}

// Refuses to build on tables that fail the check, as skipping the exact sum would not be justified
// with them. The pointer stays valid because the tables are static.
std::expected<TruePeakReconstructor, std::string> new_true_peak_reconstructor() {
    const ReconstructionTables& tables = reconstruction_tables();
    if (!tables.consistent) {
        return std::unexpected(std::string("reconstruction kernel halves must sum to 1"));
    }
    TruePeakReconstructor r;
    r.tables = &tables;
    return r;
}

// The tables pointer is kept. non_silent has to return to 0 together with the frames it counts.
void clear_true_peak_reconstructor(TruePeakReconstructor& r) {
    r.frames.fill({});
    r.steps.fill(0.0f);
    r.write_index = 0;
    r.non_silent = 0;
}

TruePeakBound reconstruct_true_peak(TruePeakReconstructor& r, const ReconstructionFrame& frame,
                                    std::size_t split, float ceiling) {
    constexpr std::size_t n = reconstruction_taps;
    const std::size_t s = std::clamp<std::size_t>(split, 1, step_bound_entries);
    const std::size_t w = r.write_index;

    // 1. How far the new frame can move the reconstruction away from the previous one.
    const ReconstructionFrame& p = r.frames[(w + n - 1) % n];
    float step = 0.0f;
    for (std::size_t c = 0; c < 2; ++c) {
        const float x = frame[c];
        const float y = frame[c + 2];
        const float px = p[c];
        const float py = p[c + 2];
        // Normally the changes in x - y and in y are added. At the last split the new x - y is
        // compared with the previous y, and the old x - y and new y count in full. For x = 1, y =
        // 0.25, px = 0.5 and py = 0.25 this gives 0.5 + 0.25 + 0.25 = 1, against 0.5 + 0
        // otherwise.
        const float bound = s == step_bound_entries
                                ? std::fabs(x - y - py) + std::fabs(px - py) + std::fabs(y)
                                : std::fabs((x - y) - (px - py)) + std::fabs(y - py);
        step = std::max(step, bound);
    }
    r.steps[w] = step;
    r.steps[w + n] = step;

    // 2. The frame replaces the oldest one.
    if (!silent(r.frames[w])) {
        --r.non_silent;
    }
    if (!silent(frame)) {
        ++r.non_silent;
    }
    r.frames[w] = frame;
    r.frames[w + n] = frame;
    r.write_index = (w + 1) % n;

    // 3. A silent window cannot peak.
    if (r.non_silent == 0) {
        return {};
    }
    const ReconstructionFrame* window = &r.frames[r.write_index];
    const float* steps = &r.steps[r.write_index];
    const ReconstructionTables& t = *r.tables;

    // 4. The cheap bound: the centre frames plus every step weighted by its reach.
    float m = 0.0f;
    for (std::size_t k = centre_tap - 1; k <= centre_tap; ++k) {
        for (std::size_t c = 0; c < 2; ++c) {
            const float x = window[k][c];
            const float y = window[k][c + 2];
            m = std::max(m, std::fabs(x - y) + std::fabs(y));
        }
    }
    float sum = 0.0f;
    for (std::size_t k = 0; k < step_bound_entries; ++k) {
        // Step k + 1 joins frames k and k + 1. steps[0] is left out because it refers to a frame
        // that has already left the window.
        sum += steps[k + 1] * t.step_bounds[k];
    }
    // Below the ceiling the default result is returned, so its peaks are not measurements. With m
    // = 0.5 and sum = 0.1 the bound is 0.600125: a ceiling of 0.9 returns here, one of 0.6 goes on
    // to the exact sum.
    if (ceiling > 1.00025f * m + sum) {
        return {};
    }

    // 5. The exact reconstruction, split at the block boundary.
    TruePeakBound result;
    for (std::size_t c = 0; c < 2; ++c) {
        std::array<float, reconstruction_phases> d_first{};
        std::array<float, reconstruction_phases> d_second{};
        std::array<float, reconstruction_phases> r_first{};
        std::array<float, reconstruction_phases> r_second{};
        for (std::size_t j = 0; j < n; ++j) {
            const float y = window[j][c + 2];
            const float d = window[j][c] - y;
            // Taps before the split collect in the first sums, the rest in the second.
            auto& dd = j < s ? d_first : d_second;
            auto& rr = j < s ? r_first : r_second;
            for (std::size_t k = 0; k < reconstruction_phases; ++k) {
                const float h = t.kernel[j * reconstruction_phases + k];
                dd[k] += d * h;
                rr[k] += y * h;
            }
        }
        float peak = 0.0f;
        for (std::size_t k = 0; k < reconstruction_phases; ++k) {
            // The x - y parts are added with their signs, but the two y parts by magnitude, so
            // they cannot cancel: 0.5, 0.25 and -0.25 give 1.0, not 0.5.
            peak = std::max(peak, std::fabs(d_first[k] + d_second[k]) + std::fabs(r_first[k]) +
                                      std::fabs(r_second[k]));
            // The flags gather over both channels and all phases, recording which parts
            // contributed anything to the window.
            result.previous_block = result.previous_block || r_first[k] != 0.0f;
            result.current_block =
                result.current_block || d_first[k] != 0.0f || d_second[k] != 0.0f;
            result.next_block = result.next_block || r_second[k] != 0.0f;
        }
        (c == 0 ? result.peak_left : result.peak_right) = peak;
    }
    return result;
}

} // namespace fx
