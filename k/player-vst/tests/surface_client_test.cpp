/*
 * Checks the plug-in's side of a frame surface, a table of callbacks through which a host hands
 * over input and receives frames. FakeHost fills in that table, gives out the records queued in it
 * and logs what it is asked to do. A test either queues records and reads the events that a
 * SurfaceClient makes of them in `pump_input`, or calls the client's wait, cursor and present
 * methods and reads the host's logs. The helpers that check the table and map keys, waits and
 * cursors are also tested directly.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "player_vst/surface/client.hpp"
#include "rudez/language.hpp"
#include "rudez/ui/harness.hpp"
#include "rudez/ui/id.hpp"

namespace {

using namespace player_vst;
using namespace std::chrono_literals;

/// A host of the test's own behind a FrameSurface: it hands out the records it is given and
/// remembers what the plug-in asked of it.
struct FakeHost {
    std::vector<vst3::SurfaceEvent> records;
    std::uint32_t reported_count = 0; // what poll_events answers; 0: the records written
    std::vector<std::uint32_t> presented;
    std::uint32_t presented_width = 0;
    int presents = 0;
    std::vector<std::int32_t> cursors;
    std::vector<std::uint32_t> waits;

    // The callbacks capture nothing and so convert to plain function pointers. They find their
    // host through the context, which `surface` sets to `this`, so a FakeHost must stay where it
    // is for as long as its surface is in use.
    static FakeHost& of(void* context) { return *static_cast<FakeHost*>(context); }
    vst3::FrameSurface surface() {
        return vst3::FrameSurface{
            vst3::kFrameSurfaceVersion,
            sizeof(vst3::FrameSurface),
            this,
            [](void* c, const vst3::uint32* pixels, vst3::uint32 w, vst3::uint32 h) {
                FakeHost& host = of(c);
                ++host.presents;
                // Copies the pixels so that they can be compared after the call. The width is
                // widened first, so the product is not computed in 32 bits.
                host.presented.assign(pixels, pixels + std::size_t{w} * h);
                host.presented_width = w;
            },
            [](void* c, vst3::SurfaceEvent* events, vst3::uint32 capacity) -> vst3::uint32 {
                FakeHost& host = of(c);
                // Writes no more than the caller has room for and then removes what it handed out,
                // so the next poll continues with the rest. `reported_count` changes the answer
                // only, not the number of records written.
                const std::size_t n = std::min<std::size_t>(capacity, host.records.size());
                std::copy_n(host.records.begin(), n, events);
                host.records.erase(host.records.begin(),
                                   host.records.begin() + static_cast<long>(n));
                return host.reported_count != 0 ? host.reported_count
                                                : static_cast<vst3::uint32>(n);
            },
            [](void* c, vst3::uint32 ms) -> vst3::uint8 {
                of(c).waits.push_back(ms);
                return 1;
            },
            [](void* c, vst3::int32 code) { of(c).cursors.push_back(code); },
        };
    }
};

// The fields are shared between kinds: `button` also carries the code of a Language or Appearance
// record, and `key` the code point of a Text record.
vst3::SurfaceEvent record(SurfaceEventKind kind, std::int32_t button, std::uint32_t modifiers,
                          std::int32_t key, float x = 0.0f, float y = 0.0f) {
    return vst3::SurfaceEvent{static_cast<std::int32_t>(kind), button, modifiers, key, x, y};
}

TEST(FrameSurfaceCheck, AcceptsVersionOneOfAtLeast48BytesWithEveryCallback) {
    FakeHost host;
    const vst3::FrameSurface whole = host.surface();
    // A longer structure from a newer host: accepted, and its size kept.
    unsigned char longer[64] = {};
    std::memcpy(longer, &whole, sizeof whole);
    const std::uint32_t size64 = 64;
    // The size is the second 32-bit field, hence the offset 4. The other 16 bytes past the known
    // structure stay zero.
    std::memcpy(longer + 4, &size64, 4);
    const auto accepted = check_frame_surface(longer);
    ASSERT_TRUE(accepted.has_value());
    EXPECT_EQ(accepted->size, 64u);
    EXPECT_EQ(accepted->context, &host);

    struct Case {
        const char* name;
        vst3::FrameSurface surface;
    };
    // Each entry starts as a copy of the accepted surface and has one field changed, so it can be
    // refused for that reason alone. 47 is one byte short of the smallest size.
    std::vector<Case> refused;
    refused.push_back({"size 47", whole});
    refused.back().surface.size = 47;
    refused.push_back({"version 0", whole});
    refused.back().surface.version = 0;
    refused.push_back({"version 2", whole});
    refused.back().surface.version = 2;
    refused.push_back({"no present", whole});
    refused.back().surface.present = nullptr;
    refused.push_back({"no poll_events", whole});
    refused.back().surface.poll_events = nullptr;
    refused.push_back({"no wait_events", whole});
    refused.back().surface.wait_events = nullptr;
    refused.push_back({"no set_cursor", whole});
    refused.back().surface.set_cursor = nullptr;
    for (const Case& c : refused)
        EXPECT_FALSE(check_frame_surface(&c.surface).has_value()) << c.name;
    EXPECT_FALSE(check_frame_surface(nullptr).has_value());
}

// Fields 1 to 35 are the range with keys, and 0, 36 and -1 test the outside of it. The letters are
// not the whole alphabet: 30 is A, but 31 is already C.
TEST(SurfaceKeys, TheKeyTableAndItsEnds) {
    struct Case {
        std::int32_t field;
        std::optional<rudez::Key> key;
    };
    const Case cases[] = {
        {0, std::nullopt},      {1, rudez::Key::ArrowDown}, {5, rudez::Key::Escape},
        {9, rudez::Key::Space}, {15, rudez::Key::PageDown}, {16, rudez::Key::Minus},
        {17, rudez::Key::Plus}, {18, rudez::Key::Period},   {19, rudez::Key::Comma},
        {20, rudez::Key::Num0}, {29, rudez::Key::Num9},     {30, rudez::Key::A},
        {31, rudez::Key::C},    {34, rudez::Key::Y},        {35, rudez::Key::Z},
        {36, std::nullopt},     {-1, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(surface_key(c.field), c.key) << c.field;
}

TEST(SurfaceWait, AsksTheHostForOneTo100Milliseconds) {
    // The time is cut down to whole milliseconds and held between 1 and 100: 16,999,999 ns gives
    // 16, while 300 us would give 0 and is raised to 1.
    EXPECT_EQ(surface_wait_ms(2s), 100u);
    EXPECT_EQ(surface_wait_ms(300us), 1u);
    EXPECT_EQ(surface_wait_ms(0ns), 1u);
    EXPECT_EQ(surface_wait_ms(25ms), 25u);
    EXPECT_EQ(surface_wait_ms(16'999'999ns), 16u);
    // The longest duration is about 9.2e12 ms, far more than 32 bits hold, so the limit must be
    // applied before the value is narrowed.
    EXPECT_EQ(surface_wait_ms(std::chrono::nanoseconds::max()), 100u);

    FakeHost host;
    SurfaceClient client(host.surface());
    // True because the fake host answers 1 to each wait.
    EXPECT_TRUE(client.wait_for_input(2s));
    client.wait(300us);
    EXPECT_EQ(host.waits, (std::vector<std::uint32_t>{100, 1}));
}

TEST(SurfacePump, TranslatesRecordsInOrder) {
    FakeHost host;
    SurfaceClient client(host.surface());
    rudez::Harness harness;
    // The modifier bits can be read off the checks below: 1 is shift, 2 is ctrl and 8 is command.
    // Button 1 is the secondary one, and key 8 is Enter.
    host.records = {
        record(SurfaceEventKind::Move, 0, 0, 0, 10.5f, 20.0f),
        record(SurfaceEventKind::ButtonDown, 1, 2, 0, 11.0f, 21.0f),
        record(SurfaceEventKind::ButtonUp, 1, 0, 0, 11.0f, 21.0f),
        record(SurfaceEventKind::Scroll, 0, 1, 0, 0.0f, -3.0f),
        record(SurfaceEventKind::KeyDown, 0, 8, 8),
        record(SurfaceEventKind::KeyUp, 0, 0, 30),
        record(SurfaceEventKind::Text, 0, 0, 0xE9),
        record(SurfaceEventKind::Leave, 0, 0, 0),
        record(static_cast<SurfaceEventKind>(9), 0, 0, 0), // no such kind
    };
    const rudez::child::SurfaceInput in = client.pump_input(harness.ctx());
    EXPECT_FALSE(in.host_changed);
    const auto& e = in.raw.events;
    // Nine records give eight events, because the unknown kind is dropped without disturbing those
    // before it.
    ASSERT_EQ(e.size(), 8u);
    const auto& moved = std::get<rudez::PointerMoved>(e[0]);
    EXPECT_EQ(moved.pos.x, 10.5f);
    EXPECT_EQ(moved.pos.y, 20.0f);
    const auto& down = std::get<rudez::PointerButtonEvent>(e[1]);
    EXPECT_EQ(down.button, rudez::PointerButton::Secondary);
    EXPECT_TRUE(down.pressed);
    EXPECT_TRUE(down.modifiers.ctrl);
    EXPECT_FALSE(down.modifiers.command);
    EXPECT_FALSE(std::get<rudez::PointerButtonEvent>(e[2]).pressed);
    const auto& wheel = std::get<rudez::WheelEvent>(e[3]);
    EXPECT_EQ(wheel.lines.y, -3.0f);
    EXPECT_TRUE(wheel.modifiers.shift);
    const auto& enter = std::get<rudez::KeyEvent>(e[4]);
    EXPECT_EQ(enter.key, rudez::Key::Enter);
    EXPECT_TRUE(enter.pressed);
    EXPECT_FALSE(enter.repeat);
    EXPECT_TRUE(enter.modifiers.command);
    EXPECT_FALSE(enter.modifiers.mac_cmd);
    EXPECT_FALSE(std::get<rudez::KeyEvent>(e[5]).pressed);
    // The code point 0xE9 arrives as UTF-8 text, two bytes long.
    EXPECT_EQ(std::get<rudez::TextEvent>(e[6]).text, "\u00e9");
    EXPECT_TRUE(std::holds_alternative<rudez::PointerGone>(e[7]));
}

TEST(SurfacePump, SkippedRecordsStillSetTheModifiers) {
    FakeHost host;
    SurfaceClient client(host.surface());
    rudez::Harness harness;
    // None of the four gives an event, yet each carries modifiers. 0xD800 is the first surrogate,
    // and 0x110000 is one past the last code point, 0x10FFFF.
    host.records = {
        record(SurfaceEventKind::KeyDown, 0, 1, 36),    // no key 36
        record(SurfaceEventKind::Text, 0, 6, 0xD800),   // a surrogate
        record(SurfaceEventKind::ButtonDown, 3, 6, 0),  // no button 3
        record(SurfaceEventKind::Text, 0, 6, 0x110000), // past Unicode
    };
    const auto in = client.pump_input(harness.ctx());
    EXPECT_TRUE(in.raw.events.empty());
    const rudez::Modifiers m = client.input_modifiers();
    EXPECT_TRUE(m.ctrl);
    EXPECT_TRUE(m.alt);
    // The first record had shift and the later ones 6, ctrl and alt. Shift is gone because each
    // record replaces the modifiers and does not add to them.
    EXPECT_FALSE(m.shift);
    // They outlast the batch.
    EXPECT_TRUE(client.pump_input(harness.ctx()).raw.events.empty());
    EXPECT_TRUE(client.input_modifiers().alt);
}

TEST(SurfacePump, ReadsAt64RecordsAndTrustsNoLargerCount) {
    FakeHost host;
    SurfaceClient client(host.surface());
    rudez::Harness harness;
    for (int i = 0; i < 70; ++i)
        host.records.push_back(record(SurfaceEventKind::Move, 0, 0, 0, float(i), 0.0f));
    // The host claims 1000 records but has written 64. Believing the number would mean reading
    // past the end of the client's buffer.
    host.reported_count = 1000;
    EXPECT_EQ(client.pump_input(harness.ctx()).raw.events.size(), 64u);
    host.reported_count = 0;
    // One pump takes a single batch, so the remaining 70 - 64 = 6 records need a second call.
    EXPECT_EQ(client.pump_input(harness.ctx()).raw.events.size(), 6u);
}

TEST(SurfacePump, TheLastLanguageOfABatchWinsAndAppearanceWaitsInTheContext) {
    FakeHost host;
    SurfaceClient client(host.surface());
    rudez::Harness harness;
    rudez::Context& ctx = harness.ctx();
    // Both codes arrive in one batch, and the later one, 5 for German, is the one left active.
    host.records = {record(SurfaceEventKind::Language, 3, 0, 0),
                    record(SurfaceEventKind::Language, 5, 0, 0)};
    EXPECT_TRUE(client.pump_input(ctx).host_changed);
    EXPECT_EQ(rudez::active_language(ctx), rudez::LanguageCode::De);

    // Codes outside 1..=9 mean English.
    host.records = {record(SurfaceEventKind::Language, 12, 0, 0)};
    EXPECT_TRUE(client.pump_input(ctx).host_changed);
    EXPECT_EQ(rudez::active_language(ctx), rudez::LanguageCode::En);

    const rudez::Id key = rudez::Id::make(host_finish_key);
    host.records = {record(SurfaceEventKind::Appearance, 7, 0, 0)};
    EXPECT_TRUE(client.pump_input(ctx).host_changed);
    // The value is looked up by pointer, which is null when nothing was stored, so this must hold
    // before it is read. Code 7 is stored as true and 0 as false.
    ASSERT_NE(ctx.data().get_temp<bool>(key), nullptr);
    EXPECT_TRUE(*ctx.data().get_temp<bool>(key));
    host.records = {record(SurfaceEventKind::Appearance, 0, 0, 0)};
    (void)client.pump_input(ctx);
    EXPECT_FALSE(*ctx.data().get_temp<bool>(key));

    // Nothing pending: nothing changed.
    EXPECT_FALSE(client.pump_input(ctx).host_changed);
}

TEST(SurfaceCursor, SentOncePerChange) {
    FakeHost host;
    SurfaceClient client(host.surface());
    // The starting value differs from the arrow's code 0. Otherwise the first request for the
    // arrow would look like no change and would not be sent.
    EXPECT_EQ(client.last_cursor(), no_cursor_sent);
    client.map_cursor(rudez::CursorIcon::Default);
    client.map_cursor(rudez::CursorIcon::Text);
    client.map_cursor(rudez::CursorIcon::Text);
    client.map_cursor(rudez::CursorIcon::NotAllowed); // no code of its own: the arrow
    client.map_cursor(rudez::CursorIcon::Grabbing);
    // Five calls give four codes: the second Text is dropped as a repeat, and NotAllowed is sent
    // as 0 because the last code was 2.
    EXPECT_EQ(host.cursors, (std::vector<std::int32_t>{0, 2, 0, 6}));
    EXPECT_EQ(client.last_cursor(), 6);

    struct Case {
        rudez::CursorIcon icon;
        std::int32_t code;
    };
    const Case table[] = {
        {rudez::CursorIcon::PointingHand, 1},   {rudez::CursorIcon::Text, 2},
        {rudez::CursorIcon::ResizeVertical, 3}, {rudez::CursorIcon::ResizeHorizontal, 4},
        {rudez::CursorIcon::Grab, 5},           {rudez::CursorIcon::Grabbing, 6},
        {rudez::CursorIcon::ResizeNeSw, 0},     {rudez::CursorIcon::None, 0},
    };
    for (const Case& c : table)
        EXPECT_EQ(surface_cursor_code(c.icon), c.code);
}

TEST(SurfacePresent, HandsOverStraightAlphaOnlyWhenTheBufferCoversTheFrame) {
    FakeHost host;
    SurfaceClient client(host.surface());
    // Red, green, blue, alpha bytes, premultiplied.
    const auto pixel = [](std::uint32_t r, std::uint32_t g, std::uint32_t b, std::uint32_t a) {
        // Red sits in the lowest byte, so on a little-endian machine the bytes lie in memory as
        // red, green, blue, alpha.
        return r | (g << 8) | (b << 16) | (a << 24);
    };
    const std::vector<std::uint32_t> frame{
        pixel(64, 32, 0, 128), pixel(200, 100, 50, 255), pixel(0, 0, 0, 0),
        pixel(1, 1, 1, 1),     pixel(90, 0, 0, 60),      pixel(255, 255, 255, 255),
    };
    // A width of zero is no frame, and the host is not called for it.
    client.present(frame, 0, 3);
    client.present(frame, 4, 2); // 8 pixels asked of 6
    EXPECT_EQ(host.presents, 0);
    client.present(frame, 3, 2);
    ASSERT_EQ(host.presents, 1);
    EXPECT_EQ(host.presented_width, 3u);
    // Each colour is multiplied by 255 and divided by its alpha, with rounding: 64 * 255 / 128 =
    // 127.5 becomes 128. For 90 at alpha 60 the result, 382.5, is held at 255. A pixel of alpha 0
    // stays zero, so nothing is divided by it.
    const std::vector<std::uint32_t> expected{
        pixel(128, 64, 0, 128),  pixel(200, 100, 50, 255), pixel(0, 0, 0, 0),
        pixel(255, 255, 255, 1), pixel(255, 0, 0, 60),     pixel(255, 255, 255, 255),
    };
    EXPECT_EQ(host.presented, expected);
    // A frame smaller than the buffer takes its first pixels.
    client.present(frame, 1, 1);
    EXPECT_EQ(host.presented, (std::vector<std::uint32_t>{pixel(128, 64, 0, 128)}));
}

} // namespace
