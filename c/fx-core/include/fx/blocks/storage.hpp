#pragma once
// Storage accounting for compiled effect graphs: sizes are counted in bytes and separately
// allocated blocks, added with overflow checks, before anything is allocated.

#include <cstdint>
#include <expected>
#include <initializer_list>
#include <string>

namespace fx {

struct StorageSize {
    std::uint64_t bytes = 0;
    std::uint64_t allocations = 0; // separately allocated blocks; an empty block counts none
    friend bool operator==(const StorageSize&, const StorageSize&) = default;
};

struct StorageError {
    enum class Kind : std::uint8_t {
        InvalidShape,     // dimensions outside what the processor accepts
        CapacityOverflow, // a size that does not fit the arithmetic
    };
    Kind kind = Kind::InvalidShape;

    [[nodiscard]] static StorageError invalid_shape() { return {Kind::InvalidShape}; }
    [[nodiscard]] static StorageError capacity_overflow() { return {Kind::CapacityOverflow}; }
    /// "InvalidShape" or "CapacityOverflow", as the Debug form prints the variant.
    [[nodiscard]] std::string message() const;
    [[nodiscard]] std::string debug_text() const { return message(); }
    friend bool operator==(const StorageError&, const StorageError&) = default;
};

struct ResourceLimits {
    std::uint64_t maximum_bytes = 0;
    std::uint64_t maximum_allocations = 0;
    friend bool operator==(const ResourceLimits&, const ResourceLimits&) = default;
};

struct ResourceError {
    enum class Kind : std::uint8_t {
        Layout,
        LimitExceeded,
    };
    Kind kind = Kind::Layout;
    StorageError layout;   // Layout
    ResourceLimits limits; // LimitExceeded
    StorageSize required;  // LimitExceeded

    /// "Layout(InvalidShape)" or "LimitExceeded { limits: ResourceLimits { maximum_bytes: 1,
    /// maximum_allocations: 2 }, required: StorageSize { bytes: 3, allocations: 4 } }".
    [[nodiscard]] std::string message() const;
    [[nodiscard]] std::string debug_text() const { return message(); }
    friend bool operator==(const ResourceError&, const ResourceError&) = default;
};

/// Adds the parts in order, bytes with bytes and allocations with allocations; the first
/// overflow gives CapacityOverflow.
[[nodiscard]] std::expected<StorageSize, StorageError>
sum_storage_sizes(std::initializer_list<StorageSize> parts);

} // namespace fx
