// A stable sort of a few elements without a temporary allocation.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <iterator>

/// The most elements stable_sort_few sorts in place of std::stable_sort.
inline constexpr std::size_t sort_few_max = 14;

namespace sort_few_detail {

/// Insertion that first looks at the front: an element before the first moves there at once.
template <typename It, typename Less> void insertion_sort(It first, It last, Less& less) {
    if (first == last) return;
    for (It i = first + 1; i != last; ++i) {
        auto value = *i;
        if (less(value, *first)) {
            std::move_backward(first, i, i + 1);
            *first = value;
            continue;
        }
        It hole = i;
        for (It before = hole - 1; less(value, *before); --before) {
            *hole = *before;
            hole = before;
        }
        *hole = value;
    }
}

} // namespace sort_few_detail

/// Sorts [first, last) stably by `less`. Up to sort_few_max elements, both halves are sorted by
/// insertion and merged through a buffer on the stack, the smaller half taken aside (the first when
/// the halves are equal, merging forwards, else the second, merging from the back), which is the
/// order of comparisons and moves that the standard library's stable sort makes on so few elements:
/// the result is the same even where `less` is not quite a strict weak order, as rounded products
/// of slopes may not be. Longer ranges go to std::stable_sort.
template <typename It, typename Less> void stable_sort_few(It first, It last, Less less) {
    const auto n = std::size_t(last - first);
    if (n > sort_few_max) {
        std::stable_sort(first, last, less);
        return;
    }
    if (n < 2) return;
    const std::size_t len1 = (n + 1) / 2, len2 = n - len1;
    const It middle = first + std::ptrdiff_t(len1);
    sort_few_detail::insertion_sort(first, middle, less);
    sort_few_detail::insertion_sort(middle, last, less);
    std::array<typename std::iterator_traits<It>::value_type, (sort_few_max + 1) / 2> buffer;
    if (len1 <= len2) {
        std::copy(first, middle, buffer.begin());
        std::size_t i = 0;
        It j = middle, out = first;
        while (i < len1 && j != last) {
            if (less(*j, buffer[i]))
                *out++ = *j++;
            else
                *out++ = buffer[i++];
        }
        std::copy(buffer.begin() + std::ptrdiff_t(i), buffer.begin() + std::ptrdiff_t(len1), out);
        return;
    }
    std::copy(middle, last, buffer.begin());
    It result = last;
    It a = middle - 1;        // the last of the first half, in place
    std::size_t b = len2 - 1; // the last of the second half, in the buffer
    for (;;) {
        if (less(buffer[b], *a)) {
            *--result = *a;
            if (a == first) {
                std::copy_backward(buffer.begin(), buffer.begin() + std::ptrdiff_t(b + 1), result);
                return;
            }
            --a;
        } else {
            *--result = buffer[b];
            if (b == 0) return;
            --b;
        }
    }
}
