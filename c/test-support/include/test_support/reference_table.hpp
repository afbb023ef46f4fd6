#pragma once

// The recorded tables of the reference sweeps: each group's digest is compared with the row of
// its name. After an intended change, run the test with OSTINEL_PRINT_REFERENCE=1 and paste the
// table it prints over the recorded one.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>

namespace test_support {

/// One recorded row of a reference table.
struct Reference {
    const char* name;
    std::uint64_t digest;
};

/// Whether the run was asked to print the tables it builds (OSTINEL_PRINT_REFERENCE set).
inline bool print_reference_requested() {
    return std::getenv("OSTINEL_PRINT_REFERENCE") != nullptr;
}

/// The row for `name` as it is pasted into the table.
inline std::string reference_row(std::string_view name, std::uint64_t digest) {
    char line[160];
    std::snprintf(line, sizeof line, "    {\"%.*s\", 0x%016llxULL},\n",
                  static_cast<int>(name.size()), name.data(),
                  static_cast<unsigned long long>(digest));
    return line;
}

/// Appends the row of `got` to `table` and compares it with the recorded row of that name;
/// `changed` says what a mismatch means ("the drawing changed").
inline void check_reference(std::span<const Reference> references, std::string_view name,
                            std::uint64_t got, std::string& table, std::string_view changed) {
    const std::string line = reference_row(name, got);
    table += line;
    const Reference* want = nullptr;
    for (const Reference& r : references)
        if (std::string_view(r.name) == name)
            want = &r;
    EXPECT_NE(want, nullptr) << name << " has no reference; now " << line;
    if (want != nullptr) {
        EXPECT_EQ(got, want->digest) << name << ": " << changed << "; now " << line;
    }
}

/// Prints `table` when the run asked for it.
inline void print_reference_table(const std::string& table) {
    if (print_reference_requested())
        std::printf("%s", table.c_str());
}

} // namespace test_support
