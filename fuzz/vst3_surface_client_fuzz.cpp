// The plug-in's editor reads whatever records a host's frame surface hands it, with whatever
// count the host claims, and presents frames of any size over a buffer of any length.
// Properties: at most 64 records are read and no more events come out than records were read;
// every text event is valid UTF-8 of one code point; key events carry a key of the table and
// button events one of the three buttons; the kept modifiers are those of the last record read;
// the language stays one of the ten; a frame reaches the host exactly when 1 ≤ width × height ≤
// the pixel count, with every alpha byte unchanged and an uncovered pixel all zeros.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/utf8.hpp"
#include "check.hpp"
#include "player_vst/surface/client.hpp"
#include "rudez/language.hpp"
#include "rudez/ui/harness.hpp"

namespace {

using fuzz::check;
using fuzz::take;

struct Host {
    std::vector<vst3::SurfaceEvent> records;
    std::uint32_t claimed = 0;
    std::uint32_t capacity_asked = 0;
    std::vector<std::uint32_t> presented;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int presents = 0;
};

Host& of(void* context) {
    return *static_cast<Host*>(context);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static rudez::Harness harness; // one context: building its fonts per input is slow
    Host host;
    const vst3::FrameSurface surface{
        vst3::kFrameSurfaceVersion,
        sizeof(vst3::FrameSurface),
        &host,
        [](void* c, const vst3::uint32* pixels, vst3::uint32 w, vst3::uint32 h) {
            Host& h_ = of(c);
            ++h_.presents;
            h_.width = w;
            h_.height = h;
            h_.presented.assign(pixels, pixels + std::size_t{w} * h);
        },
        [](void* c, vst3::SurfaceEvent* events, vst3::uint32 capacity) -> vst3::uint32 {
            Host& h_ = of(c);
            h_.capacity_asked = capacity;
            const std::size_t n = std::min<std::size_t>(capacity, h_.records.size());
            std::copy_n(h_.records.begin(), n, events);
            return h_.claimed;
        },
        [](void*, vst3::uint32) -> vst3::uint8 { return 0; },
        [](void*, vst3::int32) {},
    };
    player_vst::SurfaceClient client(surface);

    const std::uint8_t* p = data;
    const std::uint8_t* end = data + size;
    while (p < end) {
        if (take<std::uint8_t>(p, end) % 2 == 0) {
            const std::size_t count = take<std::uint8_t>(p, end) % 80;
            host.records.assign(count, vst3::SurfaceEvent{});
            for (vst3::SurfaceEvent& r : host.records) {
                r.kind = take<std::int8_t>(p, end) % 14;
                r.button = take<std::int32_t>(p, end);
                r.modifiers = take<std::uint32_t>(p, end);
                r.key = take<std::int32_t>(p, end);
                r.x = take<float>(p, end);
                r.y = take<float>(p, end);
            }
            host.claimed = take<std::uint32_t>(p, end);
            const auto input = client.pump_input(harness.ctx());
            check(host.capacity_asked == player_vst::surface_poll_capacity, "asks for 64");
            // A host may claim more than it wrote: the rest of the 64 are zero records.
            const std::size_t read =
                std::min<std::size_t>(host.claimed, player_vst::surface_poll_capacity);
            check(input.raw.events.size() <= read, "no more events than records");
            for (const rudez::Event& e : input.raw.events) {
                if (const auto* t = std::get_if<rudez::TextEvent>(&e))
                    check(!t->text.empty() && base::is_valid_utf8(t->text) &&
                              base::count_chars(t->text) == 1,
                          "text is one valid code point");
                if (const auto* k = std::get_if<rudez::KeyEvent>(&e)) {
                    bool known = false;
                    for (std::int32_t f = 1; f <= 35; ++f)
                        known = known || player_vst::surface_key(f) == k->key;
                    check(known, "keys come from the table");
                }
                if (const auto* b = std::get_if<rudez::PointerButtonEvent>(&e))
                    check(static_cast<int>(b->button) <= 2, "one of three buttons");
            }
            if (read > 0) {
                const std::uint32_t last =
                    read <= host.records.size() ? host.records[read - 1].modifiers : 0;
                check(client.input_modifiers() == player_vst::surface_modifiers(last),
                      "modifiers of the last record read");
            }
            const auto language = rudez::active_language(harness.ctx());
            check(!language || static_cast<int>(*language) < rudez::language_count,
                  "a known language");
        } else {
            const std::uint32_t width = take<std::uint8_t>(p, end) % 40;
            const std::uint32_t height = take<std::uint8_t>(p, end) % 40;
            const std::size_t count = take<std::uint16_t>(p, end) % 1700;
            std::vector<std::uint32_t> pixels(count);
            for (std::uint32_t& px : pixels)
                px = take<std::uint32_t>(p, end);
            const int before = host.presents;
            client.present(pixels, width, height);
            const std::uint64_t area = std::uint64_t{width} * height;
            const bool shown = area >= 1 && area <= count;
            check((host.presents == before + 1) == shown, "presented exactly when it fits");
            if (!shown)
                continue;
            check(host.width == width && host.height == height, "the frame's size");
            for (std::size_t i = 0; i < area; ++i) {
                const std::uint32_t out = host.presented[i];
                check(out >> 24 == pixels[i] >> 24, "alpha unchanged");
                if (out >> 24 == 0)
                    check(out == 0, "uncovered pixels are zeros");
            }
        }
    }
    return 0;
}
