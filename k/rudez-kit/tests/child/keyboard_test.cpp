/*
 * Checks how key names, keysyms and raw X key events become the toolkit's key and text events. The
 * first tests call plain functions and need no X server; the KeyboardTest ones take key codes from
 * the server's keymap, build the X events by hand and pass them straight to translate(). The
 * keyboard carries state from one event to the next, namely the keys held and a half-typed
 * dead-key sequence, so the order of presses and releases within a test matters. A test that
 * changes the keymap must call remake() before it presses the changed key.
 */
#include "rudez/child/keyboard.hpp"

#include "embedder.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <variant>

#include <unistd.h>

#include <xkbcommon/xkbcommon-keysyms.h>

namespace rudez::child {
namespace {

using testing::Embedder;

// State bits of an X key event, as the core protocol numbers them. The tests below use mod1 as Alt
// and mod4 as Super.
constexpr std::uint16_t shift = 0x0001;
constexpr std::uint16_t control = 0x0004;
constexpr std::uint16_t mod1 = 0x0008;
constexpr std::uint16_t mod2 = 0x0010; // NumLock on the usual keymaps
constexpr std::uint16_t mod4 = 0x0040;

// Passed to key_of_keysym as its way from a keysym to a character. Keysyms 0x20 to 0x7E equal
// their ASCII codes, so they are returned unchanged; 0 means the keysym has no character.
std::uint32_t ascii_character(std::uint32_t keysym) {
    return keysym >= 0x20 && keysym < 0x7F ? keysym : (keysym == XKB_KEY_eacute ? 0xE9u : 0u);
}

TEST(KeyNames, NamesTheToolkitsKeys) {
    struct Case {
        const char* name;
        std::optional<Key> key;
    };
    // F0 and F13 lie just outside the range F1 to F12, and F01 shows that a leading zero is not
    // accepted. Letters match in either case, while a name of two letters or none matches nothing.
    const Case cases[] = {
        {"F1", Key::F1},       {"F12", Key::F12},   {"F13", std::nullopt}, {"F0", std::nullopt},
        {"F01", std::nullopt}, {"a", Key::A},       {"Z", Key::Z},         {"7", Key::Num7},
        {" ", Key::Space},     {"-", Key::Minus},   {"+", Key::Plus},      {",", Key::Comma},
        {".", Key::Period},    {"/", std::nullopt}, {"", std::nullopt},    {"ab", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(key_from_name(c.name), c.key) << '"' << c.name << '"';
}

TEST(KeyNames, KeysymsMapToKeys) {
    struct Case {
        std::uint32_t keysym;
        std::optional<Key> key;
    };
    // Keypad and Shift+Tab keysyms must land on the same keys as their plain forms. The two last
    // cases fail in different ways: eacute has a character (0xE9) that is no key, Shift_L has no
    // character at all.
    const Case cases[] = {
        {XKB_KEY_KP_Enter, Key::Enter},
        {XKB_KEY_ISO_Left_Tab, Key::Tab},
        {XKB_KEY_KP_Down, Key::ArrowDown},
        {XKB_KEY_KP_Prior, Key::PageUp},
        {XKB_KEY_Next, Key::PageDown},
        {XKB_KEY_KP_Delete, Key::Delete},
        {XKB_KEY_F1, Key::F1},
        {XKB_KEY_F12, Key::F12},
        {XKB_KEY_F13, std::nullopt},
        {XKB_KEY_a, Key::A},
        {XKB_KEY_space, Key::Space},
        {XKB_KEY_eacute, std::nullopt},
        {XKB_KEY_Shift_L, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(key_of_keysym(c.keysym, ascii_character), c.key) << std::hex << c.keysym;
}

// A key whose character lies beyond ASCII is no toolkit key, even when the character's low byte
// spells one: a Polish "Ł" (U+0141) must not arrive as the A key.
TEST(KeyNames, CharactersBeyondAsciiAreNoKeys) {
    struct Case {
        std::uint32_t keysym; // taken as the character itself below
        std::optional<Key> key;
    };
    // The low byte of each large value spells a real key: 0x141, 0x1F641, 0xD841 and 0x110041 end
    // in 0x41 (A), 0x161 in 0x61 (a) and 0x4E37 in 0x37 (7). Cutting the character to eight bits
    // would therefore turn these cases into keys. 0x110041 also lies past the last Unicode
    // character, U+10FFFF.
    const Case cases[] = {
        {0x41, Key::A},           {0x7E, std::nullopt}, // '~' is no toolkit key
        {0x141, std::nullopt},    {0x161, std::nullopt},  {0x4E37, std::nullopt},
        {0x1F641, std::nullopt},  {0xD841, std::nullopt}, // a surrogate is no character
        {0x110041, std::nullopt}, {0x0, std::nullopt},
    };
    const auto itself = [](std::uint32_t keysym) { return keysym; };
    for (const Case& c : cases)
        EXPECT_EQ(key_of_keysym(c.keysym, itself), c.key) << std::hex << c.keysym;
}

// The order is LC_ALL, LC_CTYPE, LANG. The variables belong to the whole process, so each case
// sets or clears all three, and the test leaves them unset.
TEST(ComposeLocale, FirstSetNonEmptyVariableElseCUtf8) {
    // A null value removes the variable and "" sets it to nothing; the cases need both, since a
    // variable that is set but empty must be passed over like a missing one.
    const auto set = [](const char* name, const char* value) {
        if (value != nullptr)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    };
    struct Case {
        const char* lc_all;
        const char* lc_ctype;
        const char* lang;
        const char* expected;
    };
    // In the second case the empty LC_ALL is skipped and LC_CTYPE wins over LANG. In the last,
    // LC_ALL is the single byte 0xFF, which cannot occur in UTF-8, and the result is the same
    // default as with nothing set.
    const Case cases[] = {
        {nullptr, nullptr, nullptr, "C.UTF-8"},
        {"", "de_DE.UTF-8", "fr_FR.UTF-8", "de_DE.UTF-8"},
        {"en_GB.UTF-8", "de_DE.UTF-8", nullptr, "en_GB.UTF-8"},
        {nullptr, nullptr, "fr_FR.UTF-8", "fr_FR.UTF-8"},
        {"\xff", nullptr, nullptr, "C.UTF-8"},
    };
    for (const Case& c : cases) {
        set("LC_ALL", c.lc_all);
        set("LC_CTYPE", c.lc_ctype);
        set("LANG", c.lang);
        EXPECT_EQ(compose_locale(), c.expected);
    }
    ::unsetenv("LC_ALL");
    ::unsetenv("LC_CTYPE");
    ::unsetenv("LANG");
}

class KeyboardTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The skip returns from SetUp, so both pointers stay null; googletest then does not run
        // the test's body, which would use them.
        REQUIRE_X_SERVER();
        ::setenv("LC_ALL", "C.UTF-8", 1);
        embedder_ = std::make_unique<Embedder>();
        remake();
    }
    // Replaces the keyboard with a new one that sees the keymap and environment as they are now.
    // Held keys and an unfinished compose sequence go with the old one.
    void remake() {
        auto made = X11Keyboard::create();
        ASSERT_TRUE(made.has_value()) << made.error().message();
        keyboard_ = std::move(*made);
    }
    // A keysym missing from the keymap fails the test but still returns a value, 0, which no X key
    // has: key codes start at 8.
    std::uint8_t code(std::uint32_t keysym) {
        auto found = embedder_->keycode_of(keysym);
        EXPECT_TRUE(found.has_value()) << std::hex << keysym;
        return found.value_or(0);
    }
    // Returns the events of this one call, since the vector starts empty each time. Just the type,
    // key code and modifier state are filled in; the event's other fields stay zero.
    std::vector<Event> press(std::uint8_t keycode, std::uint16_t state = 0, bool pressed = true) {
        xcb_key_press_event_t event{};
        event.response_type = pressed ? XCB_KEY_PRESS : XCB_KEY_RELEASE;
        event.detail = keycode;
        event.state = state;
        std::vector<Event> events;
        keyboard_->translate(event, pressed, events);
        return events;
    }
    std::vector<Event> release(std::uint8_t keycode, std::uint16_t state = 0) {
        return press(keycode, state, false);
    }

    std::unique_ptr<Embedder> embedder_;
    std::unique_ptr<X11Keyboard> keyboard_;
};

// The command flag follows ctrl, so a Control press must report both. Super has no argument here
// because it is expected to set none of these flags.
Modifiers mods(bool shift_on, bool ctrl, bool alt) {
    Modifiers m;
    m.shift = shift_on;
    m.ctrl = ctrl;
    m.command = ctrl;
    m.alt = alt;
    return m;
}

TEST_F(KeyboardTest, PressesGiveKeyEventsThenText) {
    const std::uint8_t a = code(XKB_KEY_a);
    struct Case {
        const char* what;
        std::uint8_t keycode;
        std::uint16_t state;
        std::vector<Event> expected;
    };
    // Text follows the key event for plain and shifted characters, but not while Control, Alt or
    // Super is down: "super a" expects no modifier flag and still no text. Enter, Tab and Escape
    // stand for control characters, and these give no text event either.
    const Case cases[] = {
        {"shift a",
         a,
         shift,
         {KeyEvent{Key::A, true, false, mods(true, false, false)}, TextEvent{"A"}}},
        {"control c",
         code(XKB_KEY_c),
         control,
         {KeyEvent{Key::C, true, false, mods(false, true, false)}}},
        {"control x",
         code(XKB_KEY_x),
         control,
         {KeyEvent{Key::X, true, false, mods(false, true, false)}}},
        {"control v",
         code(XKB_KEY_v),
         control,
         {KeyEvent{Key::V, true, false, mods(false, true, false)}}},
        {"alt a", a, mod1, {KeyEvent{Key::A, true, false, mods(false, false, true)}}},
        {"super a", a, mod4, {KeyEvent{Key::A, true, false, mods(false, false, false)}}},
        {"keypad enter",
         code(XKB_KEY_KP_Enter),
         0,
         {KeyEvent{Key::Enter, true, false, mods(false, false, false)}}},
        {"shift tab",
         code(XKB_KEY_Tab),
         shift,
         {KeyEvent{Key::Tab, true, false, mods(true, false, false)}}},
        {"escape",
         code(XKB_KEY_Escape),
         0,
         {KeyEvent{Key::Escape, true, false, mods(false, false, false)}}},
        {"space",
         code(XKB_KEY_space),
         0,
         {KeyEvent{Key::Space, true, false, mods(false, false, false)}, TextEvent{" "}}},
    };
    for (const Case& c : cases) {
        // Each case ends with a release. Without it the next case on the same key, such as "alt a"
        // after "shift a", would arrive as a repeat and fail the check below.
        std::vector<Event> events = press(c.keycode, c.state);
        EXPECT_EQ(events.size(), c.expected.size()) << c.what;
        // A wrong event count does not stop the test, so the loop runs over the shorter list to
        // keep both indices in range.
        for (std::size_t i = 0; i < std::min(events.size(), c.expected.size()); ++i) {
            if (const auto* key = std::get_if<KeyEvent>(&c.expected[i])) {
                const auto* got = std::get_if<KeyEvent>(&events[i]);
                ASSERT_NE(got, nullptr) << c.what;
                EXPECT_EQ(got->key, key->key) << c.what;
                EXPECT_TRUE(got->pressed) << c.what;
                EXPECT_FALSE(got->repeat) << c.what;
                EXPECT_EQ(got->modifiers, key->modifiers) << c.what;
            } else {
                const auto* got = std::get_if<TextEvent>(&events[i]);
                ASSERT_NE(got, nullptr) << c.what;
                EXPECT_EQ(got->text, std::get<TextEvent>(c.expected[i]).text) << c.what;
            }
        }
        (void)release(c.keycode, c.state);
    }
}

// A release is matched with what its key code reported when pressed, so it needs an earlier press,
// and Shift changes the modifiers but not the key.
TEST_F(KeyboardTest, ReleasesReportTheKeyOfThePress) {
    const std::uint8_t a = code(XKB_KEY_a);
    // A release of a key pressed before the keyboard existed reports nothing.
    EXPECT_TRUE(release(a).empty());

    // Pressed as A, released with Shift held: still A, with the modifiers of the release.
    (void)press(a);
    const std::vector<Event> released = release(a, shift);
    // A release gives the key event alone, without text.
    ASSERT_EQ(released.size(), 1u);
    const auto& key = std::get<KeyEvent>(released[0]);
    EXPECT_EQ(key.key, Key::A);
    EXPECT_FALSE(key.pressed);
    EXPECT_TRUE(key.modifiers.shift);
}

TEST_F(KeyboardTest, RepeatedPressSetsRepeat) {
    const std::uint8_t a = code(XKB_KEY_a);
    EXPECT_FALSE(std::get<KeyEvent>(press(a)[0]).repeat);
    // A second press with no release between them is how a held key shows itself here. Text comes
    // with the repeat too, so a held key goes on typing.
    const std::vector<Event> again = press(a);
    EXPECT_TRUE(std::get<KeyEvent>(again[0]).repeat);
    EXPECT_EQ(std::get<TextEvent>(again[1]).text, "a");
}

// The key a key code first reported stays the one it repeats and releases, whatever the
// modifiers of the repeat map it to: otherwise the first key would stay held in the interface.
TEST_F(KeyboardTest, RepeatedPressWithOtherModifiersKeepsTheKeyOfThePress) {
    struct Case {
        const char* what;
        std::uint32_t keysym;
        std::uint16_t repeat_state;
        Key key;
    };
    const Case cases[] = {
        {"6, then Shift makes it ^, which names no key", XKB_KEY_6, shift, Key::Num6},
        {"keypad End, then NumLock makes it 1", XKB_KEY_KP_End, mod2, Key::End},
    };
    for (const Case& c : cases) {
        const std::uint8_t keycode = code(c.keysym);
        // With no modifiers the code gives its unshifted keysym, which is what code() searched
        // for, so this press settles the key for the checks that follow.
        ASSERT_EQ(std::get<KeyEvent>(press(keycode)[0]).key, c.key) << c.what;
        const std::vector<Event> again = press(keycode, c.repeat_state);
        // An empty result becomes a null pointer, so a repeat that reports nothing fails at the
        // assertion instead of reading past the end.
        const auto* repeated = again.empty() ? nullptr : std::get_if<KeyEvent>(&again[0]);
        ASSERT_NE(repeated, nullptr) << c.what << ": the repeat reports a key";
        EXPECT_EQ(repeated->key, c.key) << c.what;
        EXPECT_TRUE(repeated->pressed && repeated->repeat) << c.what;
        const std::vector<Event> released = release(keycode, c.repeat_state);
        ASSERT_EQ(released.size(), 1u) << c.what << ": the release reports the key";
        EXPECT_EQ(std::get<KeyEvent>(released[0]).key, c.key) << c.what;
        std::vector<Event> rest;
        // The release above must have cleared the key, although its modifiers map the code to
        // something else.
        keyboard_->release_held_keys(rest);
        EXPECT_TRUE(rest.empty()) << c.what;

        // Held across the repeat, the first key is what losing the focus releases.
        (void)press(keycode);
        (void)press(keycode, c.repeat_state);
        // The vector is known to be empty from the check above, so its size counts this call
        // alone. The call also lets go of the key before the next case.
        keyboard_->release_held_keys(rest);
        ASSERT_EQ(rest.size(), 1u) << c.what;
        EXPECT_EQ(std::get<KeyEvent>(rest[0]).key, c.key) << c.what;
    }
}

// The higher key code is pressed first, so events given in the order of the presses would fail.
// With a at 38 and z at 52, for example, z goes down first but A must be released first.
TEST_F(KeyboardTest, ReleasingHeldKeysGoesInKeyCodeOrderWithoutModifiers) {
    const std::uint8_t a = code(XKB_KEY_a);
    const std::uint8_t z = code(XKB_KEY_z);
    (void)press(std::max(a, z), shift);
    (void)press(std::min(a, z), control);
    std::vector<Event> events;
    keyboard_->release_held_keys(events);
    ASSERT_EQ(events.size(), 2u);
    const auto& first = std::get<KeyEvent>(events[0]);
    const auto& second = std::get<KeyEvent>(events[1]);
    EXPECT_EQ(first.key, a < z ? Key::A : Key::Z);
    EXPECT_EQ(second.key, a < z ? Key::Z : Key::A);
    for (const KeyEvent* k : {&first, &second}) {
        EXPECT_FALSE(k->pressed);
        EXPECT_FALSE(k->repeat);
        EXPECT_EQ(k->modifiers, Modifiers::none());
    }
    events.clear();
    keyboard_->release_held_keys(events);
    EXPECT_TRUE(events.empty());
    // The key was already reported as released, so the real release that comes later must not
    // report it again.
    EXPECT_TRUE(release(a).empty());
}

TEST_F(KeyboardTest, FunctionKeysPastTheToolkitsGiveNothing) {
    // The toolkit's keys end at F12; F13 has no character either.
    const std::uint8_t f13 = embedder_->remap_spare_key(XKB_KEY_F13);
    // The keyboard made in SetUp was built before the key was remapped, so a new one is needed to
    // see F13.
    remake();
    EXPECT_TRUE(press(f13).empty());
    const std::vector<Event> f1 = press(code(XKB_KEY_F1));
    ASSERT_EQ(f1.size(), 1u);
    EXPECT_EQ(std::get<KeyEvent>(f1[0]).key, Key::F1);
}

TEST_F(KeyboardTest, DeadKeysComposeWithTheLocalesTable) {
    const std::uint8_t dead = embedder_->remap_spare_key(XKB_KEY_dead_acute);
    remake();
    ASSERT_TRUE(keyboard_->has_compose());
    const std::uint8_t e = code(XKB_KEY_e);

    EXPECT_TRUE(press(dead).empty()); // composing: no key, no text
    (void)release(dead);
    // The key that ends the sequence still reports itself as E; just its text is replaced by the
    // composed character.
    std::vector<Event> composed = press(e);
    ASSERT_EQ(composed.size(), 2u);
    EXPECT_EQ(std::get<KeyEvent>(composed[0]).key, Key::E);
    EXPECT_EQ(std::get<TextEvent>(composed[1]).text, "\xC3\xA9"); // é
    (void)release(e);

    // A sequence the table lacks is cancelled: no text, and composing starts afresh.
    (void)press(dead);
    // Escape shows up as its own key event, and the accent it cancelled leaves no text behind.
    const std::vector<Event> cancelled = press(code(XKB_KEY_Escape));
    ASSERT_EQ(cancelled.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<KeyEvent>(cancelled[0]));
    composed = press(e);
    ASSERT_EQ(composed.size(), 2u);
    EXPECT_EQ(std::get<TextEvent>(composed[1]).text, "e");

    // Losing focus in the middle of a sequence abandons it.
    (void)press(dead);
    std::vector<Event> released;
    // Besides releasing held keys, this call must forget the pending accent; otherwise the next e
    // would type é.
    keyboard_->release_held_keys(released);
    EXPECT_EQ(std::get<TextEvent>(press(e)[1]).text, "e");
}

// A compose table (here the user's own, named by XCOMPOSEFILE) may give several characters for
// one sequence: all of them arrive, in one text event. A result longer than the keyboard's text
// buffer is dropped whole rather than cut short.
TEST_F(KeyboardTest, ComposedTextKeepsEveryCharacterAndDropsAnOverlongResult) {
    // One file per process: copies of the suite may run this test at the same moment.
    const std::string path =
        ::testing::TempDir() + "rudez-keyboard-test-" + std::to_string(::getpid()) + ".XCompose";
    const std::string overlong(200, 'z');
    {
        // The inner block closes the file, which writes it out in full before the keyboard reads
        // it.
        std::ofstream file(path);
        // The table has these two sequences and no include line. The first result is three
        // characters in five bytes: two for each é and one for t.
        file << "<dead_acute> <e> : \"\xC3\xA9t\xC3\xA9\"\n"
             << "<dead_acute> <a> : \"" << overlong << "\"\n";
    }
    const char* before = std::getenv("XCOMPOSEFILE");
    // Copied because the setenv call below may invalidate the pointer; afterwards the pointer is
    // used just to tell whether the variable was set.
    const std::string saved = before != nullptr ? before : "";
    ::setenv("XCOMPOSEFILE", path.c_str(), 1);
    const std::uint8_t dead = embedder_->remap_spare_key(XKB_KEY_dead_acute);
    remake();
    if (before != nullptr)
        ::setenv("XCOMPOSEFILE", saved.c_str(), 1);
    else
        ::unsetenv("XCOMPOSEFILE");
    // The variable and the file are dealt with before the next assertion, which would leave the
    // test at once if it failed.
    std::remove(path.c_str());
    ASSERT_TRUE(keyboard_->has_compose());

    EXPECT_TRUE(press(dead).empty());
    (void)release(dead);
    std::vector<Event> composed = press(code(XKB_KEY_e));
    ASSERT_EQ(composed.size(), 2u);
    EXPECT_EQ(std::get<TextEvent>(composed[1]).text, "\xC3\xA9t\xC3\xA9"); // été
    (void)release(code(XKB_KEY_e));

    (void)press(dead);
    (void)release(dead);
    composed = press(code(XKB_KEY_a));
    // The key event still arrives; the 200-character text is what gets dropped.
    ASSERT_EQ(composed.size(), 1u);
    EXPECT_EQ(std::get<KeyEvent>(composed[0]).key, Key::A);
    (void)release(code(XKB_KEY_a));
    // The sequence ended all the same: the next key types as usual.
    composed = press(code(XKB_KEY_e));
    ASSERT_EQ(composed.size(), 2u);
    EXPECT_EQ(std::get<TextEvent>(composed[1]).text, "e");
}

TEST_F(KeyboardTest, CharactersWithoutAKeyGiveTextOnly) {
    const std::uint8_t key = embedder_->remap_spare_key(XKB_KEY_eacute);
    remake();
    const std::vector<Event> events = press(key);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(std::get<TextEvent>(events[0]).text, "\xC3\xA9");
}

// A keymap may name a lone surrogate as a key's character; its bytes are no UTF-8, so each one
// types U+FFFD rather than reaching the text fields as it is.
TEST_F(KeyboardTest, AnIllFormedCharacterTypesReplacementCharacters) {
    // Keysyms from 0x01000100 up hold a Unicode code point added to 0x01000000, which lets a
    // keymap name even a surrogate.
    const std::uint8_t key = embedder_->remap_spare_key(0x0100D800); // U+D800
    remake();
    const std::vector<Event> events = press(key);
    ASSERT_EQ(events.size(), 1u);
    // Written in the UTF-8 pattern, U+D800 takes three bytes, ED A0 80, hence three replacement
    // characters of three bytes each.
    EXPECT_EQ(std::get<TextEvent>(events[0]).text, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
}

} // namespace
} // namespace rudez::child
