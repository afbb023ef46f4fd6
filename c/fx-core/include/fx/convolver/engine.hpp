#pragma once
// A zero-latency partitioned convolver for one channel: the first B response samples are
// convolved directly, sample by sample, and the rest in blocks of B by overlap-save on a 2B
// prepared FFT, one block's result being added during the next block. Block boundaries are
// internal: any split of the input into calls gives the same output bit for bit.

#include <cstddef>
#include <span>
#include <vector>

#include "dsp/fft/fft.hpp"

namespace fx {

struct Convolver {
    std::size_t partition = 16; // B: a power of two, 16..4096
    dsp::PreparedFft plan;      // size 2B
    std::vector<float> head;    // the first B response samples, zero-padded
    std::vector<float> ring;    // the last B inputs
    std::size_t ring_write = 0;
    std::vector<float> current_block;
    std::vector<float> previous_block;
    std::size_t position = 0; // in the current block
    std::vector<float> real;  // 2B transform buffers
    std::vector<float> imaginary;
    // P spectra of the remaining response, each B + 1 real values then B + 1 imaginary ones.
    std::vector<float> partitions;
    std::size_t partition_count = 0; // P
    std::vector<float> delay_line;   // max(P, 1) input spectra
    std::size_t delay_index = 0;
    std::vector<float> accumulator; // B + 1 real, then B + 1 imaginary
    std::vector<float> tail;        // added during the current block
    std::size_t response_length = 0;
};

/// The requested size clamped to 16..4096 and raised to a power of two.
[[nodiscard]] std::size_t convolver_partition_size(std::size_t requested);

/// Allocates every buffer and loads the response.
[[nodiscard]] Convolver new_convolver(std::span<const float> response, std::size_t partition);

/// Replaces the response (allocates the partitions anew), then resets.
void load_convolver_response(Convolver& convolver, std::span<const float> response);

/// Clears the input history, the delay line, the blocks, the tail and the position; the
/// response stays.
void reset_convolver(Convolver& convolver);

/// Convolves the samples in place.
void process_convolver_block(Convolver& convolver, std::span<float> samples);

} // namespace fx
