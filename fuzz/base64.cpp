// Base64 decoding of outside text. Every text the decoder accepts is canonical, so it encodes
// back to itself; whatever the validity check says, the decoder agrees; any bytes encode to
// exactly the text of the alphabet's rule written out here (three bytes to four characters,
// '=' padding), which decodes back to them.

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>

#include "base/base64.hpp"
#include "check.hpp"
#include "generate.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = fuzz::as_text(data, size);
    const auto decoded = base::base64_decode(text);
    fuzz::check(decoded.has_value() == base::is_valid_base64(text),
                "is_valid_base64 agrees with base64_decode");
    if (decoded)
        fuzz::check(base::base64_encode(*decoded) == text, "a valid text re-encodes to itself");

    const std::span<const std::uint8_t> bytes(data, size);
    const std::string encoded = base::base64_encode(bytes);
    fuzz::check(encoded == fuzz::base64_by_rule(bytes), "bytes encode by the alphabet's rule");
    const auto round_trip = base::base64_decode(encoded);
    fuzz::check(round_trip && std::ranges::equal(*round_trip, bytes),
                "encoded bytes decode back to themselves");
    return 0;
}
