#pragma once
// Calling a host object through its method table by slot number, as a plug-in compiled
// against the published interface does.

#include <cstddef>
#include <cstring>

namespace vst3_test {

template <class R, class... A> R call_slot(void* object, std::size_t slot, A... args) {
    void* const* table = *static_cast<void* const* const*>(object);
    R (*fn)(void*, A...) = nullptr;
    std::memcpy(&fn, &table[slot], sizeof fn);
    return fn(object, args...);
}

// FUnknown slots.
inline constexpr std::size_t query_slot = 0, add_ref_slot = 1, release_slot = 2;

} // namespace vst3_test
