// A bundle's build.json comes from whoever installed the bundle. The rule the reader follows:
// the text must be one JSON value the project's JSON reader accepts (no duplicate keys, bounded
// nesting); a product is found exactly when that value is an object whose "schema" member is
// the string "tarnel.vst3-bundle.v1" and whose "product" member is a string, and the product is
// that string. Checked against an independent parse of the same text: whenever both parsers
// accept it, the answer is exactly what the rule gives; when the project's reader refuses it,
// there is no product.

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "base/json_reader.hpp"
#include "check.hpp"
#include "vst3_host/bundle/layout.hpp"

namespace {

std::optional<std::string> by_rule(const nlohmann::json& root) {
    if (!root.is_object())
        return std::nullopt;
    const auto schema = root.find("schema");
    const auto product = root.find("product");
    if (schema == root.end() || !schema->is_string() ||
        schema->get<std::string>() != vst3_host::bundle_build_info_schema)
        return std::nullopt;
    if (product == root.end() || !product->is_string())
        return std::nullopt;
    return product->get<std::string>();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto text = fuzz::as_text(data, size);
    const auto product = vst3_host::parse_bundle_build_info(text);
    if (!base::read_json(text)) {
        fuzz::check(!product, "a text the JSON reader refuses names no product");
        return 0;
    }
    const nlohmann::json root = nlohmann::json::parse(text, nullptr, false);
    if (root.is_discarded())
        return 0; // numbers beyond the double range: only the project's reader takes them
    fuzz::check(product == by_rule(root), "the product is the one the rule gives");
    return 0;
}
