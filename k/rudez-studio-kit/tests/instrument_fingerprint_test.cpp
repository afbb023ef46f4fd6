// A later build must draw the same panels for the same input: the instrument's knobs, faders,
// meters, lamps, read-outs and legends are what users read and set their sound by, and a part
// that silently moves, recolours or steps differently changes the instrument under them. So
// the studio painters run over every cap style, material and part, over values, sizes, pixel
// densities, themes, pointer and keys, and everything they hand the toolkit (vertex positions,
// texture coordinates, colours, indices, clip rectangles, uploaded pixels and pictures) is
// folded, with what the pure helpers return, into one FNV-1a digest per group. Coordinates are
// quantised to 1/64 point (texture coordinates and unit directions to 2^-20) before they are
// folded, so the digest follows what is drawn, not the last bit of a float.
//
// After an intended change of the picture, run the test with OSTINEL_PRINT_REFERENCE=1 and
// paste the table it prints over `references` below.

#include "rudez_studio/components/instrument/controls.hpp"
#include "rudez_studio/components/instrument/input.hpp"
#include "rudez_studio/components/instrument/label_fonts.hpp"
#include "rudez_studio/components/instrument/materials.hpp"
#include "rudez_studio/components/instrument/readouts.hpp"
#include "rudez_testing/draw_digest.hpp"
#include "test_support/reference_table.hpp"

#include <rudez/theme.hpp>
#include <rudez/ui/context.hpp>
#include <rudez/ui/painter.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace rudez_studio {
namespace {

using rudez::DrawList;

using Digest = rudez_testing::DrawDigest;
using rudez_testing::fold_list;
using rudez_testing::RecordingStore;
using rudez_testing::TextureOrder;

/// A frame as the panel parts' table was recorded: its lists, size, density and passes, each
/// widget's id, kind and rectangle, and the cursor.
void fold_panel_frame(Digest& d, const rudez::FrameOutput& out, TextureOrder& textures) {
    d.add(out.lists.size());
    for (const DrawList& list : out.lists)
        fold_list(d, list, textures);
    d.add_point(out.screen_size);
    d.add_grid(out.pixels_per_point, 1024.0);
    d.add(static_cast<std::uint64_t>(out.passes));
    d.add(out.widgets.size());
    for (const rudez::WidgetRecord& w : out.widgets) {
        d.add(w.id.value);
        d.add(static_cast<std::uint64_t>(w.kind));
        d.add_rect(w.rect);
    }
    d.add(static_cast<std::uint64_t>(out.cursor));
}

rudez::KeyEvent press(rudez::Key key, rudez::Modifiers mods = {}) {
    return {key, true, false, mods};
}
rudez::KeyEvent release(rudez::Key key, rudez::Modifiers mods = {}) {
    return {key, false, false, mods};
}

/// One context, frame by frame; the build function of a group draws each frame, and every
/// frame with what the build noted goes into the digest.
struct Session {
    std::shared_ptr<RecordingStore> store = std::make_shared<RecordingStore>();
    rudez::Context ctx{store};
    Digest digest;
    Digest noted; // what the helpers returned, noted by the build
    TextureOrder textures;
    Vec2 screen{800.0f, 600.0f};
    float pixels_per_point = 1.0f;
    bool focused = true;
    double time = 0.0;
    double step = 1.0 / 60.0;
    rudez::FrameOutput last;
    std::function<void(rudez::Ui&)> build = [](rudez::Ui&) {};

    void frame(std::vector<rudez::Event> events = {}) {
        time += step;
        rudez::RawInput raw;
        raw.time = time;
        raw.screen_size = screen;
        raw.pixels_per_point = pixels_per_point;
        raw.focused = focused;
        raw.events = std::move(events);
        last = ctx.run(raw, build);
        fold_panel_frame(digest, last, textures);
        digest.add(noted.value);
        noted = {};
    }
    void theme(const rudez::Theme& t, bool flat = false) {
        rudez::install_theme(t, ctx, flat);
        ctx.set_dark_mode(t.dark);
    }
    void begin() {
        build = [](rudez::Ui&) {};
        screen = {800.0f, 600.0f};
        pixels_per_point = 1.0f;
        focused = true;
        step = 1.0 / 60.0;
        theme(rudez::builtin_dark_theme());
        frame({rudez::PointerGone{}});
        digest = {};
        store->digest = {};
    }
    std::uint64_t result() const {
        Digest d = digest;
        d.add(store->digest.value);
        return d.value;
    }
};

const ControlPalette palettes[] = {
    {rgb(0xF4E6C7), rgb(0xFFB44B), rgb(0x48D7BC)},
    {rgba(0x20202080), rgb(0x3366CC), rgb(0xFF2200)},
};
const Color32 tints[] = {rgb(0x59F4CE), rgb(0xFF3B1F), rgba(0x40A0FF80), white, black};

// ---- the groups -----------------------------------------------------------------------------

/// The colour operations, gradient meshes, material tiles, finish keys and the drawable test
/// over tables of colours, amounts, stops and rectangles.
std::uint64_t colours_and_geometry(Session& s) {
    Digest& d = s.noted;
    const Color32 colours[] = {rgb(0x1B1819), rgb(0xFF0000),          rgba(0x80402010),
                               white,         Color32::transparent(), rgba(0x12345678)};
    for (const Color32 a : colours) {
        for (const Color32 b : colours) {
            for (const float x : {-0.5f, 0.0f, 0.17f, 0.5f, 0.78f, 0.999f, 1.0f, 1.5f})
                d.add_colour(lerp(a, b, x));
        }
        for (const float x :
             {-0.25f, 0.0f, 0.05f, 0.09f, 0.27f, 0.35f, 0.5f, 0.68f, 0.96f, 1.0f, 2.0f}) {
            d.add_colour(fade(a, x));
            d.add_colour(scale(a, x));
        }
    }
    // Every sRGB level through the linear-light fade.
    for (int v = 0; v < 256; ++v) {
        const auto c = static_cast<std::uint8_t>(v);
        d.add_colour(fade({c, static_cast<std::uint8_t>(255 - v), c, 255}, 0.5f));
        d.add_colour(fade({c, c, c, c}, 0.73f));
    }
    const GradientStop stops[] = {
        {0.0f, white}, {0.3f, rgba(0x11223344)}, {0.75f, black}, {1.0f, rgb(0x884422)}};
    for (std::size_t n = 0; n <= 4; ++n)
        for (const bool across : {false, true})
            for (const Rect r : {Rect{{0, 0}, {10, 20}}, Rect{{3.3f, -7.25f}, {150.5f, 9.0f}}}) {
                const rudez::ColouredMesh mesh =
                    gradient_mesh(r, across, std::span(stops).first(n));
                d.add(mesh.vertices.size());
                for (const auto& v : mesh.vertices) {
                    d.add_point(v.pos);
                    d.add_colour(v.colour);
                }
                d.add(mesh.indices.size());
                for (const std::uint32_t i : mesh.indices)
                    d.add(i);
            }
    const float nan = std::nanf("");
    const float inf = INFINITY;
    const Rect rects[] = {{{10, 20}, {310, 120}},   {{0, 0}, {256, 96}}, {{-5, -5}, {600, 400}},
                          {{0, 0}, {1e30f, 1e30f}}, {{5, 5}, {5, 40}},   {{0, 0}, {nan, 10}},
                          {{0, 0}, {inf, 10}},      {{10, 0}, {0, 10}},  {{1.5f, 2.5f}, {97, 3}}};
    const Vec2 tile_sizes[] = {{256, 96}, {96, 96}, {0, 96}, {50.5f, 17.25f}};
    const Rect visibles[] = {Rect::everything(),
                             {{300, 0}, {400, 50}},
                             {{-100, -100}, {20, 30}},
                             {{500, 500}, {501, 501}}};
    for (const Rect r : rects) {
        d.add(is_drawable(r));
        for (const Vec2 t : tile_sizes)
            for (const Rect v : visibles) {
                // A huge plate is only ever tiled where it can be seen.
                if (r.max.x > 1e6f && v.max.x > 1e6f)
                    continue;
                const std::vector<Tile> tiles = material_tiles(r, t, v);
                d.add(tiles.size());
                for (std::size_t i = 0; i < std::min<std::size_t>(tiles.size(), 40); ++i) {
                    d.add_rect(tiles[i].rect);
                    d.add_unit(tiles[i].uv_max);
                }
            }
    }
    for (const Color32 c : colours)
        for (std::uint8_t m = 0; m < 9; ++m)
            d.add(finish_key({c, m}));
    s.frame();
    return s.result();
}

/// Every surface material and every cap material (and one past each), pixel by pixel.
std::uint64_t material_pixels(Session& s) {
    for (int kind = 0; kind <= surface_material_count; ++kind) {
        const rudez::RgbaImage image = make_surface_material(kind);
        s.noted.add(static_cast<std::uint64_t>(image.width) << 32 |
                    static_cast<std::uint32_t>(image.height));
        s.noted.add_bytes(image.pixels);
    }
    for (int style = 0; style <= cap_style_count; ++style) {
        const rudez::RgbaImage image = make_cap_material(style);
        s.noted.add(static_cast<std::uint64_t>(image.width) << 32 |
                    static_cast<std::uint32_t>(image.height));
        s.noted.add_bytes(image.pixels);
    }
    s.frame();
    return s.result();
}

/// The knob's scale marks for every style, size and value, then every style's knob and cap
/// painted over values, sizes, palettes and pointer directions at two pixel densities (the
/// cap materials are uploaded at the level of detail each drawn size needs).
std::uint64_t knobs(Session& s) {
    for (int style = 0; style < 18; ++style) {
        const auto st = static_cast<CapStyle>(style);
        for (const float size : {12.0f, 20.0f, 33.9f, 34.0f, 60.0f}) {
            s.noted.add(static_cast<std::uint64_t>(knob_mark_count(st, size)));
            for (const float value : {-0.2f, 0.0f, 0.3f, 0.5f, 0.95f, 1.0f, 1.3f}) {
                s.noted.add_grid(value_angle(value), 1048576.0);
                for (const bool active : {false, true})
                    for (const ControlPalette& p : palettes)
                        for (const KnobMark& m :
                             knob_marks({40.25f, 30.5f}, st, p, active, size, value)) {
                            s.noted.add_point(m.at);
                            s.noted.add_unit(m.direction);
                            s.noted.add(m.major + 2U * m.dot);
                            s.noted.add_grid(m.half_length, 4096.0);
                            s.noted.add_grid(m.width, 4096.0);
                            s.noted.add_colour(m.colour);
                        }
            }
        }
    }
    s.frame();
    int style = 0;
    s.build = [&](rudez::Ui& ui) {
        const Painter p = ui.painter();
        int n = 0;
        for (const float size : {14.0f, 33.9f, 52.0f}) {
            for (const float value : {0.0f, 0.37f, 1.0f, 1.25f}) {
                const float x = 4.0f + 66.0f * static_cast<float>(n % 12);
                const float y = 4.0f + 70.0f * static_cast<float>(n / 12);
                paint_knob(s.ctx, p, {{x, y}, {x + 62, y + 62}}, static_cast<CapStyle>(style),
                           palettes[n % 2], n % 3 != 0, size, value);
                ++n;
            }
        }
        const Vec2 directions[] = {{0, 0}, {1, 0}, {0.6f, -0.8f}, {-0.7071f, 0.7071f}};
        for (const Vec2 dir : directions) {
            const float x = 40.0f + 90.0f * static_cast<float>(n % 8);
            paint_control_cap(s.ctx, p, static_cast<CapStyle>(style), tints[n % 5], {x, 300.0f},
                              8.0f + 9.0f * static_cast<float>(n % 4), dir);
            ++n;
        }
    };
    for (style = 0; style < 18; ++style)
        s.frame();
    s.pixels_per_point = 2.0f;
    for (const int st : {0, 3, 6, 9, 13, 17}) {
        style = st;
        s.frame();
    }
    return s.result();
}

/// The small hardware: hex nuts, toggle levers, push buttons of every cap style pressed and
/// released, lamps lit and dark in several colours, screw heads at several slot angles, and the
/// focus ring and hover mark of a control under the pointer, with and without the window's
/// focus.
std::uint64_t small_hardware(Session& s) {
    const rudez::Id knob = rudez::Id::make("focus knob");
    s.build = [&](rudez::Ui& ui) {
        const Painter p = ui.painter();
        for (int i = 0; i < 6; ++i)
            paint_hex_nut(p, {20.0f + 30.0f * static_cast<float>(i), 20.0f},
                          3.0f + 2.5f * static_cast<float>(i));
        for (int i = 0; i < 4; ++i)
            paint_round_control(p, i % 2 == 0, i >= 2,
                                {220.0f + 40.0f * static_cast<float>(i), 30});
        for (int style = 0; style < 17; ++style)
            for (const bool pressed : {false, true})
                paint_glow_dot(
                    s.ctx, p, pressed, static_cast<CapStyle>(style),
                    {20.0f + 44.0f * static_cast<float>(style), pressed ? 120.0f : 80.0f},
                    7.0f + static_cast<float>(style % 5));
        int n = 0;
        for (const Color32 c : tints)
            for (const bool lit : {false, true})
                for (const float r : {2.0f, 4.5f, 7.0f})
                    paint_lamp(p, c, lit, {20.0f + 26.0f * static_cast<float>(n++), 170.0f}, r);
        for (int i = 0; i < 8; ++i)
            paint_screw_head(p, {20.0f + 16.0f * static_cast<float>(i), 210.0f},
                             0.4f * static_cast<float>(i) - 1.0f);
        const Rect area{{300, 300}, {360, 360}};
        const rudez::Response r = ui.interact(area, knob, rudez::Sense::drags());
        paint_control_focus(s.ctx, p, area, r, tints[1]);
        // The same marks from responses made up for each state.
        for (int state = 0; state < 4; ++state) {
            rudez::Response made;
            made.has_focus = state & 1;
            made.hovered = state & 2;
            const float x = 400.0f + 70.0f * static_cast<float>(state);
            paint_control_focus(s.ctx, p, {{x, 300}, {x + 50.5f, 340.25f}}, made, tints[state]);
            paint_control_focus(s.ctx, p, {{x, 400}, {x, 440}}, made, tints[state]);
        }
    };
    s.frame();
    s.frame({rudez::PointerMoved{{330, 330}}});
    s.ctx.request_focus(knob);
    s.frame();
    s.focused = false;
    s.frame();
    s.focused = true;
    s.frame({rudez::PointerGone{}});
    s.pixels_per_point = 1.5f;
    s.frame();
    return s.result();
}

/// Faders with metal and dark caps over travels, widths and values, their cap positions and
/// mark lengths, inset frames lit and dark, recessed wells and engraved lines.
std::uint64_t faders_and_frames(Session& s) {
    for (const float width : {20.0f, 50.0f, 69.4f, 80.0f, 120.0f})
        for (int i = -1; i <= 13; ++i)
            s.noted.add_grid(fader_mark_half_length(i, width), 4096.0);
    for (const float travel : {0.0f, 40.0f, 80.0f, 133.3f})
        for (const float value : {-0.5f, 0.0f, 0.25f, 0.5f, 1.0f, 2.0f})
            s.noted.add_grid(fader_cap_y(100.5f, travel, value), 4096.0);
    s.build = [&](rudez::Ui& ui) {
        const Painter p = ui.painter();
        int n = 0;
        for (const bool dark : {false, true})
            for (const float width : {30.0f, 69.4f})
                for (const float travel : {60.0f, 133.3f})
                    for (const float value : {0.0f, 0.42f, 1.0f}) {
                        const float x = 4.0f + 64.0f * static_cast<float>(n % 12);
                        const float y = n < 12 ? 10.0f : 180.0f;
                        paint_fader(p, {{x, y}, {x + width, y + 160}}, dark, palettes[n % 2],
                                    travel, value);
                        ++n;
                    }
        n = 0;
        for (const Color32 c : tints)
            for (const bool lit : {false, true}) {
                const float x = 10.0f + 70.0f * static_cast<float>(n++);
                paint_inset_frame(p, {{x, 370}, {x + 50, 390.5f}}, c, lit);
                paint_recessed_well(p, {{x, 410}, {x + 40.5f, 450}}, c);
                paint_engraved_line(p, {{x, 470}, {x + 60, 473.5f}});
            }
        paint_inset_frame(p, {{5, 5}, {5, 9}}, white, true);
        paint_recessed_well(p, {{5, 5}, {1, 9}}, white);
        paint_engraved_line(p, {{5, 5}, {9, 5}});
    };
    s.frame();
    s.pixels_per_point = 1.25f;
    s.frame();
    return s.result();
}

/// The level meter: its geometry over a table of rectangles, the needle's scale position over
/// levels, which major ticks carry labels at each chord width, and the meter painted small,
/// middling and large (labels and "dBFS" come and go) over levels lit and dark.
std::uint64_t level_meter(Session& s) {
    install_panel_fonts(s.ctx);
    const Vec2 sizes[] = {{40, 30},   {80, 40},  {120, 60}, {186, 100}, {240, 200},
                          {400, 300}, {70, 120}, {100, 47}, {99, 77}};
    for (const Vec2 size : sizes) {
        const MeterGeometry g =
            meter_geometry({{10.5f, 20.25f}, {10.5f + size.x, 20.25f + size.y}});
        s.noted.add_rect(g.face);
        s.noted.add_grid(g.chord, 4096.0);
        s.noted.add_grid(g.sagitta, 4096.0);
        s.noted.add_grid(g.radius, 4096.0);
        s.noted.add_point(g.pivot);
        s.noted.add_grid(g.half_angle, 1048576.0);
        for (const float p : {0.0f, 0.25f, 0.5f, 1.0f})
            s.noted.add_point(g.point(p));
    }
    for (const float level : {0.0f, 0.00001f, 0.000009f, 0.001f, 0.0158f, 0.063f, 0.2512f, 0.5f,
                              0.999f, 1.0f, 4.0f, -1.0f, std::nanf(""), INFINITY})
        for (const bool lit : {false, true})
            s.noted.add_grid(meter_position(level, lit), 1048576.0);
    for (int c = -6; c <= 25; ++c)
        for (const float chord : {10.0f, 51.9f, 52.0f, 60.0f, 76.9f, 77.0f, 150.0f})
            s.noted.add(meter_label_shown(c, chord));
    s.build = [&](rudez::Ui& ui) {
        const Painter p = ui.painter();
        float x = 5.0f;
        float y = 5.0f;
        int n = 0;
        for (const Vec2 size : sizes) {
            if (x + size.x > 795.0f) {
                x = 5.0f;
                y += 210.0f;
            }
            const float level = std::pow(10.0f, -0.15f * static_cast<float>(n));
            paint_level_meter(s.ctx, p, {{x, y}, {x + size.x, y + std::min(size.y, 200.0f)}},
                              n % 4 != 3, level);
            x += size.x + 6.0f;
            ++n;
        }
    };
    s.frame();
    s.frame();
    s.pixels_per_point = 2.0f;
    s.frame();
    return s.result();
}

/// Seven-segment masks over the first 128 characters and a few beyond, every character painted
/// at several heights, and the display screen at sizes round its smallest and in several tints.
std::uint64_t segments_and_screens(Session& s) {
    for (char32_t c = 0; c < 128; ++c)
        s.noted.add(seven_segment_mask(c));
    for (const char32_t c : {U'\u2212', U'\uFF10', U'\u0660', char32_t{0x10FFFF}})
        s.noted.add(seven_segment_mask(c));
    s.build = [&](rudez::Ui& ui) {
        const Painter p = ui.painter();
        const std::u32string_view chars = U"0123456789+-. A8";
        int n = 0;
        for (const float b : {4.0f, 9.5f, 16.0f})
            for (const char32_t c : chars) {
                paint_seven_segment_char(p, c, tints[n % 5],
                                         {20.0f + 24.0f * static_cast<float>(n % 30),
                                          30.0f + 60.0f * static_cast<float>(n / 30) + b},
                                         b);
                ++n;
            }
        paint_seven_segment_char(p, U'8', white, {10, 10}, 0.0f);
        n = 0;
        for (const Vec2 size :
             {Vec2{5.9f, 40}, Vec2{6, 6}, Vec2{40, 5.5f}, Vec2{80, 24}, Vec2{200.5f, 60.25f}})
            for (const Color32 c : {tints[0], tints[2], white}) {
                const float x = 10.0f + 70.0f * static_cast<float>(n % 10);
                const float y = 300.0f + 80.0f * static_cast<float>(n / 10);
                paint_display_screen(p, {{x, y}, {x + size.x, y + size.y}}, c);
                ++n;
            }
    };
    s.frame();
    s.pixels_per_point = 1.5f;
    s.frame();
    return s.result();
}

/// The panel legends: the font picked for every family over Latin, Cyrillic, Chinese and kana
/// texts in both densities and at several sizes, the fit plans over a table of sizes, and
/// labels fitted into wide, narrow, low and tiny rectangles (kept, shrunk, wrapped).
std::uint64_t legends(Session& s) {
    install_panel_fonts(s.ctx);
    const char* keys[] = {"barlow",   "serif", "script", "digital",      "brush",  "stamp",
                          "engraved", "block", "mono",   "proportional", "missing"};
    const char* texts[] = {"PLAY",         "Tone & Drive", "A\u2013B",   "\u0416\u0410\u0420",
                           "\u64AD\u653E", "\u58F0",       "\u5EF6",     "\u8282",
                           "\u3042",       "\u9F8D",       "Mix \u58F0", ""};
    s.build = [&](rudez::Ui& ui) {
        for (const char* key : keys)
            for (const char* text : texts)
                for (const bool compact : {false, true})
                    for (const float size : {9.0f, 12.0f, 30.0f}) {
                        const rudez::FontId id = pick_label_font(ui, key, text, size, compact);
                        s.noted.add_text(id.family);
                        s.noted.add_grid(id.size, 64.0);
                    }
        const Painter p = ui.painter();
        const char* labels[] = {"PLAY",         "Sustain pedal",      "Low cut filter",
                                "\u64AD\u653E", "Drive \u58F0 level", "0"};
        const Rect rects[] = {{{0, 0}, {120, 30}},  {{0, 0}, {30, 30}},   {{0, 0}, {60, 24}},
                              {{0, 0}, {44, 40}},   {{0, 0}, {200, 12}},  {{0, 0}, {1.5f, 40}},
                              {{0, 0}, {40, 2.5f}}, {{0, 0}, {60, 20.5f}}};
        const rudez::FontId fonts[] = {
            {"proportional", 12}, {"barlow", 14}, {"script", 18}, {"digital", 11}, {"serif", 0}};
        int n = 0;
        for (const char* label : labels)
            for (const Rect r : rects) {
                const Vec2 at{6.0f + 130.0f * static_cast<float>(n % 6),
                              6.0f + 46.0f * static_cast<float>((n / 6) % 12)};
                paint_fitted_label(s.ctx, p, {r.min + at, r.max + at}, label, fonts[n % 5],
                                   tints[n % 5]);
                ++n;
            }
    };
    for (const Vec2 natural :
         {Vec2{120, 17}, Vec2{50, 12}, Vec2{100, 10}, Vec2{1000, 10}, Vec2{60, 24}, Vec2{61, 10}})
        for (const Rect r :
             {Rect{{0, 0}, {60, 24}}, Rect{{0, 0}, {60, 20.9f}}, Rect{{0, 0}, {77, 30}},
              Rect{{0, 0}, {20, 30}}, Rect{{0, 0}, {60, 200}}})
            for (const float font : {12.0f, 14.0f})
                for (const std::size_t chars : {3u, 6u, 7u, 10u}) {
                    const LabelFit f = plan_label_fit(natural, r, font, chars);
                    s.noted.add(f.keep + 2U * f.try_wrap);
                    s.noted.add_grid(f.wrap_size, 4096.0);
                    s.noted.add_grid(f.size, 4096.0);
                }
    s.frame();
    s.frame();
    s.pixels_per_point = 1.5f;
    s.frame();
    return s.result();
}

/// Panel plates of every material (and one past them) over colours and rectangles, clipped and
/// huge, and the same plates through pictures kept over frames, redrawn when the finish or
/// the rectangle changes, at two pixel densities.
std::uint64_t panel_surfaces(Session& s) {
    int shift = 0;
    s.build = [&](rudez::Ui& ui) {
        const Painter p = ui.painter();
        int n = 0;
        for (int material = 0; material <= surface_material_count; ++material) {
            const float x = 4.0f + 98.0f * static_cast<float>(material);
            paint_panel_surface({tints[n % 5], static_cast<std::uint8_t>(material)}, s.ctx, p,
                                {{x, 4}, {x + 94.5f, 150}});
            ++n;
        }
        const Painter clipped = p.with_clip({{100, 160}, {380, 300}});
        paint_panel_surface({rgb(0x183F59), 1}, s.ctx, clipped, {{0, 160}, {1e6f, 1e6f}});
        paint_panel_surface({rgb(0x183F59), 6}, s.ctx, p, {{400, 160}, {400, 300}});
        for (int i = 0; i < 3; ++i) {
            const float x = 400.0f + 130.0f * static_cast<float>(i);
            paint_panel_surface_picture(
                {tints[(i + shift) % 5], static_cast<std::uint8_t>((i * 2 + shift) % 7)}, s.ctx, p,
                {{x, 320}, {x + 120.0f + static_cast<float>(shift), 420}},
                rudez::Id::make("plate").with(static_cast<std::uint64_t>(i)));
        }
    };
    s.frame();
    s.frame();
    shift = 1;
    s.frame();
    s.frame();
    s.pixels_per_point = 1.5f;
    s.frame();
    s.noted.add(static_cast<std::uint64_t>(s.store->pictures));
    s.frame();
    EXPECT_GT(s.store->pictures, 3);
    return s.result();
}

/// The keyboard step of a focused control over every key with and without Shift, Control and
/// Alt, several keys in one frame, unfocused and disabled controls, and the frame clock over
/// uneven frame times.
std::uint64_t keys_and_clock(Session& s) {
    using rudez::Key;
    const rudez::Id id = rudez::Id::make("stepped knob");
    bool disabled = false;
    float value = 0.5f;
    int stepped = 0;
    s.build = [&](rudez::Ui& ui) {
        rudez::UiOptions o;
        o.id_salt = "keys";
        o.max_rect = {{0, 0}, {200, 200}};
        o.disabled = disabled;
        ui.scope(o, [&](rudez::Ui& inner) {
            const rudez::Response r =
                inner.interact({{10, 10}, {50, 50}}, id, rudez::Sense::click_and_drag());
            const float step = control_animation_value(inner, r);
            value = std::clamp(value + step, 0.0f, 1.0f);
            stepped += step != 0.0f;
            s.noted.add_grid(step, 1048576.0);
            s.noted.add_grid(value, 1048576.0);
            paint_knob(s.ctx, inner.painter(), r.rect, 3, palettes[0], r.has_focus, 36.0f, value);
        });
        const InputTime t = input_time(s.ctx);
        s.noted.add_grid(t.time, 1048576.0);
        s.noted.add_grid(t.step, 1048576.0);
    };
    s.frame();
    s.ctx.request_focus(id);
    s.frame();
    const Key keys[] = {Key::ArrowUp,  Key::ArrowRight, Key::ArrowDown, Key::ArrowLeft, Key::PageUp,
                        Key::PageDown, Key::Home,       Key::End,       Key::Enter,     Key::A};
    rudez::Modifiers shift;
    shift.shift = true;
    rudez::Modifiers alt;
    alt.alt = true;
    const rudez::Modifiers mods[] = {rudez::Modifiers::none(), shift, rudez::Modifiers::control(),
                                     alt};
    for (const rudez::Modifiers m : mods)
        for (const Key k : keys) {
            s.frame({press(k, m), release(k, m)});
            value = 0.5f;
        }
    s.frame({press(Key::PageDown), press(Key::ArrowUp), release(Key::ArrowUp)});
    s.frame({rudez::KeyEvent{Key::ArrowUp, true, true, {}}});
    s.frame({release(Key::ArrowUp)});
    disabled = true;
    s.frame({press(Key::ArrowUp)});
    disabled = false;
    s.frame({press(Key::Escape), release(Key::Escape)});
    s.frame({press(Key::ArrowUp)});
    for (const double step : {0.004, 0.05, 0.25, 1.0 / 144.0}) {
        s.step = step;
        s.frame();
    }
    // The script must reach the control to mean anything: each arrow and page key, with and
    // without Shift, the keys pressed together, a repeat, and a press after Escape.
    EXPECT_EQ(stepped, 19);
    return s.result();
}

/// One panel of every part (plate, knobs, fader, meter, lamps, screws, digits, legends) under
/// the dark, light and a flat compact theme, at pixel densities of 1, 1.25 and 2 and in a
/// smaller window.
std::uint64_t themed_panel(Session& s) {
    install_panel_fonts(s.ctx);
    s.build = [&](rudez::Ui& ui) {
        const Painter p = ui.painter();
        paint_panel_surface_picture({rgb(0x2A2D31), 4}, s.ctx, p, {{0, 0}, {800, 600}},
                                    rudez::Id::make("panel"));
        for (int i = 0; i < 4; ++i) {
            const float x = 30.0f + 110.0f * static_cast<float>(i);
            paint_knob(s.ctx, p, {{x, 40}, {x + 90, 130}}, static_cast<CapStyle>(i * 4),
                       palettes[0], true, 44.0f, 0.2f * static_cast<float>(i + 1));
            const rudez::FontId font =
                pick_label_font(ui, i % 2 == 0 ? "barlow" : "script", i < 2 ? "DRIVE" : "\u58F0",
                                12.0f, !ui.ctx().dark_mode());
            paint_fitted_label(s.ctx, p, {{x, 135}, {x + 90, 150}}, i < 2 ? "DRIVE" : "\u58F0",
                               font, palettes[0].ink);
            paint_screw_head(p, {x + 5, 10}, 0.3f * static_cast<float>(i));
            paint_lamp(p, tints[i], i % 2 == 0, {x + 45, 170}, 4.0f);
        }
        paint_fader(p, {{500, 30}, {560, 230}}, false, palettes[0], 150.0f, 0.66f);
        paint_level_meter(s.ctx, p, {{580, 30}, {780, 160}}, true, 0.3f);
        paint_display_screen(p, {{480, 260}, {700, 320}}, tints[0]);
        int n = 0;
        for (const char32_t c : std::u32string_view(U"-12.5"))
            paint_seven_segment_char(p, c, tints[0],
                                     {500.0f + 20.0f * static_cast<float>(n++), 290}, 12.0f);
    };
    for (const int which : {0, 1, 2}) {
        rudez::Theme t = which == 1 ? rudez::builtin_light_theme() : rudez::builtin_dark_theme();
        if (which == 2)
            t.comfortable = false;
        s.theme(t, which == 2);
        s.frame();
    }
    for (const float ppp : {1.25f, 2.0f}) {
        s.pixels_per_point = ppp;
        s.frame();
    }
    s.screen = {420, 300};
    s.frame();
    return s.result();
}

struct Group {
    const char* name;
    std::uint64_t (*run)(Session&);
};
const Group groups[] = {
    {"colours and geometry", colours_and_geometry},
    {"material pixels", material_pixels},
    {"knobs", knobs},
    {"small hardware", small_hardware},
    {"faders and frames", faders_and_frames},
    {"level meter", level_meter},
    {"segments and screens", segments_and_screens},
    {"legends", legends},
    {"panel surfaces", panel_surfaces},
    {"keys and clock", keys_and_clock},
    {"themed panel", themed_panel},
};

using test_support::Reference;
const Reference references[] = {
    {"colours and geometry", 0xb4583aa2b6e83443ULL},
    {"material pixels", 0x06a493ca89949758ULL},
    {"knobs", 0x88fa76834eb5c09aULL},
    {"small hardware", 0x36e1e0939de9f8a9ULL},
    {"faders and frames", 0x1fa46a464879d5f1ULL},
    {"level meter", 0xeb6b99769b79b728ULL},
    {"segments and screens", 0x84794dc2762a05dcULL},
    {"legends", 0x9a3cb204c1a0dd5dULL},
    {"panel surfaces", 0xc2c63a255c728845ULL},
    {"keys and clock", 0x30c99d8244f5a3b1ULL},
    {"themed panel", 0xbd38140c1d82962eULL},
};

TEST(StudioFingerprint, PanelPartsDrawAsBefore) {
    std::string table = "const Reference references[] = {\n";
    for (const Group& g : groups) {
        // A context per group: the materials and fonts a group uploads are part of its digest.
        Session s;
        s.begin();
        const std::uint64_t got = g.run(s);
        test_support::check_reference(references, g.name, got, table, "the drawing changed");
    }
    table += "};\n";
    test_support::print_reference_table(table);
}

} // namespace
} // namespace rudez_studio
