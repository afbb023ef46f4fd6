// The plug-in's state chunk reader over a host stream that hands out its bytes in pieces of
// varying size and sometimes answers kResultFalse with them. Property: a payload comes back
// exactly when the stream holds a count of at most 32768 and that many bytes after it; it is
// those bytes, and the reader stops right after them.

#include <cstring>
#include <vector>

#include "check.hpp"
#include "player_vst/plugin.hpp"

namespace {

class PiecewiseStream final : public vst3::IBStream {
public:
    PiecewiseStream(std::span<const std::uint8_t> bytes, std::uint8_t piece, bool answer_false)
        : bytes_(bytes), piece_(piece == 0 ? 1 : piece), answer_false_(answer_false) {}

    std::size_t position = 0;

    vst3::tresult queryInterface(const char*, void** obj) override {
        *obj = nullptr;
        return vst3::kNoInterface;
    }
    vst3::uint32 addRef() override { return 1; }
    vst3::uint32 release() override { return 1; }
    vst3::tresult read(void* buffer, vst3::int32 n, vst3::int32* got) override {
        const std::size_t take =
            std::min<std::size_t>({bytes_.size() - position, static_cast<std::size_t>(n), piece_});
        std::memcpy(buffer, bytes_.data() + position, take);
        position += take;
        *got = static_cast<vst3::int32>(take);
        return answer_false_ ? vst3::kResultFalse : vst3::kResultOk;
    }
    vst3::tresult write(void*, vst3::int32, vst3::int32* wrote) override {
        *wrote = 0;
        return vst3::kResultFalse;
    }
    vst3::tresult seek(vst3::int64, vst3::int32, vst3::int64*) override {
        return vst3::kNotImplemented;
    }
    vst3::tresult tell(vst3::int64* pos) override {
        *pos = static_cast<vst3::int64>(position);
        return vst3::kResultOk;
    }

private:
    std::span<const std::uint8_t> bytes_;
    std::size_t piece_;
    bool answer_false_;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1)
        return 0;
    const std::uint8_t mode = data[0];
    const std::span<const std::uint8_t> bytes(data + 1, size - 1);
    PiecewiseStream stream(bytes, static_cast<std::uint8_t>(mode >> 1), (mode & 1) != 0);
    const auto payload = player_vst::read_state_chunk(&stream);

    std::uint32_t count = 0;
    const bool has_count = bytes.size() >= 4;
    if (has_count)
        std::memcpy(&count, bytes.data(), 4);
    const bool expected =
        has_count && count <= player_vst::max_state_bytes && bytes.size() - 4 >= count;
    fuzz::check(payload.has_value() == expected, "a payload exactly when count and bytes fit");
    if (payload) {
        fuzz::check(payload->size() == count, "the payload has the count's length");
        fuzz::check(std::equal(payload->begin(), payload->end(), bytes.begin() + 4),
                    "the payload is the bytes after the count");
        fuzz::check(stream.position == 4 + count, "nothing is read past the payload");
    }
    if (has_count && count > player_vst::max_state_bytes)
        fuzz::check(stream.position == 4, "an oversized count reads no further");
    return 0;
}
