#pragma once
// A stable sort for the audio thread: insertion for short runs, otherwise a bottom-up merge
// through scratch storage the caller reserved when the object was made. A library stable sort
// may allocate its own buffer, which the audio thread must not.

#include <algorithm>
#include <cstddef>
#include <span>
#include <utility>

namespace vst3_host::detail {

inline constexpr std::size_t insertion_sort_limit = 20;

template <class T, class Less> void insertion_sort(std::span<T> items, Less less) noexcept {
    for (std::size_t i = 1; i < items.size(); ++i) {
        T item = std::move(items[i]);
        std::size_t j = i;
        for (; j > 0 && less(item, items[j - 1]); --j)
            items[j] = std::move(items[j - 1]);
        items[j] = std::move(item);
    }
}

/// Sorts `items` stably by `less`; `scratch` holds at least as many elements as `items`.
template <class T, class Less>
void stable_sort_with(std::span<T> items, std::span<T> scratch, Less less) noexcept {
    const std::size_t n = items.size();
    if (n <= insertion_sort_limit || scratch.size() < n) {
        insertion_sort(items, less);
        return;
    }
    // Sorted runs of the insertion limit, then merges of doubling width back and forth.
    for (std::size_t start = 0; start < n; start += insertion_sort_limit)
        insertion_sort(items.subspan(start, std::min(insertion_sort_limit, n - start)), less);
    std::span<T> from = items;
    std::span<T> to = scratch.first(n);
    for (std::size_t width = insertion_sort_limit; width < n; width *= 2) {
        for (std::size_t start = 0; start < n; start += 2 * width) {
            const std::size_t mid = std::min(start + width, n);
            const std::size_t end = std::min(start + 2 * width, n);
            std::size_t a = start, b = mid, out = start;
            while (a < mid && b < end)
                to[out++] = less(from[b], from[a]) ? std::move(from[b++]) : std::move(from[a++]);
            while (a < mid)
                to[out++] = std::move(from[a++]);
            while (b < end)
                to[out++] = std::move(from[b++]);
        }
        std::swap(from, to);
    }
    if (from.data() != items.data())
        std::move(from.begin(), from.end(), items.begin());
}

} // namespace vst3_host::detail
