// A later build must treat the plug-in editor's window the same for the same host and the same
// keys: which parent windows it accepts and how it lays its pixels out for them, how it cuts a
// frame into uploads, which sizes and scales it takes, and which key and text events every key
// of the X server's keyboard gives under every modifier and through the locale's compose
// table. A changed mask, shift or keysym range silently mangles the picture in some hosts or
// types the wrong character. So each is driven over a deterministic sweep and everything it
// returns (formats, converted words, tiles, error texts, events) is folded into one FNV-1a
// digest per group; the keyboard group runs under a private X server.
//
// After an intended change, run the test with OSTINEL_PRINT_REFERENCE=1 and paste the table it
// prints over `references` below.

#include "rudez/child/editor.hpp"
#include "rudez/child/keyboard.hpp"
#include "rudez/child/window.hpp"

#include "embedder.hpp"
#include "test_support/digest.hpp"
#include "test_support/reference_table.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <limits>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <xkbcommon/xkbcommon-keysyms.h>

namespace rudez::child {
namespace {

/// The digest with the editor's keys and events.
struct Digest : test_support::Digest {
    void add_key(std::optional<Key> key) {
        add(key ? static_cast<std::uint64_t>(*key) : 0xFFFFULL);
    }
    void add_events(const std::vector<Event>& events) {
        add(events.size());
        for (const Event& e : events) {
            if (const auto* k = std::get_if<KeyEvent>(&e)) {
                add(1);
                add(static_cast<std::uint64_t>(k->key));
                add(k->pressed + 2U * k->repeat + 4U * k->modifiers.alt + 8U * k->modifiers.ctrl +
                    16U * k->modifiers.shift + 32U * k->modifiers.command);
            } else if (const auto* t = std::get_if<TextEvent>(&e)) {
                add(2);
                add_text(t->text);
            } else {
                add(3);
            }
        }
    }
};

void fold_error(Digest& d, const ChildWindowError& e) {
    d.add(static_cast<std::uint64_t>(e.kind));
    d.add_text(e.message());
    d.add_text(e.debug_text());
}

/// Latin-1 keysyms are their characters, as the keymap library says; others have none here.
std::uint32_t latin1_character(std::uint32_t keysym) {
    return (keysym >= 0x20 && keysym < 0x7F) || (keysym >= 0xA0 && keysym <= 0xFF) ? keysym : 0u;
}

// ---- the groups -----------------------------------------------------------------------------

/// The toolkit key of every short name (each printable character, function key names in and
/// past the toolkit's range, odd spellings) and of every keysym in the Latin-1, keypad,
/// function and editing ranges.
std::uint64_t key_names() {
    Digest d;
    for (int c = 0x20; c < 0x7F; ++c)
        d.add_key(key_from_name(std::string(1, static_cast<char>(c))));
    for (int f = 0; f <= 25; ++f)
        d.add_key(key_from_name("F" + std::to_string(f)));
    for (const char* name : {"", "F", "f1", "F01", "F1 ", "ab", "\xC3\xA9", "Esc", "FF"})
        d.add_key(key_from_name(name));
    for (std::uint32_t keysym = 0; keysym < 0x200; ++keysym)
        d.add_key(key_of_keysym(keysym, latin1_character));
    for (std::uint32_t keysym = 0xFE00; keysym <= 0xFFFF; ++keysym)
        d.add_key(key_of_keysym(keysym, latin1_character));
    for (const std::uint32_t keysym : {0x1000000u + 0xE9u, 0x10000A0u, 0x1008FF13u, 0xFFFFFFFFu})
        d.add_key(key_of_keysym(keysym, latin1_character));
    return d.value;
}

/// The pixel format of parents of every depth, class, mask order, pixmap format and byte
/// order (or the error text of one that is not supported), and every renderer word a set of
/// formats is sent as.
std::uint64_t pixel_formats() {
    Digest d;
    const std::uint32_t words[] = {0x00000000u, 0xFFFFFFFFu, 0x80402010u,
                                   0xFF123456u, 0x01020304u, 0x7F00FF80u};
    struct Masks {
        std::uint32_t red, green, blue;
    };
    const Masks masks[] = {{0xFF0000, 0xFF00, 0xFF},       {0xFF, 0xFF00, 0xFF0000},
                           {0xFF000000, 0xFF0000, 0xFF00}, {0xFF00, 0xFF0000, 0xFF000000},
                           {0x3FF00000, 0xFFC00, 0x3FF},   {0xF800, 0x7E0, 0x1F},
                           {0xFF0000, 0xFF0000, 0xFF},     {0x00FF00, 0xFF0000, 0xFF}};
    for (const std::uint8_t depth : std::initializer_list<std::uint8_t>{1, 8, 16, 24, 30, 32})
        for (const std::uint8_t visual_class :
             {XCB_VISUAL_CLASS_TRUE_COLOR, XCB_VISUAL_CLASS_DIRECT_COLOR,
              XCB_VISUAL_CLASS_PSEUDO_COLOR})
            for (const Masks& m : masks)
                for (const std::uint8_t bpp : std::initializer_list<std::uint8_t>{16, 24, 32})
                    for (const std::uint8_t order : std::initializer_list<std::uint8_t>{0, 1}) {
                        VisualFacts facts;
                        facts.depth = depth;
                        facts.visual_class = visual_class;
                        facts.red_mask = m.red;
                        facts.green_mask = m.green;
                        facts.blue_mask = m.blue;
                        facts.format_depth = depth;
                        facts.bits_per_pixel = bpp;
                        facts.scanline_pad = bpp == 24 ? 8 : 32;
                        facts.image_byte_order = order;
                        const auto format = derive_pixel_format(facts);
                        d.add(format.has_value());
                        if (!format) {
                            fold_error(d, format.error());
                            continue;
                        }
                        d.add(format->has_alpha);
                        d.add(std::uint64_t{format->alpha_shift} |
                              std::uint64_t{format->red_shift} << 8 |
                              std::uint64_t{format->green_shift} << 16 |
                              std::uint64_t{format->blue_shift} << 24 |
                              std::uint64_t{format->depth} << 32 |
                              std::uint64_t{format->byte_order} << 40);
                        d.add(sends_unchanged(*format));
                        for (const std::uint32_t w : words)
                            d.add(convert_pixel(w, *format));
                    }
    // A pixmap format that does not match the visual's depth, and odd scanline pads.
    for (const std::uint8_t format_depth : std::initializer_list<std::uint8_t>{24, 32})
        for (const std::uint8_t pad : std::initializer_list<std::uint8_t>{8, 16, 32, 64}) {
            VisualFacts facts;
            facts.depth = 24;
            facts.format_depth = format_depth;
            facts.scanline_pad = pad;
            const auto format = derive_pixel_format(facts);
            d.add(format.has_value());
            if (!format)
                fold_error(d, format.error());
        }
    // Formats made by hand: each shift and byte order.
    for (const std::uint8_t byte_order : std::initializer_list<std::uint8_t>{0, 1})
        for (const bool alpha : {false, true})
            for (const std::uint8_t shift : std::initializer_list<std::uint8_t>{0, 8, 16, 24}) {
                PixelFormat f;
                f.has_alpha = alpha;
                f.alpha_shift = static_cast<std::uint8_t>((shift + 24) % 32);
                f.red_shift = shift;
                f.green_shift = static_cast<std::uint8_t>((shift + 8) % 32);
                f.blue_shift = static_cast<std::uint8_t>((shift + 16) % 32);
                f.depth = alpha ? 32 : 24;
                f.byte_order = byte_order;
                d.add(sends_unchanged(f));
                for (const std::uint32_t w : words)
                    d.add(convert_pixel(w, f));
            }
    return d.value;
}

/// The upload tiles of frames from one pixel to the largest over request limits from none to
/// plenty, the sizes and scales the editor accepts, and every error text of the window.
std::uint64_t sizes_and_uploads() {
    Digest d;
    const std::uint64_t limits[] = {
        0,      4,       28,      100,      4096,
        262140, 1048576, 4194300, 16777212, std::numeric_limits<std::uint64_t>::max()};
    const std::uint32_t sides[] = {0, 1, 7, 64, 513, 1000, 4096, 8192, 8193};
    for (const std::uint64_t limit : limits)
        for (const std::uint32_t w : sides)
            for (const std::uint32_t h : sides) {
                const auto tiles = plan_upload_tiles(limit, w, h);
                d.add(tiles.has_value());
                if (tiles)
                    d.add(std::uint64_t{tiles->width} << 32 | tiles->height);
                else
                    fold_error(d, tiles.error());
            }
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    for (const std::uint64_t w : {0ULL, 1ULL, 2048ULL, 4096ULL, 8192ULL, 8193ULL})
        for (const std::uint64_t h : {0ULL, 1ULL, 2048ULL, 4096ULL, 4097ULL, 8192ULL})
            for (const float scale : {1.0f, 0.0f, -2.0f, 100.0f, nan, inf}) {
                d.add(editor_size_valid(w, h, scale));
                d.add(size_in_range(w, h));
            }
    for (const float factor : {-1.0f, 0.0f, 0.25f, 0.4999f, 0.5f, 0.75f, 1.0f, 1.5f, 2.0f, 3.99f,
                               4.0f, 4.01f, 100.0f, inf, -inf})
        d.add(static_cast<std::uint64_t>(std::llround(editor_scale(factor) * 65536.0f)));
    d.add(std::isnan(editor_scale(nan)) ? 1 : 0);
    for (int kind = 0; kind <= static_cast<int>(ChildWindowError::Kind::keyboard); ++kind) {
        ChildWindowError e;
        e.kind = static_cast<ChildWindowError::Kind>(kind);
        e.detail = "detail " + std::to_string(kind);
        e.expected = 640 * 480;
        e.given = 17;
        fold_error(d, e);
    }
    return d.value;
}

constexpr std::uint16_t shift_mask = 0x0001;
constexpr std::uint16_t lock_mask = 0x0002;
constexpr std::uint16_t control_mask = 0x0004;
constexpr std::uint16_t mod1_mask = 0x0008;
constexpr std::uint16_t mod2_mask = 0x0010;
constexpr std::uint16_t mod4_mask = 0x0040;
constexpr std::uint16_t mod5_mask = 0x0080;
constexpr std::uint16_t group2 = 0x2000;

class ChildKeyboardFingerprint : public ::testing::Test {
public:
    void SetUp() override {
        REQUIRE_X_SERVER();
        ::setenv("LC_ALL", "C.UTF-8", 1);
        embedder_ = std::make_unique<testing::Embedder>();
        // The spare key may have been given a keysym by another test of this process.
        embedder_->remap_spare_key(XKB_KEY_F13);
        remake();
    }
    void TearDown() override { ::unsetenv("LC_ALL"); }
    void remake() {
        auto made = X11Keyboard::create();
        ASSERT_TRUE(made.has_value()) << made.error().message();
        keyboard_ = std::move(*made);
    }
    std::vector<Event> key(std::uint8_t keycode, std::uint16_t state, bool pressed) {
        xcb_key_press_event_t event{};
        event.response_type = pressed ? XCB_KEY_PRESS : XCB_KEY_RELEASE;
        event.detail = keycode;
        event.state = state;
        std::vector<Event> events;
        keyboard_->translate(event, pressed, events);
        return events;
    }
    std::uint8_t code(std::uint32_t keysym) { return embedder_->keycode_of(keysym).value_or(0); }

    std::unique_ptr<testing::Embedder> embedder_;
    std::unique_ptr<X11Keyboard> keyboard_;
};

/// Every key code of the server's keyboard under every modifier mask (Shift, Caps Lock,
/// Control, Alt, Num Lock, Super, the third level, the second group and combinations):
/// pressed, pressed again as a repeat, and released; held keys released at once; and dead
/// keys and the compose key fed through the locale's compose table, finished, cancelled and
/// abandoned.
std::uint64_t keyboard_sweep(ChildKeyboardFingerprint& t) {
    Digest d;
    const std::uint16_t states[] = {0,
                                    shift_mask,
                                    lock_mask,
                                    control_mask,
                                    mod1_mask,
                                    mod2_mask,
                                    mod4_mask,
                                    mod5_mask,
                                    group2,
                                    shift_mask | lock_mask,
                                    shift_mask | control_mask,
                                    shift_mask | mod2_mask,
                                    shift_mask | mod5_mask,
                                    control_mask | mod1_mask};
    for (const std::uint16_t state : states)
        for (int keycode = 8; keycode <= 255; ++keycode) {
            const auto code = static_cast<std::uint8_t>(keycode);
            d.add_events(t.key(code, state, true));
            d.add_events(t.key(code, state, true));
            d.add_events(t.key(code, static_cast<std::uint16_t>(state ^ shift_mask), false));
            d.add_events(t.key(code, state, false)); // no longer held: nothing
        }
    // Several keys held, then all released at once in key code order.
    for (const std::uint32_t keysym : {XKB_KEY_z, XKB_KEY_a, XKB_KEY_Left, XKB_KEY_KP_5})
        d.add_events(t.key(t.code(keysym), shift_mask, true));
    std::vector<Event> released;
    t.keyboard_->release_held_keys(released);
    d.add_events(released);
    released.clear();
    t.keyboard_->release_held_keys(released);
    d.add_events(released);

    // Compose sequences: each dead key (and the compose key) before vowels, a space, a digit,
    // Escape, and twice in a row; abandoned by a loss of focus half way.
    const std::uint32_t dead_keys[] = {XKB_KEY_dead_acute,      XKB_KEY_dead_grave,
                                       XKB_KEY_dead_circumflex, XKB_KEY_dead_diaeresis,
                                       XKB_KEY_dead_tilde,      XKB_KEY_Multi_key};
    const std::uint32_t followers[] = {XKB_KEY_a,     XKB_KEY_e, XKB_KEY_o,     XKB_KEY_n,
                                       XKB_KEY_space, XKB_KEY_1, XKB_KEY_Escape};
    int composed = 0; // texts beyond ASCII: made by the compose table
    const auto typed = [&](const std::vector<Event>& events) {
        for (const Event& e : events)
            if (const auto* text = std::get_if<TextEvent>(&e))
                composed += static_cast<unsigned char>(text->text[0]) >= 0x80;
        d.add_events(events);
    };
    for (const std::uint32_t dead : dead_keys) {
        const std::uint8_t spare = t.embedder_->remap_spare_key(dead);
        t.remake();
        d.add(t.keyboard_->has_compose());
        for (const std::uint32_t follower : followers)
            for (const std::uint16_t state : {std::uint16_t{0}, shift_mask}) {
                d.add_events(t.key(spare, 0, true));
                d.add_events(t.key(spare, 0, false));
                const std::uint8_t code = t.code(follower);
                typed(t.key(code, state, true));
                d.add_events(t.key(code, state, false));
            }
        // The compose key's two-key sequences ("o" then "c", "-" then "-").
        for (const auto& [first, second] :
             {std::pair{XKB_KEY_o, XKB_KEY_c}, std::pair{XKB_KEY_minus, XKB_KEY_minus},
              std::pair{XKB_KEY_a, XKB_KEY_e}}) {
            d.add_events(t.key(spare, 0, true));
            d.add_events(t.key(spare, 0, false));
            d.add_events(t.key(t.code(first), 0, true));
            d.add_events(t.key(t.code(first), 0, false));
            typed(t.key(t.code(second), 0, true));
            d.add_events(t.key(t.code(second), 0, false));
        }
        d.add_events(t.key(spare, 0, true));
        d.add_events(t.key(spare, 0, true));
        d.add_events(t.key(spare, 0, false));
        d.add_events(t.key(t.code(XKB_KEY_a), 0, true));
        d.add_events(t.key(t.code(XKB_KEY_a), 0, false));
        d.add_events(t.key(spare, 0, true));
        released.clear();
        t.keyboard_->release_held_keys(released);
        d.add_events(released);
        d.add_events(t.key(t.code(XKB_KEY_e), 0, true));
        d.add_events(t.key(t.code(XKB_KEY_e), 0, false));
    }
    t.embedder_->remap_spare_key(XKB_KEY_F13);
    // The sweep must reach the compose table to mean anything.
    EXPECT_GT(composed, 20);
    return d.value;
}

using test_support::Reference;
const Reference references[] = {
    {"key names", 0xcd9faeaf1c3e4f60ULL},
    {"pixel formats", 0x09e06121961a1e6bULL},
    {"sizes and uploads", 0x8ef3df36ce14e2eeULL},
    {"keyboard", 0x6f92b5878a78fa90ULL},
};

/// Compares one group's digest with its reference, and adds its line to the printed table.
void check(std::string& table, const char* name, std::uint64_t got) {
    test_support::check_reference(references, name, got, table, "the results changed");
}

TEST(ChildFingerprint, FormatsTilesSizesAndKeyNamesAsBefore) {
    std::string table = "const Reference references[] = {\n";
    check(table, "key names", key_names());
    check(table, "pixel formats", pixel_formats());
    check(table, "sizes and uploads", sizes_and_uploads());
    test_support::print_reference_table(table); // the keyboard's line follows, then the table's end
}

TEST_F(ChildKeyboardFingerprint, EveryKeyUnderEveryModifierAsBefore) {
    std::string table;
    check(table, "keyboard", keyboard_sweep(*this));
    test_support::print_reference_table(table + "};\n");
}

} // namespace
} // namespace rudez::child
