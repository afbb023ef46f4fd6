/*
 * Runs a window embedded in a host's X11 window on an xcb connection of its own: it creates the
 * child with the parent's depth and visual, derives how pixels must be laid out for it, and turns
 * X events into toolkit input. create() makes the creating thread the owner, and pump() and
 * resize() refuse other threads through check(). Each pump() passes polled events to read_event(),
 * which updates the pointer, modifier, focus and size state kept between passes, and ends in
 * finish_pass(), which fills in time, size and focus. Failures travel as ChildWindowError values,
 * and a destroyed window refuses further pumps and resizes.
 */
#include "rudez/child/window.hpp"

#include <bit>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <variant>

#include <type_traits>

#include <poll.h>

namespace rudez::child {

namespace {

using Kind = ChildWindowError::Kind;

// Starts an error with both pixel counts at 0 and no keyboard error; callers that have more to say
// fill those fields in afterwards, as keyboard_error does.
ChildWindowError error(Kind kind, std::string detail = {}) {
    return ChildWindowError{kind, std::move(detail), 0, 0, std::nullopt};
}

// The pressed_ slot of a pointer button (primary, secondary, middle, extra 1, extra 2), or -1
// for one the window does not track.
int button_slot(std::uint8_t detail) {
    // X numbers the middle button 2 and the right one 3, while the slots put secondary before
    // middle, so 2 and 3 swap. Slots 0 to 2 index the toolkit_buttons tables below, whose order
    // must match.
    switch (detail) {
    case 1:
        return 0;
    case 2:
        return 2;
    case 3:
        return 1;
    case 8:
        return 3;
    case 9:
        return 4;
    default:
        return -1;
    }
}

ChildWindowError keyboard_error(KeyboardError keyboard) {
    ChildWindowError e = error(Kind::keyboard);
    e.keyboard = std::move(keyboard);
    return e;
}

ChildWindowError request_error(const xcb_generic_error_t& e, std::string_view request) {
    return error(Kind::request,
                 std::string(request) + " failed with X11 error " + std::to_string(e.error_code));
}

// Frees the error or reply xcb hands over.
struct Freed {
    void operator()(void* p) const noexcept { std::free(p); }
};
template <typename T> using Owned = std::unique_ptr<T, Freed>;

// Sends a checked request and waits for its error.
std::expected<void, ChildWindowError> await(xcb_connection_t* c, xcb_void_cookie_t cookie,
                                            std::string_view request) {
    // xcb_request_check blocks until the server has dealt with the request and returns null when
    // there was no error. Null also comes back from a broken connection, hence the second test
    // before success is reported.
    Owned<xcb_generic_error_t> e(xcb_request_check(c, cookie));
    if (e)
        return std::unexpected(request_error(*e, request));
    if (xcb_connection_has_error(c) != 0)
        return std::unexpected(error(Kind::connection, "the X11 connection failed"));
    return {};
}

// Waits for a reply: `wait` is the request's reply function bound to its cookie.
template <typename Wait>
auto reply_of(xcb_connection_t* c, Wait wait, std::string_view request)
    -> std::expected<Owned<std::remove_pointer_t<decltype(wait(nullptr))>>, ChildWindowError> {
    // The reply function fills `e` while it runs, so `err` may take it over only afterwards. From
    // then on both results are freed on each return path.
    xcb_generic_error_t* e = nullptr;
    Owned<std::remove_pointer_t<decltype(wait(nullptr))>> owned(wait(&e));
    Owned<xcb_generic_error_t> err(e);
    if (err)
        return std::unexpected(request_error(*err, request));
    // No reply and no error: the state of the connection decides whether it is reported as a
    // connection failure or as a missing reply.
    if (!owned)
        return std::unexpected(
            error(xcb_connection_has_error(c) != 0 ? Kind::connection : Kind::reply,
                  std::string(request) + " gave no reply"));
    return owned;
}

// 8 contiguous bits: the position of the lowest, else none.
std::optional<std::uint8_t> byte_channel(std::uint32_t mask) {
    if (mask == 0)
        return std::nullopt;
    // For 0x00FF0000 the lowest set bit is 16 and the shifted mask is 0xFF, giving 16. For 0xF800
    // the shift by 11 leaves 0x1F, so a five-bit channel is refused, as is a mask with gaps.
    const int low = std::countr_zero(mask);
    if ((mask >> low) != 0xFFu)
        return std::nullopt;
    return static_cast<std::uint8_t>(low);
}

// Message numbers of the XEMBED protocol. The first is sent to the embedder by
// request_embedder_focus; the other four arrive from it and are handled in read_xembed_message.
constexpr std::uint32_t xembed_request_focus = 3;
constexpr std::uint32_t xembed_focus_in = 4;
constexpr std::uint32_t xembed_focus_out = 5;
constexpr std::uint32_t xembed_modality_on = 10;
constexpr std::uint32_t xembed_modality_off = 11;
// Bounds one pump() so that a steady stream of events cannot keep the caller from drawing; what is
// left stays queued for the next call.
constexpr int max_events_per_pass = 512;

Modifiers modifiers_of(std::uint16_t mask) {
    Modifiers m;
    m.shift = (mask & XCB_MOD_MASK_SHIFT) != 0;
    m.ctrl = (mask & XCB_MOD_MASK_CONTROL) != 0;
    m.alt = (mask & XCB_MOD_MASK_1) != 0;
    // The toolkit's command modifier follows Ctrl here, so shortcuts bound to command answer to
    // Ctrl.
    m.command = m.ctrl;
    return m;
}

// The window an event concerns (0 for those that concern every window).
std::optional<std::uint32_t> event_window(const xcb_generic_event_t& event) {
    // The top bit only marks events sent by another client with SendEvent, as XEMBED messages are.
    // It is masked off so that they match the same cases.
    switch (event.response_type & 0x7F) {
    case XCB_KEY_PRESS:
    case XCB_KEY_RELEASE:
    case XCB_BUTTON_PRESS:
    case XCB_BUTTON_RELEASE:
    case XCB_MOTION_NOTIFY:
        // Key, button and motion events share one layout in the X protocol, so one cast reads the
        // window of all five.
        return reinterpret_cast<const xcb_button_press_event_t&>(event).event;
    case XCB_ENTER_NOTIFY:
    case XCB_LEAVE_NOTIFY:
        return reinterpret_cast<const xcb_enter_notify_event_t&>(event).event;
    case XCB_FOCUS_IN:
    case XCB_FOCUS_OUT:
        return reinterpret_cast<const xcb_focus_in_event_t&>(event).event;
    case XCB_EXPOSE:
        return reinterpret_cast<const xcb_expose_event_t&>(event).window;
    case XCB_CONFIGURE_NOTIFY:
        return reinterpret_cast<const xcb_configure_notify_event_t&>(event).window;
    case XCB_DESTROY_NOTIFY:
        return reinterpret_cast<const xcb_destroy_notify_event_t&>(event).window;
    case XCB_CLIENT_MESSAGE:
        return reinterpret_cast<const xcb_client_message_event_t&>(event).window;
    case XCB_SELECTION_REQUEST:
        return reinterpret_cast<const xcb_selection_request_event_t&>(event).requestor;
    case XCB_MAPPING_NOTIFY:
        return 0u; // the keyboard of every window
    default:
        return std::nullopt;
    }
}

} // namespace

std::string ChildWindowError::message() const {
    switch (kind) {
    case Kind::wrong_thread:
        return "the editor window was used from another thread";
    case Kind::no_parent:
        return "the host gave no parent window";
    case Kind::size_out_of_range:
        return "the editor size is out of range";
    case Kind::invalid_scale:
        return "the editor scale is invalid";
    case Kind::pixel_count_mismatch:
        return "the frame has " + std::to_string(given) + " pixels, the window " +
               std::to_string(expected);
    case Kind::unsupported:
        return "the host window is not supported: " + detail;
    case Kind::window_destroyed:
        return "the editor window was destroyed";
    case Kind::out_of_memory:
        return "out of memory for the editor window";
    case Kind::keyboard:
        // The keyboard's own message wins when there is one; `detail` stands in for an error of
        // this kind made without it.
        if (keyboard)
            return keyboard->message();
        return detail;
    case Kind::connection:
    case Kind::request:
    case Kind::reply:
        return detail;
    }
    // Reached only if `kind` holds a value outside the cases above; it gives that path a result
    // too.
    return detail;
}

std::string ChildWindowError::debug_text() const {
    return "X11 child window: " + message();
}

// Accepts only true-colour visuals with 32-bit pixels and three separate 8-bit channels, because
// convert_pixel does nothing but shift whole bytes into place. Whatever fails a test comes back as
// `unsupported`, naming the property that did not fit.
std::expected<PixelFormat, ChildWindowError> derive_pixel_format(const VisualFacts& f) {
    const auto unsupported = [](std::string what) {
        return std::unexpected(error(Kind::unsupported, std::move(what)));
    };
    if (f.depth != 24 && f.depth != 32)
        return unsupported("depth " + std::to_string(f.depth));
    if (f.visual_class != XCB_VISUAL_CLASS_TRUE_COLOR)
        return unsupported("visual class " + std::to_string(f.visual_class));
    if (f.format_depth != f.depth || f.bits_per_pixel != 32)
        return unsupported("pixmap format of " + std::to_string(f.bits_per_pixel) + " bits");
    if (f.scanline_pad != 8 && f.scanline_pad != 16 && f.scanline_pad != 32)
        return unsupported("scanline pad " + std::to_string(f.scanline_pad));
    if (f.image_byte_order > 1)
        return unsupported("image byte order " + std::to_string(f.image_byte_order));
    const auto red = byte_channel(f.red_mask);
    const auto green = byte_channel(f.green_mask);
    const auto blue = byte_channel(f.blue_mask);
    const std::uint32_t rgb = f.red_mask | f.green_mask | f.blue_mask;
    // Each channel must be a contiguous byte and no two may overlap. At depth 24 they must also
    // fill exactly the low 24 bits, which leaves the top byte of each pixel unused.
    if (!red || !green || !blue || (f.red_mask & f.green_mask) != 0 ||
        (f.red_mask & f.blue_mask) != 0 || (f.green_mask & f.blue_mask) != 0 ||
        (f.depth == 24 && rgb != 0xFFFFFFu))
        return unsupported("colour masks");
    PixelFormat format;
    format.red_shift = *red;
    format.green_shift = *green;
    format.blue_shift = *blue;
    format.depth = f.depth;
    format.byte_order = f.image_byte_order;
    if (f.depth == 32) {
        // At depth 32 the bits no colour uses may hold alpha: masks 0xFF0000, 0xFF00 and 0xFF
        // leave 0xFF000000, so alpha_shift becomes 24. If the leftover bits are not one contiguous
        // byte, no alpha is recorded.
        if (const auto alpha = byte_channel(~rgb)) {
            format.has_alpha = true;
            format.alpha_shift = *alpha;
        }
    }
    return format;
}

// True when convert_pixel would change nothing that the server uses, so the pixels can go out as
// they are. A depth-32 format without an alpha channel answers false, since its pixels still need
// their alpha bits dropped.
bool sends_unchanged(const PixelFormat& f) noexcept {
    return f.byte_order == 0 && f.red_shift == 16 && f.green_shift == 8 && f.blue_shift == 0 &&
           (f.depth == 24 || (f.has_alpha && f.alpha_shift == 24));
}

// Takes a word with alpha in the top byte, then red, green and blue, and moves each channel to the
// visual's place. With shifts of red 0, green 8, blue 16 and alpha 24, 0x80112233 becomes
// 0x80332211, and 0x11223380 if the server's byte order is 1. Without an alpha channel the alpha
// is dropped.
std::uint32_t convert_pixel(std::uint32_t word, const PixelFormat& f) noexcept {
    const std::uint32_t alpha = word >> 24;
    const std::uint32_t red = (word >> 16) & 0xFFu;
    const std::uint32_t green = (word >> 8) & 0xFFu;
    const std::uint32_t blue = word & 0xFFu;
    std::uint32_t out = red << f.red_shift | green << f.green_shift | blue << f.blue_shift;
    if (f.has_alpha)
        out |= alpha << f.alpha_shift;
    // Stored little-endian, so the server reads the bytes most significant first.
    return f.byte_order == 1 ? std::byteswap(out) : out;
}

std::expected<UploadTiles, ChildWindowError>
plan_upload_tiles(std::uint64_t max_request_bytes, std::uint32_t width, std::uint32_t height) {
    // Leaves a budget of at least 4 bytes, so one 32-bit pixel always fits into a request.
    if (max_request_bytes <= 28 + 3)
        return std::unexpected(error(Kind::unsupported, "request length"));
    const std::uint64_t budget = max_request_bytes - 28;
    const std::uint64_t tile_bytes = std::min<std::uint64_t>(budget, 1'048'576);
    // Tiles are made as wide as the budget and the image allow, then as high as the rest permits.
    // With a limit of 262140 bytes and an 800 by 600 image the budget is 262112, giving a width of
    // 800 and a height of 262112 / 3200 = 81. The lower bound of 1 keeps the division below valid
    // even for a zero width.
    const std::uint64_t tile_width =
        std::max<std::uint64_t>(std::min<std::uint64_t>(tile_bytes / 4, width), 1);
    const std::uint64_t tile_height =
        std::max<std::uint64_t>(std::min<std::uint64_t>(tile_bytes / (tile_width * 4), height), 1);
    return UploadTiles{static_cast<std::uint32_t>(tile_width),
                       static_cast<std::uint32_t>(tile_height)};
}

std::expected<std::unique_ptr<ChildWindow>, ChildWindowError>
ChildWindow::create(std::uint32_t parent, std::uint32_t width, std::uint32_t height) {
    if (parent == 0)
        return std::unexpected(error(Kind::no_parent));
    if (!size_in_range(width, height))
        return std::unexpected(error(Kind::size_out_of_range));

    // The object owns the connection from here on, so each early return below closes it through
    // the destructor.
    std::unique_ptr<ChildWindow> w(new ChildWindow);
    w->owner_ = std::this_thread::get_id();
    w->parent_ = parent;
    int screen_number = 0;
    w->connection_ = xcb_connect(nullptr, &screen_number);
    xcb_connection_t* c = w->connection_;
    // xcb_connect returns a connection object even when it fails, so the failure has to be asked
    // for, and the object must still be disconnected.
    if (const int code = xcb_connection_has_error(c); code != 0)
        return std::unexpected(error(Kind::connection, "cannot connect to the X server (code " +
                                                           std::to_string(code) + ")"));

    const auto geometry_cookie = xcb_get_geometry(c, parent);
    auto geometry = reply_of(
        c, [&](xcb_generic_error_t** e) { return xcb_get_geometry_reply(c, geometry_cookie, e); },
        "GetGeometry");
    if (!geometry)
        return std::unexpected(geometry.error());
    const auto attributes_cookie = xcb_get_window_attributes(c, parent);
    auto attributes = reply_of(
        c,
        [&](xcb_generic_error_t** e) {
            return xcb_get_window_attributes_reply(c, attributes_cookie, e);
        },
        "GetWindowAttributes");
    if (!attributes)
        return std::unexpected(attributes.error());
    // An input-only window can show nothing and cannot have a child that does.
    if ((*attributes)->_class != XCB_WINDOW_CLASS_INPUT_OUTPUT)
        return std::unexpected(error(Kind::unsupported, "an input-only parent"));
    const std::uint8_t depth = (*geometry)->depth;
    const xcb_visualid_t visual_id = (*attributes)->visual;

    const xcb_setup_t* setup = xcb_get_setup(c);
    const xcb_visualtype_t* visual = nullptr;
    // The attributes give only the visual's id; its masks are in the setup data. The search keeps
    // to the parent's screen and depth, since the child is created with the same depth and visual.
    for (auto s = xcb_setup_roots_iterator(setup); s.rem != 0 && visual == nullptr;
         xcb_screen_next(&s)) {
        if (s.data->root != (*geometry)->root)
            continue;
        for (auto d = xcb_screen_allowed_depths_iterator(s.data); d.rem != 0 && visual == nullptr;
             xcb_depth_next(&d)) {
            if (d.data->depth != depth)
                continue;
            for (auto v = xcb_depth_visuals_iterator(d.data); v.rem != 0; xcb_visualtype_next(&v))
                if (v.data->visual_id == visual_id) {
                    visual = v.data;
                    break;
                }
        }
    }
    // The pixmap format tells how many bits a pixel of this depth takes in an image, which the
    // depth alone does not: depth 24 can be packed or padded to 32 bits.
    const xcb_format_t* format = nullptr;
    for (auto f = xcb_setup_pixmap_formats_iterator(setup); f.rem != 0; xcb_format_next(&f))
        if (f.data->depth == depth) {
            format = f.data;
            break;
        }
    if (visual == nullptr || format == nullptr)
        return std::unexpected(
            error(Kind::unsupported, "the parent's visual of depth " + std::to_string(depth)));
    auto pixel_format = derive_pixel_format(VisualFacts{
        depth, visual->_class, visual->red_mask, visual->green_mask, visual->blue_mask,
        format->depth, format->bits_per_pixel, format->scanline_pad, setup->image_byte_order});
    if (!pixel_format)
        return std::unexpected(pixel_format.error());
    w->format_ = *pixel_format;
    // xcb counts request length in units of 4 bytes: 65535 units are 262140 bytes.
    w->max_request_bytes_ = std::uint64_t{xcb_get_maximum_request_length(c)} * 4;
    // 32 bytes is the smallest limit plan_upload_tiles accepts, so a window that gets past this
    // can always be given tiles.
    if (w->max_request_bytes_ < 32)
        return std::unexpected(error(Kind::unsupported, "request length"));
    w->parent_width_ = (*geometry)->width;
    w->parent_height_ = (*geometry)->height;

    w->window_ = xcb_generate_id(c);
    w->gc_ = xcb_generate_id(c);
    std::uint32_t atoms[2] = {0, 0};
    const char* names[2] = {"_XEMBED_INFO", "_XEMBED"};
    for (int i = 0; i < 2; ++i) {
        const auto length = static_cast<std::uint16_t>(std::char_traits<char>::length(names[i]));
        // The 0 means that the server creates the atom if no client has used the name yet, so a
        // valid request always yields one.
        const auto cookie = xcb_intern_atom(c, 0, length, names[i]);
        auto atom = reply_of(
            c, [&](xcb_generic_error_t** e) { return xcb_intern_atom_reply(c, cookie, e); },
            "InternAtom");
        if (!atom)
            return std::unexpected(atom.error());
        atoms[i] = (*atom)->atom;
    }
    w->xembed_atom_ = atoms[1];

    // X refuses windows with a zero side, so a zero size becomes a real 1 by 1 window. size_zero_
    // remembers it, and read_configure then ignores the sizes the server reports.
    w->size_zero_ = width == 0 || height == 0;
    w->width_ = w->size_zero_ ? 1 : width;
    w->height_ = w->size_zero_ ? 1 : height;
    // The values must stand in the order of the mask bits passed below: background, border, event
    // mask, colormap. The colormap is the parent's, which suits the shared visual.
    const std::uint32_t values[] = {
        0, 0,
        XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE | XCB_EVENT_MASK_BUTTON_PRESS |
            XCB_EVENT_MASK_BUTTON_RELEASE | XCB_EVENT_MASK_ENTER_WINDOW |
            XCB_EVENT_MASK_LEAVE_WINDOW | XCB_EVENT_MASK_POINTER_MOTION | XCB_EVENT_MASK_EXPOSURE |
            XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_FOCUS_CHANGE,
        (*attributes)->colormap};
    if (auto r = await(
            c,
            xcb_create_window_checked(
                c, depth, w->window_, parent, 0, 0, static_cast<std::uint16_t>(w->width_),
                static_cast<std::uint16_t>(w->height_), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, visual_id,
                XCB_CW_BACK_PIXEL | XCB_CW_BORDER_PIXEL | XCB_CW_EVENT_MASK | XCB_CW_COLORMAP,
                values),
            "CreateWindow");
        !r)
        return std::unexpected(r.error());
    // Turns off the exposure events that copies made with this context would otherwise add to the
    // queue.
    const std::uint32_t no_exposures = 0;
    if (auto r = await(
            c,
            xcb_create_gc_checked(c, w->gc_, w->window_, XCB_GC_GRAPHICS_EXPOSURES, &no_exposures),
            "CreateGC");
        !r) {
        // No context was made, so the destructor must not free one.
        w->gc_ = 0;
        return std::unexpected(r.error());
    }
    const std::uint32_t info[2] = {0, 1}; // protocol version 0, mapped
    // The property is in place before the window is mapped, so an embedder that looks at the
    // mapped window already finds it.
    if (auto r = await(c,
                       xcb_change_property_checked(c, XCB_PROP_MODE_REPLACE, w->window_, atoms[0],
                                                   atoms[0], 32, 2, info),
                       "ChangeProperty");
        !r)
        return std::unexpected(r.error());
    if (auto r = await(c, xcb_map_window_checked(c, w->window_), "MapWindow"); !r)
        return std::unexpected(r.error());
    xcb_flush(c);
    // Marks the first frame as due without waiting for an Expose event.
    w->repaint_marked_ = true;
    w->created_ = std::chrono::steady_clock::now();
    return w;
}

ChildWindow::~ChildWindow() {
    if (connection_ == nullptr)
        return;
    // Requests are sent only from the owner thread and over a working connection. Otherwise the
    // connection is just closed, and the server then frees the window and context that belonged to
    // it.
    if (std::this_thread::get_id() == owner_ && xcb_connection_has_error(connection_) == 0) {
        if (gc_ != 0)
            xcb_free_gc(connection_, gc_);
        // After a DestroyNotify the id no longer names a window, and destroying it again would
        // only raise an error.
        if (window_ != 0 && !destroyed_)
            xcb_destroy_window(connection_, window_);
        xcb_flush(connection_);
    }
    keyboard_.reset();
    xcb_disconnect(connection_);
}

// The thread is tested first, so destroyed_ is read only on the thread that writes it.
std::expected<void, ChildWindowError> ChildWindow::check(bool allow_destroyed) const {
    if (std::this_thread::get_id() != owner_)
        return std::unexpected(error(Kind::wrong_thread));
    if (destroyed_ && !allow_destroyed)
        return std::unexpected(error(Kind::window_destroyed));
    return {};
}

// Event coordinates are pixels and the toolkit works in points: x = 300 at scale 1.5 is 200. The
// scale must be nonzero, which pump() checks before any event is read.
Vec2 ChildWindow::pointer_at(float scale) const noexcept {
    return {static_cast<float>(pointer_x_) / scale, static_cast<float>(pointer_y_) / scale};
}

// Sends the toolkit a release for each button still held, because the real release may go
// elsewhere or be ignored once focus is lost or a modal state begins. The releases carry the last
// known modifiers, so the mask is cleared after them. PointerGone follows even if nothing was
// held.
void ChildWindow::release_buttons(std::vector<Event>& events, float scale) {
    static constexpr PointerButton toolkit_buttons[3] = {
        PointerButton::Primary, PointerButton::Secondary, PointerButton::Middle};
    for (int i = 0; i < 5; ++i) {
        if (!pressed_[i])
            continue;
        // The toolkit has no extra buttons: their flags are only cleared.
        if (i < 3)
            events.push_back(PointerButtonEvent{pointer_at(scale), toolkit_buttons[i], false,
                                                modifiers_of(modifier_mask_)});
        pressed_[i] = false;
    }
    modifier_mask_ = 0;
    events.push_back(PointerGone{});
}

// Compares with the value taken before the state changed, so repeated notices that leave the
// effective focus as it was add no entry. The X focus events and the XEMBED messages can therefore
// both report the same change.
void ChildWindow::note_focus(bool before, ChildInput& input) {
    if (effective_focus() != before)
        input.focus_changes.push_back(effective_focus());
}

void ChildWindow::set_window_focus(bool on, ChildInput& input, float scale) {
    const bool before = effective_focus();
    // Only the step from focused to unfocused releases buttons; a second loss in a row sends
    // nothing more.
    if (!on && window_focus_)
        release_buttons(input.raw.events, scale);
    window_focus_ = on;
    note_focus(before, input);
}

void ChildWindow::set_modal(bool on, ChildInput& input, float scale) {
    const bool before = effective_focus();
    // While modal_ is set, read_event skips button and key events, so a button held now would
    // never be seen released. It is let go here, once, at the start.
    if (on && !modal_)
        release_buttons(input.raw.events, scale);
    modal_ = on;
    note_focus(before, input);
}

std::expected<ChildInput, ChildWindowError> ChildWindow::pump(float scale) {
    if (auto ok = check(); !ok)
        return std::unexpected(ok.error());
    const auto finite = [](float v) { return std::isfinite(v); };
    // The first test, written as a negation, also catches NaN. The others divide the extreme
    // 16-bit event coordinates and the window size, so no position handed out later can overflow:
    // a scale of 1e-35 is refused because 32767 / 1e-35 exceeds the range of float.
    if (!(scale > 0.0f) || !finite(scale) || !finite(32767.0f / scale) ||
        !finite(-32768.0f / scale) || !finite(static_cast<float>(width_) / scale) ||
        !finite(static_cast<float>(height_) / scale))
        return std::unexpected(error(Kind::invalid_scale));

    ChildInput input;
    bool key_handled = false;
    for (int n = 0; n < max_events_per_pass; ++n) {
        Owned<xcb_generic_event_t> event(xcb_poll_for_event(connection_));
        if (!event) {
            // A null event means either an empty queue or a lost connection, and only the latter
            // is a failure.
            if (xcb_connection_has_error(connection_) != 0)
                return std::unexpected(error(Kind::connection, "the X11 connection failed"));
            break;
        }
        // Type 0 is an error, not an event. Requests sent without a check, such as the focus
        // message to the parent, report their failures this way.
        if (event->response_type == 0) {
            const auto& e = *reinterpret_cast<const xcb_generic_error_t*>(event.get());
            return std::unexpected(error(Kind::request, "an X11 request failed with error " +
                                                            std::to_string(e.error_code)));
        }
        const auto concerned = event_window(*event);
        // Kinds that event_window does not know and events of other windows are skipped; 0 stands
        // for the keyboard mapping, which concerns this window too.
        if (!concerned || (*concerned != 0 && *concerned != window_))
            continue;
        // A failure drops the events gathered so far in this pass.
        if (auto read = read_event(*event, input, scale, key_handled); !read)
            return std::unexpected(std::move(read.error()));
    }
    if (auto finished = finish_pass(input, key_handled, scale); !finished)
        return std::unexpected(std::move(finished.error()));
    return input;
}

std::expected<void, ChildWindowError> ChildWindow::read_event(const xcb_generic_event_t& event,
                                                              ChildInput& input, float scale,
                                                              bool& key_handled) {
    std::vector<Event>& events = input.raw.events;
    const std::uint8_t type = event.response_type & 0x7F;
    switch (type) {
    case XCB_BUTTON_PRESS:
    case XCB_BUTTON_RELEASE:
        if (!modal_)
            read_button(reinterpret_cast<const xcb_button_press_event_t&>(event),
                        type == XCB_BUTTON_PRESS, scale, events);
        break;
    case XCB_MOTION_NOTIFY:
        if (!modal_) {
            const auto& m = reinterpret_cast<const xcb_motion_notify_event_t&>(event);
            read_pointer_move(m.event_x, m.event_y, m.state, scale, events);
        }
        break;
    case XCB_ENTER_NOTIFY:
        if (!modal_) {
            const auto& m = reinterpret_cast<const xcb_enter_notify_event_t&>(event);
            read_pointer_move(m.event_x, m.event_y, m.state, scale, events);
        }
        break;
    // Handled in a modal state as well, so the toolkit does not go on showing a hover. pressed_
    // stays untouched, since a held button may still be released outside the window.
    case XCB_LEAVE_NOTIFY: {
        const auto& m = reinterpret_cast<const xcb_leave_notify_event_t&>(event);
        pointer_x_ = m.event_x;
        pointer_y_ = m.event_y;
        modifier_mask_ = m.state;
        events.push_back(PointerGone{});
        break;
    }
    case XCB_FOCUS_IN:
    case XCB_FOCUS_OUT: {
        const auto& f = reinterpret_cast<const xcb_focus_in_event_t&>(event);
        // The other modes come from a keyboard grab starting or ending, for instance by a window
        // manager shortcut, and do not mean that the focus has moved.
        if (f.mode == XCB_NOTIFY_MODE_NORMAL || f.mode == XCB_NOTIFY_MODE_WHILE_GRABBED)
            set_window_focus(type == XCB_FOCUS_IN, input, scale);
        break;
    }
    case XCB_CLIENT_MESSAGE:
        read_xembed_message(reinterpret_cast<const xcb_client_message_event_t&>(event), input,
                            scale);
        break;
    case XCB_KEY_PRESS:
    case XCB_KEY_RELEASE:
        if (modal_)
            break;
        // Tells finish_pass to ask for the modifiers again, because a key event carries those from
        // just before the key.
        key_handled = true;
        return read_key(reinterpret_cast<const xcb_key_press_event_t&>(event),
                        type == XCB_KEY_PRESS, events);
    case XCB_MAPPING_NOTIFY:
        return remake_keyboard(events);
    case XCB_EXPOSE:
        repaint_marked_ = true;
        break;
    case XCB_CONFIGURE_NOTIFY:
        return read_configure(reinterpret_cast<const xcb_configure_notify_event_t&>(event));
    case XCB_DESTROY_NOTIFY:
        // Stored before the error is returned, so later calls fail in check() and the destructor
        // leaves the window alone.
        destroyed_ = true;
        return std::unexpected(error(Kind::window_destroyed));
    default:
        break;
    }
    return {};
}

void ChildWindow::read_button(const xcb_button_press_event_t& b, bool pressed, float scale,
                              std::vector<Event>& events) {
    pointer_x_ = b.event_x;
    pointer_y_ = b.event_y;
    const Modifiers mods = modifiers_of(b.state);
    if (b.detail >= 4 && b.detail <= 7) {
        // Buttons 4 to 7 are the wheel: up, down, left, right; only their press counts.
        if (pressed) {
            // Indexed by button number minus 4: button 5, down, takes entry 1, which is {0, -1}.
            static constexpr Vec2 wheel[4] = {{0, 1}, {0, -1}, {1, 0}, {-1, 0}};
            events.push_back(WheelEvent{wheel[b.detail - 4], mods});
        }
        return;
    }
    const int slot = button_slot(b.detail);
    if (slot < 0)
        return;
    // The extra buttons are only remembered here, as the toolkit has no event for them.
    pressed_[slot] = pressed;
    if (slot < 3) {
        static constexpr PointerButton toolkit_buttons[3] = {
            PointerButton::Primary, PointerButton::Secondary, PointerButton::Middle};
        events.push_back(
            PointerButtonEvent{pointer_at(scale), toolkit_buttons[slot], pressed, mods});
    }
    // A click asks the embedder for the focus, but the wheel has returned above, so scrolling does
    // not take it.
    if (pressed)
        request_embedder_focus(b.time);
}

// Follows the XEMBED layout: the time first, then the message number, the remaining words zero.
// The message only lies in xcb's buffer until the flush in finish_pass, and a failure shows up as
// an error event in a later poll.
void ChildWindow::request_embedder_focus(xcb_timestamp_t timestamp) {
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = parent_;
    message.type = xembed_atom_;
    message.data.data32[0] = timestamp;
    message.data.data32[1] = xembed_request_focus;
    // With an empty event mask the server delivers the message to the client that created the
    // parent window.
    xcb_send_event(connection_, 0, parent_, 0, reinterpret_cast<const char*>(&message));
}

void ChildWindow::read_pointer_move(std::int16_t x, std::int16_t y, std::uint16_t state,
                                    float scale, std::vector<Event>& events) {
    pointer_x_ = x;
    pointer_y_ = y;
    modifier_mask_ = state;
    // Moves of one pass come out as one, to where the pointer went last.
    if (!events.empty() && std::holds_alternative<PointerMoved>(events.back()))
        std::get<PointerMoved>(events.back()).pos = pointer_at(scale);
    else
        events.push_back(PointerMoved{pointer_at(scale)});
}

void ChildWindow::read_xembed_message(const xcb_client_message_event_t& m, ChildInput& input,
                                      float scale) {
    // Other client messages can reach the window too; the words are read as 32-bit values only
    // when the format says that they are.
    if (m.type != xembed_atom_ || m.format != 32)
        return;
    switch (m.data.data32[1]) {
    case xembed_focus_in:
        set_window_focus(true, input, scale);
        break;
    case xembed_focus_out:
        set_window_focus(false, input, scale);
        break;
    case xembed_modality_on:
        set_modal(true, input, scale);
        break;
    case xembed_modality_off:
        set_modal(false, input, scale);
        break;
    default:
        break;
    }
}

std::expected<void, ChildWindowError>
ChildWindow::read_key(const xcb_key_press_event_t& k, bool pressed, std::vector<Event>& events) {
    modifier_mask_ = k.state;
    // The keyboard is made at the first key, so a window that never sees one needs none.
    if (!keyboard_) {
        auto made = X11Keyboard::create();
        // keyboard_ stays empty on failure, so the next key tries again.
        if (!made)
            return std::unexpected(keyboard_error(std::move(made.error())));
        keyboard_ = std::move(*made);
    }
    keyboard_->translate(k, pressed, events);
    return {};
}

// Runs when the key mapping changes. The old keyboard releases its held keys first, since the new
// one knows nothing of them. If the new one cannot be made, the old one stays; if there was none
// yet, the first key will make it.
std::expected<void, ChildWindowError> ChildWindow::remake_keyboard(std::vector<Event>& events) {
    if (!keyboard_)
        return {};
    keyboard_->release_held_keys(events);
    auto made = X11Keyboard::create();
    if (!made)
        return std::unexpected(keyboard_error(std::move(made.error())));
    keyboard_ = std::move(*made);
    return {};
}

std::expected<void, ChildWindowError>
ChildWindow::read_configure(const xcb_configure_notify_event_t& notify) {
    if (!size_in_range(notify.width, notify.height))
        return std::unexpected(error(Kind::size_out_of_range));
    // Sequence numbers are the low 16 bits of the request count: compare them modulo.
    const auto age = static_cast<std::int16_t>(static_cast<std::uint16_t>(
        notify.sequence - static_cast<std::uint16_t>(configure_serial_)));
    if (!size_zero_ && age >= 0) {
        width_ = notify.width;
        height_ = notify.height;
    }
    return {};
}

// Completes the input once the events are read. The pointer query waits for the server and runs
// only in passes with a key; its mask includes a modifier that was just pressed.
std::expected<void, ChildWindowError> ChildWindow::finish_pass(ChildInput& input, bool key_handled,
                                                               float scale) {
    xcb_connection_t* c = connection_;
    if (key_handled) {
        const auto cookie = xcb_query_pointer(c, window_);
        auto pointer = reply_of(
            c, [&](xcb_generic_error_t** e) { return xcb_query_pointer_reply(c, cookie, e); },
            "QueryPointer");
        if (!pointer)
            return std::unexpected(pointer.error());
        modifier_mask_ = (*pointer)->mask;
    }
    bool lost_focus = false;
    // One loss anywhere in the pass is enough, even if the focus came back before its end: changes
    // of false, then true still release the held keys.
    for (bool change : input.focus_changes)
        lost_focus = lost_focus || !change;
    if (lost_focus && keyboard_)
        keyboard_->release_held_keys(input.raw.events);
    // Sends what the events caused, such as the focus message, and finds out whether the
    // connection still takes data.
    if (xcb_flush(c) <= 0)
        return std::unexpected(error(Kind::connection, "the X11 connection failed"));

    input.raw.time =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - created_).count();
    // Uses the size after all events of this pass: 900 pixels at scale 1.5 become 600 points.
    input.raw.screen_size = {static_cast<float>(width_) / scale,
                             static_cast<float>(height_) / scale};
    input.raw.pixels_per_point = scale;
    input.focused = effective_focus();
    input.raw.focused = input.focused;
    return {};
}

std::expected<void, ChildWindowError> ChildWindow::resize(std::uint32_t width,
                                                          std::uint32_t height) {
    if (auto ok = check(); !ok)
        return ok;
    if (!size_in_range(width, height))
        return std::unexpected(error(Kind::size_out_of_range));
    // A zero side is never sent, as X would refuse it: the window keeps its real size and only the
    // stored one becomes zero.
    if (width != 0 && height != 0) {
        const std::uint32_t values[] = {width, height};
        const xcb_void_cookie_t cookie = xcb_configure_window_checked(
            connection_, window_, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, values);
        // Waits for the server's answer before storing anything, so a refused resize leaves the
        // old size and serial in force.
        if (auto r = await(connection_, cookie, "ConfigureWindow"); !r)
            return r;
        // From here on read_configure drops size notices that the server sent before it handled
        // this request.
        configure_serial_ = cookie.sequence;
        xcb_flush(connection_);
    }
    width_ = width;
    height_ = height;
    size_zero_ = width == 0 || height == 0;
    return {};
}

// Sleeps until the connection has data to read or the time is up. The timeout is cut to whole
// milliseconds, so 1.5 ms waits 1 and anything shorter than 1 ms, or negative, only looks. An
// interrupted or failed poll returns false, just like a timeout.
bool ChildWindow::wait(std::chrono::nanoseconds timeout) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(timeout).count();
    pollfd fd{xcb_get_file_descriptor(connection_), POLLIN, 0};
    const int limit =
        static_cast<int>(std::clamp<long long>(ms, 0, std::numeric_limits<int>::max()));
    return ::poll(&fd, 1, limit) > 0 && (fd.revents & POLLIN) != 0;
}

} // namespace rudez::child
