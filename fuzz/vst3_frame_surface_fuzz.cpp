// A hosted plug-in's editor drives the frame surface with whatever arguments it likes, while the
// interface queues input and takes frames. Properties: the queue agrees with a plain model (moves
// coalesce, at most 256 records, oldest dropped first, polls oldest first and never more than
// asked), a present is kept exactly when both sides are 1..8192, and a taken frame is the newest
// present with width × height × 4 bytes, taken once.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <vector>

#include "check.hpp"
#include "vst3_host/editor/embedded.hpp"

namespace {

using fuzz::check;
using fuzz::take;

constexpr std::uint32_t pixel_room = 64 * 64;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vst3_host;
    int wakes = 0;
    auto surface = new_embedded_surface([&] { ++wakes; }, 1.0f);
    check(surface != nullptr, "surface created");
    const vst3::FrameSurface fs = make_frame_surface(*surface);
    std::deque<vst3::SurfaceEvent> model;
    std::uint64_t serial = 0;
    std::uint64_t last_taken = 0;
    std::uint32_t model_width = 0;
    std::uint32_t model_height = 0;
    std::uint32_t model_fill = 0;
    bool wake_pending = false;
    static std::array<std::uint32_t, pixel_room> pixels;
    std::array<vst3::SurfaceEvent, 300> out{};

    const std::uint8_t* p = data;
    const std::uint8_t* end = data + size;
    while (p < end) {
        switch (take<std::uint8_t>(p, end) % 6) {
        case 0: { // the interface queues a record
            vst3::SurfaceEvent e{};
            e.kind = take<std::int8_t>(p, end) % 14;
            e.key = take<std::int16_t>(p, end);
            e.x = static_cast<float>(take<std::int16_t>(p, end));
            push_surface_event(*surface, e);
            wake_pending = true;
            if (e.kind == 1 && !model.empty() && model.back().kind == 1)
                model.back() = e;
            else {
                if (model.size() == surface_event_capacity)
                    model.pop_front();
                model.push_back(e);
            }
            break;
        }
        case 1: { // the plug-in polls
            const std::uint32_t capacity = take<std::uint16_t>(p, end) % 300;
            const std::uint32_t got = fs.poll_events(fs.context, out.data(), capacity);
            check(got == std::min<std::size_t>(capacity, model.size()), "poll count");
            for (std::uint32_t i = 0; i < got; ++i) {
                check(out[i].kind == model.front().kind && out[i].key == model.front().key &&
                          out[i].x == model.front().x,
                      "poll order");
                model.pop_front();
            }
            break;
        }
        case 2: { // the plug-in presents
            std::uint32_t width = take<std::uint16_t>(p, end);
            std::uint32_t height = take<std::uint16_t>(p, end);
            const std::uint32_t fill = take<std::uint32_t>(p, end);
            const bool kept = width >= 1 && width <= max_surface_extent && height >= 1 &&
                              height <= max_surface_extent;
            if (kept && std::uint64_t{width} * height > pixel_room) {
                width = 1 + width % 64; // a real buffer behind every accepted present
                height = 1 + height % 64;
            }
            std::fill_n(pixels.begin(),
                        std::min<std::uint64_t>(pixel_room, std::uint64_t{width} * height), fill);
            const int before = wakes;
            fs.present(fs.context, pixels.data(), width, height);
            check((wakes == before + 1) == kept, "a kept present wakes the interface");
            if (kept) {
                ++serial;
                model_width = width;
                model_height = height;
                model_fill = fill;
            }
            break;
        }
        case 3: { // the interface takes a frame
            const std::uint64_t before = last_taken;
            const auto frame = take_surface_frame(*surface, last_taken);
            check(frame.has_value() == (serial != 0 && serial != before), "taken once");
            check(last_taken == (frame ? serial : before), "last serial");
            if (frame) {
                check(frame->width == model_width && frame->height == model_height, "frame size");
                check(frame->pixels.size() == std::size_t{model_width} * model_height * 4,
                      "frame bytes");
                std::uint32_t first = 0;
                std::memcpy(&first, frame->pixels.data(), 4);
                check(first == model_fill, "frame pixels");
            }
            break;
        }
        case 4: // the plug-in checks for input without waiting
            check(fs.wait_events(fs.context, 0) == ((wake_pending || !model.empty()) ? 1 : 0),
                  "wait answers");
            wake_pending = false;
            break;
        default: // the plug-in sets a cursor
            fs.set_cursor(fs.context, take<std::int32_t>(p, end));
            check(static_cast<std::uint8_t>(surface_cursor_shape(surface->cursor.load())) <= 6,
                  "cursor shape");
            break;
        }
    }
    return 0;
}
