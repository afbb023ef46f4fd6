/*
 * Connects the editor to a drawing surface supplied by the host through a table of function
 * pointers. Host event records are translated into toolkit input, and finished pixels, cursor
 * shapes and waits go back through the same table. check_frame_surface has to accept the table
 * before its functions can be called. Between calls the client keeps the latest modifiers, the
 * last cursor code sent and a reusable pixel buffer.
 */
#include "player_vst/surface/client.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <string>

#include "base/utf8.hpp"
#include "rudez/language.hpp"
#include "rudez/ui/id.hpp"

namespace player_vst {

namespace {

using rudez::Key;

// Key fields 1..=35 in order. The toolkit has no key of its own for "=": like the editor's X11
// keyboard, it reads the = key as Plus, the key's shifted meaning.
constexpr std::array<Key, 35> key_table{
    Key::ArrowDown, Key::ArrowLeft, Key::ArrowRight, Key::ArrowUp, Key::Escape, Key::Tab,
    Key::Backspace, Key::Enter,     Key::Space,      Key::Insert,  Key::Delete, Key::Home,
    Key::End,       Key::PageUp,    Key::PageDown,   Key::Minus,   Key::Plus,   Key::Period,
    Key::Comma,     Key::Num0,      Key::Num1,       Key::Num2,    Key::Num3,   Key::Num4,
    Key::Num5,      Key::Num6,      Key::Num7,       Key::Num8,    Key::Num9,   Key::A,
    Key::C,         Key::V,         Key::X,          Key::Y,       Key::Z,
};

// Divides each colour channel by alpha, rounding to nearest: at alpha 128 a stored 64 becomes (64
// * 255 + 64) / 128 = 128. Alpha 0 returns early to avoid dividing by zero, and the cap at 255
// keeps a channel larger than its alpha from spilling into the next one.
constexpr std::uint32_t unpremultiply(std::uint32_t pixel) noexcept {
    const std::uint32_t alpha = pixel >> 24;
    if (alpha == 0)
        return 0;
    if (alpha == 255)
        return pixel;
    std::uint32_t out = alpha << 24;
    for (int shift = 0; shift < 24; shift += 8) {
        const std::uint32_t c = (pixel >> shift) & 0xFFu;
        out |= std::min<std::uint32_t>(255, (c * 255 + alpha / 2) / alpha) << shift;
    }
    return out;
}

} // namespace

// Returns a copy, so the caller doesn't depend on the candidate's memory afterwards. A size larger
// than the known structure is accepted and the extra bytes are ignored. The context pointer isn't
// checked, because only the host's functions receive it.
std::optional<vst3::FrameSurface> check_frame_surface(const void* candidate) noexcept {
    if (candidate == nullptr)
        return std::nullopt;
    // The version and size come first; only a structure that says it is whole is read further.
    std::uint32_t head[2] = {0, 0};
    std::memcpy(head, candidate, sizeof head);
    if (head[0] != vst3::kFrameSurfaceVersion || head[1] < sizeof(vst3::FrameSurface))
        return std::nullopt;
    vst3::FrameSurface copy;
    std::memcpy(&copy, candidate, sizeof copy);
    if (copy.present == nullptr || copy.poll_events == nullptr || copy.wait_events == nullptr ||
        copy.set_cursor == nullptr)
        return std::nullopt;
    return copy;
}

// Reads the four lowest bits and ignores the rest: 5 means shift and alt.
rudez::Modifiers surface_modifiers(std::uint32_t word) noexcept {
    rudez::Modifiers m;
    m.shift = (word & 1u) != 0;
    m.ctrl = (word & 2u) != 0;
    m.alt = (word & 4u) != 0;
    m.command = (word & 8u) != 0;
    m.mac_cmd = false;
    return m;
}

// Fields count from 1, so 1 is ArrowDown, 17 is Plus and 35 is Z, while 0 and 36 give no key. The
// order of key_table is therefore part of the agreement with the host and must not change.
std::optional<rudez::Key> surface_key(std::int32_t field) noexcept {
    if (field < 1 || field > static_cast<std::int32_t>(key_table.size()))
        return std::nullopt;
    return key_table[static_cast<std::size_t>(field - 1)];
}

std::int32_t surface_cursor_code(rudez::CursorIcon icon) noexcept {
    using rudez::CursorIcon;
    switch (icon) {
    case CursorIcon::PointingHand:
        return vst3::kSurfaceCursorHand;
    case CursorIcon::Text:
        return vst3::kSurfaceCursorText;
    case CursorIcon::ResizeVertical:
        return vst3::kSurfaceCursorResizeVertical;
    case CursorIcon::ResizeHorizontal:
        return vst3::kSurfaceCursorResizeHorizontal;
    case CursorIcon::Grab:
        return vst3::kSurfaceCursorGrab;
    case CursorIcon::Grabbing:
        return vst3::kSurfaceCursorGrabbing;
    default:
        return vst3::kSurfaceCursorArrow;
    }
}

// Rounds down to whole milliseconds but never to 0: 16.7 ms becomes 16, while 0.4 ms, zero and
// negative times become 1.
std::uint32_t surface_wait_ms(std::chrono::nanoseconds timeout) noexcept {
    const std::int64_t ms = std::max<std::int64_t>(0, timeout.count() / 1'000'000);
    if (ms == 0)
        return 1;
    return static_cast<std::uint32_t>(std::min<std::int64_t>(ms, max_surface_wait_ms));
}

void unpremultiply_pixels(std::span<const std::uint32_t> pixels,
                          std::span<std::uint32_t> out) noexcept {
    const std::size_t n = std::min(pixels.size(), out.size());
    for (std::size_t i = 0; i < n; ++i)
        out[i] = unpremultiply(pixels[i]);
}

rudez::child::SurfaceInput SurfaceClient::pump_input(rudez::Context& context) {
    // Cleared first, so no record of an earlier poll can be taken for a new one.
    std::fill(records_.begin(), records_.end(), vst3::SurfaceEvent{});
    const std::uint32_t returned = surface_.poll_events(
        surface_.context, records_.data(), static_cast<std::uint32_t>(records_.size()));
    // The host's count is capped at the array size, which keeps the loop inside records_.
    const std::size_t count = std::min<std::size_t>(returned, records_.size());

    rudez::child::SurfaceInput input;
    auto& events = input.raw.events;
    for (std::size_t i = 0; i < count; ++i) {
        const vst3::SurfaceEvent& r = records_[i];
        // Whatever the record turns out to be, its modifiers are the latest the host saw.
        input_modifiers_ = surface_modifiers(r.modifiers);
        const rudez::Modifiers mods = input_modifiers_;
        const rudez::Vec2 pos{r.x, r.y};
        switch (static_cast<SurfaceEventKind>(r.kind)) {
        case SurfaceEventKind::Move:
            events.emplace_back(rudez::PointerMoved{pos});
            break;
        case SurfaceEventKind::ButtonDown:
        case SurfaceEventKind::ButtonUp:
            // The number is cast straight to the toolkit's button type, so only 0 to 2 may pass.
            if (r.button < 0 || r.button > 2)
                break;
            events.emplace_back(rudez::PointerButtonEvent{
                pos, static_cast<rudez::PointerButton>(r.button),
                r.kind == static_cast<std::int32_t>(SurfaceEventKind::ButtonDown), mods});
            break;
        case SurfaceEventKind::Leave:
            events.emplace_back(rudez::PointerGone{});
            break;
        case SurfaceEventKind::Scroll:
            events.emplace_back(rudez::WheelEvent{pos, mods});
            break;
        case SurfaceEventKind::KeyDown:
        case SurfaceEventKind::KeyUp:
            if (const auto key = surface_key(r.key))
                events.emplace_back(rudez::KeyEvent{
                    *key, r.kind == static_cast<std::int32_t>(SurfaceEventKind::KeyDown), false,
                    mods});
            break;
        case SurfaceEventKind::Text: {
            const auto cp = static_cast<std::uint32_t>(r.key);
            // Surrogates and values above 0x10FFFF are not characters and have no valid UTF-8
            // form. A negative field is dropped here too, as the cast makes it a very large
            // number.
            if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
                break;
            std::string text;
            base::append_utf8(text, static_cast<char32_t>(cp));
            events.emplace_back(rudez::TextEvent{std::move(text)});
            break;
        }
        case SurfaceEventKind::Appearance:
            pending_appearance_ = r.button != 0 ? 1 : 0;
            break;
        case SurfaceEventKind::Language:
            // Values outside 1 to 9 become 0, which still counts as a pending change, since the
            // marker for "nothing pending" is a separate value.
            pending_language_ =
                r.button >= 1 && r.button <= 9 ? static_cast<std::uint32_t>(r.button) : 0;
            break;
        default:
            break;
        }
    }

    // Applied after the loop, so several language or appearance records in one poll lead to a
    // single change with the last value. host_changed tells the caller about it even when no input
    // events were produced.
    if (pending_language_ != no_pending_language) {
        rudez::set_language(context, static_cast<rudez::LanguageCode>(pending_language_));
        pending_language_ = no_pending_language;
        input.host_changed = true;
    }
    if (pending_appearance_ != no_pending_appearance) {
        context.data().insert_temp<bool>(rudez::Id::make(host_finish_key),
                                         pending_appearance_ != 0);
        pending_appearance_ = no_pending_appearance;
        input.host_changed = true;
    }
    return input;
}

void SurfaceClient::present(std::span<const std::uint32_t> pixels, std::uint32_t width,
                            std::uint32_t height) {
    // Multiplied in 64 bits: 65536 by 65536 would come out as 0 in 32 bits. An empty frame, or one
    // with fewer pixels than its size needs, isn't shown.
    const std::uint64_t count = std::uint64_t{width} * height;
    if (count < 1 || count > pixels.size())
        return;
    // The buffer is kept between frames to save allocations. The host gets a pointer into it, and
    // the next present overwrites the contents.
    straight_.resize(static_cast<std::size_t>(count));
    unpremultiply_pixels(pixels.first(static_cast<std::size_t>(count)), straight_);
    surface_.present(surface_.context, straight_.data(), width, height);
}

void SurfaceClient::map_cursor(rudez::CursorIcon icon) {
    const std::int32_t code = surface_cursor_code(icon);
    // Compares the codes rather than the icons, so switching between two icons that both map to
    // the arrow causes no host call.
    if (code == last_cursor_)
        return;
    surface_.set_cursor(surface_.context, code);
    last_cursor_ = code;
}

// Blocks for at least one millisecond, as surface_wait_ms never returns 0, and reports whether the
// host's answer was nonzero. The events themselves are fetched by pump_input.
bool SurfaceClient::wait_for_input(std::chrono::nanoseconds timeout) {
    return surface_.wait_events(surface_.context, surface_wait_ms(timeout)) != 0;
}

} // namespace player_vst
