#pragma once
// Test support: a node kind's descriptor defaults as a fixed-size value array, and a small
// deterministic stereo test signal.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>

#include "fx/graph/descriptors.hpp"

namespace effect_test {

template <std::size_t N> std::array<double, N> defaults(fx::EffectNodeKind kind) {
    const auto slice = fx::kind_descriptors(kind);
    std::array<double, N> values{};
    if (slice.size() != N) {
        return values; // the caller's size check fails loudly
    }
    std::transform(slice.begin(), slice.end(), values.begin(),
                   [](const fx::ParameterDescriptor& d) { return d.default_value; });
    return values;
}

/// Two partials, different per channel, well inside ±1.
inline float signal(int n, int channel) {
    const double k = channel == 0 ? 1.0 : 1.37;
    return static_cast<float>(0.5 * std::sin(0.021 * k * n) + 0.2 * std::sin(0.31 * k * n + 0.4));
}

} // namespace effect_test
