#pragma once

// The stored table of a render sweep: one row per rendered case, its digest and a fixed number
// of float features (level per segment, peaks, meter readings), compared with a relative
// tolerance. Rows are grouped by the prefix of their names ("Graphs/…"); a group's check also
// fails rows that no case produced any more.

#include "test_support/reference_table.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <span>
#include <string>
#include <string_view>

namespace test_support {

/// One stored row.
template <std::size_t N> struct RenderRow {
    std::string_view name;
    std::uint64_t digest;
    std::array<double, N> features;
};

/// What one case rendered.
template <std::size_t N> struct Rendered {
    std::uint64_t digest = 0;
    std::array<double, N> features{};
};

/// Features agree within 1e-5 of their size: a rounding change on another machine passes, a
/// different sound does not.
inline bool features_close(double expected, double actual) {
    return std::fabs(expected - actual) <=
           1e-5 * std::max(std::fabs(expected), std::fabs(actual)) + 1e-9;
}

template <std::size_t N> class RenderTable {
public:
    explicit RenderTable(std::span<const RenderRow<N>> rows) : rows_(rows) {
        for (const RenderRow<N>& row : rows_)
            index_.emplace(row.name, &row);
    }

    /// The row as it is pasted into the table.
    static std::string row_text(std::string_view name, const Rendered<N>& r) {
        std::string text = "    {\"" + std::string(name) + "\", ";
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "0x%016llxULL, {",
                      static_cast<unsigned long long>(r.digest));
        text += buffer;
        for (std::size_t i = 0; i < N; ++i) {
            std::snprintf(buffer, sizeof buffer, "%s%.9g", i == 0 ? "" : ", ", r.features[i]);
            text += buffer;
        }
        return text + "}},";
    }

    /// How many stored rows the group `group` has.
    std::size_t rows_of(std::string_view group) const {
        const std::string prefix = std::string(group) + "/";
        return static_cast<std::size_t>(
            std::count_if(rows_.begin(), rows_.end(),
                          [&](const RenderRow<N>& row) { return row.name.starts_with(prefix); }));
    }

    /// Compares one case with its stored row and adds its row to `printed`.
    void check(std::string_view name, const Rendered<N>& r, std::string& printed,
               std::string_view differs = "renders differently") const {
        const std::string line = row_text(name, r);
        printed += line + "\n";
        const auto found = index_.find(name);
        if (found == index_.end()) {
            ADD_FAILURE() << "no reference for " << name << "; new row:\n" << line;
            return;
        }
        bool same = found->second->digest == r.digest;
        for (std::size_t i = 0; i < N; ++i)
            same = same && features_close(found->second->features[i], r.features[i]);
        EXPECT_TRUE(same) << name << " " << differs << "; new row:\n" << line;
    }

    /// Prints a group's rows under its heading when the run asked for the table.
    static void print_group(std::string_view group, const std::string& printed) {
        if (print_reference_requested())
            std::printf("// --- %.*s\n%s", static_cast<int>(group.size()), group.data(),
                        printed.c_str());
    }

private:
    std::span<const RenderRow<N>> rows_;
    std::map<std::string_view, const RenderRow<N>*> index_;
};

} // namespace test_support
