#pragma once
// The error pattern every library follows.
//
// Failures are values: functions return std::expected<T, E>. Each error enumeration of a library
// is one C++ type E with
//     std::string message() const;     // the exact display text users and logs see
// and, where a Debug form is printed, std::string debug_text() const.
// A wrapping error prefixes the inner text: fmt::format("invalid song model: {}", inner).
// Any such type formats with fmt directly, so wrappers never call message() by hand.
//
// Conditions that validated input cannot produce are still returned as values (the engine
// also runs inside a plug-in host, where a crash loses the user's whole session): use
// base::Internal with a short reason such as "input is validated".

#include <concepts>
#include <string>
#include <string_view>

#include <fmt/format.h>

namespace base {

template <class E>
concept DisplayError = requires(const E& e) {
    { e.message() } -> std::convertible_to<std::string>;
};

/// A failure that validated input cannot produce.
struct Internal {
    std::string reason;
    [[nodiscard]] std::string message() const { return reason; }
    friend bool operator==(const Internal&, const Internal&) = default;
};

} // namespace base

template <class E>
requires base::DisplayError<E>
struct fmt::formatter<E> : fmt::formatter<std::string_view> {
    template <class FormatContext> auto format(const E& e, FormatContext& ctx) const {
        const std::string text = e.message();
        return fmt::formatter<std::string_view>::format(std::string_view(text), ctx);
    }
};
