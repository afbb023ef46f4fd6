/*
 * Writes and reads the JSON reply of a probe, an object of the form
 * {"version":1,"result":{"Ok":...}} or with "Err" and a text in place of "Ok". The encoders build
 * that envelope, and limit_probe_reply swaps an oversized reply for a short error. On the way
 * back, parse_probe_reply calls decode_probe_reply, which relies on read_reply for the structure
 * and then judges the version and the outcome. Classes that pass become plug-in descriptors.
 */
#include "vst3_host/bundle/reply.hpp"

#include <fmt/format.h>

#include <optional>

#include "base/json_reader.hpp"
#include "base/json_writer.hpp"

namespace vst3_host {
namespace {

using base::JsonType;
using base::JsonValue;

constexpr const char* size_limit_text = "VST3 factory metadata exceeds the reply size limit";

struct Field {
    std::string_view key;
    bool optional = false; // a missing key means absent
};

// The order matters: read_record returns values in this order, and its callers pick them by index.
constexpr Field reply_fields[] = {{"version"}, {"result"}};
constexpr Field class_fields[] = {{"uid"},     {"name"},           {"vendor"},
                                  {"version"}, {"sub_categories"}, {"tarnel_product_id", true}};

using Values = std::vector<std::optional<JsonValue>>;

// A record given as an object keyed by its field names or as an array of all its values in
// field order. The texts name fields the way the child's own encoder names them.
std::expected<Values, std::string> read_record(JsonValue value, std::span<const Field> fields,
                                               std::string_view record) {
    // One slot for each field, in field order; a slot left empty means the key was absent.
    Values out(fields.size());
    if (value.type() == JsonType::array) {
        // The array form has no way to leave out a field, not even an optional one. Five elements
        // for a class give "invalid length 5, expected struct FactoryClass with 6 elements".
        if (value.size() != fields.size())
            return std::unexpected(fmt::format("invalid length {}, expected {} with {} elements",
                                               value.size(), record, fields.size()));
        std::size_t i = 0;
        for (const JsonValue element : value.elements())
            out[i++] = element;
        return out;
    }
    if (value.type() != JsonType::object)
        return std::unexpected(fmt::format("invalid type: {}, expected {}",
                                           base::json_type_name(value.type()), record));
    for (const base::JsonMember member : value.members()) {
        // fields.size() stands for "not found", as it is one past the last valid index.
        std::size_t index = fields.size();
        for (std::size_t i = 0; i < fields.size(); ++i)
            if (fields[i].key == member.key)
                index = i;
        if (index == fields.size()) {
            std::string expected;
            for (const Field& f : fields)
                expected += fmt::format("{}`{}`", expected.empty() ? "" : ", ", f.key);
            return std::unexpected(
                fmt::format("unknown field `{}`, expected one of {}", member.key, expected));
        }
        // This check relies on read_reply telling the JSON reader to let duplicate keys through.
        if (out[index])
            return std::unexpected(fmt::format("duplicate field `{}`", member.key));
        out[index] = member.value;
    }
    // After this loop each required slot holds a value, which is why callers dereference those
    // slots without a test.
    for (std::size_t i = 0; i < fields.size(); ++i)
        if (!out[i] && !fields[i].optional)
            return std::unexpected(fmt::format("missing field `{}`", fields[i].key));
    return out;
}

std::expected<std::string, std::string> read_text(JsonValue value, std::string_view field) {
    if (const auto text = value.as_string())
        return std::string(*text);
    return std::unexpected(fmt::format("invalid type: {}, expected a string for `{}`",
                                       base::json_type_name(value.type()), field));
}

std::expected<FactoryClass, std::string> read_class(JsonValue value) {
    const auto values = read_record(value, class_fields, "struct FactoryClass");
    if (!values)
        return std::unexpected(values.error());
    FactoryClass cls;
    // Must stay in the order of the first five class_fields, since the loop pairs target and field
    // by index.
    std::string* texts[] = {&cls.uid, &cls.name, &cls.vendor, &cls.version, &cls.sub_categories};
    for (std::size_t i = 0; i < 5; ++i) {
        auto text = read_text(*(*values)[i], class_fields[i].key);
        if (!text)
            return std::unexpected(text.error());
        *texts[i] = std::move(*text);
    }
    // An absent key and an explicit null both leave the product id unset; any other value that is
    // not a string is an error.
    if (const auto& product = (*values)[5]; product && !product->is_null()) {
        auto text = read_text(*product, class_fields[5].key);
        if (!text)
            return std::unexpected(text.error());
        cls.tarnel_product_id = std::move(*text);
    }
    return cls;
}

// The result keeps the two kinds of failure apart: an error inside it is the text sent under
// "Err", while a malformed reply makes read_reply itself fail.
struct DecodedReply {
    std::uint8_t version = 0;
    std::expected<std::vector<FactoryClass>, std::string> result;
};

// Why a reply does not read: the reader's own text or the JSON reader's error.
using ReplyFault = base::Cause<HostError, base::JsonError>;

std::expected<DecodedReply, ReplyFault> read_reply(std::string_view bytes) {
    // Duplicate keys are found by the record reader, which names the field.
    const auto doc = base::read_json(bytes, {.refuse_duplicate_keys = false});
    if (!doc)
        return std::unexpected(doc.error());
    const auto values = read_record(doc->root(), reply_fields, "struct Reply");
    if (!values)
        return std::unexpected(values.error());
    const JsonValue version = *(*values)[0];
    // Only the range is checked here. A version of 300 fails as an invalid value, while 2 passes
    // and is turned down later by decode_probe_reply.
    const auto number = version.as_integer<std::uint8_t>();
    if (!number)
        return std::unexpected(
            std::string("invalid value for `version`: expected an integer from 0 to 255"));

    const JsonValue result = *(*values)[1];
    // Exactly one key is required, so both an empty object and one carrying "Ok" and "Err"
    // together are refused before the first member is read.
    if (result.type() != JsonType::object || result.size() != 1)
        return std::unexpected(fmt::format(
            "invalid type: {}, expected an object with one key, `Ok` or `Err`, for `result`",
            result.type() == JsonType::object ? "an object of another size"
                                              : base::json_type_name(result.type())));
    const base::JsonMember variant = *result.members().begin();
    DecodedReply out{*number, std::vector<FactoryClass>{}};
    if (variant.key == "Err") {
        auto text = read_text(variant.value, "Err");
        if (!text)
            return std::unexpected(text.error());
        out.result = std::unexpected(std::move(*text));
        return out;
    }
    if (variant.key != "Ok")
        return std::unexpected(
            fmt::format("unknown variant `{}`, expected `Ok` or `Err`", variant.key));
    if (variant.value.type() != JsonType::array)
        return std::unexpected(fmt::format("invalid type: {}, expected a list of classes",
                                           base::json_type_name(variant.value.type())));
    std::vector<FactoryClass> classes;
    classes.reserve(variant.value.size());
    // One class that does not read fails the whole reply, so a partial list is never returned.
    for (const JsonValue element : variant.value.elements()) {
        auto cls = read_class(element);
        if (!cls)
            return std::unexpected(cls.error());
        classes.push_back(std::move(*cls));
    }
    out.result = std::move(classes);
    return out;
}

// Leaves the result object open: the caller must write exactly one key with its value and then
// call end_envelope, which closes both objects.
void begin_envelope(base::JsonWriter& w) {
    w.begin_object();
    w.key("version");
    w.integer(1);
    w.key("result");
    w.begin_object();
}

void end_envelope(base::JsonWriter& w) {
    w.end_object();
    w.end_object();
}

std::string error_reply(std::string_view message) {
    base::JsonWriter w;
    begin_envelope(w);
    w.key("Err");
    w.string(message);
    end_envelope(w);
    return w.take();
}

} // namespace

// Turns a failed inspection into an "Err" reply. For a class, all six keys are written, with null
// for a missing product id, so the output satisfies read_class.
std::string
encode_probe_reply(const std::expected<std::vector<FactoryClass>, std::string>& result) {
    if (!result)
        return error_reply(result.error());
    base::JsonWriter w;
    begin_envelope(w);
    w.key("Ok");
    w.begin_array();
    for (const FactoryClass& c : *result) {
        w.begin_object();
        w.key("uid");
        w.string(c.uid);
        w.key("name");
        w.string(c.name);
        w.key("vendor");
        w.string(c.vendor);
        w.key("version");
        w.string(c.version);
        w.key("sub_categories");
        w.string(c.sub_categories);
        w.key("tarnel_product_id");
        if (c.tarnel_product_id)
            w.string(*c.tarnel_product_id);
        else
            w.null();
        w.end_object();
    }
    w.end_array();
    end_envelope(w);
    return w.take();
}

std::string
encode_presets_reply(const std::expected<std::vector<PresetEntry>, std::string>& result) {
    if (!result)
        return error_reply(result.error());
    // The program list has its own writer; the envelope is the same bytes as above.
    return R"({"version":1,"result":{"Ok":)" + preset_list_json(*result) + "}}";
}

// A reply of exactly the limit passes, which matches read_probe_reply on the receiving side. The
// error text replaces the whole reply, because a truncated one would no longer be valid JSON.
std::string limit_probe_reply(std::string encoded) {
    if (encoded.size() <= probe_reply_limit)
        return encoded;
    return error_reply(size_limit_text);
}

// Sorts failures by cause: a malformed reply or another version gives InvalidReply, while a
// well-formed "Err" gives InspectionFailed with the sender's text.
std::expected<std::vector<FactoryClass>, ScanError> decode_probe_reply(std::string_view bytes) {
    auto reply = read_reply(bytes);
    if (!reply)
        return std::unexpected(ScanError{scan_error::InvalidReply{std::move(reply.error())}});
    if (reply->version != 1)
        return std::unexpected(ScanError{
            scan_error::InvalidReply{fmt::format("unsupported version {}", reply->version)}});
    if (!reply->result)
        return std::unexpected(
            ScanError{scan_error::InspectionFailed{std::move(reply->result.error())}});
    return std::move(*reply->result);
}

// The bundle and module paths in the descriptors come from the caller; the reply has no field for
// them.
std::expected<std::vector<PluginDescriptor>, ScanError>
parse_probe_reply(std::string_view bytes, const std::filesystem::path& bundle_path,
                  const std::filesystem::path& module_path) {
    auto classes = decode_probe_reply(bytes);
    if (!classes)
        return std::unexpected(std::move(classes.error()));
    if (classes->size() > max_reply_classes)
        return std::unexpected(ScanError{scan_error::InvalidReply{"too many classes"}});
    std::vector<PluginDescriptor> out;
    out.reserve(classes->size());
    // Each class is moved into its descriptor, so the decoded list is used up by this loop. The
    // first class that cannot be converted fails the whole call.
    for (FactoryClass& cls : *classes) {
        auto descriptor = descriptor_from_factory_class(std::move(cls), bundle_path, module_path);
        if (!descriptor)
            return std::unexpected(std::move(descriptor.error()));
        out.push_back(std::move(*descriptor));
    }
    return out;
}

} // namespace vst3_host
