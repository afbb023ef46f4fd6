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
//
// Shape of an error type: a std::variant of payload structs where its kinds carry different
// data (sequencer::TimingError); an enum plus one text only where no kind carries more than that
// text (sequencer::SongError). A kind exists only once some code raises it.
//
// Early returns are written plainly where the value is used:
//     auto clock = song_clock(song);
//     if (!clock)
//         return std::unexpected(std::move(clock.error()));
// and with OSTINEL_TRY (below) where only success matters. No file defines its own macro.

#include <concepts>
#include <expected>
#include <string>
#include <string_view>
#include <utility>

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

/// OSTINEL_TRY(expr): evaluates `expr`, a std::expected<T, E>; when it holds an error, returns
/// that error unchanged (moved) from the enclosing function, whose result must be constructible
/// from std::unexpected<E>. The value is discarded, so use it for calls made only for their check
/// ("validate", "read into a field"); where the value is needed, write the early return plainly.
/// A macro because only a macro can return from its caller; the name keeps its temporary apart.
#define OSTINEL_TRY(expr)                                                                          \
    do {                                                                                           \
        if (auto ostinel_try_result = (expr); !ostinel_try_result)                                 \
            return std::unexpected(std::move(ostinel_try_result.error()));                         \
    } while (false)

template <class E>
requires base::DisplayError<E>
struct fmt::formatter<E> : fmt::formatter<std::string_view> {
    template <class FormatContext> auto format(const E& e, FormatContext& ctx) const {
        const std::string text = e.message();
        return fmt::formatter<std::string_view>::format(std::string_view(text), ctx);
    }
};
