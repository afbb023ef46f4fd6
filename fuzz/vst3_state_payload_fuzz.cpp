// Saved plug-in state texts come from performance files. Property: a record that decodes has
// canonical Base64 texts (encoding the bytes again gives the same text), and a failure is one
// of the state errors. Each input also builds a state (component bytes, a controller's or
// none) written in Base64 by its rule here, under the class's uid in either case: it decodes
// to exactly those bytes, and under another class's uid it is refused.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/base64.hpp"
#include "check.hpp"
#include "generate.hpp"
#include "vst3_host/com/state.hpp"

namespace {

void check_built(fuzz::Source& s) {
    const std::string uid = "000102030405060708090a0b0c0d0e0f";
    std::vector<std::uint8_t> component(1 + s.below(40));
    for (std::uint8_t& b : component)
        b = s.byte();
    std::optional<std::vector<std::uint8_t>> controller;
    if (s.chance(160)) {
        controller.emplace(1 + s.below(40));
        for (std::uint8_t& b : *controller)
            b = s.byte();
    }
    vst3_host::StatePayload record{s.chance(32) ? "000102030405060708090A0B0C0D0E0F" : uid,
                                   fuzz::base64_by_rule(component), std::nullopt};
    if (controller)
        record.controller_base64 = fuzz::base64_by_rule(*controller);
    else if (s.chance(128))
        record.controller_base64 = "";
    const bool other_class = s.chance(16);
    const auto decoded = vst3_host::decode_insert_state(
        other_class ? "ff0102030405060708090a0b0c0d0e0f" : uid, record);
    if (other_class) {
        fuzz::check(!decoded, "a state of another class is refused");
        return;
    }
    fuzz::check(decoded.has_value(), "a state in Base64 decodes");
    fuzz::check(decoded->component == component, "the component's bytes are those written");
    fuzz::check(decoded->controller == controller, "the controller's bytes are those written");
}

} // namespace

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
        fuzz::check(decoded->component &&
                        base::base64_encode(*decoded->component) == record.component_base64,
                    "a component text is canonical");
        const std::string controller =
            decoded->controller ? base::base64_encode(*decoded->controller) : std::string();
        fuzz::check(controller == *record.controller_base64, "a controller text is canonical");
    } else {
        fuzz::check(decoded.error().message().starts_with("state encoding error: "),
                    "a failure is a state error");
    }
    fuzz::Source s(data, size);
    check_built(s);
    return 0;
}
