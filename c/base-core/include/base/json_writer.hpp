#pragma once
// A small JSON writer for formats whose exact bytes matter: compact output (no white space),
// members in the order the caller writes them, integers in decimal, 32-bit floats in their
// shortest round-trip form ("0.0", "0.85", "1.0", "1e-7"; see json_float). General-purpose
// libraries sort keys or widen floats, which would change the stored bytes.
//
// Commas and the colon after a key are placed by the writer; the caller only opens and closes
// containers and writes keys and values in order. Strings must be valid UTF-8 (the engine's
// strings are validated where they enter); '"', '\\' and control characters below U+0020 are
// escaped, everything else is written as is.

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace base {

class JsonWriter {
public:
    /// `reserve` is the buffer's starting capacity in bytes.
    explicit JsonWriter(std::size_t reserve = 128);

    void begin_object();
    void end_object();
    void begin_array();
    void end_array();
    /// The key of the next object member.
    void key(std::string_view name);

    void null();
    void boolean(bool value);
    template <std::integral T>
    requires(!std::same_as<T, bool>) void integer(T value) {
        if constexpr (std::is_signed_v<T>) {
            signed_integer(static_cast<std::int64_t>(value));
        } else {
            unsigned_integer(static_cast<std::uint64_t>(value));
        }
    }
    /// The shortest form that reads back as the same 32-bit float. JSON has no form for NaN or
    /// infinity: those are written as null, and callers validate before writing.
    void number(float value);
    void number(double value);
    void string(std::string_view value);

    [[nodiscard]] const std::string& text() const noexcept { return out_; }
    [[nodiscard]] std::string take() noexcept { return std::move(out_); }

private:
    void before_value();
    void signed_integer(std::int64_t value);
    void unsigned_integer(std::uint64_t value);

    std::string out_;
    // One entry per open container: whether a value has been written in it yet.
    std::vector<bool> has_value_;
    bool after_key_ = false;
};

/// A JSON string literal (with its quotes) for the text.
[[nodiscard]] std::string json_quote(std::string_view text);

} // namespace base
