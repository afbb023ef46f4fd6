// Parameter values reach a hosted plug-in's processor through the render loop from two sources:
// the automation lanes handed in with a block, and the edits the plug-in's own edit controller
// reports through the host's component handler. The input is a script of blocks, each with
// lanes built from the input (ids in any order or repeated, points at any offset, values NaN,
// infinite or out of range, more lanes than the limit), and of controller edits with any id and
// value, in bursts past the handler's bound, between blocks or from inside process. Everything
// runs through the real module loader, instance and render loop.
//
// Properties, against a plain model of the rules:
// - performEdit refuses a non-finite value; the handler keeps at most 4096 edits, each clamped
//   to 0..1;
// - a block's lanes are refused exactly when the model refuses them, with the model's message,
//   and then the plug-in is not called and the queued edits wait for a later block;
// - an accepted block is cut into the model's chunks (at most the prepared block, and no lane
//   with more than 31 points after a chunk's start), one process call each, and each call sees
//   exactly the model's queues: per lane, in lane order, the lane's value at the chunk start,
//   each of its points inside the chunk and its value at the chunk's last sample (unless equal
//   to the last one written); in the first chunk after them, one queue per edited parameter
//   without a lane, in first-edit order, at most 128, holding the last edit's value at offset 0;
// - hence no call sees two queues of one parameter, or a value outside 0..1.

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "check.hpp"
#include "hosting.hpp"
#include "vst3_host/runtime/render.hpp"

namespace {

using fuzz::check;
using fuzz::take;
using hosted_plugin::SeenPoint;
using hosted_plugin::SeenQueue;
using vst3_host::AutomationPoint;

constexpr std::size_t lane_limit = 128;
constexpr std::size_t edit_bound = 4096;
constexpr std::size_t edit_queues = 128;

struct Lane {
    vst3::ParamID id = 0;
    std::vector<AutomationPoint> points;
};

struct Chunk {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
};

bool same_bits(double a, double b) {
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

// ---------------------------------------------------------------------------------------------
// The model.

/// The refusal of a block's lanes, or none.
std::optional<std::string> lane_refusal(const std::vector<Lane>& lanes, std::uint64_t frames) {
    if (lanes.size() > lane_limit)
        return fmt::format("{} parameter lanes exceed the prepared limit of {}", lanes.size(),
                           lane_limit);
    for (std::size_t l = 0; l < lanes.size(); ++l) {
        const Lane& lane = lanes[l];
        if (l > 0 && lane.id <= lanes[l - 1].id)
            return fmt::format("automation parameter {} must follow the preceding parameter ID",
                               lane.id);
        if (lane.points.empty() || lane.points.front().offset != 0)
            return fmt::format("automation parameter {} needs an initial point at sample zero",
                               lane.id);
        for (std::size_t i = 0; i < lane.points.size(); ++i) {
            const AutomationPoint& p = lane.points[i];
            if (p.offset >= frames)
                return fmt::format(
                    "automation parameter {} has a point at sample {} outside its {}-frame block",
                    lane.id, p.offset, frames);
            if (i > 0 && p.offset <= lane.points[i - 1].offset)
                return fmt::format("automation parameter {} repeats or reverses sample {}", lane.id,
                                   p.offset);
            if (std::isnan(p.value) || p.value < 0 || p.value > 1)
                return fmt::format(
                    "automation parameter {} needs a finite normalized value at sample {}", lane.id,
                    p.offset);
        }
    }
    return std::nullopt;
}

std::size_t points_at_or_before(const Lane& lane, std::uint64_t position) {
    std::size_t k = 0;
    while (k < lane.points.size() && lane.points[k].offset <= position)
        ++k;
    return k;
}

/// The lane's value at `position`: its last point's value at or after that point, linear
/// between two points.
double value_at(const Lane& lane, std::uint64_t position) {
    const std::size_t k = points_at_or_before(lane, position);
    const AutomationPoint& p = lane.points[k - 1];
    if (position == p.offset || k == lane.points.size())
        return p.value;
    const AutomationPoint& n = lane.points[k];
    return p.value + (n.value - p.value) * static_cast<double>(position - p.offset) /
                         static_cast<double>(n.offset - p.offset);
}

std::vector<Chunk> chunks_of(const std::vector<Lane>& lanes, std::uint64_t frames,
                             std::uint64_t max_block) {
    std::vector<Chunk> chunks;
    for (std::uint64_t start = 0; start < frames;) {
        std::uint64_t end = start + std::min(frames - start, max_block);
        for (const Lane& lane : lanes) {
            const std::size_t k = points_at_or_before(lane, start);
            if (lane.points.size() > k + 30)
                end = std::min(end, lane.points[k + 30].offset + 1);
        }
        chunks.push_back({start, end});
        start = end;
    }
    return chunks;
}

SeenQueue lane_queue(const Lane& lane, Chunk c) {
    SeenQueue q{lane.id, {{0, value_at(lane, c.start)}}};
    for (const AutomationPoint& p : lane.points)
        if (p.offset > c.start && p.offset < c.end)
            q.points.push_back({static_cast<std::int32_t>(p.offset - c.start), p.value});
    const double closing = value_at(lane, c.end - 1);
    if (!same_bits(closing, q.points.back().value))
        q.points.push_back({static_cast<std::int32_t>(c.end - 1 - c.start), closing});
    return q;
}

using Edit = std::pair<vst3::ParamID, double>;

/// The component handler's queue of edits.
struct EditModel {
    std::vector<Edit> queued;

    vst3::tresult perform(vst3::ParamID id, double value) {
        if (!std::isfinite(value))
            return vst3::kInvalidArgument;
        if (queued.size() < edit_bound)
            queued.emplace_back(id, std::clamp(value, 0.0, 1.0));
        return vst3::kResultOk;
    }
};

/// The queues of the edits moved into a block, after its lanes.
std::vector<SeenQueue> edit_queues_of(const std::vector<Edit>& edits,
                                      const std::vector<Lane>& lanes) {
    std::vector<SeenQueue> queues;
    for (const auto& [id, value] : edits) {
        if (std::any_of(lanes.begin(), lanes.end(), [&](const Lane& l) { return l.id == id; }))
            continue;
        const auto it = std::find_if(queues.begin(), queues.end(),
                                     [&](const SeenQueue& q) { return q.id == id; });
        if (it != queues.end())
            it->points.front().value = value;
        else if (queues.size() < edit_queues)
            queues.push_back({id, {{0, value}}});
    }
    return queues;
}

bool same_queues(const std::vector<SeenQueue>& seen, const std::vector<SeenQueue>& model) {
    if (seen.size() != model.size())
        return false;
    for (std::size_t q = 0; q < seen.size(); ++q) {
        if (seen[q].id != model[q].id || seen[q].points.size() != model[q].points.size())
            return false;
        for (std::size_t i = 0; i < seen[q].points.size(); ++i)
            if (seen[q].points[i].offset != model[q].points[i].offset ||
                !same_bits(seen[q].points[i].value, model[q].points[i].value))
                return false;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Reading the script.

struct Reader {
    const std::uint8_t* p;
    const std::uint8_t* end;

    template <class T> T next() { return take<T>(p, end); }

    /// Mostly a grid over 0..1, sometimes just outside it or not a number.
    double lane_value() {
        const auto b = next<std::uint8_t>();
        if (b <= 200)
            return b / 200.0;
        switch (b) {
        case 201:
            return std::numeric_limits<double>::quiet_NaN();
        case 202:
            return std::numeric_limits<double>::infinity();
        case 203:
            return std::nextafter(1.0, 2.0);
        case 204:
            return -0.0;
        case 205:
            return -std::numeric_limits<double>::denorm_min();
        default:
            return next<double>();
        }
    }
    /// Mostly a grid over -0.125..1.125, which the handler clamps.
    double edit_value() {
        const auto b = next<std::uint8_t>();
        if (b <= 200)
            return b / 160.0 - 0.125;
        switch (b) {
        case 201:
            return std::numeric_limits<double>::quiet_NaN();
        case 202:
            return std::numeric_limits<double>::infinity();
        case 203:
            return -std::numeric_limits<double>::infinity();
        case 204:
            return -0.0;
        default:
            return next<double>();
        }
    }
    vst3::ParamID edit_id() {
        const auto b = next<std::uint8_t>();
        return b < 250 ? b % 40u : next<std::uint32_t>();
    }

    std::vector<Lane> lanes() {
        const auto c = next<std::uint8_t>();
        const std::size_t count = c < 240 ? c % 6u : 120u + (c - 240u); // up to 135
        std::vector<Lane> out(count);
        for (std::size_t l = 0; l < count; ++l) {
            const auto b = next<std::uint8_t>();
            out[l].id = b >= 250 ? next<std::uint32_t>()
                        : l == 0 ? b % 32u
                                 : out[l - 1].id + b % 8u;
            const auto n = next<std::uint8_t>();
            const std::size_t points = n < 128 ? n % 8u : n - 128u; // up to 127
            std::uint64_t offset = 0;
            for (std::size_t i = 0; i < points; ++i) {
                const auto s = next<std::uint8_t>();
                if (i == 0)
                    offset = s < 250 ? 0 : s - 249u;
                else if (s == 255)
                    offset += 5000;
                else if (s == 254)
                    offset -= offset > 0 ? 1 : 0;
                else
                    offset += s % 64u;
                out[l].points.push_back({offset, lane_value()});
            }
        }
        return out;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vst3_host;
    Reader in{data, data + size};
    const std::uint64_t max_block = 64 + in.next<std::uint8_t>();

    hosted_plugin::Script script;
    const fuzz::ScriptInUse script_in_use(script);
    auto made = fuzz::instantiate_hosted({}, {48000, max_block, false});
    check(made.has_value(), "the hosted plug-in is instantiated");
    check(script.handler != nullptr, "the plug-in's controller is given the component handler");
    auto shared = share_hosted_plugin(std::move(*made));
    check(shared.has_value(), "the instance is shared");
    ComponentHandler& handler = shared->locked().plugin.component_handler();

    EditModel edits;
    for (int steps = 0; in.p < in.end && steps < 24; ++steps) {
        const auto op = in.next<std::uint8_t>() % 3;
        if (op == 2) { // the controller reports edits between blocks
            const vst3::ParamID id = in.edit_id();
            const double value = in.edit_value();
            const auto burst = in.next<std::uint8_t>();
            const std::size_t times = burst < 250 ? 1 : 4100;
            for (std::size_t i = 0; i < times; ++i) {
                const vst3::ParamID edited = burst == 255 ? id + static_cast<vst3::ParamID>(i) : id;
                check(script.handler->performEdit(edited, value) == edits.perform(edited, value),
                      "performEdit answers as the model does");
            }
            check(handler.queued_edits() == edits.queued.size(),
                  "the handler keeps the model's edits");
            continue;
        }

        const std::uint64_t frames = in.next<std::uint16_t>() % 1600u;
        const std::vector<Lane> lanes = in.lanes();
        hosted_plugin::Step first;
        for (auto n = in.next<std::uint8_t>() % 4; n > 0; --n) {
            const vst3::ParamID id = in.edit_id();
            first.edits.emplace_back(id, in.edit_value());
        }
        script.steps = {first};
        script.next_step = 0;
        script.calls.clear();

        std::vector<AutomationLane> handed;
        for (const Lane& lane : lanes)
            handed.push_back({lane.id, lane.points});
        InsertRenderContext context;
        context.lanes = handed;
        std::vector<float> left(frames), right(frames);
        const auto rendered = render_plugin_block(*shared, left, right, {}, {}, context);

        if (const auto refusal = lane_refusal(lanes, frames)) {
            check(!rendered && rendered.error().message() == *refusal,
                  "refused lanes fail the block with the model's message");
            check(script.calls.empty(), "the plug-in is not called with refused lanes");
            check(handler.queued_edits() == edits.queued.size(),
                  "edits wait while the lanes are refused");
            continue;
        }
        check(rendered && rendered->status == RenderStatus::processed,
              "a block with valid lanes is processed");
        if (frames == 0) {
            check(script.calls.empty(), "an empty block calls nothing");
            check(handler.queued_edits() == edits.queued.size(), "edits wait for a real block");
            continue;
        }

        const std::vector<Edit> moved = std::move(edits.queued);
        edits.queued.clear();
        for (const auto& [id, value] : first.edits) // made during the first process call
            edits.perform(id, value);
        check(handler.queued_edits() == edits.queued.size(),
              "edits made while processing wait for the next block");

        const std::vector<Chunk> chunks = chunks_of(lanes, frames, max_block);
        check(script.calls.size() == chunks.size(), "one process call per model chunk");
        for (std::size_t c = 0; c < chunks.size(); ++c) {
            const hosted_plugin::Call& call = script.calls[c];
            check(call.samples == static_cast<std::int32_t>(chunks[c].end - chunks[c].start),
                  "each call has its chunk's frames");
            std::vector<SeenQueue> model;
            for (const Lane& lane : lanes)
                model.push_back(lane_queue(lane, chunks[c]));
            if (c == 0)
                for (SeenQueue& q : edit_queues_of(moved, lanes))
                    model.push_back(std::move(q));
            check(call.input_changes == !model.empty(),
                  "parameter changes are handed over exactly when a queue is in use");
            check(same_queues(call.queues, model), "each call sees the model's queues");
            for (std::size_t q = 0; q < call.queues.size(); ++q) {
                for (std::size_t r = 0; r < q; ++r)
                    check(call.queues[r].id != call.queues[q].id, "one queue per parameter");
                for (const SeenPoint& point : call.queues[q].points)
                    check(point.value >= 0 && point.value <= 1, "values are normalized");
            }
        }
    }
    return 0;
}
