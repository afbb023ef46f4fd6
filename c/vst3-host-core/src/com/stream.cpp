/*
 * Implements a growable, reference-counted byte stream in memory that plug-ins read and write
 * through IBStream. One lock guards the bytes and the position together, so each read, write, seek
 * or tell sees a consistent pair. The position may lie past the end of the data but not past
 * state_stream_capacity, a limit that both seek and write enforce. Allocation failures become null
 * pointers or result codes in the noexcept methods.
 */
#include "vst3_host/com/stream.hpp"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

namespace vst3_host {

// The bytes are copied in, so the caller's span need not outlive this call.
MemoryStream* MemoryStream::create(std::span<const std::uint8_t> bytes) noexcept {
    try {
        auto* stream = new MemoryStream();
        stream->data_.assign(bytes.begin(), bytes.end());
        return stream;
    } catch (...) {
        return nullptr;
    }
}

ComPtr<MemoryStream> new_memory_stream() {
    return ComPtr<MemoryStream>::adopt(MemoryStream::create());
}

ComPtr<MemoryStream> memory_stream_from_bytes(std::span<const std::uint8_t> bytes) {
    return ComPtr<MemoryStream>::adopt(MemoryStream::create(bytes));
}

vst3::tresult MemoryStream::queryInterface(const char* interface_id, void** obj) noexcept {
    if (obj == nullptr)
        return vst3::kInvalidArgument;
    *obj = nullptr;
    if (interface_id == nullptr)
        return vst3::kInvalidArgument;
    // Both ids are answered with the same IBStream pointer, and the reference added here belongs
    // to the caller, who must release it.
    if (vst3::uid_equals(interface_id, vst3::FUnknown::iid) ||
        vst3::uid_equals(interface_id, vst3::IBStream::iid)) {
        refs_.add();
        *obj = static_cast<vst3::IBStream*>(this);
        return vst3::kResultOk;
    }
    return vst3::kNoInterface;
}

vst3::uint32 MemoryStream::addRef() noexcept {
    return refs_.add();
}

// The new count is kept in a local because no member may be touched once the object has deleted
// itself.
vst3::uint32 MemoryStream::release() noexcept {
    const auto now = refs_.remove();
    if (now == 0)
        delete this;
    return static_cast<vst3::uint32>(now);
}

// A short read is a success. With 10 bytes stored and the position at 8, a request for 5 copies 2,
// reports 2 and leaves the position at 10; the next read reports 0.
vst3::tresult MemoryStream::read(void* buffer, vst3::int32 num_bytes,
                                 vst3::int32* num_bytes_read) noexcept {
    if (buffer == nullptr || num_bytes < 0)
        return vst3::kInvalidArgument;
    const std::lock_guard guard(lock_);
    const std::uint64_t size = data_.size();
    // After a seek past the end the position exceeds the size, and the unsigned subtraction would
    // wrap without this test.
    const std::uint64_t available = position_ < size ? size - position_ : 0;
    const auto n = static_cast<std::size_t>(
        std::min<std::uint64_t>(static_cast<std::uint64_t>(num_bytes), available));
    if (n > 0)
        std::memcpy(buffer, data_.data() + position_, n);
    position_ += n;
    if (num_bytes_read != nullptr)
        *num_bytes_read = static_cast<vst3::int32>(n);
    return vst3::kResultOk;
}

vst3::tresult MemoryStream::write(void* buffer, vst3::int32 num_bytes,
                                  vst3::int32* num_bytes_written) noexcept {
    if (buffer == nullptr || num_bytes < 0)
        return vst3::kInvalidArgument;
    const std::lock_guard guard(lock_);
    // A zero-length write succeeds without filling the gap that a seek past the end may have left.
    if (num_bytes == 0) {
        if (num_bytes_written != nullptr)
            *num_bytes_written = 0;
        return vst3::kResultOk;
    }
    // The position never passes the capacity, so this sum cannot overflow.
    const std::uint64_t end = position_ + static_cast<std::uint64_t>(num_bytes);
    if (end > state_stream_capacity)
        return vst3::kOutOfMemory;
    // Growth comes before the copy and the position change, so a failed resize leaves the stream
    // as it was. With 4 bytes stored and the position at 6, writing 2 gives `end` 8 and bytes 4
    // and 5 become zero. A write inside the data keeps the bytes after it.
    if (end > data_.size()) {
        try {
            data_.resize(static_cast<std::size_t>(end)); // new bytes, also in a gap, are zero
        } catch (...) {
            return vst3::kOutOfMemory;
        }
    }
    std::memcpy(data_.data() + position_, buffer, static_cast<std::size_t>(num_bytes));
    position_ = end;
    if (num_bytes_written != nullptr)
        *num_bytes_written = num_bytes;
    return vst3::kResultOk;
}

vst3::tresult MemoryStream::seek(vst3::int64 pos, vst3::int32 mode, vst3::int64* result) noexcept {
    const std::lock_guard guard(lock_);
    std::int64_t base = 0;
    switch (mode) {
    case vst3::kIBSeekSet:
        base = 0;
        break;
    case vst3::kIBSeekCur:
        base = static_cast<std::int64_t>(position_);
        break;
    case vst3::kIBSeekEnd:
        base = static_cast<std::int64_t>(data_.size());
        break;
    default:
        return vst3::kInvalidArgument;
    }
    std::int64_t target = 0;
    if (__builtin_add_overflow(base, pos, &target) || target < 0)
        return vst3::kInvalidArgument;
    // Seeking past the data is allowed and allocates nothing. This limit upholds the bound that
    // the sum in write relies on.
    if (static_cast<std::uint64_t>(target) > state_stream_capacity)
        return vst3::kOutOfMemory;
    position_ = static_cast<std::uint64_t>(target);
    if (result != nullptr)
        *result = target;
    return vst3::kResultOk;
}

vst3::tresult MemoryStream::tell(vst3::int64* pos) noexcept {
    if (pos == nullptr)
        return vst3::kInvalidArgument;
    const std::lock_guard guard(lock_);
    *pos = static_cast<vst3::int64>(position_);
    return vst3::kResultOk;
}

// Returns a copy, whatever the current position is. The method is not noexcept, so a failed
// allocation reaches the caller as an exception.
std::vector<std::uint8_t> MemoryStream::contents() {
    const std::lock_guard guard(lock_);
    return data_;
}

} // namespace vst3_host
