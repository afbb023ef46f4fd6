#pragma once
// The system's only Fourier transform: an iterative radix-2 complex FFT whose twiddles and
// bit-reversal swaps are computed when an effect is compiled, so the audio thread only runs
// butterflies. Everything is single precision and in a fixed order, so a transform gives the
// same bits on every run, and a transform done in slices gives the same bits as a whole one.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace dsp {

struct FftError {
    enum class Kind : std::uint8_t {
        NotPowerOfTwo,    // below 2 or not a power of two
        TooLargeForSwaps, // log2 N above 32: indices no longer fit the 32-bit swap pairs
    };
    Kind kind = Kind::NotPowerOfTwo;
    [[nodiscard]] std::string message() const;
    friend bool operator==(const FftError&, const FftError&) = default;
};

struct PreparedFft {
    // N − 1 twiddles: the first block holds k = 0 … N/2 − 1 of exp(−2πik/N); each later stage's
    // block copies every 2^s-th value, so the pass of half-size h reads h values from N − 2h.
    std::vector<float> cosine;
    std::vector<float> sine;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> swaps; // (i, r), i < r, ascending i
    std::size_t size = 0;                                       // N
};

/// Where a sliced forward transform stopped; all zero at the start of a transform.
struct FftProgress {
    std::size_t swap_position = 0;      // swap pairs done
    std::size_t half_size = 0;          // pass under way; 0 = not started (treated as 1)
    std::size_t butterfly_position = 0; // butterflies of that pass done, 0 … N/2
};

struct FftStorage {
    std::size_t cosine_count = 0;
    std::size_t sine_count = 0;
    std::size_t swap_count = 0;
    friend bool operator==(const FftStorage&, const FftStorage&) = default;
};

/// The bit-reversal permutation of a power-of-two size as swaps: for i = 0 … N − 1 the pair
/// (i, r) with r the reversal of i's log2 N low bits, when i < r. Appends to `pairs`; any
/// other size appends nothing.
void collect_bit_reversal_pairs(std::size_t size,
                                std::vector<std::pair<std::uint32_t, std::uint32_t>>& pairs);

[[nodiscard]] std::expected<PreparedFft, FftError> prepare_fft(std::size_t size);

/// Table entry counts for storage accounting; allocates nothing.
[[nodiscard]] std::expected<FftStorage, FftError> fft_storage_requirement(std::size_t size);

// In-place transforms of N complex values held as two arrays of N floats. A length other than
// N is a caller's fault: it asserts in debug builds and leaves the arrays untouched.

/// X[m] = Σ x[n]·exp(−2πi·mn/N), not scaled.
void fft_forward(const PreparedFft& plan, std::span<float> real, std::span<float> imaginary);

/// The inverse transform, every output multiplied by 1/N.
void fft_inverse(const PreparedFft& plan, std::span<float> real, std::span<float> imaginary);

/// Continues a forward transform for at most `budget` units (one swap or one butterfly each)
/// and returns true once it is complete; the result equals fft_forward's bit for bit.
bool fft_forward_budgeted(const PreparedFft& plan, std::span<float> real,
                          std::span<float> imaginary, FftProgress& progress, std::size_t budget);

} // namespace dsp
