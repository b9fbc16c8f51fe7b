// The dirty-rectangle list: clipping to the drawing area and merging so
// that no two listed rectangles overlap.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "model/dirty.h"

using namespace tessel;

namespace {

constexpr Fixed F(int v) { return v * kFixedOne; }
DirtyRect R(int x0, int y0, int x1, int y1) { return {F(x0), F(y0), F(x1), F(y1)}; }
const DirtyRect kArea = R(0, 0, 100, 80);  // x, y, width, height

std::vector<DirtyRect> listed(const DirtyList &l) {
    std::vector<DirtyRect> v;
    for (int32_t i = 0; i < l.count(); ++i) v.push_back(l[i]);
    return v;
}

bool same(const DirtyRect &a, const DirtyRect &b) {
    return a.x0 == b.x0 && a.y0 == b.y0 && a.x1 == b.x1 && a.y1 == b.y1;
}

TEST(DirtyList, ClipsIgnoresAndMerges) {
    struct Case {
        const char *what;
        std::vector<DirtyRect> added;
        std::vector<DirtyRect> expected;
    } cases[] = {
        {"empty and inverted are ignored", {R(5, 5, 5, 9), R(9, 9, 3, 12)}, {}},
        {"outside the area", {R(-20, 0, -1, 10), R(0, 90, 10, 99)}, {}},
        {"clipped to the area", {R(-10, -10, 10, 200)}, {R(0, 0, 10, 80)}},
        {"disjoint stay apart", {R(0, 0, 10, 10), R(20, 20, 30, 30)},
         {R(0, 0, 10, 10), R(20, 20, 30, 30)}},
        {"contained changes nothing", {R(0, 0, 50, 50), R(10, 10, 20, 20)}, {R(0, 0, 50, 50)}},
        {"touching edges merge", {R(0, 0, 10, 10), R(10, 0, 20, 10)}, {R(0, 0, 20, 10)}},
        {"overlap grows the first", {R(0, 0, 10, 10), R(5, 5, 15, 15)}, {R(0, 0, 15, 15)}},
        {"a bridge folds every rectangle in",
         {R(0, 0, 10, 10), R(40, 0, 50, 10), R(80, 0, 90, 10), R(5, 2, 85, 4)},
         {R(0, 0, 90, 10)}},
        {"growth reaches a rectangle only the grown one overlaps",
         {R(0, 0, 10, 10), R(30, 30, 40, 40), R(5, 5, 31, 31)}, {R(0, 0, 40, 40)}},
    };
    for (const Case &c : cases) {
        DirtyList l;
        for (const DirtyRect &r : c.added) EXPECT_TRUE(l.add(r, kArea));
        std::vector<DirtyRect> got = listed(l);
        ASSERT_EQ(got.size(), c.expected.size()) << c.what;
        for (size_t i = 0; i < got.size(); ++i) EXPECT_TRUE(same(got[i], c.expected[i])) << c.what;
    }
}

TEST(DirtyList, NeverHoldsOverlappingRectanglesAndCoversEveryAddition) {
    std::mt19937 rng(3);
    DirtyList l;
    std::vector<DirtyRect> added;
    for (int i = 0; i < 400; ++i) {
        int x = (int)(rng() % 110) - 5, y = (int)(rng() % 90) - 5;
        DirtyRect r = R(x, y, x + 1 + (int)(rng() % 6), y + 1 + (int)(rng() % 6));
        ASSERT_TRUE(l.add(r, kArea));
        added.push_back(r);
        for (int32_t a = 0; a < l.count(); ++a)
            for (int32_t b = a + 1; b < l.count(); ++b) {
                const DirtyRect &p = l[a], &q = l[b];
                ASSERT_FALSE(p.x0 <= q.x1 && q.x0 <= p.x1 && p.y0 <= q.y1 && q.y0 <= p.y1);
            }
    }
    // Every added rectangle, clipped, lies inside one listed rectangle.
    for (DirtyRect r : added) {
        r.x0 = std::max(r.x0, F(0));
        r.y0 = std::max(r.y0, F(0));
        r.x1 = std::min(r.x1, F(100));
        r.y1 = std::min(r.y1, F(80));
        if (r.x0 >= r.x1 || r.y0 >= r.y1) continue;
        bool inside = false;
        for (int32_t i = 0; i < l.count() && !inside; ++i)
            inside = l[i].x0 <= r.x0 && l[i].y0 <= r.y0 && l[i].x1 >= r.x1 && l[i].y1 >= r.y1;
        EXPECT_TRUE(inside);
    }
    l.clear();
    EXPECT_EQ(l.count(), 0);
    // Extreme coordinates neither wrap nor escape the area.
    DirtyRect huge = {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX};
    DirtyRect farArea = {F(-10), F(-10), INT32_MAX, INT32_MAX};
    ASSERT_TRUE(l.add(huge, farArea));
    ASSERT_EQ(l.count(), 1);
    EXPECT_EQ(l[0].x0, F(-10));
    EXPECT_EQ(l[0].x1, F(-10) + INT32_MAX);  // x + width, computed without wrapping
}

}  // namespace
