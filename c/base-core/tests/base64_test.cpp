#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "base/base64.hpp"

namespace {

std::vector<std::uint8_t> bytes_of(std::string_view s) {
    return {s.begin(), s.end()};
}

TEST(Base64, EncodesAndDecodesTheRfcVectors) {
    const struct {
        const char* plain;
        const char* encoded;
    } cases[] = {{"", ""},
                 {"f", "Zg=="},
                 {"fo", "Zm8="},
                 {"foo", "Zm9v"},
                 {"foob", "Zm9vYg=="},
                 {"fooba", "Zm9vYmE="},
                 {"foobar", "Zm9vYmFy"}};
    for (const auto& c : cases) {
        EXPECT_EQ(base::base64_encode(bytes_of(c.plain)), c.encoded) << c.plain;
        const auto decoded = base::base64_decode(c.encoded);
        ASSERT_TRUE(decoded.has_value()) << c.encoded;
        EXPECT_EQ(*decoded, bytes_of(c.plain));
        EXPECT_TRUE(base::is_valid_base64(c.encoded));
    }
}

TEST(Base64, RoundTripsEveryByteValueAndUsesPlusAndSlash) {
    std::vector<std::uint8_t> all;
    for (int i = 0; i < 256; ++i)
        all.push_back(static_cast<std::uint8_t>(i));
    const std::string text = base::base64_encode(all);
    EXPECT_NE(text.find('+'), std::string::npos);
    EXPECT_NE(text.find('/'), std::string::npos);
    EXPECT_EQ(base::base64_decode(text), all);
    EXPECT_EQ(base::base64_encode(std::vector<std::uint8_t>{0xfb, 0xff}), "+/8=");
}

TEST(Base64, RefusesEverythingButTheCanonicalForm) {
    const char* bad[] = {
        "Zg",          // padding left out
        "Zg=",         // padding incomplete
        "Zm8",         // padding left out
        "Zh==",        // stray bits after the last byte
        "Zm9=",        // stray bits after the second byte
        "Zg==Zg==",    // padding in the middle
        "Z===",        // too much padding
        "====",        // padding only
        "=Zg=",        // padding first
        "Zg=A",        // a digit after the padding
        "Zm9vYmFyZg",  // an unpadded last group after whole ones
        "Zm9v\n",      // line break
        " Zm9v",       // white space
        "Zm9v YmFy",   // white space inside
        "Zm-_",        // URL-safe alphabet
        "Zm9\xC3\xA9", // a non-ASCII character
    };
    for (const char* text : bad) {
        EXPECT_FALSE(base::is_valid_base64(text)) << text;
        EXPECT_FALSE(base::base64_decode(text).has_value()) << text;
    }
}

} // namespace
