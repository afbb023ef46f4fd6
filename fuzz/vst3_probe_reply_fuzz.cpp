// A probe reply comes from a child process that ran a plug-in's code. Properties: every reply
// either fails with one of the two reply texts or gives classes that the child's own encoder
// writes back to a reply decoding to the same classes; the parent never accepts more than 4096
// classes, and every descriptor it makes has a uid that parses.

#include <cstddef>
#include <cstdint>

#include "check.hpp"
#include "vst3_host/bundle/reply.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes = fuzz::as_text(data, size);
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
    return 0;
}
