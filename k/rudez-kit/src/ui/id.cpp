#include "rudez/ui/id.hpp"

#include "base/draw.hpp"

namespace rudez {

Id Id::with(std::string_view bytes) const noexcept {
    // FNV-1a over the bytes, seeded by the parent, then finalised with the length so that
    // neighbouring ids spread over the whole word.
    std::uint64_t h = 0xcbf29ce484222325ULL ^ value;
    for (char c : bytes) {
        h ^= static_cast<unsigned char>(c);
        h *= 0x100000001b3ULL;
    }
    return Id{
        base::splitmix64(h ^ (static_cast<std::uint64_t>(bytes.size()) * base::golden_gamma))};
}

Id Id::with(std::uint64_t number) const noexcept {
    return Id{base::splitmix64(value ^ base::splitmix64(number + base::golden_gamma) ^
                               0x6e756d6265720000ULL)};
}

} // namespace rudez
