// A later build must draw the same player for the same take and the same input: the panels are
// what a user sees and plays with, and a panel that silently moves, recolours or reacts to
// another gesture changes the instrument under them. So scripted frames of the whole window
// body (status line, transport band, chords and rhythm, display, instrument area, stage) run
// over varied views, sizes, scales, appearances, languages and input, and everything the
// toolkit would hand the renderer (vertex positions, texture coordinates, colours, indices,
// clip rectangles, textures, pictures) is folded, together with the widget records, the
// frames' actions and the edited take, into one FNV-1a digest per group. Coordinates are
// quantised to 1/64 point (texture coordinates to 2^-20) before they are folded, so the digest
// follows what is drawn, not the last bit of a float.
//
// After an intended change of the picture, run the test with OSTINEL_PRINT_REFERENCE=1 and
// paste the table it prints over `references` below.

#include "panel/panel_fixture.hpp"

#include "player_kit/panel/instrument.hpp"
#include "player_kit/panel/layout.hpp"
#include "player_kit/status_line.hpp"
#include "rudez_testing/draw_digest.hpp"
#include "test_support/reference_table.hpp"

#include <rudez/theme.hpp>
#include <rudez/ui/context.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace player_kit {
namespace {

using namespace player_kit::testing;
using rudez::Key;
using rudez::Vec2;

using Digest = rudez_testing::DrawDigest;
using rudez_testing::fold_frame;
using rudez_testing::fold_list;
using rudez_testing::RecordingStore;
using rudez_testing::TextureOrder;

void fold_action(Digest& d, const UiAction& a) {
    d.add(static_cast<std::uint64_t>(a.code));
    d.add(a.payload.index());
    if (const auto* byte = std::get_if<std::uint8_t>(&a.payload))
        d.add(*byte);
    if (const auto* note = std::get_if<player::AuditionNote>(&a.payload))
        d.add(std::uint64_t{note->duration_ms} << 32 | std::uint64_t{note->key} << 16 |
              std::uint64_t{note->lane} << 8 | note->velocity);
    if (const auto* beats = std::get_if<UiAction::BeatSelection>(&a.payload))
        d.add(*beats ? std::uint64_t{(*beats)->first} << 16 | (*beats)->end : ~0ULL);
}

void fold_edit(Digest& d, const EditState& e) {
    const player::Settings& s = e.settings;
    d.add_text(s.chart);
    d.add_text(e.chart_text);
    d.add(std::uint64_t{s.bpm} << 8 | s.scene);
    d.add(s.style ? static_cast<std::uint64_t>(*s.style) : ~0ULL);
    d.add_grid(s.density, 1.0e6);
    d.add_grid(s.effort, 1.0e6);
    d.add(static_cast<std::uint64_t>(s.hand));
    d.add_grid(s.shaping.balance, 1.0e6);
    d.add_grid(s.shaping.ring, 1.0e6);
    d.add(s.sound.patch.index() + 8U * s.sound.bypass);
    d.add(s.take);
    for (const player::Variation& v : s.variations)
        d.add(std::uint64_t{v.beats.first} << 48 | std::uint64_t{v.beats.end} << 32 | v.take);
    d.add_grid(e.level, 1.0e6);
    d.add(e.selection ? std::uint64_t{e.selection->first} << 16 | e.selection->end : ~0ULL);
    d.add(e.take_index);
}

rudez::PointerButtonEvent button(Vec2 at, bool down) {
    return {at, rudez::PointerButton::Primary, down, {}};
}
rudez::KeyEvent press(Key key, rudez::Modifiers mods = {}) {
    return {key, true, false, mods};
}
rudez::KeyEvent release(Key key) {
    return {key, false, false, {}};
}

/// The window body of the program, frame by frame, on a context of its own; every frame, the
/// action it hands out and the take after it go into the digest.
struct Session {
    std::shared_ptr<RecordingStore> store = std::make_shared<RecordingStore>();
    rudez::Context ctx{store};
    Digest digest;
    TextureOrder textures;
    PlayerView view = english_view();
    EditState edit = edit_with("C | F | G");
    UiAction slot;
    Vec2 screen{1080.0f, 694.0f};
    float pixels_per_point = 1.0f;
    double time = 0.0;
    rudez::FrameOutput last;
    int frames = 0;
    std::set<UiCode> codes; // every action the frames handed out

    explicit Session(bool dark = true) {
        edit.settings = player::new_settings(view.defaults);
        edit.settings.chart = "C | Am7 | F | G7";
        edit.chart_text = edit.settings.chart;
        appearance(dark);
    }
    void appearance(bool dark) {
        rudez::install_theme(dark ? rudez::builtin_dark_theme() : rudez::builtin_light_theme(), ctx,
                             false);
        ctx.set_dark_mode(dark);
        view.dark = dark;
    }
    UiAction frame(std::vector<rudez::Event> events = {}) {
        time += 1.0 / 60.0;
        rudez::RawInput raw;
        raw.time = time;
        raw.screen_size = screen;
        raw.pixels_per_point = pixels_per_point;
        raw.events = std::move(events);
        UiAction action;
        last = ctx.run(raw, [&](rudez::Ui& ui) {
            const UiAction a = show_status_and_body(
                slot, ui, view, edit, [](rudez::Ui& body, const PlayerView& v, EditState& e) {
                    return show_player_view(body, body.max_rect(), v, e);
                });
            if (a.code != UiCode::None)
                action = a;
        });
        ++frames;
        codes.insert(action.code);
        fold_frame(digest, last, textures);
        fold_action(digest, action);
        fold_edit(digest, edit);
        return action;
    }
    /// Two frames: the first may be laid out again once the atlases hold its glyphs.
    void settle() {
        frame();
        frame();
    }
    const rudez::WidgetRecord* widget(std::string_view label) const {
        for (const rudez::WidgetRecord& w : last.widgets)
            if (w.label == label)
                return &w;
        return nullptr;
    }
    Vec2 centre(std::string_view label) const {
        const rudez::WidgetRecord* w = widget(label);
        EXPECT_NE(w, nullptr) << label;
        return w != nullptr ? w->rect.center() : Vec2{};
    }
    /// A press and its release a frame later, a second after anything before (no double click).
    UiAction click(Vec2 at) {
        time += 1.0;
        frame({rudez::PointerMoved{at}, button(at, true)});
        return frame({button(at, false)});
    }
    void drag(Vec2 from, Vec2 step, int steps) {
        time += 1.0;
        frame({rudez::PointerMoved{from}, button(from, true)});
        for (int i = 1; i <= steps; ++i)
            frame({rudez::PointerMoved{from + step * static_cast<float>(i)}});
        frame({button(from + step * static_cast<float>(steps), false)});
    }
    /// Each key pressed and released in a frame of its own.
    void keys(std::initializer_list<Key> list, rudez::Modifiers mods = {}) {
        for (const Key k : list)
            frame({press(k, mods), release(k)});
    }
    /// Closes whatever a click opened: Escape, and the pointer leaves the window.
    void dismiss() { frame({press(Key::Escape), release(Key::Escape), rudez::PointerGone{}}); }
    /// Starts a group: the default view and take, the pointer gone and any popup closed,
    /// and fresh digests.
    void begin() {
        view = english_view();
        edit = {};
        edit.settings = player::new_settings(view.defaults);
        edit.settings.chart = "C | Am7 | F | G7";
        edit.chart_text = edit.settings.chart;
        screen = {1080.0f, 694.0f};
        pixels_per_point = 1.0f;
        appearance(true);
        toggle_voice_panel_section(ctx, 1, false);
        dismiss();
        digest = {};
        store->digest = {};
    }
    std::uint64_t result() const {
        Digest d = digest;
        d.add(store->digest.value);
        return d.value;
    }
};

/// The labels of the widgets a first frame shows, in their order, each once.
std::vector<std::string> labels_of(const rudez::FrameOutput& out,
                                   std::initializer_list<rudez::WidgetKind> kinds) {
    std::vector<std::string> labels;
    for (const rudez::WidgetRecord& w : out.widgets) {
        bool wanted = kinds.size() == 0;
        for (const rudez::WidgetKind k : kinds)
            wanted = wanted || w.kind == k;
        if (wanted && !w.label.empty() &&
            std::find(labels.begin(), labels.end(), w.label) == labels.end())
            labels.push_back(w.label);
    }
    return labels;
}

// ---- the groups -----------------------------------------------------------------------------

/// The idle body and its view states: no take, a prepared take at several playback positions,
/// playing, busy, without audio, with an output peak, the voice panel's sound face, and the
/// light appearance.
std::uint64_t view_states(Session& s) {
    s.settle();
    s.view.score = score_of(6);
    s.settle();
    for (const double position : {0.0, 5.5, 13.25, 23.9}) {
        s.view.position = position;
        s.frame();
    }
    s.view.playing = true;
    s.view.status_key = "live";
    for (const float peak : {0.0f, 0.3f, 0.8f, 1.4f}) {
        s.view.peak = peak;
        s.view.position += 1.75;
        s.frame();
    }
    s.view.playing = false;
    s.view.busy = true;
    s.view.status_key = "thinking";
    s.frame();
    s.view.busy = false;
    s.view.audio_unavailable = true;
    s.view.status_key = "device";
    s.settle();
    s.view.audio_unavailable = false;
    s.view.status_key = "idle";
    s.edit.selection = player::Beats{2, 9};
    s.edit.take_index = 1;
    s.edit.level = 0.2f;
    s.edit.chart_text = "C | Am7 | F | G7 | Dm";
    s.settle();
    toggle_voice_panel_section(s.ctx, 1, true);
    s.settle();
    toggle_voice_panel_section(s.ctx, 1, false);
    s.view.app.accent = {0x20, 0xC0, 0x60, 0};
    s.appearance(false);
    s.settle();
    s.view.score = score_of(17);
    s.view.position = 40.5;
    s.frame();
    return s.result();
}

/// The body in a plug-in host: the session strip, the host's output routes, following the
/// host's tempo; then the insert slot in each of its states, and a click on each of its
/// controls.
std::uint64_t host_states(Session& s) {
    s.view.host_mode = true;
    s.view.score = score_of(4);
    s.view.output_routes = std::vector<std::string>{"Main", "Aux 1"};
    s.settle();
    s.view.follow_host = true;
    s.view.host_tempo = 133.4f;
    s.frame();
    // The standalone program's sound face: the insert slot in each of its states. (Inside a
    // host the face lists programs that a loader thread reads, which no digest can wait for.)
    s.view.host_mode = false;
    s.view.output_routes.reset();
    toggle_voice_panel_section(s.ctx, 1, true);
    InsertSlotSummary slot;
    s.view.slot = slot;
    s.settle();
    slot.busy = true;
    s.view.slot = slot;
    s.frame();
    slot.busy = false;
    slot.loaded_name = "Bassy";
    s.view.slot = slot;
    s.frame();
    slot.bypassed = true;
    s.view.slot = slot;
    s.frame();
    slot = {};
    slot.stored_name = "Gone";
    slot.relink_text = "Locate Gone";
    slot.status_key = "vstMissing";
    s.view.slot = slot;
    s.view.status_key = "vstMissing";
    s.settle();
    for (const std::string& label : labels_of(s.last, {rudez::WidgetKind::Button})) {
        const rudez::WidgetRecord* w = s.widget(label);
        if (w == nullptr)
            continue;
        s.click(w->rect.center());
        s.dismiss();
    }
    return s.result();
}

/// Window sizes from the smallest the body takes without scrolling to large ones, narrow and
/// short ones that scroll, and a pixel density above one, with the chords and rhythm view.
std::uint64_t sizes_and_scales(Session& s) {
    // A take of four and a half bars, with the chords and rhythm view shown.
    const std::shared_ptr<player::PreparedScore> score = score_of(5);
    score->length -= 2 * tpq;
    s.view.score = score;
    s.view.position = 9.0;
    s.settle();
    if (const rudez::WidgetRecord* show = s.widget("Show chords and rhythm"))
        s.click(show->rect.center());
    for (const Vec2 size : {Vec2{745, 509}, Vec2{700, 420}, Vec2{1500, 980}, Vec2{820, 1200}}) {
        s.screen = size;
        s.settle();
    }
    s.screen = {1080, 694};
    s.pixels_per_point = 1.5f;
    s.settle();
    return s.result();
}

/// The body in other languages: longer labels, and the CJK fallback's glyphs.
std::uint64_t languages(Session& s) {
    s.view.score = score_of(3);
    for (const rudez::LanguageCode language : {rudez::LanguageCode::De, rudez::LanguageCode::Ja}) {
        s.view.catalogue = app_catalogue(language);
        s.settle();
    }
    return s.result();
}

/// The pointer resting on every widget in turn, then leaving the window.
std::uint64_t hover_sweep(Session& s) {
    s.view.score = score_of(4);
    s.settle();
    const rudez::FrameOutput first = s.last;
    for (const std::string& label : labels_of(first, {})) {
        const rudez::WidgetRecord* w = s.widget(label);
        if (w == nullptr)
            continue;
        s.frame({rudez::PointerMoved{w->rect.center()}});
    }
    s.frame({rudez::PointerGone{}});
    return s.result();
}

/// A click on every control of the body, each followed by Escape and the pointer leaving, so
/// that popups it opens are drawn and closed again.
std::uint64_t click_sweep(Session& s) {
    s.view.score = score_of(4);
    s.settle();
    const std::vector<std::string> labels = labels_of(s.last, {});
    for (const std::string& label : labels) {
        const rudez::WidgetRecord* w = s.widget(label);
        if (w == nullptr)
            continue;
        s.click(w->rect.center());
        s.frame();
        s.dismiss();
    }
    // The style drawer's popup: every row of it, and one style of each group's submenu.
    const std::vector<std::string> drawer = labels_of(s.last, {rudez::WidgetKind::ComboBox});
    for (std::size_t row = 0;; ++row) {
        if (drawer.empty())
            break;
        s.click(s.centre(drawer.front()));
        s.frame();
        std::vector<std::string> rows;
        for (const std::string& label : labels_of(s.last, {rudez::WidgetKind::Button}))
            if (std::find(labels.begin(), labels.end(), label) == labels.end())
                rows.push_back(label);
        if (row >= rows.size() || row > 12) {
            s.dismiss();
            break;
        }
        const std::vector<std::string> before = labels_of(s.last, {});
        s.click(s.centre(rows[row]));
        s.frame();
        for (const std::string& label : labels_of(s.last, {rudez::WidgetKind::Button}))
            if (std::find(before.begin(), before.end(), label) == before.end()) {
                s.click(s.centre(label));
                s.frame();
                break;
            }
        s.dismiss();
    }
    // Without audio, a click on the status line asks to reconnect.
    s.view.audio_unavailable = true;
    s.view.status_key = "device";
    s.settle();
    s.click({300.0f, 684.0f});
    return s.result();
}

/// Drags on every control in four directions: the knobs, faders, dial, pad, the display's beat
/// selection and the split between the panes.
std::uint64_t drag_sweep(Session& s) {
    s.view.score = score_of(4);
    s.settle();
    const std::vector<std::string> labels = labels_of(s.last, {});
    const Vec2 steps[] = {{0, -13}, {17, 0}, {0, 11}, {-9, -4}};
    int n = 0;
    for (const std::string& label : labels) {
        const rudez::WidgetRecord* w = s.widget(label);
        if (w == nullptr)
            continue;
        const Vec2 step = steps[n++ % 4];
        s.drag(w->rect.center(), step, 3);
        s.dismiss();
    }
    // The mood dial by less than a detent, by one and a half, and back.
    if (const rudez::WidgetRecord* mood = s.widget("Mood")) {
        const Vec2 at = mood->rect.center();
        for (const Vec2 step : {Vec2{3, 0}, Vec2{10, 0}, Vec2{0, 10}, Vec2{-5, 5}, Vec2{7, -1}}) {
            s.drag(at, step, 3);
            s.dismiss();
        }
    }
    // The divider between the instrument area and the chords pane, both ways.
    const rudez::WidgetRecord* chords = s.widget("Chords");
    if (chords != nullptr) {
        const Vec2 top{540.0f, chords->rect.min.y - 14.0f};
        s.drag(top, {0, -40}, 3);
        s.drag(top + Vec2{0, -120}, {0, 90}, 4);
    }
    return s.result();
}

/// The keyboard: Tab through the focus order with the keys each control steps on, Space for
/// playback, typing into the chart and applying it, and the wheel over the panels.
std::uint64_t keyboard_and_text(Session& s) {
    s.view.score = score_of(4);
    s.settle();
    for (int i = 0; i < 24; ++i) {
        s.keys({Key::Tab});
        s.keys({Key::ArrowUp, Key::ArrowRight});
        if (i % 3 == 0)
            s.keys({Key::ArrowDown, Key::ArrowLeft, Key::Home});
        if (i % 4 == 1)
            s.keys({Key::Enter});
        if (i % 4 == 3)
            s.keys({Key::Space});
    }
    s.keys({Key::Tab}, rudez::Modifiers::shift_only());
    s.dismiss();
    s.keys({Key::Space});
    s.keys({Key::Space});
    s.click(s.centre("Chords"));
    s.frame({rudez::TextEvent{" | Bb7 | Eb"}});
    s.keys({Key::Backspace, Key::ArrowLeft, Key::ArrowLeft});
    s.frame({rudez::TextEvent{"#"}});
    s.keys({Key::End});
    s.frame({rudez::TextEvent{" | x7?"}});
    s.keys({Key::Enter});
    s.keys({Key::Escape});
    s.frame();
    if (s.widget("Apply chart") != nullptr)
        s.click(s.centre("Apply chart"));
    for (const Vec2 at : {Vec2{540, 300}, Vec2{200, 560}, Vec2{900, 150}}) {
        s.frame({rudez::PointerMoved{at}, rudez::WheelEvent{{0, -2}, {}, rudez::WheelUnit::Line}});
        s.frame({rudez::WheelEvent{{0, 3}, {}, rudez::WheelUnit::Point}});
    }
    return s.result();
}

/// Quiet and loud notes on the chords and rhythm view and on the individual notes, stopped and
/// playing through them, in both appearances: the quiet notes' fret numbers, the sounding
/// note's box and the current chord's notes.
std::uint64_t quiet_notes(Session& s) {
    const std::shared_ptr<player::PreparedScore> score = score_of(4);
    const std::uint8_t velocities[] = {1, 30, 54, 55, 90, 127, 20};
    for (std::size_t i = 0; i < score->notes.size(); ++i)
        score->notes[i].velocity = velocities[i % std::size(velocities)];
    s.view.score = score;
    s.settle();
    if (const rudez::WidgetRecord* rhythm = s.widget("Show chords and rhythm"))
        s.click(rhythm->rect.center());
    for (const bool light : {false, true}) {
        s.appearance(!light);
        s.view.playing = false;
        s.settle();
        s.view.playing = true;
        s.view.status_key = "live";
        for (const double position : {0.5, 2.25, 5.0, 9.75, 14.5}) {
            s.view.position = position;
            s.frame();
        }
        if (const rudez::WidgetRecord* notes = s.widget("Show individual notes"))
            s.click(notes->rect.center());
        for (const double position : {1.5, 6.25}) {
            s.view.position = position;
            s.frame();
        }
        if (const rudez::WidgetRecord* rhythm = s.widget("Show chords and rhythm"))
            s.click(rhythm->rect.center());
    }
    return s.result();
}

struct Group {
    const char* name;
    std::uint64_t (*run)(Session&);
};
const Group groups[] = {
    {"view states", view_states},
    {"host states", host_states},
    {"sizes and scales", sizes_and_scales},
    {"languages", languages},
    {"hover sweep", hover_sweep},
    {"click sweep", click_sweep},
    {"drag sweep", drag_sweep},
    {"keyboard and text", keyboard_and_text},
    {"quiet notes", quiet_notes},
};

using test_support::Reference;
const Reference references[] = {
    {"view states", 0x72c875ecccee294aULL},      {"host states", 0x9ce20398953b0f02ULL},
    {"sizes and scales", 0x55d151a86359d7a7ULL}, {"languages", 0x3b950a5718ac358bULL},
    {"hover sweep", 0x44d598255cc68223ULL},      {"click sweep", 0xa57e887c238b04eaULL},
    {"drag sweep", 0xbe517135f7b36af3ULL},       {"keyboard and text", 0xe9b09ead23051e19ULL},
    {"quiet notes", 0x85c4c77639875405ULL},
};

TEST(PlayerFingerprint, ScriptedFramesDrawAsBefore) {
    std::string table = "const Reference references[] = {\n";
    // One context for all groups: making a context's atlases and procedural textures costs
    // more than many frames. Each group starts from the default view with fresh digests.
    Session s;
    for (const Group& g : groups) {
        s.begin();
        const std::uint64_t got = g.run(s);
        test_support::check_reference(references, g.name, got, table, "the drawing changed");
    }
    table += "};\n";
    // The sweep must reach the panels' actions to mean anything.
    EXPECT_GE(s.codes.size(), 13U);
    EXPECT_GT(s.frames, 500);
    test_support::print_reference_table(table);
}

} // namespace
} // namespace player_kit
