#include "base/float_text.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string_view>

namespace base {
namespace {

// Shortest round-trip digits of a finite, non-zero magnitude: value = 0.d1d2...dn * 10^point.
struct Digits {
    std::string digits;
    int point; // position of the decimal point relative to the first digit
};

template <class F> Digits shortest_digits(F magnitude) {
    char buffer[64];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, magnitude, std::chars_format::scientific);
    const std::string_view text(buffer, static_cast<std::size_t>(result.ptr - buffer));
    const auto e = text.find('e');
    Digits d;
    for (const char c : text.substr(0, e))
        if (c != '.')
            d.digits.push_back(c);
    int exponent = 0;
    const auto exponent_text = text.substr(e + 1);
    std::from_chars(exponent_text.data() + (exponent_text.front() == '+' ? 1 : 0),
                    exponent_text.data() + exponent_text.size(), exponent);
    while (d.digits.size() > 1 && d.digits.back() == '0')
        d.digits.pop_back();
    d.point = exponent + 1;
    return d;
}

// Plain decimal layout; "0" digits stand for zero.
std::string decimal(const Digits& d, bool force_fraction) {
    std::string out;
    const int n = static_cast<int>(d.digits.size());
    if (d.point <= 0) {
        out = "0.";
        out.append(static_cast<std::size_t>(-d.point), '0');
        out += d.digits;
    } else if (d.point >= n) {
        out = d.digits;
        out.append(static_cast<std::size_t>(d.point - n), '0');
        if (force_fraction)
            out += ".0";
    } else {
        out = d.digits.substr(0, static_cast<std::size_t>(d.point));
        out += '.';
        out += d.digits.substr(static_cast<std::size_t>(d.point));
    }
    return out;
}

std::string exponential(const Digits& d) {
    std::string out(1, d.digits.front());
    if (d.digits.size() > 1) {
        out += '.';
        out += d.digits.substr(1);
    }
    out += 'e';
    out += std::to_string(d.point - 1);
    return out;
}

enum class Shape { display, debug, json };

template <class F> std::string format(F v, Shape shape, int json_max_point, int json_min_point) {
    if (std::isnan(v))
        return "NaN";
    std::string sign = std::signbit(v) ? "-" : "";
    if (std::isinf(v))
        return sign + "inf";
    const F magnitude = std::fabs(v);
    if (magnitude == F(0))
        return sign + (shape == Shape::display ? "0" : "0.0");
    const Digits d = shortest_digits(magnitude);
    switch (shape) {
    case Shape::display:
        return sign + decimal(d, false);
    case Shape::debug:
        // Decimal for 1e-4 <= |v| < 1e16, exponent outside.
        if (d.point > -4 && d.point <= 16)
            return sign + decimal(d, true);
        return sign + exponential(d);
    case Shape::json:
        if (d.point > json_min_point && d.point <= json_max_point)
            return sign + decimal(d, true);
        return sign + exponential(d);
    }
    return {};
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Whether a number that std::from_chars found out of range is too large rather than too
// small: out of range means below the smallest subnormal or beyond the largest double, so it
// is too large exactly when its first significant digit stands left of the decimal point once
// the exponent is applied.
bool is_too_large(std::string_view number) {
    std::size_t i = number.starts_with('-') ? 1 : 0;
    std::int64_t magnitude = 0; // decimal exponent of the first significant digit, plus one
    bool significant = false;
    for (; i < number.size() && is_digit(number[i]); ++i) {
        significant = significant || number[i] != '0';
        if (significant)
            ++magnitude;
    }
    if (i < number.size() && number[i] == '.')
        for (++i; i < number.size() && is_digit(number[i]); ++i) {
            if (significant)
                continue;
            if (number[i] != '0')
                significant = true;
            else
                --magnitude;
        }
    if (!significant)
        return false;
    if (i < number.size() && (number[i] == 'e' || number[i] == 'E')) {
        ++i;
        const bool negative_exponent = i < number.size() && number[i] == '-';
        if (i < number.size() && (number[i] == '-' || number[i] == '+'))
            ++i;
        std::int64_t exponent = 0; // capped: far beyond any double's range already
        for (; i < number.size() && is_digit(number[i]); ++i)
            exponent = std::min<std::int64_t>(exponent * 10 + (number[i] - '0'), 1'000'000'000);
        magnitude += negative_exponent ? -exponent : exponent;
    }
    return magnitude > 0;
}

} // namespace

std::string display_float(float v) {
    return format(v, Shape::display, 0, 0);
}
std::string display_float(double v) {
    return format(v, Shape::display, 0, 0);
}
std::string debug_float(float v) {
    return format(v, Shape::debug, 0, 0);
}
std::string debug_float(double v) {
    return format(v, Shape::debug, 0, 0);
}
std::string json_float(float v) {
    return format(v, Shape::json, 13, -6);
}
std::string json_float(double v) {
    return format(v, Shape::json, 16, -5);
}

std::optional<double> read_decimal(std::string_view text) {
    if (text.empty())
        return std::nullopt;
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (end != text.data() + text.size())
        return std::nullopt;
    if (error == std::errc{})
        return value;
    if (error != std::errc::result_out_of_range)
        return std::nullopt;
    const double magnitude = is_too_large(text) ? std::numeric_limits<double>::infinity() : 0.0;
    return text.front() == '-' ? -magnitude : magnitude;
}

std::optional<std::uint8_t> read_hex_byte(std::string_view two_digits) {
    if (two_digits.size() != 2)
        return std::nullopt;
    std::uint8_t value = 0;
    const char* end = two_digits.data() + two_digits.size();
    // Unsigned, so from_chars takes no sign; two digits never leave a byte's range.
    const auto [stop, error] = std::from_chars(two_digits.data(), end, value, 16);
    if (error != std::errc{} || stop != end)
        return std::nullopt;
    return value;
}

} // namespace base
