// Rack preset files come from other products' folders and may be damaged or hostile. Whatever
// the bytes: a refusal names its place in valid UTF-8; an accepted document converts to a
// state that sanitising leaves unchanged, or to one of the conversion's refusals.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/utf8.hpp"
#include "rack/bass/preset/convert.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    auto document = rack::parse_preset_document(bytes);
    if (!document) {
        const std::string text = document.error().message();
        if (base::first_invalid_utf8(text) || text.find(" at line ") == std::string::npos)
            std::abort();
        return 0;
    }
    const bool had_chain = document->chain.has_value();
    const auto state = rack::rack_state_from_document(std::move(*document));
    if (!state)
        return 0;
    rack::RackState again = *state;
    rack::sanitize_rack_state(again);
    if (!(again == *state) || state->chain.length > rack::module_count)
        std::abort();
    if (had_chain) {
        const auto chained = state->chain.active();
        for (const auto& descriptor : rack::rack_modules())
            if (state->module(descriptor.key).enabled &&
                std::find(chained.begin(), chained.end(), descriptor.key) == chained.end())
                std::abort();
    }
    return 0;
}
