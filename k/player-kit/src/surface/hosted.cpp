/*
 * Shows a plug-in editor as a texture inside the UI and sends the user's input back to it.
 * show_hosted_surface runs one UI frame: it sends changed settings, uploads a new editor frame,
 * lays out and fits the region, requests a resize if needed, draws the image or a placeholder, and
 * forwards input last, with the scale from that fit. CompanionWindow carries what must survive
 * between UI frames: the values last sent, frame serial, texture, requested size, and the focus,
 * grab and pointer flags. SurfaceEditor is the interface all this goes through, and
 * EmbeddedSurfaceEditor implements it on vst3_host.
 */
#include "player_kit/surface/hosted.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "base/overloaded.hpp"
#include "base/utf8.hpp"
#include "rudez/components/connection_indicator.hpp"
#include "rudez/theme.hpp"

namespace player_kit {
namespace {

namespace in = vst3_host::embedded_input;

// The texture name is this prefix plus the surface's id_text, so successive frames of one surface
// go up under one name.
constexpr std::string_view texture_prefix = "rudez-hosted-";

vst3_host::InputModifiers modifiers_of(const rudez::Modifiers& m) noexcept {
    return {m.shift, m.ctrl, m.alt, m.command || m.mac_cmd};
}

/// A size in the editor's units as an unsigned 32-bit value: negative and NaN give 0, values
/// past the largest float below 2^32 give the maximum.
std::uint32_t editor_extent(float v) noexcept {
    // Written as a negated comparison because NaN compares false with everything and must land
    // here too.
    if (!(v > 0.0f))
        return 0;
    // 4294967040 is 2^32 - 256, the largest float below 2^32. Converting a larger float to 32 bits
    // would be undefined behaviour, so it is caught before the cast.
    if (v > 4294967040.0f)
        return 4294967295u;
    return static_cast<std::uint32_t>(v);
}

rudez::CursorIcon cursor_for_shape(std::int32_t shape) noexcept {
    switch (shape) {
    case 1:
        return rudez::CursorIcon::PointingHand;
    case 2:
        return rudez::CursorIcon::Text;
    case 3:
        return rudez::CursorIcon::ResizeVertical;
    case 4:
        return rudez::CursorIcon::ResizeHorizontal;
    case 5:
        return rudez::CursorIcon::Grab;
    case 6:
        return rudez::CursorIcon::Grabbing;
    default:
        return rudez::CursorIcon::Default;
    }
}

bool inside(rudez::Rect r, rudez::Vec2 p) noexcept {
    // All four edges count as inside, so a point exactly on r.max is accepted.
    return p.x >= r.min.x && p.x <= r.max.x && p.y >= r.min.y && p.y <= r.max.y;
}

/// What every event of a frame is judged with.
struct EventScope {
    rudez::Rect rect;
    // Editor units per UI point on each axis, taken from SurfaceFit::to_editor.
    rudez::Vec2 to_editor;
    // Used for text and pointer moves; keys, buttons and the wheel bring their own modifiers.
    rudez::Modifiers frame_modifiers;
    bool keys_to_editor = false;
    bool hovered = false;
    bool captured = false; // dragged or a button down on it
};

rudez::Vec2 editor_point(const EventScope& s, rudez::Vec2 p) noexcept {
    // With the region starting at x = 100 and a factor of 2, a pointer at x = 150 becomes 100 in
    // the editor.
    return {(p.x - s.rect.min.x) * s.to_editor.x, (p.y - s.rect.min.y) * s.to_editor.y};
}

void forward_surface_event(CompanionWindow& surface, const EventScope& s, SurfaceEditor& editor,
                           const rudez::Event& event) {
    std::visit(
        base::Overloaded{
            [&](const rudez::TextEvent& e) {
                if (!s.keys_to_editor)
                    return;
                std::size_t at = 0;
                // The editor takes one code point per message, so the UTF-8 text is decoded step
                // by step, and at moves on by the bytes each character used.
                while (at < e.text.size()) {
                    const base::DecodedChar decoded = base::decode_utf8(e.text, at);
                    editor.send(in::Text{static_cast<std::uint32_t>(decoded.code_point),
                                         modifiers_of(s.frame_modifiers)});
                    at += decoded.length;
                }
            },
            [&](const rudez::KeyEvent& e) {
                if (!s.keys_to_editor)
                    return;
                if (const auto index = surface_key_index(e.key))
                    editor.send(in::Key{*index, e.pressed, modifiers_of(e.modifiers)});
            },
            [&](const rudez::PointerMoved& e) {
                // A grab keeps moves flowing after the pointer has left the region, so a drag that
                // began in the editor can continue outside it.
                if (!(s.hovered || s.captured || surface.grab))
                    return;
                const rudez::Vec2 p = editor_point(s, e.pos);
                editor.send(in::PointerMoved{p.x, p.y, modifiers_of(s.frame_modifiers)});
            },
            [&](const rudez::PointerButtonEvent& e) {
                const rudez::Vec2 p = editor_point(s, e.pos);
                const in::Button button{static_cast<std::int32_t>(e.button), e.pressed, p.x, p.y,
                                        modifiers_of(e.modifiers)};
                // The region fills its own layer, so a position inside it is ours.
                const bool ours = inside(s.rect, e.pos);
                // A press counts only inside the region and sets the grab. The release that ends
                // the grab is sent wherever it happens; otherwise the editor would go on believing
                // the button is down. A release without a grab is sent only inside the region, and
                // only if the pointer was already known to be there.
                if (e.pressed) {
                    if (ours) {
                        surface.grab = true;
                        editor.send(button);
                    }
                } else if (surface.grab) {
                    editor.send(button);
                    surface.grab = false;
                } else if (ours && (s.hovered || s.captured || surface.pointer_inside)) {
                    editor.send(button);
                }
            },
            [&](const rudez::WheelEvent& e) {
                if (!s.hovered)
                    return;
                // The wheel amount is first brought to UI points, whatever its unit, and then
                // scaled to the editor. Three lines with to_editor.y at 2 give 3 *
                // wheel_points_per_line * 2.
                const float u = e.unit == rudez::WheelUnit::Point  ? 1.0f
                                : e.unit == rudez::WheelUnit::Page ? rudez::wheel_points_per_page
                                                                   : rudez::wheel_points_per_line;
                editor.send(in::Scroll{e.lines.x * u * s.to_editor.x, e.lines.y * u * s.to_editor.y,
                                       modifiers_of(e.modifiers)});
            },
            [&](const rudez::PointerGone&) {},
        },
        event);
}

} // namespace

std::optional<vst3_host::EditorFrame>
EmbeddedSurfaceEditor::take_frame(std::uint64_t& last_serial) {
    return vst3_host::take_embedded_frame(editor_, last_serial);
}

void EmbeddedSurfaceEditor::resize(std::uint32_t width, std::uint32_t height, float scale) {
    vst3_host::resize_embedded_editor(editor_, static_cast<float>(width),
                                      static_cast<float>(height), scale);
}

void EmbeddedSurfaceEditor::focus(bool focused) {
    vst3_host::focus_embedded_editor(editor_, focused);
}

void EmbeddedSurfaceEditor::send(const vst3_host::EmbeddedInput& input) {
    vst3_host::send_embedded_input(editor_, input);
}

std::int32_t EmbeddedSurfaceEditor::cursor_shape() const {
    return editor_.surface().cursor.load();
}

std::array<std::string_view, 8> placeholder_texts(rudez::LanguageCode language) {
    static constexpr std::array<std::string_view, rudez::language_count> connecting = {
        "Connecting module\u2026",
        "\u6b63\u5728\u8fde\u63a5\u6a21\u5757\u2026",
        "\u6b63\u5728\u9023\u7dda\u6a21\u7d44\u2026",
        "\u30e2\u30b8\u30e5\u30fc\u30eb\u306b\u63a5\u7d9a\u4e2d\u2026",
        "\ubaa8\ub4c8 \uc5f0\uacb0 \uc911\u2026",
        "Modul wird verbunden\u2026",
        "Connexion du module\u2026",
        "Conectando m\u00f3dulo\u2026",
        "Conectando m\u00f3dulo\u2026",
        "\u041f\u043e\u0434\u043a\u043b\u044e\u0447\u0435\u043d\u0438\u0435 "
        "\u043c\u043e\u0434\u0443\u043b\u044f\u2026",
    };
    const auto index = static_cast<std::size_t>(language);
    // Only the first text depends on the language; an index beyond the table falls back to its
    // first entry. Callers pick texts by position, so the order must stay as it is.
    return {index < connecting.size() ? connecting[index] : connecting[0],
            "ACTIVE",
            "BYPASSED",
            "Toggle bypass",
            "Reset to default size",
            "Play",
            "Pause",
            "Close"};
}

std::optional<std::int32_t> surface_key_index(rudez::Key key) noexcept {
    using rudez::Key;
    switch (key) {
    case Key::ArrowDown:
        return 0;
    case Key::ArrowLeft:
        return 1;
    case Key::ArrowRight:
        return 2;
    case Key::ArrowUp:
        return 3;
    case Key::Escape:
        return 4;
    case Key::Tab:
        return 5;
    case Key::Backspace:
        return 6;
    case Key::Enter:
        return 7;
    case Key::Space:
        return 8;
    case Key::Insert:
        return 9;
    case Key::Delete:
        return 10;
    case Key::Home:
        return 11;
    case Key::End:
        return 12;
    case Key::PageUp:
        return 13;
    case Key::PageDown:
        return 14;
    case Key::Minus:
        return 15;
    case Key::Plus: // the kit reports Equals as Plus
        return 16;
    case Key::Period:
        return 17;
    case Key::Comma:
        return 18;
    case Key::A:
        return 29;
    case Key::C:
        return 30;
    case Key::V:
        return 31;
    case Key::X:
        return 32;
    case Key::Y:
        return 33;
    case Key::Z:
        return 34;
    default:
        break;
    }
    const auto code = static_cast<std::uint16_t>(key);
    // The digits fill the gap from 19 to 28 left by the switch, which relies on Num0 to Num9 being
    // consecutive: Num7 gives 26.
    if (code >= static_cast<std::uint16_t>(Key::Num0) &&
        code <= static_cast<std::uint16_t>(Key::Num9))
        return 19 + (code - static_cast<std::uint16_t>(Key::Num0));
    return std::nullopt;
}

SurfaceFit fit_surface(rudez::Vec2 region, rudez::Vec2 natural, float display_scale) noexcept {
    SurfaceFit fit;
    const float rw = region.x;
    const float rh = region.y;
    float k = 1.0f;
    // k is the factor by which the region must grow to hold the natural size, and it stays at
    // least 1. Example: a 400 x 300 region and a natural size of 800 x 300 give ratios 2 and 1, so
    // k is 2, the editor gets 800 x 600, and to_editor is 2 on both axes. A zero size in a zero
    // region gives 0/0, a NaN, which is skipped.
    for (const float q : {natural.x / rw, natural.y / rh})
        if (!std::isnan(q))
            k = std::max(k, q);
    fit.k = k;
    // Without a natural size the display scale is used directly, limited to 1 to 2. Otherwise it
    // is divided by k, because the larger editor is drawn shrunk into the region: display scale 2
    // with k at 2 gives 1.
    if (natural.x == 0.0f && natural.y == 0.0f)
        fit.scale = std::clamp(display_scale, 1.0f, 2.0f);
    else
        fit.scale = std::clamp(display_scale / k, 0.5f, 4.0f);
    const float scaled_w = std::round(rw * k);
    const float scaled_h = std::round(rh * k);
    fit.width = editor_extent(std::max(natural.x, scaled_w));
    fit.height = editor_extent(std::max(natural.y, scaled_h));
    // Derived from the rounded sizes rather than from k, so that pointer positions match the
    // extent that was really requested. An empty axis gets 1 to avoid dividing by zero.
    fit.to_editor = {rw > 0.0f ? scaled_w / rw : 1.0f, rh > 0.0f ? scaled_h / rh : 1.0f};
    return fit;
}

std::uint8_t sync_surface_settings(CompanionWindow& surface, rudez::Context& ctx,
                                   std::uint8_t language, std::uint8_t mode,
                                   SurfaceEditor& editor) {
    const bool dark = rudez::theme_for_context(ctx).dark;
    // An explicit language byte wins; without one the context's active language is used, and
    // English if there is none. The result is also returned, so the placeholder text follows the
    // same choice.
    const std::uint8_t in_use =
        language != rudez::no_language_byte
            ? language
            : static_cast<std::uint8_t>(
                  rudez::active_language(ctx).value_or(rudez::LanguageCode::En));
    // Mode 3 is sent as 0, so a change between 0 and 3 causes no message.
    const std::uint8_t mode_value = mode == 3 ? 0 : mode;
    // Each setting is compared with the value last sent, so an unchanged one costs no message per
    // UI frame. The remembered value must be updated together with the send, or the message would
    // repeat.
    if (surface.last_sent_dark != dark) {
        surface.last_sent_dark = dark;
        editor.send(in::Appearance{dark});
    }
    const auto code = static_cast<rudez::LanguageCode>(in_use);
    if (surface.last_sent_language != code) {
        surface.last_sent_language = code;
        editor.send(in::Language{in_use});
    }
    if (surface.last_sent_display != mode_value) {
        surface.last_sent_display = mode_value;
        editor.send(in::Mode{mode_value});
    }
    return in_use;
}

void upload_surface_frame(CompanionWindow& surface, rudez::Context& ctx, std::string_view id_text,
                          SurfaceEditor& editor) {
    // The serial is passed by reference and kept in the surface, so it carries over to the next
    // call. Without a usable frame the function returns early and the previous texture stays on
    // show.
    auto frame = editor.take_frame(surface.last_frame_serial);
    if (!frame || frame->width == 0 || frame->height == 0)
        return;
    // Computed in 64 bits: 65536 x 65536 x 4 would wrap to 0 in 32 bits and let a far too small
    // buffer pass the check below.
    const std::uint64_t bytes = std::uint64_t{frame->width} * frame->height * 4;
    if (frame->pixels.size() < bytes || frame->width > vst3_host::max_surface_extent ||
        frame->height > vst3_host::max_surface_extent)
        return;
    // Copies just the bytes the frame's size calls for; surplus bytes in the buffer are ignored.
    std::vector<std::uint8_t> premultiplied(
        frame->pixels.begin(), frame->pixels.begin() + static_cast<std::ptrdiff_t>(bytes));
    // The colour channels are multiplied by alpha, with 127 added so the division rounds to
    // nearest. A channel of 200 at alpha 128 gives (25600 + 127) / 255 = 100. Alpha itself stays
    // unchanged.
    for (std::size_t i = 0; i < premultiplied.size(); i += 4) {
        const unsigned a = premultiplied[i + 3];
        for (std::size_t c = 0; c < 3; ++c)
            premultiplied[i + c] =
                static_cast<std::uint8_t>((premultiplied[i + c] * a + 127u) / 255u);
    }
    // The store uploads a new texture for the name; the previous one goes with its handle.
    surface.texture = ctx.textures().upload(
        std::string(texture_prefix) + std::string(id_text), static_cast<int>(frame->width),
        static_cast<int>(frame->height), premultiplied, rudez::TextureOptions{true, true, true});
}

void forward_surface_input(CompanionWindow& surface, rudez::Context& ctx, rudez::Rect rect,
                           const rudez::Response& response, SurfaceEditor& editor,
                           rudez::Vec2 to_editor) {
    // Buttons held down count only while the pointer hovers the region; response.pressed counts
    // without that condition.
    const bool button_down =
        response.pressed ||
        (response.hovered && (ctx.button_down(rudez::PointerButton::Primary) ||
                              ctx.button_down(rudez::PointerButton::Secondary) ||
                              ctx.button_down(rudez::PointerButton::Middle)));
    if (response.clicked || response.drag_started || button_down)
        ctx.request_focus(response.id);
    // Another widget has the focus. Hovering alone must not take the keys from it: while the user
    // types in a text field, a pointer resting on the editor changes the cursor but leaves the
    // keys with the field.
    const bool busy = ctx.focused().has_value() && *ctx.focused() != response.id;
    const bool has_focus = ctx.focused() == response.id && ctx.window_focused();
    const bool captured = response.dragged || button_down;

    // Tells the editor about focus only when the wanted state differs from the last one sent.
    auto follow = [&](bool wanted) {
        if (wanted != surface.editor_focus) {
            surface.editor_focus = wanted;
            editor.focus(wanted);
        }
    };
    bool keys = false;
    bool cursor = false;
    // With UI focus the editor gets the keys. Without it, hovering or a held button is enough,
    // provided that no other widget has the focus.
    if (has_focus) {
        follow(true);
        keys = true;
        cursor = response.hovered || captured || surface.grab;
    } else if (response.hovered) {
        follow(!busy);
        keys = !busy;
        cursor = true;
    } else {
        const bool held = captured || surface.grab;
        follow(!busy && held);
        keys = held && !busy;
        cursor = held;
    }
    if (cursor)
        ctx.set_cursor(cursor_for_shape(editor.cursor_shape()));
    if (keys)
        ctx.keep_keys(); // Tab, Enter and Space are the editor's, not focus navigation's

    // The scope is fixed before the loop, so events of one UI frame share the same rect, scale and
    // key decision. Only surface.grab and the editor change as the events are handled.
    const EventScope scope{rect, to_editor,        ctx.input().modifiers(),
                           keys, response.hovered, captured};
    const std::vector<rudez::Event> events = ctx.input().events();
    for (const rudez::Event& event : events)
        forward_surface_event(surface, scope, editor, event);

    // Leave is sent once, when the pointer was inside and is now neither hovering, captured nor
    // grabbed. During a grab pointer_inside stays true, so Leave waits until the grab has ended.
    if (response.hovered || captured) {
        surface.pointer_inside = true;
    } else if (surface.grab || !surface.pointer_inside) {
        surface.pointer_inside = surface.grab;
    } else {
        editor.send(in::Leave{});
        surface.pointer_inside = false;
    }
}

rudez::Response show_hosted_surface(CompanionWindow& surface, rudez::Ui& ui, SurfaceEditor& editor,
                                    const HostedSurfaceOptions& options) {
    rudez::Context& ctx = ui.ctx();
    const std::uint8_t language =
        sync_surface_settings(surface, ctx, options.language, options.mode, editor);
    upload_surface_frame(surface, ctx, options.id_text, editor);

    const rudez::Rect available = ui.available_rect();
    // The region fills the available space but does not go below min_size, even if that is more
    // than is available.
    const rudez::Vec2 size{std::max(options.min_size.x, available.width()),
                           std::max(options.min_size.y, available.height())};
    const rudez::Response response =
        ui.allocate_response(size, rudez::Sense::click_and_drag(), "hosted-surface");
    const rudez::Rect r = response.rect;
    const SurfaceFit fit = fit_surface(r.size(), options.natural_size, ctx.pixels_per_point());
    // Resizes are requested only on a change. The scale has a tolerance of 0.01, so tiny float
    // differences do not trigger a new request every UI frame.
    if (fit.width != surface.requested_width || fit.height != surface.requested_height ||
        std::abs(fit.scale - surface.scale) > 0.01f) {
        surface.requested_width = fit.width;
        surface.requested_height = fit.height;
        surface.scale = fit.scale;
        editor.resize(fit.width, fit.height, fit.scale);
    }
    const float radius = static_cast<float>(options.corner_radius[0]);
    // Until a first frame has been uploaded, the connection indicator stands in for the image.
    if (!surface.texture || !*surface.texture) {
        const auto texts = placeholder_texts(static_cast<rudez::LanguageCode>(
            std::min<std::uint8_t>(language, rudez::language_count - 1)));
        rudez::show_connection_indicator(ui, r, radius, rudez::theme_for_ui(ui),
                                         options.placeholder_icon, texts[0]);
    } else if (ui.is_visible()) {
        const float ppp = ctx.pixels_per_point();
        // Edges are moved to whole device pixels so the texture is not blurred across them: at 1.5
        // pixels per point, 10.3 becomes round(15.45) / 1.5 = 10.
        auto snap = [ppp](float v) { return std::round(v * ppp) / ppp; };
        const rudez::Rect snapped{{snap(r.min.x), snap(r.min.y)}, {snap(r.max.x), snap(r.max.y)}};
        ui.painter().image(**surface.texture, snapped, rudez::Rect{{0.0f, 0.0f}, {1.0f, 1.0f}},
                           rudez::Color32{255, 255, 255, 255});
    }
    forward_surface_input(surface, ctx, r, response, editor, fit.to_editor);
    return response;
}

} // namespace player_kit
