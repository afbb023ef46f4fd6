// A later build must draw the same interface for the same input: every window of the program
// and the plug-in is made of these widgets, menus and components, and one that silently moves,
// recolours or reacts to another gesture changes what users see and press. So scripted frames
// of the kit (painter shapes and text, the toolkit's own widgets and child windows, layers and
// popups, menus, components, window chrome, the icons) run over varied sizes, states, input,
// themes and pixel densities, and everything the toolkit would hand the renderer (vertex
// positions, texture coordinates, colours, indices, clip rectangles, textures, pictures) is
// folded, with the widget records and what the widgets returned, into one FNV-1a digest per
// group. Coordinates are quantised to 1/64 point (texture coordinates to 2^-20) before they are
// folded, so the digest follows what is drawn, not the last bit of a float.
//
// After an intended change of the picture, run the test with OSTINEL_PRINT_REFERENCE=1 and
// paste the table it prints over `references` below.

#include "rudez/components/connection_indicator.hpp"
#include "rudez/components/progress_bar.hpp"
#include "rudez/components/split_pane.hpp"
#include "rudez/menu/behavior_bar.hpp"
#include "rudez/menu/behavior_menu.hpp"
#include "rudez/menu/containers.hpp"
#include "rudez/primitives/icons.hpp"
#include "rudez/shell/window_shell.hpp"
#include "rudez/theme.hpp"
#include "rudez/ui/context.hpp"
#include "rudez/ui/painter.hpp"
#include "rudez_testing/draw_digest.hpp"
#include "test_support/reference_table.hpp"

#include <imgui.h>

#include <gtest/gtest.h>

#include <algorithm>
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

namespace rudez {
namespace {

using Digest = rudez_testing::DrawDigest;
using rudez_testing::fold_frame;
using rudez_testing::fold_list;
using rudez_testing::RecordingStore;
using rudez_testing::TextureOrder;

PointerButtonEvent button(Vec2 at, bool down, PointerButton which = PointerButton::Primary) {
    return {at, which, down, {}};
}
KeyEvent press(Key key, Modifiers mods = {}) {
    return {key, true, false, mods};
}
KeyEvent release(Key key) {
    return {key, false, false, {}};
}

void fold_response(Digest& d, const Response& r) {
    d.add(r.id.value);
    d.add_rect(r.rect);
    d.add(r.enabled + 2U * r.hovered + 4U * r.pressed + 8U * r.clicked + 16U * r.secondary_clicked +
          32U * r.double_clicked + 64U * r.long_pressed + 128U * r.keyboard_activated +
          256U * r.drag_started + 512U * r.dragged + 1024U * r.drag_stopped + 2048U * r.has_focus +
          4096U * r.gained_focus);
    d.add_point(r.press_origin.value_or(Vec2{-7.0f, -7.0f}));
    d.add_point(r.pointer_pos.value_or(Vec2{-7.0f, -7.0f}));
    d.add_point(r.drag_delta);
}

/// One context, frame by frame; the build function of a group draws each frame, and every
/// frame with what the build noted goes into the digest.
struct Session {
    std::shared_ptr<RecordingStore> store = std::make_shared<RecordingStore>();
    Context ctx{store};
    Digest digest;
    Digest noted; // what the widgets returned, noted by the build
    TextureOrder textures;
    Vec2 screen{800.0f, 600.0f};
    float pixels_per_point = 1.0f;
    double time = 0.0;
    FrameOutput last;
    std::function<void(Ui&)> build = [](Ui&) {};

    void frame(std::vector<Event> events = {}) {
        time += 1.0 / 60.0;
        RawInput raw;
        raw.time = time;
        raw.screen_size = screen;
        raw.pixels_per_point = pixels_per_point;
        raw.events = std::move(events);
        last = ctx.run(raw, build);
        fold_frame(digest, last, textures);
        digest.add(noted.value);
        noted = {};
    }
    void settle() {
        frame();
        frame();
    }
    const WidgetRecord* widget(std::string_view label) const {
        for (const WidgetRecord& w : last.widgets)
            if (w.label == label)
                return &w;
        return nullptr;
    }
    Vec2 centre(std::string_view label) const {
        const WidgetRecord* w = widget(label);
        EXPECT_NE(w, nullptr) << label;
        return w != nullptr ? w->rect.center() : Vec2{};
    }
    void click(Vec2 at) {
        time += 1.0;
        frame({PointerMoved{at}, button(at, true)});
        frame({button(at, false)});
    }
    void hover(Vec2 at) { frame({PointerMoved{at}}); }
    void drag(Vec2 from, Vec2 step, int steps) {
        time += 1.0;
        frame({PointerMoved{from}, button(from, true)});
        for (int i = 1; i <= steps; ++i)
            frame({PointerMoved{from + step * static_cast<float>(i)}});
        frame({button(from + step * static_cast<float>(steps), false)});
    }
    void key(Key k, Modifiers mods = {}) { frame({press(k, mods), release(k)}); }
    void theme(const Theme& t, bool flat = false) {
        install_theme(t, ctx, flat);
        ctx.set_dark_mode(t.dark);
    }
    /// Starts a group: the dark theme, no popup and no pointer, and fresh digests.
    void begin() {
        build = [](Ui&) {};
        screen = {800.0f, 600.0f};
        pixels_per_point = 1.0f;
        theme(builtin_dark_theme());
        frame({press(Key::Escape), release(Key::Escape), PointerGone{}});
        digest = {};
        store->digest = {};
    }
    std::uint64_t result() const {
        Digest d = digest;
        d.add(store->digest.value);
        return d.value;
    }
};

UiOptions region(std::string_view salt, Rect rect, std::optional<Layout> layout = {}) {
    UiOptions o;
    o.id_salt = salt;
    o.max_rect = rect;
    o.layout = layout;
    return o;
}

/// Every labelled widget of the last frame, once each, in order.
std::vector<std::string> labels_of(const FrameOutput& out) {
    std::vector<std::string> labels;
    for (const WidgetRecord& w : out.widgets)
        if (!w.label.empty() && std::find(labels.begin(), labels.end(), w.label) == labels.end())
            labels.push_back(w.label);
    return labels;
}

// ---- the groups -----------------------------------------------------------------------------

/// The painter's shapes over a table of sizes, roundings, widths, opacities and clips, text in
/// several sizes with its measurements and elision, and a coloured mesh.
std::uint64_t painter_shapes(Session& s) {
    s.build = [&](Ui& ui) {
        const Painter base = ui.painter();
        const Color32 colours[] = {Color32::hex(0x3366CC), Color32{40, 20, 10, 128},
                                   Color32{255, 255, 255, 255}, Color32{0, 0, 0, 0}};
        float y = 4.0f;
        int n = 0;
        for (const float rounding : {0.0f, 2.5f, 7.0f, 40.0f}) {
            for (const float opacity : {1.0f, 0.45f}) {
                const Painter p = base.with_opacity(opacity).with_clip(
                    {{0.0f, 0.0f}, {n % 3 == 0 ? 520.0f : 800.0f, 600.0f}});
                const Color32 c = colours[n++ % 4];
                const float x = 4.0f + 13.0f * static_cast<float>(n);
                p.rect_filled({{x, y}, {x + 90.5f, y + 31.25f}}, rounding, c);
                p.rect_filled_bottom_rounded({{x + 100, y}, {x + 160, y + 20}}, rounding, c);
                p.rect_stroke({{x + 170, y}, {x + 240.75f, y + 28}}, rounding, 1.0f + rounding / 8,
                              colours[(n + 1) % 4]);
                p.line({x + 250, y}, {x + 330, y + 17.5f}, 0.5f + rounding / 4, c);
                p.circle_filled({x + 350, y + 14}, 3.0f + rounding, c);
                p.circle_stroke({x + 400, y + 14}, 2.0f + rounding / 2, 1.5f, colours[(n + 2) % 4]);
                const Vec2 path[] = {
                    {x + 430, y}, {x + 470, y + 25}, {x + 455, y + 3}, {x + 500, y + 30}};
                p.polyline(path, n % 2 == 0, 1.0f + rounding / 10, c);
                const Vec2 convex[] = {
                    {x + 510, y}, {x + 540, y + 5}, {x + 545, y + 30}, {x + 505, y + 25}};
                p.convex_filled(convex, colours[(n + 3) % 4]);
                y += 36.0f;
            }
        }
        ColouredMesh mesh;
        mesh.vertices = {{{600, 300}, Color32{255, 0, 0, 255}},
                         {{700, 310}, Color32{0, 255, 0, 200}},
                         {{650, 390}, Color32{0, 0, 80, 80}},
                         {{760, 380}, Color32{10, 20, 30, 255}}};
        mesh.indices = {0, 1, 2, 1, 3, 2};
        base.mesh(mesh);
        const std::string_view texts[] = {"Ostinel", "Walking bass · 120 BPM", "ÄÖÜ ß ñ ç",
                                          "Bar 01 / 04  ⏵"};
        float ty = 320.0f;
        for (const float size : {9.0f, 13.0f, 14.0f, 21.5f}) {
            for (const std::string_view text : texts) {
                base.text({10.0f, ty}, text, size, colours[0]);
                const Vec2 measured = text_size(text, size);
                s.noted.add_point(measured);
                s.noted.add_text(elide_text(text, 60.0f, size, nullptr));
                s.noted.add_text(elide_text(text, measured.x, size, nullptr));
                ty += size * 0.6f;
            }
        }
        base.with_clip({{0, 0}, {0, 0}}).rect_filled({{1, 1}, {50, 50}}, 0.0f, colours[0]);
        ui.label("A plain label");
        ui.button("A button");
    };
    s.settle();
    s.pixels_per_point = 1.5f;
    s.settle();
    return s.result();
}

/// The kit's regions and widgets under the pointer: labels and buttons in both layouts, nested,
/// disabled and invisible regions, sizing passes, a discard, interaction with every sense
/// (hover, click, double click, long press, drag, secondary click), focus by Tab and keyboard
/// activation, layers in each order and a popup.
std::uint64_t regions_and_input(Session& s) {
    bool popup = false;
    s.build = [&](Ui& ui) {
        Ui column = ui.child(region("column", {{10, 10}, {300, 400}}));
        for (int i = 0; i < 4; ++i)
            fold_response(s.noted, column.button("Button " + std::to_string(i)));
        column.label("Label under the buttons");
        ui.end_child(column);

        Ui row = ui.child(region("row", {{320, 10}, {790, 60}}, Layout::LeftToRight));
        fold_response(s.noted, row.button("Left"));
        UiOptions off = region("off", {{420, 10}, {520, 60}});
        off.disabled = true;
        row.scope(off, [&](Ui& d) { fold_response(s.noted, d.button("Disabled")); });
        UiOptions hidden = region("hidden", {{520, 10}, {620, 60}});
        hidden.invisible = true;
        row.scope(hidden, [&](Ui& d) { fold_response(s.noted, d.button("Hidden")); });
        UiOptions measure = region("measure", {{620, 10}, {790, 60}});
        measure.sizing_pass = true;
        row.scope(measure, [&](Ui& d) {
            d.button("Measured");
            s.noted.add_rect(d.min_rect());
        });
        ui.end_child(row);

        for (const Sense sense :
             {Sense::hover(), Sense::clicks(), Sense::drags(), Sense::click_and_drag()}) {
            static const char* salts[] = {"hover", "clicks", "drags", "both"};
            const int i = sense.click + 2 * sense.drag;
            const Rect r{{320.0f + 110.0f * static_cast<float>(i), 80.0f},
                         {420.0f + 110.0f * static_cast<float>(i), 160.0f}};
            const Response resp = ui.interact(r, ui.id().with(salts[i]), sense);
            ui.widget_info(resp, WidgetKind::Other, salts[i], resp.pressed);
            ui.painter().rect_filled(
                r, 4.0f, resp.hovered ? Color32::hex(0x884422) : Color32::hex(0x224488));
            fold_response(s.noted, resp);
        }
        s.noted.add(ui.ctx().focused().value_or(Id{}).value);
        s.noted.add(static_cast<std::uint64_t>(ui.ctx().cursor()));
        s.noted.add(ui.ctx().is_dragging());

        for (const auto order : {LayerOptions::Order::Background, LayerOptions::Order::Foreground,
                                 LayerOptions::Order::Tooltip, LayerOptions::Order::Middle}) {
            LayerOptions layer;
            layer.id = Id::make("layer").with(static_cast<std::uint64_t>(order));
            layer.pos = {20.0f + 60.0f * static_cast<float>(order), 420.0f};
            if (order == LayerOptions::Order::Middle)
                layer.size = Vec2{150.0f, 60.0f};
            s.noted.add_point(ui.ctx().show_layer(layer, [&](Ui& l) {
                l.painter().rect_filled(l.max_rect(), 6.0f, Color32{30, 30, 30, 200});
                l.label("Layer");
            }));
        }
        if (popup)
            s.noted.add_point(ui.ctx().show_popup(Id::make("popup"), {500, 300}, [&](Ui& p) {
                p.label("In a popup");
                fold_response(s.noted, p.button("Popup button"));
            }));
    };
    s.settle();
    for (const std::string& label : labels_of(s.last))
        s.hover(s.centre(label));
    s.click(s.centre("Button 1"));
    s.click(s.centre("Disabled"));
    // A double click, then a long press, then a secondary click.
    const Vec2 both{700, 120};
    s.frame({PointerMoved{both}, button(both, true)});
    s.frame({button(both, false)});
    s.frame({button(both, true)});
    s.frame({button(both, false)});
    s.time += 1.0;
    s.frame({button(both, true)});
    s.time += 0.6;
    s.frame();
    s.frame({button(both, false)});
    s.frame({button(both, true, PointerButton::Secondary)});
    s.frame({button(both, false, PointerButton::Secondary)});
    s.drag({590, 120}, {9, 5}, 3);
    s.drag({480, 100}, {-4, 7}, 3);
    for (int i = 0; i < 8; ++i)
        s.key(Key::Tab);
    s.key(Key::Enter);
    s.key(Key::Space);
    s.key(Key::Tab, Modifiers::shift_only());
    popup = true;
    s.settle();
    s.click(s.centre("Popup button"));
    s.frame({PointerGone{}});
    s.screen = {420, 300};
    s.settle();
    return s.result();
}

/// The toolkit's own widgets inside the kit's frames: a text field taking typed text and
/// keys, a slider and a drag value under the pointer, a checkbox, a combo box, and a child
/// window that scrolls under the wheel.
std::uint64_t toolkit_widgets(Session& s) {
    char field[64] = "Am7";
    float slider = 0.25f;
    float drag = 3.0f;
    bool check = false;
    int combo = 0;
    float row = 0.0f;
    s.build = [&](Ui&) {
        row = ImGui::GetFrameHeightWithSpacing();
        ImGui::SetNextWindowPos(ImVec2(10, 10));
        ImGui::SetNextWindowSize(ImVec2(420, 460));
        ImGui::Begin("Widgets", nullptr, ImGuiWindowFlags_NoSavedSettings);
        s.noted.add(ImGui::InputText("Field", field, sizeof field));
        s.noted.add(ImGui::SliderFloat("Slider", &slider, 0.0f, 1.0f));
        s.noted.add(ImGui::DragFloat("Drag", &drag, 0.5f, -10.0f, 10.0f));
        s.noted.add(ImGui::Checkbox("Check", &check));
        const char* items[] = {"One", "Two", "Three"};
        s.noted.add(ImGui::Combo("Combo", &combo, items, 3));
        ImGui::BeginChild("Scroller", ImVec2(300, 160), true);
        for (int i = 0; i < 30; ++i)
            ImGui::Text("Row %d of the child window", i);
        s.noted.add_grid(ImGui::GetScrollY(), 64.0);
        ImGui::EndChild();
        ImGui::Button("Stock button");
        ImGui::End();
        s.noted.add_text(field);
        s.noted.add_grid(slider, 1.0e6);
        s.noted.add_grid(drag, 1.0e6);
        s.noted.add(check + 2U * static_cast<unsigned>(combo));
    };
    s.settle();
    s.settle();
    // The toolkit's items report no kit records: find them by the toolkit's own layout.
    const Vec2 field_at{120, 10 + 30 + 0.5f * row};
    s.click(field_at);
    s.frame({TextEvent{" | D7"}});
    s.key(Key::Backspace);
    s.key(Key::Home);
    s.frame({TextEvent{"x"}});
    s.key(Key::Enter);
    s.drag({60, field_at.y + row}, {23, 0}, 4);
    s.drag({100, field_at.y + 2 * row}, {-11, 0}, 3);
    s.click({30, field_at.y + 3 * row});
    s.click({120, field_at.y + 4 * row});
    s.frame();
    s.click({120, field_at.y + 6 * row});
    for (const float lines : {-1.0f, -3.0f, 2.0f}) {
        s.frame({PointerMoved{{150, 300}}, WheelEvent{{0, lines}, {}, WheelUnit::Line}});
        s.frame();
    }
    s.frame({WheelEvent{{0, -40}, {}, WheelUnit::Point}});
    s.frame({PointerGone{}});
    // The script must reach the widgets to mean anything.
    EXPECT_STREQ(field, "xAm7 | D");
    EXPECT_NE(slider, 0.25f);
    EXPECT_EQ(drag, -10.0f);
    EXPECT_TRUE(check);
    EXPECT_EQ(combo, 2);
    return s.result();
}

/// A menu bar with three menus, nested submenus, disabled rows and headings, a shortcut and a
/// checked row: opened by click, followed by hover, walked by the keyboard, closed by Escape
/// and clicks outside, in the dark and light themes and in the compact density.
std::uint64_t menus(Session& s) {
    std::vector<std::string> actions;
    auto row = [&](Ui& ui, const char* label, Icon icon) {
        MenuRow r = new_menu_label(label);
        r.icon = icon;
        if (show_menu_row(ui, true, r).clicked) {
            actions.push_back(label);
            close_menu(ui);
        }
    };
    s.build = [&](Ui& ui) {
        show_menu_bar(ui, [&](Ui& bar) {
            show_menu_popup(bar, "File", [&](Ui& m, const MenuContext& level) {
                show_menu_body(m, level, [&](Ui& rows) {
                    row(rows, "New", Icon::House);
                    MenuRow open = new_menu_label("Open");
                    open.enabled = false;
                    show_menu_row(rows, true, open);
                    show_menu_popup(rows, "Recent", [&](Ui& r, const MenuContext& l) {
                        show_menu_body(r, l, [&](Ui& rr) {
                            row(rr, "One", Icon::Plus);
                            row(rr, "Two", Icon::Gear);
                            show_menu_popup(rr, "More", [&](Ui& d, const MenuContext& dl) {
                                show_menu_body(d, dl, [&](Ui& dr) { row(dr, "Deep", Icon::Plus); });
                            });
                        });
                    });
                    row(rows, "Quit", Icon::Plus);
                });
            });
            show_menu_popup(bar, "Edit", [&](Ui& m, const MenuContext& level) {
                show_menu_body(m, level, [&](Ui& rows) {
                    MenuRow undo = new_menu_label("Undo");
                    undo.shortcut = Shortcut{.command = true, .key = Key::Z};
                    if (show_menu_row(rows, true, undo).clicked)
                        actions.push_back("Undo");
                    MenuRow redo = new_menu_label("Redo");
                    redo.shortcut = Shortcut{.shift = true, .command = true, .key = Key::Z};
                    redo.enabled = false;
                    show_menu_row(rows, true, redo);
                    MenuRow down = new_menu_label("Next bar");
                    down.shortcut = Shortcut{.alt = true, .key = Key::ArrowDown};
                    show_menu_row(rows, true, down);
                });
            });
            show_menu_popup(bar, "View", [&](Ui& m, const MenuContext& level) {
                show_menu_body(m, level, [&](Ui& rows) {
                    MenuRow zoom = new_menu_label("Zoom with a long label");
                    zoom.checked = true;
                    show_menu_row(rows, true, zoom);
                    row(rows, "Grid", Icon::Gear);
                });
            });
            const bool was = bar.is_enabled();
            bar.disable();
            show_menu_popup(bar, "Help", [&](Ui& m, const MenuContext& level) {
                show_menu_body(m, level, [&](Ui& rows) { row(rows, "About", Icon::House); });
            });
            bar.set_enabled(was);
        });
        s.noted.add(actions.size());
        for (const std::string& a : actions)
            s.noted.add_text(a);
    };
    for (const int pass : {0, 1, 2}) {
        if (pass == 1)
            s.theme(builtin_light_theme());
        if (pass == 2) {
            Theme compact = builtin_dark_theme();
            compact.comfortable = false;
            compact.reduce_motion = true;
            s.theme(compact, true);
        }
        s.settle();
        s.click(s.centre("File"));
        s.frame();
        s.hover(s.centre("Edit"));
        s.frame();
        s.hover(s.centre("Next bar"));
        s.hover(s.centre("View"));
        s.frame();
        s.hover(s.centre("File"));
        s.frame();
        s.hover(s.centre("Recent"));
        s.frame();
        s.frame();
        s.hover(s.centre("More"));
        s.frame();
        s.frame();
        s.click(s.centre("Deep"));
        s.frame();
        s.click(s.centre("Edit"));
        s.frame();
        s.key(Key::ArrowDown);
        s.key(Key::ArrowDown);
        s.key(Key::ArrowUp);
        s.key(Key::Enter);
        s.key(Key::ArrowRight);
        s.key(Key::ArrowLeft);
        s.key(Key::Escape);
        s.key(Key::Z, Modifiers::control());
        s.click(s.centre("View"));
        s.frame();
        s.click({700, 500});
        s.frame();
        s.click(s.centre("Help"));
        s.frame({PointerGone{}});
    }
    // In each theme the submenu's row was clicked and the shortcut taken.
    EXPECT_EQ(actions, (std::vector<std::string>{"Deep", "Undo", "Deep", "Undo", "Deep", "Undo"}));
    return s.result();
}

/// The components: progress bars of every tone, with headers, percentages in two languages
/// and the busy sweep over time; a split pane dragged both ways and restored by a double
/// click on each side; the connection card.
std::uint64_t components(Session& s) {
    float progress = 0.0f;
    SplitSide side = SplitSide::Left;
    s.build = [&](Ui& ui) {
        const Theme theme = theme_for_ui(ui);
        Ui column = ui.child(region("bars", {{10, 10}, {300, 590}}));
        const ProgressTone tones[] = {ProgressTone::Neutral, ProgressTone::Accent,
                                      ProgressTone::Success, ProgressTone::Warning,
                                      ProgressTone::Danger};
        std::uint64_t salt = 1;
        for (const ProgressTone tone : tones) {
            ProgressBar bar;
            bar.id_salt = salt++;
            bar.tone = tone;
            bar.progress = progress * static_cast<float>(salt) / 6.0f;
            bar.label = "Rendering";
            bar.show_percentage = salt % 2 == 0;
            if (salt == 4)
                bar.value_text = "12 of 40";
            bar.height = 4.0f + static_cast<float>(salt);
            fold_response(s.noted, show_progress_bar(column, bar));
        }
        ProgressBar busy;
        busy.id_salt = 99;
        busy.busy = true;
        busy.label = "Waiting";
        fold_response(s.noted, show_progress_bar(column, busy));
        ProgressBar nan;
        nan.id_salt = 98;
        nan.progress = std::nanf("");
        fold_response(s.noted, show_progress_bar(column, nan));
        for (const float p : {0.0f, 0.004f, 0.005f, 0.994f, 0.996f, 1.0f, 1.5f}) {
            s.noted.add(static_cast<std::uint64_t>(progress_percent(p)));
            s.noted.add_text(format_percent(LanguageCode::De, progress_percent(p)));
            s.noted.add_text(format_percent(std::nullopt, progress_percent(p)));
        }
        ui.end_child(column);
        show_connection_indicator(ui, {{320, 440}, {560, 590}}, 8.0f, theme, Icon::Gear,
                                  "Connecting to the output");
        Ui area = ui.child(region("split", {{320, 10}, {790, 420}}));
        SplitPane pane;
        pane.id = Id::make("split");
        pane.default_extent = 150.0f;
        pane.min_primary = 60.0f;
        pane.min_secondary = 90.0f;
        pane.side = side;
        pane.remember = true;
        show_split_pane(
            area, pane,
            [&](Ui& p) {
                s.noted.add_rect(p.max_rect());
                p.label("Primary");
            },
            [&](Ui& q) {
                s.noted.add_rect(q.max_rect());
                q.label("Secondary");
            });
        ui.end_child(area);
    };
    s.settle();
    for (const float p : {0.1f, 0.5f, 0.9f, 1.0f, 0.2f}) {
        progress = p;
        for (int i = 0; i < 4; ++i)
            s.frame();
        s.time += 0.13;
    }
    for (const SplitSide which :
         {SplitSide::Left, SplitSide::Right, SplitSide::Top, SplitSide::Bottom}) {
        side = which;
        s.settle();
        const bool across = which == SplitSide::Left || which == SplitSide::Right;
        const float at = which == SplitSide::Left    ? 474.0f
                         : which == SplitSide::Right ? 636.0f
                         : which == SplitSide::Top   ? 164.0f
                                                     : 266.0f;
        const Vec2 handle = across ? Vec2{at, 200} : Vec2{550, at};
        const Vec2 step = across ? Vec2{37, 0} : Vec2{0, 29};
        s.hover(handle);
        s.drag(handle, step, 3);
        s.drag(handle + step * 3.0f, step * -4.0f, 5);
        s.frame({PointerMoved{handle}, button(handle, true)});
        s.frame({button(handle, false)});
        s.frame({button(handle, true)});
        s.frame({button(handle, false)});
        s.frame({PointerGone{}});
    }
    return s.result();
}

/// The window chrome: the three window buttons (coloured and grey, maximised or not) under the
/// pointer and pressed, the resize grips along every edge, the status bar with short and long
/// texts, and the soft top rim.
std::uint64_t window_chrome(Session& s) {
    bool maximized = false;
    bool coloured = true;
    std::string status = "Ready";
    s.build = [&](Ui& ui) {
        Ui bar = ui.child(region("bar", {{600, 8}, {790, 40}}, Layout::LeftToRight));
        s.noted.add(show_window_controls(bar, read_shell_metrics(ui.ctx()), maximized, coloured,
                                         window_control_labels(LanguageCode::En)));
        ui.end_child(bar);
        paint_soft_shadow(ui.painter(), {{0, 0}, {800, 600}}, {12, 12, 4, 0},
                          Color32{255, 255, 255, 90});
        StatusBarLayout layout;
        const Response r =
            show_status_bar(ui, {Id::make("status"), status, "48 kHz · 256 frames"}, &layout);
        fold_response(s.noted, r);
        s.noted.add_rect(layout.panel);
        s.noted.add_grid(layout.detail_width, 64.0);
        s.noted.add_grid(layout.gap, 64.0);
        s.noted.add_grid(layout.status_width, 64.0);
        s.noted.add(layout.status_cut);
        handle_window_edge_resize(ui.ctx());
        s.noted.add(static_cast<std::uint64_t>(ui.ctx().cursor()));
    };
    for (const bool max : {false, true}) {
        for (const bool colour : {true, false}) {
            maximized = max;
            coloured = colour;
            s.settle();
            for (const char* label : {"Minimize", "Close"}) {
                s.hover(s.centre(label));
                s.frame();
            }
            const std::string middle = max ? "Restore" : "Maximize";
            s.hover(s.centre(middle));
            s.frame({button(s.centre(middle), true)});
            s.frame({button(s.centre(middle), false)});
            s.click(s.centre("Close"));
        }
    }
    // Deep in each grip, and half a point either side of where the edge and corner zones end.
    for (const Vec2 at : {Vec2{3, 300}, Vec2{797, 300}, Vec2{400, 2}, Vec2{400, 597}, Vec2{4, 4},
                          Vec2{796, 596}, Vec2{5, 595}, Vec2{795, 5}, Vec2{400, 300},
                          Vec2{6.5f, 300}, Vec2{7.5f, 300}, Vec2{400, 592.5f}, Vec2{400, 593.5f},
                          Vec2{11.5f, 300}, Vec2{12.5f, 3}, Vec2{3, 587.5f}}) {
        s.hover(at);
        s.frame({button(at, true)});
        s.frame({button(at, false)});
    }
    status = "A status line long enough that the bar has to cut it short with an ellipsis";
    s.settle();
    s.screen = {360, 240};
    s.settle();
    return s.result();
}

/// Every icon value (the 230 drawings and the values past them, which draw nothing) as shapes
/// at an odd and an even size, and painted in one frame.
std::uint64_t icons(Session& s) {
    for (int value = 0; value < 256; ++value) {
        for (const float size : {13.0f, 20.0f, 33.5f}) {
            const Rect rect{{1.25f, 2.5f}, {1.25f + size, 2.5f + size * 1.2f}};
            for (const IconShape& shape :
                 icon_shapes(static_cast<Icon>(value), rect, Color32{200, 180, 150, 255})) {
                s.noted.add(static_cast<std::uint64_t>(shape.kind));
                s.noted.add(shape.points.size());
                for (const Vec2 p : shape.points)
                    s.noted.add_point(p);
                s.noted.add_grid(shape.width, 4096.0);
                s.noted.add_grid(shape.radius, 4096.0);
                s.noted.add(std::uint64_t{shape.colour.r} << 24 |
                            std::uint64_t{shape.colour.g} << 16 |
                            std::uint64_t{shape.colour.b} << 8 | shape.colour.a);
            }
        }
    }
    s.build = [&](Ui& ui) {
        for (int value = 0; value < 240; ++value) {
            const float x = 4.0f + 26.0f * static_cast<float>(value % 30);
            const float y = 4.0f + 26.0f * static_cast<float>(value / 30);
            paint_icon(
                static_cast<Icon>(value), ui.painter(), {{x, y}, {x + 22, y + 22}},
                Color32{40, 60, 200, value % 2 == 0 ? std::uint8_t{255} : std::uint8_t{140}});
        }
    };
    s.frame();
    return s.result();
}

/// One scene of labels, buttons, a menu bar and a progress bar under each built-in theme, a
/// scoped theme for a region, flat corners, and pixel densities of 1.25 and 2.
std::uint64_t themes_and_scales(Session& s) {
    Theme scoped = builtin_light_theme();
    scoped.accent = Color32::hex(0xAA3300);
    s.build = [&](Ui& ui) {
        show_menu_bar(ui, [&](Ui& bar) {
            show_menu_popup(bar, "File", [&](Ui& m, const MenuContext& level) {
                show_menu_body(m, level,
                               [&](Ui& rows) { show_menu_row(rows, true, new_menu_label("New")); });
            });
        });
        Ui column = ui.child(region("column", {{20, 60}, {400, 560}}));
        column.label("Theme label");
        column.button("Theme button");
        ProgressBar bar;
        bar.progress = 0.4f;
        bar.label = "Progress";
        show_progress_bar(column, bar);
        ui.end_child(column);
        Ui side = ui.child(region("scoped", {{420, 60}, {780, 560}}));
        with_scoped_theme(side, scoped, side.style_ptr(), [&](Ui& inner) {
            inner.label("Scoped label");
            inner.button("Scoped button");
            const Theme t = theme_for_ui(inner);
            s.noted.add(t.accent.r);
        });
        ui.end_child(side);
        show_status_bar(ui, {Id::make("status"), "Themed", "detail"});
    };
    for (const int which : {0, 1, 2}) {
        Theme t = which == 1 ? builtin_light_theme() : builtin_dark_theme();
        if (which == 2) {
            t.comfortable = false;
            t.accent = Color32::hex(0x22AA66);
        }
        s.theme(t, which == 2);
        s.settle();
        s.hover(s.centre("Theme button"));
    }
    for (const float ppp : {1.25f, 2.0f}) {
        s.pixels_per_point = ppp;
        s.settle();
    }
    return s.result();
}

struct Group {
    const char* name;
    std::uint64_t (*run)(Session&);
};
const Group groups[] = {
    {"painter shapes", painter_shapes},
    {"regions and input", regions_and_input},
    {"toolkit widgets", toolkit_widgets},
    {"menus", menus},
    {"components", components},
    {"window chrome", window_chrome},
    {"icons", icons},
    {"themes and scales", themes_and_scales},
};

using test_support::Reference;
const Reference references[] = {
    {"painter shapes", 0xdc312b9e88b7ccc2ULL},  {"regions and input", 0xa9a69cea82b85bddULL},
    {"toolkit widgets", 0x2ae23f30a38c8b45ULL}, {"menus", 0x2b40973d05805d5eULL},
    {"components", 0x035c1acbbe088416ULL},      {"window chrome", 0x78010b3149e2ab80ULL},
    {"icons", 0xc7d9d9053c318092ULL},           {"themes and scales", 0xcdc5034e46f5f8e0ULL},
};

TEST(KitFingerprint, ScriptedFramesDrawAsBefore) {
    std::string table = "const Reference references[] = {\n";
    // One context for all groups: making a context's atlases costs more than many frames.
    // Each group starts from the dark theme, no popup and no pointer, with fresh digests.
    Session s;
    for (const Group& g : groups) {
        s.begin();
        const std::uint64_t got = g.run(s);
        test_support::check_reference(references, g.name, got, table, "the drawing changed");
    }
    table += "};\n";
    test_support::print_reference_table(table);
}

} // namespace
} // namespace rudez
