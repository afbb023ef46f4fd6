// The active-preset attribute is text a plug-in writes. Property: an answer with an index (or
// "no preset") comes only from an optional sign and decimal digits whose value is that index
// (or -1); anything else is "not reported".

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "check.hpp"
#include "vst3_host/runtime/programs.hpp"

namespace {

/// Whether the text is an optional sign and one or more digits, and its value (any value past
/// 30 significant digits stands as 1e40).
bool plain_decimal(std::string_view text, long double& value) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos)
        return false;
    text.remove_prefix(std::min(text.find_first_not_of('0'), text.size()));
    value = 0;
    for (const char c : text)
        value = value * 10 + (c - '0');
    if (text.size() > 30)
        value = 1e40L;
    if (negative)
        value = -value;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = fuzz::as_text(data, size);
    const auto answer = vst3_host::parse_active_preset(text);
    long double value = 0;
    const bool decimal = plain_decimal(text, value);
    using Kind = vst3_host::ActivePreset::Kind;
    switch (answer.kind) {
    case Kind::index:
        fuzz::check(decimal && value == static_cast<long double>(answer.index) &&
                        answer.index <= vst3_host::max_active_preset_index,
                    "an index comes from decimal text of that value");
        break;
    case Kind::no_preset:
        fuzz::check(decimal && value == -1, "no preset comes from the value -1");
        break;
    case Kind::not_reported:
        fuzz::check(!decimal || value < -1 || value > vst3_host::max_active_preset_index,
                    "decimal text of -1..=8191 is always reported");
        break;
    }
    return 0;
}
