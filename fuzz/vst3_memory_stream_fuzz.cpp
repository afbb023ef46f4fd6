// A hosted plug-in drives the host's memory stream with whatever arguments it likes. Property:
// the stream agrees with a plain model after every call (position, size, bytes read), and
// neither position nor size ever passes the state stream capacity.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "check.hpp"
#include "vst3_host/com/stream.hpp"

namespace {

using fuzz::take;

} // namespace

// Each pass of the loop takes one operation byte, performs that operation on the stream and on a
// byte vector with a position, and traps at the first difference.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vst3_host;
    auto stream = new_memory_stream();
    std::vector<std::uint8_t> model;
    std::uint64_t position = 0;
    const std::uint8_t* p = data;
    const std::uint8_t* end = data + size;
    std::vector<std::uint8_t> buffer(4096);
    while (p < end) {
        const std::uint8_t op = take<std::uint8_t>(p, end) % 4;
        if (op == 0) { // write a small block
            // The length is 0 to 4095, so it fits the 4096-byte buffer and also reaches the
            // zero-length case.
            const auto n = static_cast<vst3::int32>(take<std::uint16_t>(p, end) % 4096);
            for (vst3::int32 i = 0; i < n; ++i)
                buffer[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
            // Starting at -1 tells a count that was left unwritten from a reported 0.
            vst3::int32 put = -1;
            const auto r = stream->write(buffer.data(), n, &put);
            if (n == 0) {
                // The stream refuses a write that would cross the capacity as a whole. Model and
                // position stay put, so the contents comparison below also catches a partial
                // write. Ending exactly at the capacity is allowed.
                if (r != vst3::kResultOk || put != 0)
                    __builtin_trap();
            } else if (position + static_cast<std::uint64_t>(n) > state_stream_capacity) {
                if (r != vst3::kOutOfMemory)
                    __builtin_trap();
            } else {
                if (r != vst3::kResultOk || put != n)
                    __builtin_trap();
                // A seek can leave the position past the end, and the gap must then read as zeros.
                // With size 10, position 20 and n 5, the model grows to 25 bytes and bytes 10 to
                // 19 are zero.
                if (model.size() < position + static_cast<std::uint64_t>(n))
                    model.resize(position + static_cast<std::uint64_t>(n));
                std::copy_n(buffer.begin(), n,
                            model.begin() + static_cast<std::ptrdiff_t>(position));
                position += static_cast<std::uint64_t>(n);
            }
        } else if (op == 1) { // read
            const auto n = static_cast<vst3::int32>(take<std::uint16_t>(p, end) % 4096);
            vst3::int32 got = -1;
            if (stream->read(buffer.data(), n, &got) != vst3::kResultOk)
                __builtin_trap();
            // The comparison comes first because the unsigned subtraction would wrap for a
            // position past the end. With size 100, position 90 and n 50, the expected count is
            // 10.
            const std::uint64_t available = position < model.size() ? model.size() - position : 0;
            const auto expected = static_cast<vst3::int32>(
                std::min<std::uint64_t>(static_cast<std::uint64_t>(n), available));
            if (got != expected)
                __builtin_trap();
            // Past the end nothing is read, and the model has no iterator there to compare at.
            if (got > 0 && !std::equal(buffer.begin(), buffer.begin() + got,
                                       model.begin() + static_cast<std::ptrdiff_t>(position)))
                __builtin_trap();
            position += static_cast<std::uint64_t>(got);
        } else if (op == 2) { // seek anywhere
            const auto pos = take<std::int64_t>(p, end);
            const auto mode = static_cast<vst3::int32>(take<std::uint8_t>(p, end) % 4);
            vst3::int64 at = -1;
            const auto r = stream->seek(pos, mode, &at);
            if (r == vst3::kResultOk) {
                if (at < 0 || static_cast<std::uint64_t>(at) > state_stream_capacity)
                    __builtin_trap();
                // The model adopts the position the stream reports, and later steps hold the
                // stream to it. A refused seek leaves the model's position alone, so a following
                // tell notices if the stream moved.
                position = static_cast<std::uint64_t>(at);
            } else if (mode != 3 && r != vst3::kInvalidArgument && r != vst3::kOutOfMemory) {
                __builtin_trap();
            }
        } else { // tell
            vst3::int64 at = -1;
            // A negative position fails too, since the cast turns it into a value far above the
            // capacity.
            if (stream->tell(&at) != vst3::kResultOk || static_cast<std::uint64_t>(at) != position)
                __builtin_trap();
        }
        if (stream->contents() != model)
            __builtin_trap();
    }
    return 0;
}
