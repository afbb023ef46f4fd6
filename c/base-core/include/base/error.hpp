#pragma once
// The error pattern every library follows.
//
// Failures are values: functions return std::expected<T, E>. Each error enumeration of a library
// is one C++ type E with
//     std::string message() const;     // the exact display text users and logs see
// and, where a Debug form is printed, std::string debug_text() const.
// A layer that passes on a lower failure holds the lower error in a kind of its own, typed, never
// as its text (base::Cause below); that kind's message() puts its prefix before the lower
// message(). The text is made only where it is shown: message() is called there and nowhere
// else. Any such type also formats with fmt directly.
//
// Conditions that validated input cannot produce are still returned as values (the engine
// also runs inside a plug-in host, where a crash loses the user's whole session): use
// base::Internal with a short reason such as "input is validated".
//
// Shape of an error type: a std::variant of payload structs where its kinds carry different
// data (sequencer::TimingError); an enum plus one text only where no kind carries more than that
// text (harmony::HarmonyError). A kind exists only once some code raises it.
//
// Early returns are written plainly where the value is used:
//     auto clock = song_clock(song);
//     if (!clock)
//         return std::unexpected(std::move(clock.error()));
// and with OSTINEL_TRY (below) where only success matters. No file defines its own macro.

#include <concepts>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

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

/// What a kind of a higher error holds: a text of its own, or the lower error it passes on,
/// kept typed. A kind written `Kind{"its own text"}` still reads so; one that passes on a lower
/// failure is written `Kind{std::move(lower)}`, and its message() is the lower message().
template <DisplayError... Lower> struct Cause {
    std::variant<std::string, Lower...> value;

    Cause(std::string text) : value(std::move(text)) {}
    Cause(const char* text) : value(std::string(text)) {}
    template <class E>
    requires(std::same_as<std::remove_cvref_t<E>, Lower> || ...) Cause(E&& lower)
        : value(std::in_place_type<std::remove_cvref_t<E>>, std::forward<E>(lower)) {}

    [[nodiscard]] std::string message() const {
        return std::visit(
            [](const auto& held) -> std::string {
                if constexpr (std::same_as<std::remove_cvref_t<decltype(held)>, std::string>)
                    return held;
                else
                    return held.message();
            },
            value);
    }
    /// The lower error of type E it holds, or null (also for a text of its own).
    template <class E> [[nodiscard]] const E* get() const { return std::get_if<E>(&value); }

    friend bool operator==(const Cause&, const Cause&) = default;
};

/// A lower error kept whole by an error whose layer cannot name the lower type: one declared in
/// a layer above, or one that holds the higher error in turn. Copies share the one value, which
/// never changes.
class HeldError {
public:
    template <DisplayError E>
    requires(!std::same_as<std::remove_cvref_t<E>, HeldError>) explicit HeldError(E&& error)
        : value_(std::make_shared<const std::remove_cvref_t<E>>(std::forward<E>(error))),
          kind_(&kind_of<std::remove_cvref_t<E>>) {}

    [[nodiscard]] std::string message() const { return kind_->message(value_.get()); }
    /// The error held, when it is an E; null otherwise.
    template <class E> [[nodiscard]] const E* get() const {
        return kind_ == &kind_of<E> ? static_cast<const E*>(value_.get()) : nullptr;
    }

    friend bool operator==(const HeldError& a, const HeldError& b) {
        return a.kind_ == b.kind_ && a.kind_->equal(a.value_.get(), b.value_.get());
    }

private:
    struct Kind {
        std::string (*message)(const void*);
        bool (*equal)(const void*, const void*);
    };
    // One table per held type; its address tells the types apart.
    template <class E>
    static constexpr Kind kind_of{
        [](const void* e) -> std::string { return static_cast<const E*>(e)->message(); },
        [](const void* a, const void* b) {
            if constexpr (std::equality_comparable<E>)
                return *static_cast<const E*>(a) == *static_cast<const E*>(b);
            else
                return a == b;
        }};

    std::shared_ptr<const void> value_;
    const Kind* kind_;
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
