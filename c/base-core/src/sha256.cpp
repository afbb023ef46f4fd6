#include "base/sha256.hpp"

#include <openssl/evp.h>

namespace base {

Sha256Digest sha256(std::span<const std::uint8_t> bytes) noexcept {
    Sha256Digest digest{};
    unsigned int length = 0;
    // One-shot digests of a built-in algorithm fail only when libcrypto cannot allocate its
    // context; the digest then stays zero, which matches no real file.
    EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr);
    return digest;
}

std::string sha256_hex(std::span<const std::uint8_t> bytes) {
    const Sha256Digest digest = sha256(bytes);
    std::string out;
    out.reserve(2 * digest.size());
    constexpr char hex[] = "0123456789abcdef";
    for (const std::uint8_t byte : digest) {
        out.push_back(hex[byte >> 4]);
        out.push_back(hex[byte & 15]);
    }
    return out;
}

} // namespace base
