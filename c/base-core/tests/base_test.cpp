/*
 * Pins the exact results of the base helpers: random draws, decimal and hex parsing, the data
 * folder lookup, tick arithmetic, float formatting, UTF-8, error wrappers and debug quoting. Most
 * tests run a local table of inputs and expected values through one loop, so a new case is usually
 * a new row. Two need real process state: one maps memory with an unreadable page to catch reads
 * past the end, the other changes environment variables and puts them back.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <expected>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include <sys/mman.h>
#include <unistd.h>

#include "base/data_home.hpp"
#include "base/debug_text.hpp"
#include "base/draw.hpp"
#include "base/error.hpp"
#include "base/float_text.hpp"
#include "base/ticks.hpp"
#include "base/utf8.hpp"

namespace {

TEST(Draw, SplitMixAndSaltsMatchKnownValues) {
    EXPECT_EQ(base::splitmix64(0x9e3779b97f4a7c15ULL), 0xe220a8397b1dcdafULL);
    // The tag is its four ASCII bytes, first letter highest, and the salt is that word shifted
    // left by 23: 0x46494C4C << 23 is 0x2324a626000000. With the extra argument 1 the expected
    // word is one higher before the shift.
    EXPECT_EQ(base::salt("FILL"), 0x2324a626000000ULL);
    EXPECT_EQ(base::tag_word("FILL"), 0x46494C4Cu);
    EXPECT_EQ(base::salt("FILL", 1), (0x46494C4DULL) << 23);
}

TEST(Draw, UnitIsInRangeAndChoiceBelowN) {
    for (std::uint64_t i = 0; i < 1000; ++i) {
        const double u = base::draw_unit(42, i, base::salt("TEST"));
        ASSERT_GE(u, 0.0);
        ASSERT_LT(u, 1.0);
        ASSERT_LT(base::draw_choice(42, i, 7, 5), 5u);
    }
    // All bits set must give the largest double below 1, so that the unit range stays half open.
    EXPECT_EQ(base::unit_from_bits(~0ULL), 1.0 - 0x1.0p-53);
    // With no choices to pick from, the draw gives 0 instead of dividing by zero.
    EXPECT_EQ(base::draw_choice(1, 2, 3, 0), 0u);
}

TEST(FloatText, ReadDecimalKeepsUnderflowFiniteAndOverflowInfinite) {
    const double inf = std::numeric_limits<double>::infinity();
    // This is 1e-401 spelled without an exponent, so underflow has to be recognised from the
    // digits.
    const std::string tiny_without_exponent = "0." + std::string(400, '0') + "1";
    // The sign of the exponent does not settle the direction: this is 1e395, still too large, and
    // the next one is 1e-396, still too small.
    const std::string huge_with_negative_exponent = "1" + std::string(400, '0') + "e-5";
    const std::string tiny_with_positive_exponent = "0." + std::string(400, '0') + "1e+5";
    struct Case {
        std::string text;
        std::optional<double> value;
    };
    // Out-of-range numbers give a value, while nullopt is kept for text that is not wholly a
    // number. "1e400x" shows that overflow does not excuse trailing characters.
    const Case cases[] = {
        {"12.5", 12.5},
        {"-0.25", -0.25},
        {"1e1", 10.0},
        {".5", 0.5},
        {"4.9e-324", 4.9e-324}, // the smallest subnormal still reads as itself
        {"4e-446", 0.0},
        {"1e-400", 0.0},
        {tiny_without_exponent, 0.0},
        {tiny_with_positive_exponent, 0.0},
        {"1e400", inf},
        {"-1e400", -inf},
        {"1.8e308", inf},
        {huge_with_negative_exponent, inf},
        {"1e999999999999999999999", inf},
        {"0e999999", 0.0},
        {"inf", inf},
        {"", std::nullopt},
        {"abc", std::nullopt},
        {"+1", std::nullopt},
        {"1.5x", std::nullopt},
        {"1e400x", std::nullopt},
        {" 1", std::nullopt},
        {"0x10", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(base::read_decimal(c.text), c.value) << c.text;
    }
    // Minus zero compares equal to zero, so the kept sign needs its own check. NaN equals nothing,
    // itself included, and could not pass through the table's comparison either.
    const auto negative_tiny = base::read_decimal("-1e-400");
    ASSERT_TRUE(negative_tiny);
    EXPECT_EQ(*negative_tiny, 0.0);
    EXPECT_TRUE(std::signbit(*negative_tiny));
    const auto nan = base::read_decimal("nan");
    ASSERT_TRUE(nan);
    EXPECT_TRUE(std::isnan(*nan));
}

// Text that ends exactly where readable memory ends, as a number at the end of a mapped file
// does: the page after it is made unreadable, so one byte read past the end faults.
class TextAtTheEndOfMemory {
public:
    // Maps two adjacent pages and then withdraws all access to the second. Setup failures abort,
    // since without the unreadable page the test would prove nothing.
    TextAtTheEndOfMemory() : page_(static_cast<std::size_t>(::sysconf(_SC_PAGESIZE))) {
        void* pages =
            ::mmap(nullptr, 2 * page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (pages == MAP_FAILED)
            std::abort();
        base_ = static_cast<char*>(pages);
        if (::mprotect(base_ + page_, page_, PROT_NONE) != 0)
            std::abort();
    }
    // Unmaps both pages, the unreadable one included, because they came from one mapping.
    ~TextAtTheEndOfMemory() { ::munmap(base_, 2 * page_); }
    // A copy would hold the same address and unmap it a second time.
    TextAtTheEndOfMemory(const TextAtTheEndOfMemory&) = delete;
    TextAtTheEndOfMemory& operator=(const TextAtTheEndOfMemory&) = delete;

    // Copies the text so that its last byte is the last readable one: with a 4096-byte page, the
    // five bytes of "1e400" start at offset 4091. The text must fit in one page. The view points
    // into this object's memory, so it holds its text only until the next call and must not
    // outlive the object.
    std::string_view place(std::string_view text) {
        char* start = base_ + page_ - text.size();
        std::copy(text.begin(), text.end(), start);
        return {start, text.size()};
    }

private:
    std::size_t page_;
    char* base_ = nullptr;
};

TEST(FloatText, ReadDecimalOfAnOutOfRangeNumberReadsNoFurtherThanItsText) {
    const double inf = std::numeric_limits<double>::infinity();
    // Each out-of-range number ends in a different part: the integer digits, the fraction
    // digits and the exponent digits.
    const std::string huge_integer = "1" + std::string(400, '0');
    const std::string huge_with_fraction = "1" + std::string(400, '0') + ".25";
    const std::string tiny_fraction = "0." + std::string(400, '0') + "1";
    const std::string tiny_negative_fraction = "-0." + std::string(400, '0') + "7";
    struct Case {
        std::string text;
        double value;
    };
    const Case cases[] = {
        {huge_integer, inf},  {huge_with_fraction, inf},
        {tiny_fraction, 0.0}, {tiny_negative_fraction, -0.0},
        {"1e400", inf},       {"2.5e-400", 0.0},
    };
    TextAtTheEndOfMemory memory;
    for (const Case& c : cases) {
        // The placed text has no terminating NUL; what follows it is the unreadable page, so a
        // parser that relies on a terminator faults here.
        const auto got = base::read_decimal(memory.place(c.text));
        ASSERT_TRUE(got.has_value()) << c.text;
        EXPECT_EQ(*got, c.value) << c.text;
        // The equality above accepts 0.0 for -0.0, so the sign is compared separately.
        EXPECT_EQ(std::signbit(*got), std::signbit(c.value)) << c.text;
    }
}

TEST(ReadHexByte, TwoDigitsOfEitherCaseAndNothingElse) {
    struct Case {
        std::string_view text;
        std::optional<std::uint8_t> value;
    };
    // Signs, spaces and "0x" are listed because general number parsers often accept them. The last
    // row gives its length explicitly, since a plain literal would end at the NUL and test an
    // empty text instead.
    const Case cases[] = {
        {"00", 0x00},
        {"09", 0x09},
        {"0a", 0x0a},
        {"A0", 0xa0},
        {"fF", 0xff},
        {"7e", 0x7e},
        {"", std::nullopt},
        {"f", std::nullopt},
        {"0ff", std::nullopt},
        {"g0", std::nullopt},
        {"0g", std::nullopt},
        {"-1", std::nullopt},
        {"+1", std::nullopt},
        {" f", std::nullopt},
        {"f ", std::nullopt},
        {"0x", std::nullopt},
        {std::string_view("\0f", 2), std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(base::read_hex_byte(c.text), c.value) << c.text;
    }
}

TEST(DataHome, AbsoluteVariablesOnly) {
    // Each case sets both variables (nullptr: unset) and restores them afterwards.
    struct Case {
        // A null pointer means the variable is unset, which is a different case from an empty
        // string. Both must fall through to the next source.
        const char* xdg;
        const char* home;
        std::optional<std::filesystem::path> data_home;
    };
    const Case cases[] = {
        {"/data", "/home/ann", "/data"},
        {"relative", "/home/ann", "/home/ann/.local/share"},
        {"", "/home/ann", "/home/ann/.local/share"},
        {nullptr, "/home/ann", "/home/ann/.local/share"},
        {nullptr, "home/ann", std::nullopt}, // never resolved against the working folder
        {nullptr, "", std::nullopt},
        {nullptr, nullptr, std::nullopt},
        {"/data", nullptr, "/data"},
    };
    // Copies the value into a string, because the pointer from getenv may stop being valid once
    // the variable is changed.
    const auto saved = [](const char* name) -> std::optional<std::string> {
        const char* value = std::getenv(name);
        return value ? std::optional<std::string>(value) : std::nullopt;
    };
    const auto put = [](const char* name, const char* value) {
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    };
    const auto xdg = saved("XDG_DATA_HOME");
    const auto home = saved("HOME");
    for (const Case& c : cases) {
        put("XDG_DATA_HOME", c.xdg);
        put("HOME", c.home);
        // Uses EXPECT, not ASSERT, so that a failure does not leave the test before the variables
        // are restored. The message replaces null pointers, which must not be streamed as C
        // strings.
        EXPECT_EQ(base::user_data_home(), c.data_home)
            << (c.xdg ? c.xdg : "(unset)") << " " << (c.home ? c.home : "(unset)");
    }
    // The last row left HOME unset, so it is set again to check the single-variable lookup by
    // itself.
    put("HOME", "/h");
    EXPECT_EQ(base::absolute_environment_path("HOME"), std::filesystem::path("/h"));
    // The environment belongs to the whole process, so later tests would see the changed values
    // without this. A variable that was unset before is unset again, not left empty.
    put("XDG_DATA_HOME", xdg ? xdg->c_str() : nullptr);
    put("HOME", home ? home->c_str() : nullptr);
}

TEST(Ticks, CheckedAndSaturating) {
    EXPECT_EQ(base::checked_add(base::tick_max, 1), std::nullopt);
    EXPECT_EQ(base::checked_add(1, 2), 3u);
    EXPECT_EQ(base::checked_sub(1, 2), std::nullopt);
    // 2^32 times 2^32 is 2^64, one more than 64 bits can hold.
    EXPECT_EQ(base::checked_mul(1ULL << 32, 1ULL << 32), std::nullopt);
    EXPECT_EQ(base::saturating_add(base::tick_max, 5), base::tick_max);
    EXPECT_EQ(base::saturating_sub(3, 5), 0u);
    // One third rounds up to 1, where the floor variant would give 0.
    EXPECT_EQ(base::mul_div_ceil(1, 1, 3), 1u);
    // The product overflows although the quotient fits, so the result must not depend on a product
    // cut to the tick width. On the next line the quotient itself is too large and nullopt is due.
    EXPECT_EQ(base::mul_div_floor(base::tick_max, 2, 2), base::tick_max);
    EXPECT_EQ(base::mul_div_floor(base::tick_max, 2, 1), std::nullopt);
    // A zero divisor gives nullopt, not a trap.
    EXPECT_EQ(base::mul_div_ceil(5, 5, 0), std::nullopt);
}

// Converting NaN or an out-of-range double to an integer with a plain cast is undefined in C++, so
// these rows fix a result for each such input. Halves round up: 2.5 gives 3, not the even
// neighbour 2.
TEST(Ticks, FloatConversionsSaturate) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double in;
        base::Tick rounded;
    } cases[] = {{nan, 0},
                 {-inf, 0},
                 {-3.5, 0},
                 {0.49, 0},
                 {0.5, 1},
                 {2.5, 3},
                 {1e30, base::tick_max},
                 {inf, base::tick_max}};
    for (const auto& c : cases)
        EXPECT_EQ(base::round_to_tick(c.in), c.rounded) << c.in;
    EXPECT_EQ(base::ceil_to_tick(0.01), 1u);
    // The checked form refuses what the rounding form turns into 0, and it drops the fraction: 7.9
    // gives 7.
    EXPECT_EQ(base::checked_tick_from(nan), std::nullopt);
    EXPECT_EQ(base::checked_tick_from(-1.0), std::nullopt);
    EXPECT_EQ(base::checked_tick_from(7.9), 7u);
    EXPECT_EQ(base::saturating_i64(nan), 0);
    EXPECT_EQ(base::saturating_i64(-1e300), std::numeric_limits<std::int64_t>::min());
    // This literal is 2^63, one above the largest signed 64-bit value. Saturating yields that
    // maximum, while the checked form below refuses it. The negative bound -2^63 is itself
    // representable and passes both.
    EXPECT_EQ(base::saturating_i64(9223372036854775808.0),
              std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(base::saturating_i64(-2.0), -2);
    EXPECT_EQ(base::checked_i64(-9223372036854775808.0), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(base::checked_i64(9223372036854775808.0), std::nullopt);
    EXPECT_EQ(base::checked_i64(nan), std::nullopt);
    // 25 ms at 120 BPM and 960 ticks per quarter is exactly 48 ticks; one more ms rounds up.
    EXPECT_EQ(base::ms_to_ticks_ceil(25, 120, 960), 48u);
    // At 120 BPM a quarter lasts 500 ms, so one ms is 1.92 ticks and 26 ms is 49.92, rounded up to
    // 50.
    EXPECT_EQ(base::ms_to_ticks_ceil(26, 120, 960), 50u);
    EXPECT_EQ(base::ms_to_ticks_ceil(-5, 120, 960), 0u);
}

// The three styles differ in two ways. Display text never uses an exponent here and drops ".0"
// from whole numbers, while debug and JSON text keep it. Debug and JSON switch to exponents at
// different bounds: 1e-6 is "1e-6" in debug but "0.000001" in JSON. The JSON column shows bare
// "inf" and "NaN", which are not JSON, so a caller must handle non-finite values first, as
// JsonWriter does with null.
TEST(FloatText, Shapes) {
    struct Case {
        float v;
        const char* display;
        const char* debug;
        const char* json;
    } cases[] = {
        {20.0f, "20", "20.0", "20.0"},
        {19.5f, "19.5", "19.5", "19.5"},
        {0.85f, "0.85", "0.85", "0.85"},
        {1.0f, "1", "1.0", "1.0"},
        {0.0f, "0", "0.0", "0.0"},
        {-0.0f, "-0", "-0.0", "-0.0"},
        {1e-7f, "0.0000001", "1e-7", "1e-7"},
        {1e-6f, "0.000001", "1e-6", "0.000001"},
        {0.0001f, "0.0001", "0.0001", "0.0001"},
        {-2.25f, "-2.25", "-2.25", "-2.25"},
        {1e12f, "1000000000000", "1000000000000.0", "1000000000000.0"},
        {1e13f, "10000000000000", "10000000000000.0", "1e13"},

        {std::numeric_limits<float>::infinity(), "inf", "inf", "inf"},
        {-std::numeric_limits<float>::infinity(), "-inf", "-inf", "-inf"},
        {std::numeric_limits<float>::quiet_NaN(), "NaN", "NaN", "NaN"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(base::display_float(c.v), c.display);
        EXPECT_EQ(base::debug_float(c.v), c.debug);
        EXPECT_EQ(base::json_float(c.v), c.json);
    }
    // Width matters: the shortest digits of the float, not of its double widening.
    EXPECT_EQ(base::display_float(0.1f), "0.1");
    // Widening 0.1f keeps its exact value, but a double needs more digits to single it out, so the
    // float overload must not forward to the double one.
    EXPECT_EQ(base::display_float(static_cast<double>(0.1f)), "0.10000000149011612");
    // As a double, 1e15 stays decimal in JSON, although a float already switches to an exponent at
    // 1e13.
    EXPECT_EQ(base::json_float(1e16), "1e16");
    EXPECT_EQ(base::json_float(1e15), "1000000000000000.0");
    EXPECT_EQ(base::debug_float(1.5e16), "1.5e16");
}

// The rows sit on and just beside each bound. 9.5e-5 is below the debug limit of 1e-4 but above
// the JSON limit of 1e-5, so only its debug text has an exponent.
TEST(FloatText, DoubleShapesSwitchToExponentsAtTheirBounds) {
    // Debug text is decimal for 1e-4 <= |v| < 1e16; a double's JSON text for 1e-5 <= |v| < 1e16.
    struct Case {
        double v;
        const char* debug;
        const char* json;
    } cases[] = {
        {1e-4, "0.0001", "0.0001"},
        {9.5e-5, "9.5e-5", "0.000095"},
        {1e-5, "1e-5", "0.00001"},
        {-1.25e-6, "-1.25e-6", "-1.25e-6"},
        {1e15, "1000000000000000.0", "1000000000000000.0"},
        {9.5e15, "9500000000000000.0", "9500000000000000.0"},
        {1e16, "1e16", "1e16"},
        {-2.5e300, "-2.5e300", "-2.5e300"},
        {5e-324, "5e-324", "5e-324"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(base::debug_float(c.v), c.debug) << c.v;
        EXPECT_EQ(base::json_float(c.v), c.json) << c.v;
    }
    // Float JSON keeps decimals from 1e-6 up to below 1e13.
    EXPECT_EQ(base::json_float(9.5e-7f), "9.5e-7");
    EXPECT_EQ(base::json_float(9.5e12f), "9500000000000.0");
    // Debug bounds are the same for both widths, unlike the JSON ones.
    EXPECT_EQ(base::debug_float(9.5e-5f), "9.5e-5");
    EXPECT_EQ(base::debug_float(1e16f), "1e16");
}

TEST(Utf8, Validation) {
    // The expected offset is where the bad sequence starts, not the byte at which checking failed:
    // "ab" followed by a cut-off three-byte character reports 2, though the text ends at 4.
    // Holding the text as std::string with an explicit length lets the last row carry a NUL.
    struct Case {
        std::string text;
        std::optional<std::size_t> first_bad;
    } cases[] = {
        {"Am7 | D7", std::nullopt},
        {"\xc3\xa9", std::nullopt},         // é
        {"\xe4\xb8\xad", std::nullopt},     // 中
        {"\xf0\x9f\x8e\xb8", std::nullopt}, // U+1F3B8
        {"a\xc0\xaf", 1},                   // overlong '/'
        {"\xe0\x80\x80", 0},                // overlong
        {"\xed\xa0\x80", 0},                // surrogate
        {"\xf4\x90\x80\x80", 0},            // past U+10FFFF
        {"ab\xe4\xb8", 2},                  // truncated at the end
        {"\x80", 0},                        // lone continuation
        // Every byte that cannot lead a sequence is refused even when three continuation bytes
        // follow it: continuations, the overlong two-byte leads and the leads past U+10FFFF.
        {"\x80\x80\x80\x80", 0},
        {"\xbf\x80\x80\x80", 0},
        {"\xc0\x80\x80\x80", 0},
        {"\xc1\xbf\x80\x80", 0},
        {"\xf5\x80\x80\x80", 0},
        {"\xf7\xbf\xbf\xbf", 0},
        {"\xf8\x88\x80\x80", 0},
        {"\xfc\x84\x80\x80", 0},
        {"\xfe\x80\x80\x80", 0},
        {"\xff\x80\x80\x80", 0},
        {"\xc2\x80", std::nullopt},             // the lowest two-byte lead, U+0080
        {"\xf4\x8f\xbf\xbf", std::nullopt},     // the highest four-byte lead, U+10FFFF
        {std::string("a\0b", 3), std::nullopt}, // NUL is valid UTF-8
    };
    for (const auto& c : cases)
        EXPECT_EQ(base::first_invalid_utf8(c.text), c.first_bad) << c.text;
}

// The code points stand on both sides of each change in length: 0x7F and 0x80, 0x7FF and 0x800,
// 0xFFFF and 0x10000. An encoder with a bound off by one would give an overlong or cut-off form
// here.
TEST(Utf8, AppendEncodesEachLengthAndDecodesBack) {
    const struct {
        char32_t code_point;
        std::string_view bytes;
    } cases[] = {
        {U'A', "A"},
        {0x7F, "\x7F"},
        {0x80, "\xC2\x80"},
        {0xE9, "\xC3\xA9"},
        {0x7FF, "\xDF\xBF"},
        {0x800, "\xE0\xA0\x80"},
        {0x23F5, "\xE2\x8F\xB5"},
        {0xFFFF, "\xEF\xBF\xBF"},
        {0x10000, "\xF0\x90\x80\x80"},
        {0x10FFFF, "\xF4\x8F\xBF\xBF"},
    };
    for (const auto& c : cases) {
        // Starting from a non-empty string shows that encoding appends instead of overwriting, and
        // makes the decode below work from an offset other than 0.
        std::string out = "x";
        base::append_utf8(out, c.code_point);
        EXPECT_EQ(out.substr(1), c.bytes) << static_cast<std::uint32_t>(c.code_point);
        const auto decoded = base::decode_utf8(out, 1);
        EXPECT_EQ(decoded.code_point, c.code_point);
        EXPECT_EQ(decoded.length, c.bytes.size());
    }
}

// Loops over untrusted bytes step by the decoded length, so ill-formed input and an offset at or
// past the end must give U+FFFD over exactly one byte, never a zero step.
TEST(Utf8, DecodeGivesTheReplacementOverOneByteForBadInput) {
    // Two of the rows have offsets at or past the end of "ab", so the offset must be checked
    // before any byte is read.
    const struct {
        std::string_view text;
        std::size_t offset;
    } cases[] = {
        {"\x80", 0},         // a lone continuation byte
        {"\xC3", 0},         // a truncated two-byte sequence
        {"\xC0\x80", 0},     // an overlong form
        {"\xED\xA0\x80", 0}, // a surrogate
        {"ab", 2},           // at the end
        {"ab", 7},           // past the end
        {"", 0},
    };
    for (const auto& c : cases) {
        const auto decoded = base::decode_utf8(c.text, c.offset);
        EXPECT_EQ(decoded.code_point, char32_t{0xFFFD}) << c.offset;
        EXPECT_EQ(decoded.length, 1u) << c.offset;
    }
}

TEST(Utf8, TrimUnicodeWhitespace) {
    EXPECT_EQ(base::trim_whitespace("  \t Am7 \n"), "Am7");
    // U+3000 in front and U+2028 at the end are removed, while the no-break space between the
    // letters stays. The literals are split because a hex escape takes every hex digit after it,
    // and C and D are hex digits.
    EXPECT_EQ(base::trim_whitespace("\xe3\x80\x80"
                                    "C\xc2\xa0"
                                    "D\xe2\x80\xa8"),
              "C\xc2\xa0"
              "D");
    // U+0085 is white space too, so nothing is left.
    EXPECT_EQ(base::trim_whitespace(" \xc2\x85 "), "");
    // Trimming never splits a multi-byte character nor reads past a truncated one.
    EXPECT_EQ(base::trim_whitespace("\xe4\xb8\xad "), "\xe4\xb8\xad");
    // The two bytes of the cut-off character each decode as U+FFFD, which is not white space, so
    // they are kept.
    EXPECT_EQ(base::trim_whitespace(" \xe4\xb8"), "\xe4\xb8");
    // Eight bytes, of lengths 1, 3 and 4, make three characters.
    EXPECT_EQ(base::count_chars("a\xe4\xb8\xad\xf0\x9f\x8e\xb8"), 3u);
}

// Offers only message(), which is enough for the formatting checked below. It has no equality
// operator, so the tests compare its value field directly.
struct ExampleError {
    int value;
    [[nodiscard]] std::string message() const { return fmt::format("value {} is odd", value); }
};

TEST(Error, WrappersFormatTheInnerText) {
    EXPECT_EQ(fmt::format("invalid song model: {}", ExampleError{3}),
              "invalid song model: value 3 is odd");
    EXPECT_EQ(fmt::format("{}", base::Internal{"input is validated"}), "input is validated");
}

// Can be compared, unlike the error type above. The prefix added by message() keeps the stored
// text and the shown text apart, so a test can tell which of them it got.
struct OtherError {
    std::string text;
    [[nodiscard]] std::string message() const { return "other: " + text; }
    friend bool operator==(const OtherError&, const OtherError&) = default;
};

// An error type that cannot be compared: a held one equals only its own copies.
struct OpaqueError {
    [[nodiscard]] std::string message() const { return "opaque"; }
};

TEST(Error, ACauseIsItsOwnTextOrTheLowerErrorKeptTyped) {
    using Cause = base::Cause<OtherError, base::Internal>;
    // Covers both ways to make a cause: from plain text, given as a literal or a built string, and
    // from a lower error. Only the latter can be fetched back by type; for plain text both lookups
    // give null.
    const struct {
        Cause cause;
        std::string text;
        bool other, internal;
    } cases[] = {
        {Cause{"its own text"}, "its own text", false, false},
        {Cause{std::string("a built text")}, "a built text", false, false},
        {Cause{OtherError{"lower"}}, "other: lower", true, false},
        {Cause{base::Internal{"input is validated"}}, "input is validated", false, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.cause.message(), c.text);
        EXPECT_EQ(c.cause.get<OtherError>() != nullptr, c.other) << c.text;
        EXPECT_EQ(c.cause.get<base::Internal>() != nullptr, c.internal) << c.text;
    }
    // Index 2 is the row that holds OtherError, so this line must follow if the rows are
    // reordered.
    EXPECT_EQ(cases[2].cause.get<OtherError>()->text, "lower");
    // A lower error is not its text: the two differ although they read the same.
    EXPECT_NE(Cause{OtherError{"lower"}}, Cause{"other: lower"});
    EXPECT_EQ(Cause{OtherError{"lower"}}, Cause{OtherError{"lower"}});
    EXPECT_NE(Cause{OtherError{"lower"}}, Cause{OtherError{"upper"}});
}

TEST(Error, AHeldErrorKeepsItsTypeItsTextAndItsValue) {
    const base::HeldError held{OtherError{"lower"}};
    EXPECT_EQ(held.message(), "other: lower");
    ASSERT_NE(held.get<OtherError>(), nullptr);
    EXPECT_EQ(held.get<OtherError>()->text, "lower");
    // Asking for a type that is not the held one gives null, which lets callers probe for several
    // types in turn.
    EXPECT_EQ(held.get<ExampleError>(), nullptr);
    EXPECT_EQ(held.get<base::Internal>(), nullptr);

    const base::HeldError copy = held;
    EXPECT_EQ(copy, held);
    // Built separately, yet equal, because OtherError has an equality operator and the values
    // match.
    EXPECT_EQ(base::HeldError{OtherError{"lower"}}, held);
    EXPECT_NE(base::HeldError{OtherError{"upper"}}, held);
    // Same text, another type: not equal.
    EXPECT_NE(base::HeldError{base::Internal{"other: lower"}}, held);

    const base::HeldError opaque{OpaqueError{}};
    const base::HeldError opaque_copy = opaque;
    EXPECT_EQ(opaque_copy, opaque);
    // Two separate OpaqueError objects have no operator to compare them, so they count as
    // different even though they hold the same nothing. Only the copy above is equal.
    EXPECT_NE(base::HeldError{OpaqueError{}}, opaque);
    EXPECT_EQ(fmt::format("held: {}", opaque), "held: opaque");
}

std::expected<int, ExampleError> odd_is_error(int value) {
    if (value % 2 != 0)
        return std::unexpected(ExampleError{value});
    return value;
}

// Both values are checked; the second is reached only when the first passed.
std::expected<void, ExampleError> both_even(int a, int b, int& checked) {
    // On an error the macro returns from both_even itself, so the increment after it is skipped.
    // That makes the counter a record of how many checks passed.
    OSTINEL_TRY(odd_is_error(a));
    ++checked;
    OSTINEL_TRY(odd_is_error(b));
    ++checked;
    return {};
}

TEST(Error, TryReturnsTheFirstErrorUnchanged) {
    int checked = 0;
    EXPECT_TRUE(both_even(2, 4, checked));
    EXPECT_EQ(checked, 2);

    // both_even only adds to the counter, so it is reset before each call.
    checked = 0;
    const auto first = both_even(3, 5, checked);
    ASSERT_FALSE(first);
    // Both arguments are odd; getting 3 and not 5 shows that the first error wins and keeps its
    // value on the way out.
    EXPECT_EQ(first.error().value, 3);
    EXPECT_EQ(checked, 0);

    checked = 0;
    const auto second = both_even(2, 5, checked);
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().value, 5);
    // The 2 passed and was counted before the 5 ended the call.
    EXPECT_EQ(checked, 1);
}

} // namespace

namespace {

TEST(DebugText, QuotesAndEscapes) {
    struct Case {
        std::string_view in;
        const char* out;
    } cases[] = {
        {"jazz", "\"jazz\""},
        {"a\"b\\c", "\"a\\\"b\\\\c\""},
        {"x\ny\tz", "\"x\\ny\\tz\""},
        {std::string_view("\0\x1b", 2), "\"\\0\\u{1b}\""},
        {"\xe4\xb8\xad", "\"\xe4\xb8\xad\""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(base::debug_quote(c.in), c.out);
}

} // namespace
