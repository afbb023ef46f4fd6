// A bundle's build.json comes from whoever installed the bundle. Property: a product id is only
// ever returned for a text that names the expected schema, and it is valid UTF-8.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/utf8.hpp"
#include "vst3_host/bundle/layout.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto product = vst3_host::parse_bundle_build_info(text);
    if (product && (text.find(vst3_host::bundle_build_info_schema) == std::string_view::npos ||
                    !base::is_valid_utf8(*product)))
        __builtin_trap();
    return 0;
}
