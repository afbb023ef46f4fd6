#pragma once

// Reference rows of the audio sweeps: each case's digest of what it must reproduce exactly (event
// data, texts, sizes) and a few float features of its sound, compared with a relative tolerance
// so that a rounding change on another machine does not fail the row, a different sound does.

#include "test_support/digest.hpp"
#include "test_support/reference_table.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

namespace test_support {

/// Float results of one case: sums of |x| over equal segments, the peak and a few samples of
/// each signal.
struct Features {
    std::vector<double> values;
    /// Sums of |x| over `segments` equal segments, then the peak.
    void levels(const std::vector<float>& x, std::size_t segments) {
        for (std::size_t s = 0; s < segments; ++s) {
            const std::size_t from = x.size() * s / segments, to = x.size() * (s + 1) / segments;
            double sum = 0.0;
            for (std::size_t i = from; i < to; ++i)
                sum += std::fabs(static_cast<double>(x[i]));
            values.push_back(sum);
        }
        float peak = 0.0f;
        for (const float v : x)
            peak = std::max(peak, std::fabs(v));
        values.push_back(peak);
    }
    /// The samples at these positions (zeros for an empty signal).
    void samples(const std::vector<float>& x, std::initializer_list<std::size_t> at) {
        for (const std::size_t i : at)
            values.push_back(x.empty() ? 0.0 : static_cast<double>(x[i]));
    }
    void signal(const std::vector<float>& x, std::size_t segments = 12) {
        levels(x, segments);
        samples(x, {x.size() / 5, x.size() / 2, x.size() * 4 / 5});
    }
};

/// One recorded row: the case's name, its digest and its features.
struct FeatureRow {
    const char* name;
    std::uint64_t digest;
    std::vector<double> features;
};

/// The row as it is pasted into the table.
inline std::string feature_row_text(const std::string& name, const Digest& digest,
                                    const Features& features) {
    std::string out = "        {\"" + name + "\", ";
    char buf[64];
    std::snprintf(buf, sizeof buf, "0x%016" PRIx64 "ULL, {", digest.value);
    out += buf;
    for (std::size_t i = 0; i < features.values.size(); ++i) {
        std::snprintf(buf, sizeof buf, "%s%.9g", i == 0 ? "" : ", ", features.values[i]);
        out += buf;
    }
    return out + "}},";
}

/// Compares one case with its recorded row: the digest exactly, each feature within 1e-5 of
/// its size. Prints the row when the run asked for the table.
inline void check_feature_row(const std::vector<FeatureRow>& rows, const std::string& name,
                              const Digest& digest, const Features& features) {
    const std::string text = feature_row_text(name, digest, features);
    if (print_reference_requested())
        std::printf("%s\n", text.c_str());
    const auto it =
        std::find_if(rows.begin(), rows.end(), [&](const FeatureRow& r) { return name == r.name; });
    ASSERT_NE(it, rows.end()) << "no reference for " << name << "; new row:\n" << text;
    EXPECT_EQ(it->digest, digest.value) << name << " changed; new row:\n" << text;
    ASSERT_EQ(it->features.size(), features.values.size()) << name << "; new row:\n" << text;
    for (std::size_t i = 0; i < features.values.size(); ++i) {
        const double want = it->features[i], got = features.values[i];
        EXPECT_NEAR(got, want, 1e-5 * std::fabs(want) + 1e-9)
            << name << " feature " << i << " changed; new row:\n"
            << text;
    }
}

} // namespace test_support
