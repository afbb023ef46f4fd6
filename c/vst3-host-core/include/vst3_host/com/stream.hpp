#pragma once
// The host's in-memory IBStream, through which a plug-in hands over and takes back its state.

#include <cstdint>
#include <mutex>
#include <span>
#include <vector>

#include "vst3/base.hpp"
#include "vst3_host/com/ptr.hpp"

namespace vst3_host {

/// Neither a stream's position nor the end of its data ever passes this many bytes: the state
/// stream capacity of the whole host.
inline constexpr std::uint64_t state_stream_capacity = 134'217'728;

class MemoryStream final : public vst3::IBStream {
public:
    /// A stream with reference count 1 and position 0, empty or over a copy of `bytes`; null
    /// when memory runs out.
    static MemoryStream* create(std::span<const std::uint8_t> bytes = {}) noexcept;

    vst3::tresult queryInterface(const char* interface_id, void** obj) noexcept override;
    vst3::uint32 addRef() noexcept override;
    vst3::uint32 release() noexcept override;
    vst3::tresult read(void* buffer, vst3::int32 num_bytes,
                       vst3::int32* num_bytes_read) noexcept override;
    vst3::tresult write(void* buffer, vst3::int32 num_bytes,
                        vst3::int32* num_bytes_written) noexcept override;
    vst3::tresult seek(vst3::int64 pos, vst3::int32 mode, vst3::int64* result) noexcept override;
    vst3::tresult tell(vst3::int64* pos) noexcept override;

    /// A copy of all data bytes, whatever the position.
    [[nodiscard]] std::vector<std::uint8_t> contents();

private:
    MemoryStream() = default;

    RefCount refs_;
    std::mutex lock_;
    std::vector<std::uint8_t> data_;
    std::uint64_t position_ = 0;
};

[[nodiscard]] ComPtr<MemoryStream> new_memory_stream();
[[nodiscard]] ComPtr<MemoryStream> memory_stream_from_bytes(std::span<const std::uint8_t> bytes);

} // namespace vst3_host
