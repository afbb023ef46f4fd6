#include "rudez/ui/color.hpp"
#include "rudez/ui/id.hpp"
#include "rudez/ui/input.hpp"

#include <gtest/gtest.h>

#include <set>

namespace rudez {
namespace {

TEST(ColourArithmetic, Table) {
    struct Case {
        const char* name;
        Color32 got;
        Color32 want;
    };
    const Case cases[] = {
        // (40 × 127 + 127) / 255 = 20, plus the over channel.
        {"lay_over half over opaque",
         lay_over(Color32::opaque(40, 80, 120), {64, 0, 32, 128}),
         {84, 40, 92, 255}},
        {"lay_over opaque hides", lay_over(Color32::opaque(1, 2, 3), Color32::opaque(9, 8, 7)),
         Color32::opaque(9, 8, 7)},
        {"lay_over transparent keeps", lay_over({10, 20, 30, 40}, {}), {10, 20, 30, 40}},
        // Bright colours too: nothing over them adds nothing, an opaque colour leaves no trace.
        {"lay_over transparent keeps bright",
         lay_over({250, 200, 128, 255}, {}),
         {250, 200, 128, 255}},
        {"lay_over opaque hides bright",
         lay_over(Color32::opaque(255, 200, 128), Color32::opaque(9, 8, 7)),
         Color32::opaque(9, 8, 7)},
        {"lay_over saturates", lay_over(Color32::opaque(255, 255, 255), {200, 200, 200, 100}),
         Color32::opaque(255, 255, 255)},
        // The dark theme's accent_soft: mix(#15171E, #4F5DF0, 0.14) = #1D213B.
        {"mix dark accent soft", mix(Color32::hex(0x15171E), Color32::hex(0x4F5DF0), 0.14f),
         Color32::hex(0x1D213B)},
        {"mix light accent soft", mix(Color32::hex(0xF0F2F7), Color32::hex(0x4353FF), 0.08f),
         Color32::hex(0xE2E5F8)},
        {"mix is opaque", mix({0, 0, 0, 0}, {0, 0, 0, 0}, 0.5f), Color32::opaque(0, 0, 0)},
        {"scale rounds half up", scale({255, 101, 1, 255}, 0.5f), {128, 51, 1, 128}},
        {"scale clamps", scale({200, 0, 0, 200}, 2.0f), {255, 0, 0, 255}},
        {"from_straight", Color32::from_straight(255, 128, 0, 128), {128, 64, 0, 128}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.got, c.want);
    }
}

TEST(ColourArithmetic, StraightRoundTripStaysWithinOne) {
    for (int a = 1; a < 256; a += 3)
        for (int v = 0; v <= a; v += 5) {
            const Color32 c{static_cast<std::uint8_t>(v), 0, static_cast<std::uint8_t>(a),
                            static_cast<std::uint8_t>(a)};
            const Color32 back = from_straight_packed(to_straight_packed(c));
            EXPECT_LE(std::abs(back.r - c.r), 1) << v << " " << a;
            EXPECT_EQ(back.a, c.a);
        }
    EXPECT_EQ(to_straight_packed({}), 0u);
}

TEST(Ids, DerivedFromParentAndBytes) {
    const Id root = Id::make("root");
    EXPECT_EQ(root, Id::make("root"));
    EXPECT_NE(root.with("ab").with("c"), root.with("a").with("bc"));
    EXPECT_NE(root.with("a"), Id::make("a"));
    EXPECT_NE(root.with(std::uint64_t{1}), root.with(std::uint64_t{2}));
    EXPECT_NE(Id{}.with(""), Id{});
    std::set<std::uint64_t> seen;
    for (std::uint64_t i = 0; i < 10000; ++i)
        seen.insert(root.with(i).value);
    EXPECT_EQ(seen.size(), 10000u);
}

TEST(FrameInput, KeysAreConsumedByExactOrLogicalModifiers) {
    RawInput raw;
    raw.events = {KeyEvent{Key::Z, true, false, Modifiers::control()},
                  KeyEvent{Key::Z, true, true, Modifiers::control()},
                  KeyEvent{Key::Z, true, false, {false, true, true, true}},
                  KeyEvent{Key::Z, false, false, Modifiers::control()},
                  TextEvent{"é"},
                  TextEvent{"x"}};
    FrameInput input(raw);
    EXPECT_TRUE(input.key_pressed(Key::Z));
    // Exact modifiers: the two Ctrl+Z presses (first and repeat), not Ctrl+Shift+Z.
    EXPECT_TRUE(input.take_key_events(Modifiers::control(), Key::Z));
    EXPECT_FALSE(input.take_key_events(Modifiers::control(), Key::Z));
    // A shortcut without Shift still matches a press with Shift held; the release stays.
    EXPECT_TRUE(input.consume_shortcut(Modifiers::control(), Key::Z));
    EXPECT_FALSE(input.consume_shortcut(Modifiers::control(), Key::Z));
    EXPECT_EQ(input.events().size(), 3u);
    EXPECT_EQ(input.take_text(), "éx");
    EXPECT_EQ(input.take_text(), "");
}

TEST(FrameInput, ShortcutNeedsTheCommandStateItNames) {
    const struct {
        Modifiers pressed;
        Modifiers pattern;
        bool matches;
    } cases[] = {
        {Modifiers::none(), Modifiers::control(), false},
        {Modifiers::control(), Modifiers::none(), false},
        {{true, true, false, true}, Modifiers::control(), true},
        {Modifiers::control(), {true, true, false, true}, false},
        {Modifiers::shift_only(), Modifiers::shift_only(), true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.pressed.matches_logically(c.pattern), c.matches);
}

TEST(FrameInput, PointerStateIsTheLastEvent) {
    RawInput raw;
    raw.events = {PointerMoved{{3.0f, 4.0f}},
                  PointerButtonEvent{{5.0f, 6.0f}, PointerButton::Secondary, true, {}}};
    FrameInput input(raw);
    EXPECT_EQ(input.pointer_pos(), (Vec2{5.0f, 6.0f}));
    EXPECT_TRUE(input.pointer_down(PointerButton::Secondary));
    raw.events.push_back(PointerGone{});
    EXPECT_FALSE(FrameInput(raw).pointer_pos());
}

} // namespace
} // namespace rudez
