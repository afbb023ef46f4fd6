/*
 * Saves and restores the plugin's state through the host's stream as one chunk: a four-byte length
 * in the machine's byte order, then that many bytes. Saving encodes under the controller holder's
 * mutex and writes after releasing it, while loading reads the whole chunk before taking it, so
 * host stream calls never run under that lock. An exception while the controller is in use marks
 * the holder as poisoned, and from then on both directions answer kResultFalse.
 */
#include <algorithm>
#include <cstring>
#include <limits>

#include "player_vst/plugin.hpp"

namespace player_vst {

namespace {

// The stream interface counts bytes in a signed 32-bit integer, so larger transfers are split into
// calls of at most this size.
constexpr std::size_t max_stream_call = std::numeric_limits<std::int32_t>::max();

// Repeats until all bytes are taken, since a host may accept fewer than asked: if it takes 4 of
// 10, the next call offers the remaining 6. A count of 0 ends it as a failure, because the loop
// would otherwise never finish.
vst3::tresult write_all(vst3::IBStream& stream, const std::uint8_t* data, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const auto ask = static_cast<vst3::int32>(std::min(size - done, max_stream_call));
        vst3::int32 wrote = 0;
        const vst3::tresult result =
            stream.write(const_cast<std::uint8_t*>(data + done), ask, &wrote);
        if (result != vst3::kResultOk || wrote <= 0 || wrote > ask)
            return vst3::kResultFalse;
        done += static_cast<std::size_t>(wrote);
    }
    return vst3::kResultOk;
}

} // namespace

// True only if the buffer was filled completely; after false it may be partly written. An empty
// buffer succeeds without a call to the stream.
bool read_stream_exact(vst3::IBStream& stream, std::span<std::uint8_t> buffer) {
    std::size_t done = 0;
    while (done < buffer.size()) {
        const auto ask = static_cast<vst3::int32>(std::min(buffer.size() - done, max_stream_call));
        vst3::int32 got = 0;
        const vst3::tresult result = stream.read(buffer.data() + done, ask, &got);
        // Some hosts answer kResultFalse for a read that reaches the end of their data.
        if ((result != vst3::kResultOk && result != vst3::kResultFalse) || got <= 0 || got > ask)
            return false;
        done += static_cast<std::size_t>(got);
    }
    return true;
}

std::optional<std::vector<std::uint8_t>> read_state_chunk(vst3::IBStream* stream) {
    if (stream == nullptr)
        return std::nullopt;
    std::uint8_t count_bytes[4];
    if (!read_stream_exact(*stream, count_bytes))
        return std::nullopt;
    std::uint32_t count = 0;
    std::memcpy(&count, count_bytes, 4);
    // Checked before the allocation, so a damaged length can't ask for a huge buffer.
    if (count > max_state_bytes)
        return std::nullopt;
    std::vector<std::uint8_t> payload(count, 0);
    if (!read_stream_exact(*stream, payload))
        return std::nullopt;
    return payload;
}

// Applies the same size limit as read_state_chunk, so whatever is written here can be read back. A
// failure halfway leaves the bytes already written in the stream.
vst3::tresult write_state_chunk(vst3::IBStream* stream, std::span<const std::uint8_t> bytes) {
    if (stream == nullptr || bytes.size() > max_state_bytes)
        return vst3::kInvalidArgument;
    const auto count = static_cast<std::uint32_t>(bytes.size());
    std::uint8_t count_bytes[4];
    std::memcpy(count_bytes, &count, 4);
    if (write_all(*stream, count_bytes, 4) != vst3::kResultOk)
        return vst3::kResultFalse;
    if (!bytes.empty() && write_all(*stream, bytes.data(), bytes.size()) != vst3::kResultOk)
        return vst3::kResultFalse;
    return vst3::kResultOk;
}

vst3::tresult get_plugin_state(PluginCore& core, vst3::IBStream* stream) noexcept {
    try {
        core.hub->flush_param_edits();
        std::optional<std::string> encoded;
        {
            ControllerHolder& holder = *core.shared.holder;
            std::lock_guard lock(holder.mutex);
            if (holder.poisoned)
                return vst3::kResultFalse;
            try {
                encoded = core.shared.operations->encode_plugin_state(holder.controller);
            } catch (...) {
                // The controller may have been left half changed, so no later call may use it. The
                // rethrow releases the mutex and ends in the outer catch as kResultFalse.
                holder.poisoned = true;
                throw;
            }
        }
        if (!encoded)
            return vst3::kResultFalse;
        return write_state_chunk(
            stream,
            std::span(reinterpret_cast<const std::uint8_t*>(encoded->data()), encoded->size()));
    } catch (...) {
        return vst3::kResultFalse;
    }
}

// An unreadable chunk returns kInvalidArgument before the controller is touched; a payload the
// controller refuses returns kResultFalse.
vst3::tresult set_plugin_state(PluginCore& core, vst3::IBStream* stream) noexcept {
    try {
        auto payload = read_state_chunk(stream);
        if (!payload)
            return vst3::kInvalidArgument;
        bool loaded = false;
        {
            ControllerHolder& holder = *core.shared.holder;
            std::lock_guard lock(holder.mutex);
            if (holder.poisoned)
                return vst3::kResultFalse;
            try {
                loaded = core.shared.operations->load_plugin_state(holder.controller, *payload);
            } catch (...) {
                holder.poisoned = true;
                throw;
            }
        }
        // The loaded document may play another program, with another latency: the host hears
        // of it now, on its own thread, with the controller's lock released.
        core.hub->flush_param_edits();
        return loaded ? vst3::kResultOk : vst3::kResultFalse;
    } catch (...) {
        return vst3::kResultFalse;
    }
}

} // namespace player_vst
