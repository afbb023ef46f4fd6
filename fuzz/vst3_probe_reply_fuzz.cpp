// A probe reply comes from a child process that ran a plug-in's code. Each input is used twice:
// - as the reply itself: it fails with one of the two reply texts or gives classes that the
//   child's own encoder writes back to a reply decoding to the same classes; the parent never
//   accepts more than 4096 classes, and every descriptor it makes has a uid that parses;
// - as the recipe of a reply built here (version, an Err text or up to a few thousand classes
//   with every member, records as objects in any order or as arrays, the product id absent,
//   null or a text, strings with escapes) and written by a small writer of its own: the reply
//   decodes to exactly the classes or the error built, member by member, and the parent's
//   descriptors are those classes of this bundle, or the exact failure (an unsupported version,
//   more than 4096 classes, a uid that does not parse).

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "check.hpp"
#include "generate.hpp"
#include "vst3_host/bundle/reply.hpp"

namespace {

void check_reply(std::string_view bytes) {
    const auto decoded = vst3_host::decode_probe_reply(bytes);
    if (!decoded) {
        const std::string text = decoded.error().message();
        fuzz::check(text.starts_with("invalid VST3 scanner reply: ") ||
                        text.starts_with("VST3 factory inspection failed: "),
                    "a failed reply has a reply text");
    } else {
        const auto again = vst3_host::decode_probe_reply(vst3_host::encode_probe_reply(*decoded));
        fuzz::check(again && *again == *decoded, "decoded classes encode back to themselves");
    }
    const auto parsed = vst3_host::parse_probe_reply(bytes, "/b.vst3", "/b.so");
    if (parsed) {
        fuzz::check(parsed->size() <= vst3_host::max_reply_classes, "at most 4096 classes");
        for (const auto& d : *parsed)
            fuzz::check(vst3_host::parse_vst3_uid(d.uid).has_value(), "descriptor uids parse");
    }
}

struct Built {
    int version = 1;
    std::optional<std::string> err;
    std::vector<vst3_host::FactoryClass> classes;
    bool bad_uid = false;
};

void write_class(fuzz::Source& s, fuzz::JsonText& w, vst3_host::FactoryClass& c, bool& bad_uid) {
    std::array<std::u32string, 5> texts;
    if (s.chance(8)) {
        texts[0] = U"not a uid";
        bad_uid = true;
    } else {
        for (int i = 0; i < 32; ++i)
            texts[0] += static_cast<char32_t>("0123456789abcdef"[s.byte() % 16]);
    }
    for (std::size_t i = 1; i < 5; ++i)
        texts[i] = fuzz::draw_text(s, 10);
    std::string* members[] = {&c.uid, &c.name, &c.vendor, &c.version, &c.sub_categories};
    for (std::size_t i = 0; i < 5; ++i)
        *members[i] = fuzz::utf8(texts[i]);
    const std::uint8_t product = s.byte() % 3; // absent, null, a text
    std::u32string product_text;
    if (product == 2) {
        product_text = fuzz::draw_text(s, 10);
        c.tarnel_product_id = fuzz::utf8(product_text);
    }
    static constexpr std::array<std::string_view, 6> keys = {
        "uid", "name", "vendor", "version", "sub_categories", "tarnel_product_id"};
    fuzz::write_record(s, w, keys, {true, true, true, true, true, product != 0}, s.chance(48),
                       [&](std::size_t i) {
                           if (i < 5)
                               w.string(texts[i]);
                           else if (product == 2)
                               w.string(product_text);
                           else
                               w.null();
                       });
}

std::string build_reply(fuzz::Source& s, Built& b) {
    fuzz::JsonText w(s);
    if (s.chance(16))
        b.version = s.chance(32) ? 256 : s.byte();
    const bool err = s.chance(32);
    static constexpr std::array<std::string_view, 2> keys = {"version", "result"};
    fuzz::write_record(s, w, keys, {true, true}, s.chance(32), [&](std::size_t i) {
        if (i == 0) {
            w.integer(b.version);
            return;
        }
        w.begin_object();
        if (err) {
            const std::u32string text = fuzz::draw_text(s, 20);
            b.err = fuzz::utf8(text);
            w.key("Err");
            w.string(text);
        } else {
            w.key("Ok");
            w.begin_array();
            const std::size_t n = s.below(5);
            for (std::size_t k = 0; k < n; ++k) {
                b.classes.emplace_back();
                write_class(s, w, b.classes.back(), b.bad_uid);
            }
            // Many copies of one class, around the parent's limit.
            if (!b.classes.empty() && s.chance(4)) {
                const vst3_host::FactoryClass copy = b.classes.back();
                const std::size_t target = vst3_host::max_reply_classes - 4 + s.below(8);
                while (b.classes.size() < target) {
                    b.classes.push_back(copy);
                    w.begin_array();
                    for (const std::string* t :
                         {&copy.uid, &copy.name, &copy.vendor, &copy.version, &copy.sub_categories})
                        w.string(fuzz::u32(*t));
                    if (copy.tarnel_product_id)
                        w.string(fuzz::u32(*copy.tarnel_product_id));
                    else
                        w.null();
                    w.end_array();
                }
            }
            w.end_array();
        }
        w.end_object();
    });
    return w.take();
}

void check_built(fuzz::Source& s) {
    Built b;
    const std::string bytes = build_reply(s, b);
    const auto decoded = vst3_host::decode_probe_reply(bytes);
    std::string failure;
    if (b.version > 255)
        failure = "invalid VST3 scanner reply: invalid value for `version`: expected an integer "
                  "from 0 to 255";
    else if (b.version != 1)
        failure = "invalid VST3 scanner reply: unsupported version " + std::to_string(b.version);
    else if (b.err)
        failure = "VST3 factory inspection failed: " + *b.err;
    if (!failure.empty()) {
        fuzz::check(!decoded && decoded.error().message() == failure,
                    "a refused reply fails with its exact text");
        return;
    }
    fuzz::check(decoded.has_value(), "a well-formed reply decodes");
    fuzz::check(decoded->size() == b.classes.size(), "every class is read");
    for (std::size_t i = 0; i < b.classes.size(); ++i) {
        const vst3_host::FactoryClass& got = (*decoded)[i];
        const vst3_host::FactoryClass& want = b.classes[i];
        fuzz::check(got.uid == want.uid && got.name == want.name && got.vendor == want.vendor,
                    "a class's uid, name and vendor");
        fuzz::check(got.version == want.version && got.sub_categories == want.sub_categories,
                    "a class's version and subcategories");
        fuzz::check(got.tarnel_product_id == want.tarnel_product_id, "a class's product id");
    }

    const auto parsed = vst3_host::parse_probe_reply(bytes, "/b.vst3", "/b.so");
    if (b.classes.size() > vst3_host::max_reply_classes) {
        fuzz::check(!parsed &&
                        parsed.error().message() == "invalid VST3 scanner reply: too many classes",
                    "more than 4096 classes are refused");
        return;
    }
    if (b.bad_uid) {
        fuzz::check(!parsed && parsed.error().message().starts_with("invalid VST3 scanner reply: "),
                    "a class whose uid does not parse is refused");
        return;
    }
    fuzz::check(parsed && parsed->size() == b.classes.size(), "every class is a descriptor");
    for (std::size_t i = 0; i < b.classes.size(); ++i) {
        const vst3_host::PluginDescriptor& d = (*parsed)[i];
        const vst3_host::FactoryClass& c = b.classes[i];
        fuzz::check(d.uid == c.uid && d.name == c.name && d.vendor == c.vendor &&
                        d.version == c.version && d.sub_categories == c.sub_categories &&
                        d.product_id == c.tarnel_product_id && d.category == "Audio Module Class" &&
                        d.bundle_path == "/b.vst3" && d.module_path == "/b.so",
                    "a descriptor is its class in this bundle");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    check_reply(fuzz::as_text(data, size));
    fuzz::Source s(data, size);
    check_built(s);
    return 0;
}
