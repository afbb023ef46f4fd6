// The stage without a window: the sounding-note lookup, pitch names, the neck's geometry and
// hit test, the finish pictures, and the stage frame driven by scripted input.

#include "panel/panel_fixture.hpp"

#include "player_kit/panel/instrument.hpp"
#include "player_kit/stage/action.hpp"
#include "player_kit/stage/finish.hpp"
#include "player_kit/stage/neck.hpp"

#include <rudez/ui/harness.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

namespace player_kit {
namespace {

using namespace player_kit::testing;
using player::ScoreNote;
using rudez::Rect;
using rudez::Vec2;

constexpr float nan_f = std::numeric_limits<float>::quiet_NaN();

std::shared_ptr<player::PreparedScore> score_with(std::vector<ScoreNote> notes) {
    auto s = std::make_shared<player::PreparedScore>();
    s->ticks_per_quarter = static_cast<std::uint16_t>(tpq);
    s->notes = std::move(notes);
    s->length = 64 * tpq;
    return s;
}

StageInput input_with(std::shared_ptr<const player::PreparedScore> score, double playhead,
                      bool playing = false) {
    StageInput in;
    in.role_name = "Electric bass";
    in.hint = "Tap or glide across the instrument to audition without recording.";
    in.score = std::move(score);
    in.position = playhead;
    in.accent = rudez::Color32::hex(0x48D7BC);
    in.effort = 0.5f;
    in.playing = playing;
    return in;
}

TEST(StagePitchNames, TableAndOctaves) {
    struct Case {
        std::uint8_t midi;
        const char* name;
        const char* without_octave;
    };
    for (const Case c : {Case{60, "C4", "C"}, Case{0, "C-1", "C-"}, Case{39, "E♭2", "E♭"},
                         Case{28, "E1", "E"}, Case{61, "C♯4", "C♯"}, Case{127, "G9", "G"},
                         Case{70, "B♭4", "B♭"}, Case{104, "A♭7", "A♭"}}) {
        EXPECT_EQ(pitch_name(c.midi), c.name) << int(c.midi);
        EXPECT_EQ(strip_trailing_digits(pitch_name(c.midi)), c.without_octave) << int(c.midi);
    }
    EXPECT_EQ(strip_trailing_digits("123"), "");
    EXPECT_EQ(strip_trailing_digits("A1b2"), "A1b");
}

TEST(StageSoundingNote, LookAheadAndEnds) {
    // A quarter at beat 1 on string 2, fingered, released early at 1.5 beats.
    ScoreNote a = bass_note(tpq, tpq, 45, 80, 2, 2);
    a.release = tpq + tpq / 2;
    const auto score = score_with({a});
    const player::Tick m = tpq / 5;
    struct Case {
        const char* name;
        double beats;
        bool playing;
        bool found;
    };
    const double fifth = static_cast<double>(m) / tpq;
    for (const Case c : {
             Case{"stopped a fifth of a beat early", 1.0 - fifth, false, true},
             Case{"stopped just before the look-ahead", 1.0 - fifth - 0.01, false, false},
             Case{"playing a fifth of a beat early", 1.0 - fifth, true, false},
             Case{"playing at the start", 1.0, true, true},
             Case{"playing after the release", 1.5, true, false},
             Case{"stopped after the release, before the end", 1.5, false, true},
             Case{"stopped at the end", 2.0, false, false},
             Case{"negative playhead", -3.0, false, false},
             Case{"NaN playhead", std::nan(""), false, false},
         }) {
        const auto got =
            find_sounding_note(input_with(score, c.beats, c.playing), SoundingFilter::any());
        EXPECT_EQ(got.has_value(), c.found) << c.name;
    }
    // A note shorter than a fifth of a beat still sounds for that fifth.
    const auto short_score = score_with({bass_note(0, 10, 40, 80, 0, std::nullopt)});
    EXPECT_TRUE(find_sounding_note(input_with(short_score, 0.15, true), SoundingFilter::any()));
    EXPECT_FALSE(find_sounding_note(input_with(short_score, 0.21, true), SoundingFilter::any()));
    EXPECT_FALSE(find_sounding_note(input_with(nullptr, 0.0), SoundingFilter::any()));
}

TEST(StageSoundingNote, FiltersAndTheSixtyFourNoteBound) {
    // `extra` long notes on string 3 start after one long note on string 0; all sound at the
    // playhead, so the string-0 note is found only while it is among the last 64 examined.
    for (const int extra : {62, 63, 64}) {
        std::vector<ScoreNote> notes{bass_note(0, 200 * tpq, 30, 70, 0, 2)};
        for (int i = 0; i < extra; ++i)
            notes.push_back(
                bass_note(static_cast<player::Tick>(i + 1), 200 * tpq, 50, 70, 3, std::nullopt));
        const StageInput in = input_with(score_with(notes), 100.0, true);
        const auto found = find_sounding_note(in, SoundingFilter::on_string(0));
        EXPECT_EQ(found.has_value(), extra < 64) << extra;
        const auto latest = find_sounding_note(in, SoundingFilter::any());
        ASSERT_TRUE(latest);
        EXPECT_EQ(latest->start, static_cast<player::Tick>(extra));
        const auto loose = find_sounding_note(in, SoundingFilter::unfingered());
        ASSERT_TRUE(loose);
        EXPECT_FALSE(loose->fret);
    }
}

TEST(StageNeck, FretCounts) {
    struct Case {
        std::optional<int> largest;
        int frets;
    };
    for (const Case c :
         {Case{std::nullopt, 12}, Case{5, 12}, Case{17, 17}, Case{24, 24}, Case{30, 24}}) {
        std::vector<ScoreNote> notes{bass_note(0, tpq, 40, 80, 0, std::nullopt)};
        if (c.largest)
            notes.push_back(bass_note(tpq, tpq, 40, 80, 1, static_cast<std::uint8_t>(*c.largest)));
        const auto score = score_with(notes);
        EXPECT_EQ(neck_fret_count(score.get()), c.frets);
        const NeckGeometry g = neck_geometry({{0, 0}, {800, 240}}, score.get());
        EXPECT_FLOAT_EQ(g.fret_x(0), g.nut);
        EXPECT_NEAR(g.fret_x(c.frets), g.neck_end, 1e-3f);
        EXPECT_LT(g.fret_x(c.frets - 1), g.fret_x(c.frets));
    }
    EXPECT_EQ(neck_fret_count(nullptr), 12);
}

TEST(StageNeck, Geometry) {
    const NeckGeometry g = neck_geometry({{10, 20}, {810, 260}}, nullptr);
    EXPECT_FLOAT_EQ(g.s, 146.0f); // 0.62 × 240 = 148.8 is capped
    EXPECT_FLOAT_EQ(g.spacing, 146.0f / 4.45f);
    EXPECT_FLOAT_EQ(g.cy, 141.0f);
    EXPECT_FLOAT_EQ(g.string_y[0], 1.5f * g.spacing + 141.0f); // the lowest string at the bottom
    EXPECT_FLOAT_EQ(g.string_y[3], -1.5f * g.spacing + 141.0f);
    EXPECT_FLOAT_EQ(g.nut, 40.0f);
    EXPECT_FLOAT_EQ(g.neck_end, 10.0f + 0.735f * 800.0f);
    EXPECT_FLOAT_EQ(g.bridge, 787.0f);
    EXPECT_FLOAT_EQ(g.marker_x(0), 25.0f);
    EXPECT_FLOAT_EQ(g.marker_x(5), (g.fret_x(4) + g.fret_x(5)) / 2.0f);
    // On a 24-fret neck the twelfth wire lies two thirds of the way: (1 − 2^−1) / (1 − 2^−2).
    const auto long_score = score_with({bass_note(0, tpq, 52, 80, 0, 24)});
    const NeckGeometry n = neck_geometry({{10, 20}, {810, 260}}, long_score.get());
    EXPECT_NEAR(n.fret_x(12) - n.nut, (n.neck_end - n.nut) * 2.0f / 3.0f, 1e-3f);
}

TEST(StageNeck, HitTestStringsAndFrets) {
    const Rect r{{0, 0}, {800, 240}};
    const StageInput in = input_with(nullptr, 0.0);
    const NeckGeometry g = neck_geometry(r, nullptr);
    struct Case {
        const char* name;
        Vec2 at;
        std::optional<int> string;
        int fret;
    };
    const float mid = (g.string_y[0] + g.string_y[1]) / 2.0f;
    for (const Case c : {
             Case{"exactly between strings 0 and 1 goes to the lower", {200, mid}, 0, -1},
             Case{"on string 3", {200, g.string_y[3]}, 3, -1},
             Case{"far below every string",
                  {200, g.string_y[0] + 0.52f * g.spacing},
                  std::nullopt,
                  0},
             Case{"left of the nut", {g.nut - 10, g.string_y[2]}, 2, 0},
             Case{"on the nut", {g.nut, g.string_y[2]}, 2, 0},
             Case{"just past the nut", {g.nut + 0.5f, g.string_y[2]}, 2, 1},
             Case{"on the fifth wire", {g.fret_x(5), g.string_y[1]}, 1, 5},
             Case{"just past the fifth wire", {g.fret_x(5) + 0.5f, g.string_y[1]}, 1, 6},
             Case{"at the neck's end", {g.neck_end, g.string_y[1]}, 1, 12},
             Case{"over the body without a note", {g.neck_end + 40, g.string_y[1]}, 1, 0},
         }) {
        const auto hit = neck_hit(g, c.at, in);
        ASSERT_EQ(hit.has_value(), c.string.has_value()) << c.name;
        if (!hit)
            continue;
        EXPECT_EQ(hit->string, *c.string) << c.name;
        if (c.fret >= 0) {
            EXPECT_EQ(hit->fret, c.fret) << c.name;
        }
        EXPECT_EQ(hit->note.key, bass_open_notes[hit->string] + hit->fret) << c.name;
        EXPECT_EQ(hit->note.duration_ms, 540) << c.name;
        EXPECT_EQ(hit->note.lane, hit->string) << c.name;
        EXPECT_EQ(hit->note.spare, 0) << c.name;
    }
    // Over the body the string's sounding fingered note decides the fret.
    const auto score = score_with({bass_note(0, 4 * tpq, 40, 80, 1, 7)});
    const auto body = neck_hit(g, {g.neck_end + 40, g.string_y[1]}, input_with(score, 1.0));
    ASSERT_TRUE(body);
    EXPECT_EQ(body->fret, 7);
    EXPECT_EQ(body->note.key, 40);
}

TEST(StageNeck, TouchVelocity) {
    struct Case {
        float x, effort;
        int velocity;
    };
    // v = 42 × clamp((x − x0) × 0.8 / W + 0.2, 0, 1) + 56 × effort + 28, x0 = 100, W = 400.
    for (const Case c : {
             Case{100, 0.0f, 36},  // 8.4 + 28 = 36.4
             Case{500, 1.0f, 126}, // toward the bridge with full effort
             Case{300, 0.5f, 81},  // 25.2 + 28 + 28 = 81.2
             Case{0, 0.0f, 28},    // left of the stage: the reach stops at 0
             Case{900, 0.0f, 70},  // right of it: at 1
             Case{100, -2.0f, 1},  // clamped to 1
             Case{100, 4.0f, 127}, // and to 127
             Case{100, nan_f, 1},
         })
        EXPECT_EQ(touch_velocity(c.x, 100, 400, c.effort), c.velocity) << c.x << " " << c.effort;
    // Halves round away from zero: reach 0.5 gives 21 + 56 × 0.125 + 28 = 56.0, and an effort
    // of 0.25/56 more gives 56.25; 0.5/56 more gives 56.5 → 57.
    EXPECT_EQ(touch_velocity(100 + 150, 100, 400, 0.125f + 0.5f / 56.0f), 57);
}

TEST(StageFinish, ChosenPixelsWithinOne) {
    // Values computed independently in double precision from the finish recipes.
    struct Case {
        FinishKind kind;
        int row, column;
        rudez::Color32 want;
    };
    for (const Case c : {
             Case{FinishKind::Fretboard, 10, 100, {186, 148, 85, 255}},
             Case{FinishKind::Fretboard, 150, 600, {191, 153, 87, 255}},
             Case{FinishKind::Fretboard, 96, 360, {208, 166, 95, 255}},
             Case{FinishKind::Body, 96, 500, {28, 100, 91, 255}},
             Case{FinishKind::Body, 0, 0, {48, 29, 23, 255}},       // the dark edge band
             Case{FinishKind::Body, 96, 150, {0, 0, 0, 0}},         // outside the body
             Case{FinishKind::Body, 96, 160, {0, 0, 0, 157}},       // the soft shadow
             Case{FinishKind::Body, 96, 166, {159, 216, 199, 255}}, // the binding
             Case{FinishKind::Body, 20, 400, {20, 84, 76, 255}},
             Case{FinishKind::Body, 170, 300, {133, 136, 124, 255}},
             Case{FinishKind::Pickguard, 96, 360, {83, 68, 59, 255}},
             Case{FinishKind::Pickguard, 96, 5, {0, 0, 0, 0}},
             Case{FinishKind::Pickguard, 40, 200, {51, 35, 28, 255}},
             Case{FinishKind::Pickguard, 150, 650, {19, 9, 6, 255}},
         }) {
        static std::map<FinishKind, rudez::RgbaImage> images;
        auto [it, fresh] = images.try_emplace(c.kind);
        if (fresh)
            it->second = make_instrument_finish(c.kind);
        const rudez::RgbaImage& image = it->second;
        ASSERT_EQ(image.width, 720);
        ASSERT_EQ(image.height, 192);
        const std::size_t i = (static_cast<std::size_t>(c.row) * 720 + c.column) * 4;
        const int got[] = {image.pixels[i], image.pixels[i + 1], image.pixels[i + 2],
                           image.pixels[i + 3]};
        const int want[] = {c.want.r, c.want.g, c.want.b, c.want.a};
        for (int k = 0; k < 4; ++k)
            EXPECT_NEAR(got[k], want[k], 1)
                << int(c.kind) << " row " << c.row << " column " << c.column << " channel " << k;
    }
    EXPECT_TRUE(make_instrument_finish(static_cast<FinishKind>(2)).pixels.empty());
}

TEST(StageFinish, MadeOncePerContext) {
    rudez::Harness h;
    h.frame({}, [](rudez::Ui&) {}); // the font atlases
    const int fonts = h.textures().uploads();
    for (int i = 0; i < 3; ++i)
        h.frame({}, [](rudez::Ui& ui) {
            paint_instrument_finish(ui.ctx(), ui.painter(), {{0, 0}, {100, 40}},
                                    FinishKind::Pickguard);
            paint_instrument_finish(ui.ctx(), ui.painter(), {{0, 50}, {100, 90}},
                                    FinishKind::Pickguard);
        });
    EXPECT_EQ(h.textures().uploads() - fonts, 1); // one finish
}

TEST(StageFinish, NothingIsMadeForAnUnknownKindAHiddenPainterOrAnEmptyRect) {
    // Each of these paints nothing, so the finish picture is not made either: an unknown kind
    // has no picture, and a hidden region or an empty rectangle should not cost an upload.
    struct Case {
        const char* name;
        FinishKind kind;
        bool visible;
        Rect rect;
    };
    for (const Case c :
         {Case{"unknown kind", static_cast<FinishKind>(2), true, {{0, 0}, {100, 40}}},
          Case{"hidden painter", FinishKind::Body, false, {{0, 0}, {100, 40}}},
          Case{"empty rect", FinishKind::Body, true, {{10, 10}, {10, 40}}}}) {
        rudez::Harness h;
        h.frame({}, [](rudez::Ui&) {}); // the font atlases
        const int fonts = h.textures().uploads();
        h.frame({}, [&](rudez::Ui& ui) {
            paint_instrument_finish(ui.ctx(), c.visible ? ui.painter() : rudez::Painter{}, c.rect,
                                    c.kind);
        });
        EXPECT_EQ(h.textures().uploads() - fonts, 0) << c.name;
        // The same context still makes the picture once it is wanted.
        h.frame({}, [](rudez::Ui& ui) {
            paint_instrument_finish(ui.ctx(), ui.painter(), {{0, 0}, {100, 40}}, FinishKind::Body);
        });
        EXPECT_EQ(h.textures().uploads() - fonts, 1) << c.name;
    }
}

// The stage over [0, 800] × [0, 240] for a score and a playhead, one frame at a time.
struct Stage {
    rudez::Harness h{{800.0f, 240.0f}};
    StageInput input = input_with(nullptr, 0.0);
    Rect rect{{0, 0}, {800, 240}};
    NeckGeometry g = neck_geometry(rect.shrink(1), nullptr);

    std::optional<player::AuditionNote> frame(std::vector<rudez::Event> events = {}) {
        std::optional<player::AuditionNote> note;
        h.frame(std::move(events), [&](rudez::Ui& ui) {
            note = show_stage_action(input, ui, rect, ui.id().with("player-contact"));
        });
        return note;
    }
    Vec2 at(int string, int fret) const {
        return {g.marker_x(fret), g.string_y[static_cast<std::size_t>(string)]};
    }
};

rudez::PointerButtonEvent button(Vec2 at, bool down) {
    return {at, rudez::PointerButton::Primary, down, {}};
}

TEST(StageAction, GlidingSoundsEachPositionOnce) {
    Stage s;
    std::vector<player::AuditionNote> notes;
    const auto keep = [&](std::optional<player::AuditionNote> n) {
        if (n)
            notes.push_back(*n);
    };
    s.frame({rudez::PointerMoved{s.at(1, 3)}});
    keep(s.frame({button(s.at(1, 3), true)}));
    for (int i = 0; i < 3; ++i)
        keep(s.frame({rudez::PointerMoved{s.at(1, 3) + Vec2{0.5f * float(i), 0}}}));
    keep(s.frame({rudez::PointerMoved{s.at(1, 5)}}));
    keep(s.frame({rudez::PointerMoved{s.at(2, 5)}}));
    keep(s.frame({rudez::PointerMoved{s.at(2, 5)}}));
    ASSERT_EQ(notes.size(), 3u);
    EXPECT_EQ(notes[0], (player::AuditionNote{540, 33 + 3, 1, notes[0].velocity, 0}));
    EXPECT_EQ(notes[1].key, 33 + 5);
    EXPECT_EQ(notes[2].key, 38 + 5);
    EXPECT_EQ(notes[2].lane, 2);
    // Releasing and pressing the same position again sounds it again.
    keep(s.frame({button(s.at(2, 5), false)}));
    keep(s.frame({button(s.at(2, 5), true)}));
    EXPECT_EQ(notes.size(), 4u);
}

TEST(StageAction, APressOnTheStagesLeftEdgeSounds) {
    // The stage's edges belong to it: a press on its very first column sounds the string there.
    Stage s;
    const Vec2 edge{s.rect.min.x, s.g.string_y[1]};
    s.frame({rudez::PointerMoved{edge}});
    const auto note = s.frame({button(edge, true)});
    ASSERT_TRUE(note.has_value());
    EXPECT_EQ(note->lane, 1);
}

TEST(StageAction, HoldingStillSoundsOnceAndHoverNever) {
    Stage s;
    int sounded = 0;
    for (int i = 0; i < 4; ++i)
        sounded += s.frame({rudez::PointerMoved{s.at(0, 2)}}).has_value();
    EXPECT_EQ(sounded, 0);
    EXPECT_EQ(s.h.last().cursor, rudez::CursorIcon::PointingHand);
    sounded += s.frame({button(s.at(0, 2), true)}).has_value();
    for (int i = 0; i < 5; ++i)
        sounded += s.frame().has_value();
    EXPECT_EQ(sounded, 1);
    // Away from the strings the hint is the hover text.
    s.frame({button(s.at(0, 2), false), rudez::PointerMoved{{400, 5}}});
    const rudez::WidgetRecord* w = s.h.widget(s.input.role_name + " · " + s.input.hint);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->tooltip, s.input.hint);
}

TEST(StageAction, EnterOnTheFocusedStage) {
    Stage s;
    s.frame();
    s.frame({rudez::KeyEvent{rudez::Key::Tab, true, false, {}}});
    EXPECT_EQ(s.h.ctx().focused(), s.h.last().widgets.at(0).id);
    // Nothing sounds at the playhead yet: nothing is returned.
    EXPECT_FALSE(s.frame({rudez::KeyEvent{rudez::Key::Enter, true, false, {}}}));
    s.input.score = score_with({bass_note(tpq, tpq, 45, 77, 1, 12)});
    s.input.position = 1.5;
    const auto note = s.frame({rudez::KeyEvent{rudez::Key::Enter, true, false, {}}});
    ASSERT_TRUE(note);
    EXPECT_EQ(*note, (player::AuditionNote{500, 45, 1, 77, 0}));
    // It flashes like a touch: the last contact is remembered and frames keep coming.
    EXPECT_EQ(s.h.last().repaint_after, 0.0);
    EXPECT_FALSE(s.frame());
    EXPECT_EQ(s.h.last().repaint_after, 0.0);
    s.h.advance(0.2);
    s.frame();
    s.frame();
    EXPECT_GT(s.h.last().repaint_after, 0.0); // faded out
    EXPECT_FALSE(
        s.frame({rudez::KeyEvent{rudez::Key::Enter, true, false, rudez::Modifiers::control()}}));
}

} // namespace
} // namespace player_kit

namespace player_kit {
namespace {

// The instrument area hands each stage audition on as action 7, one per position glided over.
TEST(StageInArea, GlideSendsOneAuditionActionPerPosition) {
    rudez::Harness h;
    PlayerView view = english_view();
    EditState edit = edit_with("C | F | G");
    edit.settings.effort = 1.0f;
    const Rect area{{0, 0}, {1080, 400}};
    const auto frame = [&](std::vector<rudez::Event> events) {
        UiAction action;
        h.frame(std::move(events), [&](rudez::Ui& ui) {
            rudez::UiOptions options;
            options.max_rect = area;
            options.id_salt = "area";
            ui.scope(options,
                     [&](rudez::Ui& inner) { show_instrument_area(inner, view, edit, action); });
        });
        return action;
    };
    const float ys = area.max.y - instrument_band_height(area.height());
    const Rect stage{{12, 8}, {1068, ys - 8}};
    const NeckGeometry g = neck_geometry(stage.shrink(1), nullptr);
    const auto at = [&](int string, int fret) {
        return Vec2{g.marker_x(fret), g.string_y[static_cast<std::size_t>(string)]};
    };
    std::vector<UiAction> actions;
    const auto keep = [&](UiAction a) {
        if (a.code != UiCode::None)
            actions.push_back(a);
    };
    frame({rudez::PointerMoved{at(0, 1)}});
    keep(frame({rudez::PointerButtonEvent{at(0, 1), rudez::PointerButton::Primary, true, {}}}));
    for (const int fret : {1, 2, 2, 3, 3, 3})
        keep(frame({rudez::PointerMoved{at(0, fret)}}));
    ASSERT_EQ(actions.size(), 3u);
    for (std::size_t i = 0; i < actions.size(); ++i) {
        EXPECT_EQ(actions[i].code, UiCode::Audition);
        const auto* note = std::get_if<player::AuditionNote>(&actions[i].payload);
        ASSERT_NE(note, nullptr);
        EXPECT_EQ(note->key, 28 + 1 + i);
        EXPECT_EQ(note->duration_ms, 540);
        EXPECT_EQ(note->velocity,
                  touch_velocity(at(0, int(i) + 1).x, g.rect.min.x, g.rect.width(), 1.0f));
    }
}

} // namespace
} // namespace player_kit

namespace player_kit {
namespace {

// The stage at the size it has in the program's window, playing through fingered quarter
// notes on every string and an unfingered one, with the pointer resting on a string.
struct PlayingStage {
    rudez::Harness h{{1080.0f, 694.0f}};
    Rect rect{{12.0f, 200.0f}, {1068.0f, 522.0f}};
    StageInput input = input_with(nullptr, 0.0, true);

    PlayingStage() {
        std::vector<ScoreNote> notes;
        for (int beat = 0; beat < 32; ++beat)
            for (std::uint8_t k = 0; k < 4; ++k) {
                const auto fret = static_cast<std::uint8_t>((beat + k) % 13);
                notes.push_back(bass_note(static_cast<player::Tick>(beat) * tpq, tpq,
                                          static_cast<std::uint8_t>(bass_open_notes[k] + fret), 90,
                                          k, fret));
            }
        notes.push_back(bass_note(0, 32 * tpq, 50, 90, 2, std::nullopt));
        std::stable_sort(notes.begin(), notes.end(),
                         [](const ScoreNote& a, const ScoreNote& b) { return a.start < b.start; });
        input.score = score_with(std::move(notes));
    }
    // One frame at `beat` (the pointer over string 2): the stage's vertices.
    std::size_t frame(double beat, NeckDrawing drawing = NeckDrawing::Pictures) {
        input.position = beat;
        const NeckGeometry g = neck_geometry(rect.shrink(1), input.score.get());
        const Vec2 over{g.marker_x(5), g.string_y[2]};
        h.frame({rudez::PointerMoved{over}}, [&](rudez::Ui& ui) {
            if (drawing == NeckDrawing::Pictures) {
                show_stage_action(input, ui, rect, ui.id().with("player-contact"));
                return;
            }
            StageContact contact;
            contact.contact = true;
            contact.pointer = over;
            paint_stage_neck(ui.ctx(), ui.painter().with_clip(rect), rect.shrink(1), input, contact,
                             NeckDrawing::Live);
        });
        return h.last().vertex_count();
    }
};

TEST(StagePictures, PlayingSendsFewVerticesAndMakesThePicturesOncePerSize) {
    PlayingStage stage;
    for (int i = 0; i < 4; ++i) // fonts baked, pictures made
        stage.frame(0.0);
    // The ground and the strings (made again whenever the font atlas grew while warming up).
    const int pictures = stage.h.textures().pictures();
    EXPECT_GE(pictures, 2);
    EXPECT_EQ(pictures % 2, 0);
    EXPECT_GT(stage.h.textures().picture_vertices(), 8000u); // what the neck would send
    std::size_t most = 0;
    for (int i = 1; i <= 48; ++i) // 48 frames, a little over 1.3 beats apart
        most = std::max(most, stage.frame(1.37 * i));
    EXPECT_LE(most, 3000u);
    EXPECT_EQ(stage.h.textures().pictures(), pictures);

    // A new size makes both pictures again, once.
    stage.rect.max.x -= 40.0f;
    for (int i = 0; i < 3; ++i)
        stage.frame(0.5 * i);
    EXPECT_EQ(stage.h.textures().pictures(), pictures + 2);
}

TEST(StagePictures, DrawingEveryPartAnewSendsTheWholeNeck) {
    // The measure above is not blind: the same stage drawn without pictures sends thousands.
    PlayingStage stage;
    for (int i = 0; i < 3; ++i)
        stage.frame(0.0, NeckDrawing::Live);
    EXPECT_GT(stage.frame(1.0, NeckDrawing::Live), 8000u);
    EXPECT_EQ(stage.h.textures().pictures(), 0);
}

} // namespace
} // namespace player_kit
