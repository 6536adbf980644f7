#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <utility>
#include <vector>

#include "pn/shapes/sort_few.hpp"

namespace {

/// Keys with many ties, each tagged with its place so that stability shows.
std::vector<std::pair<int, int>> tagged_keys(std::mt19937& random, std::size_t n, int distinct) {
    std::uniform_int_distribution<int> key(0, distinct - 1);
    std::vector<std::pair<int, int>> v;
    for (std::size_t i = 0; i < n; ++i)
        v.push_back({key(random), int(i)});
    return v;
}

TEST(SortFew, SortsStablyAtEveryLengthUpToAndPastTheLimit) {
    std::mt19937 random(7);
    const auto by_key = [](const std::pair<int, int>& a, const std::pair<int, int>& b) {
        return a.first < b.first;
    };
    for (std::size_t n = 0; n <= sort_few_max + 3; ++n)
        for (int round = 0; round < 200; ++round) {
            std::vector<std::pair<int, int>> got = tagged_keys(random, n, 1 + round % 5);
            std::vector<std::pair<int, int>> want = got;
            std::stable_sort(want.begin(), want.end(), by_key);
            stable_sort_few(got.begin(), got.end(), by_key);
            ASSERT_EQ(got, want) << n << " elements, round " << round;
        }
}

#if defined(__GLIBCXX__)
// An order that is not transitive (as rounded slope products can be) still comes out as this
// standard library's stable sort leaves it, so that a triangulation keeps its strips.
TEST(SortFew, FollowsTheStandardStableSortWhereTheOrderIsNotTransitive) {
    std::mt19937 random(11);
    for (std::size_t n = 2; n <= sort_few_max; ++n)
        for (int round = 0; round < 300; ++round) {
            // A random tournament: each pair is ordered one way or neither, on a coin.
            std::vector<std::vector<int>> before(n, std::vector<int>(n, 0));
            std::uniform_int_distribution<int> coin(0, 2);
            for (std::size_t i = 0; i < n; ++i)
                for (std::size_t j = i + 1; j < n; ++j) {
                    const int c = coin(random);
                    if (c == 1) before[i][j] = 1;
                    if (c == 2) before[j][i] = 1;
                }
            const auto less = [&](int a, int b) { return before[std::size_t(a)][std::size_t(b)] == 1; };
            std::vector<int> got(n), want(n);
            for (std::size_t i = 0; i < n; ++i)
                got[i] = want[i] = int(i);
            std::stable_sort(want.begin(), want.end(), less);
            stable_sort_few(got.begin(), got.end(), less);
            ASSERT_EQ(got, want) << n << " elements, round " << round;
        }
}
#endif

} // namespace
