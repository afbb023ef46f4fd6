// A later build must give the same band and the same sound for the same performance: a user's
// saved songs must not change under them. This test drives the player's public entries over a
// broad deterministic sweep (styles, tempos, controls and takes; shaping and variations; the
// stream render at every supported rate and at odd block sizes; the WAV export; performance
// files) and compares integer results (notes, events, header bytes, file bytes, texts) with
// stored FNV-1a digests and float results (samples) with stored features (sums of |x| over
// segments, peaks, a few samples) within a relative tolerance. After an intended change, run
// it with OSTINEL_PRINT_REFERENCE=1 and paste the printed rows over the reference table below.

#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/draw.hpp"
#include "dsp/denormals.hpp"
#include "player/model/document/file.hpp"
#include "player/parts/expression.hpp"
#include "player/parts/performance.hpp"
#include "player/parts/region.hpp"
#include "player/session/worker/take.hpp"
#include "player/stream/cursor.hpp"
#include "player/stream/export_notes.hpp"
#include "player/wav/offline_render.hpp"
#include "player_testing/band_take.hpp"
#include "rack/bass/preset/factory.hpp"
#include "stream_fixtures.hpp"
#include "test_support/digest.hpp"
#include "test_support/draws.hpp"
#include "test_support/feature_table.hpp"

namespace {

using namespace player;

using test_support::Draws;

using test_support::Digest;

using test_support::Features;

using Row = test_support::FeatureRow;

// clang-format off
const std::vector<Row>& reference() {
    // A row holds a name, a digest and a feature list, which is empty for cases made of integers
    // and texts alone. The others carry 32 numbers, 16 for the left channel and then 16 for the
    // right, because the tests call signal() once per channel in that order. Rows can share a
    // digest and differ in features: the 48000 exports of take a have the same header and length
    // with or without a rack program, so their sound alone tells them apart.
    static const std::vector<Row> rows = {
        {"parts pop and rock", 0xc968ec13db609957ULL, {}},
        {"parts metal blues jazz", 0xdce2c404d30d51afULL, {}},
        {"parts urban electronic", 0x830243ac1fe12b94ULL, {}},
        {"parts folk latin other", 0xea2d7e61857244f1ULL, {}},
        {"band parts", 0x670de5e70d009381ULL, {}},
        {"shaping grid", 0x8d6d0324e793d1a8ULL, {}},
        {"wav direct 48000 a", 0xf0d172195c58dc86ULL, {78.3921383, 263.49196, 197.058788, 200.791394, 38.0775081, 5.20503373, 0.527495025, 0.0749762385, 51.79181, 171.339394, 48.2300602, 6.81152349, 0.580396354, -0.0093844505, 0.00179072144, -0.0649037585, 78.3921383, 263.49196, 197.058788, 200.791394, 38.0775081, 5.20503373, 0.527495025, 0.0749762385, 51.79181, 171.339394, 48.2300602, 6.81152349, 0.580396354, -0.0093844505, 0.00179072144, -0.0649037585}},
        {"wav direct 48000 b", 0x2ba4afc913a2e220ULL, {265.346415, 325.222904, 251.222677, 224.678376, 25.179538, 2.36648242, 187.285702, 113.861029, 198.178781, 233.725822, 188.006966, 161.333815, 0.538261712, -0.00158689602, -4.08993656e-05, -0.0249294583, 265.346415, 325.222904, 251.222677, 224.678376, 25.179538, 2.36648242, 187.285702, 113.861029, 198.178781, 233.725822, 188.006966, 161.333815, 0.538261712, -0.00158689602, -4.08993656e-05, -0.0249294583}},
        {"wav direct 44100 a", 0x08563538953c4ae0ULL, {84.6239311, 284.905654, 212.887221, 215.687489, 39.3476115, 5.31825223, 0.533393565, 0.0750160171, 54.2864071, 184.966351, 49.3945375, 7.32708191, 0.682865739, -0.0110537568, 0.00199228222, -0.241214857, 84.6239311, 284.905654, 212.887221, 215.687489, 39.3476115, 5.31825223, 0.533393565, 0.0750160171, 54.2864071, 184.966351, 49.3945375, 7.32708191, 0.682865739, -0.0110537568, 0.00199228222, -0.241214857}},
        {"wav program 0 48000 a", 0xf0d172195c58dc86ULL, {181.133318, 430.312787, 345.485492, 304.431984, 98.0338347, 14.1568831, 1.44512094, 0.214964067, 110.820423, 342.596392, 135.534295, 17.6375552, 0.788251519, -0.0497584492, 0.00387540064, 0.532574356, 181.133318, 430.312787, 345.485492, 304.431984, 98.0338347, 14.1568831, 1.44512094, 0.214964067, 110.820423, 342.596392, 135.534295, 17.6375552, 0.788251519, -0.0497584492, 0.00387540064, 0.532574356}},
        {"wav program 9 96000 a", 0x8d8dc17525a11f41ULL, {321.877179, 788.654866, 488.70639, 409.549459, 102.610572, 20.0543538, 1.83698172, 0.279766351, 162.411049, 500.361883, 180.012224, 25.977192, 0.734183073, -0.0811972171, 0.00436458504, 0.219056711, 321.877179, 788.654866, 488.70639, 409.549459, 102.610572, 20.0543538, 1.83698172, 0.279766351, 162.411049, 500.361883, 180.012224, 25.977192, 0.734183073, -0.0811972171, 0.00436458504, 0.219056711}},
        {"wav program 9 96000 b", 0x882e8cf4da59b1ccULL, {842.923798, 644.757773, 473.094714, 350.181344, 45.1052947, 5.84399518, 461.356526, 281.283614, 454.944522, 491.101421, 411.447666, 305.121771, 0.788251519, -0.0588629283, -8.32647784e-05, -0.0513703637, 842.923798, 644.757773, 473.094714, 350.181344, 45.1052947, 5.84399518, 461.356526, 281.283614, 454.944522, 491.101421, 411.447666, 305.121771, 0.788251519, -0.0588629283, -8.32647784e-05, -0.0513703637}},
        {"wav program 22 22050 a", 0x2648917563a2715bULL, {35.3693396, 79.7669941, 73.8306599, 61.864418, 28.1305377, 4.00959139, 0.462531326, 0.0619508029, 23.158777, 68.0146925, 35.4367877, 6.02579316, 0.41888541, 0.000428183121, -0.000222592134, 0.0113265915, 35.3693396, 79.7669941, 73.8306599, 61.864418, 28.1305377, 4.00959139, 0.462531326, 0.0619508029, 23.158777, 68.0146925, 35.4367877, 6.02579316, 0.41888541, 0.000428183121, -0.000222592134, 0.0113265915}},
        {"wav program 35 48000 a", 0xf0d172195c58dc86ULL, {133.385268, 364.083737, 337.003263, 269.753635, 97.1187153, 14.1991174, 3.87273784, 3.16819385, 80.6054219, 243.044413, 113.185581, 15.1378481, 0.788251519, 5.64445872e-05, 0.000724037644, 0.436442405, 133.28539, 353.629082, 312.958834, 253.688833, 84.7176109, 14.262923, 6.26927366, 3.61959069, 80.9598276, 236.814812, 101.44512, 15.5569459, 0.787933111, -0.0163920745, -0.000896180281, 0.412172318}},
        {"wav program 43 32000 a", 0xe49e907316d11db6ULL, {119.201056, 255.765479, 176.622474, 133.926267, 44.1927643, 6.74578501, 5.19536685, 5.04487205, 59.451295, 167.096971, 63.2010785, 8.42726772, 0.788251519, 0.0126475049, -0.0060890587, 0.43797788, 119.201056, 256.133045, 176.959002, 136.456608, 49.690785, 13.0561063, 10.4103514, 11.008869, 61.9305973, 167.868271, 63.8109696, 13.5381629, 0.788251519, 0.00796791259, -0.000615611905, 0.447080582}},
        {"wav program 17 bypassed a", 0xf0d172195c58dc86ULL, {78.3921383, 263.49196, 197.058788, 200.791394, 38.0775081, 5.20503373, 0.527495025, 0.0749762385, 51.79181, 171.339394, 48.2300602, 6.81152349, 0.580396354, -0.0093844505, 0.00179072144, -0.0649037585, 78.3921383, 263.49196, 197.058788, 200.791394, 38.0775081, 5.20503373, 0.527495025, 0.0749762385, 51.79181, 171.339394, 48.2300602, 6.81152349, 0.580396354, -0.0093844505, 0.00179072144, -0.0649037585}},
        {"wav refusals", 0xe42cbbd4d8938cf2ULL, {}},
        {"cursor bass 48000", 0xa4af72eb260cc8afULL, {1.87535299, 2.07780242, 23.985688, 66.7008297, 40.3350819, 69.013724, 59.5022076, 63.7682558, 57.7894353, 46.3369126, 39.677634, 47.4242167, 0.46704793, -0.0104175285, 0.0344077498, 0.117606387, 1.87535299, 2.07780242, 23.985688, 66.7008297, 40.3350819, 69.013724, 59.5022076, 63.7682558, 57.7894353, 46.3369126, 39.677634, 47.4242167, 0.46704793, -0.0104175285, 0.0344077498, 0.117606387}},
        {"cursor bass 44100 program 5", 0x80e4b9a87014957bULL, {0.889050359, 2.33348117, 24.0170043, 61.7724993, 41.1118501, 21.0012603, 50.9571088, 83.3086324, 64.1736648, 52.0687503, 59.3356912, 54.770992, 0.434797764, -0.0166397374, -0.0162023623, -0.0596203208, 0.889050359, 2.33348117, 24.0170043, 61.7724993, 41.1118501, 21.0012603, 50.9571088, 83.3086324, 64.1736648, 52.0687503, 59.3356912, 54.770992, 0.434797764, -0.0166397374, -0.0162023623, -0.0596203208}},
        {"cursor bass 88200 program 30", 0x49a4cd51026ac97aULL, {0.731975469, 2.05974437, 3.31355286, 34.4786769, 113.218417, 133.884442, 133.608671, 67.4807533, 64.6648248, 91.9319781, 114.853337, 139.782974, 0.499392629, -0.0029299513, 0.0354107469, -0.0567021593, 0.731975469, 2.05974437, 3.31355688, 34.4824749, 113.263931, 133.883215, 133.809416, 68.8096227, 66.3171521, 90.0266586, 103.246515, 135.287085, 0.4808909, -0.0029299513, 0.035216704, -0.0478576981}},
        {"cursor bass 192000", 0x5bbf3d06af157a94ULL, {3.28941098, 8.5927941, 6.97771857, 118.233883, 72.794372, 6.15822714, 13.9311176, 7.9486229, 7.70943141, 78.5966953, 77.6395355, 27.3772158, 0.126265094, -0.00193761196, -0.00611417321, -0.0311403852, 3.28941098, 8.5927941, 6.97771857, 118.233883, 72.794372, 6.15822714, 13.9311176, 7.9486229, 7.70943141, 78.5966953, 77.6395355, 27.3772158, 0.126265094, -0.00193761196, -0.00611417321, -0.0311403852}},
        {"cursor keys 48000", 0x292911e25f1fbcacULL, {12.9005533, 15.2556131, 24.353864, 25.7433932, 37.835326, 35.430019, 37.1095764, 74.4732196, 45.5704315, 44.3799338, 72.5186077, 83.8651953, 0.441807926, 0.0506547354, -0.00854355656, 0.0516041741, 12.1876423, 14.4061992, 23.2122409, 24.500356, 35.9274898, 33.6050459, 35.4391398, 71.1958484, 43.9327373, 43.4768675, 70.5150817, 83.1798099, 0.443217456, 0.0485529453, -0.00962868147, 0.0533498041}},
        {"cursor keys 22050", 0x20d263b259112e44ULL, {6.35592315, 8.99031793, 11.8627892, 23.2636951, 16.6592901, 21.1629979, 33.4950517, 33.2532739, 26.364749, 31.1123638, 31.4120223, 31.1096099, 0.357414097, 0.00234623323, 0.0156393852, -0.112913772, 6.00507216, 8.5043654, 11.3076626, 22.3308719, 16.0732417, 20.572544, 32.6175333, 32.7943788, 25.7785245, 30.0679333, 30.3541759, 30.047274, 0.3493599, 0.00171234668, 0.0126048112, -0.107401535}},
        {"cursor drums 48000", 0x11b8ad099a17a100ULL, {156.202819, 207.799935, 282.658477, 213.241819, 173.438696, 244.888245, 238.21461, 248.968617, 154.819171, 110.936363, 57.9842199, 159.085317, 0.725667953, -0.525118053, -0.722419381, -0.177078962, 156.202819, 149.267496, 240.519066, 469.171776, 171.738372, 152.016142, 309.160786, 474.529926, 463.542534, 472.920552, 278.662091, 157.92366, 0.980000019, -0.355406344, -0.439370513, 0.936232388}},
        {"cursor drums 96000 solo", 0x1467cf47d6f7be30ULL, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"cursor guitar test font 48000", 0x93c8ffa619073a09ULL, {0.000946636225, 0.0131744197, 1.61889046, 1.48241164, 2.17055391, 0.843436073, 0.564273946, 1.62750813, 1.32365366, 0.567944609, 0, 0, 0.00849807821, -0.0034898119, -2.65992257e-05, 0, 0.000946636225, 0.0131744197, 1.61889046, 1.48241164, 2.17055391, 0.843436073, 0.564273946, 1.62750813, 1.32365366, 0.567944609, 0, 0, 0.00849807821, -0.0034898119, -2.65992257e-05, 0}},
        {"cursor guitar test font 32000", 0x7faeaf499950915eULL, {0.00190837537, 0.669495974, 1.20548999, 0.973608545, 0.907377127, 5.7213634, 14.4020933, 22.249757, 25.4214249, 46.0256385, 31.5580778, 32.419887, 0.226348013, -0.00288874586, -0.00439543091, 0.132013217, 0.00190837537, 0.669495974, 1.20548999, 0.973608545, 0.907377127, 5.7213634, 14.4020933, 22.249757, 25.4214249, 46.0256385, 31.5580778, 32.419887, 0.226348013, -0.00288874586, -0.00439543091, 0.132013217}},
        {"cursor drums bypassed", 0x5194a16824fb1609ULL, {145.419621, 213.137521, 332.186969, 90.3745929, 77.6103063, 135.808101, 308.449515, 340.57921, 265.928124, 139.889521, 168.677355, 65.0026361, 0.974612355, -0.513646066, 0.638919413, 0.241940916, 145.419621, 213.137521, 332.186969, 90.3745929, 77.6103063, 135.808101, 308.449515, 340.57921, 265.928124, 139.889521, 168.677355, 65.0026361, 0.974612355, -0.513646066, 0.638919413, 0.241940916}},
        {"performance files", 0x8a223e4cf2657f91ULL, {}},
    };
    return rows;
}
// clang-format on

/// Compares one case with its row of the table above.
void check_row(const std::string& name, const Digest& digest, const Features& features) {
    // The name ties a case to its row, so renaming a case here means renaming it in the table too.
    test_support::check_feature_row(reference(), name, digest, features);
}

// Turns a whole score into integers in a fixed order. That order is part of the stored digests:
// moving one add, or adding a field, changes the rows that are fed by scores. The sizes go in
// ahead of the notes and the events, so a score with one note less cannot pass for one with other
// events.
void add_score(Digest& d, const PreparedScore& s) {
    d.add(s.notes.size());
    for (const ScoreNote& n : s.notes) {
        d.add(n.start);
        d.add(n.end);
        // An absent value is hashed as all ones, which keeps it apart from a real zero. A note on
        // fret 0 and a note without a fret therefore give different digests.
        d.add(n.release.value_or(~Tick{0}));
        d.add(n.fret.value_or(0xff));
        d.add(n.lift.value_or(0xff));
        d.add(n.pitch);
        d.add(n.velocity);
        d.add(n.lane);
        d.add(n.take);
    }
    d.add(s.events.size());
    for (const ScoreEvent& e : s.events) {
        d.add(static_cast<std::uint64_t>(e.kind));
        // Events that belong to no note, such as the pedal events built in the tests below, have
        // no index and get the all-ones value.
        d.add(e.note.value_or(~std::size_t{0}));
        d.add(e.tick);
    }
    for (const ScoreChord& c : s.chords) {
        d.add_text(c.label);
        d.add(c.start);
        d.add(c.end);
    }
    for (const GuitarShape& g : s.shapes) {
        d.add(g.start);
        d.add(g.end);
        // Adds all six strings, fretted or not, so a shape takes the same number of values
        // whatever it holds.
        for (std::size_t i = 0; i < 6; ++i) {
            d.add(g.strings[i].fretted);
            d.add(g.strings[i].fret);
            d.add(g.open_pitches[i]);
        }
    }
    for (const PedalMark& p : s.pedal) {
        d.add(p.tick);
        d.add(p.down);
    }
    d.add(s.length);
    d.add(s.longest_note);
    // The tempo is a float, so it goes in as a rounded number of thousandths: 120.5 becomes
    // 120500. Differences far below a thousandth then leave the digest alone unless they fall on a
    // rounding edge.
    d.add(static_cast<std::uint64_t>(std::lround(s.tempo * 1000.0f)));
    d.add(s.ticks_per_quarter);
    d.add(static_cast<std::uint64_t>(s.role));
}

// Shared by the style sweep and the performance file test, which both draw from it. Changing a
// chart here changes the digests of both.
const char* const charts[] = {
    "Am7 | D7 | Fmaj7 | E7",         "C G | Am F",      "Dm7 G7 | Cmaj7 | Bm7b5 E7 | Am",
    "E | E | A | A | B7 | A | E B7", "F#m | D | A | E", "Cm7 F7 Bbmaj7 Ebmaj7 | Am7b5 D7 Gm",
};

/// The bass and drum parts of one style family's takes: each style once, with drawn tempos,
/// controls, hand positions and take numbers.
void sweep_styles(std::uint8_t first_code, std::uint8_t end_code, const char* name) {
    static const std::uint16_t tempos[] = {40, 66, 97, 120, 150, 181, 220};
    static const HandPosition hands[] = {HandPosition::Natural, HandPosition::First,
                                         HandPosition::Second, HandPosition::Third};
    // The seed comes from the row's name, so each family has its own sequence of draws and can run
    // alone or in any order with the same result. Renaming a row changes its draws as well as its
    // lookup.
    Draws d{base::salt(name)};
    Digest digest;
    // Counts the bass scores that were really built. Without the check at the end, a sweep in
    // which each style was refused would just be a digest of error texts.
    std::size_t built = 0;
    for (std::uint8_t code = first_code; code < end_code; ++code) {
        // The first code without a style ends the sweep, so a family may be given an end beyond
        // the last style, as the final one is with 255.
        const auto style = arranger::builtin_style_from_code(code);
        if (!style)
            break;
        Settings take = new_settings(bass_profile());
        take.chart = d.pick(charts);
        take.bpm = d.pick(tempos);
        take.style = *style;
        // One time in six the value is pinned to the end of its range, 0 here and 1 for effort,
        // which a random fraction would hardly ever hit. Either branch uses a different number of
        // draws, so these lines must keep their order or the later values change.
        take.density = d.below(6) == 0 ? 0.0f : d.unit_float();
        take.effort = d.below(6) == 0 ? 1.0f : d.unit_float();
        take.hand = d.pick(hands);
        const auto number = static_cast<std::uint32_t>(d.below(3));
        // All draws for this style are done by now, so a refused arrangement does not shift the
        // draws of the styles after it.
        const auto arrangement = prepare_take_arrangement(bass_profile(), take);
        // The code goes in before the outcome, which ties each result or refusal text to its
        // style.
        digest.add(code);
        if (!arrangement) {
            digest.add_text(arrangement.error().message());
            continue;
        }
        // The bass goes through the session's entry with the full settings and a take number,
        // while the drums below are built straight from the arrangement. Both routes are thus held
        // by the same row.
        const auto bass = prepare_session_score(take, bass_profile(), number);
        if (bass) {
            add_score(digest, *bass);
            ++built;
        } else {
            digest.add_text(bass.error().message());
        }
        const auto drums = build_performance_parts(&arrangement->song, arrangement->arrangement,
                                                   PartRole::Drums, true);
        if (drums)
            add_score(digest, *drums);
        else
            digest.add_text(drums.error().message());
        // The same line without the song: no fingering, the arrangement's tempo.
        const auto unfingered =
            build_performance_parts(nullptr, arrangement->arrangement, PartRole::Bass, false);
        if (unfingered)
            add_score(digest, *unfingered);
        else
            digest.add_text(unfingered.error().message());
    }
    EXPECT_GT(built, 0U);
    check_row(name, digest, Features{});
}

// The four ranges join without a gap: each starts at the code where the one before it ended, so a
// style is swept once. Moving a boundary changes the rows on both sides of it. The split also lets
// a failure point to one group of styles.
TEST(PerformanceFingerprint, PartsOfPopAndRockStyles) {
    sweep_styles(0, 12, "parts pop and rock");
}
TEST(PerformanceFingerprint, PartsOfMetalBluesAndJazzStyles) {
    sweep_styles(12, 27, "parts metal blues jazz");
}
TEST(PerformanceFingerprint, PartsOfUrbanAndElectronicStyles) {
    sweep_styles(27, 39, "parts urban electronic");
}
TEST(PerformanceFingerprint, PartsOfFolkLatinAndOtherStyles) {
    sweep_styles(39, 255, "parts folk latin other");
}

// Every role's part of a band take with a guitar and keys, then shaped, merged with a
// variation and cut into export tracks.
TEST(PerformanceFingerprint, BandPartsShapingVariationsAndExportNotes) {
    struct Case {
        const char* chart;
        std::uint16_t bpm;
        const char* style;
    };
    const Case cases[] = {
        {"Am7 | D7 | Fmaj7 | E7", 100, "pop"},
        {"C G | Am F", 140, "rock"},
        {"Dm7 G7 | Cmaj7 | Bm7b5 E7 | Am", 180, "jazz"},
        {"E7 | A7 | E7 B7", 110, "funk"},
    };
    // One list serves both balance and ring, drawn separately. Whatever a pair leads to, a shaped
    // score or a refusal, goes into the digest.
    static const float controls[] = {0.0f, 0.2f, 0.5f, 0.53f, 0.54f, 0.8f, 1.0f, 1.5f};
    Draws d{base::salt("BAND")};
    Digest digest;
    for (const Case& c : cases) {
        auto take = player_testing::compose(c.chart, c.bpm, c.style);
        // Marks success with a word, so a chart that starts or stops composing changes the digest
        // even before any part is built.
        digest.add_text(take ? "composed" : take.error().message());
        if (!take)
            continue;
        for (const PartRole role :
             {PartRole::Bass, PartRole::Drums, PartRole::Guitar, PartRole::Keys}) {
            // The part built with true is the base; the one built with false further down serves
            // as the other take for merging.
            const auto part = build_performance_parts(&take->song, take->plan, role, true);
            digest.add(static_cast<std::uint64_t>(role));
            if (!part) {
                digest.add_text(part.error().message());
                continue;
            }
            add_score(digest, *part);
            // Runs for each role and goes one past the six strings of a GuitarShape. A track
            // without notes adds nothing, so notes that appear on an unexpected track change the
            // digest.
            for (std::uint8_t string = 0; string < 7; ++string)
                for (const ExportNote& n : collect_export_notes(*part, string)) {
                    digest.add(n.start);
                    digest.add(n.end);
                    digest.add(n.pitch);
                    digest.add(n.velocity);
                }
            for (int i = 0; i < 6; ++i) {
                const float balance = d.pick(controls), ring = d.pick(controls);
                const auto shaped = apply_shaping(*part, balance, ring);
                // The drawn controls go in as hundredths, 0.53 as 53, next to the result they
                // produced. A change in the draws therefore shows even where two settings shape
                // the part alike.
                digest.add(static_cast<std::uint64_t>(std::lround(balance * 100)));
                digest.add(static_cast<std::uint64_t>(std::lround(ring * 100)));
                if (shaped)
                    add_score(digest, *shaped);
                else
                    digest.add_text(shaped.error().message());
            }
            // Another take of the same part merged into a drawn beat window.
            const auto other = build_performance_parts(&take->song, take->plan, role, false);
            if (!other)
                continue;
            for (int i = 0; i < 4; ++i) {
                // The window starts on beat 0 to 17 and is 0 to 7 beats long, so it can be empty,
                // and it can reach beat 24. Empty windows and windows beyond the end of the part
                // are kept on purpose: their result or refusal text is digested like the rest.
                const auto first = static_cast<std::uint16_t>(d.below(18));
                const auto end = static_cast<std::uint16_t>(first + d.below(8));
                const auto merged = merge_variation_region(*part, first, end, *other);
                digest.add(first);
                digest.add(end);
                if (merged)
                    add_score(digest, *merged);
                else
                    digest.add_text(merged.error().message());
                // Recorded even when the merge was refused, because comparing two scores over a
                // window is a separate entry with its own answer.
                digest.add(scores_differ_in_region(*part, *other, BeatWindow{first, end}));
            }
        }
    }
    check_row("band parts", digest, Features{});
}

// Shaping of hand-made notes at every eighth of a sixteenth, on every lane, for each role: the
// on-beat and off-beat leans, the hands and strings, the ring's floors and the pedal cut-off.
TEST(PerformanceFingerprint, ShapingOverOffsetsLanesAndControls) {
    // Fixed values in place of draws: the nested loops below try all 64 pairs of balance and ring
    // for each of the four roles, 256 shapings in all.
    static const float controls[] = {0.0f, 0.1f, 0.25f, 0.5f, 0.53f, 0.54f, 0.75f, 1.0f};
    Digest digest;
    for (const PartRole role :
         {PartRole::Bass, PartRole::Drums, PartRole::Guitar, PartRole::Keys}) {
        std::vector<ScoreNote> notes;
        // The remainders cycle at different lengths, 6 for lanes and 9 for durations, so a lane
        // meets several durations. Starts run from 0 to 945 in steps of 15 and durations from 30
        // to 806. The latest end is 1736, for k = 62, well inside the score's length of 3840.
        for (Tick k = 0; k < 64; ++k) {
            const auto lane = static_cast<std::uint8_t>(k % 6);
            const auto pitch = role == PartRole::Drums
                                   ? static_cast<std::uint8_t>(35 + k % 20)
                                   : static_cast<std::uint8_t>(28 + (k * 7) % 40);
            // Drum notes use their pitch as the lane, the others a lane from 0 to 5. The velocity
            // 1 + (k * 29) % 127 stays within 1 to 127, so it never reaches 0.
            ScoreNote n = stream_test::note(k * 15, k * 15 + 30 + (k % 9) * 97, pitch,
                                            role == PartRole::Drums ? pitch : lane,
                                            static_cast<std::uint8_t>(1 + (k * 29) % 127));
            notes.push_back(n);
        }
        // The pedal goes down at 100 and up at 700, so some notes start before it, some while it
        // is held and some after its release.
        const auto score =
            stream_test::score_of(role, notes, 3840,
                                  {ScoreEvent{ScoreEventKind::PedalDown, std::nullopt, 100},
                                   ScoreEvent{ScoreEventKind::PedalUp, std::nullopt, 700}});
        for (const float balance : controls)
            for (const float ring : controls) {
                const auto shaped = apply_shaping(*score, balance, ring);
                if (shaped)
                    add_score(digest, *shaped);
                else
                    digest.add_text(shaped.error().message());
            }
    }
    check_row("shaping grid", digest, Features{});
}

/// A short take of the bass: the first beat and a half of a performance.
std::shared_ptr<PreparedScore> short_bass_take(const char* chart, std::uint16_t bpm,
                                               arranger::BuiltinStyle style) {
    // Starts from the bass profile's defaults and sets just the chart, tempo and style, so a
    // change to those defaults reaches the audio rows as well.
    Settings take = new_settings(bass_profile());
    take.chart = chart;
    take.bpm = bpm;
    take.style = style;
    auto score = prepare_session_score(take, bass_profile(), 1);
    // EXPECT is used because ASSERT cannot return from a function with a result. A failure gives
    // an empty score in place of a null pointer, so callers may dereference the result without a
    // check.
    EXPECT_TRUE(score) << (score ? "" : score.error().message());
    if (!score)
        return std::make_shared<PreparedScore>();
    // Works on a copy. Only the length is lowered, to 1440 ticks at most; notes beyond it stay in
    // the list, and a shorter take keeps its own length.
    auto shortened = std::make_shared<PreparedScore>(*score);
    shortened->length = std::min<Tick>(shortened->length, 1440);
    return shortened;
}

// Keeps the outcome and whatever bytes reached the file together, so a refused export can also be
// checked for what it left behind.
struct WavFile {
    std::expected<std::uint64_t, AudioFileError> result;
    std::string bytes;
};

WavFile export_wav(const PreparedScore& score, std::uint32_t rate, const Sound& sound,
                   float level) {
    // An anonymous file that lives in memory: the writer gets a real descriptor, and no path has
    // to be chosen or removed afterwards.
    const int fd = ::memfd_create("fingerprint.wav", MFD_CLOEXEC);
    EXPECT_GE(fd, 0);
    BufferedFileWriter out(fd);
    WavFile file{render_offline_wav(out, score, rate, sound, level, nullptr), {}};
    // The writer buffers, so it has to be flushed before the size is measured, or the tail would
    // be missing from the bytes read. A refused render is not flushed.
    if (file.result) {
        EXPECT_TRUE(out.flush());
    }
    // Seeking to the end gives the size. If that fails the result is -1, which the next line turns
    // into an empty string.
    const off_t size = ::lseek(fd, 0, SEEK_END);
    file.bytes.resize(static_cast<std::size_t>(std::max<off_t>(size, 0)));
    // Reads from offset 0 whatever the file position is, which the seek above has just moved to
    // the end. Getting fewer bytes than the size counts as a failure.
    EXPECT_EQ(::pread(fd, file.bytes.data(), file.bytes.size(), 0),
              static_cast<ssize_t>(file.bytes.size()));
    ::close(fd);
    return file;
}

// Finds the program by its place in the factory list but stores its name in the patch. The test
// names carry the index, so putting the list in another order changes the sound behind rows such
// as program 9. The index must be inside the list, since it is not checked here.
Sound factory_sound(std::size_t program, bool bypass = false) {
    Sound sound;
    sound.patch = rack::FactoryPatch{std::string(rack::factory_program_names()[program])};
    sound.bypass = bypass;
    return sound;
}

// The WAV export of bass takes through the bass bank and the rack's factory programs, at the
// player's export rate and the other rates a device runs at: header bytes exact, samples by
// their features; refused rates and levels by their texts.
TEST(PerformanceFingerprint, BassWavExports) {
    struct Case {
        const char* name;
        std::uint32_t rate;
        Sound sound;
        float level;
    };
    // Two takes with different charts, tempos and styles. They are shared by the cases and only
    // read, so the order of the exports does not matter.
    const auto score = short_bass_take("Am7 D7 | G", 200, arranger::BuiltinStyle::Funk);
    const auto second = short_bass_take("E | A", 170, arranger::BuiltinStyle::HardRock);
    const Case cases[] = {
        {"wav direct 48000", 48000, Sound{}, 0.85f},
        {"wav direct 44100", 44100, Sound{}, 1.0f},
        {"wav program 0 48000", 48000, factory_sound(0), 0.85f},
        {"wav program 9 96000", 96000, factory_sound(9), 0.85f},
        {"wav program 22 22050", 22050, factory_sound(22), 0.7f},
        {"wav program 35 48000", 48000, factory_sound(35), 0.85f},
        {"wav program 43 32000", 32000, factory_sound(43), 0.85f},
        {"wav program 17 bypassed", 48000, factory_sound(17, true), 0.85f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The second take only where the rack and the plain bank first meet it.
        const bool both = &c == &cases[0] || &c == &cases[3];
        // The choice goes by position, the first and the fourth entry of the array. Moving the
        // cases would ask for a b row under a name that the table does not have.
        for (const auto& take : {score, second}) {
            if (take == second && !both)
                continue;
            const WavFile file = export_wav(*take, c.rate, c.sound, c.level);
            Digest digest;
            Features features;
            ASSERT_TRUE(file.result) << file.result.error().message();
            digest.add(*file.result);
            // The frame count worked out from the score goes in beside the writer's own result, so
            // a change in either one shows up.
            digest.add(take_frames(*take, c.rate));
            // Must hold before the subtraction below, which is unsigned and would wrap to a huge
            // frame count for a file shorter than its header.
            ASSERT_GE(file.bytes.size(), wav_header_bytes);
            digest.add_text(std::string_view(file.bytes).substr(0, wav_header_bytes));
            digest.add(file.bytes.size());
            // A frame is 8 bytes, one 4-byte float for each channel.
            const std::size_t frames = (file.bytes.size() - wav_header_bytes) / 8;
            std::vector<float> left(frames), right(frames);
            for (std::size_t i = 0; i < frames; ++i) {
                // Left and right alternate, so frame i has its left sample at 8 * i after the
                // header and its right one 4 bytes later. Copying the bytes avoids reading floats
                // through a char buffer that need not be aligned for them.
                std::memcpy(&left[i], file.bytes.data() + wav_header_bytes + 8 * i, 4);
                std::memcpy(&right[i], file.bytes.data() + wav_header_bytes + 8 * i + 4, 4);
            }
            features.signal(left);
            features.signal(right);
            check_row(std::string(c.name) + (take == score ? " a" : " b"), digest, features);
        }
    }
    // Collects the outcomes of one group of exports into a single row. Their samples are not
    // compared, so the row has no features.
    Digest errors;
    const auto outcome = [&](std::uint32_t rate, const Sound& sound, float level) {
        const WavFile file = export_wav(*score, rate, sound, level);
        errors.add_text(file.result ? "rendered" : file.result.error().message());
        // The file size is added even for a refusal, so a render that began writing before it gave
        // up would change the digest.
        errors.add(file.bytes.size());
    };
    // 15999 and 192001 lie one step outside rates that these tests do render, 16000 and 192000, so
    // a limit that moves by one is noticed.
    for (const std::uint32_t rate : {0U, 8000U, 15999U, 192001U})
        outcome(rate, Sound{}, 0.85f);
    // NaN is tried separately because it makes any less-than or greater-than comparison false: a
    // range check that only looks for values too low or too high would let it pass.
    for (const float level : {-0.01f, 1.01f, std::numeric_limits<float>::quiet_NaN()})
        outcome(48000, Sound{}, level);
    // A program the bass does not list plays without a rack; a nameless one is refused.
    Sound unknown;
    unknown.patch = rack::FactoryPatch{"No such program"};
    outcome(16000, unknown, 0.85f);
    unknown.patch = rack::FactoryPatch{""};
    outcome(48000, unknown, 0.85f);
    check_row("wav refusals", errors, Features{});
}

/// The cursor render of a take cut into drawn blocks, with seeks, tempo overrides, stops and
/// an audition-free hand-over of the notes to an insert's event queue.
Features cursor_render(PreparedInstrument& instrument, const PreparedScore& score,
                       std::uint64_t frames, Draws& d, Digest& digest) {
    // From a single frame up to 512, with sizes that fit no power of two. Events then fall at the
    // start, inside and at the end of blocks.
    static const std::size_t sizes[] = {1, 7, 64, 100, 333, 511, 512};
    // Held until the function returns, so the whole render runs in the same floating-point mode.
    const dsp::FlushDenormals flush_denormals;
    CursorState cursor;
    InsertBlockContext context;
    std::vector<float> left(frames), right(frames);
    // The last block is cut to the frames that remain, so the blocks fill both buffers exactly and
    // p ends at frames.
    for (std::uint64_t p = 0; p < frames;) {
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(d.pick(sizes), frames - p));
        // The third value is false in about one block out of 60, which stops the playback for that
        // block.
        CursorControl control{std::nullopt, std::nullopt, d.below(60) != 0};
        // Seeks come about once in 80 blocks and go to 0 through 5.5 in steps of a half. The draws
        // for the seek, the tempo and the stop are made for each block whether or not they take
        // effect, which keeps the sequence regular.
        if (d.below(80) == 0)
            control.seek = static_cast<double>(d.below(12)) / 2.0;
        // The range is 0 to 299, so an override of zero and very slow tempos are tried too.
        if (d.below(20) == 0)
            control.tempo_override = static_cast<double>(d.below(300));
        // One context serves the whole render. Clearing the count and the overflow mark before
        // each block keeps events of the last block from being counted again.
        context.count = 0;
        context.overflowed = 0;
        render_cursor_block(cursor, instrument, score, 1, control,
                            std::span<float>(left.data() + p, n),
                            std::span<float>(right.data() + p, n), &context);
        // Position and event index are compared exactly, unlike the samples. A cursor that drifts
        // by one event is caught here even if the sound stays within the tolerance.
        digest.add(cursor.position);
        digest.add(cursor.event_index);
        digest.add(context.count);
        for (const PendingEvent& e : stream_test::events_of(context)) {
            digest.add(static_cast<std::uint64_t>(e.kind));
            digest.add(e.time);
            digest.add(e.channel);
            digest.add(e.data1);
            digest.add(e.data2);
        }
        p += n;
    }
    // Features are taken over the joined blocks, so they describe the take as heard and not the
    // way it was cut up.
    Features features;
    features.signal(left);
    features.signal(right);
    return features;
}

// The stream's instruments played by the cursor over odd block sizes at every rate a device
// runs at: the bass bank with and without a rack program, the piano, and a drum kit's mixer.
TEST(PerformanceFingerprint, CursorRenderOverBlockSizesAndRates) {
    using stream_test::note;
    const auto bass = short_bass_take("Dm7 G7 | C", 190, arranger::BuiltinStyle::Motown);
    // Notes close together, so that the short render reaches every voice, pedal and cut.
    std::vector<ScoreNote> keys_notes;
    // Notes start every 40 ticks and last 900, so the last one begins at 440 while the first would
    // sound until 900. Without the cut all twelve would overlap.
    for (Tick i = 0; i < 12; ++i)
        keys_notes.push_back(note(i * 40, i * 40 + 900, static_cast<std::uint8_t>(48 + i * 3),
                                  static_cast<std::uint8_t>(i % 2),
                                  static_cast<std::uint8_t>(40 + i * 7)));
    // The pedal is down from 60 to 180 and the cut comes at 240. Notes start before, during and
    // after the pedal, and those from 240 on start at or after the cut.
    const auto keys =
        stream_test::score_of(PartRole::Keys, keys_notes, 3840,
                              {ScoreEvent{ScoreEventKind::PedalDown, std::nullopt, 60},
                               ScoreEvent{ScoreEventKind::PedalUp, std::nullopt, 180},
                               ScoreEvent{ScoreEventKind::Cut, std::nullopt, 240}});
    std::vector<ScoreNote> drum_notes;
    static const std::uint8_t kit[] = {36, 38, 42, 45, 51, 49, 46, 37};
    // Plays the eight kit keys twice. The velocity falls by 5 each time, from 127 to 52, so a key
    // sounds at two strengths.
    for (Tick i = 0; i < 16; ++i) {
        const std::uint8_t key = kit[i % 8];
        drum_notes.push_back(
            note(i * 30, i * 30 + 120, key, key, static_cast<std::uint8_t>(127 - i * 5)));
    }
    const auto drums = stream_test::score_of(PartRole::Drums, drum_notes, 3840);
    // Guitar strings on the test font, lifted notes playing their release noise.
    std::vector<ScoreNote> guitar_notes;
    static const std::uint8_t velocities[] = {1, 23, 24, 25, 60, 94, 95, 127};
    // Every third note has no value in the last argument, and the rest take 3 to 6. Lanes step
    // through the six strings and lengths grow from 45 to 120 ticks, so neighbouring notes
    // overlap.
    for (Tick i = 0; i < 16; ++i) {
        const auto lane = static_cast<std::uint8_t>(i % 6);
        guitar_notes.push_back(note(
            i * 30, i * 30 + 45 + i * 5, static_cast<std::uint8_t>(40 + lane * 5 + i % 3), lane,
            velocities[i % 8], i % 3 == 0 ? std::nullopt : std::optional<std::uint8_t>(3 + i % 4)));
    }
    const auto guitar = stream_test::score_of(PartRole::Guitar, guitar_notes, 3840);
    // The six channels all have different settings, so mixing up two of them would change the
    // sound.
    KitMix mix;
    mix.channels = {Channel{0, 0, false, false},    Channel{-6, -100, false, false},
                    Channel{12, 100, false, false}, Channel{-60, 0, false, false},
                    Channel{3, 40, true, false},    Channel{-12, -30, false, false}};
    // A copy that differs from the first mix in one flag, the solo of channel 0.
    KitMix solo = mix;
    solo.channels[0].solo = true;

    struct Case {
        const char* name;
        PartRole role;
        std::uint32_t rate;
        Sound sound;
    };
    const Case cases[] = {
        {"cursor bass 48000", PartRole::Bass, 48000, Sound{}},
        {"cursor bass 44100 program 5", PartRole::Bass, 44100, factory_sound(5)},
        {"cursor bass 88200 program 30", PartRole::Bass, 88200, factory_sound(30)},
        {"cursor bass 192000", PartRole::Bass, 192000, Sound{}},
        {"cursor keys 48000", PartRole::Keys, 48000, Sound{}},
        {"cursor keys 22050", PartRole::Keys, 22050, Sound{}},
        {"cursor drums 48000", PartRole::Drums, 48000, Sound{rack::DirectPatch{}, false, mix}},
        {"cursor drums 96000 solo", PartRole::Drums, 96000,
         Sound{rack::DirectPatch{}, false, solo}},
        {"cursor guitar test font 48000", PartRole::Guitar, 48000, Sound{}},
        {"cursor guitar test font 32000", PartRole::Guitar, 32000, Sound{}},
        {"cursor drums bypassed", PartRole::Drums, 44100, Sound{rack::DirectPatch{}, true, mix}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Rate and role are added to the seed. No two cases here share both, so each gets its own
        // sequence of blocks and controls, and adding a case leaves the others as they were.
        Draws d{base::salt("CURSOR") + c.rate + static_cast<std::uint64_t>(c.role)};
        Digest digest;
        // Left empty at first because the three branches below make the instrument in different
        // ways.
        std::optional<PreparedInstrument> instrument;
        // The bass take is the default; the branches replace it for the other roles.
        const PreparedScore* score = bass.get();
        if (c.role == PartRole::Guitar) {
            // Guitar and drums play on test fonts, as the sound bank tests expect no recordings
            // for these two. The case's sound is not used for the guitar.
            instrument.emplace(stream_test::font_instrument(PartRole::Guitar, c.rate));
            score = guitar.get();
        } else if (c.role == PartRole::Drums) {
            // The kit is built directly with the case's mix and bypass, then moved into an
            // instrument by hand, since this route does not go through prepare_instrument.
            auto made = new_drum_kit(stream_test::drum_font(), c.rate, c.sound);
            ASSERT_TRUE(made) << made.error().message();
            instrument.emplace(PreparedInstrument{std::move(*made), nullptr, c.rate, c.role});
            score = drums.get();
        } else {
            auto made = prepare_instrument(c.role, c.rate, c.sound);
            ASSERT_TRUE(made) << made.error().message();
            instrument.emplace(std::move(*made));
            if (c.role == PartRole::Keys)
                score = keys.get();
        }
        // The latency is an exact number, so it belongs to the digest. It is read before rendering
        // starts.
        digest.add(instrument_latency(*instrument));
        // An eighth of a second and 777 frames more, with the division rounding down: 48000 gives
        // 6777 and 22050 gives 3533.
        const std::uint64_t frames = c.rate / 8 + 777;
        const Features features = cursor_render(*instrument, *score, frames, d, digest);
        check_row(c.name, digest, features);
    }
}

// Performance files written from drawn documents, read back, and read after damage: their
// exact bytes and every refusal's text.
TEST(PerformanceFingerprint, PerformanceFileBytes) {
    static const float controls[] = {0.0f, 0.25f, 0.5f, 0.85f, 1.0f, 0.3333f, 0.7f};
    // 39 and 221 lie one step outside the range from 40 to 220 used in the style sweep, so
    // documents with tempos at and just past both ends are written.
    static const std::uint16_t tempos[] = {40, 100, 220, 39, 221, 133, 60};
    Draws d{base::salt("FILES")};
    Digest digest;
    std::size_t written = 0;
    for (int i = 0; i < 160; ++i) {
        Document doc = new_document(bass_profile());
        for (Settings& take : doc.takes) {
            if (d.below(3) == 0)
                take.chart = d.pick(charts);
            // One take in six gets a tempo from the list; the others keep the one that
            // new_document gave them.
            take.bpm = d.below(6) == 0 ? d.pick(tempos) : take.bpm;
            // Gives 0, 1 or 2, and 3 about once in 40 takes. Density, effort and level use the
            // same odds for values outside 0 to 1. Keeping them rare matters because a single
            // refused value is enough to lose the whole document.
            take.scene = static_cast<std::uint8_t>(d.below(40) == 0 ? 3 : d.below(3));
            // The result is assigned as it comes, so a code that has no style leaves the take
            // without one.
            if (d.below(2) == 0)
                take.style =
                    arranger::builtin_style_from_code(static_cast<std::uint8_t>(d.below(60)));
            take.density = d.below(40) == 0 ? 1.5f : d.pick(controls);
            take.effort = d.below(40) == 0 ? -0.5f : d.pick(controls);
            take.hand = static_cast<HandPosition>(d.below(4));
            take.shaping = {d.pick(controls), d.pick(controls)};
            if (d.below(3) == 0)
                take.sound = factory_sound(d.below(rack::factory_program_count), d.below(2) == 0);
            take.take = static_cast<std::uint32_t>(d.below(5));
            // About three takes in four have no variations; the others draw 0 to 4 of them.
            const std::uint64_t variations = d.below(4) == 0 ? d.below(5) : 0;
            for (std::uint64_t v = 0; v < variations; ++v) {
                // The window is at least one beat long, as the end is 1 to 6 beats after the
                // start. Windows are drawn independently and may overlap or repeat.
                const auto first = static_cast<std::uint16_t>(d.below(20));
                take.variations.push_back(
                    {{first, static_cast<std::uint16_t>(first + 1 + d.below(6))},
                     static_cast<std::uint32_t>(1 + d.below(4))});
            }
        }
        doc.alternate = d.below(2) == 0;
        doc.level = d.below(40) == 0 ? 1.25f : d.pick(controls);
        doc.follow = d.below(2) == 0;
        SavedPerformance saved{doc, std::nullopt};
        // One document in four carries an insert. Its texts are fixed and just the flag is drawn,
        // so differences between documents come from the other fields.
        if (d.below(4) == 0)
            saved.insert = InsertState{"0a1b2c3d4e5f60718293a4b5c6d7e8f9",
                                       "Hosted Effect",
                                       "Test Vendor",
                                       d.below(2) == 0,
                                       "AAEC",
                                       "Zm9v"};
        // A refusal puts its text in the digest and skips the rest, including the draws for the
        // damage. If a change makes another document valid or invalid, the draws of all documents
        // after it shift as well.
        const auto bytes = write_performance_file(saved, bass_profile());
        if (!bytes) {
            digest.add_text(bytes.error().message());
            continue;
        }
        ++written;
        digest.add_text(*bytes);
        const auto loaded = load_performance_file(*bytes, bass_profile());
        digest.add_text(loaded ? "loaded" : loaded.error().message());
        if (loaded) {
            // What was read must equal what was written, floats included, so the text has to keep
            // enough digits for values like 0.3333 to come back exactly.
            EXPECT_EQ(*loaded, saved);
        }
        // One damaged copy: a byte changed, the file cut short, or a byte inserted.
        std::string damaged = *bytes;
        // Lies between 0 and size - 1. Cutting there always removes at least one byte and may
        // leave an empty text, while an inserted byte goes in front of an existing one.
        const std::size_t at = d.below(damaged.size());
        switch (d.below(3)) {
        case 0:
            // The new byte can be any of the 256 values, even the one already there, so this copy
            // is sometimes unchanged.
            damaged[at] = static_cast<char>(d.below(256));
            break;
        case 1:
            damaged.resize(at);
            break;
        default:
            // The literal has 11 characters, which below(11) covers without its closing zero. They
            // are signs with a meaning in JSON, so the damage reaches the parser's rules and not
            // just the text inside a string.
            damaged.insert(at, 1, static_cast<char>(" {}[],:\"0e-"[d.below(11)]));
            break;
        }
        // Whether the damaged copy loads is not asserted, since some damage is harmless. The
        // digest only holds the outcome steady.
        const auto reread = load_performance_file(damaged, bass_profile());
        digest.add_text(reread ? "loaded" : reread.error().message());
        // Asks for the role without loading the document, which can succeed where the full load
        // fails. The 99 stands for no role and must stay different from all PartRole values.
        const auto role = performance_file_role(damaged);
        digest.add(role ? static_cast<std::uint64_t>(*role) : 99);
    }
    // More than a quarter of the 160 documents must have been written, so the row cannot turn into
    // a list of refusals unnoticed.
    EXPECT_GT(written, 40U);
    check_row("performance files", digest, Features{});
}

} // namespace
