// A hosted plug-in calls the host's input and output parameter changes with whatever
// arguments it likes, between host chunks. Properties: no more queues are in use than the
// object holds, no input queue holds more than 32 points or a negative offset, the output
// side keeps only in-range values inside the open chunk, and a closed block's points are in
// (position, adding order) order.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "check.hpp"
#include "vst3_host/com/params.hpp"

namespace {

using fuzz::take;

void require(bool condition) {
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vst3_host;
    auto input = try_new_parameter_changes(8);
    auto output = create_output_parameter_changes(4, 48);
    if (!input || !output)
        return 0;
    auto& in = **input;
    auto& out = **output;
    const std::uint8_t* p = data;
    const std::uint8_t* end = data + size;
    std::uint64_t start = 0;
    std::int32_t length = 0;
    bool open = false;
    while (p < end) {
        const std::uint8_t op = take<std::uint8_t>(p, end) % 8;
        const auto id = static_cast<vst3::ParamID>(take<std::uint8_t>(p, end) % 12);
        const auto index = static_cast<vst3::int32>(take<std::int8_t>(p, end));
        const auto offset = take<std::int32_t>(p, end);
        const auto value = take<double>(p, end);
        switch (op) {
        case 0:
            in.clear();
            start += static_cast<std::uint64_t>(length);
            length = static_cast<std::int32_t>(static_cast<std::uint32_t>(offset) % 256 + 1);
            require(out.begin_block(start, length));
            open = true;
            break;
        case 1:
            require(out.end_block());
            open = false;
            {
                const auto points = out.recorded_points();
                for (std::size_t i = 1; i < points.size(); ++i)
                    require(points[i - 1].position < points[i].position ||
                            (points[i - 1].position == points[i].position &&
                             points[i - 1].order < points[i].order));
            }
            break;
        case 2:
            if (auto* q = in.addParameterData(&id, nullptr))
                (void)q->addPoint(offset, value, nullptr);
            break;
        case 3:
            // The render loop limits host edits to the chunk, as here.
            in.set_parameter_point(id, value, std::clamp(offset, 0, 255), 6);
            break;
        case 4:
            if (auto* q = in.getParameterData(index)) {
                std::int32_t o = 0;
                double v = 0;
                (void)q->getPoint(index, &o, &v);
            }
            break;
        case 5: {
            vst3::int32 at = -1;
            if (auto* q = out.addParameterData(&id, &at)) {
                require(open && at >= 0 && at < 4);
                vst3::int32 point = -1;
                const auto r = q->addPoint(offset, value, &point);
                require(r != vst3::kResultOk ||
                        (offset >= 0 && offset < length && value >= 0 && value <= 1 && point >= 0 &&
                         point < q->getPointCount()));
            }
            break;
        }
        case 6:
            out.reset();
            open = false;
            break;
        default:
            if (auto* q = out.getParameterData(index)) {
                std::int32_t o = -1;
                double v = -1;
                if (q->getPoint(index, &o, &v) == vst3::kResultOk)
                    require(o >= 0 && o < length && v >= 0 && v <= 1);
            }
            break;
        }
        require(in.getParameterCount() <= 8 && out.getParameterCount() <= 4);
        for (vst3::int32 i = 0; i < in.getParameterCount(); ++i) {
            auto* q = static_cast<ParameterQueue*>(in.getParameterData(i));
            const auto points = q->points();
            require(points.size() <= parameter_queue_points);
            for (const auto& point : points)
                require(point.offset >= 0);
        }
    }
    return 0;
}
