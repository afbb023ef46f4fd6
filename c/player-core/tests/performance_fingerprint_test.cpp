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
#include "fft/denormals.hpp"
#include "player/model/document/file.hpp"
#include "player/parts/expression.hpp"
#include "player/parts/performance.hpp"
#include "player/parts/region.hpp"
#include "player/session/worker/take.hpp"
#include "player/stream/cursor.hpp"
#include "player/stream/export_notes.hpp"
#include "player/wav/offline_render.hpp"
#include "rack/bass/preset/factory.hpp"
#include "stream_fixtures.hpp"
#include "testing/band_take.hpp"

namespace {

using namespace player;

/// A sequence of deterministic draws.
struct Draws {
    std::uint64_t state;
    std::uint64_t next() {
        state += 0x9E3779B97F4A7C15ULL;
        return base::splitmix64(state);
    }
    std::uint64_t below(std::uint64_t n) { return next() % n; }
    float unit() { return static_cast<float>(next() >> 40) / 16777216.0f; }
    template <class T, std::size_t N> T pick(const T (&items)[N]) { return items[below(N)]; }
};

/// FNV-1a over 64-bit words and texts.
struct Digest {
    std::uint64_t value = 0xcbf29ce484222325ULL;
    void byte(std::uint8_t b) {
        value ^= b;
        value *= 0x100000001b3ULL;
    }
    void add(std::uint64_t word) {
        for (int i = 0; i < 8; ++i)
            byte(static_cast<std::uint8_t>(word >> (8 * i)));
    }
    void text(std::string_view s) {
        add(s.size());
        for (const char c : s)
            byte(static_cast<std::uint8_t>(c));
    }
};

/// Float results of one case: sums of |x| over equal segments, the peak and a few samples of
/// each signal.
struct Features {
    std::vector<double> values;
    void signal(const std::vector<float>& x, std::size_t segments = 12) {
        for (std::size_t s = 0; s < segments; ++s) {
            const std::size_t from = x.size() * s / segments, to = x.size() * (s + 1) / segments;
            double sum = 0.0;
            for (std::size_t i = from; i < to; ++i)
                sum += std::fabs(static_cast<double>(x[i]));
            values.push_back(sum);
        }
        float peak = 0.0f;
        for (const float v : x)
            peak = std::max(peak, std::fabs(v));
        values.push_back(peak);
        for (const std::size_t at : {x.size() / 5, x.size() / 2, x.size() * 4 / 5})
            values.push_back(x.empty() ? 0.0 : static_cast<double>(x[at]));
    }
};

struct Row {
    const char* name;
    std::uint64_t digest;
    std::vector<double> features;
};

// clang-format off
const std::vector<Row>& reference() {
    static const std::vector<Row> rows = {
        {"parts pop and rock", 0xc968ec13db609957ULL, {}},
        {"parts metal blues jazz", 0xdce2c404d30d51afULL, {}},
        {"parts urban electronic", 0x830243ac1fe12b94ULL, {}},
        {"parts folk latin other", 0xea2d7e61857244f1ULL, {}},
        {"band parts", 0x670de5e70d009381ULL, {}},
        {"shaping grid", 0x8d6d0324e793d1a8ULL, {}},
        {"wav direct 48000 a", 0x3727c3d68b617986ULL, {190.03189, 309.735821, 239.96657, 40.4595429, 3.24641748, 0.179052685, 125.551393, 142.371363, 10.2500309, 153.185216, 111.322968, 94.0392848, 0.580396354, 0.063236624, -6.8480781e-06, 0.00372704398, 190.03189, 309.735821, 239.96657, 40.4595429, 3.24641748, 0.179052685, 125.551393, 142.371363, 10.2500309, 153.185216, 111.322968, 94.0392848, 0.580396354, 0.063236624, -6.8480781e-06, 0.00372704398}},
        {"wav direct 48000 b", 0xead08eb93c78ad17ULL, {350.9404, 410.009956, 305.520017, 26.767543, 118.368735, 183.556473, 260.6861, 300.728201, 219.824144, 18.3426255, 121.95162, 189.497806, 0.538261712, 0.0264985543, 0.0411913358, -0.00232250616, 350.9404, 410.009956, 305.520017, 26.767543, 118.368735, 183.556473, 260.6861, 300.728201, 219.824144, 18.3426255, 121.95162, 189.497806, 0.538261712, 0.0264985543, 0.0411913358, -0.00232250616}},
        {"wav direct 44100 a", 0x2b940d338f6e1957ULL, {205.401856, 334.780378, 257.922061, 41.79229, 3.30232464, 0.179658666, 133.497345, 151.938883, 10.5381492, 161.260713, 120.379033, 102.277281, 0.682865739, 0.0744338185, -7.33966908e-06, 0.00606069528, 205.401856, 334.780378, 257.922061, 41.79229, 3.30232464, 0.179658666, 133.497345, 151.938883, 10.5381492, 161.260713, 120.379033, 102.277281, 0.682865739, 0.0744338185, -7.33966908e-06, 0.00606069528}},
        {"wav direct 16000 a", 0xf02f32cb5f7e7c17ULL, {37.1849616, 60.7480249, 47.1109518, 8.15818592, 0.671714165, 0.0386081225, 24.5675415, 29.0250267, 2.2434905, 29.4453469, 19.4692712, 21.258527, 0.341170341, 0.0371771455, -4.53176017e-06, 0.0205451045, 37.1849616, 60.7480249, 47.1109518, 8.15818592, 0.671714165, 0.0386081225, 24.5675415, 29.0250267, 2.2434905, 29.4453469, 19.4692712, 21.258527, 0.341170341, 0.0371771455, -4.53176017e-06, 0.0205451045}},
        {"wav program 0 48000 a", 0x3727c3d68b617986ULL, {373.432186, 509.357359, 378.574036, 105.713503, 7.68917925, 0.448120655, 258.696128, 317.367129, 30.5254075, 330.924739, 226.470631, 236.06394, 0.788251519, -0.119549565, -5.00113929e-05, -0.0435191467, 373.432186, 509.357359, 378.574036, 105.713503, 7.68917925, 0.448120655, 258.696128, 317.367129, 30.5254075, 330.924739, 226.470631, 236.06394, 0.788251519, -0.119549565, -5.00113929e-05, -0.0435191467}},
        {"wav program 0 48000 b", 0xead08eb93c78ad17ULL, {599.185375, 582.186764, 434.049179, 46.4771539, 178.846422, 380.942872, 463.996643, 520.140507, 378.718002, 37.2872707, 185.770429, 414.282022, 0.788251519, 0.00246241363, 0.0875548199, -0.0164954923, 599.185375, 582.186764, 434.049179, 46.4771539, 178.846422, 380.942872, 463.996643, 520.140507, 378.718002, 37.2872707, 185.770429, 414.282022, 0.788251519, 0.00246241363, 0.0875548199, -0.0164954923}},
        {"wav program 9 96000 a", 0x41669389736a1ff5ULL, {630.627793, 865.123442, 506.03653, 120.644415, 10.4233093, 0.713860443, 346.32138, 480.517648, 41.7401639, 404.566495, 260.631599, 253.26955, 0.734183073, -0.0300467517, -9.60714374e-07, 0.0415526181, 630.627793, 865.123442, 506.03653, 120.644415, 10.4233093, 0.713860443, 346.32138, 480.517648, 41.7401639, 404.566495, 260.631599, 253.26955, 0.734183073, -0.0300467517, -9.60714374e-07, 0.0415526181}},
        {"wav program 22 22050 a", 0x1ae7c913530d6b72ULL, {68.4559338, 102.27293, 80.1025478, 30.039663, 2.48950359, 0.135444597, 51.0296067, 70.6312425, 10.9718071, 78.826988, 68.3078183, 71.1748765, 0.429491639, -0.0565120876, -2.07595476e-05, 0.0481857061, 68.4559338, 102.27293, 80.1025478, 30.039663, 2.48950359, 0.135444597, 51.0296067, 70.6312425, 10.9718071, 78.826988, 68.3078183, 71.1748765, 0.429491639, -0.0565120876, -2.07595476e-05, 0.0481857061}},
        {"wav program 35 48000 a", 0x3727c3d68b617986ULL, {298.464255, 470.880573, 334.881075, 103.915691, 10.203341, 4.2397324, 188.695233, 238.127021, 25.1510097, 280.969158, 201.536705, 214.222403, 0.788251519, 0.00753580499, -0.00395160401, -0.0975054875, 297.120754, 438.565985, 317.875401, 91.8321185, 11.4364745, 5.60080525, 188.487129, 220.258855, 26.0307225, 285.526078, 204.984672, 219.278307, 0.787933111, -0.0260457881, -0.00255162362, -0.0981863514}},
        {"wav program 43 32000 a", 0xc5342525c2fe27bfULL, {244.513904, 270.625349, 170.376023, 47.429978, 6.97060672, 6.77820355, 135.536538, 149.116805, 13.5232695, 182.478164, 110.290202, 127.698043, 0.788251519, -0.0460215956, 0.0102222012, 0.112866424, 244.514177, 270.152077, 174.083458, 53.8385468, 15.7962925, 14.5312724, 138.326432, 149.589067, 19.2325023, 184.703618, 116.719466, 140.329448, 0.788251519, -0.0510371253, 0.00485070562, 0.114557281}},
        {"wav program 17 bypassed a", 0x3727c3d68b617986ULL, {190.03189, 309.735821, 239.96657, 40.4595429, 3.24641748, 0.179052685, 125.551393, 142.371363, 10.2500309, 153.185216, 111.322968, 94.0392848, 0.580396354, 0.063236624, -6.8480781e-06, 0.00372704398, 190.03189, 309.735821, 239.96657, 40.4595429, 3.24641748, 0.179052685, 125.551393, 142.371363, 10.2500309, 153.185216, 111.322968, 94.0392848, 0.580396354, 0.063236624, -6.8480781e-06, 0.00372704398}},
        {"wav refusals", 0x6366a9e22a5523c8ULL, {}},
        {"cursor bass 48000", 0x093ba8151c3c1d5dULL, {2.94274607, 31.4160597, 97.5886641, 74.4684614, 95.5130133, 85.2240885, 63.0542186, 93.5670312, 62.4647806, 63.0577396, 58.4343567, 14.4781701, 0.46704793, 0.044969596, 0.0217803102, 0.101195559, 2.94274607, 31.4160597, 97.5886641, 74.4684614, 95.5130133, 85.2240885, 63.0542186, 93.5670312, 62.4647806, 63.0577396, 58.4343567, 14.4781701, 0.46704793, 0.044969596, 0.0217803102, 0.101195559}},
        {"cursor bass 44100 program 5", 0x86dc33908c1c61feULL, {1.89619434, 34.8220634, 82.4688985, 32.2727771, 87.3629783, 121.311779, 91.671592, 73.2609643, 94.1017075, 60.2252421, 62.8901276, 86.6489105, 0.434797764, -0.0113937603, 0.0185265224, 0.22044231, 1.89619434, 34.8220634, 82.4688985, 32.2727771, 87.3629783, 121.311779, 91.671592, 73.2609643, 94.1017075, 60.2252421, 62.8901276, 86.6489105, 0.434797764, -0.0113937603, 0.0185265224, 0.22044231}},
        {"cursor bass 88200 program 30", 0xd45709a9778066d4ULL, {1.79209408, 5.6502867, 117.323855, 179.299155, 166.880186, 99.8350892, 186.118746, 186.053687, 169.521219, 214.423501, 90.7079234, 73.401109, 0.499392629, -0.0323570855, 0.104096375, -0.0889996514, 1.79209408, 5.65005573, 117.344743, 179.244038, 168.213353, 102.519774, 171.467989, 174.193898, 176.402222, 231.888208, 90.7079234, 73.401109, 0.4808909, -0.0323648565, 0.0897916779, -0.0584422983}},
        {"cursor bass 192000", 0x8c10d2bf4b5f7c9eULL, {8.08200091, 17.7126736, 160.106717, 52.069524, 82.185234, 165.233959, 68.4932657, 20.19049, 8.9787451, 137.357336, 154.306052, 317.885153, 0.267690241, 0.0730833113, -0.00860336144, 0.196843609, 8.08200091, 17.7126736, 160.106717, 52.069524, 82.185234, 165.233959, 68.4932657, 20.19049, 8.9787451, 137.357336, 154.306052, 317.885153, 0.267690241, 0.0730833113, -0.00860336144, 0.196843609}},
        {"cursor keys 48000", 0xe0d4ed1fcb47c4abULL, {23.0517566, 29.8776758, 50.1934323, 54.3312473, 67.285682, 91.9150364, 91.9862816, 118.499881, 106.035714, 393.947992, 381.510999, 347.489478, 0.979956806, -0.00941689406, 0.0776639283, -0.052858606, 21.7784556, 28.432003, 47.7348615, 51.6150314, 64.1802907, 88.2483525, 89.8688767, 117.292298, 106.469744, 407.465198, 395.175824, 360.991544, 0.979980469, -0.00894258823, 0.0720985904, -0.0208319109}},
        {"cursor keys 22050", 0x302c681113a8356eULL, {10.7866046, 15.637923, 32.8433777, 27.0011312, 47.931979, 39.6899605, 45.8467683, 48.3993146, 53.2335657, 59.2652361, 65.9232429, 103.841008, 0.783069968, 0.0935886055, 0.104098722, 0.151514858, 10.1906952, 14.8678568, 31.5464833, 26.2353633, 46.8207724, 39.0197056, 44.3505733, 46.7657093, 51.6684515, 57.8888115, 66.1788928, 104.900902, 0.788390815, 0.0889835656, 0.101264469, 0.148582116}},
        {"cursor drums 48000", 0xa25e9497897d9764ULL, {239.368644, 423.798775, 291.592458, 370.667209, 340.853048, 286.217604, 127.512207, 182.56139, 180.305889, 0.134421482, 0, 0, 0.725667953, -0.374621272, 0.09316542, 0, 230.412861, 349.876517, 528.139295, 260.262559, 605.190197, 701.546898, 644.322166, 190.234035, 180.305447, 0.134421482, 0, 0, 0.980000019, 0.151967347, -0.181887209, 0}},
        {"cursor drums 96000 solo", 0xbebb36f313439e50ULL, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"cursor guitar test font 48000", 0x52dbe248d8c75457ULL, {0.00254009422, 1.65317236, 2.46273278, 2.01239147, 1.65364663, 2.26466293, 0.163647214, 0, 0, 0, 0, 0, 0.00849807821, -0.00217188569, 0.000940517639, 0, 0.00254009422, 1.65317236, 2.46273278, 2.01239147, 1.65364663, 2.26466293, 0.163647214, 0, 0, 0, 0, 0, 0.00849807821, -0.00217188569, 0.000940517639, 0}},
        {"cursor guitar test font 32000", 0xd96f243f1c928b11ULL, {0.172686616, 1.71013987, 1.2675819, 6.33764857, 24.0354222, 38.6123397, 65.6450731, 43.9399606, 9.67718235, 9.12996923, 25.18516, 14.8409726, 0.226348013, 0.00479804398, 0.0806816146, -0.0244374238, 0.172686616, 1.71013987, 1.2675819, 6.33764857, 24.0354222, 38.6123397, 65.6450731, 43.9399606, 9.67718235, 9.12996923, 25.18516, 14.8409726, 0.226348013, 0.00479804398, 0.0806816146, -0.0244374238}},
        {"cursor drums bypassed", 0x3e228cbcfe4e4bcdULL, {226.366661, 477.614649, 77.9734839, 253.963398, 473.150902, 454.735888, 161.929777, 157.328713, 0, 0, 0, 0, 0.974612355, 0.0627727881, -0.590687335, 0, 226.366661, 477.614649, 77.9734839, 253.963398, 473.150902, 454.735888, 161.929777, 157.328713, 0, 0, 0, 0, 0.974612355, 0.0627727881, -0.590687335, 0}},
        {"performance files", 0x8a223e4cf2657f91ULL, {}},
    };
    return rows;
}
// clang-format on

bool print_reference() {
    const char* v = std::getenv("OSTINEL_PRINT_REFERENCE");
    return v != nullptr && std::string_view(v) == "1";
}

std::string row_text(const std::string& name, const Digest& digest, const Features& features) {
    std::string out = "        {\"" + name + "\", ";
    char buf[64];
    std::snprintf(buf, sizeof buf, "0x%016" PRIx64 "ULL, {", digest.value);
    out += buf;
    for (std::size_t i = 0; i < features.values.size(); ++i) {
        std::snprintf(buf, sizeof buf, "%s%.9g", i == 0 ? "" : ", ", features.values[i]);
        out += buf;
    }
    return out + "}},";
}

void check_row(const std::string& name, const Digest& digest, const Features& features) {
    const std::string text = row_text(name, digest, features);
    if (print_reference())
        std::printf("%s\n", text.c_str());
    const auto& rows = reference();
    const auto it =
        std::find_if(rows.begin(), rows.end(), [&](const Row& r) { return name == r.name; });
    ASSERT_NE(it, rows.end()) << "no reference for " << name << "; new row:\n" << text;
    EXPECT_EQ(it->digest, digest.value) << name << " changed; new row:\n" << text;
    ASSERT_EQ(it->features.size(), features.values.size()) << name << "; new row:\n" << text;
    for (std::size_t i = 0; i < features.values.size(); ++i) {
        const double want = it->features[i], got = features.values[i];
        EXPECT_NEAR(got, want, 1e-5 * std::fabs(want) + 1e-9)
            << name << " feature " << i << " changed; new row:\n"
            << text;
    }
}

void add_score(Digest& d, const PreparedScore& s) {
    d.add(s.notes.size());
    for (const ScoreNote& n : s.notes) {
        d.add(n.start);
        d.add(n.end);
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
        d.add(e.note.value_or(~std::size_t{0}));
        d.add(e.tick);
    }
    for (const ScoreChord& c : s.chords) {
        d.text(c.label);
        d.add(c.start);
        d.add(c.end);
    }
    for (const GuitarShape& g : s.shapes) {
        d.add(g.start);
        d.add(g.end);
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
    d.add(static_cast<std::uint64_t>(std::lround(s.tempo * 1000.0f)));
    d.add(s.ticks_per_quarter);
    d.add(static_cast<std::uint64_t>(s.role));
}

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
    Draws d{base::salt(name)};
    Digest digest;
    std::size_t built = 0;
    for (std::uint8_t code = first_code; code < end_code; ++code) {
        const auto style = arranger::builtin_style_from_code(code);
        if (!style)
            break;
        Settings take = new_settings(bass_profile());
        take.chart = d.pick(charts);
        take.bpm = d.pick(tempos);
        take.style = *style;
        take.density = d.below(6) == 0 ? 0.0f : d.unit();
        take.effort = d.below(6) == 0 ? 1.0f : d.unit();
        take.hand = d.pick(hands);
        const auto number = static_cast<std::uint32_t>(d.below(3));
        const auto arrangement = prepare_take_arrangement(bass_profile(), take);
        digest.add(code);
        if (!arrangement) {
            digest.text(arrangement.error().message());
            continue;
        }
        const auto bass = prepare_session_score(take, bass_profile(), number);
        if (bass) {
            add_score(digest, *bass);
            ++built;
        } else {
            digest.text(bass.error().message());
        }
        const auto drums = build_performance_parts(&arrangement->song, arrangement->arrangement,
                                                   PartRole::Drums, true);
        if (drums)
            add_score(digest, *drums);
        else
            digest.text(drums.error());
        // The same line without the song: no fingering, the arrangement's tempo.
        const auto unfingered =
            build_performance_parts(nullptr, arrangement->arrangement, PartRole::Bass, false);
        if (unfingered)
            add_score(digest, *unfingered);
        else
            digest.text(unfingered.error());
    }
    EXPECT_GT(built, 0U);
    check_row(name, digest, Features{});
}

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
    static const float controls[] = {0.0f, 0.2f, 0.5f, 0.53f, 0.54f, 0.8f, 1.0f, 1.5f};
    Draws d{base::salt("BAND")};
    Digest digest;
    for (const Case& c : cases) {
        auto take = band_take::compose(c.chart, c.bpm, c.style);
        digest.text(take ? "composed" : take.error());
        if (!take)
            continue;
        for (const PartRole role :
             {PartRole::Bass, PartRole::Drums, PartRole::Guitar, PartRole::Keys}) {
            const auto part = build_performance_parts(&take->song, take->plan, role, true);
            digest.add(static_cast<std::uint64_t>(role));
            if (!part) {
                digest.text(part.error());
                continue;
            }
            add_score(digest, *part);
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
                digest.add(static_cast<std::uint64_t>(std::lround(balance * 100)));
                digest.add(static_cast<std::uint64_t>(std::lround(ring * 100)));
                if (shaped)
                    add_score(digest, *shaped);
                else
                    digest.text(shaped.error().message());
            }
            // Another take of the same part merged into a drawn beat window.
            const auto other = build_performance_parts(&take->song, take->plan, role, false);
            if (!other)
                continue;
            for (int i = 0; i < 4; ++i) {
                const auto first = static_cast<std::uint16_t>(d.below(18));
                const auto end = static_cast<std::uint16_t>(first + d.below(8));
                const auto merged = merge_variation_region(*part, first, end, *other);
                digest.add(first);
                digest.add(end);
                if (merged)
                    add_score(digest, *merged);
                else
                    digest.text(merged.error().message());
                digest.add(scores_differ_in_region(*part, *other, BeatWindow{first, end}));
            }
        }
    }
    check_row("band parts", digest, Features{});
}

// Shaping of hand-made notes at every eighth of a sixteenth, on every lane, for each role: the
// on-beat and off-beat leans, the hands and strings, the ring's floors and the pedal cut-off.
TEST(PerformanceFingerprint, ShapingOverOffsetsLanesAndControls) {
    static const float controls[] = {0.0f, 0.1f, 0.25f, 0.5f, 0.53f, 0.54f, 0.75f, 1.0f};
    Digest digest;
    for (const PartRole role :
         {PartRole::Bass, PartRole::Drums, PartRole::Guitar, PartRole::Keys}) {
        std::vector<ScoreNote> notes;
        for (Tick k = 0; k < 64; ++k) {
            const auto lane = static_cast<std::uint8_t>(k % 6);
            const auto pitch = role == PartRole::Drums
                                   ? static_cast<std::uint8_t>(35 + k % 20)
                                   : static_cast<std::uint8_t>(28 + (k * 7) % 40);
            ScoreNote n = stream_test::note(k * 15, k * 15 + 30 + (k % 9) * 97, pitch,
                                            role == PartRole::Drums ? pitch : lane,
                                            static_cast<std::uint8_t>(1 + (k * 29) % 127));
            notes.push_back(n);
        }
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
                    digest.text(shaped.error().message());
            }
    }
    check_row("shaping grid", digest, Features{});
}

/// A short take of the bass: the first half bar of a performance.
std::shared_ptr<PreparedScore> short_bass_take(const char* chart, std::uint16_t bpm,
                                               arranger::BuiltinStyle style) {
    Settings take = new_settings(bass_profile());
    take.chart = chart;
    take.bpm = bpm;
    take.style = style;
    auto score = prepare_session_score(take, bass_profile(), 1);
    EXPECT_TRUE(score) << (score ? "" : score.error().message());
    if (!score)
        return std::make_shared<PreparedScore>();
    auto shortened = std::make_shared<PreparedScore>(*score);
    shortened->length = std::min<Tick>(shortened->length, 1920);
    return shortened;
}

struct WavFile {
    std::expected<std::uint64_t, AudioFileError> result;
    std::string bytes;
};

WavFile export_wav(const PreparedScore& score, std::uint32_t rate, const Sound& sound,
                   float level) {
    const int fd = ::memfd_create("fingerprint.wav", MFD_CLOEXEC);
    EXPECT_GE(fd, 0);
    BufferedFileWriter out(fd);
    WavFile file{render_offline_wav(out, score, rate, sound, level, nullptr), {}};
    if (file.result) {
        EXPECT_TRUE(out.flush());
    }
    const off_t size = ::lseek(fd, 0, SEEK_END);
    file.bytes.resize(static_cast<std::size_t>(std::max<off_t>(size, 0)));
    EXPECT_EQ(::pread(fd, file.bytes.data(), file.bytes.size(), 0),
              static_cast<ssize_t>(file.bytes.size()));
    ::close(fd);
    return file;
}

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
    const auto score = short_bass_take("Am7 D7 | G", 200, arranger::BuiltinStyle::Funk);
    const auto second = short_bass_take("E | A", 170, arranger::BuiltinStyle::HardRock);
    const Case cases[] = {
        {"wav direct 48000", 48000, Sound{}, 0.85f},
        {"wav direct 44100", 44100, Sound{}, 1.0f},
        {"wav direct 16000", 16000, Sound{}, 0.5f},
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
        for (const auto& take : {score, second}) {
            if (take == second && !both)
                continue;
            const WavFile file = export_wav(*take, c.rate, c.sound, c.level);
            Digest digest;
            Features features;
            ASSERT_TRUE(file.result) << file.result.error().message();
            digest.add(*file.result);
            digest.add(take_frames(*take, c.rate));
            ASSERT_GE(file.bytes.size(), wav_header_bytes);
            digest.text(std::string_view(file.bytes).substr(0, wav_header_bytes));
            digest.add(file.bytes.size());
            const std::size_t frames = (file.bytes.size() - wav_header_bytes) / 8;
            std::vector<float> left(frames), right(frames);
            for (std::size_t i = 0; i < frames; ++i) {
                std::memcpy(&left[i], file.bytes.data() + wav_header_bytes + 8 * i, 4);
                std::memcpy(&right[i], file.bytes.data() + wav_header_bytes + 8 * i + 4, 4);
            }
            features.signal(left);
            features.signal(right);
            check_row(std::string(c.name) + (take == score ? " a" : " b"), digest, features);
        }
    }
    Digest errors;
    const auto outcome = [&](std::uint32_t rate, const Sound& sound, float level) {
        const WavFile file = export_wav(*score, rate, sound, level);
        errors.text(file.result ? "rendered" : file.result.error().message());
        errors.add(file.bytes.size());
    };
    for (const std::uint32_t rate : {0U, 8000U, 15999U, 192001U})
        outcome(rate, Sound{}, 0.85f);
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
    static const std::size_t sizes[] = {1, 7, 64, 100, 333, 511, 512};
    const fft::FlushDenormals flush_denormals;
    CursorState cursor;
    InsertBlockContext context;
    std::vector<float> left(frames), right(frames);
    for (std::uint64_t p = 0; p < frames;) {
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(d.pick(sizes), frames - p));
        CursorControl control{std::nullopt, std::nullopt, d.below(60) != 0};
        if (d.below(80) == 0)
            control.seek = static_cast<double>(d.below(12)) / 2.0;
        if (d.below(20) == 0)
            control.tempo_override = static_cast<double>(d.below(300));
        context.count = 0;
        context.overflowed = 0;
        render_cursor_block(cursor, instrument, score, 1, control,
                            std::span<float>(left.data() + p, n),
                            std::span<float>(right.data() + p, n), &context);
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
    for (Tick i = 0; i < 12; ++i)
        keys_notes.push_back(note(i * 40, i * 40 + 900, static_cast<std::uint8_t>(48 + i * 3),
                                  static_cast<std::uint8_t>(i % 2),
                                  static_cast<std::uint8_t>(40 + i * 7)));
    const auto keys =
        stream_test::score_of(PartRole::Keys, keys_notes, 3840,
                              {ScoreEvent{ScoreEventKind::PedalDown, std::nullopt, 60},
                               ScoreEvent{ScoreEventKind::PedalUp, std::nullopt, 180},
                               ScoreEvent{ScoreEventKind::Cut, std::nullopt, 240}});
    std::vector<ScoreNote> drum_notes;
    static const std::uint8_t kit[] = {36, 38, 42, 45, 51, 49, 46, 37};
    for (Tick i = 0; i < 16; ++i) {
        const std::uint8_t key = kit[i % 8];
        drum_notes.push_back(
            note(i * 30, i * 30 + 120, key, key, static_cast<std::uint8_t>(127 - i * 5)));
    }
    const auto drums = stream_test::score_of(PartRole::Drums, drum_notes, 3840);
    // Guitar strings on the test font, lifted notes playing their release noise.
    std::vector<ScoreNote> guitar_notes;
    static const std::uint8_t velocities[] = {1, 23, 24, 25, 60, 94, 95, 127};
    for (Tick i = 0; i < 16; ++i) {
        const auto lane = static_cast<std::uint8_t>(i % 6);
        guitar_notes.push_back(note(
            i * 30, i * 30 + 45 + i * 5, static_cast<std::uint8_t>(40 + lane * 5 + i % 3), lane,
            velocities[i % 8], i % 3 == 0 ? std::nullopt : std::optional<std::uint8_t>(3 + i % 4)));
    }
    const auto guitar = stream_test::score_of(PartRole::Guitar, guitar_notes, 3840);
    KitMix mix;
    mix.channels = {Channel{0, 0, false, false},    Channel{-6, -100, false, false},
                    Channel{12, 100, false, false}, Channel{-60, 0, false, false},
                    Channel{3, 40, true, false},    Channel{-12, -30, false, false}};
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
        Draws d{base::salt("CURSOR") + c.rate + static_cast<std::uint64_t>(c.role)};
        Digest digest;
        std::optional<PreparedInstrument> instrument;
        const PreparedScore* score = bass.get();
        if (c.role == PartRole::Guitar) {
            instrument.emplace(stream_test::font_instrument(PartRole::Guitar, c.rate));
            score = guitar.get();
        } else if (c.role == PartRole::Drums) {
            auto made = new_drum_kit(stream_test::drum_font(), c.rate, c.sound);
            ASSERT_TRUE(made) << made.error();
            instrument.emplace(PreparedInstrument{std::move(*made), nullptr, c.rate, c.role});
            score = drums.get();
        } else {
            auto made = prepare_instrument(c.role, c.rate, c.sound);
            ASSERT_TRUE(made) << made.error();
            instrument.emplace(std::move(*made));
            if (c.role == PartRole::Keys)
                score = keys.get();
        }
        digest.add(instrument_latency(*instrument));
        const std::uint64_t frames = c.rate / 5 + 777;
        const Features features = cursor_render(*instrument, *score, frames, d, digest);
        check_row(c.name, digest, features);
    }
}

// Performance files written from drawn documents, read back, and read after damage: their
// exact bytes and every refusal's text.
TEST(PerformanceFingerprint, PerformanceFileBytes) {
    static const float controls[] = {0.0f, 0.25f, 0.5f, 0.85f, 1.0f, 0.3333f, 0.7f};
    static const std::uint16_t tempos[] = {40, 100, 220, 39, 221, 133, 60};
    Draws d{base::salt("FILES")};
    Digest digest;
    std::size_t written = 0;
    for (int i = 0; i < 160; ++i) {
        Document doc = new_document(bass_profile());
        for (Settings& take : doc.takes) {
            if (d.below(3) == 0)
                take.chart = d.pick(charts);
            take.bpm = d.below(6) == 0 ? d.pick(tempos) : take.bpm;
            take.scene = static_cast<std::uint8_t>(d.below(40) == 0 ? 3 : d.below(3));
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
            const std::uint64_t variations = d.below(4) == 0 ? d.below(5) : 0;
            for (std::uint64_t v = 0; v < variations; ++v) {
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
        if (d.below(4) == 0)
            saved.insert = InsertState{"0a1b2c3d4e5f60718293a4b5c6d7e8f9",
                                       "Hosted Effect",
                                       "Test Vendor",
                                       d.below(2) == 0,
                                       "AAEC",
                                       "Zm9v"};
        const auto bytes = write_performance_file(saved, bass_profile());
        if (!bytes) {
            digest.text(bytes.error());
            continue;
        }
        ++written;
        digest.text(*bytes);
        const auto loaded = load_performance_file(*bytes, bass_profile());
        digest.text(loaded ? "loaded" : loaded.error());
        if (loaded) {
            EXPECT_EQ(*loaded, saved);
        }
        // One damaged copy: a byte changed, the file cut short, or a byte inserted.
        std::string damaged = *bytes;
        const std::size_t at = d.below(damaged.size());
        switch (d.below(3)) {
        case 0:
            damaged[at] = static_cast<char>(d.below(256));
            break;
        case 1:
            damaged.resize(at);
            break;
        default:
            damaged.insert(at, 1, static_cast<char>(" {}[],:\"0e-"[d.below(11)]));
            break;
        }
        const auto reread = load_performance_file(damaged, bass_profile());
        digest.text(reread ? "loaded" : reread.error());
        const auto role = performance_file_role(damaged);
        digest.add(role ? static_cast<std::uint64_t>(*role) : 99);
    }
    EXPECT_GT(written, 40U);
    check_row("performance files", digest, Features{});
}

} // namespace
