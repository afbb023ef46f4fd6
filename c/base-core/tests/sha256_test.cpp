/*
 * Checks the SHA-256 functions against the well-known digests of "abc" and of the empty message,
 * comparing the hex text in full and the raw digest by its first and last byte.
 */
#include <gtest/gtest.h>

#include <string_view>

#include "base/sha256.hpp"

namespace {

std::span<const std::uint8_t> bytes_of(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

TEST(Sha256, KnownDigests) {
    EXPECT_EQ(base::sha256_hex(bytes_of("abc")),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(base::sha256_hex(bytes_of("")),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    const base::Sha256Digest abc = base::sha256(bytes_of("abc"));
    EXPECT_EQ(abc.front(), 0xba);
    EXPECT_EQ(abc.back(), 0xad);
}

} // namespace
