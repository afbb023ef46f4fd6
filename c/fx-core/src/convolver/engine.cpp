/*
 * Convolves a stream with a long response and adds no block delay: the first B taps of the
 * response are summed sample by sample, and the later taps are handled as B-sized partitions in
 * the frequency domain. When B inputs have gathered, finish_block turns them into the tail that
 * process_convolver_block adds to the next B outputs. load_convolver_response rebuilds the
 * partition spectra and then clears the running state, so the plan and the work buffers must
 * already exist.
 */
#include "fx/convolver/engine.hpp"

#include <algorithm>
#include <bit>

namespace fx {

namespace {

// B + 1 real parts are followed by B + 1 imaginary parts, so B = 16 takes 34 floats.
std::size_t spectrum_size(const Convolver& c) {
    return 2 * (c.partition + 1);
}

// Forward transform of the real buffer (imaginary zero) and bins 0..B of both into `out`.
void store_spectrum(Convolver& c, float* out) {
    dsp::fft_forward(c.plan, c.real, c.imaginary);
    const std::size_t bins = c.partition + 1;
    std::copy_n(c.real.begin(), bins, out);
    std::copy_n(c.imaginary.begin(), bins, out + bins);
}

// Overlap-save step: the last 2B inputs are transformed, multiplied by the partition spectra and
// summed. The result lies B samples ahead because partition 0 starts at tap B.
void finish_block(Convolver& c) {
    const std::size_t b = c.partition;
    const std::size_t bins = b + 1;
    std::copy(c.previous_block.begin(), c.previous_block.end(), c.real.begin());
    std::copy(c.current_block.begin(), c.current_block.end(),
              c.real.begin() + static_cast<std::ptrdiff_t>(b));
    std::fill(c.imaginary.begin(), c.imaginary.end(), 0.0f);
    c.previous_block.swap(c.current_block);
    const std::size_t lines = std::max<std::size_t>(c.partition_count, 1);
    store_spectrum(c, &c.delay_line[c.delay_index * spectrum_size(c)]);
    if (c.partition_count == 0) {
        std::fill(c.tail.begin(), c.tail.end(), 0.0f);
        c.position = 0;
        return;
    }
    float* acc_re = c.accumulator.data();
    float* acc_im = acc_re + bins;
    std::fill(c.accumulator.begin(), c.accumulator.end(), 0.0f);
    for (std::size_t w = 0; w < c.partition_count; ++w) {
        const float* s_re = &c.delay_line[((c.delay_index + lines - w) % lines) * spectrum_size(c)];
        const float* s_im = s_re + bins;
        const float* h_re = &c.partitions[w * spectrum_size(c)];
        const float* h_im = h_re + bins;
        for (std::size_t k = 0; k < bins; ++k) {
            acc_re[k] += s_re[k] * h_re[k] - s_im[k] * h_im[k];
            acc_im[k] += s_re[k] * h_im[k] + s_im[k] * h_re[k];
        }
    }
    c.delay_index = (c.delay_index + 1) % lines;
    for (std::size_t k = 0; k < bins; ++k) {
        c.real[k] = acc_re[k];
        c.imaginary[k] = acc_im[k];
    }
    // Bins above B are the conjugates of those below, which makes the inverse transform real; bins
    // 0 and B have no partner.
    for (std::size_t j = 1; j < b; ++j) {
        c.real[2 * b - j] = acc_re[j];
        c.imaginary[2 * b - j] = -acc_im[j];
    }
    dsp::fft_inverse(c.plan, c.real, c.imaginary);
    // The first B results contain circular wrap-around, so only the second half is kept.
    std::copy(c.real.begin() + static_cast<std::ptrdiff_t>(b), c.real.end(), c.tail.begin());
    c.position = 0;
}

} // namespace

std::size_t convolver_partition_size(std::size_t requested) {
    return std::bit_ceil(std::clamp<std::size_t>(requested, 16, 4096));
}

Convolver new_convolver(std::span<const float> response, std::size_t partition) {
    Convolver c;
    c.partition = convolver_partition_size(partition);
    const std::size_t b = c.partition;
    // A power of two between 32 and 8192 is always a valid transform size.
    c.plan = *dsp::prepare_fft(2 * b);
    c.head.assign(b, 0.0f);
    c.ring.assign(b, 0.0f);
    c.current_block.assign(b, 0.0f);
    c.previous_block.assign(b, 0.0f);
    c.real.assign(2 * b, 0.0f);
    c.imaginary.assign(2 * b, 0.0f);
    c.accumulator.assign(2 * (b + 1), 0.0f);
    c.tail.assign(b, 0.0f);
    load_convolver_response(c, response);
    return c;
}

void load_convolver_response(Convolver& c, std::span<const float> response) {
    const std::size_t b = c.partition;
    const std::size_t length = response.size();
    std::fill(c.head.begin(), c.head.end(), 0.0f);
    std::copy_n(response.begin(), std::min(b, length), c.head.begin());
    // Rounds up: with B = 16 and 40 taps, the 24 beyond the head need 2 partitions, the second
    // holding 8 taps and zeros.
    c.partition_count = length > b ? (length - b + b - 1) / b : 0;
    c.partitions.assign(c.partition_count * spectrum_size(c), 0.0f);
    for (std::size_t i = 0; i < c.partition_count; ++i) {
        std::fill(c.real.begin(), c.real.end(), 0.0f);
        std::fill(c.imaginary.begin(), c.imaginary.end(), 0.0f);
        const std::size_t start = b + i * b;
        const std::size_t count = std::min(b, length - start);
        std::copy_n(response.begin() + static_cast<std::ptrdiff_t>(start), count, c.real.begin());
        store_spectrum(c, &c.partitions[i * spectrum_size(c)]);
    }
    c.delay_line.assign(std::max<std::size_t>(c.partition_count, 1) * spectrum_size(c), 0.0f);
    c.response_length = length;
    reset_convolver(c);
}

void reset_convolver(Convolver& c) {
    std::fill(c.ring.begin(), c.ring.end(), 0.0f);
    c.ring_write = 0;
    std::fill(c.delay_line.begin(), c.delay_line.end(), 0.0f);
    c.delay_index = 0;
    std::fill(c.previous_block.begin(), c.previous_block.end(), 0.0f);
    std::fill(c.current_block.begin(), c.current_block.end(), 0.0f);
    std::fill(c.tail.begin(), c.tail.end(), 0.0f);
    c.position = 0;
}

void process_convolver_block(Convolver& c, std::span<float> samples) {
    const std::size_t b = c.partition;
    const std::size_t mask = b - 1;
    for (float& x : samples) {
        c.current_block[c.position] = x;
        c.ring[c.ring_write] = x;
        float sum = 0.0f;
        for (std::size_t i = 0; i < b; ++i) {
            // Because B is a power of two, the mask also wraps a negative index: position 0 minus
            // 1 gives B - 1.
            sum += c.head[i] * c.ring[(c.ring_write - i) & mask];
        }
        x = c.tail[c.position] + sum;
        c.ring_write = (c.ring_write + 1) & mask;
        if (++c.position == b) {
            finish_block(c);
        }
    }
}

} // namespace fx
