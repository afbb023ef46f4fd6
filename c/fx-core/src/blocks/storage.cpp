/*
 * Turns storage, resource and effect graph errors into text and adds up storage requirements with
 * overflow checks. The graph error wraps the other two kinds and nests their debug text inside its
 * own.
 */
#include "fx/blocks/storage.hpp"

#include <fmt/format.h>

#include "base/debug_text.hpp"
#include "fx/blocks/error.hpp"

namespace fx {

std::string StorageError::message() const {
    return kind == Kind::InvalidShape ? "InvalidShape" : "CapacityOverflow";
}

std::string ResourceError::message() const {
    if (kind == Kind::Layout) {
        return fmt::format("Layout({})", layout.debug_text());
    }
    // Doubled braces are the fmt escape for literal ones, so the text shows nested structures
    // around the four numbers.
    return fmt::format("LimitExceeded {{ limits: ResourceLimits {{ maximum_bytes: {}, "
                       "maximum_allocations: {} }}, required: StorageSize {{ bytes: {}, "
                       "allocations: {} }} }}",
                       limits.maximum_bytes, limits.maximum_allocations, required.bytes,
                       required.allocations);
}

// Bytes and allocations are checked separately, and an overflow in either fails the whole sum. The
// builtin stores the wrapped result, but that total is dropped with the error.
std::expected<StorageSize, StorageError>
sum_storage_sizes(std::initializer_list<StorageSize> parts) {
    StorageSize total;
    for (const StorageSize& part : parts) {
        if (__builtin_add_overflow(total.bytes, part.bytes, &total.bytes) ||
            __builtin_add_overflow(total.allocations, part.allocations, &total.allocations)) {
            return std::unexpected(StorageError::capacity_overflow());
        }
    }
    return total;
}

// An Invalid error shows its text as it stands, while debug_text wraps and quotes it.
std::string EffectGraphError::message() const {
    return kind == Kind::Invalid ? text : debug_text();
}

std::string EffectGraphError::debug_text() const {
    switch (kind) {
    case Kind::Storage:
        return fmt::format("Storage({})", storage.debug_text());
    case Kind::Resource:
        return fmt::format("Resource({})", resource.debug_text());
    case Kind::Invalid:
        return fmt::format("Invalid({})", base::debug_quote(text));
    case Kind::TooLarge:
        return "TooLarge";
    case Kind::UnsupportedVersion:
        return "UnsupportedVersion";
    case Kind::InvalidSampleRate:
        return "InvalidSampleRate";
    case Kind::UnequalChannels:
        return "UnequalChannels";
    }
    // Reached only if kind holds a value outside the cases above.
    return "Invalid";
}

} // namespace fx
