// The plug-in's state chunk reader over a host stream that hands out its bytes in pieces of
// varying size and sometimes answers kResultFalse with them. Property: a payload comes back
// exactly when the stream holds a count of at most 32768 and that many bytes after it; it is
// those bytes, and the reader stops right after them. Each input is such a stream (after its
// first byte, which sets the pieces), and also the recipe of one built here around the limit:
// a count near 32768 (or any count) with a few bytes more or fewer than it after it, the bytes
// repeating the input's, so the limit is met without inputs of its size.

#include <cstring>
#include <span>
#include <vector>

#include "check.hpp"
#include "generate.hpp"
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

void check_stream(std::span<const std::uint8_t> bytes, std::uint8_t mode) {
    PiecewiseStream stream(bytes, static_cast<std::uint8_t>(mode >> 1), (mode & 1) != 0);
    const auto payload = player_vst::read_state_chunk(&stream);

    std::uint32_t count = 0;
    const bool has_count = bytes.size() >= 4;
    if (has_count)
        std::memcpy(&count, bytes.data(), 4);
    const bool expected = has_count && count <= 32768 && bytes.size() - 4 >= count;
    fuzz::check(payload.has_value() == expected, "a payload exactly when count and bytes fit");
    if (payload) {
        fuzz::check(payload->size() == count, "the payload has the count's length");
        fuzz::check(std::equal(payload->begin(), payload->end(), bytes.begin() + 4),
                    "the payload is the bytes after the count");
        fuzz::check(stream.position == 4 + count, "nothing is read past the payload");
    }
    if (has_count && count > 32768)
        fuzz::check(stream.position == 4, "an oversized count reads no further");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1)
        return 0;
    check_stream(std::span(data + 1, size - 1), data[0]);

    fuzz::Source s(data, size);
    const std::uint8_t mode = s.byte();
    const auto near = static_cast<std::int64_t>(32768) + s.take<std::int8_t>() % 4;
    const std::uint32_t count =
        s.chance(200) ? static_cast<std::uint32_t>(near) : s.take<std::uint32_t>() % 40000;
    const std::int64_t after =
        std::max<std::int64_t>(0, std::int64_t{count} + s.take<std::int8_t>() % 3);
    std::vector<std::uint8_t> stream(4 + static_cast<std::size_t>(after));
    std::memcpy(stream.data(), &count, 4);
    for (std::size_t i = 4; i < stream.size(); ++i)
        stream[i] = data[i % size] ^ static_cast<std::uint8_t>(i);
    check_stream(stream, mode);
    return 0;
}
