/*
 * Builds the FFT tables once and runs radix-2 butterflies over them in place. A transform first
 * applies the bit-reversal swaps, then makes log2 N passes whose half size h doubles from 1 to
 * N/2. The whole and the sliced forward transform share the swap and butterfly helpers and visit
 * the butterflies in the same order, which is what makes their results identical. The plan is only
 * read: a sliced transform keeps its state in the caller's progress record and arrays, which must
 * stay unchanged between calls.
 */
#include "dsp/fft/fft.hpp"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cmath>

namespace dsp {

std::string FftError::message() const {
    switch (kind) {
    case Kind::NotPowerOfTwo:
        return "FFT size must be a power of two >= 2";
    case Kind::TooLargeForSwaps:
        return "FFT size must fit the bit-reversal table";
    }
    return "FFT size must be a power of two >= 2";
}

namespace {

std::expected<unsigned, FftError> checked_log2(std::size_t size) {
    if (size < 2 || !std::has_single_bit(size)) {
        return std::unexpected(FftError{FftError::Kind::NotPowerOfTwo});
    }
    const auto bits = static_cast<unsigned>(std::countr_zero(size));
    // 2^32 itself still passes, because its largest index, 2^32 − 1, fits a 32-bit pair entry.
    if (bits > 32) {
        return std::unexpected(FftError{FftError::Kind::TooLargeForSwaps});
    }
    return bits;
}

std::size_t swap_count_for(unsigned bits) {
    // Indices equal to their own reversal are the palindromes: 2^⌈bits/2⌉ of them.
    const std::size_t size = std::size_t{1} << bits;
    // The other indices pair up, hence the halving. For N = 8 (3 bits) the palindromes are 0, 2, 5
    // and 7, leaving (8 − 4) / 2 = 2 swaps: (1, 4) and (3, 6).
    return (size - (std::size_t{1} << ((bits + 1) / 2))) / 2;
}

bool lengths_match(const PreparedFft& plan, std::span<float> real, std::span<float> imaginary) {
    // The table lengths are checked too, so a default-constructed plan is refused even with empty
    // arrays: 0 + 1 is not 0.
    const bool ok = real.size() == plan.size && imaginary.size() == plan.size &&
                    plan.cosine.size() + 1 == plan.size && plan.sine.size() + 1 == plan.size;
    assert(ok && "FFT buffers must hold exactly the plan's size");
    return ok;
}

void swap_pair(std::span<float> real, std::span<float> imaginary,
               std::pair<std::uint32_t, std::uint32_t> pair) {
    std::swap(real[pair.first], real[pair.second]);
    std::swap(imaginary[pair.first], imaginary[pair.second]);
}

template <bool Inverse>
void butterfly(const PreparedFft& plan, std::span<float> real, std::span<float> imaginary,
               std::size_t even, std::size_t odd, std::size_t twiddle) {
    const float c = plan.cosine[twiddle];
    const float s = plan.sine[twiddle];
    const float ore = real[odd];
    const float oim = imaginary[odd];
    float tre;
    float tim;
    // The tables hold +sin, so the forward direction multiplies by the conjugate c − i·s and the
    // inverse by c + i·s; one plan serves both.
    if constexpr (Inverse) {
        tre = c * ore - s * oim;
        tim = s * ore + c * oim;
    } else {
        tre = c * ore + s * oim;
        tim = c * oim - s * ore;
    }
    const float ere = real[even];
    const float eim = imaginary[even];
    real[odd] = ere - tre;
    imaginary[odd] = eim - tim;
    real[even] = ere + tre;
    imaginary[even] = eim + tim;
}

template <bool Inverse>
void whole_transform(const PreparedFft& plan, std::span<float> real, std::span<float> imaginary) {
    for (const auto& pair : plan.swaps) {
        swap_pair(real, imaginary, pair);
    }
    const std::size_t n = plan.size;
    for (std::size_t h = 1; h < n; h *= 2) {
        // Start of this pass's twiddle block. For N = 8 the passes h = 1, 2, 4 start at 6, 4 and
        // 0, so the passes walk the table's blocks from last to first.
        const std::size_t base = n - 2 * h;
        for (std::size_t b = 0; b < n; b += 2 * h) {
            for (std::size_t k = 0; k < h; ++k) {
                butterfly<Inverse>(plan, real, imaginary, b + k, b + h + k, base + k);
            }
        }
    }
}

} // namespace

void collect_bit_reversal_pairs(std::size_t size,
                                std::vector<std::pair<std::uint32_t, std::uint32_t>>& pairs) {
    if (size < 2 || !std::has_single_bit(size)) {
        return;
    }
    const auto bits = static_cast<unsigned>(std::countr_zero(size));
    if (bits > 32) {
        return;
    }
    for (std::size_t i = 0; i < size; ++i) {
        // Reverse all 32 bits, then drop the ones below the size's exponent.
        std::uint32_t v = static_cast<std::uint32_t>(i);
        v = ((v >> 1) & 0x55555555u) | ((v & 0x55555555u) << 1);
        v = ((v >> 2) & 0x33333333u) | ((v & 0x33333333u) << 2);
        v = ((v >> 4) & 0x0F0F0F0Fu) | ((v & 0x0F0F0F0Fu) << 4);
        v = ((v >> 8) & 0x00FF00FFu) | ((v & 0x00FF00FFu) << 8);
        v = (v >> 16) | (v << 16);
        const std::uint64_t r = bits == 0 ? 0 : (std::uint64_t{v} >> (32 - bits));
        // Each pair is kept from its smaller index only; a second swap from the other side would
        // undo the first. For size 8, i = 3 (011) gives r = 6 (110) and is kept, while i = 6 gives
        // 3 and is skipped.
        if (i < r) {
            pairs.emplace_back(static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(r));
        }
    }
}

std::expected<FftStorage, FftError> fft_storage_requirement(std::size_t size) {
    const auto bits = checked_log2(size);
    if (!bits) {
        return std::unexpected(bits.error());
    }
    return FftStorage{size - 1, size - 1, swap_count_for(*bits)};
}

std::expected<PreparedFft, FftError> prepare_fft(std::size_t size) {
    const auto bits = checked_log2(size);
    if (!bits) {
        return std::unexpected(bits.error());
    }
    PreparedFft plan;
    plan.size = size;
    plan.cosine.reserve(size - 1);
    plan.sine.reserve(size - 1);
    const std::size_t half = size / 2;
    const float n = static_cast<float>(size);
    for (std::size_t k = 0; k < half; ++k) {
        const float theta = static_cast<float>(k) * 6.2831855f / n;
        plan.cosine.push_back(std::cos(theta));
        plan.sine.push_back(std::sin(theta));
    }
    for (unsigned s = 1; s < *bits; ++s) {
        const std::size_t stride = std::size_t{1} << s;
        // Sources always lie in the first block, since k stays below N/2. For N = 8 this appends
        // entries 0 and 2, then entry 0, making 4 + 2 + 1 = 7 twiddles.
        for (std::size_t k = 0; k < half; k += stride) {
            plan.cosine.push_back(plan.cosine[k]);
            plan.sine.push_back(plan.sine[k]);
        }
    }
    plan.swaps.reserve(swap_count_for(*bits));
    collect_bit_reversal_pairs(size, plan.swaps);
    return plan;
}

void fft_forward(const PreparedFft& plan, std::span<float> real, std::span<float> imaginary) {
    if (!lengths_match(plan, real, imaginary)) {
        return;
    }
    whole_transform<false>(plan, real, imaginary);
}

void fft_inverse(const PreparedFft& plan, std::span<float> real, std::span<float> imaginary) {
    if (!lengths_match(plan, real, imaginary)) {
        return;
    }
    whole_transform<true>(plan, real, imaginary);
    // N is a power of two, so 1/N is exact in float and the scaling adds no rounding of its own to
    // normal results.
    const float scale = 1.0f / static_cast<float>(plan.size);
    for (std::size_t i = 0; i < plan.size; ++i) {
        real[i] *= scale;
        imaginary[i] *= scale;
    }
}

// A finished record keeps returning true and does no more work, so it must be zeroed before the
// next transform. For N = 8 the work is 2 swaps plus 3 × 4 butterflies, 14 units, so a budget of 5
// finishes on the third call.
bool fft_forward_budgeted(const PreparedFft& plan, std::span<float> real,
                          std::span<float> imaginary, FftProgress& progress, std::size_t budget) {
    if (!lengths_match(plan, real, imaginary)) {
        return false;
    }
    const std::size_t n = plan.size;
    std::size_t remaining = budget;
    const std::size_t swap_count = plan.swaps.size();
    const std::size_t start = std::min(progress.swap_position, swap_count);
    const std::size_t end = swap_count - start < remaining ? swap_count : start + remaining;
    for (std::size_t i = start; i < end; ++i) {
        swap_pair(real, imaginary, plan.swaps[i]);
    }
    // Budget is left over only once every swap is done, so no butterfly ever runs on partly
    // permuted data.
    remaining -= end - start;
    progress.swap_position = end;
    if (progress.half_size == 0) {
        progress.half_size = 1;
    }
    // Only a caller's corrupted record can hold another half size; finishing keeps every
    // twiddle index inside the tables.
    assert(std::has_single_bit(progress.half_size) && "FFT progress holds no pass size");
    if (!std::has_single_bit(progress.half_size)) {
        progress.half_size = n;
    }
    const std::size_t butterflies = n / 2;
    while (remaining > 0 && progress.half_size < n) {
        const std::size_t h = progress.half_size;
        const std::size_t base = n - 2 * h;
        const std::size_t from = std::min(progress.butterfly_position, butterflies);
        const std::size_t to = std::min(butterflies, from + remaining);
        for (std::size_t o = from; o < to; ++o) {
            // Turns the running count o into the block and offset of the nested loops in
            // whole_transform: 2o − k is the block start plus k. With N = 8, h = 2 and o = 3, k is
            // 1, so elements 5 and 7 meet with twiddle 4 + 1 = 5.
            const std::size_t k = o % h;
            butterfly<false>(plan, real, imaginary, 2 * o - k, 2 * o - k + h, base + k);
        }
        remaining -= to - from;
        progress.butterfly_position = to;
        // The pass advances only when its last butterfly is done, because the next pass reads the
        // results of this one. Leftover budget then flows into that next pass within the same
        // call.
        if (to == butterflies) {
            progress.half_size = 2 * h;
            progress.butterfly_position = 0;
        }
    }
    return progress.half_size >= n;
}

} // namespace dsp
