// The painter: text cut to a width on whole characters, shapes that draw nothing, and the fading
// of disabled regions.

#include "rudez/ui/glyph_quads.hpp"
#include "rudez/ui/harness.hpp"
#include "rudez/ui/painter.hpp"

#include <imgui.h>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <string>

namespace rudez {
namespace {

// Three bytes in UTF-8, so the tests below remove it by its size() and not as a single char.
constexpr std::string_view ellipsis = "\u2026";
constexpr float size = 13.0f;

bool is_continuation(unsigned char byte) {
    return (byte & 0xC0u) == 0x80u;
}

// Texts of one-, two-, three- and four-byte characters, alone and mixed.
const char* const texts[] = {
    "Rendering the whole take",
    "\u00DCbers\u00E4tzte F\u00E4cher \u00E9t\u00E9",               // two-byte letters
    "\u65E5\u672C\u8A9E\u306E\u30C6\u30AD\u30B9\u30C8",             // three-byte characters
    "\U0001D11E\U0001D11E\U0001D11E\U0001D11E\U0001D11E\U0001D11E", // four-byte characters
    "a\u00E9\u65E5\U0001D11Eb\u00E9\u65E5\U0001D11E",               // all four, mixed
};

// The first `bytes` of `text` and the character after them, with the ellipsis.
std::string longer_than(std::string_view text, std::size_t bytes) {
    std::size_t next = bytes + 1;
    while (next < text.size() && is_continuation(static_cast<unsigned char>(text[next])))
        ++next;
    return std::string(text.substr(0, next)) + std::string(ellipsis);
}

// For each text the full width is measured first, then the text is elided at shares of that width.
// Two measurements pin the result from both sides: what was kept fits, and one character more does
// not.
TEST(ElideText, KeepsTheLongestPrefixOfWholeCharactersThatFitsWithTheEllipsis) {
    Harness h;
    h.frame({}, [&](Ui&) {
        for (const std::string_view text : texts) {
            SCOPED_TRACE(std::string(text));
            // Without this flag the test could pass with the ellipsis alone at every width, since
            // the fitting check is skipped when nothing is kept.
            bool cut_inside = false; // some width kept part of the text
            const float full = text_size(text, size).x;
            // A zero width would turn every share below into zero too. A failed ASSERT returns
            // from the lambda, so the remaining texts are not tried.
            ASSERT_GT(full, 0.0f);
            // A text that fits, exactly at its width too, is kept whole.
            EXPECT_EQ(elide_text(text, full, size, nullptr), text);
            EXPECT_EQ(elide_text(text, full + 50.0f, size, nullptr), text);
            // Each share is below one and the product is rounded down, so the width is less than
            // the full one and the text has to be shortened. A full width of 81 gives 76, 56, 40
            // and 24.
            for (const float share : {0.95f, 0.7f, 0.5f, 0.3f}) {
                const float width = std::floor(full * share);
                const std::string shown = elide_text(text, width, size, nullptr);
                SCOPED_TRACE(width);
                // Has to come before the subtraction that yields `kept`: the sizes are unsigned,
                // and a result shorter than the ellipsis would wrap round to a huge length.
                ASSERT_GE(shown.size(), ellipsis.size());
                ASSERT_TRUE(shown.ends_with(ellipsis));
                // A view into `shown`, which must outlive it; both last for one turn of the loop.
                const std::string_view kept =
                    std::string_view(shown).substr(0, shown.size() - ellipsis.size());
                ASSERT_TRUE(text.starts_with(kept));
                // Strictly shorter, which proves that something was dropped and also keeps the
                // index text[kept.size()] below inside the text.
                ASSERT_LT(kept.size(), text.size());
                // Cut between characters, never inside one.
                EXPECT_FALSE(is_continuation(static_cast<unsigned char>(text[kept.size()])));
                // The ellipsis alone may be wider than the room; anything kept fits with it.
                if (!kept.empty()) {
                    EXPECT_LE(text_size(shown, size).x, width);
                }
                // One character more would not fit.
                const std::string longer = longer_than(text, kept.size());
                // Only the next longer prefix is tried. That is enough to call the kept one the
                // longest as long as adding characters does not make a text narrower.
                EXPECT_GT(text_size(longer, size).x, width) << longer;
                cut_inside = cut_inside || !kept.empty();
            }
            EXPECT_TRUE(cut_inside);
            // No room for even one character: the ellipsis alone.
            EXPECT_EQ(elide_text(text, 1.0f, size, nullptr), ellipsis);
            // A negative width has to behave as no room at all, not as an unlimited width or an
            // empty result.
            EXPECT_EQ(elide_text(text, -5.0f, size, nullptr), ellipsis);
        }
    });
}

// The frame's vertices, as straight-alpha packed colours.
std::vector<std::uint32_t> colours(const FrameOutput& out) {
    // One entry for each vertex, list by list, so the size is also the number of vertices in the
    // whole frame.
    std::vector<std::uint32_t> all;
    for (const DrawList& list : out.lists)
        for (const Vertex& v : list.vertices)
            all.push_back(v.color);
    return all;
}

// The cases that draw are the controls for those that don't: they use the same or similar
// coordinates, so an empty frame can be put down to the one argument that was changed. The count
// covers the whole frame, which works because an otherwise empty Ui adds no vertices of its own.
TEST(Painter, ShapesWithNothingToShowAddNoVertices) {
    const Color32 ink = Color32::hex(0x336699);
    const Color32 clear = Color32::transparent();
    // NaN makes every ordered comparison false, so a guard written as `max <= min` or `radius <=
    // 0` would let it through. The two cases that use it hold the painter to a guard that rejects
    // it as well.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // One point fewer than a line needs; `two_points` is in turn one fewer than a polygon needs,
    // yet enough for a polyline.
    const Vec2 one_point[] = {{10.0f, 10.0f}};
    const Vec2 two_points[] = {{10.0f, 10.0f}, {40.0f, 10.0f}};
    const Vec2 triangle[] = {{10.0f, 10.0f}, {40.0f, 10.0f}, {25.0f, 30.0f}};
    struct Case {
        const char* name;
        bool draws;
        // The lambdas capture the locals above by reference, so they may only be called while this
        // test's body is running, as the loop at the end does.
        std::function<void(const Painter&)> paint;
    };
    const Case cases[] = {
        {"rectangle", true,
         [&](const Painter& p) {
             p.rect_filled({{10, 10}, {40, 30}}, 0, ink);
         }},
        {"clear rectangle", false,
         [&](const Painter& p) {
             p.rect_filled({{10, 10}, {40, 30}}, 0, clear);
         }},
        {"zero-width rectangle", false,
         [&](const Painter& p) {
             p.rect_filled({{10, 10}, {10, 30}}, 0, ink);
         }},
        {"inverted rectangle", false,
         [&](const Painter& p) {
             // Both sides are negative here, -30 by -20, so their product is a positive 600. A
             // check of the area alone would miss this case; each side has to be checked.
             p.rect_filled({{40, 30}, {10, 10}}, 0, ink);
         }},
        {"rectangle of no number", false,
         [&](const Painter& p) {
             p.rect_filled({{10, 10}, {nan, 30}}, 0, ink);
         }},
        {"bottom-rounded rectangle", true,
         [&](const Painter& p) {
             p.rect_filled_bottom_rounded({{10, 10}, {40, 30}}, 4, ink);
         }},
        {"flat bottom-rounded rectangle", false,
         [&](const Painter& p) {
             // Top and bottom are both at 30, so there is no height, although the width is 30 and
             // the corner radius of 4 is above zero.
             p.rect_filled_bottom_rounded({{10, 30}, {40, 30}}, 4, ink);
         }},
        {"outline", true,
         [&](const Painter& p) {
             p.rect_stroke({{10, 10}, {40, 30}}, 0, 1, ink);
         }},
        {"outline of no width", false,
         [&](const Painter& p) {
             p.rect_stroke({{10, 10}, {40, 30}}, 0, 0, ink);
         }},
        {"clear outline", false,
         [&](const Painter& p) {
             p.rect_stroke({{10, 10}, {40, 30}}, 0, 1, clear);
         }},
        {"line", true,
         [&](const Painter& p) {
             p.line({10, 10}, {40, 30}, 1, ink);
         }},
        {"line of no width", false,
         [&](const Painter& p) {
             p.line({10, 10}, {40, 30}, 0, ink);
         }},
        {"disc", true,
         [&](const Painter& p) {
             p.circle_filled({20, 20}, 5, ink);
         }},
        {"disc of no radius", false,
         [&](const Painter& p) {
             p.circle_filled({20, 20}, 0, ink);
         }},
        {"disc of no-number radius", false,
         [&](const Painter& p) {
             p.circle_filled({20, 20}, nan, ink);
         }},
        {"circle", true,
         [&](const Painter& p) {
             p.circle_stroke({20, 20}, 5, 1, ink);
         }},
        {"circle of no width", false,
         [&](const Painter& p) {
             p.circle_stroke({20, 20}, 5, 0, ink);
         }},
        {"circle of no radius", false,
         [&](const Painter& p) {
             p.circle_stroke({20, 20}, 0, 1, ink);
         }},
        {"clear circle", false,
         [&](const Painter& p) {
             p.circle_stroke({20, 20}, 5, 1, clear);
         }},
        {"circle of an invisible region", false,
         [&](const Painter&) {
             // The frame's own painter is left unused: a default-constructed one must accept these
             // calls and draw nothing. The four shapes share one case, so a failure doesn't tell
             // which of them drew.
             Painter().circle_stroke({20, 20}, 5, 1, ink);
             Painter().circle_filled({20, 20}, 5, ink);
             Painter().line({10, 10}, {40, 30}, 1, ink);
             Painter().convex_filled(triangle, ink);
         }},
        {"polyline", true, [&](const Painter& p) { p.polyline(two_points, false, 1, ink); }},
        {"polyline of one point", false,
         [&](const Painter& p) { p.polyline(one_point, false, 1, ink); }},
        {"polygon", true, [&](const Painter& p) { p.convex_filled(triangle, ink); }},
        {"polygon of two points", false,
         [&](const Painter& p) { p.convex_filled(two_points, ink); }},
        {"text", true,
         [&](const Painter& p) {
             p.text({10, 10}, "Am7", 13, ink);
         }},
        {"empty text", false,
         [&](const Painter& p) {
             p.text({10, 10}, "", 13, ink);
         }},
        {"mesh without triangles", false,
         [&](const Painter& p) {
             // The three vertices are valid and visible, but no indices are set, so no triangle
             // refers to them. They must not be copied into the frame as unused vertices.
             ColouredMesh mesh;
             mesh.vertices = {{{10, 10}, ink}, {{40, 10}, ink}, {{25, 30}, ink}};
             p.mesh(mesh);
         }},
        {"painter of an invisible region", false,
         [&](const Painter&) {
             Painter().rect_filled({{10, 10}, {40, 30}}, 0, ink);
         }},
    };
    for (const Case& c : cases) {
        // A fresh harness for each case keeps the vertices and state of one shape out of the next
        // one's count.
        Harness h;
        const FrameOutput out = h.frame({}, [&](Ui& ui) { c.paint(ui.painter()); });
        if (c.draws)
            EXPECT_GT(out.vertex_count(), 0u) << c.name;
        else
            EXPECT_EQ(out.vertex_count(), 0u) << c.name;
    }
}

// Glyph quads (top left, top right, bottom right, bottom left) thinner or lower than a pixel
// are stretched over the pixel their middle lies in; any other shape of four vertices is not a
// glyph and stays.
TEST(GlyphQuads, OnlyUprightQuadsUnderAPixelAreStretched) {
    using Quad = std::array<ImVec2, 4>;
    struct Case {
        const char* name;
        float ppp;
        Quad in, want;
    };
    // 0.3 wide and 4 high, with its middle at x = 10.35. At one pixel per point that lies in the
    // pixel from 10 to 11. At two it is 20.7 in pixels, so the pixel is number 20, which spans 10
    // to 10.5 in points. The height is over a pixel both times and stays as it is.
    const Quad thin{{{10.2f, 5}, {10.5f, 5}, {10.5f, 9}, {10.2f, 9}}};
    const Case cases[] = {
        {"thin", 1, thin, {{{10, 5}, {11, 5}, {11, 9}, {10, 9}}}},
        {"thin at twice the pixels", 2, thin, {{{10, 5}, {10.5f, 5}, {10.5f, 9}, {10, 9}}}},
        {"low",
         1,
         {{{2, 3.1f}, {6, 3.1f}, {6, 3.4f}, {2, 3.4f}}},
         {{{2, 3}, {6, 3}, {6, 4}, {2, 4}}}},
        {"a pixel already",
         1,
         {{{0, 0}, {1, 0}, {1, 1}, {0, 1}}},
         {{{0, 0}, {1, 0}, {1, 1}, {0, 1}}}},
        {"no pixels", 0, thin, thin},
    };
    // Puts the points straight into a draw list's vertex buffer, applies the function from vertex
    // `first` on and reads the positions back. The list needs no shared ImGui data because none of
    // its drawing calls are used.
    const auto run = [](const std::vector<ImVec2>& points, int first, float ppp) {
        ImDrawList list(nullptr);
        for (const ImVec2& p : points) {
            ImDrawVert v{};
            v.pos = p;
            list.VtxBuffer.push_back(v);
        }
        keep_glyphs_visible(list, first, ppp);
        std::vector<ImVec2> out;
        for (const ImDrawVert& v : list.VtxBuffer)
            out.push_back(v.pos);
        return out;
    };
    // The form of std::equal with both ends also compares the lengths, so an added or lost vertex
    // fails. Coordinates are compared exactly, which works because the expected edges, such as 10,
    // 10.5 and 11, have exact float values.
    const auto same = [](const std::vector<ImVec2>& a, const std::vector<ImVec2>& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                          [](ImVec2 p, ImVec2 q) { return p.x == q.x && p.y == q.y; });
    };
    for (const Case& c : cases)
        EXPECT_TRUE(same(run({c.in.begin(), c.in.end()}, 0, c.ppp), {c.want.begin(), c.want.end()}))
            << c.name;
    // A thin quad with any one corner out of line is not a glyph.
    for (int corner = 0; corner < 4; ++corner) {
        // Even corners move down and odd ones move right by 0.05: corner 0 goes to y = 5.05,
        // corner 1 to x = 10.55. The quad stays narrower than a pixel, so only its lost alignment
        // can be what exempts it.
        std::vector<ImVec2> skewed(thin.begin(), thin.end());
        (corner % 2 == 0 ? skewed[static_cast<std::size_t>(corner)].y
                         : skewed[static_cast<std::size_t>(corner)].x) += 0.05f;
        EXPECT_TRUE(same(run(skewed, 0, 1), skewed)) << "corner " << corner;
    }
    // Only the quads from the first vertex on, and no partial quad at the end.
    std::vector<ImVec2> three(thin.begin(), thin.end());
    // Builds 4 + 4 + 3 = 11 vertices: a quad before the start index, a whole quad after it and
    // three vertices of an unfinished one.
    three.insert(three.end(), thin.begin(), thin.end());
    three.insert(three.end(), thin.begin(), thin.begin() + 3);
    const std::vector<ImVec2> got = run(three, 4, 1);
    EXPECT_TRUE(same({got.begin(), got.begin() + 4}, {thin.begin(), thin.end()}));
    EXPECT_TRUE(
        same({got.begin() + 4, got.begin() + 8}, {cases[0].want.begin(), cases[0].want.end()}));
    EXPECT_TRUE(same({got.begin() + 8, got.end()}, {thin.begin(), thin.begin() + 3}));
}

// Paints the same rectangle in a scoped region for each case and compares the vertex colours with
// the ink scaled by the style's disabled alpha. The enabled case carries an alpha of 0.5 as well,
// to show that the style value alone fades nothing.
TEST(Painter, ADisabledRegionPaintsAtTheStylesDisabledAlpha) {
    const Color32 ink = Color32::opaque(200, 100, 40);
    struct Case {
        const char* name;
        bool disabled;
        float disabled_alpha;
        Color32 want;
    };
    // The last case goes below zero: an alpha of -1 has to end as fully transparent, not as a
    // negative or wrapped colour.
    const Case cases[] = {
        {"enabled", false, 0.5f, ink},
        {"disabled", true, 0.5f, scale(ink, 0.5f)},
        {"disabled, fainter style", true, 0.25f, scale(ink, 0.25f)},
        {"disabled at full strength", true, 1.0f, ink},
        {"disabled, faded past nothing", true, -1.0f, Color32::transparent()},
    };
    for (const Case& c : cases) {
        Harness h;
        const FrameOutput out = h.frame({}, [&](Ui& ui) {
            ui.scope({}, [&](Ui& region) {
                // Set on the region's own style inside the scope; the painter is fetched after
                // this and after disable(), so it sees both.
                region.style_mut().visuals.disabled_alpha = c.disabled_alpha;
                if (c.disabled)
                    region.disable();
                region.painter().rect_filled({{10, 10}, {40, 30}}, 0, ink);
            });
        });
        // A fully faded colour draws no shape at all, so there are no vertex colours to compare
        // and the case ends here.
        if (c.want.a == 0) {
            EXPECT_EQ(out.vertex_count(), 0u) << c.name;
            continue;
        }
        const std::vector<std::uint32_t> got = colours(out);
        // A square-cornered rectangle is exactly its four corners. Extra vertices, for instance a
        // soft edge with a lower alpha, would fail here before the loop asks for the same colour
        // on all of them.
        ASSERT_EQ(got.size(), 4u) << c.name;
        for (std::uint32_t packed : got)
            EXPECT_EQ(packed, to_straight_packed(c.want)) << c.name;
    }
}

} // namespace
} // namespace rudez
