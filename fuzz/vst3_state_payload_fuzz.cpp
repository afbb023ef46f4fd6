// Saved plug-in state texts come from performance files. Property: a record that decodes has
// canonical Base64 texts (encoding the bytes again gives the same text), and a failure is one
// of the state errors.

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/base64.hpp"
#include "vst3_host/com/state.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Layout: one byte splitting the rest into the component and controller texts.
    if (size == 0)
        return 0;
    const std::size_t split = data[0] % (size);
    const std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::size_t cut = split < rest.size() ? split : rest.size();
    const std::string uid = "000102030405060708090a0b0c0d0e0f";
    const vst3_host::StatePayload record{uid, rest.substr(0, cut), rest.substr(cut)};
    const auto decoded = vst3_host::decode_insert_state(uid, record);
    if (decoded) {
        if (!decoded->component ||
            base::base64_encode(*decoded->component) != record.component_base64)
            __builtin_trap();
        const std::string controller =
            decoded->controller ? base::base64_encode(*decoded->controller) : std::string();
        if (controller != *record.controller_base64)
            __builtin_trap();
    } else if (decoded.error().message().rfind("state encoding error: ", 0) != 0) {
        __builtin_trap();
    }
    return 0;
}
