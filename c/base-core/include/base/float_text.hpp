#pragma once
// Numbers in text: the whole-text readers of outside input, and float to text in the three
// shapes the system prints. The latter use the shortest digits that read back to the same value
// of the float's own width.
//
//   display: never an exponent, integers without ".0"      20   19.5   0.0000001   NaN   inf
//   debug:   always a fraction or exponent                  20.0 19.5   1e-7        NaN   inf
//   json:    fraction for moderate magnitudes, else exponent 1.0  0.85   1e-7
//            (non-finite values have no JSON form: callers must not pass them)

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace base {

/// Reads a whole text as a decimal floating-point number in std::from_chars' general grammar
/// (optional '-', digits with an optional fraction, an optional exponent, or the words for
/// infinity and not-a-number). A number too small for a double is still a finite number and
/// reads as a zero of its sign; one too large reads as an infinity of its sign, so a caller
/// that wants finite numbers refuses it by looking at the value. No number, or anything left
/// over after it, gives nothing.
[[nodiscard]] std::optional<double> read_decimal(std::string_view text);

/// Reads a byte written as exactly two hexadecimal digits, of either case ("0a", "FF"). No
/// sign, no "0x" prefix, nothing else: anything other gives nothing.
[[nodiscard]] std::optional<std::uint8_t> read_hex_byte(std::string_view two_digits);

[[nodiscard]] std::string display_float(float v);
[[nodiscard]] std::string display_float(double v);
[[nodiscard]] std::string debug_float(float v);
[[nodiscard]] std::string debug_float(double v);
[[nodiscard]] std::string json_float(float v);
[[nodiscard]] std::string json_float(double v);

} // namespace base
