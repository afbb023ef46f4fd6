#pragma once

// Deterministic draws for the reference sweeps: the inputs of every case follow from a seed, so a
// recorded table stays valid as long as the code it pins does not change.

#include <cstddef>
#include <cstdint>

#include "base/draw.hpp"

namespace test_support {

/// A sequence of SplitMix64 draws from a seed (`Draws d{seed};`).
struct Draws {
    std::uint64_t state;

    std::uint64_t next() {
        state += 0x9E3779B97F4A7C15ULL;
        return base::splitmix64(state);
    }
    std::uint64_t below(std::uint64_t n) { return next() % n; }
    template <class T, std::size_t N> T pick(const T (&items)[N]) { return items[below(N)]; }

    // Three ways to a number in [0, 1], each the one its recorded tables were made with.
    /// A multiple of 1/1000 in [0, 1].
    float thousandths() { return static_cast<float>(below(1001)) / 1000.0f; }
    /// 24 random bits in [0, 1).
    float unit_float() { return static_cast<float>(next() >> 40) / 16777216.0f; }
    /// 53 random bits in [0, 1).
    double unit_double() { return static_cast<double>(next() >> 11) / 9007199254740992.0; }
};

} // namespace test_support
