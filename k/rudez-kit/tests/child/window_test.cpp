/*
 * Tests the X11 child window from the pure helpers up to a live window: pixel formats and upload
 * tiles are checked with numbers alone, the rest against a running X server. In the live tests an
 * embedder plays the host on its own connection: it makes a parent, a child window is created
 * inside it, the embedder sends or causes events, and a pump turns them into toolkit input that
 * the test compares. Since the two sides use separate connections, the order depends on syncing
 * the embedder before the window reads. Tests that change DISPLAY put it back before their first
 * assertion, because a failed ASSERT leaves the function at once.
 */
#include "rudez/child/window.hpp"

#include "embedder.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <thread>
#include <utility>
#include <variant>

#include <xkbcommon/xkbcommon-keysyms.h>

namespace rudez::child {
namespace {

using Kind = ChildWindowError::Kind;
using testing::Embedder;

// Each case changes a few facts of a base visual, so a refusal can be traced to those facts. The
// expected formats pin the shifts read from the masks: a red mask of 0xFF0000 gives 16, one of
// 0xFF gives 0.
TEST(PixelFormat, OnlyTrueColorWithByteChannelsIn32BitPixels) {
    struct Case {
        const char* what;
        VisualFacts facts;
        std::optional<Kind> fails;
        // Compared only when no failure is expected; the refused cases leave it at its default.
        PixelFormat format;
    };
    VisualFacts rgb24;
    // Keeps the default colour masks. At depth 32 they leave the top byte uncovered, and that byte
    // becomes alpha at shift 24.
    VisualFacts argb32;
    argb32.depth = 32;
    argb32.format_depth = 32;
    // Red and blue trade places and green stays in the middle, so the expected shifts are red 0,
    // green 8 and blue 16.
    VisualFacts bgr24 = rgb24;
    bgr24.red_mask = 0xFF;
    bgr24.blue_mask = 0xFF0000;
    // The usual 5-6-5 layout: its masks do not overlap, but no channel fills a whole byte.
    VisualFacts depth16 = rgb24;
    depth16.depth = 16;
    depth16.format_depth = 16;
    depth16.bits_per_pixel = 16;
    depth16.red_mask = 0xF800;
    depth16.green_mask = 0x7E0;
    depth16.blue_mask = 0x1F;
    VisualFacts direct = rgb24;
    direct.visual_class = XCB_VISUAL_CLASS_DIRECT_COLOR;
    // The depth stays 24 but the pixels are packed into three bytes, so one 32-bit word per pixel
    // would not fit the layout.
    VisualFacts packed24 = rgb24;
    packed24.bits_per_pixel = 24;
    VisualFacts odd_pad = rgb24;
    odd_pad.scanline_pad = 64;
    // Green gets the same bits as blue, so the two channels could not be told apart in a pixel.
    VisualFacts overlapping = rgb24;
    overlapping.green_mask = 0xFF;
    VisualFacts no_blue = rgb24; // a channel without bits
    no_blue.blue_mask = 0;
    VisualFacts msb = rgb24;
    msb.image_byte_order = 1;
    // The three masks cover 0xFFFFFF00, and the 0xFF left over at depth 32 is taken as alpha at
    // shift 0.
    VisualFacts rgba32 = argb32; // alpha in the low byte
    rgba32.red_mask = 0xFF000000;
    rgba32.green_mask = 0xFF0000;
    rgba32.blue_mask = 0xFF00;

    const Case cases[] = {
        {"rgb 24", rgb24, std::nullopt, PixelFormat{}},
        {"argb 32", argb32, std::nullopt, PixelFormat{true, 24, 16, 8, 0, 32, 0}},
        {"bgr 24", bgr24, std::nullopt, PixelFormat{false, 0, 0, 8, 16, 24, 0}},
        {"rgba 32", rgba32, std::nullopt, PixelFormat{true, 0, 24, 16, 8, 32, 0}},
        {"msb first", msb, std::nullopt, PixelFormat{false, 0, 16, 8, 0, 24, 1}},
        {"depth 16", depth16, Kind::unsupported, {}},
        {"direct colour", direct, Kind::unsupported, {}},
        {"24-bit pixels", packed24, Kind::unsupported, {}},
        {"pad 64", odd_pad, Kind::unsupported, {}},
        {"overlapping masks", overlapping, Kind::unsupported, {}},
        {"no blue channel", no_blue, Kind::unsupported, {}},
    };
    for (const Case& c : cases) {
        const auto format = derive_pixel_format(c.facts);
        if (c.fails) {
            ASSERT_FALSE(format.has_value()) << c.what;
            EXPECT_EQ(format.error().kind, *c.fails) << c.what;
        } else {
            // The error text is streamed only when the assertion fails, so error() is not called
            // on a good result.
            ASSERT_TRUE(format.has_value()) << c.what << ": " << format.error().message();
            EXPECT_EQ(*format, c.format) << c.what;
        }
    }
}

// The renderer's word has alpha at 24, red at 16, green at 8 and blue at 0. It can be sent as it
// is only if the parent reads the same layout in the same byte order; otherwise each pixel goes
// through convert_pixel.
TEST(PixelFormat, RendererWordsGoUnchangedOnlyWhenTheyMatch) {
    const PixelFormat rgb24{};
    const PixelFormat argb32{true, 24, 16, 8, 0, 32, 0};
    const PixelFormat bgr24{false, 0, 0, 8, 16, 24, 0};
    const PixelFormat msb{false, 0, 16, 8, 0, 24, 1};
    const PixelFormat rgba32{true, 0, 24, 16, 8, 32, 0};
    // The top byte of a depth 24 pixel is padding, so the renderer's alpha may stay in it.
    EXPECT_TRUE(sends_unchanged(rgb24));
    EXPECT_TRUE(sends_unchanged(argb32));
    EXPECT_FALSE(sends_unchanged(bgr24));
    EXPECT_FALSE(sends_unchanged(msb));
    EXPECT_FALSE(sends_unchanged(rgba32));
    // A 32-bit parent whose top byte is no alpha gets a zero there, not the renderer's alpha.
    const PixelFormat rgb32{false, 24, 16, 8, 0, 32, 0};
    // The shifts match the renderer's, but at depth 32 the top byte belongs to the pixel, so it
    // has to be cleared rather than passed on.
    EXPECT_FALSE(sends_unchanged(rgb32));
    EXPECT_EQ(convert_pixel(0x80402010, rgb32), 0x00402010u);
    const std::uint32_t word = 0x80402010; // alpha 0x80, red 0x40, green 0x20, blue 0x10
    // Red 0x40 goes to shift 0, green 0x20 to 8 and blue 0x10 to 16. There is no alpha channel, so
    // 0x80 is dropped.
    EXPECT_EQ(convert_pixel(word, bgr24), 0x00102040u);
    // Red moves to shift 24, green to 16, blue to 8, and alpha 0x80 lands in the low byte.
    EXPECT_EQ(convert_pixel(word, rgba32), 0x40201080u);
    EXPECT_EQ(convert_pixel(word, msb), 0x10204000u); // bytes 00 40 20 10 in memory
}

// A tile is limited by the server's request length and by one mebibyte of pixel data, whichever is
// smaller. At 4 bytes a pixel a 1080 wide row takes 4320 bytes, and 1,048,576 / 4320 gives 242
// whole rows.
TEST(UploadTiles, RespectTheRequestLengthAndOneMebibyte) {
    struct Case {
        std::uint64_t max_request;
        std::uint32_t width, height;
        std::uint32_t tile_width, tile_height;
    };
    // For 8192 columns a row is 32,768 bytes, and 32 rows make exactly one mebibyte, so the
    // request header is not counted against that limit. With 262,140 bytes the request length
    // decides: 60 rows fit. With 32 bytes there is room for a single pixel after the header, and a
    // 10 x 10 image fits whole.
    const Case cases[] = {
        {4'194'304, 1080, 670, 1080, 242}, // 242 + 242 + 186 rows
        {16'777'212, 8192, 2048, 8192, 32}, {262'140, 1080, 670, 1080, 60}, {32, 1080, 670, 1, 1},
        {4'194'304, 10, 10, 10, 10},
    };
    for (const Case& c : cases) {
        const auto tiles = plan_upload_tiles(c.max_request, c.width, c.height);
        ASSERT_TRUE(tiles.has_value());
        EXPECT_EQ(tiles->width, c.tile_width) << c.max_request;
        EXPECT_EQ(tiles->height, c.tile_height) << c.max_request;
    }
    // One byte less than the smallest case above leaves no room for even one pixel, so there is no
    // plan at all.
    EXPECT_FALSE(plan_upload_tiles(31, 10, 10).has_value());
}

// Gives each live test a fresh embedder and two helpers that report a failure with its message.
// Tests keep their windows in local variables, so a window is gone before the embedder that owns
// its parent.
class ChildWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIRE_X_SERVER();
        embedder_ = std::make_unique<Embedder>();
    }
    // Records a failure but does not stop the test, since ASSERT cannot be used in a function that
    // returns a value. Callers therefore have to check for null before they use the window.
    std::unique_ptr<ChildWindow> open(std::uint32_t parent, std::uint32_t width = 200,
                                      std::uint32_t height = 100) {
        auto made = ChildWindow::create(parent, width, height);
        EXPECT_TRUE(made.has_value()) << made.error().message();
        return made ? std::move(*made) : nullptr;
    }
    // Pumps until the events sent so far have arrived (the embedder syncs after each).
    ChildInput pump(ChildWindow& window, float scale = 1.0f) {
        auto input = window.pump(scale);
        EXPECT_TRUE(input.has_value()) << input.error().message();
        return input ? std::move(*input) : ChildInput{};
    }
    std::unique_ptr<Embedder> embedder_;
};

// A parent of 0 is refused as missing, while a nonzero id that names no window is found out only
// by asking the server and comes back as a failed request.
TEST_F(ChildWindowTest, CreationChecksItsArguments) {
    const xcb_window_t parent = embedder_->parent(300, 200);
    struct Case {
        std::uint32_t parent, width, height;
        Kind kind;
    };
    // 8193 is one past the widest side. In the next case the width of 8192 is still allowed, so it
    // is the 2049 rows that make it too large.
    const Case cases[] = {
        {0, 10, 10, Kind::no_parent},
        {parent, 8193, 1, Kind::size_out_of_range},
        {parent, 8192, 2049, Kind::size_out_of_range},
        {0x7FFFFF, 10, 10, Kind::request}, // no such window
    };
    for (const Case& c : cases) {
        auto made = ChildWindow::create(c.parent, c.width, c.height);
        ASSERT_FALSE(made.has_value());
        EXPECT_EQ(made.error().kind, c.kind) << c.parent << " " << made.error().message();
    }
}

// A pixmap answers a geometry request like a window but has no window attributes: the host
// handed over something that is not a window, and the request that found out is named.
TEST_F(ChildWindowTest, AParentThatIsNotAWindowIsRefused) {
    // The pixmap is made on the embedder's connection, so it has to be synced before the window's
    // connection asks about it; otherwise the server might not know the id yet.
    xcb_connection_t* c = embedder_->connection();
    const xcb_pixmap_t pixmap = xcb_generate_id(c);
    xcb_create_pixmap(c, embedder_->screen()->root_depth, pixmap, embedder_->screen()->root, 30,
                      20);
    embedder_->sync();
    auto made = ChildWindow::create(pixmap, 20, 10);
    ASSERT_FALSE(made.has_value());
    EXPECT_EQ(made.error().kind, Kind::request);
    // Error 3 is BadWindow in the X protocol. The text names the request, which shows that the
    // geometry request was not the one that failed.
    EXPECT_EQ(made.error().message(), "GetWindowAttributes failed with X11 error 3");
    xcb_free_pixmap(c, pixmap);
    embedder_->sync();
}

// Follows one window from creation to its first frame, at both depths the child supports. Depth 32
// brings an alpha channel and depth 24 does not, yet both take the renderer's words unchanged.
TEST_F(ChildWindowTest, EmbedsInParentsOfDepth24And32) {
    for (std::uint8_t depth : {std::uint8_t{24}, std::uint8_t{32}}) {
        // Skipping leaves the whole test, not just this round. Depth 24 comes first, so a server
        // without a depth 32 visual still has the common case checked.
        if (!embedder_->visual_of(depth))
            GTEST_SKIP() << "no depth " << int(depth) << " visual";
        const xcb_window_t parent = embedder_->parent(300, 200, depth);
        auto window = open(parent, 200, 100);
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(window->pixel_format().depth, depth);
        EXPECT_EQ(window->pixel_format().has_alpha, depth == 32);
        EXPECT_TRUE(sends_unchanged(window->pixel_format()));
        EXPECT_EQ(window->parent_width(), 300u);
        EXPECT_EQ(window->parent_height(), 200u);
        // A new window starts out needing a repaint, and taking the mark clears it, so the second
        // call finds nothing.
        EXPECT_TRUE(window->take_repaint_mark());
        EXPECT_FALSE(window->take_repaint_mark());

        // The window is the parent's child and says it speaks XEMBED, mapped.
        auto* tree = xcb_query_tree_reply(embedder_->connection(),
                                          xcb_query_tree(embedder_->connection(), parent), nullptr);
        // The parent was made for this round, so the one child can only be the window just
        // created.
        ASSERT_EQ(tree->children_len, 1);
        EXPECT_EQ(xcb_query_tree_children(tree)[0], window->id());
        std::free(tree);
        const xcb_atom_t info = embedder_->atom("_XEMBED_INFO");
        // The length of 2 counts 32-bit units, which makes the 8 bytes checked below. The
        // property's type is the same atom as its name.
        auto* property = xcb_get_property_reply(
            embedder_->connection(),
            xcb_get_property(embedder_->connection(), 0, window->id(), info, info, 0, 2), nullptr);
        ASSERT_EQ(xcb_get_property_value_length(property), 8);
        const auto* values = static_cast<const std::uint32_t*>(xcb_get_property_value(property));
        // The first word is the XEMBED protocol version, 0, and the second its flags, where bit 0
        // says that the window wants to be mapped.
        EXPECT_EQ(values[0], 0u);
        EXPECT_EQ(values[1], 1u);
        std::free(property);

        // A frame arrives as it was drawn.
        std::vector<std::uint32_t> pixels(200 * 100, 0xFF102030u);
        pixels[0] = 0xFF405060u;
        ASSERT_TRUE(window->present(pixels).has_value());
        // The frame is 200 * 100 * 4 = 80,000 bytes, which fits in one tile.
        EXPECT_EQ(window->last_upload_requests(), 1u);
        // The upload travels on the window's own connection: look until it has landed.
        std::uint32_t got[2] = {0, 0};
        // Nothing orders requests between two connections, so the image is read again every 5 ms,
        // at most 200 times. The second pixel ends the loop because its colour is not zero.
        for (int attempt = 0; attempt < 200 && got[1] == 0; ++attempt) {
            auto* image = xcb_get_image_reply(embedder_->connection(),
                                              xcb_get_image(embedder_->connection(),
                                                            XCB_IMAGE_FORMAT_Z_PIXMAP, window->id(),
                                                            0, 0, 2, 1, 0xFFFFFFFF),
                                              nullptr);
            ASSERT_NE(image, nullptr);
            std::memcpy(got, xcb_get_image_data(image), sizeof got);
            std::free(image);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // Only the colour bytes are compared: at depth 24 the top byte carries no colour.
        EXPECT_EQ(got[0] & 0xFFFFFF, 0x405060u);
        EXPECT_EQ(got[1] & 0xFFFFFF, 0x102030u);
    }
}

TEST_F(ChildWindowTest, AParentOfAVisualWithoutFixedColoursIsRefused) {
    // DirectColor: the pixel's channels index colour maps, so the frame's colours cannot be sent.
    const auto visual = embedder_->visual_of_class(24, XCB_VISUAL_CLASS_DIRECT_COLOR);
    if (!visual)
        GTEST_SKIP() << "no depth 24 DirectColor visual";
    const xcb_window_t parent = embedder_->parent_of_visual(300, 200, 24, *visual);
    auto made = ChildWindow::create(parent, 200, 100);
    ASSERT_FALSE(made.has_value());
    EXPECT_EQ(made.error().kind, Kind::unsupported);
    // 5 is the protocol's number for DirectColor.
    EXPECT_EQ(made.error().message(), "the host window is not supported: visual class 5");
    // Nothing was made inside the parent.
    auto* tree = xcb_query_tree_reply(embedder_->connection(),
                                      xcb_query_tree(embedder_->connection(), parent), nullptr);
    // The refusal must come before the child is created, or a failed call would leave a window
    // behind in the host's parent.
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(tree->children_len, 0);
    std::free(tree);
}

TEST_F(ChildWindowTest, PresentChecksThePixelCount) {
    auto window = open(embedder_->parent(300, 200), 20, 10);
    ASSERT_NE(window, nullptr);
    // One short of 20 * 10 = 200. The count must match exactly, since the upload walks the frame
    // row by row at the window's width.
    std::vector<std::uint32_t> pixels(199);
    const auto presented = window->present(pixels);
    ASSERT_FALSE(presented.has_value());
    EXPECT_EQ(presented.error().kind, Kind::pixel_count_mismatch);
    EXPECT_EQ(presented.error().message(), "the frame has 199 pixels, the window 200");
}

// A scale that cannot place the pointer in window pixels (none, negative, unbounded, or so small
// that the window's points overflow) is refused before any event is read.
TEST_F(ChildWindowTest, PumpRefusesAScaleThatCannotPlaceThePointer) {
    auto window = open(embedder_->parent(300, 200), 200, 100);
    ASSERT_NE(window, nullptr);
    // The scale 1e-37 is positive and finite, so only the division gives it away: 200 / 1e-37 is
    // 2e39, past the largest float of about 3.4e38.
    const float infinity = std::numeric_limits<float>::infinity();
    for (const float scale :
         {0.0f, -1.0f, infinity, -infinity, std::numeric_limits<float>::quiet_NaN(), 1e-37f}) {
        const auto input = window->pump(scale);
        ASSERT_FALSE(input.has_value()) << scale;
        EXPECT_EQ(input.error().kind, Kind::invalid_scale) << scale;
        EXPECT_EQ(input.error().message(), "the editor scale is invalid");
    }
    // Any other scale places it, however large: the points only shrink towards the origin.
    for (const float scale : {0.5f, 1e36f})
        EXPECT_TRUE(window->pump(scale).has_value()) << scale;
}

// Seven things are tied together here: the order of events, the conversion to points, the wheel,
// the merging of motions, the screen size, the scale passed on and the focus requests. At scale 2
// the pixel position 40, 20 becomes 20, 10 in points.
TEST_F(ChildWindowTest, PointerButtonsAndWheel) {
    const xcb_window_t parent = embedder_->parent(300, 200);
    auto window = open(parent);
    ASSERT_NE(window, nullptr);
    (void)pump(*window);
    embedder_->button(window->id(), 1, true, 40, 20);
    embedder_->button(window->id(), 5, true, 40, 20);
    embedder_->button(window->id(), 5, false, 40, 20);
    embedder_->button(window->id(), 3, true, 40, 20);
    embedder_->motion(window->id(), 50, 30);
    embedder_->motion(window->id(), 60, 40);
    const ChildInput input = pump(*window, 2.0f);
    // Six events are sent and four come out: the release of wheel button 5 gives nothing, and the
    // two motions become one with the later position.
    ASSERT_EQ(input.raw.events.size(), 4u);
    const auto& primary = std::get<PointerButtonEvent>(input.raw.events[0]);
    EXPECT_EQ(primary.button, PointerButton::Primary);
    EXPECT_TRUE(primary.pressed);
    EXPECT_EQ(primary.pos, (Vec2{20.0f, 10.0f}));
    EXPECT_EQ(std::get<WheelEvent>(input.raw.events[1]).lines, (Vec2{0.0f, -1.0f}));
    EXPECT_EQ(std::get<PointerButtonEvent>(input.raw.events[2]).button, PointerButton::Secondary);
    EXPECT_EQ(std::get<PointerMoved>(input.raw.events[3]).pos, (Vec2{30.0f, 20.0f})); // merged
    // The window's 200 x 100 pixels divided by the scale of 2.
    EXPECT_EQ(input.raw.screen_size, (Vec2{100.0f, 50.0f}));
    EXPECT_FLOAT_EQ(input.raw.pixels_per_point, 2.0f);

    // Each press of a button asks the embedder for the focus.
    int requests = 0;
    while (auto* event = embedder_->next_event()) {
        // The top bit of the response type marks events made with SendEvent, as client messages
        // are, so it is masked off before comparing.
        if ((event->response_type & 0x7F) == XCB_CLIENT_MESSAGE) {
            const auto* message = reinterpret_cast<xcb_client_message_event_t*>(event);
            EXPECT_EQ(message->type, embedder_->atom("_XEMBED"));
            EXPECT_EQ(message->data.data32[1], 3u); // XEMBED_REQUEST_FOCUS
            ++requests;
        }
        // XCB hands over events allocated with malloc, so each one is freed here, before the loop
        // can end.
        std::free(event);
        if (requests == 2)
            break;
    }
    // Buttons 1 and 3 each ask once; the wheel press between them is not a reason to take the
    // focus.
    EXPECT_EQ(requests, 2);
    EXPECT_FALSE(window->pump(0.0f).has_value());
}

// The wheel buttons scroll one line each way, up, down, left and right, on the press alone; the
// back and forward buttons are no toolkit buttons and give nothing.
TEST_F(ChildWindowTest, WheelButtonsScrollOneLineInTheirDirection) {
    auto window = open(embedder_->parent(300, 200));
    ASSERT_NE(window, nullptr);
    (void)pump(*window);
    // The signs follow the content: positive y is up and positive x is left.
    const struct {
        std::uint8_t button;
        std::optional<Vec2> lines;
    } cases[] = {
        {4, Vec2{0.0f, 1.0f}},  {5, Vec2{0.0f, -1.0f}}, {6, Vec2{1.0f, 0.0f}},
        {7, Vec2{-1.0f, 0.0f}}, {8, std::nullopt},      {9, std::nullopt},
    };
    // Press and release are both sent, so getting exactly one event shows that the release adds no
    // second line.
    for (const auto& c : cases) {
        embedder_->button(window->id(), c.button, true, 40, 20);
        embedder_->button(window->id(), c.button, false, 40, 20);
        const ChildInput input = pump(*window);
        if (!c.lines) {
            EXPECT_TRUE(input.raw.events.empty()) << int(c.button);
            continue;
        }
        ASSERT_EQ(input.raw.events.size(), 1u) << int(c.button);
        EXPECT_EQ(std::get<WheelEvent>(input.raw.events[0]).lines, *c.lines) << int(c.button);
    }
}

// A click carries the modifiers held with it: Shift, Ctrl (which is also the command key) and
// Alt, each only when held.
TEST_F(ChildWindowTest, ButtonsCarryTheModifiersHeld) {
    auto window = open(embedder_->parent(300, 200));
    ASSERT_NE(window, nullptr);
    (void)pump(*window);
    // X reports Alt as Mod1. Control sets two fields at once, which is why the last case, with
    // three modifiers held, expects all four to be true.
    const struct {
        std::uint16_t state;
        Modifiers want;
    } cases[] = {
        {0, Modifiers::none()},
        {XCB_MOD_MASK_SHIFT, Modifiers::shift_only()},
        {XCB_MOD_MASK_CONTROL, Modifiers::control()},
        {XCB_MOD_MASK_1, Modifiers{true, false, false, false}},
        {XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1,
         Modifiers{true, true, true, true}},
    };
    for (const auto& c : cases) {
        embedder_->button(window->id(), 1, true, 40, 20, c.state);
        embedder_->button(window->id(), 1, false, 40, 20, c.state);
        const ChildInput input = pump(*window);
        // One event for the press and one for the release, and both have to carry the modifiers.
        ASSERT_EQ(input.raw.events.size(), 2u) << c.state;
        for (const Event& e : input.raw.events)
            EXPECT_TRUE(std::get<PointerButtonEvent>(e).modifiers == c.want) << c.state;
    }
}

// Only XEMBED messages are read as XEMBED: a client message of another type, or of the XEMBED
// type but not in 32-bit words, carries no focus.
TEST_F(ChildWindowTest, OnlyXembedMessagesInWordsAreRead) {
    auto window = open(embedder_->parent(300, 200));
    ASSERT_NE(window, nullptr);
    (void)pump(*window);
    xcb_connection_t* c = embedder_->connection();
    // Sends a focus-in whose type and format the caller picks, while the payload stays the same.
    // What is accepted or ignored then depends on those two alone.
    const auto message = [&](xcb_atom_t type, std::uint8_t format) {
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = format;
        event.window = window->id();
        event.type = type;
        event.data.data32[0] = XCB_CURRENT_TIME;
        event.data.data32[1] = 4; // XEMBED_FOCUS_IN
        // With an empty event mask the server delivers to the client that created the destination
        // window, which is the child's own connection.
        xcb_send_event(c, 0, window->id(), 0, reinterpret_cast<const char*>(&event));
        embedder_->sync();
    };
    message(embedder_->atom("_XEMBED"), 8);
    message(embedder_->atom("_XEMBED"), 16);
    message(embedder_->atom("RUDEZ_NOT_XEMBED"), 32);
    ChildInput input = pump(*window);
    EXPECT_TRUE(input.focus_changes.empty());
    EXPECT_FALSE(input.focused);
    // The same payload with the right type and format is taken, so the earlier silence was not
    // caused by the contents.
    message(embedder_->atom("_XEMBED"), 32);
    input = pump(*window);
    EXPECT_EQ(input.focus_changes, std::vector<bool>{true});
}

// While the host shows a modal dialog the window acts as if it had lost focus and pointer: held
// buttons are released, the pointer is gone and the focus is reported as lost.
TEST_F(ChildWindowTest, ModalityReleasesButtonsAndIgnoresThePointer) {
    auto window = open(embedder_->parent(300, 200));
    ASSERT_NE(window, nullptr);
    (void)pump(*window);
    embedder_->xembed(window->id(), 4); // XEMBED_FOCUS_IN
    embedder_->button(window->id(), 1, true, 10, 10);
    ChildInput input = pump(*window);
    EXPECT_EQ(input.focus_changes, std::vector<bool>{true});
    EXPECT_TRUE(input.focused);

    embedder_->xembed(window->id(), 10); // XEMBED_MODALITY_ON
    embedder_->motion(window->id(), 50, 50);
    embedder_->button(window->id(), 1, false, 50, 50);
    input = pump(*window);
    // The two events are the window's own. The motion and the real release sent during modality
    // give nothing, or there would be more.
    ASSERT_EQ(input.raw.events.size(), 2u);
    const auto& released = std::get<PointerButtonEvent>(input.raw.events[0]);
    EXPECT_FALSE(released.pressed);
    // The release is placed at 10, 10, the last position seen before modality began, not at the
    // ignored 50, 50.
    EXPECT_EQ(released.pos, (Vec2{10.0f, 10.0f}));
    EXPECT_TRUE(std::holds_alternative<PointerGone>(input.raw.events[1]));
    EXPECT_EQ(input.focus_changes, std::vector<bool>{false});
    EXPECT_FALSE(input.focused);

    embedder_->xembed(window->id(), 11); // XEMBED_MODALITY_OFF
    embedder_->motion(window->id(), 60, 60);
    input = pump(*window);
    // The embedder sent no second focus-in: the window remembers that it had the focus and reports
    // it again when modality ends.
    EXPECT_EQ(input.focus_changes, std::vector<bool>{true});
    ASSERT_EQ(input.raw.events.size(), 1u);
    EXPECT_EQ(std::get<PointerMoved>(input.raw.events[0]).pos, (Vec2{60.0f, 60.0f}));
}

// Embedders repeat themselves: a focus or modality message that changes nothing must not let go
// of a button the user still holds, nor report a focus change. Only a real loss of the focus
// (or the start of modality) releases the buttons.
TEST_F(ChildWindowTest, RepeatedFocusAndModalityMessagesChangeNothing) {
    auto window = open(embedder_->parent(300, 200));
    ASSERT_NE(window, nullptr);
    (void)pump(*window);
    embedder_->xembed(window->id(), 5);  // XEMBED_FOCUS_OUT while unfocused
    embedder_->xembed(window->id(), 11); // XEMBED_MODALITY_OFF while not modal
    ChildInput input = pump(*window);
    EXPECT_TRUE(input.raw.events.empty());
    EXPECT_TRUE(input.focus_changes.empty());

    embedder_->xembed(window->id(), 4); // XEMBED_FOCUS_IN
    embedder_->button(window->id(), 1, true, 10, 10);
    embedder_->xembed(window->id(), 4); // again, with the button held
    input = pump(*window);
    // A second focus-in that released the button would show up here as extra events.
    ASSERT_EQ(input.raw.events.size(), 1u);
    EXPECT_TRUE(std::get<PointerButtonEvent>(input.raw.events[0]).pressed);
    EXPECT_EQ(input.focus_changes, std::vector<bool>{true});

    embedder_->xembed(window->id(), 10); // XEMBED_MODALITY_ON: the held button is let go
    embedder_->xembed(window->id(), 10); // and again: nothing more
    input = pump(*window);
    ASSERT_EQ(input.raw.events.size(), 2u);
    EXPECT_FALSE(std::get<PointerButtonEvent>(input.raw.events[0]).pressed);
    EXPECT_TRUE(std::holds_alternative<PointerGone>(input.raw.events[1]));
    EXPECT_EQ(input.focus_changes, std::vector<bool>{false});

    embedder_->xembed(window->id(), 11); // XEMBED_MODALITY_OFF
    embedder_->button(window->id(), 1, true, 20, 20);
    // Modality has ended, so a press counts again, and the focus comes back without a new
    // focus-in.
    input = pump(*window);
    ASSERT_EQ(input.raw.events.size(), 1u);
    EXPECT_TRUE(std::get<PointerButtonEvent>(input.raw.events[0]).pressed);
    EXPECT_EQ(input.focus_changes, std::vector<bool>{true});

    embedder_->xembed(window->id(), 5); // XEMBED_FOCUS_OUT: the held button is let go
    embedder_->xembed(window->id(), 5); // and again: nothing more
    input = pump(*window);
    ASSERT_EQ(input.raw.events.size(), 2u);
    EXPECT_FALSE(std::get<PointerButtonEvent>(input.raw.events[0]).pressed);
    EXPECT_TRUE(std::holds_alternative<PointerGone>(input.raw.events[1]));
    EXPECT_EQ(input.focus_changes, std::vector<bool>{false});
}

TEST_F(ChildWindowTest, KeysGoThroughTheKeyboardAndFocusLossReleasesThem) {
    ::setenv("LC_ALL", "C.UTF-8", 1);
    auto window = open(embedder_->parent(300, 200));
    ASSERT_NE(window, nullptr);
    embedder_->xembed(window->id(), 4);
    // Looks the keycode up in the server's keymap, since the code behind a letter depends on the
    // layout.
    const std::uint8_t a = *embedder_->keycode_of(XKB_KEY_a);
    // State bit 0x0001 is Shift. It changes the text to a capital A, while the key stays Key::A.
    embedder_->key(window->id(), a, true, 0x0001);
    ChildInput input = pump(*window);
    ASSERT_EQ(input.raw.events.size(), 2u);
    EXPECT_EQ(std::get<KeyEvent>(input.raw.events[0]).key, Key::A);
    EXPECT_EQ(std::get<TextEvent>(input.raw.events[1]).text, "A");

    // Modal: keys are ignored.
    embedder_->xembed(window->id(), 10);
    // This real release arrives during modality and is dropped. The release checked below comes
    // from the focus loss, which has to let go of keys as well as buttons.
    embedder_->key(window->id(), a, false);
    input = pump(*window);
    // The held A is released when the focus goes, with no modifiers.
    ASSERT_FALSE(input.raw.events.empty());
    const auto& release = std::get<KeyEvent>(input.raw.events.back());
    EXPECT_EQ(release.key, Key::A);
    EXPECT_FALSE(release.pressed);
    // The press was made with Shift, but a release made up on focus loss has no X event to take
    // modifiers from.
    EXPECT_EQ(release.modifiers, Modifiers::none());
}

// A key repeated while Shift maps it to no key ("6" to "^") is still the key the window holds:
// losing the focus releases it, so the editor never keeps a key down.
TEST_F(ChildWindowTest, AKeyRepeatedUnderOtherModifiersIsReleasedWithTheFocus) {
    ::setenv("LC_ALL", "C.UTF-8", 1);
    auto window = open(embedder_->parent(300, 200));
    ASSERT_NE(window, nullptr);
    embedder_->xembed(window->id(), 4);
    const std::uint8_t six = *embedder_->keycode_of(XKB_KEY_6);
    embedder_->key(window->id(), six, true);
    // A second press with no release between, as the server sends for a held key. The window has
    // to remember the key by its first meaning, because looking it up again under Shift gives
    // none.
    embedder_->key(window->id(), six, true, 0x0001);
    ChildInput input = pump(*window);
    ASSERT_GE(input.raw.events.size(), 2u);
    EXPECT_EQ(std::get<KeyEvent>(input.raw.events[0]).key, Key::Num6);

    embedder_->xembed(window->id(), 5);
    input = pump(*window);
    ASSERT_FALSE(input.raw.events.empty());
    // get_if gives null for another kind of event, so the assertion below fails cleanly where
    // std::get would throw.
    const auto* release = std::get_if<KeyEvent>(&input.raw.events.back());
    ASSERT_NE(release, nullptr);
    EXPECT_EQ(release->key, Key::Num6);
    EXPECT_FALSE(release->pressed);
}

// Held keys are released before the old keymap is dropped, since their codes may mean something
// else in the new one. The dead accent typed afterwards proves that the new keymap is really in
// use.
TEST_F(ChildWindowTest, AKeymapChangeRemakesTheKeyboard) {
    ::setenv("LC_ALL", "C.UTF-8", 1);
    auto window = open(embedder_->parent(300, 200));
    ASSERT_NE(window, nullptr);
    embedder_->xembed(window->id(), 4);
    const std::uint8_t e = *embedder_->keycode_of(XKB_KEY_e);
    embedder_->key(window->id(), e, true);
    ChildInput input = pump(*window);
    ASSERT_EQ(input.raw.events.size(), 2u);

    // The server's keymap changes while E is held: E is released, and the new keymap holds.
    const std::uint8_t dead = embedder_->remap_spare_key(XKB_KEY_dead_acute);
    input = pump(*window);
    ASSERT_EQ(input.raw.events.size(), 1u);
    EXPECT_FALSE(std::get<KeyEvent>(input.raw.events[0]).pressed);

    embedder_->key(window->id(), dead, true);
    embedder_->key(window->id(), dead, false);
    embedder_->key(window->id(), e, true);
    input = pump(*window);
    ASSERT_FALSE(input.raw.events.empty());
    // The dead key gives no text by itself; composed with the E after it, it gives the two UTF-8
    // bytes of one letter.
    EXPECT_EQ(std::get<TextEvent>(input.raw.events.back()).text, "\xC3\xA9"); // é
}

// The keyboard is made on the first key (and remade on a keymap change) through its own
// connection: when that cannot be made, pumping says why instead of reading keys without it.
TEST_F(ChildWindowTest, AKeyboardThatCannotBeMadeIsReported) {
    ::setenv("LC_ALL", "C.UTF-8", 1);
    // Copied into a string, because setenv may invalidate what getenv points to.
    const std::string display = std::getenv("DISPLAY");
    // The first round fails while making the keyboard for the first time, the second while
    // remaking it.
    for (const bool on_keymap_change : {false, true}) {
        auto window = open(embedder_->parent(300, 200));
        ASSERT_NE(window, nullptr);
        embedder_->xembed(window->id(), 4);
        const std::uint8_t e = *embedder_->keycode_of(XKB_KEY_e);
        // For the second round a keyboard has to exist already, so E is pressed and released while
        // DISPLAY is still good.
        if (on_keymap_change) {
            embedder_->key(window->id(), e, true);
            ASSERT_EQ(pump(*window).raw.events.size(), 2u);
            embedder_->key(window->id(), e, false);
            (void)pump(*window);
        }
        ::setenv("DISPLAY", ":9999", 1); // no server there
        if (on_keymap_change)
            (void)embedder_->remap_spare_key(XKB_KEY_dead_acute);
        else
            embedder_->key(window->id(), e, true);
        // The window keeps the connection it opened earlier, so only the keyboard's new one meets
        // the bad DISPLAY. The variable is restored right after, before any assertion can leave
        // the test.
        auto input = window->pump(1.0f);
        ::setenv("DISPLAY", display.c_str(), 1);
        ASSERT_FALSE(input.has_value()) << on_keymap_change;
        EXPECT_EQ(input.error().kind, Kind::keyboard) << on_keymap_change;
        EXPECT_EQ(input.error().message(), "X11 connection failed: socket, pipe or stream error");
        ASSERT_TRUE(input.error().keyboard) << "the keyboard's own error is kept";
        // The outer error repeats the inner message word for word, so callers can show either one.
        EXPECT_EQ(input.error().keyboard->message(), input.error().message());
    }
}

TEST_F(ChildWindowTest, AStaleConfigureNotifyIsIgnored) {
    auto window = open(embedder_->parent(600, 400), 200, 100);
    ASSERT_NE(window, nullptr);
    // The host resizes the window, then the editor asks for another size.
    const std::uint32_t host_size[] = {300, 150};
    xcb_configure_window(embedder_->connection(), window->id(),
                         XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, host_size);
    // Makes sure the server has handled the host's resize first. Its notice of 300 x 150 then
    // waits unread while the editor asks for 400 x 250, and taking it during the pump would undo
    // the newer size.
    embedder_->sync();
    ASSERT_TRUE(window->resize(400, 250).has_value());
    (void)pump(*window);
    EXPECT_EQ(window->width(), 400u);
    EXPECT_EQ(window->height(), 250u);

    // A host resize after the editor's is taken.
    const std::uint32_t later[] = {320, 160};
    xcb_configure_window(embedder_->connection(), window->id(),
                         XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, later);
    embedder_->sync();
    (void)pump(*window);
    EXPECT_EQ(window->width(), 320u);
    EXPECT_EQ(window->height(), 160u);

    // The limits that hold at creation hold for later resizes too.
    EXPECT_EQ(window->resize(8193, 1).error().kind, Kind::size_out_of_range);
}

// A size with a zero side cannot be given to an X window. The window keeps its last real size on
// the server, reports the size asked for, and ignores the host's resizes until the editor asks
// for a size with no zero side again.
TEST_F(ChildWindowTest, AZeroSideKeepsTheSizeAskedForUntilANonZeroResize) {
    // Asks the server over the embedder's connection, to tell the window's real size apart from
    // the size it reports.
    const auto server_size = [&](const ChildWindow& window) {
        auto* geometry =
            xcb_get_geometry_reply(embedder_->connection(),
                                   xcb_get_geometry(embedder_->connection(), window.id()), nullptr);
        const std::pair<std::uint32_t, std::uint32_t> size{geometry->width, geometry->height};
        std::free(geometry);
        return size;
    };
    const auto host_resize = [&](const ChildWindow& window, std::uint32_t w, std::uint32_t h) {
        const std::uint32_t size[] = {w, h};
        xcb_configure_window(embedder_->connection(), window.id(),
                             XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, size);
        embedder_->sync();
    };
    struct Case {
        std::uint32_t width, height;
    };
    // With 200 x 0 as the example: the server keeps 200 x 100, the window reports 200 x 0, and the
    // host's 320 x 160 changes neither width nor height as reported. After a resize to 250 x 120
    // the host's 330 x 170 is taken again.
    for (const Case c : {Case{200, 0}, Case{0, 100}, Case{0, 0}}) {
        const std::string name = std::to_string(c.width) + "x" + std::to_string(c.height);
        auto window = open(embedder_->parent(600, 400), 200, 100);
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(window->resize(c.width, c.height).has_value()) << name;
        EXPECT_EQ(window->width(), c.width) << name;
        EXPECT_EQ(window->height(), c.height) << name;
        embedder_->sync();
        EXPECT_EQ(server_size(*window), std::make_pair(200u, 100u)) << name;

        host_resize(*window, 320, 160);
        const ChildInput input = pump(*window);
        EXPECT_EQ(window->width(), c.width) << name;
        EXPECT_EQ(window->height(), c.height) << name;
        // The input also carries the size asked for, so the editor lays itself out for that and
        // not for what the server holds.
        EXPECT_EQ(input.raw.screen_size,
                  (Vec2{static_cast<float>(c.width), static_cast<float>(c.height)}))
            << name;

        ASSERT_TRUE(window->resize(250, 120).has_value()) << name;
        EXPECT_EQ(server_size(*window), std::make_pair(250u, 120u)) << name;
        host_resize(*window, 330, 170);
        (void)pump(*window);
        EXPECT_EQ(window->width(), 330u) << name;
        EXPECT_EQ(window->height(), 170u) << name;
    }
    // Made with a zero side, the window is 1 x 1 and stays so through the host's resizes.
    for (const Case c : {Case{200, 0}, Case{0, 100}}) {
        auto window = open(embedder_->parent(600, 400), c.width, c.height);
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(server_size(*window), std::make_pair(1u, 1u));
        host_resize(*window, 320, 160);
        (void)pump(*window);
        EXPECT_EQ(window->width(), 1u) << c.width;
        EXPECT_EQ(window->height(), 1u) << c.width;
    }
}

TEST_F(ChildWindowTest, DestroyedByTheHost) {
    auto window = open(embedder_->parent(300, 200));
    ASSERT_NE(window, nullptr);
    xcb_destroy_window(embedder_->connection(), window->id());
    embedder_->sync();
    // The first pump after the destruction reads the notice and fails. From then on the state is
    // kept, and each later call fails the same way.
    const auto input = window->pump(1.0f);
    ASSERT_FALSE(input.has_value());
    EXPECT_EQ(input.error().kind, Kind::window_destroyed);
    EXPECT_TRUE(window->destroyed());
    // The frame has the right number of pixels, so the error can only come from the destroyed
    // window and not from the count.
    EXPECT_EQ(window->present(std::vector<std::uint32_t>(200 * 100)).error().kind,
              Kind::window_destroyed);
    EXPECT_EQ(window->pump(1.0f).error().kind, Kind::window_destroyed);
}

TEST_F(ChildWindowTest, OnlyTheOwnerThreadMayUseIt) {
    auto window = open(embedder_->parent(300, 200));
    ASSERT_NE(window, nullptr);
    std::optional<Kind> kind;
    // The thread is joined before its result is read, so the captured variable needs no lock.
    std::thread([&] { kind = window->pump(1.0f).error().kind; }).join();
    EXPECT_EQ(kind, Kind::wrong_thread);
}

TEST_F(ChildWindowTest, WaitReturnsWhenEventsArrive) {
    auto window = open(embedder_->parent(300, 200));
    ASSERT_NE(window, nullptr);
    (void)pump(*window);
    (void)window->wait(std::chrono::milliseconds(0));
    embedder_->xembed(window->id(), 4);
    // Two seconds is an upper limit, not a delay: waiting ends as soon as the focus message can be
    // read.
    EXPECT_TRUE(window->wait(std::chrono::seconds(2)));
}

} // namespace
} // namespace rudez::child

namespace rudez::child {
namespace {

// Uses no fixture, since it has to run without an X server.
TEST(NoXServer, KeyboardAndWindowReportTheConnectionFailure) {
    const char* saved = std::getenv("DISPLAY");
    // Keeps the value before setenv can invalidate the pointer. The pointer is later compared only
    // with null, to tell an unset variable from an empty one.
    const std::string previous = saved != nullptr ? saved : "";
    ::setenv("DISPLAY", ":9999", 1); // no server there
    auto keyboard = X11Keyboard::create();
    // The parent is nonzero and the size is small, so the argument checks pass and the connection
    // is what fails.
    auto window = ChildWindow::create(1, 10, 10);
    if (saved != nullptr)
        ::setenv("DISPLAY", previous.c_str(), 1);
    else
        ::unsetenv("DISPLAY");
    ASSERT_FALSE(keyboard.has_value());
    EXPECT_EQ(keyboard.error().message(), "X11 connection failed: socket, pipe or stream error");
    ASSERT_FALSE(window.has_value());
    EXPECT_EQ(window.error().kind, ChildWindowError::Kind::connection);
}

} // namespace
} // namespace rudez::child
