#include "rudez_studio/components/instrument/controls.hpp"
#include "rudez_studio/components/instrument/input.hpp"
#include "rudez_studio/components/instrument/label_fonts.hpp"
#include "rudez_studio/components/instrument/materials.hpp"
#include "rudez_studio/components/instrument/readouts.hpp"

#include <rudez/fonts.hpp>
#include <rudez/ui/harness.hpp>
#include <rudez_testing/glyph_ink.hpp>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <numbers>

namespace rudez_studio {
namespace {

constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();

std::array<std::uint8_t, 4> pixel(const rudez::RgbaImage& image, int x, int y) {
    const auto at = static_cast<std::size_t>((y * image.width + x) * 4);
    return {image.pixels[at], image.pixels[at + 1], image.pixels[at + 2], image.pixels[at + 3]};
}

// The vertices one paint call adds to an otherwise empty frame.
std::size_t vertices_of(const std::function<void(rudez::Context&, const Painter&)>& paint) {
    rudez::Harness h;
    const auto base = h.frame({}, [](rudez::Ui&) {}).vertex_count();
    const auto with = h.frame({}, [&](rudez::Ui& ui) { paint(ui.ctx(), ui.painter()); });
    return with.vertex_count() - base;
}

TEST(StudioColours, LerpScaleFade) {
    EXPECT_EQ(lerp(rgb(0x1B1819), rgb(0xFF0000), 0.17f), (Color32{66, 20, 21, 255}));
    EXPECT_EQ(lerp(rgb(0x123456), white, 0.0f), rgb(0x123456));
    EXPECT_EQ(scale(rgb(0x808080), 0.5f), (Color32{64, 64, 64, 128}));
    // Linear light: half the light of white is 188 in sRGB, the alpha halves plainly.
    EXPECT_EQ(fade(white, 0.5f), (Color32{188, 188, 188, 128}));
    EXPECT_EQ(fade(rgb(0xFFB44B), 1.0f), rgb(0xFFB44B));
    EXPECT_EQ(fade(rgb(0xFFB44B), 0.0f), Color32::transparent());
}

TEST(StudioMaterials, GradientMesh) {
    const GradientStop one[] = {{0.0f, white}};
    EXPECT_TRUE(gradient_mesh({{0, 0}, {10, 10}}, false, one).indices.empty());
    const GradientStop three[] = {{0.0f, white}, {0.5f, black}, {1.0f, white}};
    const auto mesh = gradient_mesh({{0, 0}, {10, 20}}, false, three);
    ASSERT_EQ(mesh.vertices.size(), 6u);
    EXPECT_EQ(mesh.vertices[2].pos, (Vec2{0, 10}));
    EXPECT_EQ(mesh.vertices[3].pos, (Vec2{10, 10}));
    EXPECT_EQ(mesh.indices, (std::vector<std::uint32_t>{0, 1, 2, 2, 1, 3, 2, 3, 4, 4, 3, 5}));
    const auto across = gradient_mesh({{0, 0}, {10, 20}}, true, three);
    EXPECT_EQ(across.vertices[2].pos, (Vec2{5, 0}));
    EXPECT_EQ(across.vertices[3].pos, (Vec2{5, 20}));
}

TEST(StudioMaterials, SurfacePixelsFollowTheNoise) {
    struct Case {
        int kind, x, y;
        std::array<std::uint8_t, 4> rgba;
    };
    // Worked out by hand from the generator, one float operation at a time.
    const Case cases[] = {
        {0, 0, 0, {9, 9, 9, 9}},
        {0, 1, 0, {0, 0, 0, 3}},
        {0, 95, 95, {4, 4, 4, 4}},
        {2, 0, 0, {76, 76, 76, 76}},
        {2, 95, 95, {0, 0, 0, 119}},
        {2, 40, 33, {0, 0, 0, 25}},
        {3, 1, 0, {30, 30, 30, 30}},
        {3, 95, 95, {0, 0, 0, 142}},
        {5, 2, 2, {8, 9, 10, 255}},
        {5, 0, 0, {0, 0, 0, 0x2D}},
        {5, 2, 5, {0x18, 0x18, 0x18, 0x18}},
        // Kind 1 mixes the smoothed noise, the pixel's noise and the row's noise.
        {1, 0, 0, {25, 25, 25, 25}},
        {1, 1, 0, {16, 16, 16, 16}},
        {1, 17, 63, {0, 0, 0, 4}},
        {1, 255, 95, {0, 0, 0, 1}},
        // Kind 6 is held between a shadow of 32 and a light of 21.
        {6, 1, 0, {14, 14, 14, 14}},
        {6, 17, 63, {0, 0, 0, 10}},
        {6, 255, 95, {0, 0, 0, 19}},
        {6, 0, 0, {21, 21, 21, 21}},
        {6, 0, 3, {0, 0, 0, 32}},
        // Kind 4 goes through sin and cos, so only pixels whose value lies far inside a step:
        // the maths library's last bit cannot move them.
        {4, 0, 0, {62, 62, 62, 62}},
        {4, 5, 0, {49, 49, 49, 49}},
        {4, 31, 77, {0, 0, 0, 16}},
        {4, 255, 95, {0, 0, 0, 13}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pixel(make_surface_material(c.kind), c.x, c.y), c.rgba)
            << c.kind << " " << c.x << "," << c.y;
    const int widths[] = {256, 256, 96, 96, 256, 96, 256};
    for (int kind = 0; kind < surface_material_count; ++kind) {
        const auto image = make_surface_material(kind);
        EXPECT_EQ(image.width, widths[kind]);
        EXPECT_EQ(image.height, 96);
        EXPECT_EQ(image.pixels, make_surface_material(kind).pixels) << "deterministic " << kind;
    }
    EXPECT_EQ(make_surface_material(7).width, 0);
}

TEST(StudioMaterials, CapGrooveAndScallops) {
    const auto groove = make_cap_material(9);
    // (68 + 0.91·68 − 0.5) lies in the groove ring on the horizontal through the centre.
    const int gx = static_cast<int>(68.0f + 0.91f * 68.0f - 0.5f);
    // The caps use the maths library: within one step of the values worked out here.
    const auto g = pixel(groove, gx, 67);
    const std::array<int, 4> want = {52, 54, 55, 255};
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_NEAR(g[i], want[i], 1) << i;
    const auto scalloped = make_cap_material(2);
    // At r ≈ 0.95 a lobe (θ = 0) is filled, the notch between two lobes (θ = π/11) is not.
    EXPECT_EQ(pixel(scalloped, 132, 67)[3], 255);
    const float notch = std::numbers::pi_v<float> / 11.0f;
    const int nx = static_cast<int>(68.0f + 0.95f * 68.0f * std::cos(notch));
    const int ny = static_cast<int>(68.0f + 0.95f * 68.0f * std::sin(notch));
    EXPECT_EQ(pixel(scalloped, nx, ny)[3], 0);
    EXPECT_EQ(pixel(make_cap_material(0), 0, 0)[3], 0); // outside every cap
    EXPECT_EQ(make_cap_material(16).width, 0);
}

TEST(StudioMaterials, BrushedCapFaceSheenFollowsTheLightDirection) {
    // Cap 9 (base #BFC4C5) is brushed: on its face a narrow sheen peaks at θ = −0.7 and fades
    // fast away from it, over a fourfold ripple. At r ≈ 0.49, where the sheen has faded to
    // nothing (θ ≈ 0.87 and θ ≈ −2.27) only the ripple and the light tint the base; a little
    // off the peak (θ ≈ −0.26) the sheen is still a small part of the lightening.
    struct Case {
        int x, y;
        std::array<int, 4> rgba;
    };
    const Case cases[] = {
        {89, 93, {203, 207, 208, 255}},
        {46, 42, {210, 214, 215, 255}},
        {100, 59, {214, 217, 218, 255}},
    };
    const auto cap = make_cap_material(9);
    for (const Case& c : cases) {
        const auto got = pixel(cap, c.x, c.y);
        // The caps use the maths library: within one step of the values worked out here.
        for (std::size_t i = 0; i < 4; ++i)
            EXPECT_NEAR(got[i], c.rgba[i], 1) << c.x << "," << c.y << " channel " << i;
    }
}

TEST(StudioMaterials, CapFaceEdgeBandIsLitFromAbove) {
    // Cap 0 (base #232426, face radius 0.74): the thin band just inside the face's edge is
    // lightened where the light falls (above the centre) and darkened on the far side.
    const auto cap = make_cap_material(0);
    const auto top = pixel(cap, 67, 19);     // r ≈ 0.713, light ≈ +0.65
    const auto bottom = pixel(cap, 67, 116); // r ≈ 0.713, light ≈ −0.65
    EXPECT_EQ(top[3], 255);
    EXPECT_EQ(bottom[3], 255);
    EXPECT_GT(top[0], 0x23 + 60);
    EXPECT_LT(bottom[0], 0x23);
}

TEST(StudioMaterials, TilesAreCroppedNotSqueezed) {
    const auto tiles = material_tiles({{10, 20}, {310, 120}}, {256, 96});
    ASSERT_EQ(tiles.size(), 4u);
    EXPECT_EQ(tiles[0].rect, (Rect{{10, 20}, {266, 116}}));
    EXPECT_EQ(tiles[1].rect, (Rect{{266, 20}, {310, 116}}));
    EXPECT_FLOAT_EQ(tiles[1].uv_max.x, 44.0f / 256.0f);
    EXPECT_EQ(tiles[3].rect, (Rect{{266, 116}, {310, 120}}));
    EXPECT_FLOAT_EQ(tiles[3].uv_max.y, 4.0f / 96.0f);
    // A huge plate makes only the tiles that can be seen, on the same grid.
    const auto seen = material_tiles({{0, 0}, {1e30f, 1e30f}}, {256, 96}, {{300, 0}, {400, 50}});
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].rect, (Rect{{256, 0}, {512, 96}}));
}

TEST(StudioMaterials, MaterialsAreMadeOncePerContext) {
    rudez::Harness h;
    const auto a = cap_material(h.ctx(), 3);
    const auto b = cap_material(h.ctx(), 3);
    EXPECT_EQ(a.levels, b.levels);
    EXPECT_NE(surface_material(h.ctx(), 3).levels, a.levels);
    EXPECT_EQ(a.name, "rack material");
}

TEST(StudioPainters, NothingForEmptyOrNonFiniteRectangles) {
    const Rect bad[] = {{{0, 0}, {nan, 10}}, {{0, 0}, {inf, 10}}, {{10, 0}, {0, 10}}, {}};
    for (const Rect r : bad) {
        EXPECT_EQ(vertices_of([&](rudez::Context& c, const Painter& p) {
                      paint_panel_surface({rgb(0x183F59), 0}, c, p, r);
                      paint_knob(c, p, r, 3, {}, true, 40, 0.5f);
                      paint_fader(p, r, true, {}, 80, 0.5f);
                      paint_level_meter(c, p, r, true, 0.5f);
                      paint_display_screen(p, r, white);
                      paint_fitted_label(c, p, r, "PLAY", {"proportional", 12}, white);
                  }),
                  0u);
    }
    EXPECT_EQ(vertices_of([](rudez::Context&, const Painter& p) {
                  paint_display_screen(p, {{0, 0}, {5, 40}}, white);
              }),
              0u);
    // A fader with a travel or a position of no number draws nothing either, even where the
    // other one is fine.
    const Rect fader{{0, 0}, {40, 120}};
    for (const auto& [travel, value] : {std::pair{80.0f, nan}, std::pair{nan, 0.5f},
                                        std::pair{inf, 0.5f}, std::pair{80.0f, -inf}})
        EXPECT_EQ(vertices_of([&](rudez::Context&, const Painter& p) {
                      paint_fader(p, fader, true, {}, travel, value);
                  }),
                  0u)
            << travel << " " << value;
    EXPECT_GT(vertices_of([&](rudez::Context&, const Painter& p) {
                  paint_fader(p, fader, true, {}, 80.0f, 0.5f);
              }),
              0u);
    EXPECT_EQ(
        vertices_of([](rudez::Context& c, const Painter& p) {
            paint_fitted_label(c, p, {{0, 0}, {1.5f, 40}}, "PLAY", {"proportional", 12}, white);
        }),
        0u);
    EXPECT_GT(vertices_of([](rudez::Context& c, const Painter& p) {
                  paint_panel_surface({rgb(0x183F59), 0}, c, p, {{0, 0}, {300, 100}});
              }),
              0u);
}

// The round parts (nut, lamp, push button, cap, toggle, screw) draw nothing at a centre that is
// not a finite place, nor at a radius that is not finite and positive; a screw nothing at a
// slot angle that is not finite.
TEST(StudioPainters, NothingForNonFiniteCentresOrRadiiOfRoundParts) {
    // What the part's number is.
    enum class Number { Radius, Angle, Unused };
    struct Part {
        const char* name;
        std::function<void(rudez::Context&, const Painter&, Vec2, float)> paint;
        Number number;
    };
    const Part parts[] = {
        {"hex nut",
         [](rudez::Context&, const Painter& p, Vec2 c, float r) { paint_hex_nut(p, c, r); },
         Number::Radius},
        {"lamp",
         [](rudez::Context&, const Painter& p, Vec2 c, float r) {
             paint_lamp(p, rgb(0x59F4CE), true, c, r);
         },
         Number::Radius},
        {"glow dot",
         [](rudez::Context& ctx, const Painter& p, Vec2 c, float r) {
             paint_glow_dot(ctx, p, false, 3, c, r);
         },
         Number::Radius},
        {"control cap",
         [](rudez::Context& ctx, const Painter& p, Vec2 c, float r) {
             paint_control_cap(ctx, p, 3, white, c, r, {1.0f, 0.0f});
         },
         Number::Radius},
        {"round control",
         [](rudez::Context&, const Painter& p, Vec2 c, float) {
             paint_round_control(p, true, false, c);
         },
         Number::Unused},
        {"screw head",
         [](rudez::Context&, const Painter& p, Vec2 c, float angle) {
             paint_screw_head(p, c, angle);
         },
         Number::Angle},
    };
    const Vec2 good{60.0f, 60.0f};
    const auto vertices = [](const Part& part, Vec2 centre, float number) {
        return vertices_of(
            [&](rudez::Context& c, const Painter& p) { part.paint(c, p, centre, number); });
    };
    for (const Part& part : parts) {
        EXPECT_GT(vertices(part, good, 10.0f), 0u) << part.name;
        for (const Vec2 centre : {Vec2{nan, 60.0f}, Vec2{60.0f, inf}, Vec2{-inf, nan}})
            EXPECT_EQ(vertices(part, centre, 10.0f), 0u)
                << part.name << " at " << centre.x << ", " << centre.y;
        if (part.number == Number::Unused)
            continue;
        std::vector<float> bad{nan, inf, -inf};
        if (part.number == Number::Radius)
            bad.insert(bad.end(), {0.0f, -10.0f});
        for (const float number : bad)
            EXPECT_EQ(vertices(part, good, number), 0u) << part.name << " with " << number;
    }
}

// A sizing pass paints through an invisible painter: the label is measured and fitted but
// nothing is drawn; the same label in a visible painter is.
TEST(StudioPainters, FittedLabelDrawsOnlyWhenVisible) {
    const Rect wide{{0, 0}, {120, 30}};
    const Rect narrow{{0, 0}, {30, 30}}; // shrunk to fit
    for (const Rect r : {wide, narrow}) {
        EXPECT_GT(vertices_of([&](rudez::Context& c, const Painter& p) {
                      paint_fitted_label(c, p, r, "PLAY", {"proportional", 12}, white);
                  }),
                  0u);
        EXPECT_EQ(vertices_of([&](rudez::Context& c, const Painter&) {
                      paint_fitted_label(c, Painter{}, r, "PLAY", {"proportional", 12}, white);
                  }),
                  0u);
    }
}

TEST(StudioKnob, AnglesAndMarks) {
    const float pi = std::numbers::pi_v<float>;
    EXPECT_FLOAT_EQ(value_angle(0.0f), 0.75f * pi); // lower left
    EXPECT_NEAR(std::cos(value_angle(0.5f)), 0.0f, 1e-6f);
    EXPECT_FLOAT_EQ(std::sin(value_angle(0.5f)), -1.0f); // straight up
    EXPECT_FLOAT_EQ(value_angle(1.0f), 2.25f * pi);      // lower right
    struct Case {
        CapStyle style;
        float size;
        int marks;
    };
    const Case cases[] = {{2, 33.9f, 9}, {2, 34.0f, 11}, {3, 20.0f, 21}, {6, 60.0f, 21}};
    for (const Case& c : cases)
        EXPECT_EQ(knob_mark_count(c.style, c.size), c.marks) << int(c.style) << " " << c.size;

    const ControlPalette palette{rgb(0xF4E6C7), rgb(0xFFB44B), rgb(0x48D7BC)};
    const auto lit = [&](bool active) {
        int n = 0;
        for (const KnobMark& m : knob_marks({0, 0}, 6, palette, active, 40, 0.5f))
            n += m.colour == palette.accent;
        return n;
    };
    EXPECT_EQ(lit(true), 11);
    EXPECT_EQ(lit(false), 0);
    const auto dots = knob_marks({0, 0}, 5, palette, false, 40, 0.0f);
    ASSERT_EQ(dots.size(), 11u);
    EXPECT_TRUE(dots[0].dot && dots[0].major && dots[5].major && dots[10].major);
    EXPECT_FLOAT_EQ(dots[1].width, 0.92f);
    // The ring sits 4.1 points outside the cap.
    EXPECT_NEAR(std::hypot(dots[3].at.x, dots[3].at.y), 24.1f, 1e-4f);
}

TEST(StudioFader, CapAndMarks) {
    EXPECT_FLOAT_EQ(fader_cap_y(100, 80, 0.0f), 140.0f); // the bottom mark
    EXPECT_FLOAT_EQ(fader_cap_y(100, 80, 1.0f), 60.0f);  // the top mark
    EXPECT_FLOAT_EQ(fader_mark_half_length(6, 80), 25.0f);
    EXPECT_FLOAT_EQ(fader_mark_half_length(3, 80), 25.0f);
    EXPECT_FLOAT_EQ(fader_mark_half_length(4, 80), 21.6f);
    EXPECT_FLOAT_EQ(fader_mark_half_length(12, 50), 18.0f);
}

TEST(StudioMeter, NeedleScaleAndFace) {
    struct Case {
        float level;
        bool lit;
        float p;
    };
    const Case cases[] = {{1.0f, true, 1.0f},  {0.5f, true, 0.749f},     {0.0f, true, 0.0f},
                          {1.0f, false, 0.0f}, {nan, true, 0.0f},        {inf, true, 0.0f},
                          {4.0f, true, 1.0f},  {0.25118864f, true, 0.5f}};
    for (const Case& c : cases)
        EXPECT_NEAR(meter_position(c.level, c.lit), c.p, 1e-3f) << c.level << " " << c.lit;

    EXPECT_FLOAT_EQ(meter_geometry({{0, 0}, {400, 300}}).face.width(), 186.0f);
    // Labels by chord width: none below 52, −36, −12 and 0 from 52, all five from 77.
    const int majors[] = {0, 6, 12, 18, 24};
    const auto shown = [&](float chord) {
        int n = 0;
        for (int c : majors)
            n += meter_label_shown(c, chord);
        return n;
    };
    EXPECT_EQ(shown(51.9f), 0);
    EXPECT_EQ(shown(52.0f), 3);
    EXPECT_TRUE(meter_label_shown(12, 60.0f));
    EXPECT_FALSE(meter_label_shown(6, 60.0f));
    EXPECT_EQ(shown(77.0f), 5);
    EXPECT_FALSE(meter_label_shown(3, 100.0f));
}

TEST(StudioSegments, Masks) {
    struct Case {
        char32_t c;
        std::uint8_t mask;
    };
    const Case cases[] = {{U'0', 0x3F}, {U'1', 0x06}, {U'2', 0x5B}, {U'3', 0x4F}, {U'4', 0x66},
                          {U'5', 0x6D}, {U'6', 0x7D}, {U'7', 0x07}, {U'8', 0x7F}, {U'9', 0x6F},
                          {U'+', 0x40}, {U'-', 0x40}, {U'.', 0x00}, {U' ', 0x00}, {U'A', 0x00}};
    for (const Case& c : cases)
        EXPECT_EQ(seven_segment_mask(c.c), c.mask) << static_cast<int>(c.c);
}

// Presses `key` with `mods` at a focused control and returns the step it gave.
float step_for(std::vector<rudez::KeyEvent> keys, bool focused = true) {
    rudez::Harness h;
    const rudez::Id id = rudez::Id::make("knob");
    float step = 0.0f;
    const auto build = [&](rudez::Ui& ui) {
        const auto r = ui.interact({{10, 10}, {50, 50}}, id, rudez::Sense::drags());
        step = control_animation_value(ui, r);
    };
    h.frame({}, build);
    if (focused)
        h.ctx().request_focus(id);
    std::vector<rudez::Event> events;
    for (const auto& k : keys)
        events.push_back(k);
    h.frame(events, build);
    return step;
}

TEST(StudioKeys, Steps) {
    using rudez::Key;
    const rudez::Modifiers none{}, shift{false, false, true, false};
    const rudez::Modifiers ctrl = rudez::Modifiers::control();
    struct Case {
        const char* name;
        std::vector<rudez::KeyEvent> keys;
        float step;
    };
    const Case cases[] = {
        {"up", {{Key::ArrowUp, true, false, none}}, 0.01f},
        {"right", {{Key::ArrowRight, true, false, none}}, 0.01f},
        {"down", {{Key::ArrowDown, true, false, none}}, -0.01f},
        {"left", {{Key::ArrowLeft, true, false, none}}, -0.01f},
        {"shift up", {{Key::ArrowUp, true, false, shift}}, 0.002f},
        {"ctrl up", {{Key::ArrowUp, true, false, ctrl}}, 0.0f},
        {"page up", {{Key::PageUp, true, false, none}}, 0.05f},
        {"page down", {{Key::PageDown, true, false, none}}, -0.05f},
        {"home", {{Key::Home, true, false, none}}, -1.0f},
        {"end", {{Key::End, true, false, none}}, 1.0f},
        {"up wins over page down",
         {{Key::PageDown, true, false, none}, {Key::ArrowUp, true, false, none}},
         0.01f},
        {"release only", {{Key::ArrowUp, false, false, none}}, 0.0f},
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(step_for(c.keys), c.step) << c.name;
    EXPECT_FLOAT_EQ(step_for({{Key::ArrowUp, true, false, none}}, false), 0.0f) << "unfocused";
}

TEST(StudioKeys, InputTime) {
    rudez::Harness h;
    InputTime t;
    h.frame({}, [&](rudez::Ui& ui) { t = input_time(ui.ctx()); });
    h.frame({}, [&](rudez::Ui& ui) { t = input_time(ui.ctx()); });
    EXPECT_DOUBLE_EQ(t.time, h.time());
    EXPECT_NEAR(t.step, 1.0f / 60.0f, 1e-5f);
}

TEST(LabelFonts, Picks) {
    rudez::Harness h;
    install_panel_fonts(h.ctx());
    struct Case {
        const char* key;
        const char* text;
        bool compact;
        const char* family; // nullptr: the emphasis fallback
        float size;
    };
    const Case cases[] = {
        {"barlow", "PLAY", false, "barlow", 12},
        {"barlow", "\u64AD\u653E", false, "stamp", 26}, // 播放
        {"barlow", "\u64AD\u653E", true, "stamp", 17},
        {"mono", "120", false, "monospace", 12},
        {"script", "\u0416\u0410\u0420", false, "script", 12}, // Cyrillic keeps the script face
        {"script", "\u58F0", false, "brush", 27},              // 声
        {"script", "\u58F0", true, "brush", 17.5f},
        {"script", "\u5EF6", false, "engraved", 21}, // 延: not in the brush set
        {"script", "\u8282", false, "block", 19},    // 节: block only
        {"script", "\u3042", false, nullptr, 12},    // kana: in no set
        {"serif", "\u5EF6", true, "engraved", 15},
        {"serif", "\u8282", true, "block", 14},
        {"digital", "\u8282", false, "block", 19},
        {"digital", "\u64AD", false, nullptr, 12}, // 播: stamp only, never for "digital"
        {"barlow", "\u9F8D", false, nullptr, 12},  // 龍: in no set
        {"barlow", "\u9F8D", false, nullptr, 30},
        {"barlow", "\u9F8D", true, nullptr, 30},
        {"brush", "A\u2013B", false, "brush", 12}, // the en dash counts as Latin
        // The ends of what counts as Latin, and of the Cyrillic the script face keeps.
        {"brush", "A\u2011B\u2019", false, "brush", 12}, // non-breaking hyphen, apostrophe
        {"mono", "\u024F", false, "monospace", 12},      // the last of Latin Extended-B
        {"mono", "\u0250", false, nullptr, 12},          // IPA: not Latin
        {"script", "\u052F", false, "script", 12},       // the last of Cyrillic Supplement
        {"script", "\u0530", false, nullptr, 12},        // beyond Cyrillic, in no set
    };
    h.frame({}, [&](rudez::Ui& ui) {
        for (const Case& c : cases) {
            const float asked = c.family == nullptr && c.size == 30 ? 30.0f : 12.0f;
            const rudez::FontId id = pick_label_font(ui, c.key, c.text, asked, c.compact);
            if (c.family != nullptr) {
                EXPECT_EQ(id.family, c.family) << c.key << " " << c.text;
                EXPECT_FLOAT_EQ(id.size, c.size) << c.key << " " << c.text;
            } else {
                const float cap = c.compact ? 14.0f : 18.0f;
                const rudez::FontId expected = rudez::resolve_font_id(ui, std::min(asked, cap));
                EXPECT_EQ(id.family, expected.family) << c.text;
                EXPECT_FLOAT_EQ(id.size, expected.size) << c.text;
            }
        }
    });
}

TEST(LabelFonts, UnregisteredFamilyFallsBack) {
    rudez::Harness h; // no panel fonts installed
    h.frame({}, [&](rudez::Ui& ui) {
        const rudez::FontId id = pick_label_font(ui, "barlow", "\u64AD\u653E", 20, false);
        EXPECT_EQ(id.family, rudez::resolve_font_id(ui, 18).family);
        EXPECT_FLOAT_EQ(id.size, 18.0f);
        EXPECT_EQ(pick_label_font(ui, "barlow", "PLAY", 20, false).family,
                  rudez::resolve_font_id(ui, 20).family);
    });
}

TEST(LabelFonts, FitPlans) {
    // A 10-character label in 60 × 24 that needs half its size at 14 points: two lines at
    // 24 / 2.42 points.
    const LabelFit wrap = plan_label_fit({120, 17}, {{0, 0}, {60, 24}}, 14, 10);
    EXPECT_FALSE(wrap.keep);
    EXPECT_TRUE(wrap.try_wrap);
    EXPECT_NEAR(wrap.wrap_size, 9.917f, 1e-3f);
    EXPECT_FLOAT_EQ(wrap.size, 7.0f);
    EXPECT_FALSE(plan_label_fit({120, 17}, {{0, 0}, {60, 24}}, 14, 6).try_wrap) << "too short";
    EXPECT_FALSE(plan_label_fit({120, 17}, {{0, 0}, {60, 20}}, 14, 10).try_wrap) << "too low";
    EXPECT_TRUE(plan_label_fit({50, 12}, {{0, 0}, {60, 24}}, 12, 4).keep);
    // Half-point steps, never below 6.
    EXPECT_FLOAT_EQ(plan_label_fit({100, 10}, {{0, 0}, {77, 30}}, 12, 3).size, 9.0f);
    EXPECT_FLOAT_EQ(plan_label_fit({1000, 10}, {{0, 0}, {20, 30}}, 12, 3).size, 6.0f);
    // Each limit at its edge: a label that just fits keeps its size; two lines are tried from
    // 7 characters, from 21 points of height and below 9.5 points, at most 10.5 points each.
    EXPECT_TRUE(plan_label_fit({60, 24}, {{0, 0}, {60, 24}}, 14, 3).keep);
    EXPECT_TRUE(plan_label_fit({120, 17}, {{0, 0}, {60, 24}}, 14, 7).try_wrap);
    const LabelFit low = plan_label_fit({120, 17}, {{0, 0}, {60, 21}}, 14, 10);
    EXPECT_TRUE(low.try_wrap);
    EXPECT_NEAR(low.wrap_size, 21.0f / 2.42f, 1e-4f);
    const LabelFit half_size = plan_label_fit({100, 10}, {{0, 0}, {50, 30}}, 19, 10);
    EXPECT_FLOAT_EQ(half_size.size, 9.5f);
    EXPECT_FALSE(half_size.try_wrap);
    const LabelFit tall = plan_label_fit({100, 10}, {{0, 0}, {50, 30}}, 18, 10);
    EXPECT_FLOAT_EQ(tall.size, 9.0f);
    EXPECT_TRUE(tall.try_wrap);
    EXPECT_FLOAT_EQ(tall.wrap_size, 10.5f);
}

// A label shrunk below its atlas size draws some glyphs narrower than a pixel; each must still
// leave ink (an "l" between two letters once covered no pixel centre and vanished).
TEST(LabelFonts, ShrunkLabelsLeaveInkForEveryGlyph) {
    struct Case {
        const char* text;
        Rect rect;
        rudez::FontId font;
        float pixels_per_point;
    };
    const Case cases[] = {
        {"Balancement", {{10.3f, 20}, {62.3f, 36}}, {"proportional", 13}, 1.0f},
        {"Ausklingen lassen", {{7.6f, 50}, {87.6f, 68}}, {"proportional", 12.5f}, 1.0f},
        {"Illinois lilt", {{3.2f, 80}, {41.2f, 92}}, {"proportional", 24}, 1.0f}, // at 6 points
        {"Ausklingen lassen", {{7.6f, 50}, {87.6f, 68}}, {"proportional", 12.5f}, 1.5f},
        {"fill.ill", {{5.1f, 100}, {25.1f, 110}}, {"barlow", 12}, 1.0f},
        {"I|l1i!", {{5.45f, 120}, {30.45f, 128}}, {"monospace", 10}, 2.0f},
    };
    for (const Case& c : cases) {
        auto store = std::make_shared<rudez_testing::InkStore>();
        rudez::Context ctx(store);
        rudez::install_fonts(ctx);
        install_panel_fonts(ctx);
        rudez::RawInput raw;
        raw.screen_size = {200, 200};
        raw.pixels_per_point = c.pixels_per_point;
        rudez::FrameOutput out;
        for (int i = 0; i < 3; ++i) {
            raw.time += 0.5;
            out = ctx.run(raw, [&](rudez::Ui& ui) {
                paint_fitted_label(ui.ctx(), ui.painter(), c.rect, c.text, c.font, white);
            });
        }
        std::vector<rudez_testing::GlyphInk> glyphs;
        for (const rudez::DrawList& list : out.lists)
            for (auto& g : rudez_testing::glyph_inks(list, *store, c.pixels_per_point))
                glyphs.push_back(std::move(g));
        const std::string_view text = c.text;
        EXPECT_EQ(glyphs.size(),
                  text.size() - static_cast<std::size_t>(std::count(text.begin(), text.end(), ' ')))
            << c.text;
        for (const auto& g : glyphs) {
            EXPECT_GE(g.ink, 0.25f)
                << c.text << " at " << c.pixels_per_point << " pixels per point: a glyph "
                << g.quad.width() << " points wide at x " << g.quad.min.x << " in " << g.atlas;
            EXPECT_FALSE(g.clipped) << c.text << " at x " << g.quad.min.x << " … " << g.quad.max.x
                                    << " y " << g.quad.min.y << " … " << g.quad.max.y;
        }
    }
}

TEST(LabelFonts, FacesCoverTheirSets) {
    FT_Library lib = nullptr;
    ASSERT_EQ(FT_Init_FreeType(&lib), 0);
    const auto maps = [&](const PanelFont& font, std::u32string_view chars) {
        FT_Face face = nullptr;
        EXPECT_EQ(FT_New_Memory_Face(lib, font.ttf.data(), static_cast<FT_Long>(font.ttf.size()), 0,
                                     &face),
                  0)
            << font.key;
        std::u32string missing;
        for (char32_t c : chars)
            if (face != nullptr && FT_Get_Char_Index(face, c) == 0)
                missing.push_back(c);
        if (face != nullptr)
            FT_Done_Face(face);
        return missing.size();
    };
    const auto fonts = panel_fonts();
    ASSERT_EQ(fonts.size(), 8u);
    const char* order[] = {"barlow", "serif", "script",   "digital",
                           "brush",  "stamp", "engraved", "block"};
    for (std::size_t i = 0; i < fonts.size(); ++i) {
        EXPECT_STREQ(fonts[i].key, order[i]);
        EXPECT_EQ(maps(fonts[i], U"AZaz09"), 0u) << fonts[i].key;
    }
    EXPECT_EQ(maps(fonts[4], brush_coverage.substr(1)), 0u);
    EXPECT_EQ(maps(fonts[5], stamp_coverage.substr(1)), 0u);
    EXPECT_EQ(maps(fonts[6], engraved_coverage.substr(1)), 0u);
    EXPECT_EQ(maps(fonts[7], block_coverage.substr(1)), 0u);
    EXPECT_EQ(maps(fonts[2], U"\u0416\u0430\u044F"), 0u) << "the script face maps Cyrillic";
    EXPECT_FLOAT_EQ(fonts[3].weight, 850.0f);
    FT_Done_FreeType(lib);
}

} // namespace
} // namespace rudez_studio
