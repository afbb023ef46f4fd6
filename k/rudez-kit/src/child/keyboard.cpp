/*
 * Turns X11 key presses and releases into the toolkit's key and text events, with libxkbcommon
 * loaded at run time. The function table is filled once per process; creation fails when its
 * required group is incomplete, while a missing compose group only costs dead-key sequences.
 * X11Keyboard::create reads the keymap over a short connection of its own and keeps the xkb
 * objects. After that, translate maps an event to a key, remembers it per key code until release,
 * and hands presses without Control, Mod1 or Mod4 to append_text. release_held_keys ends whatever
 * is still held and drops a half-typed sequence.
 */
#include "rudez/child/keyboard.hpp"

#include "base/utf8.hpp"

#include <cstdlib>
#include <mutex>

#include <dlfcn.h>
#include <xcb/xcb.h>
#include <xkbcommon/xkbcommon-compose.h>
#include <xkbcommon/xkbcommon-keysyms.h>
#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

namespace rudez::child {

// The functions of libxkbcommon and libxkbcommon-x11 the keyboard calls, bound once per process.
struct XkbFunctions {
    // When true, the pointers outside the compose group are non-null, so callers test this flag
    // instead of single pointers.
    bool core = false;    // libxkbcommon and libxkbcommon-x11 with every function below
    // Separate from core because the keyboard works without it: append_text then takes its text
    // from the xkb state.
    bool compose = false; // the compose group of libxkbcommon

    // decltype takes only the type from the header, so these fields create no link-time reference
    // to the library.
    decltype(&::xkb_context_new) context_new = nullptr;
    decltype(&::xkb_context_unref) context_unref = nullptr;
    decltype(&::xkb_keymap_unref) keymap_unref = nullptr;
    decltype(&::xkb_state_unref) state_unref = nullptr;
    decltype(&::xkb_state_update_mask) state_update_mask = nullptr;
    decltype(&::xkb_state_key_get_one_sym) state_key_get_one_sym = nullptr;
    decltype(&::xkb_state_key_get_utf8) state_key_get_utf8 = nullptr;
    decltype(&::xkb_keysym_to_utf32) keysym_to_utf32 = nullptr;
    decltype(&::xkb_keysym_to_utf8) keysym_to_utf8 = nullptr;

    decltype(&::xkb_compose_table_new_from_locale) compose_table_new_from_locale = nullptr;
    decltype(&::xkb_compose_table_unref) compose_table_unref = nullptr;
    decltype(&::xkb_compose_state_new) compose_state_new = nullptr;
    decltype(&::xkb_compose_state_unref) compose_state_unref = nullptr;
    decltype(&::xkb_compose_state_feed) compose_state_feed = nullptr;
    decltype(&::xkb_compose_state_reset) compose_state_reset = nullptr;
    decltype(&::xkb_compose_state_get_status) compose_state_get_status = nullptr;
    decltype(&::xkb_compose_state_get_utf8) compose_state_get_utf8 = nullptr;

    decltype(&::xkb_x11_setup_xkb_extension) x11_setup_xkb_extension = nullptr;
    decltype(&::xkb_x11_get_core_keyboard_device_id) x11_get_core_keyboard_device_id = nullptr;
    decltype(&::xkb_x11_keymap_new_from_device) x11_keymap_new_from_device = nullptr;
    decltype(&::xkb_x11_state_new_from_device) x11_state_new_from_device = nullptr;
};

namespace {

// Tries the name with the ABI number first and the plain name second. RTLD_NOW makes unresolved
// symbols fail here instead of at some later call. The result is null when neither opens.
void* open_library(const char* name, const char* fallback) {
    void* handle = ::dlopen(name, RTLD_NOW | RTLD_LOCAL);
    return handle != nullptr ? handle : ::dlopen(fallback, RTLD_NOW | RTLD_LOCAL);
}

// The cast takes its type from the slot, so the compiler cannot notice a name paired with the
// wrong slot. A missing symbol leaves the slot null.
template <typename F> bool bind(void* library, const char* name, F& slot) {
    slot = reinterpret_cast<F>(::dlsym(library, name));
    return slot != nullptr;
}

XkbFunctions load_functions() {
    XkbFunctions f;
    // The handles stay open for the life of the process: the bound functions are used until then.
    void* xkb = open_library("libxkbcommon.so.0", "libxkbcommon.so");
    void* x11 = open_library("libxkbcommon-x11.so.0", "libxkbcommon-x11.so");
    if (xkb != nullptr) {
        // The single & does not short-circuit: each slot is looked up even after one has failed,
        // and the flag is true only if all were found.
        f.compose =
            bind(xkb, "xkb_compose_table_new_from_locale", f.compose_table_new_from_locale) &
            bind(xkb, "xkb_compose_table_unref", f.compose_table_unref) &
            bind(xkb, "xkb_compose_state_new", f.compose_state_new) &
            bind(xkb, "xkb_compose_state_unref", f.compose_state_unref) &
            bind(xkb, "xkb_compose_state_feed", f.compose_state_feed) &
            bind(xkb, "xkb_compose_state_reset", f.compose_state_reset) &
            bind(xkb, "xkb_compose_state_get_status", f.compose_state_get_status) &
            bind(xkb, "xkb_compose_state_get_utf8", f.compose_state_get_utf8);
    }
    // & binds tighter than &&, so the null test guards the whole chain. Without it dlsym would get
    // a null handle, which glibc takes as a search of the global scope.
    const bool core =
        xkb != nullptr && bind(xkb, "xkb_context_new", f.context_new) &
                              bind(xkb, "xkb_context_unref", f.context_unref) &
                              bind(xkb, "xkb_keymap_unref", f.keymap_unref) &
                              bind(xkb, "xkb_state_unref", f.state_unref) &
                              bind(xkb, "xkb_state_update_mask", f.state_update_mask) &
                              bind(xkb, "xkb_state_key_get_one_sym", f.state_key_get_one_sym) &
                              bind(xkb, "xkb_state_key_get_utf8", f.state_key_get_utf8) &
                              bind(xkb, "xkb_keysym_to_utf32", f.keysym_to_utf32) &
                              bind(xkb, "xkb_keysym_to_utf8", f.keysym_to_utf8);
    const bool x11_bound =
        x11 != nullptr &&
        bind(x11, "xkb_x11_setup_xkb_extension", f.x11_setup_xkb_extension) &
            bind(x11, "xkb_x11_get_core_keyboard_device_id", f.x11_get_core_keyboard_device_id) &
            bind(x11, "xkb_x11_keymap_new_from_device", f.x11_keymap_new_from_device) &
            bind(x11, "xkb_x11_state_new_from_device", f.x11_state_new_from_device);
    f.core = core && x11_bound;
    return f;
}

const XkbFunctions& functions() {
    static const XkbFunctions bound = load_functions(); // thread-safe, once per process
    return bound;
}

struct KeysymKey {
    std::uint32_t keysym;
    Key key;
};
// Keysyms that name a key instead of a printable character, along with their keypad twins.
// Shift+Tab commonly arrives as ISO_Left_Tab, so that is listed as Tab too.
constexpr KeysymKey fixed_keys[] = {
    {XKB_KEY_Down, Key::ArrowDown},   {XKB_KEY_KP_Down, Key::ArrowDown},
    {XKB_KEY_Left, Key::ArrowLeft},   {XKB_KEY_KP_Left, Key::ArrowLeft},
    {XKB_KEY_Right, Key::ArrowRight}, {XKB_KEY_KP_Right, Key::ArrowRight},
    {XKB_KEY_Up, Key::ArrowUp},       {XKB_KEY_KP_Up, Key::ArrowUp},
    {XKB_KEY_Escape, Key::Escape},    {XKB_KEY_Tab, Key::Tab},
    {XKB_KEY_ISO_Left_Tab, Key::Tab}, {XKB_KEY_BackSpace, Key::Backspace},
    {XKB_KEY_Return, Key::Enter},     {XKB_KEY_KP_Enter, Key::Enter},
    {XKB_KEY_Insert, Key::Insert},    {XKB_KEY_KP_Insert, Key::Insert},
    {XKB_KEY_Delete, Key::Delete},    {XKB_KEY_KP_Delete, Key::Delete},
    {XKB_KEY_Home, Key::Home},        {XKB_KEY_KP_Home, Key::Home},
    {XKB_KEY_End, Key::End},          {XKB_KEY_KP_End, Key::End},
    {XKB_KEY_Prior, Key::PageUp},     {XKB_KEY_KP_Prior, Key::PageUp},
    {XKB_KEY_Next, Key::PageDown},    {XKB_KEY_KP_Next, Key::PageDown},
};

// Modifier bits of the core protocol's event state. translate reports Mod1 as Alt and uses Mod4
// only to hold back text.
constexpr std::uint16_t shift_mask = 0x0001;
constexpr std::uint16_t control_mask = 0x0004;
constexpr std::uint16_t mod1_mask = 0x0008;
constexpr std::uint16_t mod4_mask = 0x0040;

// Bytes offered to libxkbcommon for the text of one key press. Longer text is dropped whole, not
// cut.
constexpr std::size_t text_buffer = 128;

// Bytes as UTF-8, each ill-formed sequence replaced by U+FFFD.
std::string sanitized(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t at = 0;
    while (at < bytes.size()) {
        const base::DecodedChar c = base::decode_utf8(bytes, at);
        // U+FFFD can also be real input, but then it takes three bytes. Only a length of 1 whose
        // byte also fails validation marks ill-formed input, so a genuine U+FFFD is copied through
        // as it is.
        if (c.code_point == 0xFFFD && c.length == 1 &&
            base::first_invalid_utf8(bytes.substr(at, 1)).has_value())
            out += "\xEF\xBF\xBD";
        else
            out.append(bytes.substr(at, c.length));
        at += c.length;
    }
    return out;
}

// Looks for C0 controls, DEL and C1 controls. It has to compare code points, not bytes: U+00C0 is
// encoded as C3 80, and its second byte alone would look like a C1 control.
bool has_control_character(std::string_view text) {
    std::size_t at = 0;
    while (at < text.size()) {
        const base::DecodedChar c = base::decode_utf8(text, at);
        if (c.code_point <= 0x1F || (c.code_point >= 0x7F && c.code_point <= 0x9F))
            return true;
        at += c.length;
    }
    return false;
}

// Closes the connection on each way out of create, early errors included. xcb_connect returns an
// object even when it fails, and that one must be disconnected as well.
struct Connection {
    xcb_connection_t* connection = nullptr;
    ~Connection() {
        if (connection != nullptr)
            xcb_disconnect(connection);
    }
};

// Expects a non-zero result of xcb_connection_has_error. A code not listed keeps its number in the
// message.
std::string connection_failure(int code) {
    switch (code) {
    case XCB_CONN_ERROR:
        return "X11 connection failed: socket, pipe or stream error";
    case XCB_CONN_CLOSED_EXT_NOTSUPPORTED:
        return "X11 connection failed: extension not supported";
    case XCB_CONN_CLOSED_MEM_INSUFFICIENT:
        return "X11 connection failed: out of memory";
    case XCB_CONN_CLOSED_REQ_LEN_EXCEED:
        return "X11 connection failed: request length exceeded";
    case XCB_CONN_CLOSED_PARSE_ERR:
        return "X11 connection failed: cannot parse the display name";
    case XCB_CONN_CLOSED_INVALID_SCREEN:
        return "X11 connection failed: no such screen";
    default:
        return "X11 connection failed (code " + std::to_string(code) + ")";
    }
}

} // namespace

// Accepts F1 to F12, or one ASCII letter, digit, space, minus, plus, comma or period. Letters
// match in either case, but the F of a function key must be upper case, so "f1" gives nothing. A
// lone "F" is too short for the first branch and is read as the letter.
std::optional<Key> key_from_name(std::string_view name) noexcept {
    if (name.size() >= 2 && name.size() <= 3 && name[0] == 'F') {
        int number = 0;
        for (char c : name.substr(1)) {
            if (c < '0' || c > '9')
                return std::nullopt;
            number = number * 10 + (c - '0');
        }
        // The leading-zero test turns away F0 and F01, while F10 passes with number 10.
        if (name[1] == '0' || number < 1 || number > 12) // the toolkit's keys end at F12
            return std::nullopt;
        // Needs F1 to F12 to be consecutive in Key: F10 becomes F1 + 9.
        return static_cast<Key>(static_cast<int>(Key::F1) + number - 1);
    }
    if (name.size() != 1)
        return std::nullopt;
    const char c = name[0];
    // Letter keys have the value of their upper-case ASCII code: 'q' (113) becomes 113 - 97 + 65 =
    // 81, 'Q'.
    if (c >= 'a' && c <= 'z')
        return static_cast<Key>(c - 'a' + 'A');
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return static_cast<Key>(c);
    switch (c) {
    case ' ':
        return Key::Space;
    case '-':
        return Key::Minus;
    case '+':
        return Key::Plus;
    case ',':
        return Key::Comma;
    case '.':
        return Key::Period;
    default:
        return std::nullopt;
    }
}

// Tries the fixed table, then the function keys, then the character the keysym types. The table
// has to come first: Tab, Return and Escape convert to control characters, which key_from_name
// refuses.
std::optional<Key> key_of_keysym(std::uint32_t keysym,
                                 std::uint32_t (*character_of)(std::uint32_t)) {
    for (const KeysymKey& entry : fixed_keys)
        if (entry.keysym == keysym)
            return entry.key;
    // F13 to F35 end here as well, with no key, because key_from_name stops at F12.
    if (keysym >= XKB_KEY_F1 && keysym <= XKB_KEY_F35)
        return key_from_name("F" + std::to_string(keysym - XKB_KEY_F1 + 1));
    // Zero means the keysym types no character, as with Shift itself. Keypad digits convert to '0'
    // to '9' and so share the keys of the digit row.
    const std::uint32_t c = character_of(keysym);
    if (c == 0 || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF) || c >= 0x80)
        return std::nullopt; // every key name the toolkit knows is one ASCII character
    const char name = static_cast<char>(c);
    return key_from_name(std::string_view(&name, 1));
}

// Follows the POSIX precedence, LC_ALL over LC_CTYPE over LANG. An unset, empty or ill-formed
// value passes the choice on: with the first two empty and LANG=de_DE.UTF-8, the result is
// de_DE.UTF-8.
std::string compose_locale() {
    for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* value = std::getenv(variable);
        if (value != nullptr && *value != '\0' && base::is_valid_utf8(value))
            return value;
    }
    return "C.UTF-8";
}

std::expected<std::unique_ptr<X11Keyboard>, KeyboardError> X11Keyboard::create() {
    const XkbFunctions& f = functions();
    const auto unavailable = [] {
        return std::unexpected(KeyboardError{std::string(keymap_unavailable)});
    };
    if (!f.core)
        return unavailable();
    int screen = 0;
    // A null name selects the display from the DISPLAY variable. The connection serves only the
    // setup below; the keymap and state are client-side objects that outlive it.
    Connection x{xcb_connect(nullptr, &screen)};
    if (const int code = xcb_connection_has_error(x.connection); code != 0)
        return std::unexpected(KeyboardError{connection_failure(code)});
    // Must come before the device and keymap calls, which need the XKB extension set up on this
    // connection.
    if (f.x11_setup_xkb_extension(x.connection, 1, 0, XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr,
                                  nullptr, nullptr, nullptr) == 0)
        return unavailable();
    std::unique_ptr<X11Keyboard> keyboard(new X11Keyboard);
    // Set before the first xkb object is created. The destructor returns at once while xkb_ is
    // null, so a failure further down would otherwise leak what had been made.
    keyboard->xkb_ = &f;
    keyboard->context_ = f.context_new(XKB_CONTEXT_NO_FLAGS);
    if (keyboard->context_ == nullptr)
        return unavailable();
    const std::int32_t device = f.x11_get_core_keyboard_device_id(x.connection);
    if (device < 0)
        return unavailable();
    keyboard->keymap_ =
        f.x11_keymap_new_from_device(static_cast<xkb_context*>(keyboard->context_), x.connection,
                                     device, XKB_KEYMAP_COMPILE_NO_FLAGS);
    if (keyboard->keymap_ == nullptr)
        return unavailable();
    keyboard->state_ = f.x11_state_new_from_device(static_cast<xkb_keymap*>(keyboard->keymap_),
                                                   x.connection, device);
    if (keyboard->state_ == nullptr)
        return unavailable();
    // Nothing in this block fails create. If the functions, the table or the state are missing,
    // both compose members stay null.
    if (f.compose) {
        const std::string locale = compose_locale();
        if (locale.find('\0') == std::string::npos) {
            xkb_compose_table* table =
                f.compose_table_new_from_locale(static_cast<xkb_context*>(keyboard->context_),
                                                locale.c_str(), XKB_COMPOSE_COMPILE_NO_FLAGS);
            if (table != nullptr) {
                xkb_compose_state* state = f.compose_state_new(table, XKB_COMPOSE_STATE_NO_FLAGS);
                if (state == nullptr) {
                    // The table is not stored in the keyboard yet, so the destructor would not
                    // free it.
                    f.compose_table_unref(table);
                } else {
                    keyboard->compose_table_ = table;
                    keyboard->compose_state_ = state;
                }
            }
        }
    }
    return keyboard;
}

// Also runs on a half-built keyboard when create fails, hence the test of each pointer. Objects go
// in the reverse order of their creation.
X11Keyboard::~X11Keyboard() {
    if (xkb_ == nullptr)
        return;
    if (compose_state_ != nullptr)
        xkb_->compose_state_unref(static_cast<xkb_compose_state*>(compose_state_));
    if (compose_table_ != nullptr)
        xkb_->compose_table_unref(static_cast<xkb_compose_table*>(compose_table_));
    if (state_ != nullptr)
        xkb_->state_unref(static_cast<xkb_state*>(state_));
    if (keymap_ != nullptr)
        xkb_->keymap_unref(static_cast<xkb_keymap*>(keymap_));
    if (context_ != nullptr)
        xkb_->context_unref(static_cast<xkb_context*>(context_));
}

// Appends at most one key event and, for a press, at most one text event, in that order.
void X11Keyboard::translate(const xcb_key_press_event_t& event, bool pressed,
                            std::vector<Event>& events) {
    auto* state = static_cast<xkb_state*>(state_);
    // For example, 0x2011 yields modifiers 0x11 (Shift and Mod2) and group 1. The state must be
    // updated before the keysym is read, since the modifiers and group pick the symbol.
    const std::uint16_t mask = event.state;
    // Every core modifier held counts as depressed; the group comes from the core mask's two
    // group bits. The keyboard keeps no latch or lock state of its own.
    xkb_->state_update_mask(state, mask & 0xFFu, 0, 0, 0, 0, (mask >> 13) & 0x3u);
    const std::uint32_t keysym = xkb_->state_key_get_one_sym(state, event.detail);
    const std::optional<Key> mapped = key_of_keysym(keysym, xkb_->keysym_to_utf32);

    // A reference, so the changes below land in the slot of this key code. previous keeps the old
    // content, which decides the repeat flag and the key a release reports.
    std::optional<Key>& held = held_keys_[event.detail];
    const std::optional<Key> previous = held;
    std::optional<Key> report;
    if (pressed) {
        // A key code reports one key from its press to its release. A repeated press whose
        // modifiers now map it elsewhere (Shift on a digit, NumLock on the keypad) repeats the
        // key it first reported; taking the new mapping would leave that key held for good.
        if (!held)
            held = mapped;
        report = held;
    } else {
        held.reset();
        report = previous; // whatever the modifiers and keymap say now
    }
    // A release with nothing recorded gives no event, as for an unmapped key or one already ended
    // by release_held_keys. An unmapped press goes on, since it may still type text.
    if (!report && !pressed)
        return;
    const bool control = (mask & control_mask) != 0;
    if (report) {
        Modifiers modifiers;
        modifiers.shift = (mask & shift_mask) != 0;
        modifiers.ctrl = control;
        modifiers.alt = (mask & mod1_mask) != 0;
        modifiers.command = control;
        events.push_back(KeyEvent{*report, pressed, pressed && previous.has_value(), modifiers});
    }
    if (!pressed || control)
        return;
    // Mod5 is not tested, so characters from layouts that put AltGr there still get through.
    if ((mask & (mod1_mask | mod4_mask)) != 0)
        return;
    append_text(keysym, event.detail, events);
}

// Finds the text of one press, through the compose state if there is one. Dead keys, oversized
// results and control characters add no event.
void X11Keyboard::append_text(std::uint32_t keysym, std::uint8_t keycode,
                              std::vector<Event>& events) {
    char buffer[text_buffer] = {};
    std::string_view bytes;
    if (compose_state_ != nullptr) {
        auto* compose = static_cast<xkb_compose_state*>(compose_state_);
        // Feeding advances the sequence, so it must happen once per press. Modifier keysyms are
        // ignored by it: Shift between a dead key and its letter does no harm.
        xkb_->compose_state_feed(compose, keysym);
        switch (xkb_->compose_state_get_status(compose)) {
        case XKB_COMPOSE_NOTHING: {
            // This count includes the terminating NUL: "a" returns 2 and leaves one byte of text.
            // Zero means no character, and a negative value a buffer too small.
            const int r = xkb_->keysym_to_utf8(keysym, buffer, text_buffer);
            if (r >= 2 && r <= static_cast<int>(text_buffer))
                bytes = std::string_view(buffer, static_cast<std::size_t>(r - 1));
            break;
        }
        case XKB_COMPOSE_COMPOSING:
            break;
        case XKB_COMPOSE_COMPOSED: {
            // Unlike keysym_to_utf8, this length leaves out the NUL, and a result of text_buffer
            // or more means the text was cut.
            const int r = xkb_->compose_state_get_utf8(compose, buffer, text_buffer);
            if (r >= 1 && r < static_cast<int>(text_buffer))
                bytes = std::string_view(buffer, static_cast<std::size_t>(r));
            xkb_->compose_state_reset(compose);
            break;
        }
        case XKB_COMPOSE_CANCELLED:
            // The key that broke the sequence types nothing, and the next one starts afresh.
            xkb_->compose_state_reset(compose);
            break;
        }
    } else {
        const int r =
            xkb_->state_key_get_utf8(static_cast<xkb_state*>(state_), keycode, buffer, text_buffer);
        if (r >= 1 && r < static_cast<int>(text_buffer))
            bytes = std::string_view(buffer, static_cast<std::size_t>(r));
    }
    if (bytes.empty())
        return;
    std::string text = sanitized(bytes);
    // Keys such as Backspace and Return convert to control characters; they are reported as keys
    // only.
    if (has_control_character(text))
        return;
    events.push_back(TextEvent{std::move(text)});
}

// Sends a release without modifiers for each held key and empties its slot, so a real release
// arriving later finds nothing and is not reported twice.
void X11Keyboard::release_held_keys(std::vector<Event>& events) {
    for (std::optional<Key>& held : held_keys_) {
        if (!held)
            continue;
        events.push_back(KeyEvent{*held, false, false, Modifiers::none()});
        held.reset();
    }
    if (compose_state_ != nullptr)
        xkb_->compose_state_reset(static_cast<xkb_compose_state*>(compose_state_));
}

} // namespace rudez::child
