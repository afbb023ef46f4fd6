// A later build must host a plug-in exactly as this one does: the chunks the render loop cuts,
// the transport, parameter points and events each chunk carries, what comes back into the
// block, and every text the host shows. Users' sessions (their inserts, automation and MIDI
// mappings) must not change under them. This test drives the host's public entries over a
// broad deterministic sweep and compares integer results with stored FNV-1a digests and float
// results with stored features (sums over segments, peaks, a few samples) within a relative
// tolerance. After an intended change, run it with OSTINEL_PRINT_REFERENCE=1 and paste the
// printed rows over the reference table below.

#include <gtest/gtest.h>

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>
#include <vector>

#include "base/draw.hpp"
#include "test_support.hpp"
#include "test_support/digest.hpp"
#include "test_support/draws.hpp"
#include "test_support/feature_table.hpp"
#include "vst3_host/com/text.hpp"
#include "vst3_host/error.hpp"
#include "vst3_host/runtime/clock.hpp"
#include "vst3_host/runtime/midimapping.hpp"
#include "vst3_host/runtime/render.hpp"

namespace {

using namespace vst3_host;
using vst3_test::CallLog;

using test_support::Draws;

using test_support::Digest;

/// The float results as this table was recorded: sums of |x| over eight equal segments, the
/// peak, and the samples a third and half way in and at the end of each signal; cases without
/// sound keep plain running sums in `values`.
struct Features : test_support::Features {
    // The signal must not be empty, or the last index would wrap around. Each call appends 8
    // levels, 1 peak and 3 samples, so an insert row holds 2 event sums plus 12 values for each of
    // two sides, 26 in all, and a MIDI row holds 14.
    void signal(const std::vector<float>& x) {
        levels(x, 8);
        samples(x, {x.size() / 3, x.size() / 2, x.size() - 1});
    }
};

/// A case's own seed: its name digested after a salt.
std::uint64_t seed_of(std::string_view salt, std::string_view name) {
    // Since the seed depends on the case's own name, adding or reordering cases leaves the draws
    // of the others alone. Renaming a case changes its draws and with them its digest.
    Digest d;
    d.add_text(salt);
    d.add_text(name);
    return d.value;
}

using Row = test_support::FeatureRow;

// clang-format off
const std::vector<Row>& reference() {
    // A row is a case name, the digest of its exact results and its float features. Insert rows
    // list the two event sums, then the left signal, then the right one. The "clocks" row holds
    // four groups of three sums, and the text rows have no floats at all.
    static const std::vector<Row> rows = {
        {"insert hosted 44100/64 realtime", 0xe6dc50a88982a552ULL, {0, 12.5, 75.17, 92.2062499, 97.3575, 75.565, 74.875, 75.095, 77.0225001, 75.575, 0.99000001, 0.25999999, -0.185000002, 0.0450000018, 40.1725, 49.488125, 51.145625, 40.1225, 40.035, 39.7775, 40.3725001, 40.2675001, 0.600000024, -0.0674999952, 0.155000001, 0.0399999991}},
        {"insert hosted 48000/100 offline", 0xed368b6711b410b8ULL, {0, 4.75, 330.1825, 186.9675, 170.1, 170.245, 202.54, 170.415, 170.61, 248.54, 1, 0.294999987, 0.370000005, 0.870000005, 175.73625, 99.7293749, 90.685, 90.5875, 107.3725, 90.8175, 90.845, 131.7075, 0.625, -0.0849999934, -0.122500002, -0.310000002}},
        {"insert hosted 96000/512 realtime", 0x3ec888901525afd8ULL, {0, 19.75, 164.695, 160.55, 169.815, 160.79125, 154.685, 155.205, 155.24, 283.595, 1, -0.430000007, -0.0350000001, 0.0900000036, 88.1425, 85.3375, 90.2125, 85.3062501, 82.2475, 82.58, 82.675, 150.98, 0.625, 0.277500004, 0.0799999982, 0.0799999982}},
        {"insert hosted 192000/9000 offline", 0xbdc563f888ae29ceULL, {0, 33.5, 160.855, 178.69, 105.735, 120.295, 211.1, 179.20125, 185.78875, 190.41625, 1, -0.0799999982, 0.170000002, 0.551249981, 85.5775, 95.265, 56.31, 64.30625, 112.155, 95.1043747, 99.0062498, 101.1125, 0.625, 0.102499999, 0.0399999991, -0.16624999}},
        {"insert hosted 22050/10 realtime", 0xecca982cdfce88f2ULL, {0, 3, 146.775, 152.99, 146.4, 148.7925, 287.6875, 267.84, 255.74, 166.22, 1, 0.474999994, 0.652500033, -0.324999988, 78.2425, 81.5174999, 77.9175, 78.94125, 153.2, 142.215, 135.9575, 88.4675, 0.625, -0.174999997, -0.232500002, 0.224999994}},
        {"insert latency 48000/256 offline", 0x49bf147e0daa4c05ULL, {0, 16, 70.3449999, 69.29, 70.035, 76.5049998, 68.925, 70.01, 75.41, 140.28, 1, -0.189999998, -0.270000011, 0.649999976, 37.45, 36.9625, 37.4450001, 40.7568749, 36.405, 37.3925, 39.9375, 74.4349999, 0.625, 0.157499999, 0.197500005, -0.199999988}},
        {"insert nan 32000/128 realtime", 0x541273a27dbfcf34ULL, {0, 11.25, 111.42, 0, 0, 0.230000004, 0, 0, 0, 16.1, 1, 0, 0, -0.0199999996, 59.6362499, 0, 0, 0.24000001, 0, 0, 0, 8.75500004, 0.625, 0, 0, 0.0724999979}},
        {"insert failing 48000/64 realtime", 0x0c472a6e6fa9845bULL, {0, 15.25, 186.505, 146.45, 182.095, 111.825, 111.255, 111.645, 159.16, 128.375, 1, 0.215000004, -0.0549999997, 0.314999998, 100.0625, 77.8800001, 96.915, 59.3525, 59.2075, 59.1575, 84.8, 68.2925001, 0.625, -0.0450000018, 0.0900000036, -0.0949999988}},
        {"midi bus 0 48000/512", 0x76ae280fe05b8846ULL, {0, 1.75, 635.81, 635.82, 635.79, 638.42, 636.01, 638.18, 636.96, 636.95, 1, -0.119999997, -0.00999999978, 0.829999983}},
        {"midi buses 3,1 44100/64", 0x335d2755e9c2216dULL, {0, 0, 306.16, 303.68, 306.73, 307.58, 306.78, 305.69, 306, 306.46, 1, 0.850000024, -0.129999995, 0.879999995}},
        {"midi bus 0 96000/128 offline", 0xd114383eb1f6f464ULL, {0, 12.25, 539.54, 538.98, 539.17, 541.84, 540.72, 540.34, 541.75, 539.74, 1, -0.660000026, -0.600000024, 0.879999995}},
        {"midi buses 0,2 88200/300", 0x1035dd85de12c20eULL, {0, 8.75, 512.39, 511.87, 513.33, 514.13, 513.54, 512.89, 514.12, 513, 1, -0.349999994, 0.0299999993, 0.50999999}},
        {"midi bus 0 over its limit", 0xed878c509267a5bbULL, {0, 0, 587.08, 587.95, 588.7, 586.55, 590.21, 587.97, 589.2, 589.25, 1, 0.550000012, 0.610000014, 0.879999995}},
        {"clocks", 0xf9216df184d05292ULL, {16987604.4, 46613.3239, 12892.9401, 13823232.7, 51967.0306, 14335.8679, 15670747.4, 41469.1939, 13838.3396, 15059975.7, 48850.9424, 15716.4664}},
        {"error texts", 0xaad75c2f3513edaeULL, {}},
        {"text conversions", 0x89ea8adf69fdbb82ULL, {}},
        {"controller keys", 0xb12aa668f50b0709ULL, {}},
    };
    return rows;
}
// clang-format on

/// Compares one case with its row of the table above.
void check_row(const std::string& name, const Digest& digest, const Features& features) {
    test_support::check_feature_row(reference(), name, digest, features);
}

// Success becomes text too, so a call that starts or stops failing changes the digest even when
// nothing else does.
template <class T> std::string error_text(const std::expected<T, HostError>& r) {
    return r ? std::string("ok") : r.error().message();
}

// Integers go into the digest, which has to match exactly, while floats are summed so that they
// can be compared within a tolerance. The caller must have given `floats.values` at least two
// slots: slot 0 collects positions in quarters, slot 1 velocities and tuning.
void add_event(Digest& digest, Features& floats, const vst3::Event& e) {
    digest.add(static_cast<std::uint64_t>(e.bus_index));
    digest.add(static_cast<std::uint64_t>(e.sample_offset));
    digest.add(e.flags);
    digest.add(e.type);
    floats.values[0] += e.ppq_position;
    // The note fields are read only for the matching type; events of other types contribute just
    // the common fields above.
    if (e.type == vst3::kNoteOnEvent) {
        digest.add(static_cast<std::uint64_t>(e.note_on.channel));
        digest.add(static_cast<std::uint64_t>(e.note_on.pitch));
        digest.add(static_cast<std::uint64_t>(e.note_on.note_id));
        digest.add(static_cast<std::uint64_t>(e.note_on.length));
        floats.values[1] += e.note_on.velocity + e.note_on.tuning;
    } else if (e.type == vst3::kNoteOffEvent) {
        digest.add(static_cast<std::uint64_t>(e.note_off.channel));
        digest.add(static_cast<std::uint64_t>(e.note_off.pitch));
        digest.add(static_cast<std::uint64_t>(e.note_off.note_id));
        floats.values[1] += e.note_off.velocity;
    }
}

/// The block's input: a deterministic saw-like wave, different on both sides.
void fill_input(std::vector<float>& left, std::vector<float>& right, std::uint64_t seed) {
    // The left side runs from -1 to 0.99 and the right from -0.37 to 0.625. With seed 1 and i = 3,
    // (111 + 11) % 200 is 122, so left is 0.22 and right is 0.015. The cast to int comes before
    // the subtraction because an unsigned remainder below 100 would wrap.
    for (std::size_t i = 0; i < left.size(); ++i) {
        left[i] = static_cast<float>(static_cast<int>((i * 37 + seed * 11) % 200) - 100) / 100.0f;
        right[i] = -0.5f * left[i] + 0.125f;
    }
}

// Draws up to five notes in no particular order of position, some of them deliberately out of
// range.
std::vector<NoteInput> draw_notes(Draws& d, std::size_t frames) {
    // 1.4 and -0.25 lie outside the usual range of 0 to 1, so the treatment of such velocities is
    // part of the result.
    static const float velocities[] = {0.0f, 0.5f, 1.0f, 1.4f, -0.25f, 0.75f};
    std::vector<NoteInput> notes(d.below(6));
    for (auto& n : notes) {
        // For a block of 64 frames this gives -8 to 71, so a note can fall before the block or
        // after its last frame, 63.
        n.position = static_cast<std::int32_t>(d.below(frames + 16)) - 8;
        n.velocity = d.pick(velocities);
        n.note_id = static_cast<std::int32_t>(d.below(5)) - 1;
        n.channel = static_cast<std::int16_t>(d.below(16));
        // One note in twenty gets pitch 200, which is above the MIDI range of 0 to 127.
        n.pitch = static_cast<std::int16_t>(d.below(20) == 0 ? 200 : d.below(128));
        n.note_off = static_cast<std::uint8_t>(d.below(3) == 0);
    }
    return notes;
}

/// Automation for parameters 5 and 9: mostly valid lanes, now and then a broken one.
struct DrawnLanes {
    // Keeps the drawn points next to the lanes made from them, so both live equally long.
    std::vector<std::vector<AutomationPoint>> points;
    std::vector<AutomationLane> lanes;
};

DrawnLanes draw_lanes(Draws& d, std::size_t frames) {
    DrawnLanes out;
    // Two lanes come up in a quarter of the calls; the rest are split evenly between none and one.
    const std::uint64_t count = d.below(4) == 0 ? 2 : d.below(2);
    for (std::uint64_t l = 0; l < count; ++l) {
        std::vector<AutomationPoint> points;
        std::uint64_t at = 0;
        // The inner draw picks the upper bound first: one lane in four may get up to 40 points,
        // the others up to 5.
        const std::uint64_t n = 1 + d.below(d.below(4) == 0 ? 40 : 5);
        // The first point is at sample 0 and the callers' blocks have at least one frame, so
        // `points` is never empty when front() and back() are used below.
        for (std::uint64_t p = 0; p < n && at < frames; ++p) {
            points.push_back({at, d.unit_double()});
            // Each step is at least 1, so the offsets rise strictly: for 100 frames a step is 1 to
            // 25. The max keeps the bound above zero for blocks shorter than four frames.
            at += 1 + d.below(std::max<std::size_t>(1, frames / 4));
        }
        // Four of the fourteen outcomes break one rule of a valid lane each; the other ten leave
        // it as drawn.
        switch (d.below(14)) {
        case 0:
            points.front().offset = 1; // no initial point
            break;
        case 1:
            points.push_back({points.back().offset, 0.5}); // repeated sample
            break;
        case 2:
            points.back().value = std::numeric_limits<double>::quiet_NaN();
            break;
        case 3:
            points.push_back({frames + 3, 0.25}); // beyond the block
            break;
        default:
            break;
        }
        out.points.push_back(std::move(points));
    }
    // Only a pair of lanes can be in the wrong order, so the draw is made for pairs alone.
    const bool reversed = count == 2 && d.below(6) == 0;
    // Lanes are made in a second loop, after `out.points` has stopped growing, so no push_back can
    // move a vector that a lane was made from.
    for (std::size_t l = 0; l < out.points.size(); ++l) {
        // The ids come out as 5 then 9, or as 9 then 5 when reversed. A single lane always drives
        // parameter 5.
        const vst3::ParamID id = (l == 0) != reversed ? 5 : 9;
        out.lanes.push_back({id, out.points[l]});
    }
    return out;
}

// Draws a transport that is mostly plausible but takes zero, negative and unusual tempos, meters
// and rates from the tables. `position` is the caller's running sample position, which most calls
// pass on unchanged.
TransportSettings draw_transport(Draws& d, double rate, std::int64_t position) {
    static const double tempos[] = {10,  20, 60, 97.5,  120,    180, 400,
                                    500, 0,  -5, 133.3, 400.25, 19.5};
    static const std::int32_t numerators[] = {0, 1, 3, 4, 7, 13, -2};
    static const std::int32_t denominators[] = {0, 2, 4, 8, 16, -4};
    static const double rates[] = {0, 44100, 96000};
    TransportSettings t;
    // One call in eight replaces the caller's rate, so the transport can disagree with the rate
    // the plug-in was prepared for.
    t.sample_rate = d.below(8) == 0 ? d.pick(rates) : rate;
    t.tempo = d.pick(tempos);
    t.position_samples = d.below(10) == 0 ? -static_cast<std::int64_t>(d.below(1000)) : position;
    // Positions are sixteenths of a quarter from 0 to 249.9375. Taking 300 away puts the position
    // before zero whatever was drawn.
    t.position_quarters = static_cast<double>(d.below(4000)) / 16.0 - (d.below(10) == 0 ? 300 : 0);
    t.numerator = d.pick(numerators);
    t.denominator = d.pick(denominators);
    t.playing = d.below(3) != 0;
    return t;
}

// The name serves twice, as the key of the reference row and as part of the seed.
struct InsertCase {
    const char* name;
    const char* bundle;
    ProcessingRequest request;
};

// The stereo insert's entries (real time, blocking, partial wet mix) over odd block sizes,
// transports, notes, automation lanes and edits from the editor.
TEST(HostRenderFingerprint, StereoInsertChunks) {
    // The sizes lie just below, on and just above 64, 128, 256 and 512, where the number of chunks
    // changes. A block of 1024 frames on the instance prepared for 10 needs at least 103 chunks.
    static const std::size_t sizes[] = {1,   2,   7,   31,  63,  64,  65,  100, 127,
                                        129, 255, 300, 511, 512, 513, 700, 1024};
    // Fully wet is drawn three times in seven. 0.9999 sits right beside it, so a shortcut for
    // exactly 1 would show if it also caught nearby values, and 0 leaves no wet signal.
    static const float wets[] = {1.0f, 1.0f, 1.0f, 0.5f, 0.25f, 0.9999f, 0.0f};
    const InsertCase cases[] = {
        {"insert hosted 44100/64 realtime", "hosted", {44100, 64, false}},
        {"insert hosted 48000/100 offline", "hosted", {48000, 100, true}},
        {"insert hosted 96000/512 realtime", "hosted", {96000, 512, false}},
        {"insert hosted 192000/9000 offline", "hosted", {192000, 9000, true}},
        {"insert hosted 22050/10 realtime", "hosted", {22050, 10, false}},
        {"insert latency 48000/256 offline", "hosted_latency", {48000, 256, true}},
        {"insert nan 32000/128 realtime", "hosted_nan", {32000, 128, false}},
        {"insert failing 48000/64 realtime", "hosted_process_fails", {48000, 64, false}},
    };
    for (const InsertCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Opened before the instance is made, so the calls of loading and setup stand in front of
        // those from rendering.
        CallLog log;
        // Every draw of the case comes from this one sequence. A draw added, removed or moved
        // below shifts all later ones and changes the digest, even when the host behaves the same.
        Draws d{seed_of("HOST", c.name)};
        auto shared = vst3_test::share(c.bundle, c.request);
        // The handler is used between renders without holding the lock, so `shared` has to outlive
        // this reference.
        auto& handler = shared.locked().plugin.component_handler();
        Digest digest;
        Features floats;
        // The two slots for add_event must exist before the first event; the signal features are
        // appended behind them at the end.
        floats.values.assign(2, 0.0);
        std::vector<float> out_left, out_right;
        std::int64_t position = 0;
        for (int b = 0; b < 16; ++b) {
            const std::size_t frames = d.pick(sizes);
            std::vector<float> left(frames), right(frames);
            // The block number is the seed here, so the input wave does not depend on how many
            // draws were made before.
            fill_input(left, right, static_cast<std::uint64_t>(b));
            // Notes and lanes are named locals, so they live as long as the context that is built
            // from them and used further down.
            const auto notes = draw_notes(d, frames);
            const auto lanes = d.below(3) == 0 ? draw_lanes(d, frames) : DrawnLanes{};
            const InsertRenderContext context{notes, lanes.lanes,
                                              draw_transport(d, c.request.sample_rate, position)};
            // In a quarter of the blocks an edit arrives as if from the editor, for one of the
            // same two parameters that the lanes automate, so edits and automation can meet in one
            // block.
            if (d.below(4) == 0)
                digest.add(static_cast<std::uint64_t>(
                    handler.performEdit(d.below(2) == 0 ? 5 : 9, d.unit_double())));
            shared.wet().store(d.pick(wets));
            // 0 takes the blocking entry, 1 the real-time entry with dry buffers as long as the
            // block, and 2 and 3 the real-time entry with empty ones.
            const std::uint64_t entry = d.below(4);
            digest.add(entry);
            if (entry == 0) {
                const auto done = render_plugin_block_blocking(shared, left, right, context);
                digest.add_text(error_text(done));
                // A failure counts as zero next to its text, so this branch adds the same number
                // of items either way.
                digest.add(done ? *done : 0);
            } else {
                // Both dry buffers are either full length or empty; the right one takes its size
                // from the left.
                std::vector<float> dry_left(entry == 1 ? frames : 0), dry_right(dry_left.size());
                const auto done =
                    render_plugin_block(shared, left, right, dry_left, dry_right, context);
                digest.add_text(error_text(done));
                // Status and replaced samples exist only on success; a failure is represented by
                // its text alone.
                if (done) {
                    digest.add(static_cast<std::uint64_t>(done->status));
                    digest.add(done->replaced_samples);
                }
            }
            // The events are digested in list order, so a change of order counts as much as a
            // change of content.
            for (const vst3::Event& e : shared.locked().plugin.input_events().events())
                add_event(digest, floats, e);
            // The buffers were rendered in place and now hold the output. Joining all 16 blocks
            // lets the features cover the case as one signal.
            out_left.insert(out_left.end(), left.begin(), left.end());
            out_right.insert(out_right.end(), right.begin(), right.end());
            // Advances even after a failed render, so the transport of later blocks does not
            // depend on whether this one succeeded.
            position += static_cast<std::int64_t>(frames);
        }
        // Edits that the renders have not taken from the handler are part of the result as well.
        digest.add(handler.queued_edits());
        // The lines go in one by one and in order, so the digest fixes the sequence of the logged
        // calls and not just their number.
        for (const std::string& line : log.lines())
            digest.add_text(line);
        // Left before right, which is the order of the stored rows.
        floats.signal(out_left);
        floats.signal(out_right);
        check_row(c.name, digest, floats);
    }
}

// One instrument setup: the event input buses to select, in the order given, and the most
// assignments its mapping may hold.
struct MidiCase {
    const char* name;
    ProcessingRequest request;
    std::vector<std::uint32_t> buses;
    std::uint64_t assignment_limit;
};

// The chunk loop of an instrument with event inputs: mapped and unmapped MIDI controllers,
// notes and events routed from another processor, each checked before the first chunk.
TEST(HostRenderFingerprint, EventInputsAndMappedControllers) {
    // From a single frame to 1500, so the same instance renders blocks well below and well above
    // its prepared size.
    static const std::size_t sizes[] = {1, 16, 63, 64, 65, 200, 512, 777, 1500};
    // 1 and 7 appear twice, so each is drawn two times in nine. 128 to 130 lie above the seven-bit
    // controller numbers.
    static const std::uint16_t numbers[] = {1, 7, 1, 7, 2, 128, 129, 130, 64};
    static const double values[] = {0.0, 0.25, 0.5, 1.0, 0.125, 0.75, 0.3, 0.9};
    static const vst3::uint16 types[] = {vst3::kNoteOnEvent, vst3::kNoteOffEvent, vst3::kDataEvent,
                                         vst3::kPolyPressureEvent, vst3::kChordEvent};
    // The limits matter for this plug-in, which offers two assignments on bus 0: a limit of 2 just
    // fits them, while the last case allows only 1 and has to render without a fresh mapping.
    const MidiCase cases[] = {
        {"midi bus 0 48000/512", {48000, 512, false}, {0}, 16},
        {"midi buses 3,1 44100/64", {44100, 64, false}, {3, 1}, 64},
        {"midi bus 0 96000/128 offline", {96000, 128, true}, {0}, 2},
        {"midi buses 0,2 88200/300", {88200, 300, false}, {0, 2}, 8},
        {"midi bus 0 over its limit", {48000, 256, false}, {0}, 1},
    };
    for (const MidiCase& c : cases) {
        SCOPED_TRACE(c.name);
        CallLog log;
        Draws d{seed_of("MIDI", c.name)};
        InstanceSelections selections;
        selections.event_inputs = c.buses;
        // The buses are selected at instantiation and then named again for the mapping, which is
        // built for those same buses.
        auto made = vst3_test::instantiate("hosted_midi", c.request, selections);
        ASSERT_TRUE(made) << error_text(made);
        HostedPlugin& plugin = *made;
        Digest digest;
        Features floats;
        floats.values.assign(2, 0.0);
        // The result is digested instead of asserted, because in the last case the error is the
        // expected outcome and rendering carries on after it.
        const auto mapped = prepare_midi_mapping(plugin, {c.buses, c.assignment_limit});
        digest.add_text(error_text(mapped));
        // A failed preparation can leave no mapping, so its contents are added only when there is
        // one.
        if (plugin.midi_mapping()) {
            for (const MidiAssignment& a : plugin.midi_mapping()->assignments()) {
                digest.add(a.key.bits);
                digest.add(a.bus);
                digest.add(a.channel);
                digest.add(a.parameter);
            }
            digest.add(plugin.midi_mapping()->distinct_parameters());
        }
        std::vector<float> out_left;
        std::int64_t position = 0;
        for (int b = 0; b < 18; ++b) {
            const std::size_t frames = d.pick(sizes);
            std::vector<float> left(frames), right(frames);
            fill_input(left, right, static_cast<std::uint64_t>(b) + 3);
            std::vector<ControllerInput> controllers(d.below(5));
            for (auto& k : controllers) {
                // One controller in ten draws from a range ten frames longer than the block: with
                // 64 frames the offset can then reach 73.
                k.offset = d.below(frames + (d.below(10) == 0 ? 10 : 0));
                // One value in twelve is NaN, which has to be dealt with before it reaches a
                // parameter queue.
                k.value =
                    d.below(12) == 0 ? std::numeric_limits<double>::quiet_NaN() : d.pick(values);
                // Nine addresses in ten or more are of kind 0. For the others the bank is drawn up
                // to 129, past the seven-bit range; for kind 0 it stays 0 and uses no draw.
                k.address.kind = static_cast<std::uint8_t>(d.below(10) == 0 ? d.below(4) : 0);
                k.address.bank = static_cast<std::uint8_t>(k.address.kind != 0 ? d.below(130) : 0);
                k.address.controller = d.pick(numbers);
                // Usually one of the selected buses. One time in eight it is anything from 0 to 4,
                // which may be a bus that was not selected.
                k.address.bus = static_cast<std::int32_t>(
                    d.below(8) == 0 ? d.below(5) : c.buses[d.below(c.buses.size())]);
                // Channel 0 most of the time, otherwise up to 17, which is past the sixteen MIDI
                // channels.
                k.channel = static_cast<std::uint8_t>(d.below(12) == 0 ? d.below(18) : 0);
            }
            const auto notes = d.below(2) == 0 ? draw_notes(d, frames) : std::vector<NoteInput>{};
            // At most four routed events, and none at all in two thirds of the blocks or more.
            std::vector<PendingEvent> routed(d.below(3) == 0 ? d.below(5) : 0);
            std::int64_t at = 0;
            for (auto& r : routed) {
                // Steps are added up, so the positions never fall. With 512 frames a usual step is
                // at most 85, and four of them stay inside the block at 340; the rarer wide step
                // of up to 256 can carry an event past the end. The + 1 keeps the bound above zero
                // for short blocks.
                at += static_cast<std::int64_t>(d.below(frames / (d.below(8) == 0 ? 2 : 6) + 1));
                // -1 replaces only this event's position; `at` keeps its value, so later events
                // carry on from there.
                r.position = d.below(16) == 0 ? -1 : at;
                r.event.type = d.pick(types);
                // No case selects bus 7, so one event in ten is aimed at a bus the instance does
                // not have ready.
                r.event.bus_index = static_cast<std::int32_t>(
                    d.below(10) == 0 ? 7 : c.buses[d.below(c.buses.size())]);
                r.event.note_on.channel = static_cast<std::int16_t>(d.below(3));
                r.event.note_on.pitch = static_cast<std::int16_t>(d.below(128));
            }
            const auto lanes = d.below(4) == 0 ? draw_lanes(d, frames) : DrawnLanes{};
            ProcessRequest request;
            // A source is described only when there are routed events. 44100.5 equals no case's
            // rate and frames + 1 never equals the block, so each of the two can produce its own
            // mismatch.
            if (!routed.empty() && d.below(2) == 0)
                request.routed_source =
                    RoutedSource{d.below(4) == 0 ? 44100.5 : c.request.sample_rate,
                                 d.below(4) == 0 ? frames + 1 : frames};
            request.routed = routed;
            request.controllers = controllers;
            request.transport = draw_transport(d, c.request.sample_rate, position);
            request.notes = notes;
            request.lanes = lanes.lanes;
            if (d.below(12) == 0) // a new preparation leaves the mapping stale
                digest.add_text(error_text(prepare_processing(
                    plugin, 64 + d.below(600), d.below(2) == 0 ? 44100 : c.request.sample_rate)));
            // Drawn separately from the preparation above, so some blocks render while the mapping
            // is stale, until a later draw prepares it again with the same buses and limit.
            if (d.below(10) == 0)
                digest.add_text(
                    error_text(prepare_midi_mapping(plugin, {c.buses, c.assignment_limit})));
            // The plug-in is driven directly, without a shared handle. Bad input of any kind shows
            // up as an error text here, and the loop goes on with the same instance.
            const auto done = render_chunks(plugin, frames, request, left, right);
            digest.add_text(error_text(done));
            digest.add(done ? *done : 0);
            for (const vst3::Event& e : plugin.input_events().events())
                add_event(digest, floats, e);
            // Only the left side is kept, so these rows hold one signal instead of two.
            out_left.insert(out_left.end(), left.begin(), left.end());
            position += static_cast<std::int64_t>(frames);
        }
        for (const std::string& line : log.lines())
            digest.add_text(line);
        floats.signal(out_left);
        check_row(c.name, digest, floats);
    }
}

// The transport of a chunk from each kind of clock source, and the process context built on
// it, over tempos and positions past the clamps, odd meters and rates.
TEST(HostRenderFingerprint, ChunkClocks) {
    // A clock source whose answers are themselves drawn, including failures and fields that
    // contradict the request.
    struct Provider final : ClockProvider {
        // Must be set before the first call to clock(), which draws from it at once. It is the
        // test's own sequence, so the provider's draws and those of the loop interleave.
        Draws* d = nullptr;
        std::expected<ProcessClock, HostError> clock(std::uint64_t offset,
                                                     std::uint64_t frames) noexcept override {
            // One call in ten fails with the requested offset in the error, so the text shows
            // whether the right offset was passed on.
            if (d->below(10) == 0)
                return std::unexpected(HostError{host_error::InvalidClockPosition{offset}});
            ProcessClock c;
            c.sample_rate = d->below(4) == 0 ? 0 : 48000;
            c.tempo = static_cast<double>(d->below(600));
            c.position_samples = static_cast<std::int64_t>(d->below(100000)) - 500;
            c.position_quarters = static_cast<double>(d->below(9000)) / 7.0 - 10;
            c.numerator = static_cast<std::int32_t>(d->below(9)) - 1;
            c.denominator = static_cast<std::int32_t>(d->below(17)) - 1;
            c.playing = d->below(2) == 0;
            // Two draws in nine give one or two frames more than were asked for; the rest match
            // the request.
            c.frames = d->below(3) == 0 ? frames + d->below(3) : frames;
            if (d->below(3) == 0)
                c.bar_position = static_cast<double>(d->below(400)) / 4.0 - 2;
            // The start lies between 0 and 39 and the end between -20 and 59, so a cycle can be
            // empty or end before it starts.
            if (d->below(3) == 0)
                c.cycle = CycleRange{static_cast<double>(d->below(40)),
                                     static_cast<double>(d->below(80)) - 20};
            if (d->below(3) == 0)
                c.continuous_time = static_cast<std::int64_t>(d->below(1 << 20)) - 1000;
            return c;
        }
    };
    // 0 and -1 are in the table so that unusable rates reach the clock and the context code too.
    static const double rates[] = {8000, 22050, 44100, 48000, 96000, 192000, 0, -1};
    Draws d{base::salt("CLOCK")};
    Provider provider;
    provider.d = &d;
    Digest digest;
    Features floats;
    floats.values.assign(12, 0.0);
    for (int i = 0; i < 1500; ++i) {
        const double rate = d.pick(rates);
        // Kind 0 keeps this default; the other two kinds replace it below.
        ClockSource source = DefaultClock{};
        const std::uint64_t kind = d.below(3);
        if (kind == 1)
            source =
                FixedClock{draw_transport(d, rate, static_cast<std::int64_t>(d.below(1 << 24)))};
        else if (kind == 2)
            source = ProviderClock{&provider};
        const std::uint64_t offset = d.below(5000), frames = 1 + d.below(4096);
        const auto clock = clock_for_chunk(source, offset, frames, rate);
        digest.add(kind);
        digest.add_text(error_text(clock));
        // The integer division comes first on purpose: it splits the 1500 rounds into quarters 0
        // to 3, and the factor 3 gives each quarter its own three sums. For i = 800, 3200 / 1500
        // is 2, so the slot is 6. The highest index used is 9 + 2 = 11, the last of the twelve.
        const std::size_t slot = static_cast<std::size_t>(i) * 4 / 1500 * 3;
        // A failed clock adds only its error text; there is nothing to build a process context
        // from.
        if (clock) {
            digest.add(static_cast<std::uint64_t>(clock->position_samples));
            digest.add(static_cast<std::uint64_t>(clock->numerator));
            digest.add(static_cast<std::uint64_t>(clock->denominator));
            digest.add(clock->playing);
            digest.add(clock->frames);
            // Presence is recorded by itself, so a field that appears or vanishes is noticed even
            // if the sums hardly move.
            digest.add(clock->bar_position.has_value());
            digest.add(clock->cycle.has_value());
            digest.add(clock->continuous_time.value_or(-7));
            const vst3::ProcessContext context = build_process_context(*clock, rate);
            digest.add(context.state);
            digest.add(static_cast<std::uint64_t>(context.project_time_samples));
            digest.add(static_cast<std::uint64_t>(context.continous_time_samples));
            digest.add(static_cast<std::uint64_t>(context.time_sig_numerator));
            digest.add(static_cast<std::uint64_t>(context.time_sig_denominator));
            floats.values[slot] += context.tempo + context.sample_rate;
            floats.values[slot + 1] += context.project_time_music + context.bar_position_music;
            floats.values[slot + 2] += context.cycle_start_music + context.cycle_end_music;
        }
        // Advancing needs only the settings, so it is checked even when the chunk's clock was
        // refused. The test of `kind` also makes sure that std::get finds a FixedClock.
        if (kind == 1) {
            const auto later =
                advance_transport(std::get<FixedClock>(source).settings, frames, rate);
            digest.add(static_cast<std::uint64_t>(later.position_samples));
            floats.values[slot + 2] += later.position_quarters;
        }
    }
    check_row("clocks", digest, floats);
}

// Every host and scan error kind with drawn values: the exact texts a user reads.
TEST(HostTextFingerprint, ErrorTexts) {
    namespace h = host_error;
    namespace a = automation_error;
    namespace s = scan_error;
    Draws d{base::salt("ERRORS")};
    // The "{}" entry would come out altered if a finished message were used as a format string
    // again. The empty, multi-byte and multi-line texts must appear in the message as they are.
    static const char* const texts[] = {"", "/tmp/x.vst3", "Ünïcode ✓", "a b\nc", "{}"};
    static const char* const calls[] = {"IComponent::initialize", "IAudioProcessor::process", ""};
    // One number in three is an edge value such as 9 and 10, where the digit count changes, or the
    // 64-bit maximum; the others are below one million.
    const auto u64 = [&] {
        static const std::uint64_t edges[] = {
            0, 1, 9, 10, 127, 4294967295ULL, 18446744073709551615ULL};
        return d.below(3) == 0 ? d.pick(edges) : d.below(1'000'000);
    };
    // Keeps the low 32 bits, so the 64-bit maximum becomes 4294967295.
    const auto u32 = [&] { return static_cast<std::uint32_t>(u64()); };
    // Taking 5 away yields negative codes: 0 becomes -5, and 4294967295 becomes -6 after the
    // narrowing.
    const auto i32 = [&] {
        return static_cast<std::int32_t>(static_cast<std::int64_t>(u64()) - 5);
    };
    const auto str = [&] { return std::string(d.pick(texts)); };
    const auto dir = [&] {
        return d.below(2) == 0 ? BusDirectionName::input : BusDirectionName::output;
    };
    const auto rate = [&] {
        static const double rates[] = {44100, 48000.5, 0.1, 1e30, -3, 96000};
        return d.pick(rates);
    };
    // Draws one automation error of any kind. It is used both inside a HostError and alone, as the
    // two have their own message paths.
    const auto automation = [&]() -> AutomationError {
        switch (d.below(9)) {
        case 0:
            return {a::LaneLimit{u64(), u64()}};
        case 1:
            return {a::LaneReserveFailed{static_cast<std::uint16_t>(u64())}};
        case 2:
            return {a::LaneOrder{u32()}};
        case 3:
            return {a::MissingInitialPoint{u32()}};
        case 4:
            return {a::PointRangeOutsideBuffer{u32()}};
        case 5:
            return {a::PointOutsideBlock{u32(), u64(), u64()}};
        case 6:
            return {a::RepeatedSample{u32(), u64()}};
        case 7:
            return {a::NonFiniteValue{u32(), u64()}};
        default:
            return {a::QueueUnavailable{}};
        }
    };
    // Builds the error for a given position in the variant, so the cases must stay in the order of
    // HostError::Kind. A kind inserted in the middle shifts all those after it.
    const auto host = [&](std::size_t kind) -> HostError {
        switch (kind) {
        case 0:
            return {h::BundleNotFound{str()}};
        case 1:
            return {h::LibraryLoadFailed{str(), str()}};
        case 2:
            return {h::MissingFactory{str()}};
        case 3:
            return {h::UnsupportedClassCount{i32()}};
        case 4:
            return {h::UnsupportedProgramCount{i32()}};
        case 5:
            return {h::ClassNotFound{str()}};
        case 6:
            return {h::InvalidUid{str()}};
        case 7:
            return {h::AbiCallFailed{d.pick(calls), i32()}};
        case 8:
            return {h::InvalidAudioConfiguration{str()}};
        case 9:
            return {h::UsePlanarEntryPoint{}};
        case 10:
            return {h::PreparedForStereo{}};
        case 11:
            return {h::BounceNeedsOffline{}};
        case 12:
            return {h::BounceLayoutChanged{}};
        case 13:
            return {h::BounceExceedsCapacity{}};
        case 14:
            return {h::InvalidOutputCapture{}};
        case 15:
            return {h::OutputCaptureReserveFailed{}};
        case 16:
            return {h::EventOutputBusUnavailable{u32()}};
        case 17:
            return {h::EventOutputsNeedPreparation{}};
        case 18:
            return {h::NoCompletedEventOutput{}};
        case 19:
            return {h::EventInputBusUnavailable{u32()}};
        case 20:
            return {h::EventInputsNeedPreparation{}};
        case 21:
            return {h::EventInputBusRepeated{u32()}};
        case 22:
            return {h::EventInputStorageExceeded{}};
        case 23:
            return {h::InvalidInputEvent{u32(), u64()}};
        case 24:
            return {h::MidiOutputUnrepresentable{static_cast<std::uint8_t>(u64())}};
        case 25:
            return {h::SourceEventWritesRejected{}};
        case 26:
            return {h::RoutingRateMismatch{rate(), rate()}};
        case 27:
            return {h::RoutingFrameMismatch{u64(), u64()}};
        case 28:
            return {h::MidiMappingNotPrepared{}};
        case 29:
            return {h::MidiMappingChanged{}};
        case 30:
            return {h::MidiMappingInvalid{}};
        case 31:
            return {h::MidiMappingLimit{u64()}};
        case 32:
            return {h::InvalidControllerEvent{u64()}};
        case 33:
            return {h::ControllerBlockLimit{u64()}};
        case 34:
            return {h::AudioLayoutNeedsPreparation{}};
        case 35:
            return {h::RestoreNeedsReplacement{}};
        case 36:
            return {h::AudioBusUnavailable{dir(), u32()}};
        case 37:
            return {h::AudioBusBoundTwice{dir(), u32()}};
        case 38:
            return {h::AudioBusChannelMismatch{dir(), u32(), u64(), u64()}};
        case 39:
            return {h::AudioBusFrameMismatch{dir(), u32(), u64(), u64(), u64()}};
        case 40:
            return {h::NoMainPair{}};
        case 41:
            return {h::StereoInputMismatch{u64(), u64()}};
        case 42:
            return {h::SidechainChannelMismatch{u64(), u64()}};
        case 43:
            return {h::SidechainFrameMismatch{u64(), u64(), u64()}};
        case 44:
            return {h::InvalidClockPosition{u64()}};
        case 45:
            return {h::ClockFrameOverflow{u64(), u64(), u64()}};
        case 46:
            return {automation()};
        case 47:
            return {h::SharedProcessorUnavailable{}};
        case 48:
            return {h::NoteEventReserveFailed{u64()}};
        case 49:
            return {h::EditorUnavailable{str()}};
        case 50:
            return {h::StateEncoding{str()}};
        case 51:
            return {h::StateClassMismatch{str(), str()}};
        case 52:
            return {h::StateCapacityExceeded{}};
        case 53:
            return {h::ReplacementRetired{}};
        default:
            return {h::Io{std::error_code(static_cast<int>(d.below(40)), std::generic_category())}};
        }
    };
    // Taken from the variant, so a new kind enlarges the loop by itself. Until the switch above
    // has a case for it, the index check below fails.
    constexpr std::size_t host_kinds = std::variant_size_v<HostError::Kind>;
    Digest digest;
    // Six rounds give each kind several sets of values, which is how singular and plural forms or
    // large numbers get into its text.
    for (int round = 0; round < 6; ++round) {
        for (std::size_t kind = 0; kind < host_kinds; ++kind) {
            const HostError e = host(kind);
            // Ties the case numbers in the switch to the variant's order; without it a misplaced
            // case would only show as a changed digest.
            EXPECT_EQ(e.kind.index(), kind);
            digest.add_text(e.message());
        }
        for (int i = 0; i < 9; ++i)
            digest.add_text(AutomationError{automation()}.message());
    }
    for (int i = 0; i < 120; ++i) {
        // Begins as Cancelled, which is why case 5 has nothing to assign.
        ScanError e{s::Cancelled{}};
        switch (d.below(9)) {
        case 0:
            // A scan error can carry a whole host error, so its text is built from one of those
            // messages.
            e.kind = host(d.below(host_kinds));
            break;
        case 1:
            e.kind = s::LaunchFailed{str(), str()};
            break;
        case 2:
            e.kind = s::Io{str()};
            break;
        case 3:
            e.kind = s::BadExit{d.below(2) == 0, i32()};
            break;
        case 4:
            e.kind = s::TimedOut{static_cast<std::int64_t>(u64())};
            break;
        case 5:
            break;
        case 6:
            e.kind = s::ReplyTooLarge{u64()};
            break;
        case 7:
            e.kind = s::InvalidReply{str()};
            break;
        default:
            e.kind = s::InspectionFailed{str()};
            break;
        }
        digest.add_text(e.message());
    }
    // Durations across every unit boundary, with and without fractions.
    for (std::int64_t unit : {1LL, 1'000LL, 1'000'000LL, 1'000'000'000LL}) {
        // Each product is also taken one below and one above. Unit 1000 with k = 1000 gives
        // 999999, 1000000 and 1000001, which catches rounding or a change of unit at the boundary.
        // The largest product, about 1.2e17, fits in 64 bits.
        for (std::int64_t k : {-1LL, 0LL, 1LL, 999LL, 1000LL, 1001LL, 1500LL, 123456789LL}) {
            digest.add_text(duration_text(unit * k));
            digest.add_text(duration_text(unit * k - 1));
            digest.add_text(duration_text(unit * k + 1));
        }
    }
    // The random shift of 0 to 63 bits spreads the values over all magnitudes, from a single bit
    // to the full width. An unshifted value with its top bit set becomes a negative duration.
    for (int i = 0; i < 200; ++i)
        digest.add_text(duration_text(static_cast<std::int64_t>(d.next() >> d.below(64))));
    check_row("error texts", digest, Features{});
}

// UTF-8 to and from the VST3 text arrays over drawn bytes and units: truncation at 127 units,
// surrogate pairs that do not fit, unpaired surrogates and ill-formed bytes.
TEST(HostTextFingerprint, TextConversions) {
    // The clef needs two UTF-16 units, so it can be the character that no longer fits at the end
    // of the array.
    static const char* const pieces[] = {"a",
                                         "Z",
                                         " ",
                                         "é",
                                         "€",
                                         "𝄞",
                                         "✓",
                                         "\xff",
                                         "\xc3",
                                         "\xed\xa0\x80",
                                         "\xf4\x90\x80\x80",
                                         "\xe2\x82",
                                         "\0"};
    Draws d{base::salt("TEXT")};
    Digest digest;
    for (int i = 0; i < 400; ++i) {
        std::string text;
        // One text in four has 100 to 159 pieces, enough to run past the 127 units that fit; the
        // others are short or empty.
        const std::uint64_t n = d.below(4) == 0 ? 100 + d.below(60) : d.below(20);
        for (std::uint64_t k = 0; k < n; ++k) {
            const char* piece = d.pick(pieces);
            // The NUL piece measures as length 0, so its one byte is appended explicitly. That
            // puts zero bytes in the middle of a text, where a conversion may or may not stop.
            text.append(piece, piece[0] == '\0' ? 1 : std::char_traits<char>::length(piece));
        }
        const std::u16string units = utf16_from_utf8(text);
        // The length goes in first, so units cannot move from one text to the next without
        // changing the digest.
        digest.add(units.size());
        for (const char16_t u : units)
            digest.add(u);
        // Zeroed for every text, so units that the conversion does not write have a known value.
        vst3::String128 array{};
        write_string128(text, array);
        // All 128 units count, including those behind the terminator, so leftovers there would be
        // noticed.
        for (const vst3::char16 u : array)
            digest.add(static_cast<std::uint64_t>(u));
        digest.add_text(string_from_string128(array, 128));
        // The limit runs from 0 to 128 and may cut between the two halves of a surrogate pair.
        digest.add_text(string_from_string128(array, d.below(129)));
        digest.add_text(string_from_char8(text.data(), text.size()));
        // The cut can land inside a multi-byte character. The + 1 allows the full length and keeps
        // the bound above zero for an empty text.
        digest.add_text(string_from_char8(text.data(), d.below(text.size() + 1)));
        // Raw units, with lone and reversed surrogates.
        std::vector<vst3::char16> raw(1 + d.below(12));
        for (auto& u : raw) {
            // The edges of the two surrogate ranges, the values on both sides of the points where
            // UTF-8 grows by a byte, and a zero unit inside the text. Half of the units come from
            // here, so surrogates often meet in the wrong order.
            static const vst3::char16 edges[] = {0xD800, 0xDBFF, 0xDC00, 0xDFFF, 0xFFFD,
                                                 0x7F,   0x80,   0x7FF,  0x800,  0};
            u = d.below(2) == 0 ? d.pick(edges) : static_cast<vst3::char16>(d.below(0x10000));
        }
        digest.add_text(string_from_string128(raw.data(), raw.size()));
    }
    check_row("text conversions", digest, Features{});
}

// Which controller keys the mapping accepts, their table order, and how assignments are added
// within the configured buses and limit.
TEST(HostTextFingerprint, ControllerKeysAndAssignments) {
    Draws d{base::salt("KEYS")};
    Digest digest;
    for (int i = 0; i < 600; ++i) {
        // Numbers run up to 139 in both kinds of key, so some are beyond what a seven-bit
        // controller can be.
        const ControllerKey a =
            d.below(2) == 0
                ? ControllerKey::midi1(static_cast<std::uint16_t>(d.below(140)))
                : ControllerKey::midi2(d.below(2) == 0, static_cast<std::uint8_t>(d.below(140)),
                                       static_cast<std::uint8_t>(d.below(140)));
        // This key is built from raw bits and bypasses the named constructors. A quarter are fully
        // random; the others are a MIDI 1 key with 0, 1 or 2 merged into the low bits, which gives
        // near misses of well-formed keys.
        const ControllerKey b{
            d.below(4) == 0 ? static_cast<std::uint32_t>(d.next())
                            : ControllerKey::midi1(static_cast<std::uint16_t>(d.below(132))).bits |
                                  static_cast<std::uint32_t>(d.below(3))};
        digest.add(a.valid());
        digest.add(b.valid());
        const auto order = a.order(b);
        // Only the sign of the comparison is kept, as 0 for less, 1 for equal and 2 for greater.
        digest.add(order < 0 ? 0 : order == 0 ? 1 : 2);
    }
    // The buses drawn below run from -1 to 6 and the channels from -2 to 17, so they miss these
    // entries as well as hit them.
    const std::vector<EventInputBus> buses = {{0, 16}, {2, 1}, {5, 4}};
    for (int round = 0; round < 40; ++round) {
        std::vector<MidiAssignment> assignments;
        // At most 11, while 14 additions follow, so even a round in which every one is acceptable
        // has to reach its limit.
        const std::uint64_t limit = d.below(12);
        // The list is carried through all 14 tries, so later additions can meet a bus, channel and
        // controller that are already taken.
        for (int i = 0; i < 14; ++i) {
            const auto added = add_midi_assignment(
                assignments, buses, limit, static_cast<std::int64_t>(d.below(8)) - 1,
                static_cast<std::int64_t>(d.below(20)) - 2,
                ControllerKey::midi1(static_cast<std::uint16_t>(d.below(135))),
                static_cast<vst3::ParamID>(d.below(4) == 0 ? no_parameter : d.below(50)));
            digest.add_text(error_text(added));
        }
        // The finished list is digested in its own order, so where an assignment is placed counts
        // too, not only whether it was accepted.
        for (const MidiAssignment& m : assignments) {
            digest.add(m.key.bits);
            digest.add(m.bus);
            digest.add(m.channel);
            digest.add(m.parameter);
        }
    }
    check_row("controller keys", digest, Features{});
}

} // namespace
